#pragma once
// Ink sets and printer groups.
//
// An ink set tells, for one printer model and per print quality, which ICC
// output profile and which linearisation curve serve each of three roles:
// 0 colour on light garments, 1 colour on dark garments, 2 the white
// underbase. Its profiles and curves are the registry's objects, shared.
//
// A reference read from an archive whose object cannot be found is kept as a
// placeholder: an unregistered object holding only the "_source" it named.
// The getters resolve placeholders lazily (by source, then by name).
//
// A printer group stands for printers of one model with one platen and one
// ink set.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/split_member.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/version.hpp>

#include "config/curve.h"
#include "config/indexed_class.h"
#include "config/indexed_class_library.h"
#include "config/profile.h"

namespace Velbrook {
namespace Printer {

namespace Detail {

// Resolves a placeholder in place (see above); the stored reference as it
// is otherwise.
template <class T>
std::shared_ptr<T> Resolve(std::shared_ptr<T>& ref)
{
    if (!ref || ref->GetIndex() != 0)
        return ref;
    std::shared_ptr<T> found;
    const std::string source = ref->GetSource();
    if (!source.empty() && T::FindOrLoad(boost::filesystem::path(source), found)) {
        ref = found;
        return ref;
    }
    if (T::FindByName(ref->GetName(), found)) {
        ref = found;
        return ref;
    }
    return std::shared_ptr<T>();
}

// Archive form of a reference: a map holding at most "_source".
template <class Archive, class T>
void SaveReference(Archive& ar, const char* name, std::shared_ptr<T>& ref)
{
    std::map<std::string, std::string> values;
    std::shared_ptr<T> resolved = Resolve(ref);
    std::string source;
    if (resolved && resolved->GetProperty(Attr::Source(), source))
        values["_source"] = source;
    ar << boost::serialization::make_nvp(name, values);
}

// While an object of this class lives on a thread, references read there
// are kept as placeholders holding the "_source" they named, never looked
// up or loaded: an exchange file's references name its own data entries,
// and a text from outside must not make the program open a local file.
class UnresolvedReads {
public:
    UnresolvedReads();
    ~UnresolvedReads();
    UnresolvedReads(const UnresolvedReads&) = delete;
    UnresolvedReads& operator=(const UnresolvedReads&) = delete;
    static bool Active();

private:
    bool m_previous;
};

template <class Archive, class T>
void LoadReference(Archive& ar, const char* name, std::shared_ptr<T>& ref)
{
    std::map<std::string, std::string> values;
    ar >> boost::serialization::make_nvp(name, values);
    auto it = values.find("_source");
    if (it == values.end())
        return;
    std::shared_ptr<T> found;
    if (UnresolvedReads::Active() || !T::FindOrLoad(boost::filesystem::path(it->second), found)) {
        found = T::Create();
        found->SetSource(it->second);
    }
    ref = found;
}

} // namespace Detail

class InkSet : public IndexedClass<InkSet> {
public:
    enum Role { kLight = 0, kDark = 1, kUnderbase = 2 };
    typedef std::pair<CurveInfoPtr, Color::ProfilePtr> CurveAndProfile;

    // The key of an entry: ordered and compared by quality alone (the empty
    // quality, the default entry, sorts first); the name travels along.
    struct Selector {
        std::string name;
        std::string quality;
        Selector() = default;
        Selector(std::string n, std::string q) : name(std::move(n)), quality(std::move(q)) {}
        bool operator<(const Selector& other) const { return quality < other.quality; }
        template <class Archive>
        void serialize(Archive& ar, const unsigned int /*version*/)
        {
            ar& boost::serialization::make_nvp("Name", name);
            ar& boost::serialization::make_nvp("Quality", quality);
        }
    };

    // One entry: a profile and a curve per role.
    class Set {
    public:
        Set() = default;
        // Copies the name and shares the references.
        Set(const Set& other) = default;
        Set& operator=(const Set& other) = default;

        const std::string& GetName() const { return m_name; }
        void SetName(const std::string& name) { m_name = name; }

        // Stores both references of role 0, 1 or 2; false for another role.
        bool SetProfileAndCurve(int role, const CurveInfoPtr& curve, const Color::ProfilePtr& profile);
        void Clear(int role);

        // Resolving getters.
        Color::ProfilePtr GetLightProfile() const { return Detail::Resolve(m_lightProfile); }
        CurveInfoPtr GetLightCurve() const { return Detail::Resolve(m_lightCurve); }
        Color::ProfilePtr GetDarkProfile() const { return Detail::Resolve(m_darkProfile); }
        CurveInfoPtr GetDarkCurve() const { return Detail::Resolve(m_darkCurve); }
        Color::ProfilePtr GetUnderbaseProfile() const { return Detail::Resolve(m_underbaseProfile); }
        CurveInfoPtr GetUnderbaseCurve() const { return Detail::Resolve(m_underbaseCurve); }

        // The resolved pair of role 0, 1 or 2; true when either is present.
        bool GetProfileAndCurve(int role, CurveAndProfile& out) const;
        // Copies the name and takes the references through the other's
        // resolving getters.
        bool Assign(const Set& other);

        // The stored references as they are (placeholders included); empty
        // for a role other than 0, 1 or 2.
        Color::ProfilePtr StoredProfile(int role) const;
        CurveInfoPtr StoredCurve(int role) const;
        bool HoldsCurve(const CurveInfoPtr& curve) const;
        bool HoldsProfile(const Color::ProfilePtr& profile) const;

        template <class Archive>
        void save(Archive& ar, const unsigned int /*version*/) const
        {
            ar << boost::serialization::make_nvp("Name", m_name);
            Detail::SaveReference(ar, "LightProfile", m_lightProfile);
            Detail::SaveReference(ar, "LightCurve", m_lightCurve);
            Detail::SaveReference(ar, "DarkProfile", m_darkProfile);
            Detail::SaveReference(ar, "DarkCurve", m_darkCurve);
            Detail::SaveReference(ar, "UnderbaseProfile", m_underbaseProfile);
            Detail::SaveReference(ar, "UnderbaseCurve", m_underbaseCurve);
        }
        template <class Archive>
        void load(Archive& ar, const unsigned int version)
        {
            if (version >= 2)
                ar >> boost::serialization::make_nvp("Name", m_name);
            if (version >= 1)
                LoadReferences(ar);
        }
        template <class Archive>
        void LoadReferences(Archive& ar)
        {
            Detail::LoadReference(ar, "LightProfile", m_lightProfile);
            Detail::LoadReference(ar, "LightCurve", m_lightCurve);
            Detail::LoadReference(ar, "DarkProfile", m_darkProfile);
            Detail::LoadReference(ar, "DarkCurve", m_darkCurve);
            Detail::LoadReference(ar, "UnderbaseProfile", m_underbaseProfile);
            Detail::LoadReference(ar, "UnderbaseCurve", m_underbaseCurve);
        }
        BOOST_SERIALIZATION_SPLIT_MEMBER()

    private:
        std::string m_name;
        // Mutable: the resolving getters replace placeholders in place.
        mutable Color::ProfilePtr m_lightProfile;
        mutable CurveInfoPtr m_lightCurve;
        mutable Color::ProfilePtr m_darkProfile;
        mutable CurveInfoPtr m_darkCurve;
        mutable Color::ProfilePtr m_underbaseProfile;
        mutable CurveInfoPtr m_underbaseCurve;
    };

    typedef std::map<Selector, Set> SetMap;

    InkSet() = default;
    // Copies the base, the model and every entry; references are shared.
    InkSet(const InkSet& other) = default;

    bool IsValid() const override { return true; }
    bool ParseData(std::string&, const LoadOptions&) override { return false; }
    bool AssignData(const IndexedClassBase& other) override;

    const std::string& GetModel() const { return m_model; }
    bool SetModel(const std::string& model)
    {
        m_model = model;
        return true;
    }
    const SetMap& GetSets() const { return m_sets; }
    bool SetSets(const SetMap& sets);

    // The entry of the selector's quality, created when missing; an entry
    // without a name takes the selector's.
    Set& GetSet(const Selector& selector);
    bool SetProfileAndCurve(const Selector& selector, int role, const CurveInfoPtr& curve,
                            const Color::ProfilePtr& profile);
    bool SetDefaultCurveAndProfile(int role, const CurveInfoPtr& curve, const Color::ProfilePtr& profile);
    // The entry of the selector's quality, or the first; false without
    // entries.
    bool GetOwnProfileAndCurve(int role, CurveAndProfile& out, const Selector& selector) const;
    // The pair a print job uses: an underbase falls back to the dark pair
    // (when `dark`), which falls back to the light pair.
    CurveAndProfile GetProfileAndCurve(const Selector& selector, int role, bool dark) const;

    bool UsesCurve(const CurveInfoPtr& curve) const;
    bool UsesProfile(const Color::ProfilePtr& profile) const;

    template <class Archive>
    void save(Archive& ar, const unsigned int /*version*/) const
    {
        ar << boost::serialization::make_nvp("IndexedClassBase", static_cast<const IndexedClassBase&>(*this));
        ar << boost::serialization::make_nvp("Model", m_model);
        ar << boost::serialization::make_nvp("Sets", m_sets);
    }
    template <class Archive>
    void load(Archive& ar, const unsigned int version)
    {
        ar >> boost::serialization::make_nvp("IndexedClassBase", static_cast<IndexedClassBase&>(*this));
        if (version >= 2) {
            ar >> boost::serialization::make_nvp("Model", m_model);
            ar >> boost::serialization::make_nvp("Sets", m_sets);
        } else {
            GetSet(Selector()).LoadReferences(ar);
        }
    }
    BOOST_SERIALIZATION_SPLIT_MEMBER()

private:
    const Set* FindEntry(const Selector& selector) const;

    std::string m_model;
    SetMap m_sets;
};

typedef std::shared_ptr<InkSet> InkSetPtr;

// The application's library of ink sets (library file "InkSets").
class InkSetLibrary : public IndexedClassLibrary<InkSet> {};

class Group : public IndexedClass<Group> {
public:
    Group() = default;
    // Copies the base, shares the ink set, copies model and platen.
    Group(const Group& other) = default;

    bool ParseData(std::string&, const LoadOptions&) override { return false; }
    // Copies the model, the platen and the ink set, so that applying an
    // edited copy of a group keeps what the user chose.
    bool AssignData(const IndexedClassBase& other) override;

    const std::string& GetModel() const { return m_model; }
    const std::string& GetPlaten() const { return m_platen; }
    // The ink set as stored.
    const InkSetPtr& GetInkSet() const { return m_inkSet; }
    // The ink set as the group names it: a stored ink set that is not
    // registered (index 0) stands for the registered one loaded from its
    // "_source" (loaded now when none was and the file exists), else for
    // the registered one of its name; empty when neither is found. A
    // registered ink set or an editable copy is answered as stored.
    InkSetPtr LookUpInkSet() const;
    // An empty value changes nothing and gives false.
    bool SetModel(const std::string& model);
    bool SetPlaten(const std::string& platen);
    // Whether the group now has an ink set.
    bool SetInkSet(const InkSetPtr& inkSet)
    {
        m_inkSet = inkSet;
        return bool(m_inkSet);
    }

private:
    InkSetPtr m_inkSet;
    std::string m_model;
    std::string m_platen;
};

typedef std::shared_ptr<Group> GroupPtr;

} // namespace Printer
} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::Printer::InkSet, 2)
BOOST_CLASS_TRACKING(Velbrook::Printer::InkSet, boost::serialization::track_never)
BOOST_CLASS_VERSION(Velbrook::Printer::InkSet::Set, 2)
BOOST_CLASS_TRACKING(Velbrook::Printer::InkSet::Set, boost::serialization::track_never)
BOOST_CLASS_VERSION(Velbrook::Printer::InkSet::Selector, 0)
BOOST_CLASS_TRACKING(Velbrook::Printer::InkSet::Selector, boost::serialization::track_never)

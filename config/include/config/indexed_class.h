#pragma once
// Named, indexed configuration objects and the process-wide registry that
// knows them.
//
// Every configuration object (linearisation curve, ICC profile, ink set,
// printer group) derives from IndexedClass<T>, which derives from
// IndexedClassBase. An object has a class key, a per-class index (0: never
// registered, > 0: registered, < 0: a copy of the object with that index), a
// name, string attributes keyed by registered strings ("_description",
// "_source", ...) and a record of the bytes it was parsed from.
//
// The registry is a set of static members of IndexedClassBase. Per class it
// keeps maps by index, name, source path, MD5 digest of the parsed bytes and
// class content key, so that the same data is never parsed twice.
//
// Locking: one process-wide read/write lock guards the registry (look-ups
// and copies shared, changes exclusive); a second, plain lock guards the
// per-class index counters; the two are never held together. The destructor
// of a registered object takes the registry lock exclusively, so no
// reference that may be the last one is ever dropped while the registry
// lock is held. A thread that holds a ReadableMaps view must not drop the
// last reference of a registered object nor call anything that changes the
// registry.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/nvp.hpp>
#include <boost/serialization/string.hpp>
#include <boost/serialization/tracking.hpp>
#include <boost/serialization/version.hpp>

#include "core/blob.h"
#include "core/registered_string.h"
#include "core/registered_string_serialization.h"

namespace Velbrook {

class IndexedClassBase;
typedef std::shared_ptr<IndexedClassBase> IndexedClassPtr;

// Attributes of an object and load options: registered key -> text.
typedef std::map<RegisteredString<char>, std::string> AttributeMap;
typedef AttributeMap LoadOptions;

// One process-wide empty option map.
const LoadOptions& DefaultLoadOptions();

// The key of a class: its type information, ordered by type_info::before.
typedef const std::type_info* ClassKey;
struct ClassKeyLess {
    bool operator()(ClassKey a, ClassKey b) const { return a->before(*b); }
};

// Results of the loads.
enum LoadResult {
    kLoadFailed = 0,  // nothing loaded, nothing registered
    kLoadedNew = 1,   // a new object was parsed and registered
    kLoadedKnown = 2  // an object already known is returned
};

// Largest file that a load reads into memory.
constexpr std::uint64_t kMaxObjectFileSize = 64ull << 20;

struct SourceDirectory;

class IndexedClassBase {
public:
    // Predicate over objects (folder loads, choice controls, grid editors).
    class FilterBase {
    public:
        virtual ~FilterBase() = default;
        virtual bool Test(const IndexedClassPtr& object) const = 0;
        virtual std::shared_ptr<FilterBase> Clone() const = 0;
    };

    // What an object was last parsed from.
    struct DataRecord {
        bool loaded = false;
        Blob data;                      // shares the parsed bytes
        std::shared_ptr<void> handle;   // class resource kept open for the data
    };

    typedef std::map<int, IndexedClassPtr> IndexMap;
    typedef std::map<std::string, IndexedClassPtr> NameMap;
    // Keys of the digest maps are 16-byte strings (compared bytewise).
    typedef std::map<std::string, IndexedClassPtr> DigestMap;

    struct InstanceMaps {
        std::shared_ptr<IndexMap> index;
        std::shared_ptr<NameMap> names;
        std::shared_ptr<NameMap> sources;
        std::shared_ptr<DigestMap> data;
        std::shared_ptr<DigestMap> content;
    };

    // A view of one class's index, name and source maps that holds the
    // registry lock shared while it lives.
    class ReadableMaps {
    public:
        ReadableMaps() = default;
        ReadableMaps(ReadableMaps&&) = default;
        ReadableMaps& operator=(ReadableMaps&&) = default;
        const IndexMap& Index() const { return *m_index; }
        // Empty maps when the class has none yet.
        const NameMap& Names() const { return m_names ? *m_names : Empty(); }
        const NameMap& Sources() const { return m_sources ? *m_sources : Empty(); }
        bool IsValid() const { return m_lock.owns_lock(); }
        void Release();

    private:
        friend class IndexedClassBase;
        static const NameMap& Empty();
        std::shared_lock<std::shared_timed_mutex> m_lock;
        std::shared_ptr<IndexMap> m_index;
        std::shared_ptr<NameMap> m_names;
        std::shared_ptr<NameMap> m_sources;
    };

    // A detached, editable copy of one class (CopyInstances/ApplyInstances):
    // clones of the registered objects under their indexes and names, and
    // the index map as it was when copied or last applied.
    struct Instances {
        IndexMap index;
        NameMap names;
        IndexMap snapshot;
        // Adds an object to the copy (under its index when it has one, else
        // under a temporary negative key below every other).
        void Add(const IndexedClassPtr& object);
        // Removes the entry under `key` and its name entry.
        void Remove(int key);
    };

    explicit IndexedClassBase(ClassKey key);
    IndexedClassBase(const IndexedClassBase& other);
    IndexedClassBase& operator=(const IndexedClassBase&) = delete;

    // ---- virtual interface ------------------------------------------------
    virtual bool IsValid() const;
    virtual bool IsEditableProperty(const RegisteredString<char>& key) const;
    virtual void AddDefaultPatterns(SourceDirectory& directory) const;
    virtual IndexedClassPtr NewRegistered() const = 0;
    virtual IndexedClassPtr NewUnregistered() const = 0;
    virtual ~IndexedClassBase();
    virtual bool MakeUniqueName(const std::string& name, std::string& out) const;
    // The same, where the names of `alsoTaken` count as taken too.
    bool MakeUniqueName(const std::string& name, std::string& out, const std::set<std::string>& alsoTaken) const;
    virtual bool GetPreferredName(std::string& out) const;
    virtual ClassKey GetTypeKey() const = 0;
    virtual IndexedClassBase* Clone() const = 0;
    virtual bool CopyFrom(const IndexedClassPtr& other) = 0;
    virtual bool GetContentKey(unsigned char key[16]) const;
    virtual bool Register(const IndexedClassPtr& object) const = 0;
    virtual int LoadFromData(const Blob& blob, IndexedClassPtr& out, const LoadOptions& options) const = 0;
    virtual int LoadFile(const boost::filesystem::path& path, IndexedClassPtr& out,
                         const LoadOptions& options) const = 0;
    virtual bool ParseData(std::string& name, const LoadOptions& options) = 0;
    virtual bool GetOwnProperty(const RegisteredString<char>& key, std::string& value, bool& found) const;
    virtual bool SetOwnProperty(const RegisteredString<char>& key, const std::string& value, bool& result);
    virtual bool FindBuiltIn(const std::string& path, IndexedClassPtr& out) const;

    // ---- fields -----------------------------------------------------------
    int GetIndex() const { return m_nIndex; }
    const std::string& GetName() const { return m_name; }
    const AttributeMap& GetAttributes() const { return m_attributes; }
    bool IsLoaded() const { return m_pData && m_pData->loaded; }
    const DataRecord* GetDataRecord() const { return m_pData.get(); }
    // The parsed bytes, or a process-wide empty Blob.
    const Blob& GetData() const;

    bool GetProperty(const RegisteredString<char>& key, std::string& value) const;
    bool SetProperty(const RegisteredString<char>& key, const std::string& value);
    // Removes an attribute of the map (not "_name"); false when absent.
    bool RemoveProperty(const RegisteredString<char>& key) { return m_attributes.erase(key) != 0; }
    std::string GetDescription() const;
    void SetDescription(const std::string& text);
    std::string GetSource() const;
    boost::filesystem::path GetSourcePath() const;

    // Renames the object; a registered object keeps the name map up to date
    // and refuses a name another registered object of its class holds.
    bool SetName(const std::string& name);
    // Sets "_source"; a registered object keeps the source map up to date
    // and refuses a path another registered object of its class holds.
    bool SetSource(const std::string& path);
    bool SetSource(const char* path) { return SetSource(std::string(path ? path : "")); }

    // Attributes and name of another object (name through SetName).
    bool Assign(const IndexedClassBase& other);

    // Parses `blob` into this object (a new data record, the class parser,
    // then a name when the object has none).
    bool LoadData(const Blob& blob, std::string& name, const LoadOptions& options);

    // Archive form: "Name" and "Values".
    template <class Archive>
    void SerializeFields(Archive& ar)
    {
        ar& boost::serialization::make_nvp("Name", m_name);
        ar& boost::serialization::make_nvp("Values", m_attributes);
    }
    template <class Archive>
    void serialize(Archive& ar, const unsigned int /*version*/)
    {
        SerializeFields(ar);
    }

    // ---- registry (static) ------------------------------------------------
    static bool Register(const IndexedClassPtr& object, ClassKey key);
    // Drops `object` (the caller's reference is released first) and removes
    // its index and name entries. False for a null object.
    static bool Unregister(IndexedClassPtr& object, ClassKey key);
    static bool FindByIndex(int index, IndexedClassPtr& out, ClassKey key);
    static bool FindByName(const std::string& name, IndexedClassPtr& out, ClassKey key);
    static bool FindBySource(const IndexedClassBase& prototype, const std::string& path, IndexedClassPtr& out);
    static bool GetReadableMaps(ReadableMaps& out, ClassKey key);
    static bool CopyInstances(Instances& out, ClassKey key);
    static bool ApplyInstances(Instances* copy, ClassKey key);
    static bool ApplyInstances(Instances& copy, ClassKey key) { return ApplyInstances(&copy, key); }
    static int LoadFromData(const IndexedClassBase& prototype, const Blob& blob, IndexedClassPtr& out,
                            const LoadOptions& options);
    static int LoadFile(const IndexedClassBase& prototype, const boost::filesystem::path& path,
                        IndexedClassPtr& out, const LoadOptions& options);
    typedef std::vector<std::pair<int, IndexedClassPtr>> LoadList;
    static std::size_t LoadDirectory(const IndexedClassBase& prototype, const SourceDirectory& directory,
                                     LoadList* out = nullptr);
    static bool NameUnnamedInstances(ClassKey key);
    // Drops every object of the class and all the registry keeps of them
    // (names, sources, loaded data; the next index is 1 again), as before
    // the first was made. For tests that start the program's libraries more
    // than once in one process.
    static void ForgetAllInstances(ClassKey key);

protected:
    // The class resource kept open for the parsed data (set by ParseData).
    void SetHandle(std::shared_ptr<void> handle)
    {
        if (m_pData)
            m_pData->handle = std::move(handle);
    }
    // For CopyFrom: keeps the index registered (its absolute value).
    void KeepIndexAbsolute()
    {
        if (m_nIndex < 0)
            m_nIndex = -m_nIndex;
    }

private:
    std::unique_ptr<DataRecord> m_pData;
    ClassKey m_key;
    int m_nIndex;
    std::string m_name;
    AttributeMap m_attributes;
};

// A request to load a folder.
struct SourceDirectory {
    boost::filesystem::path directory;
    bool recurse = false;
    std::vector<std::string> patterns;   // empty: "*.*"
    std::shared_ptr<IndexedClassBase::FilterBase> filter;
    LoadOptions options;
};

// Attribute keys used across the system.
namespace Attr {
RegisteredString<char> Name();           // "_name"
RegisteredString<char> Description();    // "_description"
RegisteredString<char> Source();         // "_source"
RegisteredString<char> InternalName();   // "_internal_name"
RegisteredString<char> PreferredName();  // "_preferred_name"
} // namespace Attr

// Base of every concrete configuration class T (which derives from
// IndexedClass<T> and is default-constructible).
template <class T>
class IndexedClass : public IndexedClassBase {
public:
    typedef std::shared_ptr<T> Ptr;

    IndexedClass() : IndexedClassBase(TypeKey()) {}
    IndexedClass(const IndexedClass& other) = default;

    // The filter wrapping a plain test of T.
    class Filter : public FilterBase {
    public:
        typedef std::function<bool(const Ptr&)> Test_t;
        explicit Filter(Test_t test) : m_test(std::move(test)) {}
        bool Test(const IndexedClassPtr& object) const override
        {
            Ptr typed = std::dynamic_pointer_cast<T>(object);
            return typed && m_test && m_test(typed);
        }
        std::shared_ptr<FilterBase> Clone() const override { return std::make_shared<Filter>(m_test); }

    private:
        Test_t m_test;
    };

    // ---- class-level helpers ---------------------------------------------
    static ClassKey TypeKey()
    {
        static const ClassKey key = &typeid(T);
        return key;
    }
    static const T& Prototype()
    {
        static const T* const prototype = new T();  // kept for the process
        return *prototype;
    }
    static Ptr Create() { return std::make_shared<T>(); }

    static int LoadFile(const boost::filesystem::path& path, Ptr& out,
                        const LoadOptions& options = DefaultLoadOptions())
    {
        IndexedClassPtr object;
        int result = IndexedClassBase::LoadFile(Prototype(), path, object, options);
        out = std::dynamic_pointer_cast<T>(object);
        return out ? result : kLoadFailed;
    }
    static int LoadFromData(const Blob& blob, Ptr& out, const LoadOptions& options = DefaultLoadOptions())
    {
        IndexedClassPtr object;
        int result = IndexedClassBase::LoadFromData(Prototype(), blob, object, options);
        out = std::dynamic_pointer_cast<T>(object);
        return out ? result : kLoadFailed;
    }
    static bool FindOrLoad(const boost::filesystem::path& path, Ptr& out);
    static bool FindByIndex(int index, Ptr& out)
    {
        IndexedClassPtr object;
        IndexedClassBase::FindByIndex(index, object, TypeKey());
        out = std::dynamic_pointer_cast<T>(object);
        return bool(out);
    }
    static bool FindByName(const std::string& name, Ptr& out)
    {
        IndexedClassPtr object;
        IndexedClassBase::FindByName(name, object, TypeKey());
        out = std::dynamic_pointer_cast<T>(object);
        return bool(out);
    }
    static bool FindBySource(const std::string& path, Ptr& out)
    {
        IndexedClassPtr object;
        IndexedClassBase::FindBySource(Prototype(), path, object);
        out = std::dynamic_pointer_cast<T>(object);
        return bool(out);
    }
    static bool RegisterObject(const Ptr& object) { return IndexedClassBase::Register(object, TypeKey()); }

    // ---- virtual interface -----------------------------------------------
    IndexedClassPtr NewRegistered() const override
    {
        Ptr object = Create();
        IndexedClassBase::Register(object, TypeKey());
        return object;
    }
    IndexedClassPtr NewUnregistered() const override { return Create(); }
    ClassKey GetTypeKey() const override { return TypeKey(); }
    IndexedClassBase* Clone() const override { return new T(static_cast<const T&>(*this)); }
    bool CopyFrom(const IndexedClassPtr& other) override
    {
        if (!other || other.get() == this)
            return true;
        bool result = Assign(*other);
        KeepIndexAbsolute();
        return AssignData(*other) && result;
    }
    bool Register(const IndexedClassPtr& object) const override
    {
        return IndexedClassBase::Register(object, TypeKey());
    }
    int LoadFromData(const Blob& blob, IndexedClassPtr& out, const LoadOptions& options) const override
    {
        return IndexedClassBase::LoadFromData(*this, blob, out, options);
    }
    int LoadFile(const boost::filesystem::path& path, IndexedClassPtr& out,
                 const LoadOptions& options) const override
    {
        return IndexedClassBase::LoadFile(*this, path, out, options);
    }
    virtual Ptr CloneShared() const { return Ptr(static_cast<T*>(Clone())); }
    // The class data that CopyFrom copies (none by default).
    virtual bool AssignData(const IndexedClassBase& /*other*/) { return true; }
};

// Lexical normalisation of an absolute path ("/x/./y/../z" -> "/x/z"); a
// relative path is returned unchanged.
boost::filesystem::path NormalizeObjectPath(const boost::filesystem::path& path);

template <class T>
bool IndexedClass<T>::FindOrLoad(const boost::filesystem::path& path, Ptr& out)
{
    const boost::filesystem::path p = NormalizeObjectPath(path);
    if (FindBySource(p.string(), out))
        return true;
    if (!p.is_absolute())
        return false;
    return LoadFile(p, out, DefaultLoadOptions()) != kLoadFailed;
}

} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::IndexedClassBase, 1)
BOOST_CLASS_TRACKING(Velbrook::IndexedClassBase, boost::serialization::track_never)

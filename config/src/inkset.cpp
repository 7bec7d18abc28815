// Ink sets and printer groups.

#include "config/inkset.h"

namespace Velbrook {
namespace Printer {

namespace Detail {

namespace {
// Held per thread, so a guard on one thread does not change how another thread reads.
thread_local bool t_unresolvedReads = false;
}

// The earlier value is kept and put back by the destructor, so guards can nest: when an inner one
// ends inside an outer one, the flag stays true until the outer one ends too.
UnresolvedReads::UnresolvedReads() : m_previous(t_unresolvedReads) { t_unresolvedReads = true; }

UnresolvedReads::~UnresolvedReads() { t_unresolvedReads = m_previous; }

bool UnresolvedReads::Active() { return t_unresolvedReads; }

} // namespace Detail

// ---- InkSet::Set ---------------------------------------------------------------

bool InkSet::Set::SetProfileAndCurve(int role, const CurveInfoPtr& curve, const Color::ProfilePtr& profile)
{
    // Curve and profile of a role are replaced together, so a null argument empties that half
    // instead of keeping the old value. An unknown role changes nothing and gives false.
    switch (role) {
    case kLight:
        m_lightCurve = curve;
        m_lightProfile = profile;
        return true;
    case kDark:
        m_darkCurve = curve;
        m_darkProfile = profile;
        return true;
    case kUnderbase:
        m_underbaseCurve = curve;
        m_underbaseProfile = profile;
        return true;
    default:
        return false;
    }
}

void InkSet::Set::Clear(int role)
{
    SetProfileAndCurve(role, CurveInfoPtr(), Color::ProfilePtr());
}

// True when the role has a curve or a profile, one of them being enough. An empty role still
// overwrites `out` with two nulls, while an unknown role leaves it as it was.
bool InkSet::Set::GetProfileAndCurve(int role, CurveAndProfile& out) const
{
    switch (role) {
    case kLight:
        out = CurveAndProfile(GetLightCurve(), GetLightProfile());
        break;
    case kDark:
        out = CurveAndProfile(GetDarkCurve(), GetDarkProfile());
        break;
    case kUnderbase:
        out = CurveAndProfile(GetUnderbaseCurve(), GetUnderbaseProfile());
        break;
    default:
        return false;
    }
    return out.first || out.second;
}

// Takes what the getters of the other set return, not its raw fields, and stores that here.
bool InkSet::Set::Assign(const Set& other)
{
    if (&other == this)
        return true;
    m_name = other.m_name;
    m_lightProfile = other.GetLightProfile();
    m_lightCurve = other.GetLightCurve();
    m_darkProfile = other.GetDarkProfile();
    m_darkCurve = other.GetDarkCurve();
    m_underbaseProfile = other.GetUnderbaseProfile();
    m_underbaseCurve = other.GetUnderbaseCurve();
    return true;
}

// Hands out the field as it is, without the getter. The import relies on this to read the source
// names of references that were left unresolved.
Color::ProfilePtr InkSet::Set::StoredProfile(int role) const
{
    switch (role) {
    case kLight: return m_lightProfile;
    case kDark: return m_darkProfile;
    case kUnderbase: return m_underbaseProfile;
    default: return Color::ProfilePtr();
    }
}

CurveInfoPtr InkSet::Set::StoredCurve(int role) const
{
    switch (role) {
    case kLight: return m_lightCurve;
    case kDark: return m_darkCurve;
    case kUnderbase: return m_underbaseCurve;
    default: return CurveInfoPtr();
    }
}

// Compares pointers, not contents. The test for null comes first, as a null curve would otherwise
// match a role that has none.
bool InkSet::Set::HoldsCurve(const CurveInfoPtr& curve) const
{
    return curve && (m_lightCurve == curve || m_darkCurve == curve || m_underbaseCurve == curve);
}

bool InkSet::Set::HoldsProfile(const Color::ProfilePtr& profile) const
{
    return profile && (m_lightProfile == profile || m_darkProfile == profile || m_underbaseProfile == profile);
}

// ---- InkSet ----------------------------------------------------------------------

bool InkSet::SetSets(const SetMap& sets)
{
    if (&sets != &m_sets)
        m_sets = sets;
    return true;
}

// Adds the set when the selector has none yet, so a call can grow the map. A set without a name
// takes the one of the selector, and a name already given stays.
InkSet::Set& InkSet::GetSet(const Selector& selector)
{
    auto it = m_sets.find(selector);
    if (it == m_sets.end())
        it = m_sets.emplace(selector, Set()).first;
    if (it->second.GetName().empty())
        it->second.SetName(selector.name);
    return it->second;
}

bool InkSet::SetProfileAndCurve(const Selector& selector, int role, const CurveInfoPtr& curve,
                                const Color::ProfilePtr& profile)
{
    GetSet(selector).SetProfileAndCurve(role, curve, profile);
    return true;
}

bool InkSet::SetDefaultCurveAndProfile(int role, const CurveInfoPtr& curve, const Color::ProfilePtr& profile)
{
    return SetProfileAndCurve(Selector(), role, curve, profile);
}

// Without an exact match the first set in map order stands in, so null comes back only when there
// are no sets at all.
const InkSet::Set* InkSet::FindEntry(const Selector& selector) const
{
    auto it = m_sets.find(selector);
    if (it != m_sets.end())
        return &it->second;
    return m_sets.empty() ? nullptr : &m_sets.begin()->second;
}

bool InkSet::GetOwnProfileAndCurve(int role, CurveAndProfile& out, const Selector& selector) const
{
    const Set* set = FindEntry(selector);
    if (!set)
        return false;
    return set->GetProfileAndCurve(role, out);
}

// Picks the pair to print with, falling back towards the light one. For kUnderbase with `dark`
// true the order is underbase, dark, light; with `dark` false it is underbase, light. For kDark
// with `dark` false the dark pair is passed over and the light one is returned.
InkSet::CurveAndProfile InkSet::GetProfileAndCurve(const Selector& selector, int role, bool dark) const
{
    const Set* set = FindEntry(selector);
    if (!set || role < kLight || role > kUnderbase)
        return CurveAndProfile();
    CurveAndProfile pair;
    // One pointer is enough for a pair to count as filled. A role with just a curve is returned
    // with a null profile, and the missing half is not taken from another role.
    auto empty = [&pair] { return !pair.first && !pair.second; };
    if (role == kUnderbase)
        pair = CurveAndProfile(set->GetUnderbaseCurve(), set->GetUnderbaseProfile());
    if ((role == kDark || role == kUnderbase) && dark) {
        if (!empty())
            return pair;
        pair = CurveAndProfile(set->GetDarkCurve(), set->GetDarkProfile());
    }
    if (empty())
        pair = CurveAndProfile(set->GetLightCurve(), set->GetLightProfile());
    return pair;
}

bool InkSet::UsesCurve(const CurveInfoPtr& curve) const
{
    for (const auto& entry : m_sets) {
        if (entry.second.HoldsCurve(curve))
            return true;
    }
    return false;
}

bool InkSet::UsesProfile(const Color::ProfilePtr& profile) const
{
    for (const auto& entry : m_sets) {
        if (entry.second.HoldsProfile(profile))
            return true;
    }
    return false;
}

bool InkSet::AssignData(const IndexedClassBase& base)
{
    const InkSet* other = dynamic_cast<const InkSet*>(&base);
    if (!other)
        return false;
    // Needed before the clear below, which would otherwise empty the very map that is to be
    // copied.
    if (other == this)
        return true;
    m_model = other->m_model;
    m_sets.clear();
    for (const auto& entry : other->m_sets) {
        Set& set = m_sets.emplace(entry.first, Set()).first->second;
        if (set.GetName().empty())
            set.SetName(entry.first.name);
        set.Assign(entry.second);
    }
    return true;
}

// ---- Group -----------------------------------------------------------------------

bool Group::AssignData(const IndexedClassBase& base)
{
    // An object of another class is refused before a field is touched, so a false result leaves
    // the group as it was.
    const Group* other = dynamic_cast<const Group*>(&base);
    if (!other)
        return false;
    if (other != this) {
        m_model = other->m_model;
        m_platen = other->m_platen;
        m_inkSet = other->m_inkSet;
    }
    return true;
}

// An ink set with a registry index, or none at all, is returned as it stands. One with index 0 is
// looked up by its source first and by its name second, and null tells the caller that neither was
// found.
InkSetPtr Group::LookUpInkSet() const
{
    if (!m_inkSet || m_inkSet->GetIndex() != 0)
        return m_inkSet;
    InkSetPtr found;
    const std::string source = m_inkSet->GetSource();
    if (!source.empty() && InkSet::FindOrLoad(source, found))
        return found;
    if (!m_inkSet->GetName().empty() && InkSet::FindByName(m_inkSet->GetName(), found))
        return found;
    return InkSetPtr();
}

bool Group::SetModel(const std::string& model)
{
    // An empty model is refused and the earlier one stays in place; SetPlaten does the same.
    if (model.empty())
        return false;
    m_model = model;
    return true;
}

bool Group::SetPlaten(const std::string& platen)
{
    if (platen.empty())
        return false;
    m_platen = platen;
    return true;
}

} // namespace Printer
} // namespace Velbrook

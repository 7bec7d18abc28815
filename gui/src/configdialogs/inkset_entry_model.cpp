// What an ink-set entry page does, without its window.

#include "gui/configdialogs/inkset_entry_model.h"

namespace Velbrook {

using Printer::InkSet;

InkSetEntryModel::InkSetEntryModel(const Color::ProfileLibrary* profiles, const CurveLibrary* curves)
    : m_profiles(profiles), m_curves(curves)
{
}

bool InkSetEntryModel::IsOfferedKind(const Color::ProfilePtr& profile) { return Color::IsCMYKDeviceProfile(profile); }

// No profile counts as offered, since the choices have an entry for none. Otherwise the library
// must hold this very object under its index; another profile with the same index does not count.
bool InkSetEntryModel::OffersProfile(const Color::ProfilePtr& profile) const
{
    if (!profile)
        return true;
    return m_profiles && m_profiles->FindByIndex(profile->GetIndex()) == profile && IsOfferedKind(profile);
}

bool InkSetEntryModel::OffersCurve(const CurveInfoPtr& curve) const
{
    if (!curve)
        return true;
    return m_curves && m_curves->FindByIndex(curve->GetIndex()) == curve;
}

// Expects in controls what the choices show now. Where the entry's object is not offered, the
// shown choice is left and noted in m_stand as standing in for it, so StoreControls can tell it
// from a real choice.
void InkSetEntryModel::ShowEntry(InkSetEntryControls& controls) const
{
    m_stand = Stand();
    for (int role : {InkSet::kLight, InkSet::kDark, InkSet::kUnderbase}) {
        InkSet::CurveAndProfile pair;
        const bool either = m_entry.GetProfileAndCurve(role, pair);
        if (role != InkSet::kLight)
            controls.checked[role] = either;
        if (either) {
            if (OffersProfile(pair.second))
                controls.profile[role] = pair.second;
            else
                m_stand.profileStands[role] = true;
            if (OffersCurve(pair.first))
                controls.curve[role] = pair.first;
            else
                m_stand.curveStands[role] = true;
        }
        m_stand.profile[role] = controls.profile[role];
        m_stand.curve[role] = controls.curve[role];
    }
    controls.enabled[InkSet::kLight] = true;
    controls.enabled[InkSet::kDark] = controls.checked[InkSet::kDark];
    controls.enabled[InkSet::kUnderbase] = controls.checked[InkSet::kUnderbase];
}

// Relies on m_stand from the last ShowEntry. Example: the entry has profile P, which the library
// lacks, and the choice shows Q. If Q is still shown, P is kept; if R was chosen, R is stored.
void InkSetEntryModel::StoreControls(const InkSetEntryControls& controls)
{
    for (int role : {InkSet::kLight, InkSet::kDark, InkSet::kUnderbase}) {
        // Light has no check box, so only dark and underbase can be cleared.
        if (role != InkSet::kLight && !controls.checked[role]) {
            m_entry.Clear(role);
            continue;
        }
        Color::ProfilePtr profile = controls.profile[role];
        CurveInfoPtr curve = controls.curve[role];
        // A choice still showing what stood in for the entry's object keeps
        // the object.
        InkSet::CurveAndProfile kept;
        m_entry.GetProfileAndCurve(role, kept);
        if (m_stand.profileStands[role] && profile == m_stand.profile[role])
            profile = kept.second;
        if (m_stand.curveStands[role] && curve == m_stand.curve[role])
            curve = kept.first;
        m_entry.SetProfileAndCurve(role, curve, profile);
    }
}

} // namespace Velbrook

// What an ink-set entry page does, without its window.

#include "gui/configdialogs/inkset_entry_model.h"

namespace Velbrook {

using Printer::InkSet;

InkSetEntryModel::InkSetEntryModel(const Color::ProfileLibrary* profiles, const CurveLibrary* curves)
    : m_profiles(profiles), m_curves(curves)
{
}

bool InkSetEntryModel::IsOfferedKind(const Color::ProfilePtr& profile) { return Color::IsCMYKDeviceProfile(profile); }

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

void InkSetEntryModel::ShowEntry(InkSetEntryControls& controls) const
{
    for (int role : {InkSet::kLight, InkSet::kDark, InkSet::kUnderbase}) {
        InkSet::CurveAndProfile pair;
        const bool either = m_entry.GetProfileAndCurve(role, pair);
        if (role != InkSet::kLight)
            controls.checked[role] = either;
        if (either) {
            if (OffersProfile(pair.second))
                controls.profile[role] = pair.second;
            if (OffersCurve(pair.first))
                controls.curve[role] = pair.first;
        }
    }
    controls.enabled[InkSet::kLight] = true;
    controls.enabled[InkSet::kDark] = controls.checked[InkSet::kDark];
    controls.enabled[InkSet::kUnderbase] = controls.checked[InkSet::kUnderbase];
}

void InkSetEntryModel::StoreControls(const InkSetEntryControls& controls)
{
    m_entry.SetProfileAndCurve(InkSet::kLight, controls.curve[InkSet::kLight], controls.profile[InkSet::kLight]);
    for (int role : {InkSet::kDark, InkSet::kUnderbase}) {
        if (controls.checked[role])
            m_entry.SetProfileAndCurve(role, controls.curve[role], controls.profile[role]);
        else
            m_entry.Clear(role);
    }
}

} // namespace Velbrook

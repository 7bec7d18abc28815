#pragma once
// InkSetEntryModel: what an ink-set entry page does, without its window.
//
// An entry tells the profile and the curve of three roles: 0 light shirts,
// 1 dark shirts, 2 the white underbase. The page shows each role in a
// profile choice and a curve choice; dark shirts and underbase also have an
// "Enable" box. The page keeps its own copy of the entry (the editor puts
// it in and takes it back).
//
// The choices offer the no-object item first ("{no profile}",
// "{no linearization}"), then the profiles of the profile library that are
// CMYK device profiles (display or output class), and every curve of the
// curve library. InkSetEntryControls is the state of the controls: the box
// of each role (the light role has none and counts as checked), the object
// of the selected item of each choice (empty for the no-object item) and
// whether the choices are enabled.
//
// Showing the entry: a role's box is checked exactly when the entry holds
// a profile or a curve for it; then each choice selects the entry's object
// (the no-object item for an empty reference), but an object the choice
// does not offer leaves that choice's selection as it was. A role with
// neither keeps both selections. The choices of a role are enabled exactly
// when its box is checked.
//
// Storing the controls: the light role always takes both selections (also
// two no-object items); dark shirts and underbase take theirs when the box
// is checked and are cleared otherwise. A choice that could not show the
// entry's object and still selects what it showed then keeps that object:
// opening an entry and storing it untouched changes nothing.
//
// Threads: main thread only.

#include <array>
#include <memory>

#include "config/curve.h"
#include "config/inkset.h"
#include "config/profile.h"

namespace Velbrook {

struct InkSetEntryControls {
    std::array<bool, 3> checked{{true, false, false}};
    std::array<Color::ProfilePtr, 3> profile;
    std::array<CurveInfoPtr, 3> curve;
    std::array<bool, 3> enabled{{true, true, true}};
};

class InkSetEntryModel {
public:
    // Either library may be null (it then offers nothing but the no-object
    // item).
    InkSetEntryModel(const Color::ProfileLibrary* profiles, const CurveLibrary* curves);

    // The test of the profile choices.
    static bool IsOfferedKind(const Color::ProfilePtr& profile);
    // Whether a choice lists the object (an empty one: the no-object item).
    bool OffersProfile(const Color::ProfilePtr& profile) const;
    bool OffersCurve(const CurveInfoPtr& curve) const;

    const Printer::InkSet::Set& GetEntry() const { return m_entry; }
    void SetEntry(const Printer::InkSet::Set& entry)
    {
        m_entry = entry;
        m_stand = Stand();
    }
    void SetEntryName(const std::string& name) { m_entry.SetName(name); }

    void ShowEntry(InkSetEntryControls& controls) const;
    void StoreControls(const InkSetEntryControls& controls);

private:
    // What the last ShowEntry selected in place of an object its choice
    // does not offer (per role; "stands" false where it showed the object).
    struct Stand {
        std::array<bool, 3> profileStands{{false, false, false}};
        std::array<bool, 3> curveStands{{false, false, false}};
        std::array<Color::ProfilePtr, 3> profile;
        std::array<CurveInfoPtr, 3> curve;
    };

    const Color::ProfileLibrary* m_profiles;
    const CurveLibrary* m_curves;
    Printer::InkSet::Set m_entry;
    mutable Stand m_stand;
};

} // namespace Velbrook

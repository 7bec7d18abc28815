// The ink-set entry page without its window: which role boxes are checked,
// what the choices select and what is stored, on the real registry and
// libraries. (ctest runs every test in a process of its own.)

#include <gtest/gtest.h>

#include <functional>

#include "inkset_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace inkset_entry_model_test {

using namespace Velbrook;
using namespace InkSetTest;
using Printer::InkSet;

TEST(InkSetEntryModel, ChoicesOfferCMYKDeviceProfilesAndEveryCurve)
{
    StartedBase s("entry-offers");
    ASSERT_TRUE(s.started);
    InkSetEntryModel model(s.services->profiles, s.services->curves);
    ASSERT_TRUE(s.systemRGB && s.systemGray);
    EXPECT_FALSE(model.OffersProfile(s.systemRGB));
    EXPECT_FALSE(model.OffersProfile(s.systemGray));
    EXPECT_FALSE(model.OffersProfile(Color::GetBuiltInSRGB()));
    EXPECT_TRUE(model.OffersProfile(s.Profile("Lumafil")));
    EXPECT_TRUE(model.OffersProfile(s.services->defaultDarkProfile));
    EXPECT_TRUE(model.OffersProfile(Color::ProfilePtr()));
    EXPECT_TRUE(model.OffersCurve(s.Curve("White")));
    // A CMYK profile the library does not hold is not offered either.
    EXPECT_FALSE(model.OffersProfile(s.Profile("Lumafil")->CloneShared()));
    InkSetEntryModel none(nullptr, nullptr);
    EXPECT_FALSE(none.OffersProfile(s.Profile("Lumafil")));
    EXPECT_TRUE(none.OffersCurve(CurveInfoPtr()));
}

TEST(InkSetEntryModel, BoxesFollowTheEntryAndChoicesSelectItsObjects)
{
    StartedBase s("entry-show");
    ASSERT_TRUE(s.started);
    const Color::ProfilePtr lumafil = s.Profile("Lumafil");
    const CurveInfoPtr white = s.Curve("White");
    ASSERT_TRUE(lumafil && white);

    struct Case {
        const char* what;
        Color::ProfilePtr darkProfile;
        CurveInfoPtr darkCurve;
        bool checked;
        Color::ProfilePtr shownProfile;
        CurveInfoPtr shownCurve;
    };
    const Case cases[] = {
        {"both empty: unchecked, selections kept", nullptr, nullptr, false, s.services->defaultLightProfile, white},
        {"only a curve: checked, no profile", nullptr, white, true, nullptr, white},
        {"both", lumafil, white, true, lumafil, white},
        {"a profile not offered: that choice kept", s.systemRGB, white, true, s.services->defaultLightProfile, white},
    };
    for (const Case& c : cases) {
        InkSetEntryModel model(s.services->profiles, s.services->curves);
        InkSet::Set entry;
        entry.SetProfileAndCurve(InkSet::kDark, c.darkCurve, c.darkProfile);
        model.SetEntry(entry);
        // What the choices showed before.
        InkSetEntryControls controls;
        controls.checked[InkSet::kDark] = true;
        controls.profile[InkSet::kDark] = s.services->defaultLightProfile;
        controls.curve[InkSet::kDark] = white;
        model.ShowEntry(controls);
        EXPECT_EQ(c.checked, controls.checked[InkSet::kDark]) << c.what;
        EXPECT_EQ(c.checked, controls.enabled[InkSet::kDark]) << c.what;
        EXPECT_EQ(c.shownProfile, controls.profile[InkSet::kDark]) << c.what;
        EXPECT_EQ(c.shownCurve, controls.curve[InkSet::kDark]) << c.what;
        EXPECT_TRUE(controls.enabled[InkSet::kLight]) << c.what;
        EXPECT_FALSE(controls.checked[InkSet::kUnderbase]) << c.what;
        EXPECT_FALSE(controls.enabled[InkSet::kUnderbase]) << c.what;
    }
}

TEST(InkSetEntryModel, StoringKeepsLightAlwaysAndClearsUncheckedRoles)
{
    StartedBase s("entry-store");
    ASSERT_TRUE(s.started);
    const Color::ProfilePtr lumafil = s.Profile("Lumafil");
    const CurveInfoPtr white = s.Curve("White");
    InkSetEntryModel model(s.services->profiles, s.services->curves);
    InkSet::Set entry;
    entry.SetName("Fine");
    entry.SetProfileAndCurve(InkSet::kLight, white, lumafil);
    entry.SetProfileAndCurve(InkSet::kDark, white, lumafil);
    entry.SetProfileAndCurve(InkSet::kUnderbase, white, lumafil);
    model.SetEntry(entry);
    InkSetEntryControls controls;
    model.ShowEntry(controls);
    ASSERT_TRUE(controls.checked[InkSet::kDark] && controls.checked[InkSet::kUnderbase]);

    // Light: two no-object items are stored as such. Dark: unchecked, its
    // choices still showing the objects. Underbase: checked with nothing.
    controls.profile[InkSet::kLight] = nullptr;
    controls.curve[InkSet::kLight] = nullptr;
    controls.checked[InkSet::kDark] = false;
    controls.profile[InkSet::kUnderbase] = nullptr;
    controls.curve[InkSet::kUnderbase] = nullptr;
    model.StoreControls(controls);
    const InkSet::Set& stored = model.GetEntry();
    EXPECT_EQ("Fine", stored.GetName());
    for (int role : {InkSet::kLight, InkSet::kDark, InkSet::kUnderbase}) {
        EXPECT_FALSE(stored.StoredProfile(role)) << role;
        EXPECT_FALSE(stored.StoredCurve(role)) << role;
    }
    // Shown again, the boxes are unchecked.
    InkSetEntryControls again;
    again.checked = {{true, true, true}};
    model.ShowEntry(again);
    EXPECT_FALSE(again.checked[InkSet::kDark]);
    EXPECT_FALSE(again.checked[InkSet::kUnderbase]);

    // A checked role stores what its choices show.
    controls.checked[InkSet::kDark] = true;
    controls.profile[InkSet::kDark] = lumafil;
    controls.curve[InkSet::kDark] = nullptr;
    model.StoreControls(controls);
    EXPECT_EQ(lumafil, model.GetEntry().StoredProfile(InkSet::kDark));
    EXPECT_FALSE(model.GetEntry().StoredCurve(InkSet::kDark));
}

// An entry naming a profile the choice does not offer (grey, RGB, or a
// CMYK profile the library no longer lists): the choice keeps its selection
// (the no-object item on a fresh page); storing the page untouched keeps
// the entry's profile, and a selection the operator made replaces it.
TEST(InkSetEntryModel, AProfileNotOfferedStaysUnlessTheOperatorChoosesAnother)
{
    StartedBase s("entry-not-offered");
    ASSERT_TRUE(s.started);
    const CurveInfoPtr color = s.Curve("Lumafil");
    const Color::ProfilePtr lumafil = s.Profile("Lumafil");
    struct Case {
        const char* what;
        Color::ProfilePtr profile;   // the entry's, not offered
        int role;
        // The operator's change before storing (none: untouched).
        std::function<void(InkSetEntryControls&)> change;
        bool kept;
        Color::ProfilePtr stored;    // when not kept
    };
    const Case cases[] = {
        {"grey light profile, untouched", s.systemGray, InkSet::kLight, nullptr, true, nullptr},
        {"RGB dark profile, untouched", s.systemRGB, InkSet::kDark, nullptr, true, nullptr},
        {"CMYK profile the library does not list, untouched", lumafil->CloneShared(), InkSet::kUnderbase,
         nullptr, true, nullptr},
        {"RGB light profile, another chosen", s.systemRGB, InkSet::kLight,
         [&lumafil](InkSetEntryControls& c) { c.profile[InkSet::kLight] = lumafil; }, false, lumafil},
        {"RGB dark profile, role unchecked", s.systemRGB, InkSet::kDark,
         [](InkSetEntryControls& c) { c.checked[InkSet::kDark] = false; }, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InkSetEntryModel model(s.services->profiles, s.services->curves);
        InkSet::Set entry;
        entry.SetProfileAndCurve(c.role, color, c.profile);
        model.SetEntry(entry);
        InkSetEntryControls controls;
        model.ShowEntry(controls);
        EXPECT_FALSE(controls.profile[c.role]);
        EXPECT_EQ(color, controls.curve[c.role]);
        if (c.change)
            c.change(controls);
        model.StoreControls(controls);
        EXPECT_EQ(c.kept ? c.profile : c.stored, model.GetEntry().StoredProfile(c.role));
        if (controls.checked[c.role]) {
            EXPECT_EQ(color, model.GetEntry().StoredCurve(c.role));
        }
        // Stored twice (the window's transfer may run again): the same.
        model.StoreControls(controls);
        EXPECT_EQ(c.kept ? c.profile : c.stored, model.GetEntry().StoredProfile(c.role));
    }
}

} // namespace inkset_entry_model_test

// The "Preferences" page's model on plain values: units and captions, the
// values read from stored settings (good and bad), the default input
// profiles over made lists, "Apply"'s checks and keys (read back from the
// written configuration file) and the number of "Delete excess jobs".

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <lcms2.h>

#include "app/app_base_internal.h"
#include "config/profile.h"
#include "core/blob.h"
#include "gui/printsettings/preferences_model.h"
#include "gui/printsettings/preferences_values.h"
#include "gui/printsettings/print_settings.h"
#include "gui_test_support.h"
#include "jobsettings/ink_usage.h"
#include "scoped_env.h"
#include "widgets/settings.h"

// This file's own names: test files are compiled together in batches.
namespace preferences_model_test {

using namespace Velbrook;
using QUnit = Quantity::QUnit;

// Same order as the page's list of units, so a selection of 0 is inch, 1 centimetre, 2 point and 3
// millimetre in the tests below.
const QUnit kIn(Quantity::Inch);
const QUnit kCm(Quantity::Centimetre);
const QUnit kPt(Quantity::Point);
const QUnit kMm(Quantity::Millimetre);

// A registered RGB display profile with this description and source.
Color::ProfilePtr MakeRGB(const char* description, const std::string& source, double gamma)
{
    // The profile is put together in memory with Little CMS. Gamma and description go into its
    // bytes, so calls with different ones give different profiles, which matters because equal
    // bytes find the profile already registered.
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    // One curve serves the three channels, so the array holds the same pointer three times and the
    // curve is freed once, after the profile has taken its own copy.
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    // This text is what the choice of a default RGB profile looks at when the built-in sRGB is not
    // listed, so whether it contains "sRGB" decides some cases below.
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    cmsUInt32Number size = 0;
    // With a null buffer Little CMS reports the size needed; the second call fills a string of
    // that size.
    cmsSaveProfileToMem(h, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(h, &bytes[0], &size);
    cmsCloseProfile(h);
    Color::ProfilePtr profile;
    // The result of the load is not looked at. A profile that stays null is returned as null, and
    // the list test asserts that its four are there.
    Color::Profile::LoadFromData(Blob(bytes.size(), bytes.data(), description), profile);
    if (profile)
        profile->SetSource(source);
    return profile;
}

// The member initialisers build the set. "like" carries the sRGB name in its description but has a
// source of its own, while "wide" and "other" are plain RGB, so each rule of the default choice
// has a profile to pick and one to pass over.
struct Made {
    Color::ProfilePtr builtIn = Color::GetBuiltInSRGB();
    Color::ProfilePtr wide = MakeRGB("Wide gamut RGB", "/made/wide.icc", 2.2);
    Color::ProfilePtr like = MakeRGB("Made sRGB IEC61966-2.1", "/made/srgb-like.icc", 2.4);
    Color::ProfilePtr other = MakeRGB("Another RGB", "/made/other.icc", 1.8);
};

// Made again by each test: a test before it in the same process may have
// emptied the registry (a profile of the same bytes still registered is
// found again).
Made Profiles()
{
    // Two calls in one library list build the set twice; the tests then go by index or source, so
    // it does not matter which set a profile came from.
    return Made();
}

// A settings store with the program's defaults (not loaded).
Settings ProgramDefaults()
{
    // These defaults hold no "max_completed_jobs" and no default profile keys, so a test that
    // finds one of those knows that the model wrote it.
    Settings settings;
    BuildProgramSettingsDefaults(settings);
    return settings;
}

TEST(PreferencesModel, UnitsInListOrderWithLongNamesAtCreationAndShortAfterAChoice)
{
    ASSERT_EQ(PreferencesModel::DisplayUnits(), (std::vector<QUnit>{kIn, kCm, kPt, kMm}));
    PreferencesModel model;
    Settings settings = ProgramDefaults();
    // The unit is what counts here; the amount of zero is a carrier for it.
    settings["display_units"].SetQuantity(Quantity(0.0, kMm));
    model.SetSettings(settings);
    PreferencesValues view;
    // The result tells whether a default RGB profile was put into the settings. With an empty
    // library there is none to choose, so it is false.
    EXPECT_FALSE(model.ShowAtCreation(view)) << "no profile listed: nothing to store";
    ASSERT_EQ(view.units.size(), 4u);
    EXPECT_EQ(view.units[0].label, PreferencesModel::UnitName(kIn, true));
    EXPECT_EQ(view.unitSelection, 3);
    EXPECT_EQ(view.gridUnit, kMm);
    EXPECT_EQ(view.gridCaption, PreferencesModel::UnitName(kMm, true)) << "the long name before any choice";
    EXPECT_NE(PreferencesModel::UnitName(kMm, true), PreferencesModel::UnitName(kMm, false));
    // The view points at the model's own grid size instead of holding a copy. What is typed
    // through it lands in the model, and the model has to outlive the view.
    ASSERT_EQ(view.grid, &model.GridSize());
    EXPECT_NEAR(view.grid->GetHorizontalValue(kIn), 1.0, 1e-9);
    EXPECT_TRUE(view.checks[ID_PS_DISPLAY_GRID]);
    EXPECT_TRUE(view.checks[ID_PS_DISPLAY_RULERS]);

    // The selection is changed first and the model told afterwards, as the handler works from the
    // view: index 1 gives "cm", and the default grid of 1 inch becomes 2.54 cm.
    view.unitSelection = 1;
    model.OnDisplayUnitsSelected(view);
    EXPECT_EQ(view.gridCaption, "cm");
    EXPECT_EQ(view.gridUnit, kCm);
    EXPECT_NEAR(model.GridSize().GetHorizontalValue(kCm), 2.54, 1e-9) << "the same grid, in centimetres";
}

TEST(PreferencesModel, ValuesReadForTheTransfer)
{
    // "store" changes a copy of the program's defaults before the model sees it; the other members
    // are what the model and the boxes must show afterwards.
    struct Case {
        const char* name;
        std::function<void(Settings&)> store;
        double colorCost, whiteCost;
        bool extendedColor, extendedWhite;
        int jobs;
    };
    // The 100 jobs of the first two cases are the model's fallback, as the defaults have no such
    // key. Costs differ: 60 and 70 come from the defaults, and with the keys gone they read as 0.
    const Case cases[] = {
        {"program defaults", [](Settings&) {}, 60.0, 70.0, false, false, 100},
        {"nothing stored",
         [](Settings& s) { s.clear(); }, 0.0, 0.0, false, false, 100},
        {"texts of a restart",
         [](Settings& s) {
             // Clearing first takes away the defaults' number kinds, so the values are plain
             // texts: "12.5" reads as 12.5 and "420" ticks the box, while "abc" gives a cost of 0
             // and a clear box.
             s.clear();
             s["color_ink_cost"].SetString("12.5");
             s["white_ink_cost"].SetString("abc");
             s["color_ink_size"].SetString("420");
             s["white_ink_size"].SetString("abc");
             s["max_completed_jobs"].SetString("250");
         },
         12.5, 0.0, true, false, 250},
        {"numbers of this run",
         [](Settings& s) {
             // 440 ticks the box as 420 does, so the size is not compared for equality with 420;
             // 210 leaves the box clear.
             s["color_ink_size"] = 440.0;
             s["white_ink_size"] = 210.0;
             s["max_completed_jobs"] = static_cast<std::int64_t>(7);
         },
         60.0, 70.0, true, false, 7},
        {"NaN, infinity, negative and huge jobs",
         [](Settings& s) {
             // A cost that is not finite becomes 0, not the default of 60 or 70. A size of NaN
             // leaves the box clear, and a negative number of jobs falls back to 100.
             s["color_ink_cost"] = std::nan("");
             s["white_ink_cost"] = std::numeric_limits<double>::infinity();
             s["color_ink_size"] = std::nan("");
             s["max_completed_jobs"] = static_cast<std::int64_t>(-5);
         },
         0.0, 0.0, false, false, 100},
        {"jobs beyond int", [](Settings& s) { s["max_completed_jobs"].SetString("99999999999"); }, 60.0, 70.0,
         false, false, 100},
        {"jobs as abc", [](Settings& s) { s["max_completed_jobs"].SetString("abc"); }, 60.0, 70.0, false, false,
         100},
        {"costs as other kinds",
         [](Settings& s) {
             // A whole number is taken as a cost, 45 becoming 45.0, but a truth value is not a
             // number here and gives 0 instead of 1.
             s["color_ink_cost"] = static_cast<std::int64_t>(45);
             s["white_ink_cost"] = true;
         },
         45.0, 0.0, false, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings = ProgramDefaults();
        // The change has to come before SetSettings, since the model reads from the settings it
        // was given.
        c.store(settings);
        PreferencesModel model;
        model.SetSettings(settings);
        PreferencesValues view;
        // This works without ShowAtCreation before it. Costs and jobs go into the model, the two
        // cartridge boxes into the view.
        model.ReadTransferValues(view);
        EXPECT_EQ(model.ColorInkCost(), c.colorCost);
        EXPECT_EQ(model.WhiteInkCost(), c.whiteCost);
        EXPECT_EQ(view.checks[ID_PS_EXTENDED_COLOR_CARTRIDGE], c.extendedColor);
        EXPECT_EQ(view.checks[ID_PS_EXTENDED_WHITE_CARTRIDGE], c.extendedWhite);
        EXPECT_EQ(model.MaxCompletedJobs(), c.jobs);
    }
}

TEST(PreferencesModel, GridSizesFromZeroToTenInches)
{
    struct Case {
        Quantity size;
        bool allowed;
    };
    // The limits are inclusive and are checked in inches whatever the unit: 25.4 cm and 720 pt are
    // exactly 10 inches and must pass, so a conversion may not push them over, while 25.5 cm is
    // about 10.04 inches. Zero is allowed. A percentage has no length and is refused, as are NaN
    // and infinity.
    const Case cases[] = {
        {Quantity(10.0, kIn), true},
        {Quantity(10.01, kIn), false},
        {Quantity(0.0, kIn), true},
        {Quantity(-0.01, kIn), false},
        {Quantity(25.4, kCm), true},
        {Quantity(25.5, kCm), false},
        {Quantity(720.0, kPt), true},
        {Quantity(std::nan(""), kIn), false},
        {Quantity(std::numeric_limits<double>::infinity(), kIn), false},
        {Quantity(1e308, kIn), false},
        {Quantity(5.0, QUnit(Quantity::Percent)), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreferencesModel::GridSizeAllowed(c.size), c.allowed) << c.size.GetValue();
}

TEST(PreferencesModel, ApplyRefusesABadGridWithTheErrorAndFocusAndWritesNothing)
{
    // One axis is spoilt per turn, horizontal and then vertical, so the focused field proves which
    // one the check found.
    for (int axis = 0; axis < 2; ++axis) {
        SCOPED_TRACE(axis);
        PreferencesModel model;
        model.SetSettings(ProgramDefaults());
        PreferencesValues view;
        model.ShowAtCreation(view);
        model.ReadTransferValues(view);
        // NaN is false in each comparison with a number, so a check written as "greater than 10"
        // alone would let it pass; the vertical axis covers that.
        if (axis == 0)
            model.GridSize().SetX(10.01, kIn);
        else
            model.GridSize().SetY(std::nan(""), kIn);
        // The ticked box is the witness: had Apply written anything before refusing, the colour
        // size would be 420 instead of the default 210.
        view.checks[ID_PS_EXTENDED_COLOR_CARTRIDGE] = true;
        InkUsage::Prices prices;
        EXPECT_FALSE(model.Apply(view, prices));
        EXPECT_EQ(view.errors, std::vector<std::string>{"Invalid value for grid size"});
        EXPECT_EQ(view.focused, std::vector<int>{axis == 0 ? ID_PS_GRID_H : ID_PS_GRID_V});
        // Neither the settings nor the job's prices may change on a refusal, so the checks have to
        // come before the first write.
        EXPECT_EQ(*model.GetSettings()["color_ink_size"].GetIf<double>(), 210.0);
        EXPECT_TRUE(prices.Amounts.empty());
    }
    // Exactly 10 inches passes; a negative number of jobs does not.
    PreferencesModel model;
    model.SetSettings(ProgramDefaults());
    PreferencesValues view;
    model.ShowAtCreation(view);
    // Both axes sit on the limit, so the single message expected below can come from the number of
    // jobs alone.
    model.GridSize() = Dimension(10.0, 10.0, kIn);
    model.MaxCompletedJobs() = -1;
    InkUsage::Prices prices;
    EXPECT_FALSE(model.Apply(view, prices));
    EXPECT_EQ(view.errors, std::vector<std::string>{"Invalid number of completed jobs to keep"});
    EXPECT_EQ(view.focused, std::vector<int>{ID_PS_MAX_COMPLETED_JOBS});
    EXPECT_FALSE(model.GetSettings().Has("max_completed_jobs"));
    // Apply in the model takes 0 jobs, although the "Delete excess jobs" number and the page's
    // validator refuse it. Keep the two limits apart when changing either.
    model.MaxCompletedJobs() = 0;
    // The message of the refused call is dropped, so the check after the next Apply speaks of that
    // call.
    view.errors.clear();
    EXPECT_TRUE(model.Apply(view, prices));
    EXPECT_TRUE(view.errors.empty());
}

TEST(PreferencesModel, ApplyWritesTheKeysAndTheInkPricesOfTheJob)
{
    PreferencesModel model;
    model.SetSettings(ProgramDefaults());
    PreferencesValues view;
    // The list order gives the indexes: the built-in sRGB is 0 and the wide profile 1.
    view.library = {Profiles().builtIn, Profiles().wide};
    // True, because the built-in sRGB is chosen and stored here. Apply must later replace that key
    // with the source of the profile selected below.
    ASSERT_TRUE(model.ShowAtCreation(view));
    // The stored values are read before the edits; read afterwards, they would overwrite the
    // costs, the jobs and the cartridge boxes set below.
    model.ReadTransferValues(view);
    view.unitSelection = 1;
    model.OnDisplayUnitsSelected(view);
    model.GridSize() = Dimension(2.0, 3.0, kCm);
    view.checks[ID_PS_DISPLAY_GRID] = false;
    view.checks[ID_PS_EXTENDED_COLOR_CARTRIDGE] = true;
    view.checks[ID_PS_EXTENDED_WHITE_CARTRIDGE] = true;
    model.ColorInkCost() = 12.5;
    model.WhiteInkCost() = 8.25;
    model.MaxCompletedJobs() = 7;
    view.profiles[ID_PS_RGB_PROFILE].selection = 1;
    InkUsage::Prices prices;
    // An entry that the page does not deal with, put in to show that Apply adds to the prices and
    // does not replace them.
    prices.Amounts[InkUsage::BlackKey()] = InkUsage::Cost{3.0, 100.0};
    ASSERT_TRUE(model.Apply(view, prices));

    const Settings& s = model.GetSettings();
    Quantity units;
    ASSERT_TRUE(s.GetItem("display_units").GetQuantity(units));
    // The grid was given in centimetres too, but the unit comes from the selection and is stored
    // under a key of its own.
    EXPECT_EQ(units.GetUnit(), kCm);
    EXPECT_STREQ(s.GetString("background_color"), "white");
    Dimension grid;
    ASSERT_TRUE(s.GetItem("grid_size").GetDimension(grid));
    EXPECT_NEAR(grid.GetVerticalValue(kCm), 3.0, 1e-9);
    EXPECT_FALSE(*s.GetItem("display_grid").GetIf<bool>());
    EXPECT_TRUE(*s.GetItem("display_rulers").GetIf<bool>());
    // GetIf names the kind as which a value is held: costs and sizes are doubles, the boxes bools
    // and the number of jobs a 64-bit integer.
    EXPECT_EQ(*s.GetItem("color_ink_cost").GetIf<double>(), 12.5);
    // A ticked box is stored as a size, 420 against 210 for a clear one; there is no key for the
    // tick itself.
    EXPECT_EQ(*s.GetItem("color_ink_size").GetIf<double>(), 420.0);
    EXPECT_EQ(*s.GetItem("white_ink_cost").GetIf<double>(), 8.25);
    EXPECT_EQ(*s.GetItem("white_ink_size").GetIf<double>(), 420.0);
    EXPECT_EQ(*s.GetItem("max_completed_jobs").GetIf<std::int64_t>(), 7);
    EXPECT_STREQ(s.GetString("default_rgb_profile"), "/made/wide.icc");
    EXPECT_FALSE(s.Has("default_cmyk_profile")) << "no CMYK profile selected";
    // The job's prices: its own entries kept, the two inks priced.
    EXPECT_EQ(prices.Amounts.at(InkUsage::BlackKey()), (InkUsage::Cost{3.0, 100.0}));
    // Each ink's entry pairs the typed cost with the size from its box, so 12.5 stands for a
    // cartridge of 420.
    EXPECT_EQ(prices.Amounts.at(InkUsage::CMYKKey()), (InkUsage::Cost{12.5, 420.0}));
    EXPECT_EQ(prices.Amounts.at(InkUsage::WhiteKey()), (InkUsage::Cost{8.25, 420.0}));
}

TEST(PreferencesModel, ApplyKeysReadBackFromTheWrittenFile)
{
    // The variable must point at the temporary folder before the global configuration is reset, so
    // that the configuration opened next belongs to that folder.
    TestEnv::ScopedEnv config("XDG_CONFIG_HOME", GuiTest::MakeTempDir("preferences-file") + "/config");
    ResetGlobalConfig();
    PreferencesModel model;
    model.SetSettings(ProgramDefaults());
    PreferencesValues view;
    // Without the built-in sRGB the description decides, so the default is "like" at index 1 and
    // not the first profile.
    view.library = {Profiles().wide, Profiles().like};
    model.ShowAtCreation(view);
    model.ReadTransferValues(view);
    // The model is not told of this selection: Apply reads the index from the view itself, and
    // index 2 stands for points.
    view.unitSelection = 2;
    // At 72 points to the inch this is 0.5 by 1 inch, the values checked after reading back.
    model.GridSize() = Dimension(36.0, 72.0, kPt);
    view.checks[ID_PS_DISPLAY_RULERS] = false;
    view.checks[ID_PS_EXTENDED_WHITE_CARTRIDGE] = true;
    model.ColorInkCost() = 61.5;
    model.MaxCompletedJobs() = 12;
    InkUsage::Prices prices;
    ASSERT_TRUE(model.Apply(view, prices));
    // Apply changes the settings in memory; Save brings them to the file. The reset after it drops
    // the open configuration, so that Load has to go back to the file.
    ASSERT_TRUE(model.GetSettings().Save());
    ResetGlobalConfig();

    // What the next start reads: the defaults' kinds, texts for the rest.
    Settings read = ProgramDefaults();
    // Loading over the defaults lets the keys known there come back in their own kinds.
    // "max_completed_jobs" is not among them and comes back as text, hence the comparison with
    // "12" below.
    ASSERT_TRUE(read.Load());
    Quantity units;
    ASSERT_TRUE(read.GetItem("display_units").GetQuantity(units));
    EXPECT_EQ(units.GetUnit(), kPt);
    Dimension grid;
    ASSERT_TRUE(read.GetItem("grid_size").GetDimension(grid));
    EXPECT_NEAR(grid.GetHorizontalValue(kIn), 0.5, 1e-9);
    EXPECT_NEAR(grid.GetVerticalValue(kIn), 1.0, 1e-9);
    EXPECT_TRUE(*read.GetItem("display_grid").GetIf<bool>());
    EXPECT_FALSE(*read.GetItem("display_rulers").GetIf<bool>());
    EXPECT_STREQ(read.GetString("background_color"), "white");
    EXPECT_EQ(*read.GetItem("color_ink_cost").GetIf<double>(), 61.5);
    // The colour box was left clear and the white one ticked, so the two sizes must differ after
    // the round trip.
    EXPECT_EQ(*read.GetItem("color_ink_size").GetIf<double>(), 210.0);
    EXPECT_EQ(*read.GetItem("white_ink_cost").GetIf<double>(), 70.0);
    EXPECT_EQ(*read.GetItem("white_ink_size").GetIf<double>(), 420.0);
    EXPECT_STREQ(read.GetString("max_completed_jobs"), "12");
    EXPECT_STREQ(read.GetString("default_rgb_profile"), "/made/srgb-like.icc");

    // The page of the next start shows them.
    PreferencesModel again;
    // The second model gets the settings as loaded, so the text "12" has to become the number 12
    // again.
    again.SetSettings(read);
    PreferencesValues shown;
    shown.library = {Profiles().wide, Profiles().like};
    EXPECT_FALSE(again.ShowAtCreation(shown)) << "a stored default is not written again";
    again.ReadTransferValues(shown);
    EXPECT_EQ(shown.unitSelection, 2);
    EXPECT_EQ(again.MaxCompletedJobs(), 12);
    EXPECT_EQ(again.ColorInkCost(), 61.5);
    EXPECT_TRUE(shown.checks[ID_PS_EXTENDED_WHITE_CARTRIDGE]);
    EXPECT_FALSE(shown.checks[ID_PS_DISPLAY_RULERS]);
    EXPECT_EQ(shown.profiles[ID_PS_RGB_PROFILE].selection, 1);
    // Reset while the variable still points at the temporary folder, so that later tests in the
    // process do not go on with this configuration.
    ResetGlobalConfig();
}

TEST(PreferencesModel, AStoredUnitOutsideTheListKeepsItsKeyOnApply)
{
    // A foot is a length that the list does not offer, and a percentage is no length at all; both
    // leave the list without a selection.
    for (const QUnit& stored : {QUnit(Quantity::Foot), QUnit(Quantity::Percent)}) {
        PreferencesModel model;
        Settings settings = ProgramDefaults();
        settings["display_units"].SetQuantity(Quantity(0.0, stored));
        model.SetSettings(settings);
        PreferencesValues view;
        model.ShowAtCreation(view);
        EXPECT_EQ(view.unitSelection, -1);
        // The stored percentage cannot caption a grid, so the page has to fall back to some
        // length.
        EXPECT_TRUE(view.gridUnit.IsLength()) << "the grid shows a length";
        InkUsage::Prices prices;
        // With a selection of -1 Apply leaves "display_units" alone. Taking an index without that
        // check would read outside the list or replace the user's unit.
        ASSERT_TRUE(model.Apply(view, prices));
        Quantity units;
        ASSERT_TRUE(model.GetSettings().GetItem("display_units").GetQuantity(units));
        EXPECT_EQ(units.GetUnit(), stored);
    }
}

TEST(PreferencesModel, DefaultRGBProfileOverMadeLists)
{
    // The reference keeps the returned set alive to the end of the test, which the lists below
    // rely on.
    const Made& p = Profiles();
    ASSERT_TRUE(p.builtIn && p.wide && p.like && p.other);
    struct Case {
        const char* name;
        std::vector<Color::ProfilePtr> listed;
        std::string stored;
        int chosen;
    };
    // The cases follow the order of the rules: the stored source, the built-in sRGB, a description
    // naming sRGB, the first profile, and -1 for an empty list. In the second case index 2 wins
    // over two earlier profiles because of its description. In the last, the stored profile is
    // registered but not in the list, and the list alone counts.
    const Case cases[] = {
        {"built-in sRGB listed", {p.wide, p.like, p.builtIn}, "", 2},
        {"built-in absent: the sRGB description", {p.wide, p.other, p.like}, "", 2},
        {"no sRGB at all: the first", {p.other, p.wide}, "", 0},
        {"nothing listed", {}, "", -1},
        {"the stored source", {p.builtIn, p.like, p.wide}, "/made/wide.icc", 2},
        {"a stored source no profile has: the built-in", {p.like, p.builtIn}, "/made/missing.icc", 1},
        {"a stored profile not listed: the sRGB description", {p.wide, p.like}, p.other->GetSource(), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PreferencesModel::ChooseRGB(c.listed, c.stored), c.chosen) << c.name;
}

TEST(PreferencesModel, DefaultCMYKProfileBySource)
{
    // Sources are all the rule reads; any profiles stand in.
    const Made& p = Profiles();
    Color::ProfilePtr swop = MakeRGB("Stand-in SWOP", "/made/swop-stand-in.icc", 2.0);
    // GetSource answers from this property, as the assertion after it confirms, so an RGB profile
    // can pass for the built-in CMYK one.
    swop->SetProperty(RegisteredString<char>("_source"), "internal SWOP");
    ASSERT_EQ(swop->GetSource(), "internal SWOP");
    // "internal SWOP" wins over its place in the list when nothing is stored; on the next line a
    // stored source wins over "internal SWOP".
    EXPECT_EQ(PreferencesModel::ChooseCMYK({p.wide, swop}, ""), 1);
    EXPECT_EQ(PreferencesModel::ChooseCMYK({p.wide, swop}, "/made/wide.icc"), 0);
    EXPECT_EQ(PreferencesModel::ChooseCMYK({swop, p.wide}, "/made/not-listed.icc"), 0) << "the first";
    EXPECT_EQ(PreferencesModel::ChooseCMYK({}, ""), -1);
    // FindDefaultCMYK has no fallback to the first profile, so -1 tells its caller that nothing
    // matched.
    EXPECT_EQ(PreferencesModel::FindDefaultCMYK({p.wide}, ""), -1);
}

TEST(PreferencesModel, AFirstStartStoresTheChosenRGBProfileOnlyWhenNoneWasStored)
{
    PreferencesModel model;
    model.SetSettings(ProgramDefaults());
    PreferencesValues view;
    view.library = {Profiles().wide, Profiles().builtIn};
    ASSERT_TRUE(model.ShowAtCreation(view));
    // The built-in sRGB is taken although another profile comes first in the list.
    EXPECT_EQ(view.profiles[ID_PS_RGB_PROFILE].selection, 1);
    EXPECT_STREQ(model.GetSettings().GetString("default_rgb_profile"), Color::kBuiltInSRGBSource);
    EXPECT_FALSE(model.GetSettings().Has("default_cmyk_profile")) << "CMYK is never written at creation";

    // Stored, even unmatched: kept as it is.
    Settings stored = ProgramDefaults();
    // The page shows the built-in sRGB for a source that no profile has, but the key stays, so the
    // user's choice is not lost while that profile is absent.
    stored["default_rgb_profile"].SetString("/made/missing.icc");
    PreferencesModel second;
    second.SetSettings(stored);
    PreferencesValues again;
    again.library = view.library;
    EXPECT_FALSE(second.ShowAtCreation(again));
    EXPECT_EQ(again.profiles[ID_PS_RGB_PROFILE].selection, 1);
    EXPECT_STREQ(second.GetSettings().GetString("default_rgb_profile"), "/made/missing.icc");
}

TEST(PreferencesModel, ExcessJobsNumber)
{
    struct Case {
        const char* text;
        bool accepted;
        long long number;
    };
    // The whole text must be a number from 1 up to the largest int, 2147483647. "2x" fails for
    // what follows the digit, "99999999999" for its size, and "0" because at least one job has to
    // be kept.
    const Case cases[] = {{"2", true, 2},        {"100", true, 100},     {"0", false, 0},
                          {"abc", false, 0},     {"", false, 0},         {"99999999999", false, 0},
                          {"-3", false, 0},      {"2x", false, 0},       {"2147483647", true, 2147483647}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No settings are given: the number comes from the text in the view, not from the model's
        // own MaxCompletedJobs.
        PreferencesModel model;
        PreferencesValues view;
        view.texts[ID_PS_MAX_COMPLETED_JOBS] = c.text;
        long long number = 0;
        EXPECT_EQ(model.ExcessJobsNumber(view, number), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(number, c.number);
            EXPECT_TRUE(view.errors.empty());
        } else {
            // A refusal leaves one message and sends the focus to the field, the same pair that
            // Apply gives for a bad number of jobs.
            EXPECT_EQ(view.errors, std::vector<std::string>{"Invalid number of completed jobs to keep"});
            EXPECT_EQ(view.focused, std::vector<int>{ID_PS_MAX_COMPLETED_JOBS});
        }
    }
}

} // namespace preferences_model_test

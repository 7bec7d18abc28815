// Job settings files of every older class version load with the upgrades
// of their version (fixtures/job_settings, one hand-written file per case).

#include "jobsettings/job_settings.h"

#include <functional>

#include <gtest/gtest.h>

#include "settings_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace job_settings_versions_test {

using namespace SettingsTest;
using Velbrook::Quantity;
using Velbrook::ZentroJobSettings;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// The what text names the field in a failure message, since the line reported is the same for
// every caller. Exact comparison works because the resolutions are whole numbers.
void ExpectDpi(const Velbrook::Dimension& d, double h, double v, const char* what)
{
    EXPECT_EQ(d.GetHorizontal().GetValue(), h) << what;
    EXPECT_EQ(d.GetVertical().GetValue(), v) << what;
    EXPECT_TRUE(d.GetVertical().GetUnit() == kDpi) << what;
}

void ExpectChoke(const ZentroJobSettings& s, double inches)
{
    EXPECT_DOUBLE_EQ(s.UnderbaseChoke.GetValue(), inches);
    EXPECT_TRUE(s.UnderbaseChoke.GetUnit() == kInch);
}

struct VersionCase {
    const char* file;
    std::function<void(const ZentroJobSettings&)> check;
};

// A row stands on its own: it is loaded into a new record, so the order of the rows has no effect
// and a field the file lacks shows its default. Several checks for default values therefore stand
// for elements that came in at a later version. ASSERT macros work in these lambdas because they
// return void, but they leave only the lambda, and the next row still runs.
const VersionCase kCases[] = {
    {"v00_first.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.PlatenSize.GetHorizontal().GetValue(), 14.0);
         EXPECT_EQ(s.PlatenSize.GetVertical().GetValue(), 16.0);
         EXPECT_EQ(s.DotSize, 3u);
         EXPECT_EQ(s.UnderbaseDotSize, 3u);
         EXPECT_FALSE(s.BiDirectional);
         EXPECT_FALSE(s.BiDirectionalUnderbase);
         EXPECT_EQ(s.NumberOfCopies, 1u);
         // The cases for versions 0, 1 and 2 expect 1, the record's default, while those for
         // versions 3 and 7 expect 2.
         EXPECT_EQ(s.HalftoneDepth, 1);
         EXPECT_EQ(s.AlphaTolerance, 0.0);
         EXPECT_EQ(s.Rotation, 90);
         EXPECT_EQ(s.ImageBackground, 1);
         ExpectChoke(s, 20.0 / 640);
         EXPECT_EQ(s.ColorPasses, 1u);
         ExpectDpi(s.UnderbaseResolution, 1200, 600, "UnderbaseResolution");
         // In the cases for versions 0, 2 and 6 and the 600 case of version 7, the underbase
         // passes are twice the colour passes: 1 and 2 here, 4 and 8 for version 2, 2 and 4 for
         // version 7.
         EXPECT_EQ(s.UnderbasePasses, 2u);
         EXPECT_EQ(s.UnderbaseColorAdjustment, ZentroJobSettings().UnderbaseColorAdjustment);
         EXPECT_FALSE(s.PreviewBackgroundColorSet);
         EXPECT_TRUE(s.AutomaticallyCrop);
         EXPECT_EQ(s.ICCProfilePath, "/profiles/in.icc");
     }},
    {"v02_no_offset.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.PlatenSize.GetHorizontal().GetValue(), 14.0);
         EXPECT_EQ(s.NumberOfCopies, 2u);
         EXPECT_EQ(s.HalftoneDepth, 1);
         // The offset has a value of its own in the version 9 case; here and in the version 8 case
         // it stays 0.
         EXPECT_EQ(s.PlatenOffset.GetHorizontal().GetValue(), 0.0);
         EXPECT_EQ(s.ColorPasses, 4u);
         ExpectDpi(s.UnderbaseResolution, 600, 600, "UnderbaseResolution");
         EXPECT_EQ(s.UnderbasePasses, 8u);
     }},
    {"v07_single_resolution_600.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.HalftoneDepth, 2);
         EXPECT_EQ(s.AlphaTolerance, 12.5);
         EXPECT_TRUE(s.NeedsEditing == false);
         EXPECT_EQ(s.ColorPasses, 2u);
         ExpectDpi(s.UnderbaseResolution, 1200, 1200, "UnderbaseResolution");
         EXPECT_EQ(s.UnderbasePasses, 4u);
         EXPECT_EQ(s.UnderbaseDotSize, 4u);
         EXPECT_TRUE(s.PreviewBackgroundColorSet);
         EXPECT_EQ(s.PreviewBackgroundColor, (std::array<uint8_t, 3>{{10, 20, 30}}));
         EXPECT_EQ(s.UnderbaseUnderDark, 1.5);
     }},
    {"v07_single_resolution_other.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.ColorPasses, 3u);
         ExpectDpi(s.UnderbaseResolution, 300, 300, "UnderbaseResolution");
         // 3 and 5 are not in the one to two ratio: this resolution is left unconverted, with the
         // same three results as the version 8 case, where no conversion applies.
         EXPECT_EQ(s.UnderbasePasses, 5u);
     }},
    {"v12_bidirectional_color.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_FALSE(s.BiDirectional);
         // The two flags have to end up different, so a loader that gave both the same value would
         // fail here and in the version 13 and 14 cases.
         EXPECT_TRUE(s.BiDirectionalUnderbase);
         EXPECT_EQ(s.UnderbaseDotSize, 5u);
         EXPECT_EQ(s.UnderbaseUnderAlpha, 0.5);
         EXPECT_EQ(s.UnderbaseUnderDark, 1.75);
         EXPECT_EQ(s.UnderbaseColorAdjustment, (std::array<int32_t, 7>{{1, 2, 3, 4, 5, 6, 7}}));
         EXPECT_EQ(s.UnderbaseAdjustmentForWhite, 100);
         ExpectDpi(s.PrinterResolution, 1200, 1200, "PrinterResolution");
         EXPECT_EQ(s.PlatenOffset.GetVertical().GetValue(), 1.0);
         EXPECT_FALSE(s.OnlyPrintUnderbase);
     }},
    {"v13_bidirectional.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_FALSE(s.BiDirectional);
         EXPECT_TRUE(s.BiDirectionalUnderbase);
     }},
    {"v15_eight_adjustments.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.UnderbaseColorAdjustment, (std::array<int32_t, 7>{{1, 2, 3, 4, 5, 6, 7}}));
         // The file name speaks of eight adjustments but the array holds seven: the eighth, 64,
         // goes to the white adjustment. The version 10 and 12 cases expect the default of 100
         // there.
         EXPECT_EQ(s.UnderbaseAdjustmentForWhite, 64);
         EXPECT_TRUE(s.OnlyPrintUnderbase);
     }},
    {"v17_choke_10.xml", [](const ZentroJobSettings& s) { ExpectChoke(s, 0.015625); }},
    {"v17_choke_40.xml", [](const ZentroJobSettings& s) { ExpectChoke(s, 1.0 / 32); }},
    {"v18_choke_4.xml", [](const ZentroJobSettings& s) { ExpectChoke(s, 0.025); }},
    {"v23_dropped_profile_flags.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.BaseModel, "Z7400");
         EXPECT_TRUE(s.ColorICCProfile.empty());
         EXPECT_TRUE(s.UnderbaseLinearization.empty());
         // Brightness comes after the profile and curve names in the element order, so the right
         // value here shows that reading stayed in step past them.
         EXPECT_EQ(s.ColorBrightness, 1.25);
         EXPECT_FALSE(s.AutomaticallyCrop);
         EXPECT_EQ(s.UnderbaseAdjustmentForWhite, 80);
         ExpectChoke(s, 0.0125);
         // Highlight, ink prices and program version have their own cases at versions 25, 26 and
         // 27, so the defaults stay here.
         EXPECT_FALSE(s.GenerateHighlight);
         EXPECT_TRUE(s.InkPrices.Amounts.empty());
         EXPECT_TRUE(s.ProgramVersion.empty());
     }},
    {"v29_rotation_up.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.Rotation, 90);
         EXPECT_EQ(s.PlatenRotation, 0);
         EXPECT_EQ(s.ColorICCProfile, "Colour out");
         EXPECT_EQ(s.UnderbaseLinearization, "Under curve");
         EXPECT_TRUE(s.GenerateHighlight);
         EXPECT_TRUE(s.PrintUnderbaseWithColor);
         EXPECT_EQ(s.HighlightAdjustmentForWhite, 60);
         ASSERT_EQ(s.InkPrices.Amounts.size(), 1u);
         const Velbrook::InkUsage::Cost white = s.InkPrices.Amounts.at(Velbrook::InkUsage::WhiteKey());
         EXPECT_EQ(white.Value, 30.0);
         EXPECT_EQ(white.MilliLiters, 500.0);
         // The load keeps the text from the file and does not put the running program's version in
         // its place.
         EXPECT_EQ(s.ProgramVersion, "1,0,26,3");
         EXPECT_EQ(s.ColorSaturation, 1.5);
     }},
    {"v01_copies.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.NumberOfCopies, 3u);
         EXPECT_EQ(s.PlatenSize.GetHorizontal().GetValue(), 14.0);
         EXPECT_EQ(s.HalftoneDepth, 1);
         EXPECT_EQ(s.ColorPasses, 2u);
         ExpectChoke(s, 10.0 / 640);
     }},
    {"v03_halftone_depth.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.HalftoneDepth, 2);
         EXPECT_EQ(s.NumberOfCopies, 2u);
         EXPECT_EQ(s.PlatenSize.GetVertical().GetValue(), 16.0);
         EXPECT_FALSE(s.NeedsEditing);
     }},
    {"v04_needs_editing.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_TRUE(s.NeedsEditing);
         EXPECT_FALSE(s.PreviewBackgroundColorSet);
         EXPECT_EQ(s.PreviewBackgroundColor, ZentroJobSettings().PreviewBackgroundColor);
     }},
    {"v05_preview_background.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_TRUE(s.PreviewBackgroundColorSet);
         EXPECT_EQ(s.PreviewBackgroundColor, (std::array<uint8_t, 3>{{10, 20, 30}}));
         EXPECT_EQ(s.AlphaTolerance, 0.0);
     }},
    {"v06_alpha_tolerance.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.AlphaTolerance, 7.25);
         EXPECT_EQ(s.ColorPasses, 1u);
         ExpectDpi(s.UnderbaseResolution, 1200, 600, "UnderbaseResolution");
         EXPECT_EQ(s.UnderbasePasses, 2u);
         EXPECT_EQ(s.UnderbaseDotSize, 4u);
     }},
    {"v08_underbase_dot_size.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.DotSize, 4u);
         EXPECT_EQ(s.UnderbaseDotSize, 6u);
         EXPECT_EQ(s.UnderbaseUnderAlpha, 0.5);
         EXPECT_EQ(s.UnderbaseUnderDark, 1.75);
         // No single-resolution conversion from version 8 on.
         EXPECT_EQ(s.ColorPasses, 3u);
         ExpectDpi(s.UnderbaseResolution, 300, 300, "UnderbaseResolution");
         EXPECT_EQ(s.UnderbasePasses, 5u);
         EXPECT_EQ(s.UnderbaseColorAdjustment, ZentroJobSettings().UnderbaseColorAdjustment);
         EXPECT_EQ(s.PlatenOffset.GetHorizontal().GetValue(), 0.0);
     }},
    {"v09_platen_offset.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.PlatenOffset.GetHorizontal().GetValue(), 0.5);
         EXPECT_EQ(s.PlatenOffset.GetVertical().GetValue(), 1.0);
         EXPECT_TRUE(s.PlatenOffset.GetVertical().GetUnit() == kInch);
         EXPECT_EQ(s.UnderbaseDotSize, 3u);
     }},
    {"v10_underbase_adjustments.xml",
     [](const ZentroJobSettings& s) {
         // The first value is negative: these adjustments run from -100 to 100, while the one for
         // white starts at 0.
         EXPECT_EQ(s.UnderbaseColorAdjustment, (std::array<int32_t, 7>{{-5, 15, 25, 35, 45, 55, 65}}));
         EXPECT_EQ(s.UnderbaseAdjustmentForWhite, 100);
         EXPECT_EQ(s.PrinterResolution.GetHorizontal().GetValue(), 0.0);
     }},
    {"v11_printer_resolution.xml",
     [](const ZentroJobSettings& s) {
         ExpectDpi(s.PrinterResolution, 1200, 1200, "PrinterResolution");
         EXPECT_FALSE(s.BiDirectional);
         EXPECT_FALSE(s.BiDirectionalUnderbase);
     }},
    {"v14_only_underbase.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_TRUE(s.OnlyPrintUnderbase);
         EXPECT_FALSE(s.BiDirectional);
         EXPECT_TRUE(s.BiDirectionalUnderbase);
     }},
    {"v16_white_adjustment.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.UnderbaseColorAdjustment, (std::array<int32_t, 7>{{1, 2, 3, 4, 5, 6, 7}}));
         EXPECT_EQ(s.UnderbaseAdjustmentForWhite, 70);
     }},
    {"v19_choke_quantity.xml",
     [](const ZentroJobSettings& s) {
         // 0.02 inch lies below 1/32 = 0.03125, so the range limit leaves it as it is.
         ExpectChoke(s, 0.02);
         EXPECT_TRUE(s.ColorICCProfile.empty());
         EXPECT_EQ(s.ColorBrightness, 1.25);
     }},
    {"v20_dropped_curve_flag.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_TRUE(s.ColorICCProfile.empty());
         EXPECT_TRUE(s.ColorLinearization.empty());
         EXPECT_EQ(s.ColorBrightness, 1.25);
         EXPECT_EQ(s.ColorContrast, 0.75);
         EXPECT_TRUE(s.AutomaticallyCrop);
     }},
    {"v22_automatic_crop.xml",
     [](const ZentroJobSettings& s) {
         // The default is true, so false can only have come from the file.
         EXPECT_FALSE(s.AutomaticallyCrop);
         EXPECT_TRUE(s.BaseModel.empty());
     }},
    {"v24_profile_and_curve_names.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.BaseModel, "Z7400");
         EXPECT_EQ(s.ColorICCProfile, "Colour out");
         EXPECT_EQ(s.UnderbaseICCProfile, "Under out");
         EXPECT_EQ(s.ColorLinearization, "Colour curve");
         EXPECT_EQ(s.UnderbaseLinearization, "Under curve");
         EXPECT_FALSE(s.GenerateHighlight);
     }},
    {"v25_highlight.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_TRUE(s.GenerateHighlight);
         EXPECT_TRUE(s.InkPrices.Amounts.empty());
     }},
    {"v26_ink_prices.xml",
     [](const ZentroJobSettings& s) {
         ASSERT_EQ(s.InkPrices.Amounts.size(), 1u);
         EXPECT_EQ(s.InkPrices.Amounts.at(Velbrook::InkUsage::WhiteKey()).MilliLiters, 500.0);
         EXPECT_TRUE(s.ProgramVersion.empty());
     }},
    {"v27_program_version.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.ProgramVersion, "1,0,27,1");
         EXPECT_EQ(s.HighlightAdjustmentForWhite, 100);
     }},
    {"v28_highlight_white.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.HighlightAdjustmentForWhite, 100); // 150 held to its range
         EXPECT_FALSE(s.PrintUnderbaseWithColor);
     }},
    {"v30_integer_rotation.xml",
     [](const ZentroJobSettings& s) {
         // The negative quarter turn stays -90 and is not turned into 270; v29_rotation_down ends
         // with the same value.
         EXPECT_EQ(s.Rotation, -90);
         EXPECT_EQ(s.PlatenRotation, 180);
         EXPECT_TRUE(s.PrintUnderbaseWithColor);
         EXPECT_EQ(s.HalftoneDepth, 2);
     }},
    {"v29_rotation_down.xml",
     [](const ZentroJobSettings& s) {
         EXPECT_EQ(s.Rotation, -90);
         EXPECT_EQ(s.ColorSaturation, 2.0);
     }},
};

TEST(ZentroJobSettingsVersions, OlderVersionsLoadWithTheirUpgrades)
{
    for (const VersionCase& c : kCases) {
        SCOPED_TRACE(c.file);
        ZentroJobSettings s;
        // This start value is not the expected one, so the 2 below must come from Load and shows
        // that it took the fixture for XML.
        int kind = 0;
        // A file that fails to load ends the whole test and leaves the later rows unrun; the trace
        // names the file.
        ASSERT_TRUE(s.Load((FixtureFolder() / "job_settings" / c.file).string(), &kind));
        EXPECT_EQ(kind, 2);
        c.check(s);
    }
}

// The same file gives 1 copy in the first row of kCases, where the record is new, and 7 here, so
// the value comes from the record and not from the loader. A caller who wants plain defaults for
// absent elements therefore has to load into a new record.
TEST(ZentroJobSettingsVersions, AbsentElementsKeepTheRecordsOwnValues)
{
    ZentroJobSettings s;
    s.NumberOfCopies = 7;
    s.BaseModel = "KT40";
    ASSERT_TRUE(s.Load((FixtureFolder() / "job_settings" / "v00_first.xml").string()));
    EXPECT_EQ(s.NumberOfCopies, 7u);
    EXPECT_EQ(s.BaseModel, "KT40");
}

TEST(ZentroJobSettingsVersions, BadFilesFailAndLeaveTheRecordUnchanged)
{
    // Going by their names, the files fail for a version above 30, for more adjustments than the
    // array takes, and for text that is not a number.
    for (const char* file : {"v31_newer.xml", "v30_too_many_adjustments.xml", "v13_unparsable_number.xml"}) {
        SCOPED_TRACE(file);
        // Starting from changed fields matters: a failed load that reset the record to its
        // defaults would otherwise go unnoticed.
        ZentroJobSettings s = NonDefaultSettings();
        const ZentroJobSettings before(s);
        // -1 differs from the expected 0, so the check below shows that a failed Load writes the 0
        // itself.
        int kind = -1;
        EXPECT_FALSE(s.Load((FixtureFolder() / "job_settings" / file).string(), &kind));
        EXPECT_EQ(kind, 0);
        ExpectSameFields(s, before);
    }
}

} // namespace

} // namespace job_settings_versions_test

/*
 * Checks the job settings record: its defaults, copying, equality, value ranges, the three archive
 * kinds and the XML text that a print file embeds. Several tests start from NonDefaultSettings and
 * compare the outcome with ExpectSameFields, because operator== leaves some differences out.
 * Saving takes a kind number, while loading is given only the file and reports the kind it found.
 * A load can change values, holding them to their ranges and raising a halftone depth of 1 to 2,
 * so some records are adjusted by hand before they are compared.
 */
#include "jobsettings/job_settings.h"

#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "jobsettings/program_version.h"
#include "settings_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace job_settings_test {

using namespace SettingsTest;
using Velbrook::Quantity;
using Velbrook::ZentroJobSettings;
using Velbrook::InkUsage::CMYKKey;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);

// These values reach further than new records: an element missing from an older file keeps what
// the record already held, so changing a default also changes how such files load.
TEST(ZentroJobSettings, DefaultsAreThoseOfTheRecord)
{
    const ZentroJobSettings s;
    EXPECT_EQ(s.GetRootName(), "ZentroConfig");
    EXPECT_FALSE(s.NeedsEditing);
    EXPECT_TRUE(s.PlatenOffset.GetHorizontal().GetUnit() == kInch);
    EXPECT_TRUE(s.PlatenSize.GetVertical().GetUnit() == kInch);
    EXPECT_TRUE(s.Resolution.GetHorizontal().GetUnit().IsNone());
    EXPECT_EQ(s.DotSize, 3u);
    EXPECT_TRUE(s.BiDirectional);
    EXPECT_EQ(s.HalftoneDepth, 1);
    EXPECT_EQ(s.NumberOfCopies, 1u);
    EXPECT_EQ(s.ColorPasses, 1u);
    EXPECT_EQ(s.ImageBackground, ZentroJobSettings::kOpaque);
    EXPECT_EQ(s.AlphaPoint.GetHorizontal().GetValue(), -1.0);
    EXPECT_TRUE(s.AlphaPoint.GetVertical().GetUnit() == Quantity::QUnit(Quantity::Pixels));
    EXPECT_EQ(s.ICCHandling, 1);
    // In the job setting numbering of IntentCodesConvertBothWays, 3 stands for ICC intent 0,
    // perceptual.
    EXPECT_EQ(s.ICCIntent, 3);
    EXPECT_EQ(s.ColorSaturation, 1.0);
    EXPECT_TRUE(s.ContentBasedUnderbase);
    EXPECT_TRUE(s.BiDirectionalUnderbase);
    EXPECT_EQ(s.UnderbaseUnderDark, 1.5);
    EXPECT_EQ(s.UnderbaseColorAdjustment, (std::array<int32_t, 7>{{30, 15, 15, 10, 10, 30, 0}}));
    EXPECT_EQ(s.UnderbaseAdjustmentForWhite, 100);
    EXPECT_EQ(s.UnderbaseChoke.GetValue(), 0.0);
    EXPECT_TRUE(s.UnderbaseChoke.GetUnit() == kInch);
    EXPECT_EQ(s.HighlightAdjustmentForWhite, 100);
    EXPECT_EQ(s.PreviewBackgroundColor, (std::array<uint8_t, 3>{{255, 255, 255}}));
    EXPECT_TRUE(s.AutomaticallyCrop);
    EXPECT_TRUE(s.InkPrices.Amounts.empty());
    EXPECT_FALSE(s.m_bOutputTiffFiles);
    EXPECT_FALSE(s.m_bRunInkUsageTests);
}

TEST(ZentroJobSettings, CopyAndAssignmentCopyEveryField)
{
    ZentroJobSettings a = NonDefaultSettings();
    // operator== does not look at m_bOutputTiffFiles, so the last check of this test alone would
    // miss a copy that lost it.
    a.m_bOutputTiffFiles = true;
    a.m_bRunInkUsageTests = true;
    const ZentroJobSettings copied(a);
    ExpectSameFields(copied, a);
    ZentroJobSettings assigned;
    assigned = a;
    ExpectSameFields(assigned, a);
    EXPECT_EQ(assigned.GetRootName(), "ZentroConfig");
    EXPECT_TRUE(assigned == a);
}

TEST(ZentroJobSettings, EqualityComparesFieldsAndThePreviewColourOnlyWhenSet)
{
    ZentroJobSettings a, b;
    EXPECT_TRUE(a == b);
    b.PreviewBackgroundColor = {{0, 0, 0}};
    EXPECT_TRUE(a == b) << "colour not in force";
    b.PreviewBackgroundColorSet = a.PreviewBackgroundColorSet = true;
    EXPECT_FALSE(a == b);
    b = a;
    // NaN compares unequal to itself, so a record holding one does not even equal its own copy.
    b.ColorBrightness = std::nan("");
    a.ColorBrightness = std::nan("");
    EXPECT_FALSE(a == b) << "NaN never equals";
    // Clears the NaN from both records; with it still there, the next check would pass whatever
    // the ink prices did.
    b = a = ZentroJobSettings();
    b.InkPrices.Amounts[CMYKKey()] = {1, 2};
    EXPECT_FALSE(a == b);
    b = a;
    b.m_bOutputTiffFiles = true;
    EXPECT_TRUE(a == b) << "run-time flags are not compared";
}

TEST(ZentroJobSettings, RoundTripsEveryFieldThroughEachArchiveKind)
{
    TempFolder tmp;
    ZentroJobSettings original = NonDefaultSettings();
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        const std::string file = tmp.file("settings" + std::to_string(kind));
        ASSERT_TRUE(original.Save(file, kind));
        ZentroJobSettings back;
        back.m_bOutputTiffFiles = true;   // loading leaves the run-time flags alone
        int loaded = 0;
        ASSERT_TRUE(back.Load(file, &loaded));
        EXPECT_EQ(loaded, kind);
        EXPECT_TRUE(back.m_bOutputTiffFiles);
        back.m_bOutputTiffFiles = false;
        ExpectSameFields(back, original, Velbrook::GetProgramVersion().empty());
    }
}

TEST(ZentroJobSettings, FreshRecordReloadsWithOnlyHalftoneDepthChanged)
{
    TempFolder tmp;
    const ZentroJobSettings fresh;
    ZentroJobSettings mutableFresh(fresh);
    ASSERT_TRUE(mutableFresh.Save(tmp.file("fresh.xml"), 2));
    ZentroJobSettings back;
    ASSERT_TRUE(back.Load(tmp.file("fresh.xml")));
    // 1 is the default in memory, yet it comes back as 2. Setting it to 1 again lets the
    // comparison below cover the remaining fields.
    EXPECT_EQ(back.HalftoneDepth, 2);
    back.HalftoneDepth = 1;
    ExpectSameFields(back, fresh, false);
}

TEST(ZentroJobSettings, XmlFormHasTheRootVersionAndElementsInOrder)
{
    TempFolder tmp;
    ZentroJobSettings s = NonDefaultSettings();
    ASSERT_TRUE(s.Save(tmp.file("s.xml"), 2));
    const auto tree = ReadXml(tmp.file("s.xml"));
    const auto& archive = tree.get_child("boost_serialization");
    ASSERT_EQ(ChildNames(archive), std::vector<std::string>{"ZentroConfig"});
    const auto& root = archive.get_child("ZentroConfig");
    // Boost writes the class version on the root element; a load reads it to choose the upgrades
    // an older file needs.
    EXPECT_EQ(root.get<std::string>("<xmlattr>.version"), "30");
    // The comparison covers order as well as names, so a field that is added, moved or renamed
    // shows up here. Code outside this class goes by these names too, as the resolution checks
    // below show.
    const std::vector<std::string> expected = {
        "NeedsEditing", "BaseModel", "PlatenOffset", "PrinterResolution", "PlatenSize",
        "Resolution", "DotSize", "BiDirectional", "HalftoneDepth", "NumberOfCopies",
        "ColorPasses", "MediaType", "ImageBackground", "AlphaPoint", "AlphaTolerance",
        "Position", "OutputSize", "Rotation", "PlatenRotation", "ICCHandling",
        "ICCProfilePath", "ICCIntent", "ColorICCProfile", "UnderbaseICCProfile",
        "ColorLinearization", "UnderbaseLinearization", "ColorBrightness", "ColorContrast",
        "ColorSaturation", "GenerateUnderbase", "OnlyPrintUnderbase", "PrintUnderbaseWithColor",
        "ContentBasedUnderbase", "GenerateHighlight", "BiDirectionalUnderbase",
        "UnderbaseResolution", "UnderbaseDotSize", "UnderbaseBrightness", "UnderbaseSaturation",
        "UnderbaseUnderAlpha", "UnderbaseUnderDark", "UnderbaseColorAdjustment",
        "UnderbaseAdjustmentForWhite", "UnderbaseChoke", "UnderbasePasses",
        "HighlightAdjustmentForWhite", "PreviewBackgroundColorSet", "PreviewBackgroundColor",
        "AutomaticallyCrop", "InkPrices", "ProgramVersion"};
    EXPECT_EQ(ChildNames(root), expected);
    // What the swath generator reads as dots per inch.
    EXPECT_EQ(root.get<double>("Resolution.Horiz.Value"), 1200.0);
    EXPECT_EQ(root.get<double>("Resolution.Vert.Value"), 600.0);
    EXPECT_EQ(root.get<std::string>("Resolution.Vert.Unit"), "dots per inch");
    // Boost writes a bool as 0 or 1 and not as a word.
    EXPECT_EQ(root.get<std::string>("BiDirectional"), "0");
    EXPECT_EQ(root.get<std::string>("NumberOfCopies"), "4");
    EXPECT_EQ(root.get<std::string>("MediaType"), s.MediaType);
    EXPECT_EQ(ChildNames(root.get_child("UnderbaseChoke")), (std::vector<std::string>{"Value", "Unit"}));
    const auto& adjust = root.get_child("UnderbaseColorAdjustment");
    EXPECT_EQ(adjust.get<int>("count"), 7);
    EXPECT_EQ(ChildNames(adjust).size(), 8u);
    EXPECT_EQ(adjust.back().second.get_value<int>(), 100);
    const auto& colour = root.get_child("PreviewBackgroundColor");
    EXPECT_EQ(colour.get<int>("count"), 3);
    EXPECT_EQ(ChildNames(colour), (std::vector<std::string>{"count", "item", "item", "item"}));
    // The channel is read as the number 1, so a byte must be written as digits and not as a
    // character.
    EXPECT_EQ(colour.get<int>("item"), 1);
    const auto& amounts = root.get_child("InkPrices.Amounts");
    EXPECT_EQ(ChildNames(amounts), (std::vector<std::string>{"count", "item_version", "item", "item"}));
    const auto& first = amounts.get_child("item");
    EXPECT_EQ(first.get<std::string>("first.String"), "CMYK");
    EXPECT_EQ(first.get<double>("second.Value"), 99.5);
    EXPECT_EQ(first.get<double>("second.MilliLiters"), 220.0);
}

TEST(ZentroJobSettings, OutOfRangeValuesLoadHeldToTheirRanges)
{
    TempFolder tmp;
    // Both function members are plain pointers, so the lambdas in the table can capture nothing.
    struct Case {
        const char* what;
        void (*set)(ZentroJobSettings&);
        void (*check)(const ZentroJobSettings&);
    };
    // Each row breaks some limits and lists what a load must give. Brightness 9 comes back as 1.5
    // and 0.1 as 0.5. Colour adjustments stop at -100 and 100, even for the two ends of int32_t;
    // the lower is written as a subtraction because 2147483648 does not fit an int. One millimetre
    // is about 0.039 inch, above the limit of 1/32 = 0.03125, so the choke becomes 1/32 inch.
    // Pixels are no length and give 0 inches. NaN fails comparisons with either limit, so clamping
    // alone would let it through; it takes the default.
    const Case cases[] = {
        {"colour factors high", [](ZentroJobSettings& s) { s.ColorBrightness = 9; s.ColorContrast = 1.6; s.ColorSaturation = 2.5; },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.ColorBrightness, 1.5); EXPECT_EQ(s.ColorContrast, 1.5); EXPECT_EQ(s.ColorSaturation, 2.0); }},
        {"colour factors low", [](ZentroJobSettings& s) { s.ColorBrightness = 0.1; s.ColorContrast = -4; s.ColorSaturation = -0.5; },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.ColorBrightness, 0.5); EXPECT_EQ(s.ColorContrast, 0.5); EXPECT_EQ(s.ColorSaturation, 0.0); }},
        {"underbase factors", [](ZentroJobSettings& s) { s.UnderbaseBrightness = 2; s.UnderbaseSaturation = 0; s.UnderbaseUnderDark = 0.1; s.UnderbaseUnderAlpha = 3; },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.UnderbaseBrightness, 1.5); EXPECT_EQ(s.UnderbaseSaturation, 0.5); EXPECT_EQ(s.UnderbaseUnderDark, 0.5); EXPECT_EQ(s.UnderbaseUnderAlpha, 2.0); }},
        {"adjustments", [](ZentroJobSettings& s) { s.UnderbaseColorAdjustment = {{-101, 101, 5, -100, 100, 2147483647, -2147483647 - 1}}; s.UnderbaseAdjustmentForWhite = -1; s.HighlightAdjustmentForWhite = 101; },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.UnderbaseColorAdjustment, (std::array<int32_t, 7>{{-100, 100, 5, -100, 100, 100, -100}})); EXPECT_EQ(s.UnderbaseAdjustmentForWhite, 0); EXPECT_EQ(s.HighlightAdjustmentForWhite, 100); }},
        {"dot sizes", [](ZentroJobSettings& s) { s.DotSize = 2; s.UnderbaseDotSize = 0; s.HalftoneDepth = 1; },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.DotSize, 3u); EXPECT_EQ(s.UnderbaseDotSize, 3u); EXPECT_EQ(s.HalftoneDepth, 2); }},
        {"choke too wide", [](ZentroJobSettings& s) { s.UnderbaseChoke = Quantity(1.0, Quantity::QUnit(Quantity::Millimetre)); },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.UnderbaseChoke.GetValue(), 1.0 / 32); EXPECT_TRUE(s.UnderbaseChoke.GetUnit() == kInch); }},
        {"choke negative", [](ZentroJobSettings& s) { s.UnderbaseChoke = Quantity(-0.01, kInch); },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.UnderbaseChoke.GetValue(), 0.0); }},
        {"choke no length", [](ZentroJobSettings& s) { s.UnderbaseChoke = Quantity(3.0, Quantity::QUnit(Quantity::Pixels)); },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.UnderbaseChoke.GetValue(), 0.0); EXPECT_TRUE(s.UnderbaseChoke.GetUnit() == kInch); }},
        {"NaN factors take defaults", [](ZentroJobSettings& s) { s.ColorContrast = std::nan(""); s.UnderbaseUnderDark = std::nan(""); },
         [](const ZentroJobSettings& s) { EXPECT_EQ(s.ColorContrast, 1.0); EXPECT_EQ(s.UnderbaseUnderDark, 1.5); }},
    };
    for (const Case& c : cases) {
        for (int kind : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.what) + " kind " + std::to_string(kind));
            ZentroJobSettings s;
            c.set(s);
            const std::string file = tmp.file("range");
            ASSERT_TRUE(s.Save(file, kind));
            ZentroJobSettings back;
            ASSERT_TRUE(back.Load(file));
            c.check(back);
            // HoldToRanges has to give the same result in memory as a save and a load, which ties
            // the two sets of limits together.
            ZentroJobSettings held(s);
            held.HoldToRanges();
            // A load also turns depth 1 into 2. HoldToRanges may leave the 1 alone, so the
            // expected record is adjusted here.
            if (held.HalftoneDepth == 1)
                held.HalftoneDepth = 2;
            ExpectSameFields(back, held, false);
        }
    }
}

TEST(ZentroJobSettings, IntentCodesConvertBothWays)
{
    // Each pair is the ICC number, then the job setting's. Only 2 is the same in both, so using
    // one conversion in place of the other goes wrong for 0, 1 and 3.
    const int pairs[4][2] = {{0, 3}, {1, 0}, {2, 2}, {3, 1}};
    for (const auto& p : pairs) {
        EXPECT_EQ(Velbrook::IccIntentToJobSetting(p[0]), p[1]);
        EXPECT_EQ(Velbrook::JobSettingToIccIntent(p[1]), p[0]);
    }
    // Numbers outside 0 to 3 give -1 either way, which callers have to test for before using the
    // result.
    for (int bad : {-1, 4, 100}) {
        EXPECT_EQ(Velbrook::IccIntentToJobSetting(bad), -1);
        EXPECT_EQ(Velbrook::JobSettingToIccIntent(bad), -1);
    }
}

} // namespace

namespace {

TEST(ZentroJobSettings, EmbeddedXmlFormLoadsBack)
{
    const ZentroJobSettings original = NonDefaultSettings();
    const std::string embedded = original.ToEmbeddedXml();
    ASSERT_FALSE(embedded.empty());
    // The text goes inside another XML document, where neither a declaration nor a DOCTYPE may
    // appear past the start.
    EXPECT_EQ(embedded.find("<?xml"), std::string::npos);
    EXPECT_EQ(embedded.find("<!DOCTYPE"), std::string::npos);
    EXPECT_EQ(embedded.compare(0, 21, "\n<boost_serialization"), 0);
    // What a print file holds, and how its readers find the record.
    const std::string entry = "<PrintSettings>" + embedded + "</PrintSettings>";
    // The search cannot stop at the PrintSettings wrapper, which has another letter after the
    // bracket. The cut text thus begins at the record itself, without the opening
    // boost_serialization tag, and may carry whatever follows the record.
    const std::size_t open = entry.find("<Settings");
    const std::size_t close = entry.find("</PrintSettings>");
    ASSERT_NE(open, std::string::npos);
    ZentroJobSettings back;
    ASSERT_TRUE(back.FromXmlText(entry.substr(open, close - open)));
    ExpectSameFields(back, original, Velbrook::GetProgramVersion().empty());

    ZentroJobSettings whole;
    // The full text names its root ZentroConfig, so the call has to say so; the shorter call above
    // relies on its default arguments.
    ASSERT_TRUE(whole.FromXmlText(original.ToXmlText(), "ZentroConfig", true));
    ExpectSameFields(whole, original, Velbrook::GetProgramVersion().empty());
}

TEST(ZentroJobSettings, BadEmbeddedXmlLeavesTheRecordUnchanged)
{
    const ZentroJobSettings original = NonDefaultSettings();
    const std::string good = original.ToEmbeddedXml();
    const std::string body = good.substr(good.find("<Settings"));
    // The four texts are empty, an opening tag alone, a record cut at half its length, and a whole
    // record with the wrong closing tag. In the last one the mistake comes only after the fields.
    for (const std::string& bad : {std::string(), std::string("<Settings>"), body.substr(0, body.size() / 2),
                                   body.substr(0, body.find("</Settings>")) + "</Other>"}) {
        ZentroJobSettings s = original;
        EXPECT_FALSE(s.FromXmlText(bad));
        ExpectSameFields(s, original);
    }
}

} // namespace

} // namespace job_settings_test

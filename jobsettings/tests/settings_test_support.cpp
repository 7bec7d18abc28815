/*
 * Implements what the settings tests share: a temporary folder tied to an object's lifetime, exact
 * comparison of job settings, a sample record with distinctive values, and access to saved XML.
 * The comparisons record test expectations instead of returning a result, so one call reports
 * every differing field and the test goes on. A typical test fills the sample record, saves it in
 * a temporary folder, and compares what it loads or inspects the element names.
 */
#include "settings_test_support.h"

#include <boost/property_tree/xml_parser.hpp>
#include "test_paths.h"

namespace SettingsTest {

using Velbrook::Dimension;
using Velbrook::Quantity;
using Velbrook::ZentroJobSettings;

// Each percent sign becomes a random hexadecimal digit, so tests running side by side get separate
// folders.
TempFolder::TempFolder()
    : m_path(fs::temp_directory_path() / fs::unique_path("printjob-settings-%%%%%%%%"))
{
    fs::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    // The overload with an error code does not throw when something cannot be removed; an
    // exception leaving a destructor would end the program.
    boost::system::error_code ec;
    fs::remove_all(m_path, ec);
}

// Nothing is converted before comparing: 1 inch and 25.4 millimetres count as different. Values
// must match to the last bit, so an archive that rounds them fails.
void ExpectSameQuantity(const Quantity& a, const Quantity& b, const char* what)
{
    EXPECT_EQ(a.GetValue(), b.GetValue()) << what;
    EXPECT_TRUE(a.GetUnit() == b.GetUnit()) << what;
}

// Both directions report under the same label.
void ExpectSameDimension(const Dimension& a, const Dimension& b, const char* what)
{
    ExpectSameQuantity(a.GetHorizontal(), b.GetHorizontal(), what);
    ExpectSameQuantity(a.GetVertical(), b.GetVertical(), what);
}

void ExpectSameFields(const ZentroJobSettings& a, const ZentroJobSettings& b, bool compareVersion)
{
// The macros turn the field's name into the failure text, so a mismatch names its field. A field
// added to the record needs a line here, or its loss in an archive goes unnoticed.
#define SAME(f) EXPECT_EQ(a.f, b.f) << #f
#define SAME_DIM(f) ExpectSameDimension(a.f, b.f, #f)
    SAME(NeedsEditing);
    SAME(BaseModel);
    SAME_DIM(PlatenOffset);
    SAME_DIM(PrinterResolution);
    SAME_DIM(PlatenSize);
    SAME_DIM(Resolution);
    SAME(DotSize);
    SAME(BiDirectional);
    SAME(HalftoneDepth);
    SAME(NumberOfCopies);
    SAME(ColorPasses);
    SAME(MediaType);
    SAME(ImageBackground);
    SAME_DIM(AlphaPoint);
    SAME(AlphaTolerance);
    SAME_DIM(Position);
    SAME_DIM(OutputSize);
    SAME(Rotation);
    SAME(PlatenRotation);
    SAME(ICCHandling);
    SAME(ICCProfilePath);
    SAME(ICCIntent);
    SAME(ColorICCProfile);
    SAME(UnderbaseICCProfile);
    SAME(ColorLinearization);
    SAME(UnderbaseLinearization);
    SAME(ColorBrightness);
    SAME(ColorContrast);
    SAME(ColorSaturation);
    SAME(GenerateUnderbase);
    SAME(OnlyPrintUnderbase);
    SAME(PrintUnderbaseWithColor);
    SAME(ContentBasedUnderbase);
    SAME(GenerateHighlight);
    SAME(BiDirectionalUnderbase);
    SAME_DIM(UnderbaseResolution);
    SAME(UnderbaseDotSize);
    SAME(UnderbaseBrightness);
    SAME(UnderbaseSaturation);
    SAME(UnderbaseUnderAlpha);
    SAME(UnderbaseUnderDark);
    SAME(UnderbaseColorAdjustment);
    SAME(UnderbaseAdjustmentForWhite);
    ExpectSameQuantity(a.UnderbaseChoke, b.UnderbaseChoke, "UnderbaseChoke");
    SAME(UnderbasePasses);
    SAME(HighlightAdjustmentForWhite);
    SAME(PreviewBackgroundColorSet);
    SAME(PreviewBackgroundColor);
    SAME(AutomaticallyCrop);
    EXPECT_TRUE(a.InkPrices == b.InkPrices) << "InkPrices";
    // Passing false allows comparing records that differ in the version of the program that wrote
    // them.
    if (compareVersion) {
        SAME(ProgramVersion);
    }
    SAME(m_bOutputTiffFiles);
    SAME(m_bRunInkUsageTests);
#undef SAME
#undef SAME_DIM
}

// Values are chosen to expose archive mistakes: most dimensions differ between their two
// directions, so that swapped halves show up.
ZentroJobSettings NonDefaultSettings()
{
    using Velbrook::InkUsage::CMYKKey;
    using Velbrook::InkUsage::WhiteKey;
    const Quantity::QUnit inch(Quantity::Inch), mm(Quantity::Millimetre), px(Quantity::Pixels);
    const Quantity::QUnit dpi = Quantity::QUnit::DotsPerInch;
    ZentroJobSettings s;
    s.NeedsEditing = true;
    s.BaseModel = "Z7400";
    s.PlatenOffset.Set(0.25, 0.5, inch);
    s.PrinterResolution.Set(1200, 1200, dpi);
    // These are 14 by 16 inches in millimetres (14 × 25.4 = 355.6). Neither number is exact in
    // binary, so writing too few digits is noticed.
    s.PlatenSize.Set(355.6, 406.4, mm);
    s.Resolution.Set(1200, 600, dpi);
    s.DotSize = 5;
    s.BiDirectional = false;
    s.HalftoneDepth = 2;
    s.NumberOfCopies = 4;
    s.ColorPasses = 3;
    // Holds UTF-8 bytes outside ASCII and characters that XML must escape.
    s.MediaType = "Cotton \xc3\xa9t\xc3\xa9 <&>";
    s.ImageBackground = ZentroJobSettings::kBorderColor;
    s.AlphaPoint.Set(12, 34, px);
    s.AlphaTolerance = 17.5;
    s.Position.Set(1.5, 2.25, inch);
    s.OutputSize.Set(10, 12, inch);
    s.Rotation = 270;
    s.PlatenRotation = 90;
    s.ICCHandling = ZentroJobSettings::kICCUserSpecified;
    s.ICCProfilePath = "/profiles/in put.icc";
    s.ICCIntent = 1;
    s.ColorICCProfile = "Colour out";
    s.UnderbaseICCProfile = "Under out";
    s.ColorLinearization = "Colour curve";
    s.UnderbaseLinearization = "Under curve";
    s.ColorBrightness = 1.25;
    s.ColorContrast = 0.75;
    s.ColorSaturation = 1.8;
    s.GenerateUnderbase = true;
    s.OnlyPrintUnderbase = true;
    s.PrintUnderbaseWithColor = true;
    s.ContentBasedUnderbase = false;
    s.GenerateHighlight = true;
    s.BiDirectionalUnderbase = false;
    s.UnderbaseResolution.Set(600, 600, dpi);
    s.UnderbaseDotSize = 4;
    s.UnderbaseBrightness = 0.6;
    s.UnderbaseSaturation = 1.4;
    s.UnderbaseUnderAlpha = 0.3;
    s.UnderbaseUnderDark = 1.9;
    s.UnderbaseColorAdjustment = {{-100, -50, 0, 1, 2, 99, 100}};
    s.UnderbaseAdjustmentForWhite = 42;
    // 1/64 is 0.015625, which a double holds exactly.
    s.UnderbaseChoke = Quantity(1.0 / 64, inch);
    s.UnderbasePasses = 6;
    s.HighlightAdjustmentForWhite = 7;
    s.PreviewBackgroundColorSet = true;
    s.PreviewBackgroundColor = {{1, 128, 254}};
    s.AutomaticallyCrop = false;
    s.InkPrices.Amounts[CMYKKey()] = {99.5, 220};
    s.InkPrices.Amounts[WhiteKey()] = {120, 1000};
    s.ProgramVersion = "1,2,3,4";
    return s;
}

// With the default flags comments stay in the tree as children, which is why ChildNames has to
// skip them.
boost::property_tree::ptree ReadXml(const std::string& file)
{
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(file, tree);
    return tree;
}

// Looks at direct children only; an element that occurs twice is listed twice.
std::vector<std::string> ChildNames(const boost::property_tree::ptree& element)
{
    std::vector<std::string> names;
    for (const auto& child : element)
        if (child.first != "<xmlattr>" && child.first != "<xmlcomment>")
            names.push_back(child.first);
    return names;
}

// Points into the source tree, so tests should only read here and put changed copies in a
// TempFolder.
fs::path FixtureFolder()
{
    return fs::path(VELBROOK_SOURCE_DIR) / "jobsettings" / "tests" / "fixtures";
}

} // namespace SettingsTest

// Placing Feedwell images on the template's box, and the ink-set check.
#include <gtest/gtest.h>

#include "config/inkset.h"
#include "config/profile.h"
#include "image/image.h"
#include "pipeline/position.h"
#include "pipeline_test_support.h"
#include "printers/model_table.h"
#include "printers/printer_info.h"
#include "printjob/print_job.h"

// This file's own names: test files are compiled together in batches.
namespace position_test {

namespace {

using namespace Velbrook;
using namespace PipelineTest;
const Quantity::QUnit kInch(Quantity::Inch);

// The box starts as Position (1, 2) with OutputSize 4 x 4. The call overwrites both fields, so the
// expected values describe the placed image and no longer the box.
struct PositionCase {
    const char* name;
    int32_t positioning;
    double imageW, imageH;
    double posX, posY;     // expected Position
    double sizeW, sizeH;   // expected OutputSize
};

class PositionTable : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PositionTable, PlacesTheImageOnTheBox)
{
    const PositionCase& c = GetParam();
    ZentroJobSettings s;
    s.Position.Set(1.0, 2.0, kInch);
    s.OutputSize.Set(4.0, 4.0, kInch);
    s.PlatenSize.Set(16.0, 20.0, kInch);
    // Fit scales by the smaller ratio and centres what is left over. For 2 x 8 the ratios are 4 /
    // 2 = 2 and 4 / 8 = 0.5, so the size is 1 x 4 and x is 1 + (4 - 1) / 2 = 2.5.
    PositionOnPlacementBox(s, Dimension(c.imageW, c.imageH, kInch), c.positioning);
    EXPECT_NEAR(s.Position.GetHorizontalValue(kInch), c.posX, 1e-9);
    EXPECT_NEAR(s.Position.GetVerticalValue(kInch), c.posY, 1e-9);
    EXPECT_NEAR(s.OutputSize.GetHorizontalValue(kInch), c.sizeW, 1e-9);
    EXPECT_NEAR(s.OutputSize.GetVerticalValue(kInch), c.sizeH, 1e-9);
}

// GoogleTest builds the test names from `name`, so it must be unique in the table and hold only
// letters and digits. In the last row, 7 is none of the positioning values: the box's corner is
// kept and the image's own size replaces the 4 x 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, PositionTable,
    ::testing::Values(
        // 10 x 5 on a 4 x 4 box: 4 x 2, one inch down from the box's top.
        PositionCase{"FitWide", QVHFConfig::Fit, 10, 5, 1.0, 3.0, 4, 2},
        PositionCase{"FitTopWide", QVHFConfig::FitTop, 10, 5, 1.0, 2.0, 4, 2},
        // A tall image is centred across.
        PositionCase{"FitTall", QVHFConfig::Fit, 2, 8, 2.5, 2.0, 1, 4},
        // Equal ratios take the horizontal one.
        PositionCase{"FitSquare", QVHFConfig::Fit, 8, 8, 1.0, 2.0, 4, 4},
        // A 6 in wide image on a 16 in platen: x = 5, y kept, size kept.
        PositionCase{"TopNoScale", QVHFConfig::TopNoScale, 6, 3, 5.0, 2.0, 6, 3},
        PositionCase{"BadValue", 7, 6, 3, 1.0, 2.0, 6, 3}),
    [](const ::testing::TestParamInfo<PositionCase>& info) { return std::string(info.param.name); });

TEST(PositionJobImage, UsesTheLatestStateSize)
{
    PrintJob job;
    job.GetSettings().Position.Set(0.0, 0.0, kInch);
    // The box gets a real size first, so that a size written by the call would show in the check.
    job.GetSettings().OutputSize.Set(4.0, 4.0, kInch);
    Image::ImageAPI empty;
    PositionJobImage(job, empty, QVHFConfig::Fit);   // no state: nothing changes
    EXPECT_NEAR(job.GetSettings().OutputSize.GetHorizontalValue(kInch), 4.0, 1e-9);
}

// `layers` is a set of bits: 1 for white, 2 for colour and 4 for highlight.
struct LayerCase {
    const char* name;
    bool generateUnderbase, withColor, onlyUnderbase, highlight;
    PrintJob::LayerSet layers;
};

// As it joins ScratchFixture with WithParamInterface, this fixture serves TEST_P and plain TEST_F
// alike. The TEST_F cases have no parameter and must not call GetParam().
class InkSetCheck : public ScratchFixture, public ::testing::WithParamInterface<LayerCase> {
protected:
    // The two flags build the failing printers as well: no ink set at all, or an ink set that has
    // no profile. `withProfiles` has no effect without `withInkSet`.
    std::shared_ptr<Printer::Info> MakePrinter(bool withInkSet, bool withProfiles)
    {
        // The model table is shared by all printers and is set before this printer gets its type.
        Printer::Info::SetModels(BuiltInModels());
        auto printer = std::make_shared<Printer::Info>();
        printer->SetID("SN:4242");
        printer->SetType("KT40", true);
        if (withInkSet) {
            auto inkSet = std::make_shared<Printer::InkSet>();
            if (withProfiles) {
                const fs::path cmyk = File("press.icc", CmykProfileBytes());
                Color::ProfilePtr profile;
                // ADD_FAILURE records the problem and goes on. A fatal ASSERT would not compile
                // here, because it needs a function that returns void.
                if (!Color::Profile::FindOrLoad(cmyk, profile))
                    ADD_FAILURE() << "profile did not load";
                // All three roles share one profile and have no curve, so the tests can tell
                // whether a profile was chosen but not for which role.
                for (int role : {Printer::InkSet::kLight, Printer::InkSet::kDark, Printer::InkSet::kUnderbase})
                    inkSet->SetDefaultCurveAndProfile(role, nullptr, profile);
            }
            printer->SetInkSet(inkSet);
        }
        return printer;
    }
};

TEST_P(InkSetCheck, SetsTheLayersByTheTable)
{
    const LayerCase& c = GetParam();
    PrintJob job;
    // `s` refers to the job's own settings, so it also shows the profile paths that CheckJobInkSet
    // fills in.
    ZentroJobSettings& s = job.GetSettings();
    s.GenerateUnderbase = c.generateUnderbase;
    s.PrintUnderbaseWithColor = c.withColor;
    s.OnlyPrintUnderbase = c.onlyUnderbase;
    s.GenerateHighlight = c.highlight;
    auto printer = MakePrinter(true, true);
    ASSERT_TRUE(CheckJobInkSet(job, printer)) << AllLines(job);
    EXPECT_EQ(job.GetJobImpl().layers, c.layers);
    EXPECT_EQ(job.GetPrinterID(), "SN:4242");
    EXPECT_FALSE(s.ColorICCProfile.empty());
    // The underbase profile is set exactly when an underbase is generated, while the colour
    // profile is set in every row, even when only white is printed.
    EXPECT_EQ(s.UnderbaseICCProfile.empty(), !c.generateUnderbase);
}

// Highlight adds its bit only together with PrintUnderbaseWithColor: WhiteColor asks for it
// without that and gets 1 + 2 = 3, WhiteInColorHighlight gets 2 + 4 = 6. White printed in the
// colour pass has no layer of its own, and OnlyPrintUnderbase overrides the other flags and leaves
// 1.
INSTANTIATE_TEST_SUITE_P(
    Table, InkSetCheck,
    ::testing::Values(LayerCase{"ColorOnly", false, false, false, false, 2},
                      LayerCase{"ColorHighlight", false, true, false, true, 6},
                      LayerCase{"WhiteColor", true, false, false, true, 3},
                      LayerCase{"OnlyWhite", true, true, true, true, 1},
                      LayerCase{"WhiteInColor", true, true, false, false, 2},
                      LayerCase{"WhiteInColorHighlight", true, true, false, true, 6}),
    [](const ::testing::TestParamInfo<LayerCase>& info) { return std::string(info.param.name); });

TEST_F(InkSetCheck, APrinterWithoutInkSetFails)
{
    PrintJob job;
    EXPECT_FALSE(CheckJobInkSet(job, MakePrinter(false, false)));
    EXPECT_TRUE(HasLine(job, 3, "This printer does not have an inkset."));
}

TEST_F(InkSetCheck, AnInkSetWithoutProfileFails)
{
    PrintJob job;
    EXPECT_FALSE(CheckJobInkSet(job, MakePrinter(true, false)));
    EXPECT_TRUE(HasLine(job, 3, "This inkset does not have a destination profile, so you can not print non-CMYK files."));
}

TEST(QualityName, PassesTellQualitiesOfOneResolutionApart)
{
    const ZentroModelInfo* kt40 = nullptr;
    // Several entries may share the model key; the first one is taken.
    for (const auto& m : BuiltInModels())
        if (m.second.GetModelKey() == "KT40" && !kt40)
            kt40 = &m.second;
    ASSERT_NE(kt40, nullptr);
    ZentroJobSettings s;
    s.Resolution.Set(600, 600, Quantity::QUnit::DotsPerInch);
    // Several qualities share 600 x 600, so the passes decide between them. A resolution that the
    // model lacks gives an empty name.
    s.ColorPasses = 1200;
    EXPECT_EQ(QualityName(*kt40, s, false), "Fine");
    s.ColorPasses = 7;   // no such passes: the first of the resolution
    EXPECT_EQ(QualityName(*kt40, s, false), "Speed");
    s.Resolution.Set(300, 300, Quantity::QUnit::DotsPerInch);
    EXPECT_EQ(QualityName(*kt40, s, false), "");
}

} // namespace

} // namespace position_test

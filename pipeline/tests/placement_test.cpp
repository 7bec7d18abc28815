/*
 * Checks how a print is laid out on the platen: which part of the output stays visible, where it
 * lands, at what resolution the input is loaded and how empty rows are trimmed. Most tests take
 * Settings(), change a few fields, call ComputePlacement and compare the filled Placement in
 * inches or dpi. The auto-crop tests build images in memory with Document(), let AutoCrop find the
 * rows with content, and hand its RasterView to NarrowCropToRows, which shrinks an existing
 * Placement.
 */
#include "pipeline/placement.h"

#include <gtest/gtest.h>

#include "image/image.h"
#include "pipeline_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace placement_test {

namespace {

using namespace Velbrook;
using namespace PipelineTest;
const Quantity::QUnit kIn(Quantity::Inch);
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// The lengths of each pair differ between the axes, so a result with width and height swapped
// cannot pass by chance. With both resolutions at 600 dpi the working resolution comes out at 150
// dpi, which later tests count on.
ZentroJobSettings Settings()
{
    ZentroJobSettings s;
    s.Resolution = Dimension(600, 600, kDpi);
    s.UnderbaseResolution = Dimension(600, 600, kDpi);
    s.PlatenSize = Dimension(16, 20, kIn);
    s.PlatenOffset = Dimension(0.5, 0.25, kIn);
    s.OutputSize = Dimension(10, 12, kIn);
    return s;
}

// `what` names the table row in the failure text, since the reported line is the one in this
// helper and not the caller's.
void ExpectInches(const Dimension& d, double x, double y, const char* what)
{
    EXPECT_NEAR(d.GetHorizontalValue(kIn), x, 1e-9) << what;
    EXPECT_NEAR(d.GetVerticalValue(kIn), y, 1e-9) << what;
}

TEST(Placement, CropAndPositionCases)
{
    // Position is measured on the platen, and the placed position adds PlatenOffset. First row: -1
    // hides one inch, so the origin is 1, the visible width 10 - 1 = 9 and the placed x 0 + 0.5.
    // Second row: the platen leaves 16 - 8 = 8 by 20 - 10 = 10, placed at 8 + 0.5 and 10 + 0.25.
    struct Case {
        const char* name;
        double px, py, angleRotation;
        double originX, originY, visibleX, visibleY, placedX, placedY;
        bool crop;
    } cases[] = {
        {"left of the platen", -1, 2, 0, 1, 0, 9, 12, 0.5, 2.25, true},
        {"over the far corner", 8, 10, 0, 0, 0, 8, 10, 8.5, 10.25, true},
        {"inside", 1, 1, 0, 0, 0, 10, 12, 1.5, 1.25, false},
        {"rotated 90: axes swapped", 0, 0, 90, 0, 0, 12, 10, 0.5, 0.25, false},
    };
    for (const Case& c : cases) {
        ZentroJobSettings s = Settings();
        s.Position = Dimension(c.px, c.py, kIn);
        s.Rotation = int32_t(c.angleRotation);
        // A new Placement for each row keeps the values of the row before from satisfying this
        // one.
        Placement p;
        std::string error;
        ASSERT_TRUE(ComputePlacement(s, Dimension(10, 12, kIn), "application/pdf", Dimension(), p, error)) << c.name;
        ExpectInches(p.cropOrigin, c.originX, c.originY, c.name);
        ExpectInches(p.visibleSize, c.visibleX, c.visibleY, c.name);
        ExpectInches(p.placedPosition, c.placedX, c.placedY, c.name);
        EXPECT_EQ(p.cropNeeded, c.crop) << c.name;
    }
    // No position is set here, so the far corner equals the turned size: 10 x 12 becomes 12 x 10.
    ZentroJobSettings s = Settings();
    s.Rotation = 90;
    Placement p;
    std::string error;
    ASSERT_TRUE(ComputePlacement(s, Dimension(10, 12, kIn), "application/pdf", Dimension(), p, error));
    ExpectInches(p.farCorner, 12, 10, "far corner at 90");
}

TEST(Placement, RotationAngles)
{
    // The two angles are added and brought into 0 to 359, also from below zero: -450 gives 270,
    // and 300 + 180 = 480 gives 120.
    EXPECT_EQ(RotationAngle(-450, 0), 270);
    EXPECT_EQ(RotationAngle(300, 180), 120);
    EXPECT_EQ(RotationAngle(270, 180), 90);
    EXPECT_EQ(RotationAngle(-90, 0), 270);
    EXPECT_EQ(RotationAngle(360, 0), 0);
    // The sum, -4294967296, does not fit an int32_t, so the expected value is worked out in 64
    // bits: the remainder is -256, and adding 360 gives 104.
    EXPECT_EQ(RotationAngle(INT32_MIN, INT32_MIN), int32_t((int64_t(INT32_MIN) * 2 % 360 + 360) % 360));
}

TEST(Placement, WorkingAndLoadResolutions)
{
    // The working resolution is a quarter of the larger of the two, and the underbase counts only
    // when it is generated: 1200 / 4 = 300, 1600 / 4 = 400, and 600 / 4 = 150 although the unused
    // underbase says 1600.
    struct Case {
        double color, under;
        bool underbase;
        double working;
    } cases[] = {{1200, 600, true, 300}, {1200, 1600, true, 400}, {600, 1600, false, 150}};
    for (const Case& c : cases) {
        ZentroJobSettings s = Settings();
        s.Resolution = Dimension(c.color, c.color, kDpi);
        s.UnderbaseResolution = Dimension(c.under, c.under, kDpi);
        s.GenerateUnderbase = c.underbase;
        Placement p;
        std::string error;
        ASSERT_TRUE(ComputePlacement(s, Dimension(10, 12, kIn), "application/pdf", Dimension(), p, error));
        EXPECT_NEAR(p.workingResolution.GetHorizontalValue(kDpi), c.working, 1e-9);
        EXPECT_NEAR(p.workingResolution.GetVerticalValue(kDpi), c.working, 1e-9);
        EXPECT_FALSE(p.loadLimitedByInput);
        EXPECT_FALSE(p.inputFinerThanNeeded);
    }

    // A raster input coarser than needed on the horizontal axis only: that
    // axis is held to the input's resolution, both flags set.
    ZentroJobSettings s = Settings();   // working 150 dpi, output 10 x 12 in
    // Across, 10 in at 150 dpi need 1500 pixels, which is 300 dpi over the input's 5 in, but it
    // has only 200. Down, 12 x 150 = 1800 pixels over 6 in are also 300 dpi, below the input's
    // 400, so the load stays at 300.
    Placement p;
    std::string error;
    ASSERT_TRUE(ComputePlacement(s, Dimension(5, 6, kIn), "image/png", Dimension(200, 400, kDpi), p, error));
    EXPECT_NEAR(p.loadResolution.GetHorizontalValue(kDpi), 200, 1e-9);
    EXPECT_NEAR(p.loadResolution.GetVerticalValue(kDpi), 300, 1e-9);
    EXPECT_TRUE(p.loadLimitedByInput);
    EXPECT_TRUE(p.inputFinerThanNeeded);
    EXPECT_TRUE(p.resizeNeeded);
}

TEST(Placement, InputWithoutSizeOrResolutionIsRefused)
{
    // A zero on one axis is enough for a refusal, and the size and the resolution have their own
    // messages.
    Placement p;
    std::string error;
    EXPECT_FALSE(ComputePlacement(Settings(), Dimension(0, 12, kIn), "image/png", Dimension(300, kDpi), p, error));
    EXPECT_EQ(error, "The input file has no size");
    EXPECT_FALSE(ComputePlacement(Settings(), Dimension(10, 12, kIn), "image/tiff", Dimension(0, 300, kDpi), p, error));
    EXPECT_EQ(error, "The input file has no resolution");
    // A rendered input has no resolution of its own to keep.
    EXPECT_TRUE(ComputePlacement(Settings(), Dimension(10, 12, kIn), "application/pdf", Dimension(), p, error));
}

TEST(Placement, AlphaPointInPixels)
{
    ZentroJobSettings s = Settings();
    s.ImageBackground = ZentroJobSettings::kUserColor;
    // An AlphaPoint without a unit is a fraction of the output, turned into pixels at the working
    // resolution: 0.5 x 1500 = 750 across and 0.25 x 1800 = 450 down.
    s.AlphaPoint = Dimension(0.5, 0.25, Quantity::QUnit());
    Placement p;
    std::string error;
    ASSERT_TRUE(ComputePlacement(s, Dimension(10, 12, kIn), "application/pdf", Dimension(), p, error));
    EXPECT_TRUE(p.alphaPlanned);
    EXPECT_NEAR(p.alphaPoint.GetHorizontalValue(Quantity::QUnit(Quantity::Pixels)), 0.5 * 150 * 10, 1e-9);
    EXPECT_NEAR(p.alphaPoint.GetVerticalValue(Quantity::QUnit(Quantity::Pixels)), 0.25 * 150 * 12, 1e-9);
    // A negative point means that none was chosen, so no alpha step is planned even with a user
    // colour set.
    s.AlphaPoint = Dimension(-1, -1, Quantity::QUnit(Quantity::Pixels));
    ASSERT_TRUE(ComputePlacement(s, Dimension(10, 12, kIn), "application/pdf", Dimension(), p, error));
    EXPECT_FALSE(p.alphaPlanned);
}

TEST(Placement, PreviewResolution)
{
    // 512 pixels over the longer side.
    EXPECT_NEAR(PreviewResolution(Dimension(8, 16, kIn), Dimension(300, kDpi)).GetHorizontalValue(kDpi), 32, 1e-9);
    // Not below the image's own: the image's.
    EXPECT_NEAR(PreviewResolution(Dimension(1, 1, kIn), Dimension(300, kDpi)).GetHorizontalValue(kDpi), 300, 1e-9);
}

// A document whose print class has an RGB part of `rows` rows and, when
// asked, a transparency part.
std::shared_ptr<Image::ImageAPI> Document(int width, int height, int alphaWidth, int firstRow, int lastRow)
{
    auto doc = std::make_shared<Image::ImageAPI>();
    auto cls = std::make_shared<Image::Class>(Image::Class::Print);
    auto color = std::make_shared<Image::Part>(Image::Part::Color, 3, 8, width, height);
    unsigned char* data = Image::PixelData(color->GetPixels());
    // 255 in every channel counts as empty, so only the bytes set below can make a row count as
    // content.
    std::fill(data, data + Image::RowBytes(color->GetPixels()) * height, 255);
    cls->SetPart(Image::Part::Color, color, 0);
    if (alphaWidth > 0) {
        auto alpha = std::make_shared<Image::Part>(Image::Part::Alpha, 1, 8, alphaWidth, height);
        unsigned char* a = Image::PixelData(alpha->GetPixels());
        const std::size_t stride = Image::RowBytes(alpha->GetPixels());
        // One pixel in the middle of each row marks it as visible. A negative firstRow ends the
        // loop at once and leaves the image without content.
        for (int r = firstRow; r <= lastRow && r >= 0; ++r)
            a[r * stride + alphaWidth / 2] = 200;
        cls->SetPart(Image::Part::Alpha, alpha, 0);
    } else {
        const std::size_t stride = Image::RowBytes(color->GetPixels());
        // Byte 7 is the second channel of the third pixel (2 x 3 + 1), so one channel of one pixel
        // must be enough to make a row count. The width has to be at least 3.
        for (int r = firstRow; r <= lastRow && r >= 0; ++r)
            data[r * stride + 7] = 10;
    }
    doc->PushClass(cls);
    return doc;
}

class AutoCropTest : public ScratchFixture {};

TEST_F(AutoCropTest, RowsFromTransparencyOrColour)
{
    // The same view is used for several images, so each AutoCrop call has to overwrite the rows of
    // the one before.
    PrintJob job;
    RasterView view;
    // Transparency: first visible row 100, last 899 of 1000.
    auto doc = Document(40, 1000, 40, 100, 899);
    EXPECT_TRUE(AutoCrop(&job, *doc, view));
    EXPECT_EQ(view.firstRow, 100);
    EXPECT_EQ(view.lastRow, 899);

    // The narrowing keeps one empty row above and ends after the last.
    Placement p;
    // At 1000 dpi the 40 x 1000 pixels are 0.04 x 1.0 in. Row 100 less one spare row gives 0.099,
    // and the end after row 899 is 0.9, so 0.801 in stay visible. The placed position moves down
    // by the same 0.099, which keeps the content where it was on the platen.
    p.cropOrigin = Dimension(0, 0, kIn);
    p.visibleSize = Dimension(0.04, 1.0, kIn);
    p.placedPosition = Dimension(1, 1, kIn);
    NarrowCropToRows(view, Dimension(1000, kDpi), p);
    ExpectInches(p.cropOrigin, 0, 0.099, "origin");
    ExpectInches(p.visibleSize, 0.04, 0.9 - 0.099, "visible");
    ExpectInches(p.placedPosition, 1, 1.099, "placed");
    EXPECT_TRUE(p.cropNeeded);

    // RGB rows of 255 only: nothing is content, nothing is cropped.
    auto white = Document(30, 50, 0, -1, -1);
    EXPECT_TRUE(AutoCrop(&job, *white, view));
    EXPECT_EQ(view.firstRow, 0);
    EXPECT_EQ(view.lastRow, 49);
    // Rows 0 to 49 cover the full height of 50, so there is nothing to cut and the flag stays off.
    Placement q;
    q.visibleSize = Dimension(1, 1, kIn);
    NarrowCropToRows(view, Dimension(50, kDpi), q);
    EXPECT_FALSE(q.cropNeeded);

    // Colour content without transparency.
    auto rgb = Document(30, 50, 0, 10, 20);
    EXPECT_TRUE(AutoCrop(&job, *rgb, view));
    EXPECT_EQ(view.firstRow, 10);
    EXPECT_EQ(view.lastRow, 20);
}

TEST_F(AutoCropTest, BadPartsAreLoggedAndCropNothing)
{
    PrintJob job;
    RasterView view;
    // The transparency is 39 pixels wide against 40 for the colour, so its rows cannot be matched
    // to the image.
    auto doc = Document(40, 100, 39, 10, 20);
    EXPECT_FALSE(AutoCrop(&job, *doc, view));
    EXPECT_TRUE(HasLine(job, 3, "Image and transparency data do not match")) << AllLines(job);
    Placement p;
    p.visibleSize = Dimension(1, 1, kIn);
    NarrowCropToRows(view, Dimension(100, kDpi), p);
    EXPECT_FALSE(p.cropNeeded);

    Image::ImageAPI empty;
    EXPECT_FALSE(AutoCrop(&job, empty, view));
    EXPECT_TRUE(HasLine(job, 3, "Could not get image data for auto-crop"));
    EXPECT_EQ(view.firstRow, -1);

    // A zero resolution: the narrowing skips.
    RasterView rows;
    // The rows themselves are valid here, so only the zero resolution, by which no row can be
    // turned into inches, can stop the narrowing.
    rows.height = 10;
    rows.firstRow = 3;
    rows.lastRow = 5;
    NarrowCropToRows(rows, Dimension(0, kDpi), p);
    EXPECT_FALSE(p.cropNeeded);
}

} // namespace

} // namespace placement_test

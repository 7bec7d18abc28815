// Crop, Rotate and CreatePreview on small images with known pixels.
#include "image/operations.h"

#include "op_fixture.h"

#include <gtest/gtest.h>

// This file's own names: test files are compiled together in batches.
namespace geometry_ops_tests {

using namespace OpTest;

namespace {

// Checks Crop, Rotate and CreatePreview by comparing single pixels, sizes and resolutions of the
// result with the source state. Crop and Rotate add a state, so the tests keep the old Print class
// and map new pixel positions back onto it. CreatePreview instead replaces the Preview and
// Thumbnail classes inside the current state. Failing or inapplicable calls must leave just the
// first state in the document.
std::shared_ptr<Class> PrintOf(ImageAPI& doc, std::int32_t id) { return doc.GetImage(id)->GetClass(Class::Print); }

// Dimensions in pixels let a crop be given without going through the resolution.
Dimension Pixels(double h, double v) { return Dimension(h, v, Quantity::QUnit(Quantity::Pixels)); }

} // namespace

// 300 x 240 pixels at 30 dpi are 10 x 8 inches. A 5 x 4 inch rectangle offset by 1 x 1 is
// therefore 150 x 120 pixels starting at 30,30, with its last pixel at 30 + 149, 30 + 119 =
// 179,149.
TEST(Crop, RectangleInInches)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 300, 240, 30, Part::Color | Part::Alpha | Part::Underbase | Part::Highlight);
    auto old = PrintOf(doc, 1);
    Dimension size = Inches(5, 4), offset = Inches(1, 1);
    EXPECT_EQ(2, DoOperation(doc, Class::Print, kOpCrop, {&size, &offset}));
    auto cls = PrintOf(doc, 2);
    for (std::int32_t kind : {1, 2, 4, 32}) {
        SCOPED_TRACE(kind);
        auto part = cls->GetPart(kind);
        ASSERT_TRUE(part);
        // The cropped part must be a new object; cropping the shared one in place would alter
        // state 1 too.
        EXPECT_NE(old->GetPart(kind), part);
        EXPECT_EQ(150, part->GetWidth());
        EXPECT_EQ(120, part->GetHeight());
        // PixWidth is metadata kept apart from the pixels, so it has to be updated along with
        // them.
        EXPECT_EQ(150, part->GetInt("PixWidth"));
        EXPECT_EQ(Inches(5, 4), part->GetDimension("Size"));
        EXPECT_EQ(Dpi(30, 30), part->GetDimension("Resolution"));
        EXPECT_EQ(2, part->GetStateId());
        for (int c = 0; c < ChannelCount(part->GetPixels()); ++c) {
            EXPECT_EQ(Pixel(*old->GetPart(kind), 30, 30, c), Pixel(*part, 0, 0, c));
            EXPECT_EQ(Pixel(*old->GetPart(kind), 179, 149, c), Pixel(*part, 149, 119, c));
        }
    }
    EXPECT_EQ(Inches(5, 4), cls->GetDimension("Size"));
    // The size is held on the image as well as on the class and the parts, and all of them must
    // agree after the crop.
    EXPECT_EQ(Inches(5, 4), doc.GetImage(2)->GetSize());
    ASSERT_EQ(1u, doc.mHistory.size());
    EXPECT_EQ(size, std::get<Dimension>(doc.mHistory[0].arguments.at(0)));
    EXPECT_EQ(offset, std::get<Dimension>(doc.mHistory[0].arguments.at(1)));
    // The source state keeps its pixels.
    EXPECT_EQ(300, old->GetPart(Part::Color)->GetWidth());
}

// The rectangle is cut to the image instead of being moved or refused. An offset of -1 x -2 inches
// is -30,-60 pixels, so a 150 x 120 rectangle keeps 150 - 30 = 120 by 120 - 60 = 60, starting at
// 0,0.
TEST(Crop, ClippedToTheImage)
{
    // x and y are the expected first source pixel, w and h the expected result size, all after
    // clipping and rounding.
    struct Case {
        Dimension size, offset;
        int x, y, w, h;
    } cases[] = {
        {Inches(5, 4), Inches(8, 6), 240, 180, 60, 60},     // past the right and bottom edges
        {Inches(5, 4), Inches(-1, -2), 0, 0, 120, 60},       // negative offsets
        {Inches(20, 20), Inches(0, 0), 0, 0, 300, 240},      // larger than the image
        {Pixels(149.5, 10), Pixels(10, 20.5), 10, 21, 150, 10}, // pixels, half up
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.ToString() + " at " + c.offset.ToString());
        ImageAPI doc;
        Fill(doc, kGray8, 300, 240, 30, Part::Color | Part::Alpha);
        EXPECT_EQ(2, ImageOperations(&doc).Crop(Class::Print, c.size, c.offset, true));
        auto old = PrintOf(doc, 1), cls = PrintOf(doc, 2);
        for (std::int32_t kind : {1, 4}) {
            auto part = cls->GetPart(kind);
            EXPECT_EQ(c.w, part->GetWidth());
            EXPECT_EQ(c.h, part->GetHeight());
            EXPECT_EQ(Pixel(*old->GetPart(kind), c.x, c.y, 0), Pixel(*part, 0, 0, 0));
            EXPECT_EQ(Pixel(*old->GetPart(kind), c.x + c.w - 1, c.y + c.h - 1, 0),
                      Pixel(*part, c.w - 1, c.h - 1, 0));
        }
    }
}

// The first two offsets lie exactly on the right and bottom edges, 10 and 8 inches, and the third
// ends at -6 + 5 = -1. Touching an edge counts as empty, and an empty result throws.
TEST(Crop, EmptyIntersectionAndMissingClass)
{
    for (Dimension offset : {Inches(10, 0), Inches(0, 8), Inches(-6, 0)}) {
        ImageAPI doc;
        Fill(doc, kCmyk8, 300, 240, 30);
        Dimension size = Inches(5, 4);
        EXPECT_THROW(DoOperation(doc, Class::Print, kOpCrop, {&size, &offset}), ImageError);
        EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
    }
    // The image is 1 x 0.8 inches and the rectangle fits in it, so the zeros below come from the
    // class mask. Crop does not accept All, even with a Print class present, whereas Rotate does.
    ImageAPI doc;
    Fill(doc, kCmyk8, 30, 24, 30);
    Dimension size = Inches(0.5, 0.5), offset = Inches(0, 0);
    EXPECT_EQ(0, DoOperation(doc, Class::All, kOpCrop, {&size, &offset}));
    EXPECT_EQ(0, DoOperation(doc, Class::Preview, kOpCrop, {&size, &offset}));
    EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
}

// Unequal resolutions make the exchange visible: 30 x 20 pixels at 30 x 15 dpi become 20 x 30
// pixels at 15 x 30 dpi, so the physical size turns from 1 x 1.333 to 1.333 x 1 inches.
TEST(Rotate, QuarterTurnSwapsAxesAndResolution)
{
    ImageAPI doc;
    doc.PushClass(MakeClass(Class::Print, kRgb8, 30, 20, 30, Part::Color | Part::Underbase | Part::Highlight));
    auto old = PrintOf(doc, 1);
    // 30 x 15 dots per inch: 1 x 1.333 inches.
    for (Metadata* m : {static_cast<Metadata*>(old.get()), static_cast<Metadata*>(old->GetPart(1).get()),
                        static_cast<Metadata*>(old->GetPart(2).get()), static_cast<Metadata*>(old->GetPart(32).get())}) {
        (*m)["Resolution"].SetDimension(Dpi(30, 15));
        (*m)["Size"].SetDimension(Inches(1, 20.0 / 15));
    }
    SetMetadataString(*old->GetPart(Part::Color), "Colorspace", "RGB");
    EXPECT_EQ(2, DoOperation(doc, Class::Print, kOpRotate, {90.0}));
    auto cls = PrintOf(doc, 2);
    for (std::int32_t kind : {1, 2, 32}) {
        SCOPED_TRACE(kind);
        auto part = cls->GetPart(kind);
        ASSERT_TRUE(part);
        // For example, new pixel 5,29 comes from old pixel 29,14, since 19 - 5 = 14. The points
        // include corners, where an offset of one in the mapping would show.
        EXPECT_EQ(20, part->GetWidth());
        EXPECT_EQ(30, part->GetHeight());
        // Clockwise: new (x, y) is old (y, H - 1 - x).
        for (auto xy : {std::pair<int, int>{0, 0}, {19, 0}, {5, 29}, {13, 17}})
            EXPECT_EQ(Pixel(*old->GetPart(kind), xy.second, 19 - xy.first, 0), Pixel(*part, xy.first, xy.second, 0))
                << xy.first << "," << xy.second;
    }
    EXPECT_EQ(Dpi(15, 30), cls->GetDimension("Resolution"));
    EXPECT_EQ(Dpi(15, 30), cls->GetPart(Part::Color)->GetDimension("Resolution"));
    const Dimension size = cls->GetDimension("Size");
    // 20/15 has no exact binary form and the size passes through unit conversion, hence the
    // tolerance.
    EXPECT_NEAR(20.0 / 15, size.GetHorizontal().ValueIn(Quantity::QUnit(Quantity::Inch)), 1e-9);
    EXPECT_NEAR(1.0, size.GetVertical().ValueIn(Quantity::QUnit(Quantity::Inch)), 1e-9);
    ASSERT_EQ(1u, doc.mHistory.size());
    EXPECT_EQ(90.0, std::get<double>(doc.mHistory[0].arguments.at(0)));
}

// New x,y is old 11 - x, 7 - y, so old 3,5 lands on 8,2. The resolution is equal on both axes and
// could not reveal a wrong exchange; the width and the unequal Size can.
TEST(Rotate, HalfTurnKeepsResolutionAndSize)
{
    ImageAPI doc;
    Fill(doc, kGray8, 12, 8, 30, Part::Color | Part::Alpha);
    SetMetadataString(*PrintOf(doc, 1)->GetPart(Part::Color), "Colorspace", "Gray");
    auto old = PrintOf(doc, 1);
    EXPECT_EQ(2, ImageOperations(&doc).Rotate(Class::Print, 180, true));
    auto cls = PrintOf(doc, 2);
    for (std::int32_t kind : {1, 4}) {
        auto part = cls->GetPart(kind);
        EXPECT_EQ(12, part->GetWidth());
        EXPECT_EQ(Pixel(*old->GetPart(kind), 0, 0, 0), Pixel(*part, 11, 7, 0));
        EXPECT_EQ(Pixel(*old->GetPart(kind), 3, 5, 0), Pixel(*part, 8, 2, 0));
    }
    EXPECT_EQ(Dpi(30, 30), cls->GetDimension("Resolution"));
    EXPECT_EQ(old->GetDimension("Size"), cls->GetDimension("Size"));
}

// Turning a 20 x 20 square by 45 degrees needs about 20 x 1.414 = 28.3 pixels a side, hence a
// width above 27. The corners thus exposed must hold 0, which means no ink in CMYK and full
// transparency in Alpha.
TEST(Rotate, GeneralAngleLeavesNoInkInTheCorners)
{
    ImageAPI doc;
    Fill(doc, kCmyk8, 20, 20, 30, Part::Color | Part::Alpha | Part::Highlight);
    auto print = PrintOf(doc, 1);
    SetMetadataString(*print->GetPart(Part::Color), "Colorspace", "CMYK");
    // A solid Alpha replaces the patterned one, so the centre must stay 255 after interpolation
    // and any 0 in the corner can only come from the fill.
    auto full = MakePart(Part::Alpha, kGray8, 20, 20, [](int, int, int) { return 255; });
    Stamp(*full, 20, 20, 30);
    print->SetPart(Part::Alpha, full, 0);
    EXPECT_EQ(2, ImageOperations(&doc).Rotate(Class::Print, 45, true));
    auto cls = PrintOf(doc, 2);
    auto color = cls->GetPart(Part::Color);
    ASSERT_EQ(kCmyk8, color->GetPixelType());
    EXPECT_GT(color->GetWidth(), 27);
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(0, Pixel(*color, 0, 0, c)) << c;
    auto alpha = cls->GetPart(Part::Alpha);
    // The layers lie on top of each other, so each must grow to the same width as Color.
    EXPECT_EQ(color->GetWidth(), alpha->GetWidth());
    EXPECT_EQ(0, Pixel(*alpha, 0, 0, 0));
    EXPECT_EQ(255, Pixel(*alpha, alpha->GetWidth() / 2, alpha->GetHeight() / 2, 0));
    auto highlight = cls->GetPart(Part::Highlight);
    EXPECT_EQ(color->GetWidth(), highlight->GetWidth());
    EXPECT_EQ(0, Pixel(*highlight, 0, 0, 0));
    // 45 is not a multiple of 180: the axes of the resolution are exchanged.
    EXPECT_EQ(Dpi(30, 30), cls->GetDimension("Resolution"));
}

// One call turns all three classes into a single new state, not one state per class. After the
// quarter turn each width is the former height: 12, 6 and 3.
TEST(Rotate, AllClassesInOneState)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 16, 12, 30, Part::Color, true);
    EXPECT_EQ(2, DoOperation(doc, Class::All, kOpRotate, {270.0}));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), StateIds(doc));
    auto state = doc.GetImage(2);
    EXPECT_EQ(12, state->GetClass(Class::Print)->GetPart(Part::Color)->GetWidth());
    EXPECT_EQ(6, state->GetClass(Class::Preview)->GetPart(Part::Color)->GetWidth());
    EXPECT_EQ(3, state->GetClass(Class::Thumbnail)->GetPart(Part::Color)->GetWidth());
    for (std::int32_t kind : {1, 2, 4})
        EXPECT_EQ(2, state->GetClass(kind)->GetStateId());
    EXPECT_EQ(2, doc.GetCurrentId());
    EXPECT_EQ(2, doc.GetLastId());
}

// NaN is a double and so passes the type check; it has to be refused by value, before a state is
// made. A missing Preview class gives 0 instead of an exception.
TEST(Rotate, ProgressStepsAndNotANumber)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 8, 8, 30);
    EXPECT_THROW(DoOperation(doc, Class::Print, kOpRotate, {std::nan("")}), ImageError);
    EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
    EXPECT_EQ(0, DoOperation(doc, Class::Preview, kOpRotate, {90.0}));
}

// At 36 dpi, 10 x 8 inches give 360 x 288 pixels, and the thumbnail 288 x 72/360 = 57.6, rounded
// to 58. For 1.99 inches, 71.64 rounds to 72, and the thumbnail is as large as the preview.
TEST(Preview, SizesFromThePrintImage)
{
    struct Case {
        double width, height;
        int w, h, tw, th;
    } cases[] = {{10, 8, 360, 288, 72, 58}, {1.99, 1.5, 72, 54, 72, 54}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ImageAPI doc;
        Fill(doc, kRgb8, 20, 16, 2);
        auto print = PrintOf(doc, 1);
        (*print)["Size"].SetDimension(Inches(c.width, c.height));
        // With no size on the image, the preview has to take it from the Print class, whose Size
        // was just set and need not match its 20 x 16 pixels.
        doc.GetImage(1)->Erase("Size");
        EXPECT_EQ(1, doc.CreatePreview(Dpi(36, 36)));
        auto state = doc.GetImage(1);
        auto preview = state->GetClass(Class::Preview);
        auto thumb = state->GetClass(Class::Thumbnail);
        ASSERT_TRUE(preview && thumb);
        EXPECT_EQ(c.w, preview->GetPart(Part::Color)->GetWidth());
        EXPECT_EQ(c.h, preview->GetPart(Part::Color)->GetHeight());
        EXPECT_EQ(c.tw, thumb->GetPart(Part::Color)->GetWidth());
        EXPECT_EQ(c.th, thumb->GetPart(Part::Color)->GetHeight());
        EXPECT_EQ(c.w, preview->GetInt("PixWidth"));
        EXPECT_EQ(Dpi(36, 36), preview->GetDimension("Resolution"));
        EXPECT_EQ(Inches(c.width, c.height), preview->GetDimension("Size"));
        EXPECT_EQ("RGB", preview->GetString("Colorspace"));
        EXPECT_EQ(1, preview->GetStateId());
        // The Print class was filled with Color alone, and the preview must not invent other
        // layers.
        EXPECT_FALSE(preview->GetPart(Part::Underbase));
        EXPECT_FALSE(preview->GetPart(Part::Alpha));
        EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
        // The same Print object must still be there, since building a preview only reads it.
        EXPECT_EQ(print, state->GetClass(Class::Print));
    }
}

// 20 x 10 pixels at 10 dpi are 2 x 1 inches, so 20 dpi gives 40 x 20. Color is converted to RGB,
// while Underbase and Alpha stay single-channel layers of the same size.
TEST(Preview, CmykPrintGivesRgbPreviewWithGreyLayers)
{
    ImageAPI doc;
    Fill(doc, kCmyk8, 20, 10, 10, Part::Color | Part::Alpha | Part::Underbase);
    EXPECT_EQ(1, doc.CreatePreview(Dpi(20, 20)));
    auto preview = doc.GetImage(1)->GetClass(Class::Preview);
    EXPECT_EQ(kRgb8, preview->GetPart(Part::Color)->GetPixelType());
    EXPECT_EQ(40, preview->GetPart(Part::Color)->GetWidth());
    for (std::int32_t kind : {2, 4}) {
        auto part = preview->GetPart(kind);
        ASSERT_TRUE(part) << kind;
        EXPECT_EQ(kGray8, part->GetPixelType());
        EXPECT_EQ(40, part->GetWidth());
        EXPECT_EQ(20, part->GetHeight());
    }
    // A second call replaces both classes in the same state.
    auto first = doc.GetImage(1)->GetClass(Class::Preview);
    const Dimension lower = Dpi(10, 10);
    EXPECT_EQ(1, DoOperation(doc, Class::Print, kOpCreatePreview, {&lower}));
    EXPECT_NE(first, doc.GetImage(1)->GetClass(Class::Preview));
    EXPECT_EQ(20, doc.GetImage(1)->GetClass(Class::Preview)->GetPart(Part::Color)->GetWidth());
    EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
    EXPECT_EQ(1, doc.GetLastId());
}

// Resize brings the preview along: 4 x 2 inches at 5 dpi were 20 pixels wide, and 8 x 4 inches
// need 40. Print keeps its pixel count, but the preview keeps its resolution.
TEST(Preview, ResizeRebuildsThePreviewFirst)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 40, 20, 10);
    doc.CreatePreview(Dpi(5, 5));
    // Drops the record of the explicit CreatePreview, so the two records counted below both come
    // from Resize.
    doc.mHistory.clear();
    EXPECT_EQ(2, doc.Resize(Inches(8, 4), false));
    ASSERT_EQ(2u, doc.mHistory.size());
    // The preview record comes before the Resize record, so one Resize call can add two entries to
    // the history.
    EXPECT_EQ(kOpCreatePreview, doc.mHistory[0].operation);
    EXPECT_EQ(kOpResize, doc.mHistory[1].operation);
    auto preview = doc.GetImage(2)->GetClass(Class::Preview);
    EXPECT_EQ(40, preview->GetPart(Part::Color)->GetWidth()); // 8 in at 5 dpi
    // State 1 must keep its own preview; sharing one object would show the new size in the old
    // state.
    EXPECT_NE(doc.GetImage(1)->GetClass(Class::Preview), preview);
}

} // namespace geometry_ops_tests

// The shared operation conventions, the mask kernels and the Resample
// operation built on them.
#include "image/operation_target.h"
#include "image/operations.h"
#include "image/resample.h"

#include "op_fixture.h"

#include <gtest/gtest.h>

#include <typeinfo>

// This file's own names: test files are compiled together in batches.
namespace conventions_tests {

using namespace OpTest;

// A class the document lacks is reported as not found instead of throwing. The empty document has
// no class whatever; the filled one has Print, so Preview and the unknown kind 255 must both miss.
TEST(OperationTarget, MissingClassIsNotFound)
{
    ImageAPI empty;
    EXPECT_FALSE(OperationTarget(empty, Class::Print, true).Found());
    ImageAPI doc;
    Fill(doc, kGray8, 3, 3, 10);
    EXPECT_FALSE(OperationTarget(doc, Class::Preview, true).Found());
    EXPECT_FALSE(OperationTarget(doc, 255, true).Found());
    // The miss reaches callers of an operation as the state id 0. Although a push is asked for, no
    // state may be added: the list of ids below is still just 1.
    EXPECT_EQ(0, ImageOperations(&doc).Resample(Class::Preview, Dpi(5, 5), true));
    EXPECT_EQ(0, ImageOperations(&doc).Resample(255, Dpi(5, 5), true));
    EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
}

// A pushed state is built beside the old one: the part that is replaced becomes a new object, the
// others are shared by pointer, and the class in state 1 stays as it was.
TEST(OperationTarget, PushSharesUntouchedParts)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 4, 4, 10, Part::Color | Part::Alpha | Part::Underbase);
    auto before = doc.GetImage(1)->GetClass(Class::Print);
    // Taken before NewPart runs, so that the check further down can tell whether the replaced part
    // was restamped by mistake.
    const std::int32_t oldPartId = before->GetPart(Part::Underbase)->GetStateId();
    OperationTarget t(doc, Class::Print, true);
    ASSERT_TRUE(t.Found());
    // The id of the coming state is known before Publish, which lets new parts be stamped with it
    // at once.
    EXPECT_EQ(2, t.Id());
    auto part = t.NewPart(Part::Underbase, t.SourcePart(Part::Underbase));
    EXPECT_EQ(2, part->GetStateId());
    EXPECT_TRUE(part->IsDefined("Resolution")); // merged from the part it replaces
    EXPECT_EQ(2, t.Publish());
    auto after = doc.GetImage(2)->GetClass(Class::Print);
    EXPECT_EQ(2, after->GetStateId());
    // These compare shared pointers, so equal means the same object and not merely equal pixels. A
    // part that was copied would fail here.
    EXPECT_EQ(before->GetPart(Part::Color), after->GetPart(Part::Color));
    EXPECT_EQ(before->GetPart(Part::Alpha), after->GetPart(Part::Alpha));
    EXPECT_NE(before->GetPart(Part::Underbase), after->GetPart(Part::Underbase));
    EXPECT_EQ(oldPartId, before->GetPart(Part::Underbase)->GetStateId());
    EXPECT_EQ(before, doc.GetImage(1)->GetClass(Class::Print)); // published class untouched
    // A target publishes once. A second call is a programming error and throws logic_error instead
    // of adding another state.
    EXPECT_THROW(t.Publish(), std::logic_error);
}

// Without a push the work class replaces the Print class inside state 1: the id stays 1, the list
// of states does not grow, and the object stored is the very one the target worked on.
TEST(OperationTarget, WithoutPushTheCurrentStateTakesTheClass)
{
    ImageAPI doc;
    Fill(doc, kGray8, 4, 4, 10);
    OperationTarget t(doc, Class::Print, false);
    EXPECT_EQ(1, t.Id());
    t.NewPart(Part::Color);
    EXPECT_EQ(1, t.Publish());
    EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
    EXPECT_EQ(t.WorkPtr(), doc.GetImage(1)->GetClass(Class::Print));
}

// Checks which classes are visited, in which order, and which of the calls may push a state.
TEST(OperationTarget, FanOutOverAllClasses)
{
    struct Case {
        bool allClasses;
        FanOut mode;
        // Kind and push flag of each expected call. In OneState only the first call pushes and the
        // later ones join its state; in StatePerClass every call pushes.
        std::vector<std::pair<std::int32_t, bool>> calls;
    } cases[] = {
        {false, FanOut::OneState, {{4, true}}},
        {true, FanOut::OneState, {{1, true}, {2, false}, {4, false}}},
        {true, FanOut::StatePerClass, {{1, true}, {2, true}, {4, true}}},
    };
    for (const Case& c : cases) {
        ImageAPI doc;
        Fill(doc, kGray8, 8, 6, 10, Part::Color, c.allClasses);
        std::vector<std::pair<std::int32_t, bool>> calls;
        // The callback returns 40 plus the kind, so the visits give 41, 42 and 44. The 44 expected
        // in all three cases is the result of the visit to kind 4, which comes last.
        EXPECT_EQ(44, ForAllClasses(doc, c.mode, true, [&](std::int32_t kind, bool push) {
                      calls.emplace_back(kind, push);
                      return 40 + kind;
                  }));
        EXPECT_EQ(c.calls, calls);
    }
}

// The same fan-out with a real operation. The first Resample pushes state 2 and the other two
// write into it, so one state holds all three classes, each stamped 2.
TEST(OperationTarget, FanOutMakesOneStateForAllClasses)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 8, 6, 10, Part::Color, true);
    ImageOperations ops(&doc);
    EXPECT_EQ(2, ForAllClasses(doc, FanOut::OneState, true, [&](std::int32_t kind, bool push) {
                  return ops.Resample(kind, Dpi(20, 20), push);
              }));
    EXPECT_EQ((std::vector<std::int32_t>{1, 2}), StateIds(doc));
    for (std::int32_t kind : {1, 2, 4})
        EXPECT_EQ(2, doc.GetImage(2)->GetClass(kind)->GetStateId()) << kind;
}

// A mask of 255 keeps a channel, 0 replaces the pixel by the fill, and the cases between, all with
// fill 0, scale the channel by mask / 255.
TEST(MaskKernels, ApplyAlphaMask)
{
    auto mask = [](int v) { return MakePart(Part::Alpha, kGray8, 1, 1, [v](int, int, int) { return v; }); };
    // Results are cut, not rounded: 254 * 1 / 255 gives 0. For 32-bit channels 2000000000 * 128 /
    // 255 gives 1003921568, and the product before the division does not fit in 32 bits. A fill of
    // 255 sets every RGB channel, but in CMYK only black.
    struct Case {
        PixelType type;
        int maskValue, fill, channelValue;
        std::vector<int> expect;
    } cases[] = {
        {kCmyk8, 0, 255, 77, {0, 0, 0, 255}},
        {kRgb8, 0, 255, 77, {255, 255, 255}},
        {kCmyk8, 0, 0, 77, {0, 0, 0, 0}},
        {kRgb8, 0, 0, 77, {0, 0, 0}},
        {kGray8, 128, 0, 255, {128}},
        {kGray8, 1, 0, 254, {0}},
        {kCmyk8, 255, 0, 201, {201, 201, 201, 201}},
        {kCmyk32, 0, 255, 77, {0, 0, 0, 255}},
        {kCmyk32, 128, 0, 2000000000, {1003921568, 1003921568, 1003921568, 1003921568}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " mask " << c.maskValue << " fill " << c.fill);
        auto target = MakePart(Part::Color, c.type, 1, 1, [&](int, int, int) { return c.channelValue; });
        ApplyAlphaMask(mask(c.maskValue)->GetPixels(), target->GetPixels(), std::uint8_t(c.fill));
        for (std::size_t ch = 0; ch < c.expect.size(); ++ch)
            EXPECT_EQ(std::uint32_t(c.expect[ch]), std::uint32_t(Pixel(*target, 0, 0, int(ch)))) << ch;
    }
    // The mask may be any type: its first channel counts.
    auto rgbMask = MakePart(Part::Alpha, kRgb8, 2, 1, [](int x, int, int c) { return c == 0 ? (x ? 255 : 0) : 9; });
    // With this mask the pixels must become 0 and 100. Had one of the mask's other channels been
    // read, which hold 9, the second would drop to 3.
    auto grey = MakePart(Part::Underbase, kGray8, 2, 1, [](int, int, int) { return 100; });
    ApplyAlphaMask(rgbMask->GetPixels(), grey->GetPixels(), 0);
    EXPECT_EQ(0, Pixel(*grey, 0, 0, 0));
    EXPECT_EQ(100, Pixel(*grey, 1, 0, 0));
    // Three pixels wide against a mask of two: sizes that differ are refused with ImageError.
    auto other = MakePart(Part::Underbase, kGray8, 3, 1, [](int, int, int) { return 1; });
    EXPECT_THROW(ApplyAlphaMask(rgbMask->GetPixels(), other->GetPixels(), 0), ImageError);
}

// The mask is a factor out of 255 whatever the depth of the target, so a value of 255 turns into
// the mask's own value, even in 32-bit CMYK.
TEST(MaskKernels, MultiplyByMask)
{
    auto mask = MakePart(Part::Alpha, kGray8, 3, 1, [](int x, int, int) { return x == 0 ? 0 : x == 1 ? 128 : 255; });
    for (PixelType type : {kGray8, kRgb8, kCmyk8, kCmyk32}) {
        auto target = MakePart(Part::Color, type, 3, 1, [](int, int, int) { return 255; });
        MultiplyByMask(mask->GetPixels(), target->GetPixels());
        EXPECT_EQ(0, Pixel(*target, 0, 0, 0)) << type;
        EXPECT_EQ(128, Pixel(*target, 1, 0, 0)) << type;
        EXPECT_EQ(255, Pixel(*target, 2, 0, 0)) << type;
    }
    // A 32-bit CMYK mask is accepted too and still counts out of 255: 200 * 51 / 255 = 40.
    auto wideMask = MakePart(Part::Alpha, kCmyk32, 1, 1, [](int, int, int) { return 51; });
    auto cmyk = MakePart(Part::Color, kCmyk8, 1, 1, [](int, int, int) { return 200; });
    MultiplyByMask(wideMask->GetPixels(), cmyk->GetPixels());
    EXPECT_EQ(40, Pixel(*cmyk, 0, 0, 3));
    // Unlike ApplyAlphaMask, this kernel takes no RGB mask; the failed cast reaches the caller as
    // bad_cast.
    auto rgbMask = MakePart(Part::Alpha, kRgb8, 1, 1, [](int, int, int) { return 1; });
    EXPECT_THROW(MultiplyByMask(rgbMask->GetPixels(), cmyk->GetPixels()), std::bad_cast);
}

TEST(PixelConversion, CmykAndGreyToRgb)
{
    // The first pixel has no ink and must come out white, the second has full black alone and must
    // come out 0.
    auto cmyk = MakePart(Part::Color, kCmyk8, 2, 1, [](int x, int, int c) { return x == 0 ? 0 : (c == 3 ? 255 : 0); });
    Rgb8Image rgb = ConvertToRgb8(cmyk->GetPixels());
    EXPECT_EQ(2, int(rgb.width()));
    const auto v = gil::const_view(rgb);
    EXPECT_EQ(255, int(gil::at_c<0>(v(0, 0))));
    EXPECT_EQ(0, int(gil::at_c<1>(v(1, 0))));
    auto grey = MakePart(Part::Color, kGray8, 1, 1, [](int, int, int) { return 77; });
    Rgb8Image g = ConvertToRgb8(grey->GetPixels());
    // The last channel is read to show that grey is spread over all three.
    EXPECT_EQ(77, int(gil::at_c<2>(gil::const_view(g)(0, 0))));
}

TEST(ResampleOperation, NewPixelSizeRoundsHalfUp)
{
    // Size times resolution, to the nearest pixel: 10.001 * 300 = 3000.3 gives 3000, 10.002 * 300
    // = 3000.6 gives 3001.
    struct Case {
        double width, height;
        int expectW, expectH;
    } cases[] = {{10.001, 10.002, 3000, 3001}, {1, 1.2, 300, 360}};
    for (const Case& c : cases) {
        ImageAPI doc;
        Fill(doc, kGray8, 10, 10, 1);
        // Only the class gets the new Size, so the expected pixels follow from the class's Size
        // and not from the 10 x 10 pixels it was filled with.
        auto print = doc.GetImage(1)->GetClass(Class::Print);
        (*print)["Size"].SetDimension(Inches(c.width, c.height));
        EXPECT_EQ(2, ImageOperations(&doc).Resample(Class::Print, Dpi(300, 300), true));
        auto part = doc.GetImage(2)->GetClass(Class::Print)->GetPart(Part::Color);
        EXPECT_EQ(c.expectW, part->GetWidth());
        EXPECT_EQ(c.expectH, part->GetHeight());
        // The metadata must agree with the pixels really allocated.
        EXPECT_EQ(c.expectW, part->GetInt("PixWidth"));
        EXPECT_EQ(c.expectH, part->GetInt("PixHeight"));
    }
}

// Going from 10 to 20 dpi doubles 9 x 7 to 18 x 14 in each part present, while the physical Size
// stays the same.
TEST(ResampleOperation, EveryPartIsResizedAndStamped)
{
    ImageAPI doc;
    Fill(doc, kRgb8, 9, 7, 10, Part::Color | Part::Underbase | Part::Highlight);
    auto old = doc.GetImage(1)->GetClass(Class::Print);
    (*old->GetPart(Part::Color))["Colorspace"].SetString("RGB");
    const Dimension res = Dpi(20, 20);
    EXPECT_EQ(2, ImageOperations(&doc).Resample(Class::Print, res, true));
    auto cls = doc.GetImage(2)->GetClass(Class::Print);
    // A kind the source lacks is not made up in the result.
    EXPECT_FALSE(cls->GetPart(Part::Alpha));
    for (std::int32_t kind : {1, 2, 32}) {
        SCOPED_TRACE(kind);
        auto part = cls->GetPart(kind);
        ASSERT_TRUE(part);
        EXPECT_NE(old->GetPart(kind), part);
        EXPECT_EQ(2, part->GetStateId());
        EXPECT_EQ(18, part->GetWidth());
        EXPECT_EQ(14, part->GetHeight());
        EXPECT_EQ(res, part->GetDimension("Resolution"));
        EXPECT_EQ(old->GetDimension("Size"), part->GetDimension("Size"));
        // Corners are kept exactly.
        EXPECT_EQ(Pixel(*old->GetPart(kind), 8, 6, 0), Pixel(*part, 17, 13, 0));
        EXPECT_EQ(Pixel(*old->GetPart(kind), 0, 0, 0), Pixel(*part, 0, 0, 0));
    }
    EXPECT_EQ("RGB", cls->GetPart(Part::Color)->GetString("Colorspace"));
    EXPECT_EQ(kRgb8, cls->GetPart(Part::Color)->GetPixelType());
    EXPECT_EQ(res, cls->GetDimension("Resolution"));
    EXPECT_EQ(18, cls->GetInt("PixWidth"));
    // The old state is untouched.
    EXPECT_EQ(9, old->GetPart(Part::Color)->GetWidth());
}

// An unchanged resolution works in place when no push is asked for. The neighbouring alpha values
// 0 and 255 come through unblended, so a one-to-one resize does not soften edges.
TEST(ResampleOperation, SameResolutionStillMakesNewEqualParts)
{
    ImageAPI doc;
    Fill(doc, kCmyk8, 9, 7, 10, Part::Color | Part::Alpha);
    EXPECT_EQ(1, ImageOperations(&doc).Resample(Class::Print, Dpi(10, 10), false));
    EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
    auto cls = doc.GetImage(1)->GetClass(Class::Print);
    auto part = cls->GetPart(Part::Alpha);
    EXPECT_EQ(9, part->GetWidth());
    EXPECT_EQ(255, Pixel(*part, 1, 0, 0));
    EXPECT_EQ(0, Pixel(*part, 0, 0, 0));
}

TEST(ResampleOperation, RefusesWideCmykAndEmptySizes)
{
    {
        ImageAPI doc;
        Fill(doc, kCmyk32, 4, 4, 10);
        EXPECT_THROW(doc.Resample(Dpi(20, 20)), ImageError);
        EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
    }
    // The third resolution is not zero, but 4 pixels at 10 dpi are 0.4 inch, and 0.4 * 0.01 =
    // 0.004 rounds to no pixels at all. A refusal must leave both the states and mHistory as they
    // were.
    for (Dimension res : {Dpi(0, 20), Dpi(20, 0), Dpi(0.01, 20)}) {
        ImageAPI doc;
        Fill(doc, kGray8, 4, 4, 10);
        EXPECT_THROW(doc.Resample(res), ImageError);
        EXPECT_EQ((std::vector<std::int32_t>{1}), StateIds(doc));
        EXPECT_TRUE(doc.mHistory.empty());
    }
}

TEST(ResampleOperation, CancelledJobStopsTheResize)
{
    ImageAPI doc; // its progress is the thread's current one
    // Later tests on this thread must not meet a cancelled progress.
    struct Restore {
        // Runs on every way out of the test, exceptions included. As restore is declared after
        // doc, it is destroyed first, while doc still exists.
        ~Restore() { SetThreadProgress(nullptr); }
    } restore;
    Fill(doc, kGray8, 30, 30, 10);
    doc.mProgress->Cancel();
    // The plain kernel reports through the thread's progress and stops at once.
    auto src = MakePart(Part::Color, kGray8, 4, 4, [](int, int, int) { return 9; });
    auto dst = MakePart(Part::Color, kGray8, 8, 8, [](int, int, int) { return 1; });
    const PixelImage& s = src->GetPixels();
    PixelImage& d = dst->GetPixels();
    // The result is the number of rows made, 0 here, and the target keeps its old value 1 down to
    // the last pixel.
    EXPECT_EQ(0, ResampleToFit(PixelPlane::Packed(const_cast<unsigned char*>(PixelData(s)), 4, 4, 1),
                               PixelPlane::Packed(PixelData(d), 8, 8, 1)));
    EXPECT_EQ(1, Pixel(*dst, 7, 7, 0));
    // The operation completes with the rows it made (none here).
    EXPECT_EQ(2, ImageOperations(&doc).Resample(Class::Print, Dpi(20, 20), true));
    // The new part already has its full size, 30 * 20 / 10 = 60, and rows that were not computed
    // read as 0.
    auto part = doc.GetImage(2)->GetClass(Class::Print)->GetPart(Part::Color);
    EXPECT_EQ(60, part->GetWidth());
    EXPECT_EQ(0, Pixel(*part, 59, 59, 0));
}

} // namespace conventions_tests

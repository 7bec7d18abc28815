/*
 * Checks how layer images become composed views: the blend arithmetic and quarter turns on raw
 * buffers first, then the holder that combines them, and last the parameter objects it is given. A
 * holder test sets the layer list, hands over the images with the views they belong to, calls
 * Compose and reads back pixels, sizes or the updated views. Layers are filled with one colour, so
 * any pixel can stand for the whole image.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "widgets/image_holder.h"

// This file's own names: test files are compiled together in batches.
namespace image_holder_test {

using namespace Velbrook;
using namespace Velbrook::Viewer;

namespace {

// Builds w x h pixels of three bytes each in one colour. The width is widened before multiplying,
// so the size is not computed in int.
Bytes Fill(int w, int h, unsigned char r, unsigned char g, unsigned char b)
{
    auto data = std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < data->size(); i += 3)
        (*data)[i] = r, (*data)[i + 1] = g, (*data)[i + 2] = b;
    return data;
}

std::shared_ptr<RenderParams> Params(std::vector<Key> views, AlphaHandling h = kOpaque)
{
    auto p = std::make_shared<RenderParams>();
    p->views = std::move(views);
    p->alphaHandling = h;
    return p;
}

} // namespace

TEST(Blend, FormulasInTruncatingIntegers)
{
    EXPECT_EQ(OpacityWeight(1.0), 255);
    // 0.998 * 255 is 254.49, and the fraction is cut off.
    EXPECT_EQ(OpacityWeight(0.998), 254);
    // Out of range and NaN opacities are held to 0 ... 255.
    EXPECT_EQ(OpacityWeight(1.5), 255);
    EXPECT_EQ(OpacityWeight(-0.5), 0);
    EXPECT_EQ(OpacityWeight(std::nan("")), 0);
    struct Case { int mode, s, d, e, expected; };
    const Case cases[] = {
        {0, 255, 0, 128, 128}, {1, 128, 128, 255, 192}, {2, 128, 128, 255, 64}, {7, 10, 99, 255, 99},
    };
    // The expected values by hand: mode 0 gives 255 * 128 / 255 = 128; mode 1 gives 128 + 128 - 64
    // = 192; mode 2 gives 128 * 128 / 255 = 64 after truncation; mode 7 leaves the 99 that was
    // there.
    for (const Case& c : cases) {
        const unsigned char s[3] = {(unsigned char)c.s, (unsigned char)c.s, (unsigned char)c.s};
        unsigned char result[3] = {(unsigned char)c.d, (unsigned char)c.d, (unsigned char)c.d};
        // `result` is both the lower layer going in and the blend coming out, so it is filled anew
        // for every case. The null pointer means that there is no alpha per pixel.
        BlendOver(s, nullptr, 1, c.e, c.mode, result);
        EXPECT_EQ(result[0], c.expected) << c.mode;
    }
    // Alpha 0: a further layer leaves the pixel, the first gives the medium.
    const unsigned char s[3] = {1, 2, 3};
    const unsigned char zero = 0;
    unsigned char result[3] = {50, 60, 70};
    BlendOver(s, &zero, 1, 255, 0, result);
    EXPECT_EQ(result[0], 50);
    const unsigned char medium[3] = {9, 8, 7};
    // The 50 still in `result` must not show through: the first layer starts from the medium.
    BlendFirst(s, &zero, 1, 255, 0, medium, result);
    EXPECT_EQ(result[0], 9);
}

TEST(RotateBuffer, QuarterTurns)
{
    // 2 x 1 image: pixel A then B.
    const unsigned char src[6] = {1, 1, 1, 2, 2, 2};
    // Filled in by each RotateBuffer call with the size of the turned image.
    int w, h;
    Bytes r90 = RotateBuffer(src, 2, 1, 3, 90, w, h);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    EXPECT_EQ((*r90)[0], 1);
    // Index 3 is the second pixel, at three bytes per pixel. A on top and B below is a clockwise
    // turn of the row A B.
    EXPECT_EQ((*r90)[3], 2);
    Bytes r270 = RotateBuffer(src, 2, 1, 3, 270, w, h);
    EXPECT_EQ((*r270)[0], 2);
    Bytes r180 = RotateBuffer(src, 2, 1, 3, 180, w, h);
    EXPECT_EQ((*r180)[0], 2);
    // Four quarter turns give the image back.
    std::vector<unsigned char> big(5 * 3 * 3);
    // The 45 bytes all differ, so any misplaced byte breaks the final comparison.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<unsigned char>(i);
    Bytes a = RotateBuffer(big.data(), 5, 3, 3, 90, w, h);
    // The size from one turn feeds the next: 5 x 3, 3 x 5, 5 x 3, 3 x 5 and back to 5 x 3.
    Bytes b = RotateBuffer(a->data(), w, h, 3, 90, w, h);
    Bytes c = RotateBuffer(b->data(), w, h, 3, 90, w, h);
    Bytes d = RotateBuffer(c->data(), w, h, 3, 90, w, h);
    EXPECT_EQ(*d, big);
}

TEST(ImageHolder, SingleNormalLayerIsShownUnweighted)
{
    ImageHolder holder;
    auto display = std::make_shared<DisplayParams>();
    display->AddLayer(Key("main"), LayerInfo(Key("color"), 0, 0.5));
    holder.SetDisplayParams(display);
    holder.SetLayerImage(Key("color"), Fill(4, 2, 200, 100, 50), 4, 2, Params({Key("main")}));
    holder.Compose({{Key(""), *wxWHITE}}, true);
    ImageHolder::ComposedView view;
    ASSERT_TRUE(holder.GetComposedView(Key("main"), view));
    // Blending at opacity 0.5 over the white medium would give about 227; an untouched 200 shows
    // that the weight was not applied.
    EXPECT_EQ(view.image.GetRed(0, 0), 200);
    EXPECT_EQ(holder.GetUpdatedViews(), std::vector<Key>{Key("main")});
}

TEST(ImageHolder, LayersBlendOverTheMediumAndMissingLayersSkipTheView)
{
    ImageHolder holder;
    auto display = std::make_shared<DisplayParams>();
    display->AddLayer(Key("combined"), LayerInfo(Key("white"), 0, 1.0));
    // Mode 2 over white keeps the colour: 255 * 128 / 255 = 128 for red, and 0 for green.
    display->AddLayer(Key("combined"), LayerInfo(Key("color"), 2, 1.0));
    // No image is ever set for "hl", so "highlight" can be neither composed nor reported as
    // updated.
    display->AddLayer(Key("highlight"), LayerInfo(Key("hl"), 0, 1.0));
    holder.SetDisplayParams(display);
    auto params = Params({Key("combined"), Key("highlight"), Key("nolist")});
    holder.SetLayerImage(Key("white"), Fill(3, 3, 255, 255, 255), 3, 3, params);
    holder.SetLayerImage(Key("color"), Fill(3, 3, 128, 0, 255), 3, 3, params);
    holder.Compose({{Key(""), wxColour(0, 0, 0)}}, false);
    ImageHolder::ComposedView view;
    ASSERT_TRUE(holder.GetComposedView(Key("combined"), view));
    EXPECT_EQ(view.image.GetRed(1, 1), 128);
    EXPECT_EQ(view.image.GetGreen(1, 1), 0);
    EXPECT_FALSE(holder.GetComposedView(Key("highlight"), view));
    // "nolist" has no layer list: reported, nothing composed.
    EXPECT_EQ(holder.GetUpdatedViews(), (std::vector<Key>{Key("combined"), Key("nolist")}));
}

TEST(ImageHolder, RotationReRotatesWithoutRender)
{
    ImageHolder holder;
    auto display = std::make_shared<DisplayParams>();
    display->AddLayer(Key("main"), LayerInfo(Key("color"), 0, 1.0));
    holder.SetDisplayParams(display);
    holder.SetLayerImage(Key("color"), Fill(4, 2, 1, 2, 3), 4, 2, Params({Key("main")}));
    ASSERT_TRUE(holder.SetRotation(90));
    // The refused angle must leave the 90 in place, which the 2 x 4 size below confirms.
    EXPECT_FALSE(holder.SetRotation(45));
    holder.Compose({}, false);
    ImageHolder::ComposedView view;
    ASSERT_TRUE(holder.GetComposedView(Key("main"), view));
    EXPECT_EQ(view.image.GetWidth(), 2);
    EXPECT_EQ(view.image.GetHeight(), 4);
    // No layer image is handed over again after the first composition; the new angle is accepted
    // on its own.
    ASSERT_TRUE(holder.SetRotation(270));
    EXPECT_EQ(holder.GetRotation(), 270);
}

TEST(ImageHolder, BadInputIsRefused)
{
    ImageHolder holder;
    auto p = Params({Key("main")});
    EXPECT_THROW(holder.SetLayerImage(Key("c"), std::make_shared<std::vector<unsigned char>>(), 2, 2, p),
                 std::out_of_range);
    // 2 x 2 pixels need 12 bytes and only 6 are given.
    EXPECT_THROW(holder.SetLayerImage(Key("c"), Fill(2, 1, 0, 0, 0), 2, 2, p), std::out_of_range);
    EXPECT_THROW(holder.SetLayerImage(Key("c"), Fill(1, 1, 0, 0, 0), 40000, 1, p), std::out_of_range);
    // A refused image must not leave a half-made layer behind.
    EXPECT_FALSE(holder.HasLayers());
    // A valid image comes first, so that the next call fails on its alpha data: 1 byte where 2 x 2
    // pixels need 4.
    holder.SetLayerImage(Key("c"), Fill(2, 2, 0, 0, 0), 2, 2, p);
    EXPECT_THROW(holder.SetLayerAlpha(Key("c"), kUseAlpha, std::make_shared<std::vector<unsigned char>>(1), p),
                 std::out_of_range);
}

TEST(ViewerParams, EqualityAndCopyOnWrite)
{
    DisplayParams a;
    a.AddLayer(Key("main"), LayerInfo(Key("color"), 0, 1.0));
    DisplayParams b = a;
    EXPECT_EQ(a, b);
    EXPECT_TRUE(b.SetLayerOpacity(Key("main"), Key("color"), 0.5));
    // The answer tells whether anything changed, so setting the same value again gives false.
    EXPECT_FALSE(b.SetLayerOpacity(Key("main"), Key("color"), 0.5));
    // The layer list sits behind a pointer, so changing the copy must not write into a list that
    // the original still uses.
    EXPECT_DOUBLE_EQ(a.views[Key("main")]->front().opacity, 1.0);
    EXPECT_NE(a, b);
    // The layer description rejects an opacity above 1 outright, whereas OpacityWeight limits it
    // to 255.
    EXPECT_THROW(LayerInfo(Key("x"), 0, 1.5), std::logic_error);

    RenderParams r1, r2;
    r1.source = std::string("a.png");
    r2.source = std::string("b.png");
    // Equality leaves the source name out but takes the alpha handling in.
    EXPECT_TRUE(r1 == r2);
    r2.alphaHandling = kUseAlpha;
    EXPECT_FALSE(r1 == r2);
}

namespace {
struct GoodExtra : RenderParams::Additional {
    int v = 1;
    // The static_cast relies on `o` being a GoodExtra as well; calling it with another kind of
    // Additional would be undefined.
    bool IsEqual(const Additional& o) const override { return v == static_cast<const GoodExtra&>(o).v; }
    std::shared_ptr<Additional> Clone() const override { return std::make_shared<GoodExtra>(*this); }
};
// Clones itself as its base type, losing the derived type; copying the parameters has to detect
// this.
struct BadExtra : GoodExtra {
    std::shared_ptr<Additional> Clone() const override { return std::make_shared<GoodExtra>(); }
};
} // namespace

TEST(ViewerParams, AdditionalCloneOfTheWrongTypeThrows)
{
    RenderParams good;
    good.m_pAdditional = std::make_shared<GoodExtra>();
    RenderParams copy = good;
    // The copy owns a clone of its own, so the pointers differ while IsEqual still finds the same
    // value.
    EXPECT_NE(copy.m_pAdditional, good.m_pAdditional);
    EXPECT_TRUE(copy == good);
    RenderParams bad;
    bad.m_pAdditional = std::make_shared<BadExtra>();
    EXPECT_THROW(RenderParams{bad}, std::logic_error);
}

} // namespace image_holder_test

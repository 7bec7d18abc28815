/*
 * Checks the image parameters of a print job: code conversions, resolution divisor, view lists,
 * equality, the decision to render a preview again, and copying of shared records. The render
 * tests build an old and a new record from the same settings, change one of them, and compare the
 * two, with a stub in place of the raster check. Several tests go on changing the same objects, so
 * the order of their steps matters.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/design/design_assert.h"
#include "gui/design/zentro_image_params.h"

// This file's own names: test files are compiled together in batches.
namespace zentro_image_params_test {

using namespace Velbrook;

namespace {

// Collects design assert messages while it lives. The hook holds this object's address, and the
// destructor clears the hook rather than restoring an earlier one, so catchers must not overlap.
struct AssertCatcher {
    std::vector<std::string> seen;
    AssertCatcher() { SetDesignAssertHook([this](const std::string& s) { seen.push_back(s); }); }
    ~AssertCatcher() { SetDesignAssertHook(nullptr); }
};

std::shared_ptr<Viewer::RenderParams> MakeParams(const ZentroJobSettings& s)
{
    auto p = std::make_shared<Viewer::RenderParams>();
    p->m_pAdditional = std::make_shared<ZentroImageParams>(s);
    return p;
}

} // namespace

TEST(ZentroImageParams, ConvertsBothWaysAndRefusesOtherValues)
{
    for (int v = -1; v <= 3; ++v) {
        EXPECT_EQ(BackgroundToAlpha(v), v);
        EXPECT_EQ(AlphaToBackground(v), v);
        EXPECT_EQ(Convert(static_cast<ZentroJobSettings::ImageBackgroundCode>(v)), v);
        EXPECT_EQ(Convert(static_cast<Viewer::AlphaHandling>(v)), v);
    }
    // 4 lies just past the accepted range of -1 to 3. Each refused value reports one assert and
    // returns a fallback, so two calls leave two messages.
    AssertCatcher asserts;
    EXPECT_EQ(BackgroundToAlpha(4), Viewer::kNone);
    EXPECT_EQ(AlphaToBackground(4), -1);
    ASSERT_EQ(asserts.seen.size(), 2u);
    EXPECT_EQ(asserts.seen[0], "0");
}

TEST(ZentroImageParams, ItemResolutionDivisor)
{
    struct Case { double w, h; int n; };
    // 2000 still gives 1 and 2001 gives 2, so that bound is inclusive. 6001 gives 4 on either
    // side, so height counts as width does. A zero or NaN size falls back to 1, which keeps the
    // result usable as a divisor.
    for (const Case& c : std::vector<Case>{{4000, 3000, 2}, {2000, 1000, 1}, {2001, 10, 2}, {6001, 10, 4},
                                           {10, 6001, 4}, {0, 0, 1}, {NAN, 5, 1}}) {
        EXPECT_EQ(ItemResolutionDivisor(c.w, c.h), c.n) << c.w << " x " << c.h;
    }
}

TEST(ZentroImageParams, ViewListsFollowUnderbaseAndHighlight)
{
    ZentroJobSettings s;
    auto names = [](const std::vector<Viewer::Key>& keys) {
        std::string out;
        for (const auto& k : keys)
            out += k.str() + ";";
        return out;
    };
    EXPECT_EQ(names(DesignViews::ForSettings(s)), "main;combined;color & combined;");
    s.GenerateHighlight = true;
    EXPECT_EQ(names(DesignViews::ForSettings(s)), "main;highlight;combined;color & combined;");
    s.GenerateUnderbase = true;
    EXPECT_EQ(names(DesignViews::ForSettings(s)),
              "main;backing white;highlight;combined;color & underbase;color & combined;underbase & combined;"
              "color, underbase, & combined;");
    // The earlier switches are still on: this one overrides them, and even the main and highlight
    // views drop out.
    s.OnlyPrintUnderbase = true;
    EXPECT_EQ(names(DesignViews::ForSettings(s)),
              "backing white;white (screen blend);underbase & white (screen blend);");
}

TEST(ZentroImageParams, EqualityUsesProfileIdentity)
{
    ZentroJobSettings s;
    ZentroImageParams a(s), b(s);
    EXPECT_TRUE(a.IsEqual(b));
    // The two profiles are built from identical arguments but are separate objects, and that alone
    // makes the records unequal. Clone shares the profile pointer, so a copy still equals its
    // source.
    a.SetInputProfile(std::make_shared<ICCProfile>("x", nullptr, 0));
    b.SetInputProfile(std::make_shared<ICCProfile>("x", nullptr, 0));
    EXPECT_FALSE(a.IsEqual(b));
    b.SetInputProfile(a.GetInputProfile());
    EXPECT_TRUE(a.IsEqual(b));
    auto clone = std::dynamic_pointer_cast<ZentroImageParams>(a.Clone());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->GetInputProfile(), a.GetInputProfile());
    EXPECT_TRUE(clone->IsEqual(a));
    b.ColorBrightness = 1.1;
    EXPECT_FALSE(a.IsEqual(b));

    struct Other : Viewer::RenderParams::Additional {
        std::shared_ptr<Additional> Clone() const override { return std::make_shared<Other>(); }
    } other;
    // A record of another type is an error for the caller to see, not merely unequal.
    EXPECT_THROW(a.IsEqual(other), std::bad_cast);
}

TEST(ZentroImageParams, NeedsRenderOwnChecksBeforeTheRasters)
{
    ZentroJobSettings s;
    auto p = MakeParams(s);
    bool asked = false;
    // The stub always answers that no render is needed and notes that it was asked. A true result
    // therefore comes from the parameters' own checks, and asked shows whether those settled the
    // matter first.
    auto raster = [&] { asked = true; return false; };

    auto n = MakeParams(s);
    EXPECT_FALSE(PreviewNeedsRender(n.get(), p.get(), raster));
    EXPECT_TRUE(asked);

    GetImageParams(n.get())->ColorBrightness = 1.1;
    asked = false;
    EXPECT_TRUE(PreviewNeedsRender(n.get(), p.get(), raster));
    EXPECT_FALSE(asked);

    // NaN never equals itself, so two records that both hold it still count as changed.
    GetImageParams(n.get())->ColorBrightness = std::numeric_limits<double>::quiet_NaN();
    GetImageParams(p.get())->ColorBrightness = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(PreviewNeedsRender(n.get(), p.get(), raster));

    EXPECT_TRUE(PreviewNeedsRender(n.get(), nullptr, raster));
    Viewer::RenderParams bare;
    EXPECT_TRUE(PreviewNeedsRender(&bare, p.get(), raster));

    // Underbase on: the choke alone falls to the raster's test, and with a
    // user colour to full equality.
    s.GenerateUnderbase = true;
    p = MakeParams(s);
    n = MakeParams(s);
    GetImageParams(n.get())->UnderbaseChoke = Quantity(0.01, Quantity::QUnit(Quantity::Inch));
    asked = false;
    EXPECT_FALSE(PreviewNeedsRender(n.get(), p.get(), raster));
    EXPECT_TRUE(asked);
    n->alphaHandling = p->alphaHandling = Viewer::kUserColor;
    EXPECT_TRUE(PreviewNeedsRender(n.get(), p.get(), raster));

    // Underbase switched on since the last render.
    s.GenerateUnderbase = false;
    p = MakeParams(s);
    // The new record keeps its underbase from above while the old one has none. Copying the choke
    // across removes that difference, so the switch itself must cause the render.
    GetImageParams(n.get())->UnderbaseChoke = GetImageParams(p.get())->UnderbaseChoke;
    n->alphaHandling = p->alphaHandling = Viewer::kOpaque;
    EXPECT_TRUE(PreviewNeedsRender(n.get(), p.get(), raster));

    // ICC intent counts only with ICC handling on.
    ZentroJobSettings t;
    t.ICCHandling = 0;
    p = MakeParams(t);
    n = MakeParams(t);
    GetImageParams(n.get())->ICCIntent = 0;
    EXPECT_FALSE(PreviewNeedsRender(n.get(), p.get(), raster));
    // Both records get the same handling, so only the intent set above still differs.
    GetImageParams(n.get())->ICCHandling = GetImageParams(p.get())->ICCHandling = 1;
    EXPECT_TRUE(PreviewNeedsRender(n.get(), p.get(), raster));
}

// An empty pointer receives a default record, a sole owner keeps its object and address, and a
// shared one is moved to a new object while the other holder keeps the old.
TEST(ZentroImageParams, MakeUniqueCopiesOnlySharedRecords)
{
    std::shared_ptr<Viewer::DisplayParams> none;
    MakeUnique(none);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->alphaHandling, Viewer::kUseAlpha);
    EXPECT_TRUE(none->views.empty());

    auto only = std::make_shared<Viewer::RenderParams>();
    auto* before = only.get();
    MakeUnique(only);
    EXPECT_EQ(only.get(), before);

    auto shared = only;
    MakeUnique(only);
    EXPECT_NE(only.get(), shared.get());
}

} // namespace zentro_image_params_test

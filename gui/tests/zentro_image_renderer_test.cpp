/*
 * Runs PreviewRenderer on small generated pictures and checks what it leaves behind. A fixture
 * writes a PNG into a temporary folder of its own; the render tests combine it with
 * ZentroJobSettings into RenderParams and render into an ImageHolder. The results are read back as
 * the list of stages run, the layers with their alpha handling, and single pixels. Expected
 * colours come from the drawn pattern or, for the ICC preview, from a Little CMS transform built
 * in the test. The last test needs no picture and checks two helper functions alone.
 */
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/image.h>

#include "gui/design/zentro_image_renderer.h"
#include "image/formats.h"
#include "image/image.h"

// This file's own names: test files are compiled together in batches.
namespace zentro_image_renderer_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// gtest makes a new fixture object for each test, so a test may point `png` at another file
// without affecting the others. It must do so before it calls Params, which copies the path.
struct PreviewRender : ::testing::Test {
    // unique_path replaces each % with a random hexadecimal digit, so runs side by side do not
    // delete each other's folder in TearDown.
    fs::path dir = fs::temp_directory_path() / fs::unique_path("preview-render-%%%%-%%%%");
    std::string png;

    void SetUp() override
    {
        // The initializer of a static runs once per process, however many tests call SetUp.
        // wxWidgets needs its PNG handler registered before SaveFile below can work.
        static bool once = [] {
            Image::RegisterImageFormats();
            wxInitAllImageHandlers();
            return true;
        }();
        (void)once;
        fs::create_directories(dir);
        // 101 x 51 pixels: red left half, blue right half; alpha 0 in the
        // top-left quarter.
        wxImage img(101, 51, false);
        // Creates the alpha channel, which the per-pixel SetAlpha in the loop requires.
        img.SetAlpha();
        for (int y = 0; y < 51; ++y)
            for (int x = 0; x < 101; ++x) {
                // Column 49 is the last red one and column 50 the first blue one, so the halves
                // are 50 and 51 pixels wide.
                img.SetRGB(x, y, x < 50 ? 255 : 0, 0, x < 50 ? 0 : 255);
                img.SetAlpha(x, y, (x < 50 && y < 25) ? 0 : 255);
            }
        png = (dir / "design.png").string();
        // A fatal failure here makes gtest skip the test body, but TearDown still runs and removes
        // the folder.
        ASSERT_TRUE(img.SaveFile(png, wxBITMAP_TYPE_PNG));
    }
    void TearDown() override { fs::remove_all(dir); }

    // Builds the parameters for one render of `png`. The document is shared with the test, which
    // can inspect its states after the render.
    std::shared_ptr<Viewer::RenderParams> Params(const ZentroJobSettings& s, const std::shared_ptr<Image::ImageAPI>& doc)
    {
        auto p = std::make_shared<Viewer::RenderParams>();
        auto my = std::make_shared<ZentroImageParams>(s);
        my->m_pDocument = doc;
        // The job's own part travels in m_pAdditional and the tests reach it again through
        // GetImageParams. A render without it answers false, as FailuresAnswerFalse checks.
        p->m_pAdditional = my;
        p->source = png;
        p->alphaHandling = BackgroundToAlpha(s.ImageBackground);
        // Item and output resolution are equal, and so are item and display size below, so tests
        // can address layer pixels by their source coordinates.
        p->m_dimItemRes = Dimension(100.0, kDpi);
        p->m_qResolution = Quantity(100.0, kDpi);
        p->m_dimItemSize = Dimension(101, 51, Quantity::QUnit(Quantity::Pixels));
        p->m_dimDisplaySize = p->m_dimItemSize;
        p->views = DesignViews::ForSettings(s);
        return p;
    }

    // A target whose holder shows the main layer with `alpha`, composed on
    // white; `composed`, when given, counts the compositions.
    static PreviewTarget MainLayerTarget(Viewer::ImageHolder& holder, Viewer::AlphaHandling alpha,
                                         int* composed = nullptr)
    {
        auto display = std::make_shared<Viewer::DisplayParams>();
        display->AddLayer(DesignViews::Main(), Viewer::LayerInfo(DesignViews::Main(), 0, 1.0));
        display->alphaHandling = alpha;
        holder.SetDisplayParams(display);
        PreviewTarget target;
        // A plain pointer, like the captured `composed` below: the holder and the counter must
        // outlive the target, so tests declare them first.
        target.holder = &holder;
        target.compose = [composed](Viewer::ImageHolder& h) {
            if (composed)
                ++*composed;
            h.Compose({{Viewer::Key(), *wxWHITE}}, true);
            return true;
        };
        return target;
    }
};

} // namespace

TEST_F(PreviewRender, RendersTheColourLayerAndReusesTheLoadedState)
{
    auto doc = std::make_shared<Image::ImageAPI>();
    // Reads only the information; the pixels are left to the renderer, whose first stage is then
    // the Loader.
    ASSERT_TRUE(doc->ReadInfo(fs::path(png).wstring()));
    ZentroJobSettings s;
    s.ImageBackground = 1;
    auto params = Params(s, doc);
    Viewer::ImageHolder holder;
    int composed = 0;
    PreviewTarget target = MainLayerTarget(holder, Viewer::kUseAlpha, &composed);
    auto worker = std::make_shared<Progress::Worker>("render");
    PreviewRenderer renderer;
    ASSERT_TRUE(renderer.Render(params, target, *worker));
    // Compares the whole list, so a missing, extra or reordered stage fails the test.
    EXPECT_EQ(renderer.GetStagesRun(),
              (std::vector<std::string>{"Loader", "Resampler", "Preview creator", "Bitmap creator"}));
    // The worker was made as "render"; Render gives it this name.
    EXPECT_EQ(worker->GetName(), "Renderer");
    EXPECT_EQ(composed, 1);
    EXPECT_TRUE(holder.HasLayers());
    EXPECT_TRUE(holder.LayerHasHandling(DesignViews::Main(), Viewer::kUseAlpha));
    unsigned char r, g, b;
    // Pixel 80 x 40 lies in the opaque blue half, drawn as 0, 0, 255. The bounds are loose because
    // the test is about the right layer, not exact colour.
    ASSERT_TRUE(holder.GetPixelColour(DesignViews::Main(), 80, 40, r, g, b));
    EXPECT_LT(r, 60);
    EXPECT_GT(b, 150);

    // A second render starts from the loaded state: no loader stage.
    GetImageParams(params.get())->ColorBrightness = 1.2;
    ASSERT_TRUE(renderer.Render(params, target, *worker));
    // Only the first stage is checked: the brightness change brings in the Adjuster, and the
    // Loader is gone.
    EXPECT_EQ(renderer.GetStagesRun().front(), "Adjuster");
    // The adjusted result must not replace state 1, or each further render would start from
    // colours already adjusted.
    auto first = doc->GetImage(1);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->GetClass(Image::Class::Print)) << "state 1 stays the loaded image";
}

TEST_F(PreviewRender, StagesFollowTheSettings)
{
    auto doc = std::make_shared<Image::ImageAPI>();
    ASSERT_TRUE(doc->ReadInfo(fs::path(png).wstring()));
    ZentroJobSettings s;
    s.ImageBackground = 2;
    // A quantity without a unit is a fraction of the picture: 0.9 falls near column 90, row 45, in
    // the blue half.
    s.AlphaPoint = Dimension(0.9, 0.9, Quantity::QUnit());
    s.GenerateHighlight = true;
    s.GenerateUnderbase = true;
    auto params = Params(s, doc);
    Viewer::ImageHolder holder;
    PreviewTarget target;
    // No compose callback is set, and Render must still succeed.
    target.holder = &holder;
    auto worker = std::make_shared<Progress::Worker>("render");
    PreviewRenderer renderer;
    ASSERT_TRUE(renderer.Render(params, target, *worker));
    EXPECT_EQ(renderer.GetStagesRun(),
              (std::vector<std::string>{"Loader", "Alpha creator", "Highlight creator", "White creator",
                                        "White preview creator", "Resampler", "Preview creator", "Bitmap creator"}));
    EXPECT_TRUE(holder.LayerHasHandling(DesignViews::BackingWhite(), Viewer::kUserColor));
    EXPECT_TRUE(holder.LayerHasHandling(DesignViews::Highlight(), Viewer::kUserColor));
    EXPECT_EQ(renderer.GetIccConversions(), 0) << "no display profile: no colour conversion";
}

// Background removal before a point is picked: the transparency grows
// from the corner pixel 0 x 0, as the print job's image road does it, so
// the black frame shows transparent in the preview and does not print.
TEST_F(PreviewRender, BackgroundRemovalWithoutAPickedPointStartsAtTheCorner)
{
    // The false argument leaves the pixels uncleared, so the loops have to set each one.
    wxImage img(101, 51, false);
    for (int y = 0; y < 51; ++y)
        for (int x = 0; x < 101; ++x) {
            // The frame is 10 pixels wide: columns 0 to 9 and 91 to 100, rows 0 to 9 and 41 to 50.
            const bool frame = x < 10 || y < 10 || x >= 91 || y >= 41;
            img.SetRGB(x, y, frame ? 0 : 255, 0, 0);
        }
    png = (dir / "framed.png").string();
    ASSERT_TRUE(img.SaveFile(png, wxBITMAP_TYPE_PNG));

    for (const int mode : {2, 3}) {
        // A new document for each mode, since a document already loaded would let the render skip
        // stages.
        auto doc = std::make_shared<Image::ImageAPI>();
        ASSERT_TRUE(doc->ReadInfo(fs::path(png).wstring()));
        ZentroJobSettings s;
        s.ImageBackground = mode;
        // Negative coordinates mean that no point was picked.
        s.AlphaPoint = Dimension(-1.0, -1.0, Quantity::QUnit(Quantity::Pixels));
        auto params = Params(s, doc);
        Viewer::ImageHolder holder;
        PreviewTarget target = MainLayerTarget(holder, BackgroundToAlpha(mode));
        auto worker = std::make_shared<Progress::Worker>("render");
        PreviewRenderer renderer;
        ASSERT_TRUE(renderer.Render(params, target, *worker)) << mode;
        const auto stages = renderer.GetStagesRun();
        EXPECT_NE(std::find(stages.begin(), stages.end(), "Alpha creator"), stages.end()) << mode;
        wxImage shown;
        ASSERT_TRUE(holder.GetLayerImage(shown, DesignViews::Main(), BackgroundToAlpha(mode))) << mode;
        ASSERT_TRUE(shown.HasAlpha()) << mode;
        // Together these two show that the removal starts at the corner and stops at the colour
        // edge: the frame is clear, the red centre stays opaque.
        EXPECT_EQ(shown.GetAlpha(0, 0), 0) << mode;
        EXPECT_EQ(shown.GetAlpha(shown.GetWidth() / 2, shown.GetHeight() / 2), 255) << mode;
    }
}

TEST_F(PreviewRender, FailuresAnswerFalse)
{
    PreviewRenderer renderer;
    Viewer::ImageHolder holder;
    PreviewTarget target;
    target.holder = &holder;
    auto worker = std::make_shared<Progress::Worker>("render");
    // No parameters part.
    auto bare = std::make_shared<Viewer::RenderParams>();
    EXPECT_FALSE(renderer.Render(bare, target, *worker));
    // A file that does not load.
    auto doc = std::make_shared<Image::ImageAPI>();
    ZentroJobSettings s;
    auto params = Params(s, doc);
    // Set after Params, which would otherwise put the existing PNG back as the source.
    params->source = (dir / "missing.png").string();
    EXPECT_FALSE(renderer.Render(params, target, *worker));
    // A display profile with no colour profile named.
    params = Params(s, doc);
    GetImageParams(params.get())->m_pDisplayProfile =
        std::make_shared<ICCProfile>("d", std::make_shared<std::vector<unsigned char>>(4, 0), 4);
    EXPECT_FALSE(renderer.Render(params, target, *worker));
    // Checked once after all three failures: none of them may leave a layer in the holder.
    EXPECT_FALSE(holder.HasLayers());
}

// ICC preview on: the colour layer shows the design as printed on the press
// profile and seen through the display profile, the same as Little CMS's
// transform through the input, press and display profiles.
TEST_F(PreviewRender, IccPreviewShowsTheProofedColours)
{
    // Blocks of 10 x 10 pixels in 10 x 5 colours, no transparency.
    wxImage img(100, 50, false);
    // The largest indices, 9 and 4, give 252, 240 and 30, so no channel overflows a byte.
    auto blockColour = [](int bx, int by, unsigned char* c) {
        c[0] = static_cast<unsigned char>(bx * 28);
        c[1] = static_cast<unsigned char>(by * 60);
        c[2] = static_cast<unsigned char>(255 - bx * 25);
    };
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) {
            unsigned char c[3];
            // Integer division picks the block: pixel 57 x 23 is in block 5, 2 and gets 140, 120,
            // 130.
            blockColour(x / 10, y / 10, c);
            img.SetRGB(x, y, c[0], c[1], c[2]);
        }
    // Stored in the PNG so that the picture's own resolution agrees with the 100 dpi in Params.
    img.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    img.SetOption(wxIMAGE_OPTION_RESOLUTIONX, 100);
    img.SetOption(wxIMAGE_OPTION_RESOLUTIONY, 100);
    png = (dir / "blocks.png").string();
    ASSERT_TRUE(img.SaveFile(png, wxBITMAP_TYPE_PNG));

    const auto srgb = Image::BuiltinSRGB();
    const auto press = Image::BuiltinCMYK();
    ASSERT_TRUE(srgb && press);
    const std::string pressFile = (dir / "press.icc").string();
    {
        // The settings name the press profile by path, so it needs a file. The inner block closes
        // the stream, which flushes the data before Render reads it.
        std::ofstream out(pressFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(press->GetData()), static_cast<std::streamsize>(press->GetSize()));
    }

    auto doc = std::make_shared<Image::ImageAPI>();
    ASSERT_TRUE(doc->ReadInfo(fs::path(png).wstring()));
    ZentroJobSettings s;
    s.ImageBackground = 0;
    s.ICCHandling = 1;
    s.ColorICCProfile = pressFile;
    auto params = Params(s, doc);
    // Params fills in the size of the fixture's 101 x 51 picture; this one is 100 x 50.
    params->m_dimItemSize = Dimension(100, 50, Quantity::QUnit(Quantity::Pixels));
    params->m_dimDisplaySize = params->m_dimItemSize;
    auto bytes = std::make_shared<std::vector<unsigned char>>(srgb->GetData(), srgb->GetData() + srgb->GetSize());
    GetImageParams(params.get())->SetInputProfile(std::make_shared<ICCProfile>("", bytes, bytes->size()));
    // Input and display share one profile, so colour differences come from the trip through the
    // press profile.
    GetImageParams(params.get())->m_pDisplayProfile = GetImageParams(params.get())->GetInputProfile();

    Viewer::ImageHolder holder;
    PreviewTarget target = MainLayerTarget(holder, Viewer::kOpaque);
    auto worker = std::make_shared<Progress::Worker>("render");
    PreviewRenderer renderer;
    ASSERT_TRUE(renderer.Render(params, target, *worker));
    EXPECT_EQ(renderer.GetIccConversions(), 1) << "one pass through the proof link";

    // The reference: Little CMS's own transform, input -> press -> press ->
    // display, perceptual, on the block colours.
    cmsHPROFILE in = cmsOpenProfileFromMem(srgb->GetData(), static_cast<cmsUInt32Number>(srgb->GetSize()));
    cmsHPROFILE pr = cmsOpenProfileFromMem(press->GetData(), static_cast<cmsUInt32Number>(press->GetSize()));
    ASSERT_TRUE(in && pr);
    // The press profile stands twice: first as the destination from RGB to CMYK, then as the
    // source from CMYK back to RGB.
    cmsHPROFILE chain[4] = {in, pr, pr, in};
    cmsHTRANSFORM proof = cmsCreateMultiprofileTransform(chain, 4, TYPE_RGB_8, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_TRUE(proof);
    int changed = 0;
    for (int by = 0; by < 5; ++by)
        for (int bx = 0; bx < 10; ++bx) {
            unsigned char source[3], expected[3], shown[3];
            blockColour(bx, by, source);
            cmsDoTransform(proof, source, expected, 1);
            // Samples the block's centre, away from edges where resampling could mix neighbours:
            // block 3, 2 is read at 35 x 25.
            ASSERT_TRUE(holder.GetPixelColour(DesignViews::Main(), bx * 10 + 5, by * 10 + 5, shown[0], shown[1],
                                              shown[2]));
            for (int c = 0; c < 3; ++c) {
                // Two levels are left for rounding differences between the two ways of computing.
                EXPECT_LE(std::abs(int(shown[c]) - int(expected[c])), 2)
                    << "block " << bx << "," << by << " channel " << c << ": shown " << int(shown[c])
                    << ", Little CMS " << int(expected[c]);
                // Counts channels, at most 150. If the profiles barely moved the colours, a render
                // without conversion could pass the comparison above.
                if (std::abs(int(shown[c]) - int(source[c])) > 4)
                    ++changed;
            }
        }
    EXPECT_GT(changed, 10) << "the press gamut changes the colours";
    // Each handle is closed once, although the chain lists it twice.
    cmsDeleteTransform(proof);
    cmsCloseProfile(in);
    cmsCloseProfile(pr);
}

TEST(PreviewRendererRules, HighlightLevelsAndAlphaPoints)
{
    // 50 percent of 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(HighlightLevel(50), 127);
    EXPECT_EQ(HighlightLevel(100), 255);
    EXPECT_EQ(HighlightLevel(0), 0);
    int x = 0, y = 0;
    // Half of 101 x 51 is the middle pixel, with 50 columns and 25 rows on either side.
    AlphaPointPixel(Dimension(0.5, 0.5, Quantity::QUnit()), 101, 51, x, y);
    EXPECT_EQ(x, 50);
    EXPECT_EQ(y, 25);
}

} // namespace zentro_image_renderer_test

// The design preview's render (PreviewRenderer, the design window's
// DoRender) of a 14 x 18 in design, 6000 x 8000 RGB pixels with alpha, with
// underbase and highlight, ICC preview off and on, against the plainest
// road to the same preview: loading the same file at the item resolution
// and resampling it to the zoom.  Each side runs in a forked child of its
// own (its peak RSS is its own) and times only its render or its load and
// resample; the sides alternate in pairs (bench_pairs.h).
//
// Targets: render / reference <= 3 with ICC preview off, <= 5 with it on.
#include "bench_args.h"
#include "bench_pairs.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <wx/image.h>
#include <wx/init.h>

#include "gui/design/zentro_image_params.h"
#include "gui/design/zentro_image_renderer.h"
#include "image/formats.h"
#include "image/image.h"

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

const char* const kUsage =
    "usage: bench_preview [rounds [width height]]\n"
    "  rounds: alternating pairs per case (default 5, at least 5)\n"
    "  width height: the picture in pixels (default 6000 8000)\n";

// Writes the test picture: a gradient with a transparent band on the left
// and the top, at the resolution of a 14 in wide design.
bool MakePicture(const std::string& png, int width, int height)
{
    wxImage img(width, height, false);
    img.SetAlpha();
    unsigned char* rgb = img.GetData();
    unsigned char* alpha = img.GetAlpha();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            rgb[3 * i] = static_cast<unsigned char>(x * 255 / width);
            rgb[3 * i + 1] = static_cast<unsigned char>(y * 255 / height);
            rgb[3 * i + 2] = static_cast<unsigned char>((x + y) & 255);
            alpha[i] = (x < width / 8 || y < height / 8) ? 0 : 255;
        }
    img.SetOption(wxIMAGE_OPTION_RESOLUTION, width / 14);
    img.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    return img.SaveFile(png, wxBITMAP_TYPE_PNG);
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 3);
    const int rounds = static_cast<int>(args.Int(0, 5, 5, 100));
    const int width = static_cast<int>(args.Int(1, 6000, 16, 20000));
    const int height = static_cast<int>(args.Int(2, 8000, 16, 20000));
    wxInitializer toolkit;
    wxImage::AddHandler(new wxPNGHandler);
    Image::RegisterImageFormats();

    const fs::path dir = fs::temp_directory_path() / fs::unique_path("bench-preview-%%%%%%");
    fs::create_directories(dir);
    const std::string png = (dir / "design.png").string();
    // Made in a child: the picture's pixels never live in this process, so
    // the children forked from it do not start with them.
    if (!BenchPairs::InChild([&] { return MakePicture(png, width, height); }).ok) {
        std::fprintf(stderr, "bench_preview: could not write %s\n", png.c_str());
        fs::remove_all(dir);
        return 1;
    }

    // The item resolution (at most 2000 pixels a side) and the zoom of a
    // viewer about 900 pixels high for the 18 in platen.
    const Quantity::QUnit dpi = Quantity::QUnit::DotsPerInch;
    const double imageDpi = width / 14.0;
    const int n = ItemResolutionDivisor(width, height);
    const Dimension itemRes(imageDpi / n, dpi);
    const double zoom = 50.0;
    const Dimension size(14.0, 18.0, Quantity::QUnit(Quantity::Inch));

    auto makeParams = [&](bool icc, const std::shared_ptr<Image::ImageAPI>& doc) {
        ZentroJobSettings s;
        s.ImageBackground = 1;
        s.GenerateUnderbase = true;
        s.GenerateHighlight = true;
        s.ICCHandling = 1;
        s.OutputSize = size;
        auto my = std::make_shared<ZentroImageParams>(s);
        my->m_pDocument = doc;
        if (icc) {
            const auto srgb = Image::BuiltinSRGB();
            auto bytes = std::make_shared<std::vector<unsigned char>>(srgb->GetData(), srgb->GetData() + srgb->GetSize());
            my->SetInputProfile(std::make_shared<ICCProfile>("", bytes, bytes->size()));
            my->m_pDisplayProfile = my->GetInputProfile();
            const fs::path press =
                fs::absolute(fs::path(argv[0]).parent_path() / "data" / "profiles" / "Lumafil.icc");
            my->ColorICCProfile = press.string();
            my->UnderbaseICCProfile = press.string();
        }
        auto p = std::make_shared<Viewer::RenderParams>();
        p->m_pAdditional = my;
        p->source = png;
        p->alphaHandling = Viewer::kUseAlpha;
        p->m_dimItemRes = itemRes;
        p->m_qResolution = Quantity(zoom, dpi);
        p->m_dimItemSize = size;
        p->m_dimDisplaySize = size;
        p->views = DesignViews::ForSettings(s);
        return p;
    };

    // One render, timed alone (the document's header read and the target's
    // set-up are not counted).
    auto render = [&](bool icc) {
        return BenchPairs::InChild([&] {
            auto doc = std::make_shared<Image::ImageAPI>();
            doc->ReadInfo(fs::path(png).wstring());
            Viewer::ImageHolder holder;
            auto display = std::make_shared<Viewer::DisplayParams>();
            display->AddLayer(DesignViews::Combined(), Viewer::LayerInfo(DesignViews::Main(), 0, 1.0));
            display->alphaHandling = Viewer::kUseAlpha;
            holder.SetDisplayParams(display);
            PreviewTarget target;
            target.holder = &holder;
            target.compose = [](Viewer::ImageHolder& h) {
                h.Compose({{Viewer::Key(), *wxWHITE}}, true);
                return true;
            };
            auto worker = std::make_shared<Progress::Worker>("bench");
            PreviewRenderer renderer;
            const auto t0 = BenchPairs::Now();
            if (!renderer.Render(makeParams(icc, doc), target, *worker)) {
                std::fprintf(stderr, "bench_preview: the render failed (ICC preview %s)\n", icc ? "on" : "off");
                return false;
            }
            return BenchPairs::Tell({BenchPairs::Since(t0)});
        });
    };
    auto reference = [&] {
        return BenchPairs::InChild([&] {
            Image::ImageAPI doc;
            const auto t0 = BenchPairs::Now();
            doc.Load(png, itemRes);
            doc.Resample(Dimension(zoom, dpi));
            return BenchPairs::Tell({BenchPairs::Since(t0)});
        });
    };

    std::printf("picture %d x %d, item resolution %.1f dpi (n = %d), zoom %.0f dpi\n", width, height,
                imageDpi / n, n, zoom);
    const bool ok =
        BenchPairs::Run("DoRender, ICC preview off (target <= 3)", "load+resample", rounds,
                        [&] { return render(false); }, reference) &&
        BenchPairs::Run("DoRender, ICC preview on (target <= 5)", "load+resample", rounds,
                        [&] { return render(true); }, reference);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}

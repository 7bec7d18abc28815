// bench_viewer: the viewer's image work against natural references.
//
//   bench_viewer [rounds] [preview]
//     rounds   pairs of alternating runs (default 5, at least 5)
//     preview  the preview's longer side in pixels (default 2000); the
//              image has the 14 x 18 in platen's aspect
//
// Three measures; rotate and compose with each side in a forked child (so
// its peak RSS is its own; alternating pairs, bench_pairs.h):
//   rotate   a quarter turn of the RGB preview: the image holder's
//            RotateBuffer against wxImage::Rotate90 (goal <= 1.2x);
//   compose  three layers (normal, screen, multiply) composed by the image
//            holder against a plain loop doing the same integer formulas
//            over the same bytes (goal <= 1.5x).
//   paint    (needs DISPLAY) an item with the preview on a 14 x 18 in platen
//            in a 1600 x 1200 window: the item's paint from its cached
//            bitmap against wxDC::DrawBitmap of the same bitmap into the
//            same memory DC (goal <= 1.2x); in this process, which holds
//            the display connection, 20 paints a round, the sides
//            alternating, so the peak shown is the process's.
// Outputs are compared once before timing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/init.h>

#include "bench_args.h"
#include "bench_pairs.h"
#include "widgets/image_holder.h"
#include "widgets/render_queue.h"
#include "widgets/viewer_item.h"

using namespace Velbrook;
using namespace Velbrook::Viewer;

namespace {

const char* kUsage =
    "usage: bench_viewer [rounds] [preview]\n"
    "  rounds   pairs of alternating runs (default 5, at least 5)\n"
    "  preview  longer side of the preview in pixels (default 2000, 16..8000)\n";

struct Sample {
    double ms = 0;
    double peakMiB = 0;
};

Bytes Pattern(int w, int h, int seed)
{
    auto data = std::make_shared<std::vector<unsigned char>>(static_cast<std::size_t>(w) * h * 3);
    for (std::size_t i = 0; i < data->size(); ++i)
        (*data)[i] = static_cast<unsigned char>((i * 31 + seed * 17) ^ (i >> 7));
    return data;
}

void Report(const char* name, std::vector<Sample>& ours, std::vector<Sample>& ref)
{
    auto stats = [](std::vector<Sample>& v, double& mn, double& med, double& mx, double& rss) {
        std::vector<double> ms;
        rss = 0;
        for (const Sample& s : v) {
            ms.push_back(s.ms);
            rss = std::max(rss, s.peakMiB);
        }
        std::sort(ms.begin(), ms.end());
        mn = ms.front(), med = ms[ms.size() / 2], mx = ms.back();
    };
    double a0, a1, a2, ar, b0, b1, b2, br;
    stats(ours, a0, a1, a2, ar);
    stats(ref, b0, b1, b2, br);
    std::printf("%-8s ours min/median/max %.2f/%.2f/%.2f ms peak %.1f MiB | reference %.2f/%.2f/%.2f ms peak %.1f MiB"
                " | ratio of medians %.2f\n",
                name, a0, a1, a2, ar, b0, b1, b2, br, a1 / b1);
}

// The least a raster item needs of its viewer: a fixed zoom.
class BenchHost : public ViewerHost {
public:
    explicit BenchHost(double zoom) : m_zoom(zoom, Quantity::QUnit::DotsPerInch) {}
    double GetZoom() const override { return m_zoom.GetValue(); }
    Quantity& GetZoomQuantity() override { return m_zoom; }
    Dimension GetMediumSize() const override { return Dimension(14.0, 18.0, Quantity::QUnit(Quantity::Inch)); }
    void GetMediumPixelSize(int& width, int& height) const override
    {
        width = static_cast<int>(14 * m_zoom.GetValue() + 0.5);
        height = static_cast<int>(18 * m_zoom.GetValue() + 0.5);
    }
    MediumColours GetMediumColours() const override { return {{Key(""), *wxWHITE}}; }
    void RefreshViewer() override {}
    void StartRenderTimer() override {}
    bool IsInteracting() const override { return false; }
    bool IsMainThread() const override { return true; }
    bool ContainsItem(const Item*) const override { return true; }
    void SendViewerEvent(const ViewerEventInfo&) override {}
    std::shared_ptr<RenderQueue> GetRenderQueue() override { return nullptr; }
    void RenderFinished(const std::shared_ptr<RenderInfo>&, const std::shared_ptr<Item>&) override {}

private:
    Quantity m_zoom;
};

double PeakMiB()
{
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024.0;
}

// The paint measure; false when there is no display.
bool MeasurePaint(int rounds, const Bytes& preview, int w, int h, std::vector<Sample>& ours, std::vector<Sample>& ref)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    static int argc = 1;
    static char name[] = "bench_viewer";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp());
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit())
        return false;
    {
        // 1600 x 1200 window less 25-pixel rulers: the platen's zoom.
        const double zoom = std::min((1600 - 25) / 14.0, (1200 - 25) / 18.0);
        auto host = std::make_shared<BenchHost>(zoom);
        const Quantity::QUnit inch(Quantity::Inch);
        auto raster = std::make_shared<Raster>(host, boost::any(), nullptr);
        raster->SetImageSize(Dimension(14.0, 18.0, inch));
        raster->SetPosition(Dimension(0.0, 0.0, inch));
        raster->SetSize(Dimension(14.0, 18.0, inch));
        auto params = std::make_shared<RenderParams>();
        params->views = {Key("")};
        auto display = std::make_shared<DisplayParams>();
        display->AddLayer(Key(""), LayerInfo(Key("a"), 0, 1.0));
        raster->Holder().SetDisplayParams(display);
        raster->Holder().SetLayerImage(Key("a"), preview, w, h, params);
        raster->Holder().Compose(host->GetMediumColours(), false);
        ImageHolder::ComposedView composed;
        if (!raster->Holder().GetComposedView(Key(""), composed))
            return false;
        const ViewerGeometry::Rect r = raster->GetPixelRect();
        wxBitmap target(1600, 1200, 24);
        wxMemoryDC dc(target);
        raster->Draw(dc, Key(""));   // makes and caches the item's bitmap
        const wxBitmap same(composed.image.Scale(r.w, r.h, wxIMAGE_QUALITY_NORMAL));
        constexpr int kPaints = 20;
        auto time = [](const std::function<void()>& paint) {
            const auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < kPaints; ++i)
                paint();
            Sample s;
            s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / kPaints;
            s.peakMiB = PeakMiB();
            return s;
        };
        auto paintOurs = [&] { raster->Draw(dc, Key("")); };
        auto paintRef = [&] { dc.DrawBitmap(same, r.x, r.y, true); };
        for (int i = 0; i < rounds; ++i) {
            if (i % 2 == 0) {
                ours.push_back(time(paintOurs));
                ref.push_back(time(paintRef));
            } else {
                ref.push_back(time(paintRef));
                ours.push_back(time(paintOurs));
            }
        }
        dc.SelectObject(wxNullBitmap);
    }
    wxEntryCleanup();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    const int rounds = args.Int(0, 5, 5);
    const int side = args.Int(1, 2000, 16, 8000);
    const int h = side, w = static_cast<int>(side * 14.0 / 18.0);
    const Bytes a = Pattern(w, h, 1), b = Pattern(w, h, 2), c = Pattern(w, h, 3);
    // The paint first, in this process with the toolkit's GUI set up and
    // cleaned up again before the forked measures.
    std::vector<Sample> paintOurs, paintRef;
    const bool painted = MeasurePaint(rounds, a, w, h, paintOurs, paintRef);
    wxInitializer init;

    // Same results first.
    {
        int ow, oh;
        Bytes ours = RotateBuffer(a->data(), w, h, 3, 90, ow, oh);
        wxImage ref = wxImage(w, h, a->data(), true).Rotate90(true);
        if (ow != ref.GetWidth() || oh != ref.GetHeight() ||
            !std::equal(ours->begin(), ours->end(), ref.GetData())) {
            std::fprintf(stderr, "rotation results differ\n");
            return 1;
        }
    }
    auto params = std::make_shared<RenderParams>();
    params->views = {Key("combined")};
    auto display = std::make_shared<DisplayParams>();
    display->AddLayer(Key("combined"), LayerInfo(Key("a"), 0, 1.0));
    display->AddLayer(Key("combined"), LayerInfo(Key("b"), 1, 0.7));
    display->AddLayer(Key("combined"), LayerInfo(Key("c"), 2, 0.5));
    auto composeOurs = [&]() -> wxImage {
        ImageHolder holder;
        holder.SetDisplayParams(display);
        holder.SetLayerImage(Key("a"), a, w, h, params);
        holder.SetLayerImage(Key("b"), b, w, h, params);
        holder.SetLayerImage(Key("c"), c, w, h, params);
        holder.Compose({{Key(""), *wxWHITE}}, false);
        ImageHolder::ComposedView view;
        holder.GetComposedView(Key("combined"), view);
        return view.image;
    };
    auto composeRef = [&]() -> std::vector<unsigned char> {
        const std::size_t n = static_cast<std::size_t>(w) * h * 3;
        std::vector<unsigned char> r(n);
        const int e1 = 255, e2 = static_cast<int>(0.7 * 255 + 0.5), e3 = static_cast<int>(0.5 * 255 + 0.5);
        const unsigned char* pa = a->data();
        const unsigned char* pb = b->data();
        const unsigned char* pc = c->data();
        for (std::size_t i = 0; i < n; ++i) {
            int d = 255;
            d = (d * (255 - e1) + pa[i] * e1) / 255;
            int t = 255 - (255 - pb[i]) * (255 - d) / 255;
            d = (d * (255 - e2) + t * e2) / 255;
            t = pc[i] * d / 255;
            r[i] = static_cast<unsigned char>((d * (255 - e3) + t * e3) / 255);
        }
        return r;
    };
    {
        const wxImage ours = composeOurs();
        const std::vector<unsigned char> ref = composeRef();
        if (!ours.IsOk() || !std::equal(ref.begin(), ref.end(), ours.GetData())) {
            std::fprintf(stderr, "composition results differ\n");
            return 1;
        }
    }
    std::printf("preview %d x %d, one thread each side\n", w, h);
    const bool ok =
        BenchPairs::Run(
            "rotate", "wxImage::Rotate90", rounds,
            [&] {
                return BenchPairs::Timed([&] {
                    int ow, oh;
                    return RotateBuffer(a->data(), w, h, 3, 90, ow, oh) != nullptr;
                });
            },
            [&] { return BenchPairs::Timed([&] { return wxImage(w, h, a->data(), true).Rotate90(true).IsOk(); }); }) &&
        BenchPairs::Run(
            "compose", "plain loop", rounds, [&] { return BenchPairs::Timed([&] { return composeOurs().IsOk(); }); },
            [&] { return BenchPairs::Timed([&] { return !composeRef().empty(); }); });
    if (!ok)
        return 1;
    if (painted)
        Report("paint", paintOurs, paintRef);
    else
        std::printf("paint    skipped: no display\n");
    return 0;
}

// bench_viewer: the viewer's image work against natural references.
//
//   bench_viewer [rounds] [preview]
//     rounds   pairs of alternating runs (default 5, at least 5)
//     preview  the preview's longer side in pixels (default 2000); the
//              image has the 14 x 18 in platen's aspect
//
// Two measures, each side in a forked child (so its peak RSS is its own):
//   rotate   a quarter turn of the RGB preview: the image holder's
//            RotateBuffer against wxImage::Rotate90 (goal <= 1.2x);
//   compose  three layers (normal, screen, multiply) composed by the image
//            holder against a plain loop doing the same integer formulas
//            over the same bytes (goal <= 1.5x).
// Outputs are compared once before timing. Not measured here: painting from
// the cached bitmap against wxDC::DrawBitmap (needs a display).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/init.h>

#include "bench_args.h"
#include "widgets/image_holder.h"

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

Sample InChild(const std::function<void()>& work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const auto t0 = std::chrono::steady_clock::now();
        work();
        Sample s;
        s.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        rusage ru;
        getrusage(RUSAGE_SELF, &ru);
        s.peakMiB = ru.ru_maxrss / 1024.0;
        ssize_t n = write(fds[1], &s, sizeof s);
        (void)n;
        _exit(0);
    }
    close(fds[1]);
    Sample s;
    ssize_t n = read(fds[0], &s, sizeof s);
    (void)n;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return s;
}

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

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    const int rounds = args.Int(0, 5, 5);
    const int side = args.Int(1, 2000, 16, 8000);
    wxInitializer init;
    const int h = side, w = static_cast<int>(side * 14.0 / 18.0);
    const Bytes a = Pattern(w, h, 1), b = Pattern(w, h, 2), c = Pattern(w, h, 3);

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
    std::vector<Sample> rotOurs, rotRef, compOurs, compRef;
    for (int i = 0; i < rounds; ++i) {
        auto ours = [&] {
            int ow, oh;
            RotateBuffer(a->data(), w, h, 3, 90, ow, oh);
        };
        auto ref = [&] { wxImage(w, h, a->data(), true).Rotate90(true); };
        if (i % 2 == 0) {
            rotOurs.push_back(InChild(ours));
            rotRef.push_back(InChild(ref));
        } else {
            rotRef.push_back(InChild(ref));
            rotOurs.push_back(InChild(ours));
        }
        if (i % 2 == 0) {
            compOurs.push_back(InChild([&] { composeOurs(); }));
            compRef.push_back(InChild([&] { composeRef(); }));
        } else {
            compRef.push_back(InChild([&] { composeRef(); }));
            compOurs.push_back(InChild([&] { composeOurs(); }));
        }
    }
    std::printf("preview %d x %d, %d rounds (one thread each side)\n", w, h, rounds);
    Report("rotate", rotOurs, rotRef);
    Report("compose", compOurs, compRef);
    return 0;
}

// Loading a 6000 x 8000 JPEG through the JPEG reader against `djpeg` of
// the same file to /dev/null, in the same run.
//   bench_jpeg [width height]
#include "bench_args.h"
#include "image/jpeg_loader.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

} // namespace

const char kUsage[] =
    "usage: bench_jpeg [width height]\n"
    "Loading a made RGB JPEG through the JPEG reader against djpeg to /dev/null.\n"
    "  width height  picture size in pixels (default 6000 8000)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    if (args.Count() == 1)
        args.Fail("give both width and height");
    const int width = int(args.Int(0, 6000, 1, 60000)), height = int(args.Int(1, 8000, 1, 60000));
    const std::string ppm = "/tmp/bench_jpeg.ppm", jpg = "/tmp/bench_jpeg.jpg";
    {
        std::FILE* f = std::fopen(ppm.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        std::vector<unsigned char> row(std::size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                row[x * 3] = static_cast<unsigned char>((x * 255) / width);
                row[x * 3 + 1] = static_cast<unsigned char>((y * 255) / height);
                row[x * 3 + 2] = static_cast<unsigned char>(((x ^ y) & 63) * 4);
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        std::fclose(f);
    }
    if (std::system(("cjpeg -quality 90 " + ppm + " > " + jpg).c_str()) != 0)
        return 1;
    std::remove(ppm.c_str());

    double ours = 1e9, reference = 1e9;
    JpegLoader loader;
    for (int run = 0; run < 3; ++run) {
        auto t0 = Clock::now();
        if (std::system(("djpeg " + jpg + " > /dev/null").c_str()) != 0)
            return 1;
        reference = std::min(reference, Seconds(t0));
        t0 = Clock::now();
        ImageAPI doc;
        auto cls = std::make_shared<Class>(Class::Print);
        if (!loader.Load(WidenPath(jpg), "image/jpeg", doc, cls, {}))
            return 1;
        ours = std::min(ours, Seconds(t0));
    }
    std::remove(jpg.c_str());
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("%d x %d RGB JPEG: JpegLoader %.3f s, djpeg %.3f s, ratio %.2f, peak RSS %.0f MiB\n", width,
                height, ours, reference, ours / reference, ru.ru_maxrss / 1024.0);
    return 0;
}

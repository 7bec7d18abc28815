// Loading a 6000 x 8000 JPEG through the JPEG reader against `djpeg` of
// the same file to /dev/null, in the same run: each side a whole process
// (djpeg started without a shell), alternating pairs, both peak sizes.
//   bench_jpeg [width height [rounds]]
#include "bench_args.h"
#include "bench_pairs.h"
#include "image/jpeg_loader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Velbrook::Image;

const char kUsage[] =
    "usage: bench_jpeg [width height [rounds]]\n"
    "Loading a made RGB JPEG through the JPEG reader against djpeg to /dev/null,\n"
    "each in a child process, alternating pairs; min / median / max, both peak sizes.\n"
    "  width height  picture size in pixels (default 6000 8000)\n"
    "  rounds        alternating pairs (default 5, 5 to 100)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 3);
    // A lone argument would be a width without its height. No arguments keep the defaults, and two
    // or three set the size.
    if (args.Count() == 1)
        args.Fail("give both width and height");
    // The upper bound of 60000 stays below 65,535, the most that JPEG's 16-bit size fields can
    // hold, and keeps x * 255 below well within int.
    const int width = int(args.Int(0, 6000, 1, 60000)), height = int(args.Int(1, 8000, 1, 60000));
    const int rounds = int(args.Int(2, 5, 5, 100));
    const std::string ppm = "/tmp/bench_jpeg.ppm", jpg = "/tmp/bench_jpeg.jpg";
    {
        std::FILE* f = std::fopen(ppm.c_str(), "wb");
        std::fprintf(f, "P6\n%d %d\n255\n", width, height);
        std::vector<unsigned char> row(std::size_t(width) * 3);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Red rises from left to right and green from top to bottom. At width 6000 the
                // last column gives 5999 * 255 / 6000 = 254.
                row[x * 3] = static_cast<unsigned char>((x * 255) / width);
                row[x * 3 + 1] = static_cast<unsigned char>((y * 255) / height);
                // Blue adds fine texture that changes from pixel to pixel, in steps of 4 from 0 to
                // 252: x = 5, y = 3 gives 6 * 4 = 24.
                row[x * 3 + 2] = static_cast<unsigned char>(((x ^ y) & 63) * 4);
            }
            std::fwrite(row.data(), 1, row.size(), f);
        }
        // Closing flushes the buffered rows, so it must come before cjpeg opens the file.
        std::fclose(f);
    }
    if (!BenchPairs::Program({"cjpeg", "-quality", "90", ppm}, jpg.c_str()).ok)
        return 1;
    std::remove(ppm.c_str());

    char name[96];
    std::snprintf(name, sizeof name, "%d x %d RGB JPEG load", width, height);
    const bool ok = BenchPairs::Run(
        name, "djpeg", rounds,
        [&] {
            // The loader and the document are created inside the child, so the memory they take
            // counts towards that process and not towards this one.
            return BenchPairs::InChild([&] {
                JpegLoader loader;
                ImageAPI doc;
                auto cls = std::make_shared<Class>(Class::Print);
                return loader.Load(WidenPath(jpg), "image/jpeg", doc, cls, {});
            });
        },
        [&] { return BenchPairs::Program({"djpeg", jpg}); });
    // Both sides read this file in every round, so it can go only after the last pair.
    std::remove(jpg.c_str());
    return ok ? 0 : 1;
}

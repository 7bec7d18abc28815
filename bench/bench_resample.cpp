// Bilinear resampling of a 3000 x 4000 CMYK plane, up by 2.4 and down by
// 0.37, with ResampleToFit against GraphicsMagick's triangle (bilinear)
// filter on the same pixels, and against a plain memcpy of the output bytes.
//
// GraphicsMagick runs as `gm convert` on raw CMYK files (started without a
// shell); its time includes reading and writing them, so ours is also set
// against a plain `gm convert` of the same files without resizing. Every
// side is a whole process (ours and memcpy in children forked from the
// process holding the pixels), alternating pairs, min / median / max and
// both peak sizes.
#include "bench_args.h"
#include "bench_pairs.h"
#include "image/resample.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace Velbrook::Image;

const char kUsage[] =
    "usage: bench_resample [rounds]\n"
    "Bilinear resampling of a 3000 x 4000 CMYK plane (x2.4 and x0.37) against gm\n"
    "convert -filter Triangle, gm convert without resizing and memcpy of the output,\n"
    "each side a whole process, alternating pairs; min / median / max, both peaks.\n"
    "  rounds  alternating pairs per comparison (default 5, 5 to 1000)\n";

int main(int argc, char** argv) {
    const int sw = 3000, sh = 4000, ch = 4;
    const BenchArgs args(argc, argv, kUsage, 1);
    const int rounds = int(args.Int(0, 5, 5, 1000));

    // A smooth picture with noise, so that neither side meets flat data.
    std::vector<std::uint8_t> src(std::size_t(sw) * sh * ch);
    std::mt19937 rng(42);
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < sw; ++x)
            for (int c = 0; c < ch; ++c)
                src[(std::size_t(y) * sw + x) * ch + c] =
                    std::uint8_t((x * (c + 1) / 13 + y * (4 - c) / 17 + (rng() & 15)) & 255);

    char dirTemplate[] = "/tmp/bench_resample_XXXXXX";
    const char* dir = mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string in = std::string(dir) + "/in.cmyk", out = std::string(dir) + "/out.cmyk";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(src.data()), std::streamsize(src.size()));
    const std::string geometry = std::to_string(sw) + "x" + std::to_string(sh);

    std::printf("source %dx%d CMYK\n", sw, sh);
    bool ok = true;
    const double factors[] = {2.4, 0.37};
    for (double factor : factors) {
        const int dw = int(sw * factor + 0.5), dh = int(sh * factor + 0.5);
        std::vector<std::uint8_t> dst(std::size_t(dw) * dh * ch, 0);
        std::vector<std::uint8_t> copy(dst.size(), 0);
        PixelPlane s = PixelPlane::Packed(src.data(), sw, sh, ch);
        PixelPlane d = PixelPlane::Packed(dst.data(), dw, dh, ch);
        ResampleOptions options;
        options.report = false;
        auto ours = [&] {
            return BenchPairs::InChild([&] {
                ResampleToFit(s, d, options);
                return true;
            });
        };
        const std::string size = std::to_string(dw) + "x" + std::to_string(dh) + "!";
        const std::vector<std::string> resize = {"gm", "convert", "-size", geometry, "-depth", "8", "cmyk:" + in,
                                                 "-filter", "Triangle", "-resize", size, "cmyk:" + out};
        const std::vector<std::string> plain = {"gm", "convert", "-size", geometry, "-depth", "8", "cmyk:" + in,
                                                "cmyk:" + out};
        char name[96];
        std::snprintf(name, sizeof name, "x%.2f to %dx%d: ResampleToFit", factor, dw, dh);
        ok = ok && BenchPairs::Run(name, "gm -resize", rounds, ours, [&] { return BenchPairs::Program(resize); }) &&
             BenchPairs::Run(name, "gm, no resize", rounds, ours, [&] { return BenchPairs::Program(plain); }) &&
             BenchPairs::Run(name, "memcpy", rounds, ours, [&] {
                 return BenchPairs::InChild([&] {
                     std::memcpy(copy.data(), dst.data(), dst.size());
                     return true;
                 });
             });
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return ok ? 0 : 1;
}

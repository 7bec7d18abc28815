// Bilinear resampling of a 3000 x 4000 CMYK plane, up by 2.4 and down by
// 0.37, with ResampleToFit against GraphicsMagick's triangle (bilinear)
// filter on the same pixels, and against a plain memcpy of the output bytes.
//
// GraphicsMagick runs as `gm convert` on raw CMYK files; its time includes
// reading and writing them, so the run also times a plain `gm convert` of
// the same files without resizing, and reports the ratio against the resize
// alone (difference of the two) as well.
#include "bench_args.h"
#include "image/resample.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <spawn.h>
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

extern char** environ;

using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

template <class F>
double Best(int rounds, F f) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, Seconds(t0, Clock::now()));
    }
    return best;
}

bool Run(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

long PeakKiB(int who) {
    rusage ru{};
    getrusage(who, &ru);
    return ru.ru_maxrss;
}

} // namespace

const char kUsage[] =
    "usage: bench_resample [rounds]\n"
    "Bilinear resampling of a 3000 x 4000 CMYK plane (x2.4 and x0.37) against gm\n"
    "convert -filter Triangle and memcpy of the output.\n"
    "  rounds  runs of each side, best taken (default 3, at least 1)\n";

int main(int argc, char** argv) {
    const int sw = 3000, sh = 4000, ch = 4;
    const BenchArgs args(argc, argv, kUsage, 1);
    const int rounds = int(args.Int(0, 3, 1, 1000));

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

    std::printf("source %dx%d CMYK, best of %d rounds\n", sw, sh, rounds);
    std::printf("%-6s %-11s %9s %9s %9s %9s %9s %9s %9s\n", "case", "output", "ours s", "memcpy s", "gm s",
                "gm-io s", "gm/ours", "(gm-io)/o", "ours/mcp");

    const double factors[] = {2.4, 0.37};
    for (double factor : factors) {
        const int dw = int(sw * factor + 0.5), dh = int(sh * factor + 0.5);
        std::vector<std::uint8_t> dst(std::size_t(dw) * dh * ch, 0);
        std::vector<std::uint8_t> copy(dst.size(), 0);
        PixelPlane s = PixelPlane::Packed(src.data(), sw, sh, ch);
        PixelPlane d = PixelPlane::Packed(dst.data(), dw, dh, ch);
        ResampleOptions options;
        options.report = false;

        const double ours = Best(rounds, [&] { ResampleToFit(s, d, options); });
        const double mcp = Best(rounds, [&] { std::memcpy(copy.data(), dst.data(), dst.size()); });

        const std::string size = std::to_string(dw) + "x" + std::to_string(dh) + "!";
        const std::vector<std::string> resize = {"gm", "convert", "-size", geometry, "-depth", "8", "cmyk:" + in,
                                                 "-filter", "Triangle", "-resize", size, "cmyk:" + out};
        const std::vector<std::string> plain = {"gm", "convert", "-size", geometry, "-depth", "8", "cmyk:" + in,
                                                "cmyk:" + out};
        bool ok = true;
        const double gm = Best(rounds, [&] { ok = Run(resize) && ok; });
        const double io = Best(rounds, [&] { ok = Run(plain) && ok; });
        if (!ok) {
            std::fprintf(stderr, "gm convert failed\n");
            return 1;
        }
        std::printf("%-6.2f %-11s %9.3f %9.3f %9.3f %9.3f %9.2f %9.2f %9.2f\n", factor,
                    (std::to_string(dw) + "x" + std::to_string(dh)).c_str(), ours, mcp, gm, io, gm / ours,
                    (gm - io) / ours, ours / mcp);
    }
    std::printf("peak RSS: this process %ld MiB, largest gm child %ld MiB\n", PeakKiB(RUSAGE_SELF) / 1024,
                PeakKiB(RUSAGE_CHILDREN) / 1024);
    std::remove(in.c_str());
    std::remove(out.c_str());
    rmdir(dir);
    return 0;
}

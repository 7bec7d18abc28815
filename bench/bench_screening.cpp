// Halftone screening against memcpy of the same input bytes.
//
// A 10,000 x 14,000 cmyk8 plane set (560 MB) is screened into four planes
// (one per channel) with the program's threshold arrays, at 1 and 2 bits and
// scales 1 and 2, on one thread and on all of the machine's threads (rows
// split into bands, as the printer-data writer screens bands). The
// reference copies the same 560 MB with memcpy on the same number of
// threads. Like the printer-data writer, the screening side works in bands
// of 64 source rows, all four channels of a band before the next band;
// threads take bands in turn.  Each side runs in a forked child (the input
// made once before, shared by both), clears its output and times its work,
// and tells its process CPU time too (on a loaded machine the CPU time of
// one thread is the steadier measure); the sides alternate in pairs
// (bench_pairs.h).
//
//   bench_screening [width height [bits scale [pairs]]]

#include "bench_args.h"
#include "bench_pairs.h"
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "image/blue_noise.h"
#include "image/halftone.h"
#include "image/threshold_arrays.h"

using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// `run` timed: {wall seconds, process CPU seconds}.
template <class F>
bool TellTimes(F&& run) {
    const double cpu0 = CpuSeconds();
    const auto start = Clock::now();
    run();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    return BenchPairs::Tell({wall, CpuSeconds() - cpu0});
}

// Bands of `rows` rows handed to `threads` threads in turn.
template <class F>
void Bands(unsigned threads, std::size_t rows, std::size_t bandRows, F&& band) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (;;) {
                const std::size_t y0 = next.fetch_add(bandRows);
                if (y0 >= rows)
                    return;
                band(y0, std::min(rows, y0 + bandRows));
            }
        });
    for (auto& t : pool)
        t.join();
}

template <class F>
void Parallel(unsigned threads, std::size_t rows, F&& band) {
    std::vector<std::thread> pool;
    const std::size_t step = (rows + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        const std::size_t y0 = std::min(rows, t * step), y1 = std::min(rows, y0 + step);
        if (y0 < y1)
            pool.emplace_back([&band, y0, y1] { band(y0, y1); });
    }
    for (auto& t : pool)
        t.join();
}

} // namespace

const char kUsage[] =
    "usage: bench_screening [width height [bits scale [pairs]]]\n"
    "Halftone screening of a cmyk8 plane set against memcpy of the same bytes, on one\n"
    "thread and on all.\n"
    "  width height  plane size in pixels (default 10000 14000)\n"
    "  bits scale    one case only: 1 or 2 bits a dot, scale 1 or 2\n"
    "  pairs         alternating pairs of child runs per case (default 5, at least 1)\n";

int main(int argc, char** argv) {
    std::size_t width = 10000, height = 14000;
    const BenchArgs args(argc, argv, kUsage, 5);
    if (args.Count() == 1 || args.Count() == 3)
        args.Fail("give width and height, and bits and scale, in pairs");
    const bool only = args.Count() >= 4;
    const int onlyBits = int(args.Int(2, 0, 1, 2)), onlyScale = int(args.Int(3, 0, 1, 2));
    const int pairs = int(args.Int(4, 5, 1, 1000));
    width = std::size_t(args.Int(0, long(width), 1, 100000));
    height = std::size_t(args.Int(1, long(height), 1, 100000));
    std::shared_ptr<const ThresholdList> list;
    try {
        list = GetThresholdList(Velbrook::GetDataDirectory());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "no halftones.data in the data folder (%s); generating arrays\n", e.what());
        list = std::make_shared<ThresholdList>(MakeBlueNoiseSet(4, 128, 128, 1));
    }

    // A smooth picture with some noise, so every drop level occurs.
    const std::size_t bytes = width * height * 4;
    std::vector<std::uint8_t> input(bytes);
    std::mt19937 random(1);
    for (std::size_t y = 0; y < height; ++y)
        for (std::size_t x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                input[(y * width + x) * 4 + c] =
                    static_cast<std::uint8_t>((x * (c + 1) * 255 / width + y * 255 / height + (random() & 15)) & 255);
    PlaneSource source;
    source.data = input.data();
    source.rowBytes = static_cast<std::ptrdiff_t>(width * 4);
    source.pixelBytes = 4;
    source.width = width;
    source.height = height;

    const unsigned all = std::max(1u, std::thread::hardware_concurrency());
    std::printf("input %zu x %zu cmyk8 = %.0f MB, %u threads available\n", width, height, bytes / 1e6, all);

    bool ok = true;
    for (unsigned threads : {1u, all}) {
        auto copy = [&] {
            return BenchPairs::InChild([&] {
                std::vector<std::uint8_t> copy(bytes);
                return TellTimes([&] {
                    Parallel(threads, height, [&](std::size_t y0, std::size_t y1) {
                        std::memcpy(copy.data() + y0 * width * 4, input.data() + y0 * width * 4, (y1 - y0) * width * 4);
                    });
                });
            });
        };
        for (int bits : {1, 2})
            for (int scale : {1, 2}) {
                if (only && (bits != onlyBits || scale != onlyScale))
                    continue;
                auto screen = [&] {
                    return BenchPairs::InChild([&] {
                        const std::size_t outRows = height * scale;
                        const std::size_t rowBytes = HalftoneRowBytes(width * scale, bits);
                        std::vector<std::vector<std::uint8_t>> planes(4, std::vector<std::uint8_t>(rowBytes * outRows));
                        return TellTimes([&] {
                            Bands(threads, height, 64, [&](std::size_t y0, std::size_t y1) {
                                PlaneSource part = source;
                                part.data = input.data() + y0 * width * 4;
                                part.height = y1 - y0;
                                DotCounts band[4];
                                for (int c = 0; c < 4; ++c) {
                                    PlaneBitmap bitmap;
                                    bitmap.data = planes[c].data() + y0 * scale * rowBytes;
                                    bitmap.rowBytes = static_cast<std::ptrdiff_t>(rowBytes);
                                    bitmap.rows = (y1 - y0) * scale;
                                    ScreenPlane((*list)[c % list->size()], part, c, 0, y0 * scale, scale, bits,
                                                bitmap, band[c]);
                                }
                            });
                        });
                    });
                };
                std::vector<double> cpuRatio;
                const std::string name = "screening, " + std::to_string(threads) + " thread(s), " +
                                         std::to_string(bits) + " bit(s), scale " + std::to_string(scale);
                ok = ok && BenchPairs::Run(name.c_str(), "memcpy", pairs, screen, copy,
                                           [&](const BenchPairs::Result& a, const BenchPairs::Result& b) {
                                               cpuRatio.push_back(a.told.at(1) / b.told.at(1));
                                               return true;
                                           });
                if (ok)
                    std::printf("  CPU time ratio %s\n", BenchPairs::Spread(cpuRatio, "%.2f / %.2f / %.2f").c_str());
            }
    }
    return ok ? 0 : 1;
}

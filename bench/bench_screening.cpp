// Halftone screening against memcpy of the same input bytes.
//
// A 10,000 x 14,000 cmyk8 plane set (560 MB) is screened into four planes
// (one per channel) with the program's threshold arrays, at 1 and 2 bits and
// scales 1 and 2, on one thread and on all of the machine's threads (rows
// split into bands, as the printer-data writer screens bands). The
// reference copies the same 560 MB with memcpy on the same number of
// threads. Ratio = screening input bandwidth / memcpy bandwidth; best of
// three runs each. Like the printer-data writer, the screening side works in
// bands of 64 source rows, all four channels of a band before the next band;
// threads take bands in turn.
//
//   bench_screening [width height [bits scale]]

#include "bench_args.h"
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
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

// Best wall time of three runs, and the process CPU time of that run (on a
// loaded machine the CPU time of one thread is the steadier measure).
struct Timing {
    double wall = 1e30, cpu = 0;
};

template <class F>
Timing Best(F&& run) {
    Timing best;
    for (int i = 0; i < 3; ++i) {
        const double cpu0 = CpuSeconds();
        const auto start = Clock::now();
        run();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (wall < best.wall) {
            best.wall = wall;
            best.cpu = CpuSeconds() - cpu0;
        }
    }
    return best;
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
    "usage: bench_screening [width height [bits scale]]\n"
    "Halftone screening of a cmyk8 plane set against memcpy of the same bytes, on one\n"
    "thread and on all.\n"
    "  width height  plane size in pixels (default 10000 14000)\n"
    "  bits scale    one case only: 1 or 2 bits a dot, scale 1 or 2\n";

int main(int argc, char** argv) {
    std::size_t width = 10000, height = 14000;
    // bench_screening [width height [bits scale]]: one case only.
    const BenchArgs args(argc, argv, kUsage, 4);
    if (args.Count() == 1 || args.Count() == 3)
        args.Fail("give width and height, and bits and scale, in pairs");
    const bool only = args.Count() == 4;
    const int onlyBits = int(args.Int(2, 0, 1, 2)), onlyScale = int(args.Int(3, 0, 1, 2));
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
    std::printf("%-8s %-6s %-6s %12s %12s %8s %10s\n", "threads", "bits", "scale", "screen MB/s", "memcpy MB/s",
                "ratio", "cpu ratio");

    std::vector<std::uint8_t> copy(bytes);
    for (unsigned threads : {1u, all}) {
        const Timing tCopy = Best([&] {
            Parallel(threads, height, [&](std::size_t y0, std::size_t y1) {
                std::memcpy(copy.data() + y0 * width * 4, input.data() + y0 * width * 4, (y1 - y0) * width * 4);
            });
        });
        const double copyRate = bytes / tCopy.wall / 1e6;
        for (int bits : {1, 2})
            for (int scale : {1, 2}) {
                if (only && (bits != onlyBits || scale != onlyScale))
                    continue;
                const std::size_t outRows = height * scale;
                const std::size_t rowBytes = HalftoneRowBytes(width * scale, bits);
                std::vector<std::vector<std::uint8_t>> planes(4, std::vector<std::uint8_t>(rowBytes * outRows));
                std::vector<DotCounts> counts(4);
                std::mutex countsLock;
                const Timing t = Best([&] {
                    std::fill(counts.begin(), counts.end(), DotCounts());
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
                            ScreenPlane((*list)[c % list->size()], part, c, 0, y0 * scale, scale, bits, bitmap,
                                        band[c]);
                        }
                        std::lock_guard<std::mutex> lock(countsLock);
                        for (int c = 0; c < 4; ++c) {
                            counts[c].Level1 += band[c].Level1;
                            counts[c].Level2 += band[c].Level2;
                            counts[c].Level3 += band[c].Level3;
                        }
                    });
                });
                std::uint64_t drops = 0;
                for (const auto& c : counts)
                    drops += c.Level1 + c.Level2 + c.Level3;
                const double rate = bytes / t.wall / 1e6;
                std::printf("%-8u %-6d %-6d %12.0f %12.0f %8.2f %10.2f   (%.3f s, %llu drops)\n", threads, bits,
                            scale, rate, copyRate, rate / copyRate, tCopy.cpu / t.cpu, t.wall,
                            static_cast<unsigned long long>(drops));
            }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS %.0f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

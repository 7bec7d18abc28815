// Linearisation through transfer arrays against a plain 256-entry table
// lookup loop over the same bytes.
//
// A 5,000 x 7,000 cmyk8 image (140 MB) goes through a transfer table with
// four arrays (no ink limit), and, for comparison, with an ink limit; the
// reference maps every byte through one 256-entry table. Ratio = time of
// the linearisation / time of the plain loop; best of three runs each.

#include "bench_args.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "image/transfer_arrays.h"

using namespace Velbrook::Image;
using Clock = std::chrono::steady_clock;

namespace {

// Each run starts from the same pixels (restored outside the timing).
template <class F>
double Best(std::vector<std::uint8_t>& pixels, const std::vector<std::uint8_t>& original, F&& run) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        pixels = original;
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

const char kUsage[] =
    "usage: bench_linearise\n"
    "Linearisation through transfer arrays against a 256-entry table lookup loop\n"
    "(5000 x 7000 cmyk8).\n"
    "Takes no arguments.\n";

int main(int argc, char** argv) {
    BenchArgs(argc, argv, kUsage, 0);
    const std::size_t width = 5000, height = 7000, bytes = width * height * 4;
    std::vector<std::uint8_t> pixels(bytes);
    std::mt19937 random(1);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> original = pixels;

    std::ostringstream file;
    for (const char* letter : {"C", "M", "Y", "V"}) {
        file << "/" << letter << "transarray [";
        for (int i = 0; i < 256; ++i)
            file << (i ? " " : "") << (i * i / 255);
        file << "] def\n";
    }
    std::istringstream in(file.str());
    const TransferTable table = ParseTransferArrays(in);
    TransferTable limited = table;
    limited.inkLimit = 600;

    TransferPixels view;
    view.data = pixels.data();
    view.rowBytes = static_cast<std::ptrdiff_t>(width * 4);
    view.channels = 4;
    view.width = width;
    view.height = height;

    const auto& lut = table.arrays[0];
    const double tPlain = Best(pixels, original, [&] {
        std::uint8_t* p = pixels.data();
        for (std::size_t i = 0; i < bytes; ++i)
            p[i] = lut[p[i]];
    });
    const double tApply = Best(pixels, original, [&] { ApplyTransferTable(table, view, false); });
    const double tLimited = Best(pixels, original, [&] { ApplyTransferTable(limited, view, false); });
    std::printf("cmyk8 %zu x %zu (%.0f MB)\n", width, height, bytes / 1e6);
    std::printf("plain 256-entry lookup      %.3f s\n", tPlain);
    std::printf("transfer arrays, no limit   %.3f s  ratio %.2f\n", tApply, tApply / tPlain);
    std::printf("transfer arrays, limit 600  %.3f s  ratio %.2f\n", tLimited, tLimited / tPlain);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS %.0f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}

// Linearisation through transfer arrays against a plain 256-entry table
// lookup loop over the same bytes.
//
// A 5,000 x 7,000 cmyk8 image (140 MB) goes through a transfer table with
// four arrays (no ink limit), and, for comparison, with an ink limit; the
// reference maps every byte through one 256-entry table. Each side runs in a
// child process forked from the one holding the pixels (so each writes its
// own copy of them and has its own peak size), in alternating pairs; ratio
// = time of the linearisation / time of the plain loop.
//   bench_linearise [rounds]

#include "bench_args.h"
#include "bench_pairs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "image/transfer_arrays.h"

using namespace Velbrook::Image;
const char kUsage[] =
    "usage: bench_linearise [rounds]\n"
    "Linearisation through transfer arrays against a 256-entry table lookup loop\n"
    "(5000 x 7000 cmyk8), each side in a child process, alternating pairs;\n"
    "min / median / max of both sides, the ratio and both peak sizes.\n"
    "  rounds  alternating pairs per case (default 5, 5 to 100)\n";

int main(int argc, char** argv) {
    const BenchArgs args(argc, argv, kUsage, 1);
    const int rounds = int(args.Int(0, 5, 5, 100));
    const std::size_t width = 5000, height = 7000, bytes = width * height * 4;
    std::vector<std::uint8_t> pixels(bytes);
    std::mt19937 random(1);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(random());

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
    auto plain = [&] {
        return BenchPairs::InChild([&] {
            std::uint8_t* p = pixels.data();
            for (std::size_t i = 0; i < bytes; ++i)
                p[i] = lut[p[i]];
            return true;
        });
    };
    auto apply = [&](const TransferTable& t) {
        return [&] {
            return BenchPairs::InChild([&] {
                ApplyTransferTable(t, view, false);
                return true;
            });
        };
    };
    std::printf("cmyk8 %zu x %zu (%.0f MB)\n", width, height, bytes / 1e6);
    const bool ok = BenchPairs::Run("transfer arrays, no limit", "plain lookup", rounds, apply(table), plain) &&
                    BenchPairs::Run("transfer arrays, limit 600", "plain lookup", rounds, apply(limited), plain);
    return ok ? 0 : 1;
}

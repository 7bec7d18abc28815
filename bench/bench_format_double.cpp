// FormatDouble (shortest digits, 2 significant) against snprintf("%.2g"),
// the C library's own short text of a double, on the same values.
#include "bench_args.h"
#include "core/number_format.h"

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

const char kUsage[] =
    "usage: bench_format_double\n"
    "FormatDouble with 2 significant digits against snprintf(\"%.2g\").\n"
    "Takes no arguments.\n";

int main(int argc, char** argv)
{
    BenchArgs(argc, argv, kUsage, 0);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(0.001, 60.0);
    std::vector<double> values(200000);
    for (double& v : values)
        v = dist(rng);

    char buffer[64];
    unsigned long sink = 0;
    const int rounds = 10;

    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (double v : values)
            sink += static_cast<unsigned char>(Velbrook::FormatDouble(buffer, sizeof(buffer), v, 2)[0]);
    auto t1 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        for (double v : values) {
            std::snprintf(buffer, sizeof(buffer), "%.2g", v);
            sink += static_cast<unsigned char>(buffer[0]);
        }
    auto t2 = std::chrono::steady_clock::now();

    double ours = std::chrono::duration<double>(t1 - t0).count();
    double ref = std::chrono::duration<double>(t2 - t1).count();
    double n = static_cast<double>(values.size()) * rounds;
    std::printf("FormatDouble: %.1f ns/value\n", ours / n * 1e9);
    std::printf("snprintf %%.2g: %.1f ns/value\n", ref / n * 1e9);
    std::printf("ratio FormatDouble/snprintf: %.2f (checksum %lu)\n", ours / ref, sink);
    return 0;
}

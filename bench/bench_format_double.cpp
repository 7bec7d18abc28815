// FormatDouble (shortest digits, 2 significant) against snprintf("%.2g"),
// the C library's own short text of a double, on the same values.  Each
// side runs in a forked child that makes the values and times its loop;
// the sides alternate in pairs (bench_pairs.h).
#include "bench_args.h"
#include "bench_pairs.h"
#include "core/number_format.h"

#include <cstdio>
#include <random>
#include <vector>

namespace {

const char kUsage[] =
    "usage: bench_format_double [pairs]\n"
    "FormatDouble with 2 significant digits against snprintf(\"%.2g\") on 2,000,000\n"
    "values (200,000 random values between 0.001 and 60, ten times).\n"
    "  pairs  alternating pairs of child runs (default 5, at least 1)\n";

const int kValues = 200000, kRepeats = 10;

std::vector<double> Values()
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> dist(0.001, 60.0);
    std::vector<double> values(kValues);
    for (double& v : values)
        v = dist(rng);
    return values;
}

volatile unsigned long g_sink;

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 1);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    const std::vector<double> values = Values();
    const bool ok = BenchPairs::Run(
        "FormatDouble, 2 digits", "snprintf %.2g", pairs,
        [&] {
            return BenchPairs::Timed([&] {
                char buffer[64];
                unsigned long sink = 0;
                for (int r = 0; r < kRepeats; ++r)
                    for (double v : values)
                        sink += static_cast<unsigned char>(Velbrook::FormatDouble(buffer, sizeof buffer, v, 2)[0]);
                g_sink = sink;
                return true;
            });
        },
        [&] {
            return BenchPairs::Timed([&] {
                char buffer[64];
                unsigned long sink = 0;
                for (int r = 0; r < kRepeats; ++r)
                    for (double v : values) {
                        std::snprintf(buffer, sizeof buffer, "%.2g", v);
                        sink += static_cast<unsigned char>(buffer[0]);
                    }
                g_sink = sink;
                return true;
            });
        });
    std::printf("  (seconds for %d values)\n", kValues * kRepeats);
    return ok ? 0 : 1;
}

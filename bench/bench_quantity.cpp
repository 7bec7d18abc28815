// Quantity texts, tolerant comparisons and progress stepping against plain
// references in the same process.
//   bench_quantity [rounds]
#include "bench_args.h"
#include "core/progress.h"
#include "core/quantity.h"
#include "core/quantity_text.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Velbrook;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

volatile double g_sink;

} // namespace

const char kUsage[] =
    "usage: bench_quantity [rounds]\n"
    "Quantity parsing, tolerant comparisons and progress stepping against plain references.\n"
    "  rounds  rounds of each measurement, best taken (default 5)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 1);
    const int rounds = int(args.Int(0, 5, 1, 1000));
    const std::vector<std::string> texts = {"12.5 mm", "3/4 in", "300 dpi", "1 1/2 inches", "72pt", "50%",
                                            "2.54 cm", "600 dots per inch"};
    const int n = 200000;

    // 1. Parsing: ParseQuantity against a classic-locale stream read of the
    // number plus a hash lookup of the unit word.
    std::unordered_map<std::string, int> units = {{"mm", 6}, {"in", 7},     {"dpi", 27}, {"inches", 7},
                                                  {"pt", 10}, {"%", 1},     {"cm", 5},   {"dots per inch", 27}};
    double best = 1e9, bestRef = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        double sum = 0;
        for (int i = 0; i < n; ++i) {
            double v = 0;
            Quantity::QUnit u;
            ParseQuantity(texts[i % texts.size()], v, u);
            sum += v;
        }
        auto t1 = Clock::now();
        double sumRef = 0;
        for (int i = 0; i < n; ++i) {
            std::istringstream is(texts[i % texts.size()]);
            is.imbue(std::locale::classic());
            double v = 0;
            is >> v;
            std::string word, unit;
            while (is >> word)
                unit += unit.empty() ? word : " " + word;
            auto it = units.find(unit);
            sumRef += v + (it == units.end() ? 0 : 0);
        }
        auto t2 = Clock::now();
        g_sink = sum + sumRef;
        best = std::min(best, Seconds(t0, t1));
        bestRef = std::min(bestRef, Seconds(t1, t2));
    }
    std::printf("parse: %.0f ns vs reference %.0f ns a text, ratio %.2f\n", best / n * 1e9, bestRef / n * 1e9,
                best / bestRef);

    // 2. Tolerant equality of lengths in different units against a plain
    // conversion and comparison of doubles.
    const Quantity a(25.4, Quantity::QUnit(Quantity::Millimetre));
    std::vector<Quantity> bs;
    for (int i = 0; i < 64; ++i)
        bs.emplace_back(1.0 + i * 0.0001, Quantity::QUnit(Quantity::Inch));
    const int m = 2000000;
    best = bestRef = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        int equal = 0;
        for (int i = 0; i < m; ++i)
            equal += a == bs[i & 63] ? 1 : 0;
        auto t1 = Clock::now();
        int equalRef = 0;
        for (int i = 0; i < m; ++i)
            equalRef += std::fabs(a.GetValue() / 25.4 - bs[i & 63].GetValue()) * 72 < 0.01 ? 1 : 0;
        auto t2 = Clock::now();
        g_sink = equal + equalRef;
        best = std::min(best, Seconds(t0, t1));
        bestRef = std::min(bestRef, Seconds(t1, t2));
    }
    std::printf("equality: %.1f ns vs reference %.1f ns, ratio %.1f\n", best / m * 1e9, bestRef / m * 1e9,
                best / bestRef);

    // 3. Progress stepping (10^6 steps, about 100 reports) against a
    // mutex-guarded addition.
    const int steps = 1000000;
    best = bestRef = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto worker = std::make_shared<Progress::Worker>("bench");
        worker->SetSelf(worker);
        auto parent = std::make_shared<Progress::Worker>("parent");
        parent->SetSelf(parent);
        parent->AddChild(worker);
        worker->SetStepSize(1.0 / steps);
        auto t0 = Clock::now();
        for (int i = 0; i < steps; ++i)
            worker->Step();
        auto t1 = Clock::now();
        std::mutex lock;
        double fraction = 0;
        for (int i = 0; i < steps; ++i) {
            std::lock_guard<std::mutex> g(lock);
            fraction += 1.0 / steps;
        }
        auto t2 = Clock::now();
        g_sink = fraction;
        Messaging::WaitUntilIdle();
        best = std::min(best, Seconds(t0, t1));
        bestRef = std::min(bestRef, Seconds(t1, t2));
    }
    std::printf("step: %.1f ns vs reference %.1f ns a step, ratio %.2f\n", best / steps * 1e9,
                bestRef / steps * 1e9, best / bestRef);
    Messaging::Shutdown();
    return 0;
}

// Quantity texts, tolerant comparisons and progress stepping against plain
// references in the same run.  Each side runs in a forked child that sets
// up and times its loop; the sides alternate in pairs (bench_pairs.h).
//   bench_quantity [pairs]
#include "bench_args.h"
#include "bench_pairs.h"
#include "core/progress.h"
#include "core/quantity.h"
#include "core/quantity_text.h"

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
namespace {

// Each timed loop stores its result here where it has one. A volatile write must be carried out,
// so the compiler cannot drop the loop as work whose result nobody reads.
volatile double g_sink;

} // namespace

const char kUsage[] =
    "usage: bench_quantity [pairs]\n"
    "Quantity parsing, tolerant comparisons and progress stepping against plain references.\n"
    "  pairs  alternating pairs of child runs per measurement (default 5, at least 1)\n";

// Three measurements run in order, each handing BenchPairs::Run our side first and the plain
// reference second. The results of the two sides are not compared, only their times.
int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 1);
    // The default and lower bound here are repeated in the text of kUsage, so change both
    // together.
    const int pairs = int(args.Int(0, 5, 1, 1000));
    const std::vector<std::string> texts = {"12.5 mm", "3/4 in", "300 dpi", "1 1/2 inches", "72pt", "50%",
                                            "2.54 cm", "600 dots per inch"};
    // With eight texts taken in turn, one run goes through each of them 25,000 times.
    const int n = 200000;

    // 1. Parsing: ParseQuantity against a classic-locale stream read of the
    // number plus a hash lookup of the unit word.
    bool ok = BenchPairs::Run(
        "ParseQuantity", "istringstream", pairs,
        [&] {
            return BenchPairs::Timed([&] {
                double sum = 0;
                for (int i = 0; i < n; ++i) {
                    double v = 0;
                    Quantity::QUnit u;
                    ParseQuantity(texts[i % texts.size()], v, u);
                    sum += v;
                }
                g_sink = sum;
                return true;
            });
        },
        [&] {
            // InChild with its own clock instead of Timed, because the table has to be built in
            // the child without being counted.
            return BenchPairs::InChild([&] {
                const std::unordered_map<std::string, int> units = {{"mm", 6},  {"in", 7}, {"dpi", 27},
                                                                    {"inches", 7}, {"pt", 10}, {"%", 1},
                                                                    {"cm", 5},  {"dots per inch", 27}};
                // The clock starts once the table stands, so only the stream reads and lookups are
                // timed.
                const auto t0 = BenchPairs::Now();
                double sum = 0;
                for (int i = 0; i < n; ++i) {
                    std::istringstream is(texts[i % texts.size()]);
                    // A new stream takes the global locale, which might expect a decimal comma;
                    // the classic one reads "12.5" as 12.5.
                    is.imbue(std::locale::classic());
                    double v = 0;
                    is >> v;
                    // The words after the number are joined with single spaces, so "600 dots per
                    // inch" gives the key "dots per inch".
                    std::string word, unit;
                    while (is >> word)
                        unit += unit.empty() ? word : " " + word;
                    auto it = units.find(unit);
                    sum += v + (it == units.end() ? 0 : 0);
                }
                g_sink = sum;
                return BenchPairs::Tell({BenchPairs::Since(t0)});
            });
        });
    std::printf("  (seconds for %d texts)\n", n);

    // 2. Tolerant equality of lengths in different units against a plain
    // conversion and comparison of doubles.
    const Quantity a(25.4, Quantity::QUnit(Quantity::Millimetre));
    std::vector<Quantity> bs;
    // Lengths from 1.0 to 1.0063 inches, close to the 25.4 mm of a, so that the comparisons meet
    // both near matches and clear differences.
    for (int i = 0; i < 64; ++i)
        bs.emplace_back(1.0 + i * 0.0001, Quantity::QUnit(Quantity::Inch));
    const int m = 2000000;
    // After a failed measurement the && skips the later ones, though their closing lines are still
    // printed.
    ok = ok && BenchPairs::Run(
                   "Quantity ==, mm against in", "inline doubles", pairs,
                   [&] {
                       return BenchPairs::Timed([&] {
                           int equal = 0;
                           // The mask i & 63 wraps the index only because bs holds 64 entries, a
                           // power of two.
                           for (int i = 0; i < m; ++i)
                               equal += a == bs[i & 63] ? 1 : 0;
                           g_sink = equal;
                           return true;
                       });
                   },
                   [&] {
                       return BenchPairs::Timed([&] {
                           int equal = 0;
                           // At i = 1 the difference is 0.0001 * 72 = 0.0072, which counts as
                           // equal; at i = 2 it is 0.0144, which does not. So two of the 64
                           // lengths match.
                           for (int i = 0; i < m; ++i)
                               equal += std::fabs(a.GetValue() / 25.4 - bs[i & 63].GetValue()) * 72 < 0.01 ? 1 : 0;
                           g_sink = equal;
                           return true;
                       });
                   });
    std::printf("  (seconds for %d comparisons)\n", m);

    // 3. Progress stepping (10^6 steps, about 100 reports) against a
    // mutex-guarded addition.
    const int steps = 1000000;
    ok = ok && BenchPairs::Run(
                   "Progress::Worker::Step", "mutex and add", pairs,
                   [&] {
                       return BenchPairs::InChild([&] {
                           auto worker = std::make_shared<Progress::Worker>("bench");
                           worker->SetSelf(worker);
                           auto parent = std::make_shared<Progress::Worker>("parent");
                           parent->SetSelf(parent);
                           parent->AddChild(worker);
                           // A million steps of this size add up to about 1, the whole of the
                           // worker's progress.
                           worker->SetStepSize(1.0 / steps);
                           // Creating and linking the two workers stays outside the measured time.
                           const auto t0 = BenchPairs::Now();
                           for (int i = 0; i < steps; ++i)
                               worker->Step();
                           // Taken before WaitUntilIdle, so the figure covers the calls to Step
                           // alone and not the wait. Both workers stay alive until the wait is
                           // over.
                           const double seconds = BenchPairs::Since(t0);
                           Messaging::WaitUntilIdle();
                           return BenchPairs::Tell({seconds});
                       });
                   },
                   [&] {
                       return BenchPairs::Timed([&] {
                           // No other thread uses this lock, so the reference pays for locking and
                           // unlocking but never for contention.
                           std::mutex lock;
                           double fraction = 0;
                           for (int i = 0; i < steps; ++i) {
                               std::lock_guard<std::mutex> g(lock);
                               fraction += 1.0 / steps;
                           }
                           g_sink = fraction;
                           return true;
                       });
                   });
    std::printf("  (seconds for %d steps)\n", steps);
    return ok ? 0 : 1;
}

// StringRegistry Register/Find throughput against the obvious alternative: an
// std::unordered_set<std::string> under an std::shared_mutex (find under the
// shared lock, insert under the exclusive lock), with 1 and 8 threads.
//
// The reference gets its keys as ready-made std::string objects (no
// construction per call), the registry gets plain C strings, as its callers
// pass them.  Each side runs in a forked child that fills its table and
// times the threads' work; the sides alternate in pairs (bench_pairs.h).
#include "bench_args.h"
#include "bench_pairs.h"
#include "core/registered_string.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// Compares how long threads take to register and find the same texts in a StringRegistry and in a
// hash set behind a reader-writer lock. main makes the keys once and gives them to both sides. A
// table is either filled before the clock starts (known) or made anew and filled while it runs
// (fresh). RunThreads releases the workers together and returns the seconds, which the child
// passes on through BenchPairs::Tell.
class ReferenceSet {
public:
    // Looks under the shared lock first, so threads asking for a known text do not block each
    // other. The inner block ends that lock because a shared_mutex cannot be upgraded and must not
    // be locked again by its holder.
    const char* Register(const std::string& text) {
        {
            std::shared_lock<std::shared_mutex> lock(m_lock);
            auto it = m_set.find(text);
            if (it != m_set.end()) return it->c_str();
        }
        std::unique_lock<std::shared_mutex> lock(m_lock);
        // Another thread may have inserted the text between the two locks; insert then returns the
        // existing element, so both callers get the same pointer. It stays valid after unlocking
        // because a rehash does not move the elements and none is erased.
        return m_set.insert(text).first->c_str();
    }
    const char* Find(const std::string& text) const {
        std::shared_lock<std::shared_mutex> lock(m_lock);
        auto it = m_set.find(text);
        return it == m_set.end() ? nullptr : it->c_str();
    }

private:
    mutable std::shared_mutex m_lock;
    std::unordered_set<std::string> m_set;
};

// Runs body(thread index) on `threads` threads at once; seconds taken.
double RunThreads(int threads, const std::function<void(int)>& body) {
    // Workers count themselves in and then wait on go, which keeps the cost of starting threads
    // out of the time.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            ++ready;
            while (!go) std::this_thread::yield();
            body(t);
        });
    while (ready < threads) std::this_thread::yield();
    // Read before go is set; the other way round, workers could get ahead of the clock.
    auto t0 = std::chrono::steady_clock::now();
    go = true;
    // The time runs until the slowest worker ends. Joining also keeps the locals captured by
    // reference alive while threads use them.
    for (auto& th : pool) th.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

const char kUsage[] =
    "usage: bench_string_registry [pairs]\n"
    "StringRegistry Register/Find against an unordered_set under a shared_mutex,\n"
    "with 1 and 8 threads.\n"
    "  pairs  alternating pairs of child runs per case (default 5, at least 1)\n";

int main(int argc, char** argv) {
    const BenchArgs args(argc, argv, kUsage, 1);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    // Keys shaped like the system's: settings and log field names.
    const int kKeys = 2000;
    std::vector<std::string> keys;
    std::mt19937 rng(11);
    const char* stems[] = {"_Level", "display_units", "GenerateUnderbase", "_run_time", "ink_usage", "formatter:"};
    // The index at the end keeps the keys distinct even where the random number repeats, and the
    // fixed seed gives the same keys on every run. Key 7 starts with "display_units." and ends in
    // ".7".
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(std::string(stems[i % 6]) + "." + std::to_string(rng() % 100000) + "." + std::to_string(i));
    std::vector<const char*> ckeys;
    // These point into the strings of keys, so keys must not grow or change from here on.
    for (const auto& k : keys) ckeys.push_back(k.c_str());

    const long kOpsPerThread = 1000000;
    // Fresh tables filled per child run of the first-registration case.
    const int kFreshTables = 50;
    // Gives the returned pointers a use, so the compiler cannot drop the calls. A worker adds its
    // sum once, after its loop, to keep contention here out of the measurement.
    std::atomic<std::uintptr_t> atomicSink{0};

    // A side: the table filled with every key (or left empty), then the
    // threads' work timed.
    auto known = [&](auto table, int threads, auto work) {
        return BenchPairs::InChild([&] {
            // Done before RunThreads starts its clock, so the std::string made here from each C
            // string for a ReferenceSet is not timed.
            for (int i = 0; i < kKeys; ++i) table.Register(keys[i].c_str());
            return BenchPairs::Tell({RunThreads(threads, [&](int t) { work(table, t); })});
        });
    };
    auto fresh = [&](auto make, int threads, auto work) {
        return BenchPairs::InChild([&] {
            double seconds = 0;
            // A text is new to a table only once, so each round needs another table. Making and
            // destroying it stays outside the summed time.
            for (int n = 0; n < kFreshTables; ++n) {
                auto table = make();
                seconds += RunThreads(threads, [&](int t) { work(*table, t); });
            }
            return BenchPairs::Tell({seconds});
        });
    };
    bool ok = true;
    for (int threads : {1, 8}) {
        const std::string suffix = ", " + std::to_string(threads) + " thread(s)";
        const std::string registerName = "Register (known text)" + suffix, findName = "Find (known text)" + suffix,
                          newName = "Register (2000 new texts)" + suffix;
        ok = ok && BenchPairs::Run(
                       registerName.c_str(), "unordered_set", pairs,
                       [&] {
                           return known(Velbrook::StringRegistry(1), threads, [&](Velbrook::StringRegistry& reg, int t) {
                               std::uintptr_t s = 0;
                               // 7 and 2000 share no factor, so a worker meets every key before
                               // repeating one: thread 1 takes keys 1, 8, 15, and a million calls
                               // make 500 passes.
                               for (long i = 0; i < kOpsPerThread; ++i)
                                   s += reinterpret_cast<std::uintptr_t>(reg.Register(ckeys[(i * 7 + t) % kKeys]));
                               atomicSink += s;
                           });
                       },
                       [&] {
                           return known(ReferenceSet(), threads, [&](ReferenceSet& ref, int t) {
                               std::uintptr_t s = 0;
                               for (long i = 0; i < kOpsPerThread; ++i)
                                   s += reinterpret_cast<std::uintptr_t>(ref.Register(keys[(i * 7 + t) % kKeys]));
                               atomicSink += s;
                           });
                       });
        ok = ok && BenchPairs::Run(
                       findName.c_str(), "unordered_set", pairs,
                       [&] {
                           return known(Velbrook::StringRegistry(1), threads, [&](Velbrook::StringRegistry& reg, int t) {
                               std::uintptr_t s = 0;
                               for (long i = 0; i < kOpsPerThread; ++i)
                                   s += reinterpret_cast<std::uintptr_t>(reg.Find(ckeys[(i * 13 + t) % kKeys]));
                               atomicSink += s;
                           });
                       },
                       [&] {
                           return known(ReferenceSet(), threads, [&](ReferenceSet& ref, int t) {
                               std::uintptr_t s = 0;
                               for (long i = 0; i < kOpsPerThread; ++i)
                                   s += reinterpret_cast<std::uintptr_t>(ref.Find(keys[(i * 13 + t) % kKeys]));
                               atomicSink += s;
                           });
                       });
        // First registrations: every thread registers the same new texts,
        // each in its own order (the first comer inserts, the rest find).
        ok = ok && BenchPairs::Run(
                       newName.c_str(), "unordered_set", pairs,
                       [&] {
                           return fresh([] { return std::make_unique<Velbrook::StringRegistry>(1); }, threads, [&](Velbrook::StringRegistry& reg, int t) {
                               std::uintptr_t s = 0;
                               // Each worker goes through all keys once from its own start: thread
                               // 7 begins at key 679 and wraps to key 0 at i = 1321.
                               for (int i = 0; i < kKeys; ++i)
                                   s += reinterpret_cast<std::uintptr_t>(reg.Register(ckeys[(i + t * 97) % kKeys]));
                               atomicSink += s;
                           });
                       },
                       [&] {
                           return fresh([] { return std::make_unique<ReferenceSet>(); }, threads, [&](ReferenceSet& ref, int t) {
                               std::uintptr_t s = 0;
                               for (int i = 0; i < kKeys; ++i)
                                   s += reinterpret_cast<std::uintptr_t>(ref.Register(keys[(i + t * 97) % kKeys]));
                               atomicSink += s;
                           });
                       });
    }
    std::printf("(seconds for %ld operations a thread on known texts, %d fresh tables on new texts)\n",
                kOpsPerThread, kFreshTables);
    return ok ? 0 : 1;
}

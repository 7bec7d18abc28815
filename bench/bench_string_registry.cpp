// StringRegistry Register/Find throughput against the obvious alternative: an
// std::unordered_set<std::string> under an std::shared_mutex (find under the
// shared lock, insert under the exclusive lock), with 1 and 8 threads.
//
// The reference gets its keys as ready-made std::string objects (no
// construction per call), the registry gets plain C strings, as its callers
// pass them.
#include "bench_args.h"
#include "core/registered_string.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

class ReferenceSet {
public:
    const char* Register(const std::string& text) {
        {
            std::shared_lock<std::shared_mutex> lock(m_lock);
            auto it = m_set.find(text);
            if (it != m_set.end()) return it->c_str();
        }
        std::unique_lock<std::shared_mutex> lock(m_lock);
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
    auto t0 = std::chrono::steady_clock::now();
    go = true;
    for (auto& th : pool) th.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

template <class F>
double Best(int rounds, F f) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) best = std::min(best, f());
    return best;
}

} // namespace

const char kUsage[] =
    "usage: bench_string_registry\n"
    "StringRegistry Register/Find against an unordered_set under a shared_mutex,\n"
    "with 1 and 8 threads.\n"
    "Takes no arguments.\n";

int main(int argc, char** argv) {
    BenchArgs(argc, argv, kUsage, 0);
    // Keys shaped like the system's: settings and log field names.
    const int kKeys = 2000;
    std::vector<std::string> keys;
    std::mt19937 rng(11);
    const char* stems[] = {"_Level", "display_units", "GenerateUnderbase", "_run_time", "ink_usage", "formatter:"};
    for (int i = 0; i < kKeys; ++i)
        keys.push_back(std::string(stems[i % 6]) + "." + std::to_string(rng() % 100000) + "." + std::to_string(i));
    std::vector<const char*> ckeys;
    for (const auto& k : keys) ckeys.push_back(k.c_str());

    const long kOpsPerThread = 1000000;
    std::atomic<std::uintptr_t> atomicSink{0};

    std::printf("%-28s %8s %14s %14s %8s\n", "operation", "threads", "registry Mops", "reference Mops", "ratio");
    for (int threads : {1, 8}) {
        // Lookups of known texts: Register (hit path) and Find.
        Velbrook::StringRegistry reg(1);
        ReferenceSet ref;
        for (int i = 0; i < kKeys; ++i) {
            reg.Register(ckeys[i]);
            ref.Register(keys[i]);
        }
        struct Case {
            const char* name;
            std::function<void(int)> ours;
            std::function<void(int)> theirs;
        };
        const Case cases[] = {
            {"Register (known text)",
             [&](int t) {
                 std::uintptr_t s = 0;
                 for (long i = 0; i < kOpsPerThread; ++i)
                     s += reinterpret_cast<std::uintptr_t>(reg.Register(ckeys[(i * 7 + t) % kKeys]));
                 atomicSink += s;
             },
             [&](int t) {
                 std::uintptr_t s = 0;
                 for (long i = 0; i < kOpsPerThread; ++i)
                     s += reinterpret_cast<std::uintptr_t>(ref.Register(keys[(i * 7 + t) % kKeys]));
                 atomicSink += s;
             }},
            {"Find (known text)",
             [&](int t) {
                 std::uintptr_t s = 0;
                 for (long i = 0; i < kOpsPerThread; ++i)
                     s += reinterpret_cast<std::uintptr_t>(reg.Find(ckeys[(i * 13 + t) % kKeys]));
                 atomicSink += s;
             },
             [&](int t) {
                 std::uintptr_t s = 0;
                 for (long i = 0; i < kOpsPerThread; ++i)
                     s += reinterpret_cast<std::uintptr_t>(ref.Find(keys[(i * 13 + t) % kKeys]));
                 atomicSink += s;
             }},
        };
        for (const auto& c : cases) {
            const double ours = Best(3, [&] { return RunThreads(threads, c.ours); });
            const double theirs = Best(3, [&] { return RunThreads(threads, c.theirs); });
            const double ops = double(kOpsPerThread) * threads;
            std::printf("%-28s %8d %14.1f %14.1f %8.2f\n", c.name, threads, ops / ours / 1e6, ops / theirs / 1e6,
                        theirs / ours);
        }

        // First registrations: every thread registers the same new texts,
        // each in its own order (the first comer inserts, the rest find).
        const double oursNew = Best(3, [&] {
            Velbrook::StringRegistry fresh(1);
            return RunThreads(threads, [&](int t) {
                std::uintptr_t s = 0;
                for (int i = 0; i < kKeys; ++i) s += reinterpret_cast<std::uintptr_t>(fresh.Register(ckeys[(i + t * 97) % kKeys]));
                atomicSink += s;
            });
        });
        const double theirsNew = Best(3, [&] {
            ReferenceSet fresh;
            return RunThreads(threads, [&](int t) {
                std::uintptr_t s = 0;
                for (int i = 0; i < kKeys; ++i) s += reinterpret_cast<std::uintptr_t>(fresh.Register(keys[(i + t * 97) % kKeys]));
                atomicSink += s;
            });
        });
        const double ops = double(kKeys) * threads;
        std::printf("%-28s %8d %14.1f %14.1f %8.2f\n", "Register (2000 new texts)", threads, ops / oursNew / 1e6,
                    ops / theirsNew / 1e6, theirsNew / oursNew);
    }
    std::printf("(ratio = registry throughput / reference throughput; checksum %lu)\n",
                static_cast<unsigned long>(atomicSink.load()));
    return 0;
}

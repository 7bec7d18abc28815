// The printer list: one discovery pass against the list work it is made
// of, and the latency of snapshots while passes run.
//
// Setup: 1,000 saved network printers and 200 registered network
// back-ends of a test type whose status needs no I/O (its state flips
// between ready and unreachable at every query, so every pass changes
// presence; before every pass 5 of them come back under new names, so
// every pass copies the list and merges).
//
// 1. Pass: a level-1 pass (Getter::Discover on this thread, the discovery
//    thread idle) against its reference, CopyList of the same map plus one
//    MergeLists of it into a second copy plus the same 200 status calls.
// 2. Snapshots: GetList(0) from 4 threads while another thread runs passes
//    back to back (p99) against the same without passes (p50).
// Each side runs in a forked child that sets the list up and times its
// work; the sides alternate in pairs (bench_pairs.h).

#include "bench_args.h"
#include "bench_pairs.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "printers/backend_registry.h"
#include "printers/printer_list.h"
#include "printers/printer_store.h"

namespace {

using namespace Velbrook;
using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: bench_printer_list [ROUNDS [CALLS]]\n"
    "  A level-1 pass of the printer list (1,000 saved printers, 200 registered\n"
    "  network back-ends of a test type) against CopyList + MergeLists + the same\n"
    "  200 status calls, ROUNDS alternating pairs of child runs of 20 passes each\n"
    "  (default 5, at least 5); then GetList(0) from 4 threads, CALLS calls each\n"
    "  (default 20000, at least 100), with passes running back to back (p99)\n"
    "  against without them (p50), ROUNDS alternating pairs of child runs.\n";

// A network printer whose status needs no I/O.
class TestBackEnd final : public Zentro::ZentroPrinter {
public:
    TestBackEnd(const std::string& id, const std::string& name, const std::string& address)
        : ZentroPrinter(id, name, "KT40", 0x7e57, kEthernet, address)
    {
    }
    int32_t GetStatus(PrinterStatus& status) override
    {
        status.Code = m_code;
        status.State = (m_queries++ % 2) ? PrinterStatus::kUnreachable : PrinterStatus::kReady;
        status.Time = boost::posix_time::second_clock::universal_time();
        return 0;
    }

private:
    std::atomic<unsigned> m_queries{0};
};

// Loopback addresses: nothing here ever connects, but nothing could leave the machine either.
std::string Address(int i) { return "127.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1); }
std::string Id(int i) { return "MAC:00:00:" + std::to_string(i); }

std::vector<std::shared_ptr<TestBackEnd>> g_backEnds;
int g_renames = 0;

void Setup()
{
    {
        std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
        auto& store = Printer::Info::Saver::Get();
        store.SupportedTypes() = {"KT40"};
        for (int i = 0; i < 1000; ++i) {
            Printer::InfoBase e("Press " + std::to_string(i), Id(i), "KT40", Printer::kEthernet, -1);
            e.SetConnection(Printer::kEthernet, Address(i));
            e.SetNickName("Press " + std::to_string(i));
            store.Saved()[Id(i)] = e;
        }
    }
    Printer::Info::GetList(0);
    Printer::Info::Getter::RequestDiscovery(0, true);
    // The saved printers' own back-ends would check their status over TCP:
    // only the test back-ends stay registered.
    std::vector<std::string> ids;
    for (int i = 0; i < 1000; ++i)
        ids.push_back(Id(i));
    Zentro::PrinterEnumerator().Remove(ids);
    for (int i = 0; i < 200; ++i) {
        auto b = std::make_shared<TestBackEnd>(Id(i * 5), "Press " + std::to_string(i * 5), Address(i * 5));
        g_backEnds.push_back(b);
        Zentro::RegisterBackEnd(b);
    }
    Printer::Info::Getter::RequestDiscovery(1, true);
}

// Five back-ends come back under new names.
void Rename()
{
    for (int k = 0; k < 5; ++k) {
        const int i = (g_renames * 5 + k) % 200;
        auto b = std::make_shared<TestBackEnd>(Id(i * 5), "Press " + std::to_string(i * 5) + " r" +
                                                              std::to_string(g_renames), Address(i * 5));
        g_backEnds[i] = b;
        Zentro::RegisterBackEnd(b);
    }
    ++g_renames;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Pass(const std::shared_ptr<Printer::Info::Getter>& getter)
{
    Rename();
    const auto start = Clock::now();
    getter->Discover(1);
    return Seconds(Clock::now() - start);
}

double Reference()
{
    const Printer::Info::Map list = Printer::Info::GetList(0);
    const auto start = Clock::now();
    auto copy = Printer::Info::CopyList(list);
    auto target = Printer::Info::CopyList(list);
    Printer::Info::MergeLists(*copy, *target, true);
    PrinterStatus status;
    for (const auto& b : g_backEnds)
        b->GetStatus(status);
    return Seconds(Clock::now() - start);
}

double Percentile(std::vector<double>& v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

std::vector<double> Snapshots(int calls, std::atomic<bool>* passes)
{
    std::vector<std::vector<double>> each(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            each[t].reserve(calls);
            for (int i = 0; i < calls; ++i) {
                const auto start = Clock::now();
                const Printer::Info::Map list = Printer::Info::GetList(0);
                each[t].push_back(Seconds(Clock::now() - start) * 1e6);
                if (list.size() < 1000)
                    std::abort();
            }
        });
    std::thread runner;
    std::atomic<int> passCount{0};
    std::atomic<bool> done{false};
    if (passes)
        runner = std::thread([&] {
            while (!done) {
                Rename();
                Printer::Info::Getter::RequestDiscovery(1, true);
                ++passCount;
            }
        });
    for (auto& t : threads)
        t.join();
    done = true;
    if (runner.joinable())
        runner.join();
    if (passes)
        std::printf("  passes while measuring: %d\n", passCount.load());
    std::vector<double> all;
    for (auto& v : each)
        all.insert(all.end(), v.begin(), v.end());
    return all;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    const int rounds = args.Int(0, 5, 5);
    const int calls = args.Int(1, 20000, 100);
    const int kPasses = 20;

    // Every side sets the list up in a child of its own (the discovery
    // thread starts there), then times its work.
    auto side = [](const std::function<double()>& work) {
        return BenchPairs::InChild([&] {
            Setup();
            const double seconds = work();
            Printer::Info::CloseList();
            return BenchPairs::Tell({seconds});
        });
    };
    bool ok = BenchPairs::Run(
        "level-1 pass", "copy, merge, status", rounds,
        [&] {
            return side([&] {
                const auto getter = Printer::Info::Getter::Get();
                double seconds = 0;
                for (int i = 0; i < kPasses; ++i)
                    seconds += Pass(getter);
                return seconds;
            });
        },
        [&] {
            return side([&] {
                double seconds = 0;
                for (int i = 0; i < kPasses; ++i)
                    seconds += Reference();
                return seconds;
            });
        });
    std::printf("  (seconds for %d passes; target ratio <= 3)\n", kPasses);
    ok = ok && BenchPairs::Run(
                   "GetList(0) p99, passes running", "p50, no passes", rounds,
                   [&] {
                       return side([&] {
                           std::atomic<bool> on{true};
                           std::vector<double> busy = Snapshots(calls, &on);
                           return Percentile(busy, 0.99) * 1e-6;
                       });
                   },
                   [&] {
                       return side([&] {
                           std::vector<double> quiet = Snapshots(calls, nullptr);
                           return Percentile(quiet, 0.5) * 1e-6;
                       });
                   });
    std::printf("  (seconds a call, 4 threads; target ratio <= 10)\n");
    return ok ? 0 : 1;
}

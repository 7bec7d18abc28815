// Job queue against boost::asio::thread_pool running the same work.
//
//   throughput: 10,000 tiny jobs added at once, time until the last one ran;
//   latency:    one job at a time, time from adding it until its work starts.
//
// Both sides use the same number of threads.  The queue's side builds a
// Job per piece of work (with its log client, information and progress
// worker), as the program does; the pool's side posts a lambda.  Each side
// runs in a forked child that starts its queue or pool and tells the time
// (or the median latency) it measured; the sides alternate in pairs
// (bench_pairs.h).

#include "bench_args.h"
#include "bench_pairs.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/messaging.h"
#include "jobs/job.h"
#include "jobs/queue_manager.h"

using Clock = std::chrono::steady_clock;
using Velbrook::Queue::Job;

namespace {

struct Done {
    std::mutex mutex;
    std::condition_variable cond;
    int count = 0;

    void Add()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++count;
        cond.notify_all();
    }
    void WaitFor(int n)
    {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return count >= n; });
    }
};

volatile unsigned g_sink;

void TinyWork()
{
    unsigned x = 0;
    for (unsigned i = 0; i < 100; ++i)
        x = x * 31 + i;
    g_sink = x;
}

class TinyJob : public Job {
public:
    TinyJob(Done& done, Clock::time_point* started) : done_(done), started_(started) {}
    Result Run() override
    {
        if (started_)
            *started_ = Clock::now();
        TinyWork();
        done_.Add();
        return Success;
    }
    bool IsPersistent() override { return false; }
    bool IsReady() override { return ready.load(); }

    std::atomic<bool> ready{true};

private:
    Done& done_;
    Clock::time_point* started_;
};

// A job that offers sub-jobs one at a time while it runs and measures, for
// each, the time from AddSubJob until the sub-job starts on another runner.
class ParentJob : public Job {
public:
    ParentJob(int rounds, std::vector<double>& latencies) : rounds_(rounds), latencies_(latencies) {}
    Result Run() override
    {
        Done done;
        for (int i = 0; i < rounds_; ++i) {
            Clock::time_point started;
            auto sub = std::make_shared<TinyJob>(done, &started);
            const auto added = Clock::now();
            AddSubJob(sub);
            done.WaitFor(i + 1);
            latencies_.push_back(Seconds(started - added));
        }
        return Success;
    }
    bool IsPersistent() override { return false; }

private:
    static double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
    int rounds_;
    std::vector<double>& latencies_;
};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double QueueThroughput(int jobs)
{
    Done done;
    auto& manager = Velbrook::Queue::GetManager();
    manager.Start();
    const auto begin = Clock::now();
    for (int i = 0; i < jobs; ++i) {
        auto job = std::make_shared<TinyJob>(done, nullptr);
        manager.AddJob(job);
    }
    done.WaitFor(jobs);
    const auto end = Clock::now();
    manager.Shutdown();
    return Seconds(end - begin);
}

// Making the jobs alone, without queueing them.
double Construction(int jobs)
{
    Done done;
    std::vector<std::shared_ptr<TinyJob>> made;
    made.reserve(jobs);
    const auto begin = Clock::now();
    for (int i = 0; i < jobs; ++i)
        made.push_back(std::make_shared<TinyJob>(done, nullptr));
    return Seconds(Clock::now() - begin);
}

double PoolThroughput(int jobs, int threads)
{
    Done done;
    boost::asio::thread_pool pool(threads);
    const auto begin = Clock::now();
    for (int i = 0; i < jobs; ++i)
        boost::asio::post(pool, [&] {
            TinyWork();
            done.Add();
        });
    done.WaitFor(jobs);
    const auto end = Clock::now();
    pool.join();
    return Seconds(end - begin);
}

double QueueLatency(int rounds)
{
    auto& manager = Velbrook::Queue::GetManager();
    manager.Start();
    std::vector<double> latencies;
    Done done;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point started;
        auto job = std::make_shared<TinyJob>(done, &started);
        const auto added = Clock::now();
        manager.AddJob(job);
        done.WaitFor(i + 1);
        latencies.push_back(Seconds(started - added));
    }
    manager.Shutdown();
    return Median(latencies);
}

// Sub-jobs offered by a running job, one at a time.
double SubJobLatency(int rounds)
{
    auto& manager = Velbrook::Queue::GetManager();
    manager.Start();
    std::vector<double> latencies;
    Done done;
    auto parent = std::make_shared<ParentJob>(rounds, latencies);
    manager.AddJob(parent);
    while (parent->GetState() != Job::Finished)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    manager.Shutdown();
    return Median(latencies);
}

// A waiting job that the dispatcher has passed over (not ready), made ready:
// time from NotifyReady until it starts.
double ReadyLatency(int rounds)
{
    auto& manager = Velbrook::Queue::GetManager();
    manager.Start();
    std::vector<double> latencies;
    Done done;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point started;
        auto job = std::make_shared<TinyJob>(done, &started);
        job->ready = false;
        manager.AddJob(job);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto ready = Clock::now();
        job->ready = true;
        job->NotifyReady();
        done.WaitFor(i + 1);
        latencies.push_back(Seconds(started - ready));
    }
    manager.Shutdown();
    return Median(latencies);
}

double PoolLatency(int rounds, int threads)
{
    boost::asio::thread_pool pool(threads);
    std::vector<double> latencies;
    Done done;
    for (int i = 0; i < rounds; ++i) {
        Clock::time_point started;
        const auto added = Clock::now();
        boost::asio::post(pool, [&] {
            started = Clock::now();
            TinyWork();
            done.Add();
        });
        done.WaitFor(i + 1);
        latencies.push_back(Seconds(started - added));
    }
    pool.join();
    return Median(latencies);
}

} // namespace

const char kUsage[] =
    "usage: bench_jobqueue [jobs [rounds [pairs]]]\n"
    "The job queue against boost::asio::thread_pool running the same work, 4 threads.\n"
    "  jobs    tiny jobs added at once for the throughput (default 10000)\n"
    "  rounds  jobs run one at a time for the latency (default 1000, at least 5)\n"
    "  pairs   alternating pairs of child runs per measurement (default 6, at least 1)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 3);
    const int jobs = int(args.Int(0, 10000, 1, 10000000));
    const int rounds = int(args.Int(1, 1000, 5, 10000000));
    const int pairs = int(args.Int(2, 6, 1, 1000));
    const int threads = 4;
    // A side in a child of its own: the queue's manager (its threads) is
    // started there and nowhere else.
    auto side = [&](auto measure) {
        return [=] {
            return BenchPairs::InChild([&] {
                Velbrook::Queue::GetManager().SetMaxRunningJobs(threads);
                return BenchPairs::Tell(measure());
            });
        };
    };
    auto pool = side([=] { return std::vector<double>{PoolLatency(rounds, threads)}; });
    std::vector<double> makes;
    std::printf("threads %d, %d jobs, %d latency rounds\n", threads, jobs, rounds);
    bool ok = BenchPairs::Run(
        "queue throughput", "thread_pool", pairs,
        side([=] { return std::vector<double>{QueueThroughput(jobs), Construction(jobs)}; }),
        side([=] { return std::vector<double>{PoolThroughput(jobs, threads)}; }),
        [&](const BenchPairs::Result& ours, const BenchPairs::Result&) {
            makes.push_back(ours.told.at(1) / ours.seconds);
            return true;
        });
    std::printf("  (seconds for %d jobs; making the jobs alone: %s of the queue's time)\n", jobs,
                BenchPairs::Spread(makes, "%.2f / %.2f / %.2f").c_str());
    ok = ok && BenchPairs::Run("add-to-start latency, queued job", "thread_pool", pairs,
                               side([=] { return std::vector<double>{QueueLatency(rounds)}; }), pool);
    ok = ok && BenchPairs::Run("add-to-start latency, sub-job", "thread_pool", pairs,
                               side([=] { return std::vector<double>{SubJobLatency(rounds)}; }), pool);
    ok = ok && BenchPairs::Run("ready-to-start latency, job made ready", "thread_pool", pairs,
                               side([=] { return std::vector<double>{ReadyLatency(rounds / 5)}; }), pool);
    std::printf("  (latencies: the median of a child's jobs, in seconds)\n");
    return ok ? 0 : 1;
}

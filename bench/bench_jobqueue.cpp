// Job queue against boost::asio::thread_pool running the same work.
//
//   throughput: 10,000 tiny jobs added at once, time until the last one ran;
//   latency:    one job at a time, time from adding it until its work starts.
//
// Both sides use the same number of threads.  The queue's side builds a
// Job per piece of work (with its log client, information and progress
// worker), as the program does; the pool's side posts a lambda.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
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

private:
    Done& done_;
    Clock::time_point* started_;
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

int main(int argc, char** argv)
{
    const int jobs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int threads = 4;
    Velbrook::Queue::GetManager().SetMaxRunningJobs(threads);

    // Best of three alternating rounds.
    double queueTp = 1e9, poolTp = 1e9, queueLat = 1e9, poolLat = 1e9, make = 1e9;
    for (int i = 0; i < 3; ++i) {
        make = std::min(make, Construction(jobs));
        queueTp = std::min(queueTp, QueueThroughput(jobs));
        poolTp = std::min(poolTp, PoolThroughput(jobs, threads));
        queueLat = std::min(queueLat, QueueLatency(rounds));
        poolLat = std::min(poolLat, PoolLatency(rounds, threads));
    }
    std::printf("threads %d, %d jobs, %d latency rounds\n", threads, jobs, rounds);
    std::printf("throughput: queue %.0f jobs/s, thread_pool %.0f jobs/s, ratio (queue/pool time) %.1f\n",
                jobs / queueTp, jobs / poolTp, queueTp / poolTp);
    std::printf("of which making the jobs: %.0f%% (%.1f us per job)\n", 100.0 * make / queueTp,
                make / jobs * 1e6);
    std::printf("add-to-start latency (median): queue %.1f us, thread_pool %.1f us, ratio %.1f\n",
                queueLat * 1e6, poolLat * 1e6, queueLat / poolLat);
    Velbrook::Messaging::Shutdown();
    return 0;
}

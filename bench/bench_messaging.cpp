// Message bus throughput (asynchronous messages per second, from posting to
// the last delivery) with N receivers, against a plain queue: a deque under a
// mutex with a condition variable and one consumer thread that pops one
// message at a time and calls the N receivers directly. Both carry the same
// boost::any payload, so the difference is the bus's own machinery (receiver
// snapshots, masks, weak references, per-receiver delivery locks, batching).
// Each side runs in a forked child that sets up its receivers and times the
// sending until the last delivery; the sides alternate in pairs
// (bench_pairs.h).
#include "bench_args.h"
#include "bench_pairs.h"
#include "core/messaging.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace Velbrook::Messaging;

namespace {

class CountingReceiver : public Receiver {
public:
    bool Receive(const std::shared_ptr<Sender>&, const boost::any& message) override {
        sum += *boost::any_cast<int>(&message);
        return true;
    }
    long sum = 0;
};

// The reference: the same kind of receiver behind a plain queue.
class PlainQueue {
public:
    explicit PlainQueue(std::vector<CountingReceiver*> receivers)
        : m_receivers(std::move(receivers)), m_thread([this] { Run(); }) {}
    ~PlainQueue() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_one();
        m_thread.join();
    }
    void Post(const boost::any& message) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(message);
            ++m_posted;
        }
        m_work.notify_one();
    }
    void WaitIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_delivered == m_posted; });
    }

private:
    void Run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_work.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty()) return;
            boost::any message = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            for (CountingReceiver* r : m_receivers) r->Receive(nullptr, message);
            lock.lock();
            if (++m_delivered == m_posted) m_idle.notify_all();
        }
    }

    std::vector<CountingReceiver*> m_receivers;
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<boost::any> m_queue;
    long m_posted = 0;
    long m_delivered = 0;
    bool m_stop = false;
    std::thread m_thread;
};

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Posts `perThread` messages from each of `threads` threads; seconds until
// all are delivered.
template <class PostFn, class WaitFn>
double Measure(int threads, long perThread, PostFn post, WaitFn wait) {
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (long i = 0; i < perThread; ++i) post(t, int(i & 0xff));
        });
    auto t0 = std::chrono::steady_clock::now();
    go = true;
    for (auto& th : pool) th.join();
    wait();
    return Seconds(t0);
}

} // namespace

const char kUsage[] =
    "usage: bench_messaging [pairs]\n"
    "Message bus throughput with 1, 4 and 16 receivers and 1 or 4 senders against a\n"
    "plain queue with one consumer thread.\n"
    "  pairs  alternating pairs of child runs per case (default 5, at least 1)\n";

int main(int argc, char** argv) {
    const BenchArgs args(argc, argv, kUsage, 1);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    const long kMessages = 400000;
    bool ok = true;
    for (int senders : {1, 4}) {
        for (int receivers : {1, 4, 16}) {
            const long perThread = kMessages / senders;
            auto makeReceivers = [&] {
                std::vector<std::shared_ptr<CountingReceiver>> rs;
                for (int i = 0; i < receivers; ++i) {
                    auto r = std::make_shared<CountingReceiver>();
                    r->SetSelf(r);
                    rs.push_back(r);
                }
                return rs;
            };
            auto bus = [&] {
                return BenchPairs::InChild([&] {
                    const auto rs = makeReceivers();
                    std::vector<std::shared_ptr<Sender>> ss;
                    for (int s = 0; s < senders; ++s) {
                        auto sender = std::make_shared<Sender>();
                        sender->SetSelf(sender);
                        for (auto& r : rs) sender->AddReceiver(r, 1);
                        ss.push_back(sender);
                    }
                    const double seconds = Measure(
                        senders, perThread, [&](int t, int v) { ss[t]->Send(v, 1); }, [] { WaitUntilIdle(); });
                    return BenchPairs::Tell({seconds});
                });
            };
            auto plain = [&] {
                return BenchPairs::InChild([&] {
                    const auto rs = makeReceivers();
                    std::vector<CountingReceiver*> raw;
                    for (auto& r : rs) raw.push_back(r.get());
                    PlainQueue queue(raw);
                    const double seconds = Measure(
                        senders, perThread, [&](int, int v) { queue.Post(v); }, [&] { queue.WaitIdle(); });
                    return BenchPairs::Tell({seconds});
                });
            };
            const std::string name = std::to_string(receivers) + " receiver(s), " + std::to_string(senders) +
                                     " sending thread(s)";
            ok = ok && BenchPairs::Run(name.c_str(), "plain queue", pairs, bus, plain);
        }
    }
    std::printf("(seconds for %ld messages)\n", kMessages);
    return ok ? 0 : 1;
}

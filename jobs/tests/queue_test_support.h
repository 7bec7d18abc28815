/*
 * Lets a test steer jobs and see what the queue reports about them. MakeJob wraps a callback as a
 * job, which the test holds back or releases through the job's atomic flag or a Gate. Subscribe
 * registers a monitor whose callbacks append to one list. Its queries take the same mutex and
 * return copies, so a test can poll them while messages still arrive.
 */
#pragma once
// Helpers of the job and queue tests: a job whose Run is a callback, a
// monitor that records queue messages, and waiting with generous limits.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <boost/thread/thread.hpp>

#include "jobs/job.h"
#include "jobs/job_impl.h"
#include "jobs/queue_impl.h"
#include "jobs/queue_manager.h"
#include "wait_until.h"

namespace JobTest {

using Velbrook::Queue::Job;
using Velbrook::Queue::JobPtr;
using Velbrook::Queue::Manager;

class FuncJob : public Job {
public:
    using Body = std::function<Result(FuncJob&)>;

    explicit FuncJob(Body body = Body()) : body_(std::move(body)) {}

    Result Run() override
    {
        // Counted before the body runs, so runs is already 1 while the first body still waits.
        ++runs;
        return body_ ? body_(*this) : Success;
    }
    bool IsPersistent() override { return false; }
    bool IsReady() override { return ready.load(); }
    bool CountsAgainstLimit() override { return counted; }

    std::atomic<int> runs{0};
    std::atomic<bool> ready{true};
    // Not atomic, unlike ready: set it before another thread can use the job.
    bool counted = true;

private:
    Body body_;
};

inline std::shared_ptr<FuncJob> MakeJob(FuncJob::Body body = FuncJob::Body())
{
    auto job = std::make_shared<FuncJob>(std::move(body));
    // Cannot be done in the constructor, where no shared pointer to the job exists yet.
    job->SetSelf(job);
    return job;
}

using TestWait::WaitUntil;

// A job body that waits, polling its cancel request, until released.
class Gate {
public:
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing closes the gate again, so later waits return true at once, without asking for a
        // cancel.
        open_ = true;
        cond_.notify_all();
    }
    // Waits for the gate; answers false when the job was cancelled.
    bool Wait(Job& job)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!open_) {
            // The timeout lets a cancel be noticed although nobody notifies the condition for it.
            cond_.wait_for(lock, std::chrono::milliseconds(5));
            // Released so that Open is not blocked while CheckPause runs.
            lock.unlock();
            bool canceled = job.CheckPause();
            lock.lock();
            if (canceled)
                return false;
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cond_;
    bool open_ = false;
};

struct Seen {
    uint32_t type;
    uint32_t job;   // 0 for state messages and type 2
};

class RecordingMonitor : public Manager::Monitor {
public:
    bool HandleMessage(Manager&, const Manager::MessagePtr& message) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({message->type, message->job ? message->job->GetID() : 0u});
        if (message->type == Manager::Message::ShuttingDown)
            lastPayload_ = message->payload;
        return true;
    }
    bool HandleQueueState(Manager&, Manager::Message::Type state) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.push_back({state, 0u});
        return true;
    }

    std::vector<uint32_t> TypesFor(uint32_t job)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<uint32_t> out;
        for (const Seen& s : seen_)
            if (s.job == job)
                out.push_back(s.type);
        return out;
    }
    // Job 0 matches every entry here, but only entries without a job in TypesFor. With {5,0},
    // {5,7}, {5,7} recorded, Count(5) is 3 and Count(5, 7) is 2, while TypesFor(0) holds one
    // entry.
    int Count(uint32_t type, uint32_t job = 0)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (const Seen& s : seen_)
            if (s.type == type && (job == 0 || s.job == job))
                ++n;
        return n;
    }
    // Empty until a ShuttingDown message has come; a later one replaces the payload.
    boost::any LastPayload()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastPayload_;
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
    boost::any lastPayload_;
};

inline std::shared_ptr<RecordingMonitor> Subscribe()
{
    auto monitor = std::make_shared<RecordingMonitor>();
    // Set before registering, so that no message reaches a monitor without its own pointer.
    monitor->SetSelf(monitor);
    Velbrook::Queue::GetManager().AddReceiver(monitor, 0xFFu);
    return monitor;
}

} // namespace JobTest

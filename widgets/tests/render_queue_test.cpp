#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "jobs/queue_manager.h"
#include "wait_until.h"
#include "widgets/render_queue.h"

// This file's own names: test files are compiled together in batches.
namespace render_queue_test {

using namespace Velbrook;
using namespace Velbrook::Viewer;

namespace {

// A renderer that records the order of renders and can block until
// released (polling its job's cancel request).
class TestRenderer : public Renderer {
public:
    std::mutex mutex;
    std::condition_variable cv;
    bool blocked = false;
    bool release = false;
    std::vector<int> order;
    std::atomic<int> started{0};

    bool DoRender(const std::shared_ptr<RenderInfo>& info, Queue::Job& job) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        order.push_back(info->params->count);
        if (info->params->option == 1) {  // block until released or cancelled
            blocked = true;
            cv.notify_all();
            while (!release && !job.ShouldCancel())
                cv.wait_for(lock, std::chrono::milliseconds(10));
            return !job.ShouldCancel();
        }
        if (info->params->option == 2)
            throw std::runtime_error("renderer failed");
        return true;
    }
};

std::shared_ptr<RenderJob> Job(const std::shared_ptr<TestRenderer>& renderer, int count, int option = 0)
{
    auto info = std::make_shared<RenderInfo>();
    info->params = std::make_shared<RenderParams>();
    info->params->count = count;
    info->params->option = option;
    auto job = std::make_shared<RenderJob>(renderer, boost::any(), info);
    job->SetSelf(job);
    return job;
}

using TestWait::WaitUntil;

} // namespace

TEST(RenderQueue, JobFiledAtTheWaitIsNotLost)
{
    auto queue = RenderQueue::MakeDetached();
    auto renderer = std::make_shared<TestRenderer>();
    std::atomic<bool> hooked{false};
    // The hook runs between the worker's check for work and its wait: a job
    // filed right there must still wake it at once.
    RenderQueue::SetBeforeWaitHook([&] {
        if (!hooked.exchange(true))
            queue->AddRenderJob(1, Job(renderer, 7));
    });
    std::thread worker([&] { queue->Run(); });
    // A lost job would wait for the end of the worker's wait of 5 s.
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return renderer->started.load() == 1; }, 30));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4500));
    RenderQueue::SetBeforeWaitHook(nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    queue->RequestStop();
    worker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::milliseconds(4500));
}

TEST(RenderQueue, CancellingAnItemStopsItsRunningJobAndDropsItsPendingOnes)
{
    auto queue = RenderQueue::MakeDetached();
    auto renderer = std::make_shared<TestRenderer>();
    std::thread worker([&] { queue->Run(); });
    auto running = Job(renderer, 1, 1);
    queue->AddRenderJob(10, running);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(renderer->mutex);
        return renderer->blocked;
    }));
    queue->AddRenderJob(10, Job(renderer, 2));
    queue->AddRenderJob(20, Job(renderer, 3));
    queue->AddRenderJob(10, Job(renderer, 4));
    queue->AddRenderJob(20, Job(renderer, 5));
    queue->CancelItemJobs(10);
    ASSERT_TRUE(WaitUntil([&] { return renderer->started.load() == 3; }));
    ASSERT_TRUE(WaitUntil([&] { return queue->PendingCount() == 0; }));
    queue->RequestStop();
    worker.join();
    EXPECT_EQ(renderer->order, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(running->GetResult(), Queue::Job::Canceled);
}

TEST(RenderQueue, FailedAndThrowingRendersEndAsErrorsAndTheWorkerGoesOn)
{
    auto queue = RenderQueue::MakeDetached();
    auto renderer = std::make_shared<TestRenderer>();
    std::vector<Queue::Job::Result> results;
    std::mutex m;
    std::thread worker([&] { queue->Run(); });
    for (int option : {2, 0}) {
        auto job = Job(renderer, option, option);
        job->SetDone([&](RenderJob&, Queue::Job::Result r) {
            std::lock_guard<std::mutex> lock(m);
            results.push_back(r);
        });
        queue->AddRenderJob(1, job);
    }
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return results.size() == 2;
    }));
    queue->RequestStop();
    worker.join();
    EXPECT_NE(results[0], Queue::Job::Success);
    EXPECT_EQ(results[1], Queue::Job::Success);
}

TEST(RenderQueue, PrintJobsRunBesideItWithALimitOfOne)
{
    Queue::Manager& manager = Queue::GetManager();
    ASSERT_TRUE(manager.SetMaxRunningJobs(1));
    auto queue = RenderQueue::Get();  // the process-wide one, on the real queue
    auto renderer = std::make_shared<TestRenderer>();
    auto rendered = Job(renderer, 1);
    std::atomic<bool> done{false};
    rendered->SetDone([&](RenderJob&, Queue::Job::Result) { done = true; });
    queue->AddRenderJob(99, rendered);
    ASSERT_TRUE(WaitUntil([&] { return done.load(); }));

    class PrintLike : public Queue::Job {
    public:
        std::atomic<bool> ran{false};
        Result Run() override
        {
            ran = true;
            return Success;
        }
        bool IsPersistent() override { return false; }
    };
    auto print = std::make_shared<PrintLike>();
    print->SetSelf(print);
    ASSERT_TRUE(manager.AddJob(print));
    EXPECT_TRUE(WaitUntil([&] { return print->ran.load() && print->GetResult() == Queue::Job::Success; }));
    // The process-wide render queue runs on for the viewers of later tests.
}

// A shut-down job queue ends the render queue's job; the next use makes a
// new render queue that renders, so that viewers made afterwards (by the
// next test of the same program) are served.
TEST(RenderQueue, AfterTheJobQueueShutsDownTheNextUseMakesANewOne)
{
    auto first = RenderQueue::Get();
    EXPECT_EQ(RenderQueue::Get(), first);
    ASSERT_TRUE(Queue::GetManager().Shutdown());
    EXPECT_EQ(first->GetState(), Queue::Job::Finished);
    auto second = RenderQueue::Get();
    ASSERT_NE(second, first);
    EXPECT_EQ(RenderQueue::Get(), second);
    auto renderer = std::make_shared<TestRenderer>();
    auto rendered = Job(renderer, 1);
    std::atomic<bool> done{false};
    rendered->SetDone([&](RenderJob&, Queue::Job::Result) { done = true; });
    second->AddRenderJob(98, rendered);
    EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
}

} // namespace render_queue_test

/*
 * Tests workers that publish progress, text and state, and watchers that subscribe to them.
 * Reports are queued and delivered on another thread, so the tests change a worker, wait until the
 * queue is empty, and only then look at what a watcher recorded. Parent workers gather the
 * weighted progress of their children, while pause and cancel requests travel the other way, down
 * to the children. Tests that need a worker to block run it in a separate thread and wait for it
 * to reach the expected state before going on.
 */
#include "core/progress.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace progress_test {

using namespace Velbrook;
using namespace Velbrook::Progress;
using Velbrook::Progress::Watcher;

namespace {

// Records the reports of the workers it watches.
struct Recorder : Watcher {
    // Guards both lists, since they are filled on the delivery thread and read on the test thread.
    std::mutex lock;
    std::vector<Info> reports;
    std::vector<std::shared_ptr<Worker>> from;
    void OnProgress(const std::shared_ptr<Worker>& worker, const WorkerInfo& info) override
    {
        std::lock_guard<std::mutex> g(lock);
        // Stores a copy of the report, so it can be examined after the callback has returned. The
        // sender goes to the same index in the other list and is kept alive by it.
        reports.push_back(*info.info);
        from.push_back(worker);
    }
    // Returns a copy taken under the lock, so the caller can index it while further reports
    // arrive.
    std::vector<Info> Reports()
    {
        std::lock_guard<std::mutex> g(lock);
        return reports;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> g(lock);
        return reports.size();
    }
};

// A worker made with make_shared does not know its own shared pointer until SetSelf is called;
// before that GetShared is empty, as the last test shows.
std::shared_ptr<Worker> MakeWorker(const char* name = nullptr)
{
    auto w = std::make_shared<Worker>(name);
    w->SetSelf(w);
    return w;
}

// Has to come between changing a worker and counting its reports; without it the count depends on
// how far the delivery thread has got.
void Idle()
{
    Messaging::WaitUntilIdle();
}

using TestWait::WaitUntil;

} // namespace

TEST(Progress, ReportsCarryWorkerFlagsAndValues)
{
    auto worker = MakeWorker("convert");
    EXPECT_EQ(worker->GetName(), "convert");
    EXPECT_EQ(worker->GetShared(), worker);
    Recorder r;
    ASSERT_TRUE(r.ConnectChild(worker, Info::ALL));
    EXPECT_FALSE(r.ConnectChild(worker, Info::ALL)); // already subscribed
    worker->SetProgress(0.25, std::string("Loading"), std::string("page 1"));
    worker->SetProgress(0.25, std::string("Loading"), std::string("page 1")); // nothing new
    worker->SetText("Rendering");
    Idle();
    auto reports = r.Reports();
    // Three calls produce two reports, because the repeated one changes no value. The flags name
    // only what differs from before: all three kinds at first, then just the text.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].m_changed, Info::FRACTION | Info::TEXT | Info::DETAIL);
    EXPECT_EQ(reports[0].m_fraction, 0.25);
    EXPECT_EQ(reports[0].m_text, "Loading");
    EXPECT_EQ(reports[0].m_detail, "page 1");
    EXPECT_EQ(reports[1].m_changed, Info::TEXT);
    EXPECT_EQ(r.from[0], worker);
    EXPECT_EQ(worker->GetText(), "Rendering");
    EXPECT_EQ(worker->GetDetail(), "page 1");
    EXPECT_EQ(worker->GetProgress(), 0.25);
}

TEST(Progress, MaskSelectsTheKindsOfReport)
{
    auto worker = MakeWorker();
    Recorder texts;
    texts.ConnectChild(worker, Info::TEXT);
    worker->SetProgress(0.5);
    worker->SetText("x");
    worker->SetProgress(0.6, std::string("y"));
    Idle();
    // The pure fraction change is filtered out. The last call changes fraction and text together
    // and gets through, since one matching kind is enough.
    EXPECT_EQ(texts.Count(), 2u);
}

TEST(Progress, UnwatchStopsReports)
{
    auto worker = MakeWorker();
    Recorder r;
    r.ConnectChild(worker, Info::ALL);
    // The return value tells whether there was a subscription to remove, so a second call gives
    // false.
    EXPECT_TRUE(r.Unwatch(worker));
    EXPECT_FALSE(r.Unwatch(worker));
    worker->SetProgress(0.5);
    Idle();
    EXPECT_EQ(r.Count(), 0u);
}

TEST(Progress, FinishedIsReportedOnce)
{
    auto worker = MakeWorker();
    Recorder r;
    r.ConnectChild(worker, Info::ALL);
    worker->SetProgress(0.5);
    worker->SetFinished(true);
    worker->SetFinished(true);
    Idle();
    auto reports = r.Reports();
    ASSERT_EQ(reports.size(), 2u);
    // Finishing also lifts the fraction from 0.5 to 1, so one report carries both changes. The
    // repeated SetFinished sends nothing, and neither does taking the finished state back below.
    EXPECT_TRUE(reports[1].m_bFinished);
    EXPECT_EQ(reports[1].m_fraction, 1.0);
    EXPECT_EQ(reports[1].m_changed, Info::FRACTION | Info::STATE);
    EXPECT_TRUE(worker->IsFinished());
    worker->SetFinished(false);
    EXPECT_FALSE(worker->IsFinished());
    Idle();
    EXPECT_EQ(r.Count(), 2u);
    // finished when the fraction already was 1: flag 1 is dropped
    auto done = MakeWorker();
    Recorder d;
    d.ConnectChild(done, Info::ALL);
    done->SetProgress(1.0);
    done->SetFinished(true);
    Idle();
    auto dr = d.Reports();
    ASSERT_EQ(dr.size(), 2u);
    EXPECT_EQ(dr[1].m_changed, Info::STATE);
}

TEST(Progress, ThreeUnweightedChildrenReportThirds)
{
    auto parent = MakeWorker();
    Recorder r;
    r.ConnectChild(parent, Info::FRACTION);
    std::vector<std::shared_ptr<Worker>> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(parent->NewChild());
    for (auto& c : children)
        EXPECT_DOUBLE_EQ(parent->GetChildWeight(c), 1.0 / 3);
    // Waiting after each child lets the parent's reports settle one at a time, so that they line
    // up with one, two and three thirds.
    for (auto& c : children) {
        c->SetFinished(true);
        Idle();
    }
    auto reports = r.Reports();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NEAR(reports[0].m_fraction, 1.0 / 3, 1e-12);
    EXPECT_NEAR(reports[1].m_fraction, 2.0 / 3, 1e-12);
    EXPECT_NEAR(reports[2].m_fraction, 1.0, 1e-12);
    EXPECT_NEAR(parent->GetProgress(), 1.0, 1e-12);
}

TEST(Progress, WeightsSumToOne)
{
    auto parent = MakeWorker();
    auto weighted = parent->NewChild(0.5);
    auto a = parent->NewChild();
    auto b = parent->NewChild();
    // Children without a weight share equally what the weighted ones leave: (1 - 0.5) / 2 = 0.25
    // each. A worker that is not a child gives -1.
    EXPECT_EQ(parent->GetChildWeight(weighted), 0.5);
    EXPECT_EQ(parent->GetChildWeight(a), 0.25);
    EXPECT_EQ(parent->GetChildWeight(b), 0.25);
    double sum = 0;
    for (auto& c : parent->GetChildren())
        sum += parent->GetChildWeight(c);
    EXPECT_DOUBLE_EQ(sum, 1.0);
    EXPECT_EQ(parent->GetChildWeight(MakeWorker()), -1);

    weighted->SetProgress(0.5);
    a->SetFinished(true);
    Idle();
    // 0.5 * 0.5 from the weighted child plus 0.25 * 1 from a, with nothing yet from b.
    EXPECT_NEAR(parent->GetProgress(), 0.5, 1e-12);

    // a weighted tree with varied weights adds up to the whole
    auto root = MakeWorker();
    std::vector<std::shared_ptr<Worker>> kids = {root->NewChild(0.1), root->NewChild(0.2), root->NewChild(0.3),
                                                 root->NewChild(), root->NewChild()};
    // The given weights take 0.6, so the two remaining children get 0.2 each and the sum is 1.
    double total = 0;
    for (auto& k : kids)
        total += root->GetChildWeight(k);
    EXPECT_DOUBLE_EQ(total, 1.0);
    for (auto& k : kids)
        k->SetFinished(true);
    Idle();
    EXPECT_NEAR(root->GetProgress(), 1.0, 1e-9);
}

TEST(Progress, SameChildTwice)
{
    auto parent = MakeWorker();
    auto child = parent->NewChild(0.5);
    // Adding an existing child again with a weight is a logic error, and the failed call must
    // leave the count and the old weight untouched.
    try {
        parent->AddChild(child, 0.25);
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Trying to add the same child a second time");
    }
    EXPECT_EQ(parent->GetChildCount(), 1u);
    EXPECT_EQ(parent->GetChildWeight(child), 0.5);

    auto other = MakeWorker();
    parent->AddChild(other);
    other->SetProgress(0.5);
    Idle();
    // The second child gets the remaining weight of 0.5 and is half done, which makes 0.25; the
    // first has not started.
    EXPECT_NEAR(parent->GetProgress(), 0.25, 1e-12);
    parent->AddChild(other); // unweighted again: table unchanged
    EXPECT_EQ(parent->GetChildCount(), 2u);
    EXPECT_EQ(parent->GetChildWeight(other), 0.5);
    EXPECT_NEAR(parent->GetProgress(), 0.25, 1e-12); // recomputed from the children
}

TEST(Progress, StepReportsEveryThirdCall)
{
    auto worker = MakeWorker();
    Recorder r;
    r.ConnectChild(worker, Info::FRACTION);
    worker->SetStepSize(0.004);
    EXPECT_EQ(worker->GetStepSize(), 0.004);
    std::vector<std::size_t> counts;
    for (int i = 0; i < 9; ++i) {
        worker->Step(1);
        Idle();
        counts.push_back(r.Count());
    }
    // A report goes out once the fraction has moved by about a hundredth since the last one. Steps
    // of 0.004 reach 0.008 after two calls, which is too little, and 0.012 after three. Counting
    // then starts from 0.012, so the next reports come at 0.024 and 0.036.
    EXPECT_EQ(counts, (std::vector<std::size_t>{0, 0, 1, 1, 1, 2, 2, 2, 3}));
    EXPECT_NEAR(worker->GetProgress(), 0.036, 1e-12);
    // A thousand more steps would add 4 to the fraction, and passing the whole is an error rather
    // than being cut off at 1.
    EXPECT_THROW(worker->Step(1000), std::logic_error);
}

TEST(Progress, AMillionSmallStepsSendAboutAHundredReports)
{
    auto worker = MakeWorker();
    Recorder r;
    r.ConnectChild(worker, Info::ALL);
    worker->SetStepSize(1e-6);
    for (int i = 0; i < 1000000; ++i)
        worker->Step();
    worker->SetFinished(true);
    Idle();
    // One report per hundredth makes about 100, and finishing may add one. The lower bound catches
    // throttling that swallows too much, and the final report must still be the finished one.
    EXPECT_LE(r.Count(), 101u);
    EXPECT_GE(r.Count(), 90u);
    EXPECT_TRUE(r.Reports().back().m_bFinished);
}

TEST(Progress, ParentOfManyChildrenIsThrottled)
{
    auto parent = MakeWorker();
    Recorder r;
    r.ConnectChild(parent, Info::FRACTION);
    std::vector<std::shared_ptr<Worker>> children;
    for (int i = 0; i < 20; ++i)
        children.push_back(parent->NewChild());
    for (auto& c : children) {
        c->SetStepSize(0.001);
        for (int s = 0; s < 1000; ++s)
            c->Step();
        c->SetFinished(true);
    }
    Idle();
    // A child's step moves the parent by only 0.001 / 20 = 0.00005, and there are 20000 of them.
    // The limit allows the usual hundred or so reports and one more for each child that finishes.
    EXPECT_LE(r.Count(), 101u + 20u);
    EXPECT_NEAR(parent->GetProgress(), 1.0, 1e-9);
}

TEST(Progress, ForwardSingleChild)
{
    auto parent = MakeWorker();
    // With this option the single child's text appears on the parent as well as its fraction.
    parent->SetForwardSingleChild(true);
    auto child = parent->NewChild();
    child->SetProgress(0.5, std::string("inner"));
    Idle();
    EXPECT_EQ(parent->GetText(), "inner");
    EXPECT_NEAR(parent->GetProgress(), 0.5, 1e-12);
    EXPECT_FALSE(parent->IsFinished());
}

TEST(Progress, ClearedChildrenReachOnlyOnProgress)
{
    // The override counts calls and does nothing else, yet the parent's fraction still follows the
    // child. The weighted sum is therefore not computed in OnProgress, and a subclass may replace
    // that method without breaking it.
    struct Parent : Worker {
        std::atomic<int> seen{0};
        void OnProgress(const std::shared_ptr<Worker>&, const WorkerInfo&) override { ++seen; }
    };
    auto parent = std::make_shared<Parent>();
    parent->SetSelf(parent);
    auto child = parent->NewChild();
    child->SetProgress(0.5);
    Idle();
    EXPECT_EQ(parent->seen.load(), 1);
    EXPECT_NEAR(parent->GetProgress(), 0.5, 1e-12);
    // Clearing the list removes the child from the calculation but not from the reports: the next
    // change still raises the counter to 2, while the fraction stays at 0.5.
    parent->ClearChildren();
    EXPECT_EQ(parent->GetChildCount(), 0u);
    child->SetProgress(0.9);
    Idle();
    EXPECT_EQ(parent->seen.load(), 2);
    EXPECT_NEAR(parent->GetProgress(), 0.5, 1e-12);
}

TEST(Progress, PauseBlocksUntilResumeOnAWorkerThread)
{
    auto worker = MakeWorker();
    worker->Pause();
    EXPECT_TRUE(worker->IsPauseRequested());
    std::atomic<bool> done{false};
    std::future<bool> result = std::async(std::launch::async, [&] {
        bool canceled = worker->CheckPause();
        done = true;
        return canceled;
    });
    // IsPauseRequested is true as soon as Pause is called, but IsPaused only once a thread is held
    // inside CheckPause. Waiting for the latter makes sure there is something to resume.
    ASSERT_TRUE(WaitUntil([&] { return worker->IsPaused(); }));
    // Gives a CheckPause that fails to block time to return and set the flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    worker->Resume();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // CheckPause returns whether the work was canceled, so a plain resume yields false. Calling it
    // counts as having polled for both pause and cancel.
    EXPECT_FALSE(result.get());
    EXPECT_FALSE(worker->IsPaused());
    EXPECT_FALSE(worker->IsCanceled());
    EXPECT_TRUE(worker->WasPausePolled());
    EXPECT_TRUE(worker->WasCancelPolled());
}

TEST(Progress, CancelReleasesAPausedWorkerThread)
{
    auto worker = MakeWorker();
    worker->Pause();
    std::future<bool> result = std::async(std::launch::async, [&] { return worker->CheckPause(); });
    ASSERT_TRUE(WaitUntil([&] { return worker->IsPaused(); }));
    // Cancel alone must wake the blocked thread, with no Resume, and CheckPause then returns true.
    worker->Cancel();
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(worker->IsCanceled());
}

TEST(Progress, WorkerThreadSeesCancelWhilePolling)
{
    auto parent = MakeWorker();
    auto child = parent->NewChild();
    std::atomic<int> loops{0};
    std::future<bool> result = std::async(std::launch::async, [&] {
        // Steps this small keep the loop far from the end: reaching 1 would take ten million
        // rounds, at least 1000 seconds with the sleep, and going beyond it would throw.
        child->SetStepSize(1e-7);
        for (;;) {
            if (child->CheckPause())
                return true;
            child->Step();
            ++loops;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // Makes sure the thread is already polling, so the cancel hits a running loop and not one that
    // has yet to start.
    ASSERT_TRUE(WaitUntil([&] { return loops.load() > 5; }));
    parent->Cancel(); // reaches the child
    ASSERT_EQ(result.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(child->IsCanceled());
    EXPECT_FALSE(child->WasPausePolled() == false);
}

TEST(Progress, PauseReachesChildren)
{
    auto parent = MakeWorker();
    auto child = parent->NewChild();
    auto grandchild = child->NewChild();
    parent->Pause();
    // The request passes down through two levels. ShouldPause marks the child as having polled for
    // a pause but not for a cancel, unlike CheckPause, which marks both.
    EXPECT_TRUE(child->ShouldPause());
    EXPECT_TRUE(grandchild->IsPauseRequested());
    EXPECT_TRUE(child->WasPausePolled());
    EXPECT_FALSE(child->WasCancelPolled());
    parent->Resume();
    EXPECT_FALSE(grandchild->IsPauseRequested());
    // After the resume nothing is requested, so this returns at once and does not block the test
    // thread.
    EXPECT_FALSE(grandchild->CheckPause());
}

TEST(Progress, CancelReachesChildrenAddedLaterWhenTheyReport)
{
    auto parent = MakeWorker();
    parent->Cancel();
    auto late = parent->NewChild();
    // A child does not take over the parent's cancel when it is created. The request is handed
    // down when the child's first report is processed, so work that never reports would not learn
    // of it this way.
    EXPECT_FALSE(late->IsCancelRequested());
    late->SetProgress(0.1);
    Idle();
    EXPECT_TRUE(late->IsCancelRequested());
    EXPECT_TRUE(parent->WasCancelPolled());
    EXPECT_TRUE(late->CheckPause());
}

TEST(Progress, MarkCanceled)
{
    auto worker = MakeWorker();
    EXPECT_FALSE(worker->IsCanceled());
    // Sets the canceled state directly, with no request and no call of CheckPause before it.
    worker->MarkCanceled();
    EXPECT_TRUE(worker->IsCanceled());
}

TEST(Progress, PauseAndResumeAreAnnounced)
{
    auto worker = MakeWorker();
    Recorder r;
    r.ConnectChild(worker, Info::STATE);
    worker->Pause();
    std::future<bool> result = std::async(std::launch::async, [&] { return worker->CheckPause(); });
    // Resuming before the thread is held would leave nothing to pause, and the two expected
    // reports would not be sent.
    ASSERT_TRUE(WaitUntil([&] { return worker->IsPaused(); }));
    worker->Resume();
    result.get();
    Idle();
    auto reports = r.Reports();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports[0].m_bPaused);
    EXPECT_FALSE(reports[1].m_bPaused);
}

TEST(Progress, DestroyedWatcherIsNotCalled)
{
    auto worker = MakeWorker();
    // Holds the delivery thread inside its first report.
    struct Blocker : Watcher {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<bool> entered{false};
        void OnProgress(const std::shared_ptr<Worker>&, const WorkerInfo&) override
        {
            entered = true;
            std::unique_lock<std::mutex> l(m);
            // The time limit keeps a failing test from blocking the delivery thread for good. Once
            // release is true, later calls pass straight through.
            cv.wait_for(l, std::chrono::seconds(20), [&] { return release; });
        }
    } blocker;
    blocker.ConnectChild(worker, Info::ALL);
    auto late = std::make_unique<Recorder>();
    late->ConnectChild(worker, Info::ALL);
    worker->SetProgress(0.1);
    ASSERT_TRUE(WaitUntil([&] { return blocker.entered.load(); }));
    worker->SetProgress(0.2);
    worker->SetProgress(0.3);
    // The blocker still holds the delivery thread here, so the recorder is destroyed while reports
    // for it are waiting. When the queue moves on they must be dropped; success simply means that
    // draining it does not touch the dead object.
    late.reset(); // reports for it are still queued
    {
        // The flag is set under the mutex the waiting thread uses, so the wake-up cannot slip in
        // between its check and its wait.
        std::lock_guard<std::mutex> l(blocker.m);
        blocker.release = true;
    }
    blocker.cv.notify_all();
    Idle();
    SUCCEED();
}

TEST(Progress, Timing)
{
    auto worker = MakeWorker();
    // Before the first start the running time is not zero but the special not-a-date-time value.
    EXPECT_TRUE(worker->GetRunningTime().is_not_a_date_time());
    worker->StartTiming();
    EXPECT_TRUE(worker->IsTiming());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    worker->StopTiming();
    EXPECT_FALSE(worker->IsTiming());
    const auto first = worker->GetRunningTime();
    // The bound is a little below the 5 ms slept, to allow for clock resolution.
    EXPECT_GE(first.total_microseconds(), 4000);
    worker->StopTiming();
    // Stopping a stopped clock must not change the measured time.
    EXPECT_EQ(worker->GetRunningTime(), first);
    // a fraction below 1 starts the clock, finishing stops it
    worker->SetProgress(0.5);
    EXPECT_TRUE(worker->IsTiming());
    worker->SetFinished(true);
    EXPECT_FALSE(worker->IsTiming());
    // The second run continues from the first total, so the time may not fall below it.
    EXPECT_GE(worker->GetRunningTime(), first);
    // a fraction of 1 does not start it
    auto other = MakeWorker();
    other->SetProgress(1.0);
    EXPECT_FALSE(other->IsTiming());
}

TEST(Progress, NewWorkerAndConnectSetSelf)
{
    auto parent = MakeWorker();
    auto child = parent->NewWorker("ignored", Info::ALL);
    // The name given to NewWorker is not taken over, but the new worker already knows its own
    // shared pointer.
    EXPECT_EQ(child->GetName(), "");
    EXPECT_EQ(child->GetShared(), child);
    auto bare = std::make_shared<Worker>();
    EXPECT_FALSE(bare->GetShared());
    Recorder r;
    // Connecting a watcher supplies the self pointer if the worker has none yet, so a bare worker
    // can be watched without calling SetSelf first.
    r.ConnectChild(bare, Info::ALL);
    EXPECT_EQ(bare->GetShared(), bare);
}

} // namespace progress_test

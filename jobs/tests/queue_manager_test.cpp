/*
 * Runs small jobs on real threads through the manager that GetManager returns and checks when they
 * start, how they end and which messages the queue sends. The fixture sets the limit and the
 * dispatcher waits before each test, subscribes a recording monitor and shuts the queue down
 * afterwards. Tests then add jobs, start the queue and wait for the monitor to see the finished
 * message before they look at results. Settings such as the job folder, the file saver and the
 * exception hook outlive a test, so the tests that change them put them back. The scheduler's
 * choice is checked at the end without a queue.
 */
#include "queue_test_support.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

// This file's own names: test files are compiled together in batches.
namespace queue_manager_test {

using namespace JobTest;
using Velbrook::Queue::GetManager;
using Velbrook::Queue::Job;
using Message = Velbrook::Queue::Manager::Message;
namespace Queue = Velbrook::Queue;

namespace {

// Gives each test a stopped queue with known settings. A test has to call Start itself, which lets
// it add jobs first and look at them while they are pending.
class QueueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The manager is shared by the tests, and several of them change the limit and the waits,
        // so both are set anew here.
        Mgr().SetMaxRunningJobs(4);
        Mgr().GetImpl().SetDispatcherWaits(std::chrono::milliseconds(5000),
                                           std::chrono::milliseconds(15000));
        monitor = Subscribe();
    }
    void TearDown() override
    {
        // The receiver is removed after the shutdown, so the monitor still gets the messages of
        // jobs that end during it.
        Mgr().Shutdown();
        Mgr().RemoveReceiver(monitor);
    }
    static Manager& Mgr() { return GetManager(); }

    // Looks at the recorded messages rather than the job's state. A message that came earlier
    // still counts, so jobs may be waited for in any order, whichever of them ended first.
    bool WaitFinished(const JobPtr& job, double seconds = 20.0)
    {
        return WaitUntil([&] { return monitor->Count(Message::JobFinished, job->GetID()) > 0; },
                         seconds);
    }

    std::shared_ptr<RecordingMonitor> monitor;
};

} // namespace

TEST_F(QueueTest, RunsAtMostTheLimitAtOnce)
{
    // The six jobs are added before Start, so more work than the limit allows is waiting from the
    // first moment.
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(2));
    std::atomic<int> now{0}, most{0};
    std::vector<JobPtr> jobs;
    for (int i = 0; i < 6; ++i) {
        jobs.push_back(MakeJob([&](FuncJob&) {
            int n = ++now;
            // Raises the recorded maximum without a lock. A failed exchange reloads m with the
            // current maximum, so the loop ends once this job has stored n or another job has
            // stored at least as much.
            int m = most.load();
            while (n > m && !most.compare_exchange_weak(m, n)) {
            }
            // Keeps the job running long enough for others to overlap with it and show up in the
            // count.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            --now;
            return Job::Success;
        }));
        ASSERT_TRUE(Mgr().AddJob(jobs.back()));
    }
    ASSERT_TRUE(Mgr().Start());
    for (const JobPtr& job : jobs)
        ASSERT_TRUE(WaitFinished(job));
    EXPECT_LE(most.load(), 2);
    // Two jobs overlapping depends on thread timing, so only one at a time is demanded as the
    // lower bound, while the upper bound is strict.
    EXPECT_GE(most.load(), 1);
    for (const JobPtr& job : jobs) {
        EXPECT_EQ(job->GetResult(), Job::Success);
        EXPECT_EQ(job->GetState(), Job::Finished);
    }
    std::deque<JobPtr> finished;
    ASSERT_TRUE(Mgr().GetFinishedJobs(finished));
    // Finished jobs stay listed until they are removed, so all six are still there.
    EXPECT_EQ(finished.size(), 6u);
}

TEST_F(QueueTest, NextJobStartsRightAfterOneFinishes)
{
    // The dispatcher's safety-net waits set far beyond the test's limits:
    // only a notification can start the second job.
    Mgr().GetImpl().SetDispatcherWaits(std::chrono::minutes(10), std::chrono::minutes(10));
    // With one place, the second job cannot start until the first has given it up.
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    auto first = MakeJob([&](FuncJob&) {
        // Keeps the first job running while the second is added, so that the second really has to
        // wait for its end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return Job::Success;
    });
    auto second = MakeJob();
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(first));
    ASSERT_TRUE(Mgr().AddJob(second));
    ASSERT_TRUE(WaitFinished(second));
    EXPECT_EQ(first->GetState(), Job::Finished);

    // A job added to an idle, started queue starts at once as well.
    auto third = MakeJob();
    ASSERT_TRUE(Mgr().AddJob(third));
    ASSERT_TRUE(WaitFinished(third));
}

TEST_F(QueueTest, MessageSequenceOfAJob)
{
    // The job posts a message of its own from inside its run, which must be recorded between those
    // the queue sends before and after the run.
    auto job = MakeJob([](FuncJob& self) {
        GetManager().PostMessage(Message::JobInfoChanged, self.GetShared() ?
            std::dynamic_pointer_cast<Job>(self.GetShared()) : JobPtr(), boost::any(42));
        return Job::Success;
    });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(job));
    ASSERT_TRUE(WaitFinished(job));
    // The whole sequence is compared, so a missing, repeated or reordered message fails the test.
    EXPECT_EQ(monitor->TypesFor(job->GetID()), (std::vector<uint32_t>{3, 4, 5, 7}));
}

TEST_F(QueueTest, AddBeforeStartWaitsForStart)
{
    auto job = MakeJob();
    ASSERT_TRUE(Mgr().AddJob(job));
    // The added message comes even though the queue has not been started.
    ASSERT_TRUE(WaitUntil([&] { return monitor->Count(Message::JobAdded, job->GetID()) == 1; }));
    // That something does not happen can only be checked by giving it time: a job started by
    // mistake would have run within this wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(job->runs.load(), 0);
    std::deque<JobPtr> running, pending;
    ASSERT_TRUE(Mgr().GetJobs(&running, &pending));
    EXPECT_TRUE(running.empty());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0], job);

    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(WaitFinished(job));
    EXPECT_EQ(job->runs.load(), 1);
}

TEST_F(QueueTest, OperationsWithoutDispatcher)
{
    // Nothing has been added or started yet, so there is no dispatcher. Queries and cancels then
    // answer false, while Stop succeeds because nothing is running.
    std::deque<JobPtr> jobs;
    EXPECT_FALSE(Mgr().GetJobs(&jobs, nullptr));
    EXPECT_FALSE(Mgr().GetFinishedJobs(jobs));
    EXPECT_FALSE(Mgr().RemoveFinishedJob(1));
    EXPECT_FALSE(Mgr().CancelJob(1));
    EXPECT_FALSE(Mgr().FindJob(1));
    EXPECT_TRUE(Mgr().Stop());
    // A limit below one is refused, and the limit can be set before a dispatcher exists.
    EXPECT_FALSE(Mgr().SetMaxRunningJobs(0));
    EXPECT_FALSE(Mgr().SetMaxRunningJobs(-3));
    EXPECT_TRUE(Mgr().SetMaxRunningJobs(3));
    EXPECT_EQ(Mgr().GetMaxRunningJobs(), 3);
}

TEST_F(QueueTest, JobFolderDefaultsToTheUserDataFolder)
{
    // An empty path selects the default folder, whose last part is "queue jobs".
    Mgr().SetJobFolder(boost::filesystem::path(), false);
    EXPECT_EQ(Mgr().GetImpl().GetJobFolder().filename(), "queue jobs");
    EXPECT_FALSE(Mgr().GetImpl().IsSavingJobs());
    Mgr().SetJobFolder("/srv/print jobs", true);
    EXPECT_EQ(Mgr().GetImpl().GetJobFolder(), boost::filesystem::path("/srv/print jobs"));
    EXPECT_TRUE(Mgr().GetImpl().IsSavingJobs());
    // The folder setting would outlast this test, so saving is switched off again.
    Mgr().SetJobFolder(boost::filesystem::path(), false);
}

TEST_F(QueueTest, CancelPendingJobEndsCanceledWithoutRunning)
{
    auto job = MakeJob();
    ASSERT_TRUE(Mgr().AddJob(job));
    ASSERT_TRUE(Mgr().CancelJob(job->GetID()));
    // A pending job is ended within the CancelJob call itself, so its state and result can be
    // checked at once. Only the message needs a wait.
    EXPECT_EQ(job->runs.load(), 0);
    EXPECT_EQ(job->GetState(), Job::Finished);
    EXPECT_EQ(job->GetResult(), Job::Canceled);
    ASSERT_TRUE(WaitFinished(job));
    std::deque<JobPtr> finished;
    ASSERT_TRUE(Mgr().GetFinishedJobs(finished));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], job);
    // An ID that belongs to no job in this test is answered with false.
    EXPECT_FALSE(Mgr().CancelJob(job->GetID() + 1000));

    // Started afterwards, the queue does not run it.
    ASSERT_TRUE(Mgr().Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(job->runs.load(), 0);
    // The first call takes the job off the finished list, so the second finds nothing to remove.
    EXPECT_TRUE(Mgr().RemoveFinishedJob(job->GetID()));
    EXPECT_FALSE(Mgr().RemoveFinishedJob(job->GetID()));
}

TEST_F(QueueTest, CancelRunningJobThatPolls)
{
    // With one place, the next job can land on the runner whose job was canceled, where a leftover
    // interruption would show.
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    Gate gate;
    std::atomic<bool> started{false};
    // The gate is never opened here, so its wait can end only through the cancel, and then it
    // answers false.
    auto job = MakeJob([&](FuncJob& self) {
        started = true;
        return gate.Wait(self) ? Job::Success : Job::Canceled;
    });
    // The next job sleeps at an interruption point: an interruption left
    // over from the cancel would end it as Canceled.
    auto next = MakeJob([](FuncJob&) {
        boost::this_thread::sleep_for(boost::chrono::milliseconds(100));
        return Job::Success;
    });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(job));
    // The cancel must meet a running job, since a pending one would be ended without entering its
    // function.
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    ASSERT_TRUE(Mgr().CancelJob(job->GetID()));
    ASSERT_TRUE(WaitFinished(job));
    EXPECT_EQ(job->GetResult(), Job::Canceled);

    ASSERT_TRUE(Mgr().AddJob(next));
    ASSERT_TRUE(WaitFinished(next));
    EXPECT_EQ(next->GetResult(), Job::Success);
}

TEST_F(QueueTest, CancelInterruptsASleepingJob)
{
    // The sleep is Boost's because it is an interruption point. A std::this_thread sleep cannot be
    // interrupted and would last the full minute.
    auto job = MakeJob([](FuncJob&) {
        boost::this_thread::sleep_for(boost::chrono::seconds(60));
        return Job::Success;
    });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(job));
    ASSERT_TRUE(WaitUntil([&] { return job->runs.load() == 1; }));
    // The run is counted before the sleep begins, so this gives the job time to get there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(Mgr().CancelJob(job->GetID()));
    ASSERT_TRUE(WaitFinished(job, 30));   // the job would sleep a minute
    EXPECT_EQ(job->GetResult(), Job::Canceled);
}

TEST_F(QueueTest, DedicatedJobRunsAtOnceAndCanBeCanceled)
{
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    Gate gate;
    auto job = MakeJob([&](FuncJob& self) { return gate.Wait(self) ? Job::Success : Job::Canceled; });
    // The queue is stopped and a blocker fills the limit: the dedicated job
    // runs anyway.
    ASSERT_TRUE(Mgr().AddJob(job, Manager::Dedicated));
    ASSERT_TRUE(WaitUntil([&] { return job->runs.load() == 1; }));
    std::deque<JobPtr> running, pending;
    // A dedicated job shows up in neither list, although FindJob and CancelJob reach it by its ID.
    // Once ended, it is listed with the finished jobs.
    ASSERT_TRUE(Mgr().GetJobs(&running, &pending));
    EXPECT_TRUE(running.empty());
    EXPECT_TRUE(pending.empty());

    EXPECT_EQ(Mgr().FindJob(job->GetID()), job);
    ASSERT_TRUE(Mgr().CancelJob(job->GetID()));
    ASSERT_TRUE(WaitFinished(job));
    EXPECT_EQ(job->GetResult(), Job::Canceled);
    std::deque<JobPtr> finished;
    ASSERT_TRUE(Mgr().GetFinishedJobs(finished));
    ASSERT_EQ(finished.size(), 1u);
}

TEST_F(QueueTest, EndedDedicatedRunnersAreJoinedBeforeShutdown)
{
    // Every dedicated job has a thread of its own: a long session must not
    // keep each ended one unjoined until the queue shuts down.
    auto runOne = [&] {
        // Answers true only when the job was accepted and its finished message came. It is also
        // called from the wait below, where each new try starts one more runner and so gives the
        // queue another chance to join ended ones.
        auto job = MakeJob([](FuncJob&) { return Job::Success; });
        return Mgr().AddJob(job, Manager::Dedicated) && WaitFinished(job);
    };
    for (int i = 0; i < 12; ++i)
        ASSERT_TRUE(runOne());
    auto dispatcher = Mgr().GetImpl().GetDispatcher();
    ASSERT_TRUE(dispatcher);
    // A new runner joins the threads that have ended by then; only the
    // newest (still ending) may be left.
    EXPECT_TRUE(WaitUntil([&] { return runOne() && dispatcher->RetiredThreadCount() <= 1; }, 30.0))
        << dispatcher->RetiredThreadCount() << " retired threads not joined";
}

TEST_F(QueueTest, StopPausesAndStartResumes)
{
    Gate gate;
    std::atomic<int> polls{0};
    // CheckPause answers true when the job should give up, which ends the loop as Canceled.
    // Polling goes on freely for the first 40 rounds, at least 200 ms, and after that the job also
    // needs the gate to finish.
    auto job = MakeJob([&](FuncJob& self) {
        while (!self.CheckPause()) {
            ++polls;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (polls.load() > 40 && gate.Wait(self))
                return Job::Success;
        }
        return Job::Canceled;
    });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(job));
    // The job has to be in its loop before the queue is stopped, or there would be nothing to
    // pause.
    ASSERT_TRUE(WaitUntil([&] { return polls.load() > 0; }));
    ASSERT_TRUE(Mgr().Stop());
    ASSERT_TRUE(WaitUntil([&] { return monitor->Count(Message::QueueStopped) >= 1; }));
    EXPECT_EQ(job->GetState(), Job::Paused);

    // Added while the queue is stopped, this job has to wait for Start although the limit leaves
    // room for it.
    auto later = MakeJob();
    ASSERT_TRUE(Mgr().AddJob(later));
    // Once the job waits in its pause, it polls no more.
    ASSERT_TRUE(WaitUntil([&] { return job->IsPaused(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(later->runs.load(), 0);
    // Two readings 100 ms apart must be equal. A job polling every 5 ms could add up to 20 in that
    // time.
    int pollsWhileStopped = polls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(polls.load(), pollsWhileStopped);

    // QueueStarted was already sent by the first Start, so the check is for a higher count, not
    // just for one message.
    const int startedBefore = monitor->Count(Message::QueueStarted);
    ASSERT_TRUE(Mgr().Start());
    gate.Open();
    ASSERT_TRUE(WaitFinished(job));
    ASSERT_TRUE(WaitFinished(later));
    EXPECT_EQ(job->GetResult(), Job::Success);
    EXPECT_GT(monitor->Count(Message::QueueStarted), startedBefore);
}

TEST_F(QueueTest, SuspendedJobReturnsToPending)
{
    std::atomic<int> calls{0};
    // The first run answers Suspended and the second Success. The test adds the job once, so the
    // second run comes from the queue itself.
    auto job = MakeJob([&](FuncJob&) { return ++calls == 1 ? Job::Suspended : Job::Success; });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(job));
    ASSERT_TRUE(WaitFinished(job));
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(job->GetResult(), Job::Success);
    // The suspended run sends no finished message, which is why the wait above lasts until the
    // second run is over. The 4 appears once for each run.
    EXPECT_EQ(monitor->TypesFor(job->GetID()), (std::vector<uint32_t>{3, 4, 6, 4, 7}));
}

TEST_F(QueueTest, NotReadyJobIsPassedOver)
{
    // The job is made ready below without a notification, so only the end of a dispatcher wait
    // makes the queue look at it again. Short waits keep that quick.
    Mgr().GetImpl().SetDispatcherWaits(std::chrono::milliseconds(50), std::chrono::milliseconds(50));
    auto waiting = MakeJob();
    waiting->ready = false;
    auto ready = MakeJob();
    ASSERT_TRUE(Mgr().Start());
    // The job that is not ready goes in first, so the other one has to get past it.
    ASSERT_TRUE(Mgr().AddJob(waiting));
    ASSERT_TRUE(Mgr().AddJob(ready));
    ASSERT_TRUE(WaitFinished(ready));
    EXPECT_EQ(waiting->runs.load(), 0);
    waiting->ready = true;
    ASSERT_TRUE(WaitFinished(waiting, 30));
}

TEST_F(QueueTest, SameJobAddedTwiceIsQueuedOnce)
{
    auto job = MakeJob();
    // Both calls come before Start, so the second one finds the job still pending. Each succeeds
    // and sends its own added message, but the list holds one entry.
    ASSERT_TRUE(Mgr().AddJob(job));
    ASSERT_TRUE(Mgr().AddJob(job));
    std::deque<JobPtr> pending;
    ASSERT_TRUE(Mgr().GetJobs(nullptr, &pending));
    EXPECT_EQ(pending.size(), 1u);
    ASSERT_TRUE(WaitUntil([&] { return monitor->Count(Message::JobAdded, job->GetID()) == 2; }));
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(WaitFinished(job));
    // A second run, if there were one, would get time to start here.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(job->runs.load(), 1);
}

TEST_F(QueueTest, EscapingExceptionsEndTheJobAsError)
{
    // With one place, the second job also shows that the exception did not cost the queue its
    // ability to run jobs.
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    // The result type is written out because a lambda that only throws would be deduced to return
    // void.
    auto throwing = MakeJob([](FuncJob&) -> Job::Result { throw std::runtime_error("boom"); });
    auto after = MakeJob();
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(throwing));
    ASSERT_TRUE(Mgr().AddJob(after));
    ASSERT_TRUE(WaitFinished(throwing));
    ASSERT_TRUE(WaitFinished(after));
    EXPECT_EQ(throwing->GetResult(), Job::Error);
    EXPECT_EQ(after->GetResult(), Job::Success);
}

namespace {

// The queue saves a job's file only if the job is persistent and saving is switched on, so this
// class supplies the first half.
class SavedJob : public FuncJob {
public:
    bool IsPersistent() override { return true; }
};

// Fails by throwing instead of answering false, so the exception arises wherever the queue saves
// the job.
bool FailingSaver(const JobPtr&, boost::filesystem::path*)
{
    throw std::runtime_error("disk full");
}

} // namespace

TEST_F(QueueTest, FailedJobFileSaveDoesNotStallTheQueue)
{
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    // The saver is shared by all jobs, so the previous one is kept and put back at the end.
    auto previous = Job::SetJobFileSaver(&FailingSaver);
    Mgr().SetJobFolder(boost::filesystem::temp_directory_path(), true);
    auto saved = std::make_shared<SavedJob>();
    // This job is not built by MakeJob, so it has to be given its shared pointer by hand before it
    // is added.
    saved->SetSelf(saved);
    auto after = MakeJob();
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(saved));
    ASSERT_TRUE(Mgr().AddJob(after));
    ASSERT_TRUE(WaitFinished(saved));
    ASSERT_TRUE(WaitFinished(after));
    EXPECT_EQ(saved->GetState(), Job::Finished);
    // The failed save ends the job as Error but still leaves it Finished, and the next job runs
    // normally.
    EXPECT_EQ(saved->GetResult(), Job::Error);
    EXPECT_EQ(after->GetResult(), Job::Success);
    Mgr().SetJobFolder(boost::filesystem::path(), false);
    Job::SetJobFileSaver(previous);
}

namespace {

// The states a job had when its file was saved, in order.
std::mutex g_savesLock;
// Guarded by g_savesLock, because runner threads add to it while the test thread clears and reads
// it.
std::vector<Job::State> g_saves;

// Writes no file and reports success, so a test sees only when a save was asked for and in which
// state the job was.
bool NotingSaver(const JobPtr& job, boost::filesystem::path*)
{
    std::lock_guard<std::mutex> hold(g_savesLock);
    g_saves.push_back(job->GetState());
    return true;
}

// Lets one test cover both kinds of job. The flag has to be set before the job is added, since the
// first save already happens on queueing.
class MaybePersistentJob : public FuncJob {
public:
    using FuncJob::FuncJob;
    bool IsPersistent() override { return persistent; }
    bool persistent = true;
};

} // namespace

// A job saves its file during its run only on its own runner thread and
// only when the queue saves it around that run; never after it.
TEST_F(QueueTest, AJobIsSavedDuringItsRunOnlyOnItsRunnerAndWhenItsRunIsSaved)
{
    // The first case meets all conditions for a save during the run, and each of the others breaks
    // exactly one of them.
    const struct {
        const char* what;
        bool persistent, saving, otherThread;
        bool saved;
    } cases[] = {{"on its runner", true, true, false, true},
                 {"on another thread", true, true, true, false},
                 {"saving off", true, false, false, false},
                 {"not persistent", false, true, false, false}};
    auto previous = Job::SetJobFileSaver(&NotingSaver);
    // An ASSERT that fails returns from the test at once, so the saver and the folder are restored
    // by a destructor, which runs on that way out too.
    struct Restores {
        Job::JobFileSaver saver;
        ~Restores()
        {
            Job::SetJobFileSaver(saver);
            GetManager().SetJobFolder(boost::filesystem::path(), false);
        }
    } restores{previous};
    ASSERT_TRUE(Mgr().Start());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The lock is held only for the clearing. Keeping it while the job runs would block
            // the saver on the runner, and the job would not finish.
            std::lock_guard<std::mutex> hold(g_savesLock);
            g_saves.clear();
        }
        Mgr().SetJobFolder(boost::filesystem::temp_directory_path(), c.saving);
        // The function refers to this variable, which can be filled only once the job exists. It
        // is set before AddJob, so the run finds it in place.
        JobPtr self;
        // Starts as the opposite of the expected answer, so a function that never ran would fail
        // the check.
        bool answer = !c.saved;
        auto job = std::make_shared<MaybePersistentJob>([&](FuncJob&) {
            if (c.otherThread)
                std::thread([&] { answer = Job::SaveJobFileDuringRun(self); }).join();
            else
                answer = Job::SaveJobFileDuringRun(self);
            return Job::Success;
        });
        job->persistent = c.persistent;
        job->SetSelf(job);
        self = job;
        ASSERT_TRUE(Mgr().AddJob(job));
        ASSERT_TRUE(WaitFinished(job));
        EXPECT_EQ(answer, c.saved);
        EXPECT_FALSE(Job::SaveJobFileDuringRun(job)) << "after the run";
        // Saved when queued, before the run, (during it,) after it.
        std::lock_guard<std::mutex> hold(g_savesLock);
        // Without a save during the run there are three, and that one makes four: 3 + 1 on the
        // runner, 3 + 0 on another thread. With saving off or a job that is not persistent there
        // are none. The last save has to come before the finished message, as the count is read
        // right after it.
        EXPECT_EQ(g_saves.size(), c.persistent && c.saving ? 3u + c.saved : 0u);
        // Only the save asked for during the run sees the state Running; the one just before the
        // run still finds an earlier state.
        EXPECT_EQ(std::count(g_saves.begin(), g_saves.end(), Job::Running), c.saved ? 1 : 0);
        if (!g_saves.empty()) {
            EXPECT_EQ(g_saves.back(), Job::Finished);
        }
    }
}

TEST_F(QueueTest, ShutdownWithRunningAndPendingJobsReturns)
{
    // The two sleepers fill both places, the poller runs outside the limit on its own thread, and
    // the last job stays pending. Shutdown thus meets interruptible, polling and waiting jobs
    // together.
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(2));
    std::vector<std::shared_ptr<FuncJob>> sleepers;
    for (int i = 0; i < 2; ++i)
        sleepers.push_back(MakeJob([](FuncJob&) {
            boost::this_thread::sleep_for(boost::chrono::seconds(60));
            return Job::Success;
        }));
    Gate gate;
    auto poller = MakeJob([&](FuncJob& self) { return gate.Wait(self) ? Job::Success : Job::Canceled; });
    auto pending = MakeJob();
    ASSERT_TRUE(Mgr().Start());
    for (auto& job : sleepers)
        ASSERT_TRUE(Mgr().AddJob(job));
    ASSERT_TRUE(Mgr().AddJob(poller, Manager::Dedicated));
    // Both sleepers must have started before the pending job is added, or it could take one of
    // their places.
    ASSERT_TRUE(WaitUntil([&] { return sleepers[0]->runs + sleepers[1]->runs == 2; }));
    ASSERT_TRUE(Mgr().AddJob(pending));

    const auto begin = std::chrono::steady_clock::now();
    // Shutdown has to cancel the running jobs itself, because the gate stays closed and the
    // sleepers would need a minute. Their results are read without a wait, so they must be final
    // when it returns.
    ASSERT_TRUE(Mgr().Shutdown());
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(45));   // the sleepers' minute
    for (auto& job : sleepers)
        EXPECT_EQ(job->GetResult(), Job::Canceled);
    EXPECT_EQ(poller->GetResult(), Job::Canceled);
    EXPECT_EQ(pending->runs.load(), 0);
    std::deque<JobPtr> jobs;
    EXPECT_FALSE(Mgr().GetJobs(&jobs, nullptr));    // no dispatcher any more
}

TEST_F(QueueTest, JobsOutsideTheLimitStartWhenFull)
{
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    Gate gate;
    auto blocker = MakeJob([&](FuncJob& self) { return gate.Wait(self) ? Job::Success : Job::Canceled; });
    auto render = MakeJob();
    // Takes the job out of the count against the limit, so it can start while the blocker holds
    // the only place.
    render->counted = false;
    auto normal = MakeJob();
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(blocker));
    ASSERT_TRUE(WaitUntil([&] { return blocker->runs.load() == 1; }));
    // The ordinary job is added first, yet it still waits after the uncounted one has finished.
    ASSERT_TRUE(Mgr().AddJob(normal));
    ASSERT_TRUE(Mgr().AddJob(render));
    ASSERT_TRUE(WaitFinished(render));
    EXPECT_EQ(normal->runs.load(), 0);
    gate.Open();
    ASSERT_TRUE(WaitFinished(normal));
}

TEST_F(QueueTest, LoweringTheLimitDismissesIdleRunners)
{
    // Four jobs under the fixture's limit of four can leave several runners idle, and those must
    // not take jobs once the limit is lowered.
    std::vector<JobPtr> jobs;
    for (int i = 0; i < 4; ++i)
        jobs.push_back(MakeJob([](FuncJob&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return Job::Success;
        }));
    ASSERT_TRUE(Mgr().Start());
    for (auto& job : jobs)
        ASSERT_TRUE(Mgr().AddJob(job));
    for (auto& job : jobs)
        ASSERT_TRUE(WaitFinished(job));

    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    std::atomic<int> now{0}, most{0};
    std::vector<JobPtr> more;
    for (int i = 0; i < 3; ++i)
        more.push_back(MakeJob([&](FuncJob&) {
            int n = ++now;
            if (n > most)
                most = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            --now;
            return Job::Success;
        }));
    for (auto& job : more)
        ASSERT_TRUE(Mgr().AddJob(job));
    for (auto& job : more)
        ASSERT_TRUE(WaitFinished(job));
    // The queue was never stopped in between, so the new limit has to hold for a running queue as
    // well.
    EXPECT_EQ(most.load(), 1);
}

TEST_F(QueueTest, SubJobsRunAndTheLastFailureWins)
{
    std::atomic<int> subRuns{0};
    // The parent itself answers Success, but the Error of one sub-job becomes its final result.
    auto parent = MakeJob([&](FuncJob& self) {
        self.AddSubJob(MakeJob([&](FuncJob&) {
            ++subRuns;
            return Job::Success;
        }));
        self.AddSubJob(MakeJob([&](FuncJob&) {
            ++subRuns;
            return Job::Error;
        }));
        return Job::Success;
    });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(parent));
    ASSERT_TRUE(WaitFinished(parent));
    // Read as soon as the parent has finished, so the parent's end has to wait for both sub-jobs.
    EXPECT_EQ(subRuns.load(), 2);
    EXPECT_EQ(parent->GetResult(), Job::Error);
}

TEST_F(QueueTest, SubJobsAlsoRunOnIdleRunners)
{
    std::atomic<int> now{0}, most{0}, runs{0};
    // The parent leaves its function right after offering the sub-jobs, so its own runner is free
    // to work on them along with the idle ones.
    auto parent = MakeJob([&](FuncJob& self) {
        for (int i = 0; i < 4; ++i)
            self.AddSubJob(MakeJob([&](FuncJob&) {
                int n = ++now;
                int m = most.load();
                while (n > m && !most.compare_exchange_weak(m, n)) {
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                --now;
                // Counted at the end of each sub-job, so four means that they all ran through
                // before the parent finished.
                ++runs;
                return Job::Success;
            }));
        return Job::Success;
    });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(parent));
    ASSERT_TRUE(WaitFinished(parent));
    EXPECT_EQ(runs.load(), 4);
    EXPECT_EQ(parent->GetResult(), Job::Success);
    EXPECT_LE(most.load(), 4);
}

// Changes that make a job runnable wake the dispatcher: with its safety-net
// waits set far beyond the test's limits, each of these jobs can only start
// because it was woken.
TEST_F(QueueTest, RunnableJobsStartWithoutTheSafetyNetWait)
{
    Mgr().GetImpl().SetDispatcherWaits(std::chrono::minutes(10), std::chrono::minutes(10));
    ASSERT_TRUE(Mgr().Start());

    // A sub-job offered while its parent runs starts on another runner
    // while the parent still waits for it.
    std::atomic<bool> subStarted{false};
    auto parent = MakeJob([&](FuncJob& self) {
        self.AddSubJob(MakeJob([&](FuncJob&) {
            subStarted = true;
            return Job::Success;
        }));
        // Holds the parent in its function until the sub-job has started. If the dispatcher slept
        // on, this wait would run out after 20 seconds and the parent would end as Error.
        return WaitUntil([&] { return subStarted.load(); }, 20) ? Job::Success : Job::Error;
    });
    ASSERT_TRUE(Mgr().AddJob(parent));
    ASSERT_TRUE(WaitFinished(parent));
    EXPECT_EQ(parent->GetResult(), Job::Success);

    // A waiting job that was passed over, made ready and announced.
    auto waiting = MakeJob();
    waiting->ready = false;
    auto other = MakeJob();
    ASSERT_TRUE(Mgr().AddJob(waiting));
    ASSERT_TRUE(Mgr().AddJob(other));
    // Once this job has run, the dispatcher has had its chance to take the waiting one and has
    // passed it over.
    ASSERT_TRUE(WaitFinished(other));
    EXPECT_EQ(waiting->runs.load(), 0);
    // The flag is set before the announcement. The other way round, the dispatcher could look too
    // early, find the job not ready and go back to its ten-minute wait.
    waiting->ready = true;
    waiting->NotifyReady();
    ASSERT_TRUE(WaitFinished(waiting));

    // A raised limit lets a waiting job start.
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    Gate gate;
    auto blocker = MakeJob([&](FuncJob& self) { return gate.Wait(self) ? Job::Success : Job::Canceled; });
    auto next = MakeJob();
    ASSERT_TRUE(Mgr().AddJob(blocker));
    ASSERT_TRUE(WaitUntil([&] { return blocker->runs.load() == 1; }));
    ASSERT_TRUE(Mgr().AddJob(next));
    // The blocker still holds the first place, so only the raised limit, and the wake-up that
    // comes with it, lets the next job start.
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(2));
    ASSERT_TRUE(WaitFinished(next));
    // The blocker uses the gate, a local of this test, so it is let go and waited for before the
    // test ends.
    gate.Open();
    ASSERT_TRUE(WaitFinished(blocker));
}

TEST_F(QueueTest, SubJobFailureOnAnotherRunnerGivesTheParentsResult)
{
    // The parent waits inside Run until its sub-jobs have ended, so they
    // all run on other runners.
    std::atomic<int> ended{0};
    auto parent = MakeJob([&](FuncJob& self) {
        // Each sub-job takes its own copy of r, because the loop variable is gone by the time the
        // sub-job runs. The failure sits between two successes, which must not cover it up.
        for (Job::Result r : {Job::Success, Job::Error, Job::Success})
            self.AddSubJob(MakeJob([&, r](FuncJob&) {
                ++ended;
                return r;
            }));
        // The count goes up before a sub-job returns its result, so the parent may leave here
        // while the last one is still ending. The queue still has to take in that result.
        return WaitUntil([&] { return ended.load() == 3; }, 20) ? Job::Success : Job::Canceled;
    });
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(parent));
    ASSERT_TRUE(WaitFinished(parent));
    EXPECT_EQ(ended.load(), 3);
    EXPECT_EQ(parent->GetResult(), Job::Error);
}

TEST_F(QueueTest, IdleRunnersAreKeptForTheNextJobs)
{
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(2));
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::vector<JobPtr> jobs;
    for (int i = 0; i < 1000; ++i)
        jobs.push_back(MakeJob([&](FuncJob&) {
            // The jobs run on up to two threads at once and share the set, so each insertion is
            // locked.
            std::lock_guard<std::mutex> guard(lock);
            threads.insert(std::this_thread::get_id());
            return Job::Success;
        }));
    ASSERT_TRUE(Mgr().Start());
    // The jobs are added to a running queue, so runners can fall idle between two jobs, and
    // keeping them is what holds the number of threads down.
    for (auto& job : jobs)
        ASSERT_TRUE(Mgr().AddJob(job));
    for (auto& job : jobs)
        ASSERT_TRUE(WaitFinished(job));
    std::lock_guard<std::mutex> guard(lock);
    // Allows one thread more than the limit. A new thread for every job would be expected to give
    // far more IDs than that.
    EXPECT_LE(threads.size(), 3u);
}

namespace {

// Leaves the signal number as an int, or -1 without any information, which the test later finds as
// the payload of the ShuttingDown message.
bool RecordingHook(const Queue::ExceptionInfo* info, boost::any& record)
{
    record = info ? info->signal : -1;
    return true;
}

} // namespace

TEST_F(QueueTest, FaultOnAJobThreadAbortsTheQueue)
{
    auto previous = Queue::SetUnhandledExceptionHook(&RecordingHook);
    ASSERT_TRUE(Mgr().SetMaxRunningJobs(1));
    // Plays a fault by hand: it describes signal 11, passes it to the filter and throws
    // ThreadFault if the filter accepts it. If it did not, the job would end as Success and the
    // test would fail.
    auto faulting = MakeJob([](FuncJob&) -> Job::Result {
        Queue::ExceptionInfo info;
        info.signal = 11;
        if (Queue::FilterThreadFault(&info))
            throw Queue::ThreadFault();
        return Job::Success;
    });
    auto later = MakeJob();
    ASSERT_TRUE(Mgr().Start());
    ASSERT_TRUE(Mgr().AddJob(faulting));
    ASSERT_TRUE(WaitFinished(faulting));
    EXPECT_EQ(faulting->GetResult(), Job::Error);
    ASSERT_TRUE(WaitUntil([&] { return monitor->Count(Message::ShuttingDown) == 1; }));
    boost::any payload = monitor->LastPayload();
    // The pointer form of any_cast gives null for a wrong type, so the test stops here instead of
    // throwing in the next line.
    ASSERT_NE(boost::any_cast<int>(&payload), nullptr);
    EXPECT_EQ(boost::any_cast<int>(payload), 11);

    // The queue has stopped for good.
    ASSERT_TRUE(Mgr().AddJob(later));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(later->runs.load(), 0);
    Queue::SetUnhandledExceptionHook(previous);
}

// PickJob is called directly with the waiting jobs and the offered sub-jobs. A waiting job that is
// ready comes before a sub-job, one that is not ready is skipped in favor of it, and with nothing
// to run the answer is null, also for two empty lists.
TEST(QueueScheduler, PicksFirstReadyWaitingJobThenOfferedSubJob)
{
    Queue::SimpleScheduler scheduler;
    auto notReady = MakeJob();
    notReady->ready = false;
    auto ready = MakeJob();
    auto sub = MakeJob();
    EXPECT_EQ(scheduler.PickJob({notReady, ready}, {sub}), ready);
    EXPECT_EQ(scheduler.PickJob({notReady}, {sub}), sub);
    EXPECT_EQ(scheduler.PickJob({notReady}, {}), nullptr);
    EXPECT_EQ(scheduler.PickJob({}, {}), nullptr);
}

} // namespace queue_manager_test

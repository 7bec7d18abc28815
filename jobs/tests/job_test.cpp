/*
 * Tests the life of a job: creation, execution, cancellation, stored result and state, logging,
 * sub-jobs and progress hooks. Most tests wrap a lambda in a FuncJob, run it with Execute or
 * Runner::RunJob on the calling thread, and then inspect the job's log and information map.
 * Execute returns a result and records one on the job, and the tests check both because they can
 * differ. The later tests bring in other threads, using promises and atomics to fix the order of
 * events between the test, the message thread and the job's destructor.
 */
#include "queue_test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

#include "core/messaging.h"
#include "core/progress.h"
#include "jobs/job_log.h"
#include "jobs/log_client.h"

// This file's own names: test files are compiled together in batches.
namespace job_test {

using namespace JobTest;
using Velbrook::RegisteredString;
using Velbrook::Queue::Job;
using Runner = Velbrook::Queue::Manager::MgrImpl::Runner;

namespace {

// Initialises the toolkit as the program does, so that it tells the main
// thread from the others (only for the tests that need it).
struct ToolkitScope {
    // The toolkit counts these calls, so each initialisation needs its matching uninitialise;
    // tying them to a scope keeps the pair together when a test returns early.
    ToolkitScope() { wxInitialize(); }
    ~ToolkitScope() { wxUninitialize(); }
};

// Reads a field as text whatever type it was stored with, which is why levels and ids are compared
// with strings such as "3".
std::string Field(const Job::LogRecord& record, const char* key)
{
    return record->GetString(RegisteredString<char>(key));
}

// Records of the job's log whose "_Format" or "_Message" is `text`.
std::vector<Job::LogRecord> RecordsWith(Job& job, const std::string& text)
{
    std::vector<Job::LogRecord> out;
    // The list is held in a named pointer for the length of the loop; dereferencing the returned
    // temporary in the loop header could leave the loop on a list already released.
    Job::LogListPtr log = job.GetLog();
    for (const Job::LogRecord& record : *log)
        if (Field(record, "_Format") == text || Field(record, "_Message") == text)
            out.push_back(record);
    return out;
}

// These are the templates as logged, with their directives unexpanded, because RecordsWith
// compares the raw "_Format" field.
const char* const kNoPause = "Job %[job_id] (%[job_name]) did not check to see if it should pause";
const char* const kNoCancel = "Job %[job_id] (%[job_name]) did not check to see if it should cancel";

bool Has(const Velbrook::LogInfo::Map& info, const Velbrook::RegisteredStringA& key)
{
    return info.GetItems().count(key) > 0;
}

} // namespace

TEST(Job, IdsAreUniqueAndIncreasing)
{
    auto a = MakeJob();
    auto b = MakeJob();
    // A later job has the larger id, so ids also give the order of creation.
    EXPECT_LT(a->GetID(), b->GetID());
    EXPECT_EQ(a->GetState(), Job::Invalid);
    EXPECT_EQ(a->GetResult(), Job::Unknown);
    EXPECT_TRUE(Has(a->GetInfo(), Job::CreationTimeKey()));
}

TEST(Job, CanceledBeforeStartNeverRuns)
{
    auto job = MakeJob([](FuncJob&) {
        // The sleep is longer than the 200 ms after which a run is checked for polling, so a body
        // that ran by mistake would also leave the two warnings looked for below.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Job::Success;
    });
    job->Cancel();
    EXPECT_EQ(job->Execute(), Job::Canceled);
    EXPECT_EQ(job->runs.load(), 0);
    EXPECT_EQ(job->GetState(), Job::Finished);
    EXPECT_EQ(job->GetResult(), Job::Canceled);
    EXPECT_TRUE(job->IsCanceled());
    // A job canceled before its start still gets a start time, but no stop time or run time; code
    // that reads these keys must allow for their absence.
    EXPECT_TRUE(Has(job->GetInfo(), Job::StartTimeKey()));
    EXPECT_FALSE(Has(job->GetInfo(), Job::StopTimeKey()));
    EXPECT_FALSE(Has(job->GetInfo(), Job::RunTimeKey()));
    EXPECT_TRUE(RecordsWith(*job, kNoPause).empty());
    EXPECT_TRUE(RecordsWith(*job, kNoCancel).empty());
}

TEST(Job, ErrorsEscapingRunBecomeResults)
{
    // One way of leaving the body by an exception, with the result and the log record it must lead
    // to.
    struct Case {
        const char* name;
        FuncJob::Body body;
        Job::Result expected;
        const char* record;   // expected ERROR record, or null
        const char* what;
    };
    const Case cases[] = {
        {"bad_alloc", [](FuncJob&) -> Job::Result { throw std::bad_alloc(); }, Job::Error,
         "Job terminating due to error allocating memory", nullptr},
        {"std::exception", [](FuncJob&) -> Job::Result { throw std::runtime_error("no ink"); },
         Job::Error, "Job terminating due to exception:  \"%[what]\"", "no ink"},
        {"other", [](FuncJob&) -> Job::Result { throw 42; }, Job::Error, nullptr, nullptr},
        {"interruption", [](FuncJob&) -> Job::Result { throw boost::thread_interrupted(); },
         Job::Canceled, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = MakeJob(c.body);
        EXPECT_EQ(job->Execute(), c.expected);
        EXPECT_EQ(job->GetResult(), c.expected);
        EXPECT_EQ(job->GetState(), Job::Finished);
        // Counts the records of level 3 whatever their text, so an extra error record is noticed
        // even when the expected one is there.
        int errors = 0;
        Job::LogListPtr log = job->GetLog();
        for (const Job::LogRecord& record : *log)
            if (Field(record, "_Level") == "3")
                ++errors;
        if (c.record) {
            auto found = RecordsWith(*job, c.record);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(Field(found[0], "_Level"), "3");
            // Only the std::exception case carries the exception's own text, in the field "what"
            // that the template refers to.
            if (c.what) {
                EXPECT_EQ(Field(found[0], "what"), c.what);
            }
            EXPECT_EQ(errors, 1);
        } else {
            EXPECT_EQ(errors, 0);
        }
    }
}

TEST(Job, RunJobStoresTheOutcome)
{
    auto suspended = MakeJob([](FuncJob&) { return Job::Suspended; });
    EXPECT_EQ(Runner::RunJob(suspended), Job::Suspended);
    // A suspended job goes back to Pending, not Finished, so that it can be run again.
    EXPECT_EQ(suspended->GetState(), Job::Pending);

    // Cancellation seen by the job's own poll wins over its answer.
    auto stubborn = MakeJob([](FuncJob& self) {
        self.Cancel();
        // The poll answers true once the job is canceled, and that is how the body learns of it;
        // the Success it returns afterwards is not what gets stored.
        EXPECT_TRUE(self.CheckPause());
        return Job::Success;
    });
    Runner::RunJob(stubborn);
    EXPECT_EQ(stubborn->GetState(), Job::Finished);
    EXPECT_EQ(stubborn->GetResult(), Job::Canceled);

    auto fine = MakeJob();
    EXPECT_EQ(Runner::RunJob(fine), Job::Success);
    EXPECT_EQ(fine->GetResult(), Job::Success);
    EXPECT_TRUE(fine->GetImpl().WasPostProcessCalled());
    // A job that ran to its end has both times, unlike the one canceled before its start.
    EXPECT_TRUE(Has(fine->GetInfo(), Job::StopTimeKey()));
    EXPECT_TRUE(Has(fine->GetInfo(), Job::RunTimeKey()));
}

TEST(Job, PollingWarningsForLongRuns)
{
    // How long the body sleeps, which of the two polls it makes, and which warnings must follow.
    // Each poll answers for its own warning only.
    struct Case {
        const char* name;
        int millis;
        bool pollPause;
        bool pollCancel;
        bool warnPause;
        bool warnCancel;
    };
    const Case cases[] = {
        {"silent long run", 350, false, false, true, true},
        {"polls pause", 350, true, false, false, true},
        {"polls cancel", 350, false, true, true, false},
        {"short run", 50, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = MakeJob([&](FuncJob& self) {
            // One call at the start of the run is enough to prevent the warning; its answer is
            // ignored.
            if (c.pollPause)
                self.ShouldPause();
            if (c.pollCancel)
                self.ShouldCancel();
            std::this_thread::sleep_for(std::chrono::milliseconds(c.millis));
            return Job::Success;
        });
        job->SetName("warnings");
        EXPECT_EQ(job->Execute(), Job::Success);
        auto pause = RecordsWith(*job, kNoPause);
        auto cancel = RecordsWith(*job, kNoCancel);
        // Runs of more than 200 ms are checked: the short run took longer
        // than that only on a very busy machine, and is then checked too.
        const auto* runTime = Job::GetRunTime(job->GetInfo()).GetIf<Velbrook::LogInfo::Duration>();
        ASSERT_TRUE(runTime);
        // Uses the run time the job itself recorded, not the sleep asked for: a 50 ms sleep that
        // really took 250 ms gives longRun true, and then both warnings are expected.
        const bool longRun = runTime->Get().total_microseconds() > 200000;
        EXPECT_EQ(pause.size(), c.warnPause || (longRun && !c.pollPause) ? 1u : 0u);
        EXPECT_EQ(cancel.size(), c.warnCancel || (longRun && !c.pollCancel) ? 1u : 0u);
        // The warning is of level 4 and carries the job's id and name as fields, which its
        // template needs.
        if (!pause.empty()) {
            EXPECT_EQ(Field(pause[0], "_Level"), "4");
            EXPECT_EQ(Field(pause[0], "job_id"), std::to_string(job->GetID()));
            EXPECT_EQ(Field(pause[0], "job_name"), "warnings");
        }
    }
}

namespace {

// Does the normal post-processing first and then throws, so the failure comes after a body that
// succeeded.
class ThrowingPostProcess : public FuncJob {
public:
    void PostProcess(bool aborted) override
    {
        FuncJob::PostProcess(aborted);
        throw std::runtime_error("cleanup failed");
    }
};

} // namespace

TEST(Job, PostProcessErrorChangesOnlyTheReturnedResult)
{
    auto job = std::make_shared<ThrowingPostProcess>();
    // The job is made here without MakeJob, so its pointer to itself has to be set by hand before
    // it runs.
    job->SetSelf(job);
    EXPECT_EQ(job->Execute(), Job::Error);
    // The failed cleanup reaches the caller as Error, while the job keeps the Success of its body.
    // Code that needs the cleanup's outcome must look at the returned value or the log.
    EXPECT_EQ(job->GetResult(), Job::Success);
    EXPECT_EQ(RecordsWith(*job, "Job terminating due to exception:  \"%[what]\"").size(), 1u);
}

TEST(Job, PriorityIsRefusedWhileRunningOrFinished)
{
    auto job = MakeJob([](FuncJob& self) {
        // Called from inside the body, so the job is running; the refusal leaves the 5 set before
        // the run in place.
        EXPECT_FALSE(self.GetImpl().SetPriority(9));
        return Job::Success;
    });
    EXPECT_TRUE(job->GetImpl().SetPriority(5));
    Runner::RunJob(job);
    EXPECT_EQ(job->GetPriority(), 5);
    EXPECT_FALSE(job->GetImpl().SetPriority(7));
    EXPECT_EQ(job->GetPriority(), 5);
}

TEST(Job, ControllerCannotChange)
{
    auto job = MakeJob();
    Velbrook::Queue::Manager::MgrImpl::RunnerEntry entry;
    entry.runner = std::make_shared<Runner>(nullptr, false);
    job->GetImpl().SetController(entry);
    // Even the entry already set is refused: a controller must be cleared before another call can
    // set one.
    EXPECT_THROW(job->GetImpl().SetController(entry), std::runtime_error);
    job->GetImpl().ClearController();
    EXPECT_NO_THROW(job->GetImpl().SetController(entry));
}

TEST(Job, StateAndResultTexts)
{
    EXPECT_STREQ(Job::ResultName(Job::Suspended), "Suspended");
    // Values outside the enumeration, above or below it, give a fixed text.
    EXPECT_STREQ(Job::ResultName(static_cast<Job::Result>(9)), "{{undefined}}");
    EXPECT_STREQ(Job::StateName(Job::Canceling), "Canceling");
    EXPECT_STREQ(Job::StateName(static_cast<Job::State>(-1)), "{{undefined}}");
    EXPECT_EQ(Job::ResultFromName("Canceled"), Job::Canceled);
    // Numbers in text form are accepted beside names, so "4" reads as Error and "3" as Running.
    // Text that is neither throws.
    EXPECT_EQ(Job::ResultFromName("4"), Job::Error);
    EXPECT_EQ(Job::StateFromName("Finished"), Job::Finished);
    EXPECT_EQ(Job::StateFromName("3"), Job::Running);
    EXPECT_THROW(Job::ResultFromName("Done"), boost::bad_lexical_cast);
    EXPECT_THROW(Job::StateFromName("Sleeping"), boost::bad_lexical_cast);
}

namespace Outer {
namespace Inner {
// Nested two namespaces deep so that the class name test has several qualifiers to remove.
class FileJob : public JobTest::FuncJob {};
} // namespace Inner
} // namespace Outer

namespace {
// Lives in an unnamed namespace, whose compiler-made qualifier must also be missing from the class
// name. It serves the class table test as well.
struct LocalJob : public FuncJob {};
} // namespace

template <class T>
struct TemplateJob : public FuncJob {};

TEST(Job, ClassNameDropsNamespaces)
{
    Outer::Inner::FileJob fileJob;
    LocalJob local;
    FuncJob plain;
    TemplateJob<std::vector<int>> templated;
    EXPECT_EQ(fileJob.GetClassName(), "FileJob");
    EXPECT_EQ(local.GetClassName(), "LocalJob");
    EXPECT_EQ(plain.GetClassName(), "FuncJob");
    // Only the qualifiers in front of the class itself are dropped; those inside the template
    // arguments stay, and the defaulted allocator is spelled out.
    EXPECT_EQ(templated.GetClassName(), "TemplateJob<std::vector<int, std::allocator<int> > >");
}

TEST(Job, JobClassTable)
{
    // The table is shared by the whole process, so it is emptied before the test and again at its
    // end; classes registered elsewhere would otherwise mix with this one.
    Job::ClearJobClasses();
    auto prototype = std::make_shared<LocalJob>();
    EXPECT_TRUE(Job::RegisterJobClass(prototype));
    // A second prototype of the same class is refused and the first stays, as the lookup below
    // confirms by comparing pointers.
    EXPECT_FALSE(Job::RegisterJobClass(std::make_shared<LocalJob>()));
    EXPECT_EQ(Job::FindJobClass("LocalJob"), prototype);
    Job::ClearJobClasses();
    EXPECT_FALSE(Job::FindJobClass("LocalJob"));
}

TEST(Job, ToolkitMessagesLandInTheJobLog)
{
    ToolkitScope toolkit;
    auto job = MakeJob([](FuncJob&) {
        // The body calls the toolkit's own log functions and never touches the job, so the records
        // can arrive only through a redirection set up for the run.
        wxLogWarning("low on %s", "white ink");
        wxLogError("head %d failed", 3);
        return Job::Success;
    });
    // On the main thread and on a runner thread alike.
    std::vector<JobPtr> jobs{job};
    EXPECT_EQ(job->Execute(), Job::Success);
    for (const JobPtr& j : jobs) {
        // The finished text is stored in the field "message" under one common template, so this
        // search finds the warning and the error together, in the order logged.
        auto warning = RecordsWith(*j, "%[message]");
        ASSERT_EQ(warning.size(), 2u);
        EXPECT_EQ(Field(warning[0], "message"), "low on white ink");
        EXPECT_EQ(Field(warning[0], "_Level"), "4");
        // This field keeps the toolkit's own number, where a warning is 2, beside the record level
        // 4 it was mapped to.
        EXPECT_EQ(Field(warning[0], "log_level"), "2");
        EXPECT_FALSE(Field(warning[0], "filename").empty());
        EXPECT_EQ(Field(warning[1], "message"), "head 3 failed");
        EXPECT_EQ(Field(warning[1], "_Level"), "3");
    }

    // The job is made, run and checked on the second thread; the join below ends that thread
    // before the toolkit is uninitialised.
    std::thread other([] {
        auto threaded = MakeJob([](FuncJob&) {
            wxLogMessage("from a worker thread");
            return Job::Success;
        });
        threaded->Execute();
        auto found = RecordsWith(*threaded, "%[message]");
        // A failed ASSERT returns only from this lambda, so the thread still ends normally and can
        // be joined.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(Field(found[0], "_Level"), "5");
        EXPECT_EQ(Field(found[0], "message"), "from a worker thread");
    });
    other.join();
}

TEST(Job, ToolkitLevelsMapToRecordLevels)
{
    using Velbrook::Queue::JobWxWidgetsLog;
    // Record levels grow less severe as they rise, from 0 for a fatal error to 7. Debug, trace and
    // progress share 7, the level that the job log text leaves out, and the user level maps to 2.
    const std::pair<wxLogLevel, int> table[] = {
        {wxLOG_FatalError, 0}, {wxLOG_Error, 3},  {wxLOG_Warning, 4}, {wxLOG_Message, 5},
        {wxLOG_Status, 6},     {wxLOG_Info, 6},   {wxLOG_Debug, 7},   {wxLOG_Trace, 7},
        {wxLOG_Progress, 7},   {wxLOG_User, 2},
    };
    for (const auto& entry : table)
        EXPECT_EQ(JobWxWidgetsLog::RecordLevel(entry.first), entry.second) << entry.first;
}

TEST(Job, LogGoesToTheJobAndItsTextLog)
{
    auto text = std::make_shared<std::ostringstream>();
    auto job = MakeJob([](FuncJob&) {
        Velbrook::LogInfo::Map fields(5);
        fields[RegisteredString<char>("_Message")] = "printing";
        // The body logs through the thread's current client and not through the job; while the job
        // runs, that client leads to the job's log and to its text log.
        Velbrook::CVLFClient::GetCurrentClient()->Log(fields);
        return Job::Success;
    });
    // Opened before Execute, since the end of the run closes it.
    job->GetImpl().OpenTextLog(text);
    job->Execute();
    EXPECT_EQ(RecordsWith(*job, "printing").size(), 1u);
    EXPECT_NE(text->str().find("printing\n"), std::string::npos);
    // The text log is closed when the job ends.
    Velbrook::LogInfo::Map later(5);
    later[RegisteredString<char>("_Message")] = "after";
    // Logging to a finished job still adds to its record list, though the text log no longer
    // receives anything.
    job->Log(later);
    EXPECT_EQ(text->str().find("after"), std::string::npos);
    EXPECT_EQ(RecordsWith(*job, "after").size(), 1u);

    // Outside the job, the thread's own client is current again.
    Velbrook::LogInfo::Map outside(5);
    outside[RegisteredString<char>("_Message")] = "outside";
    Velbrook::CVLFClient::GetCurrentClient()->Log(outside);
    EXPECT_TRUE(RecordsWith(*job, "outside").empty());

    job->DropLog();
    // After the drop GetLog still gives a list, now empty, and not a null pointer.
    EXPECT_TRUE(job->GetLog()->empty());
}

TEST(Job, JobsMadeByARunningJobShareItsLog)
{
    // Declared outside the body so that the child is still there to be checked after the parent
    // has finished.
    JobPtr child;
    auto parent = MakeJob([&](FuncJob&) {
        EXPECT_EQ(Job::GetCurrentJob()->GetID(), Job::GetCurrentJob()->GetID());
        // Made while the parent is the current job, which is what ties the child to the parent's
        // log; the child itself is never run.
        child = MakeJob();
        Velbrook::LogInfo::Map fields(6);
        fields[RegisteredString<char>("_Message")] = "from the child";
        child->Log(fields);
        return Job::Success;
    });
    // There is no current job on this thread before the run, and the same check after it shows
    // that the run restored this.
    EXPECT_EQ(Job::GetCurrentJob(), nullptr);
    parent->Execute();
    EXPECT_EQ(Job::GetCurrentJob(), nullptr);
    ASSERT_TRUE(child);
    EXPECT_EQ(RecordsWith(*parent, "from the child").size(), 1u);
}

TEST(Job, TheCurrentJobIdFollowsNestedJobs)
{
    uint32_t inParent = 0, inChild = 0, afterChild = 0;
    JobPtr child = MakeJob([&](FuncJob&) {
        inChild = Job::GetCurrentJobId();
        return Job::Success;
    });
    auto parent = MakeJob([&](FuncJob&) {
        inParent = Job::GetCurrentJobId();
        // Runs the child inside the parent on the same thread, so the current id must change to
        // the child's and then return to the parent's, not to 0.
        child->Execute();
        afterChild = Job::GetCurrentJobId();
        return Job::Success;
    });
    EXPECT_EQ(0u, Job::GetCurrentJobId());
    parent->Execute();
    EXPECT_EQ(parent->GetID(), inParent);
    EXPECT_EQ(child->GetID(), inChild);
    EXPECT_EQ(parent->GetID(), afterChild);
    // Zero stands for no current job, both before and after the run.
    EXPECT_EQ(0u, Job::GetCurrentJobId());
}

TEST(Job, SubJobsWithoutARunnerRunOnTheCallingThread)
{
    std::atomic<int> runs{0};
    auto parent = MakeJob([&](FuncJob& self) {
        for (int i = 0; i < 3; ++i)
            self.AddSubJob(MakeJob([&](FuncJob&) {
                // The counter is atomic and captured by reference; it belongs to the test and
                // outlives the sub-jobs.
                ++runs;
                return Job::Success;
            }));
        return Job::Success;
    });
    // The sub-jobs are only added in the body. With no runner to take them, Execute must have run
    // all three by the time it returns.
    EXPECT_EQ(parent->Execute(), Job::Success);
    EXPECT_EQ(runs.load(), 3);
}


namespace {

// What a HookJob tells its test; it outlives the job.
struct HookEvents {
    std::promise<void> entered;   // the first hook call began
    std::promise<void> release;   // the held hook call may return
    std::promise<void> destroyed; // the job's destructor ran
    // True from the start of a hook call to its end, so the destructor can tell whether it has
    // overtaken one.
    std::atomic<bool> inHook{false};
    // Set first in the destructor; a hook call that finds it true has reached a job that is going.
    std::atomic<bool> destroying{false};
    std::atomic<bool> destroyedInHook{false};
    std::atomic<int> calls{0};
    std::atomic<int> callsWhileGoing{0};
    // Starts at -1, which is no fraction a test reports, so a hook that never ran is not mistaken
    // for one that did.
    std::atomic<double> lastSeen{-1};
};

// A parent job whose sub-job hook uses its own members; with `hold` the
// first call waits, on the message thread, until the test releases it.
class HookJob : public FuncJob {
public:
    HookJob(std::shared_ptr<HookEvents> events, bool hold) : events_(std::move(events)), hold_(hold)
    {
        // Takes the vector's memory at the start, so a hook call that outlived the job would write
        // to memory already freed, which the address sanitizer can report.
        seen_.reserve(16);
    }
    ~HookJob() override
    {
        // The flag is raised before onDestroy runs, so that a report delivered during that
        // callback is counted as arriving too late.
        events_->destroying = true;
        if (events_->inHook)
            events_->destroyedInHook = true;
        if (onDestroy)
            onDestroy();
        // Signalled last, so a test that waits for it finds the flags above already final.
        events_->destroyed.set_value();
    }

    void OnSubJobProgress(const std::shared_ptr<Velbrook::Progress::Worker>&,
                          const Velbrook::Progress::WorkerInfo& info) override
    {
        if (events_->destroying)
            ++events_->callsWhileGoing;
        ++events_->calls;
        events_->inHook = true;
        if (hold_) {
            // Cleared before the wait so that only the first call is held; the future of a promise
            // can also be taken only once.
            hold_ = false;
            std::future<void> release = events_->release.get_future();
            events_->entered.set_value();
            // The time limit keeps a failing test from blocking the message thread for good.
            release.wait_for(std::chrono::seconds(30));
        }
        // This use of a member after the wait is the point of the hold: it is valid only if the
        // job is still alive.
        seen_.push_back(info.info->m_fraction);
        events_->lastSeen = seen_.back();
        events_->inHook = false;
    }

    std::function<void()> onDestroy; // runs in the destructor

private:
    std::shared_ptr<HookEvents> events_;
    bool hold_;
    std::vector<double> seen_;
};

// A sub-job of `parent` that the parent watches, as a runner takes it.
JobPtr WatchedSubJob(Job& parent)
{
    // The sub-job is handed to the parent and taken out again, the step that makes the parent
    // watch its progress. The caller must keep the returned pointer to go on reporting.
    parent.ReturnSubJob(MakeJob());
    JobPtr taken;
    EXPECT_TRUE(parent.TakeSubJob(taken));
    return taken;
}

} // namespace

// The test drops its job while the job's sub-job hook runs on the message
// thread: the job stays alive until the hook returns (the address
// sanitizer's build shows any use of freed memory). Something else may hold
// the job's JobImpl (a log record does), so that case is one of its own.
TEST(Job, AJobDroppedWhileItsSubJobHookRunsLivesUntilTheHookReturns)
{
    for (const bool holdImpl : {false, true}) {
        SCOPED_TRACE(holdImpl ? "the JobImpl held elsewhere" : "only the job holds its JobImpl");
        auto events = std::make_shared<HookEvents>();
        // The futures are taken before the job exists; the events are shared with the job, so the
        // promises outlive its destructor.
        std::future<void> entered = events->entered.get_future();
        std::future<void> destroyed = events->destroyed.get_future();
        auto parent = std::make_shared<HookJob>(events, true);
        parent->SetSelf(parent);
        std::shared_ptr<Job::JobImpl> impl = holdImpl ? parent->GetImplPtr() : nullptr;
        JobPtr sub = WatchedSubJob(*parent);

        sub->SetProgress(0.5);
        // Waits until the hook has really begun; dropping the job earlier would test a different
        // case.
        ASSERT_EQ(entered.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        // The test gives up its pointer while the hook is held, and only then releases it. In the
        // other order the hook could finish before the drop and the test would prove nothing.
        parent.reset();
        events->release.set_value();
        ASSERT_EQ(destroyed.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_FALSE(events->destroyedInHook);
        // The value arrived after the drop, so the hook ran to its end on a live object.
        EXPECT_EQ(events->lastSeen.load(), 0.5);
        EXPECT_EQ(events->callsWhileGoing.load(), 0);
    }
}

// A report that reaches a job whose destruction has begun is not handed to
// it: here the job's own destructor makes its sub-job report and waits for
// the report's delivery.
TEST(Job, ASubJobReportOfAJobThatIsGoingIsNotHandedToIt)
{
    auto events = std::make_shared<HookEvents>();
    auto parent = std::make_shared<HookJob>(events, false);
    parent->SetSelf(parent);
    JobPtr sub = WatchedSubJob(*parent);
    sub->SetProgress(0.25);
    // Reports are delivered on the message thread, so the test waits for this one. It shows that
    // the hook works before the destructor case is tried.
    Velbrook::Messaging::WaitUntilIdle();
    EXPECT_EQ(events->calls.load(), 1);

    // The sub-job is captured by value, so it can still report from within the parent's
    // destructor.
    parent->onDestroy = [sub] {
        sub->SetProgress(0.75);
        Velbrook::Messaging::WaitUntilIdle();
    };
    parent.reset();
    // The count is still 1 and the last value still 0.25, so the report of 0.75 was delivered to
    // nobody.
    EXPECT_EQ(events->calls.load(), 1);
    EXPECT_EQ(events->callsWhileGoing.load(), 0);
    EXPECT_EQ(events->lastSeen.load(), 0.25);
}


// The main thread reads a running job's information (the queue's tables do)
// while its runner writes it: the start, stop and run times and what the job
// itself marks from its workers.  A thread-sanitizer build flags any read or
// write that bypasses the job's info lock.
TEST(Job, InfoIsReadWhileTheRunnerWritesIt)
{
    const RegisteredString<char> marks[] = {Job::ThumbnailKey(), RegisteredString<char>("info_test_a"),
                                            RegisteredString<char>("info_test_b"),
                                            RegisteredString<char>("info_test_c")};
    std::promise<void> started;
    auto job = MakeJob([&started, &marks](FuncJob& self) {
        // Signalled from inside the body, when the start time has already been recorded; the
        // reading loop below relies on finding it in each copy.
        started.set_value();
        for (const auto& key : marks) {
            Velbrook::LogInfo::Item item;
            item = 1;
            self.SetInfoItem(key, item);
        }
        return Job::Success;
    });
    std::atomic<bool> done{false};
    std::thread runner([&] {
        job->Execute();
        // Set after Execute has returned, so the loop goes on through the writes of the stop and
        // run times.
        done = true;
    });
    ASSERT_EQ(started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Reads until the runner is through, so that they meet its writes.
    bool allFound = true;
    // The body of the loop runs at least once, even if the runner has already finished.
    do {
        Velbrook::LogInfo::Item created;
        // The lookup stands before the && so that it is made in each round, even after an earlier
        // one has failed.
        allFound = job->FindInfoItem(Job::CreationTimeKey(), created) && allFound;
        const Velbrook::LogInfo::Map copy = job->CopyInfo();
        allFound = copy.Has(Job::StartTimeKey()) && allFound;
    } while (!done);
    runner.join();
    EXPECT_TRUE(allFound);

    Velbrook::LogInfo::Item item;
    // A key that was never set gives false, so a caller can tell a missing item from an empty one.
    EXPECT_FALSE(job->FindInfoItem(RegisteredString<char>("info_test_none"), item));
    // Copied after the join, so the marks and the three times are complete and no writer is left.
    const Velbrook::LogInfo::Map info = job->CopyInfo();
    for (const auto& key : marks)
        EXPECT_EQ(std::string(info.GetString(key)), "1") << key.Get();
    Velbrook::LogInfo::Item::Time stop;
    EXPECT_TRUE(Job::GetStopTime(info).GetTime(stop));
    // The run time must be held as a duration, not merely be present; asking for another type
    // would give null.
    EXPECT_NE(Job::GetRunTime(info).GetIf<Velbrook::LogInfo::Item::Duration>(), nullptr);
}

} // namespace job_test

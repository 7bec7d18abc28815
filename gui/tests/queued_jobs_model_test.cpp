/*
 * Checks the row model behind the queue grid and the watcher that passes queue messages on to it.
 * The tests build jobs by hand, set their state directly, report them through the model's event
 * methods, and then read cells, bars or the returned row, where -1 means that no row was touched.
 * The status column combines two sources, what the queue reported and the job's own state, and
 * these may disagree for a while. The last test reads a cell while another thread runs the job.
 */
#include "gui/queue/queued_jobs_model.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "jobs/job_impl.h"
#include "jobsettings/printer_directory.h"
#include "printjob/gui_print_job.h"

// This file's own names: test files are compiled together in batches.
namespace queued_jobs_model_test {

namespace {

using namespace Velbrook;
using namespace Velbrook::QueueGrid;

std::shared_ptr<GUIPrintJob> Job(const std::string& name, Queue::Job::State state)
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    job->SetName(name);
    job->GetImpl().SetState(state);
    return job;
}

// A listed printer whose nickname differs from its name.
class NamedEntry : public StaticPrinterDirectory::StaticEntry {
public:
    NamedEntry(const std::string& id, const std::string& name, std::string nickName)
        : StaticEntry(id, name, "Zentro", PrinterDirectory::kEthernet, "KT40"), m_nickName(std::move(nickName)) {}
    std::string GetNickName() const override { return m_nickName; }

private:
    std::string m_nickName;
};

// Reads the names from the top row down, so one comparison covers both the order and the number of
// rows.
std::vector<std::string> Names(QueuedJobsModel& model)
{
    std::vector<std::string> names;
    for (int row = 0; row < model.GetCount(); ++row)
        names.push_back(model.CellText(row, JobNameColumn));
    return names;
}

TEST(QueuedJobsModel, FixedTexts)
{
    // Numbers without a name, here 0 and 7, give an empty string rather than null, so the result
    // can be used as text directly.
    EXPECT_STREQ(StateName(0), "");
    EXPECT_STREQ(StateName(3), "Running");
    EXPECT_STREQ(StateName(6), "Finished");
    EXPECT_STREQ(StateName(7), "");
    // Every caption ends in a colon and two blanks.
    for (int layer : {PrintJob::White, PrintJob::Color, PrintJob::Highlight}) {
        const std::string image = ImageCaption(layer), printing = PrintingCaption(layer);
        EXPECT_EQ(image.substr(image.size() - 3), ":  ");
        EXPECT_EQ(printing.substr(printing.size() - 3), ":  ");
    }
    EXPECT_STREQ(ImageCaption(PrintJob::Color), "Color image:  ");
    EXPECT_STREQ(PrintingCaption(PrintJob::Highlight), "Highlight printing:  ");
    EXPECT_STREQ(ColumnName(ProgressColumn), "Progress");
}

TEST(QueuedJobsModel, RunningJobsComeFirstAndKeepTheirRows)
{
    QueuedJobsModel model;
    auto run = Job("run", Queue::Job::Running), wait = Job("wait", Queue::Job::Pending);
    // The first list holds the running jobs and the second the waiting ones; the rows come out in
    // that order.
    model.Reset({run}, {wait});
    EXPECT_EQ(Names(model), (std::vector<std::string>{"run", "wait"}));

    // A pending job is the last row; a running one follows the running jobs.
    auto pending = Job("pending", Queue::Job::Pending);
    EXPECT_EQ(model.OnJobAdded(pending), 2);
    auto running = Job("running", Queue::Job::Running);
    // One job is running in row 0, so this one goes into row 1 and moves "wait" to 2 and "pending"
    // to 3. The returned row is where the grid has to insert.
    EXPECT_EQ(model.OnJobAdded(running), 1);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"run", "running", "wait", "pending"}));
    // "Job added" again changes nothing; neither does a finished job.
    EXPECT_EQ(model.OnJobAdded(pending), -1);
    EXPECT_EQ(model.OnJobAdded(Job("done", Queue::Job::Finished)), -1);
    EXPECT_EQ(model.GetCount(), 4);

    // A waiting job that starts keeps its row.
    wait->GetImpl().SetState(Queue::Job::Running);
    EXPECT_EQ(model.OnJobStarted(wait), 2);
    EXPECT_EQ(model.CellText(2, StatusColumn), "Running");
    auto info = std::make_shared<Progress::Info>();
    // The change mask tells which fields of a report count. Only the fraction is marked, so just
    // the progress needs a refresh.
    info->m_changed = Progress::Info::FRACTION;
    info->m_fraction = 0.5;
    const auto refresh = model.OnProgress({wait, info});
    EXPECT_EQ(refresh.row, 2);
    EXPECT_TRUE(refresh.progress);
    EXPECT_FALSE(refresh.status) << "shown Running since it started";
    EXPECT_EQ(model.CellText(2, StatusColumn), "Running");

    // Removing row 1 moves the later rows up. The second call finds no row for the job and returns
    // -1, so a repeated finish does no harm to the others.
    EXPECT_EQ(model.OnJobFinished(running.get()), 1);
    EXPECT_EQ(model.OnJobFinished(running.get()), -1);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"run", "wait", "pending"}));
    // The jobs come back in row order, not in the order asked for, and row 9, past the end, is
    // dropped.
    EXPECT_EQ(model.GetJobs({2, 0, 9}), (std::vector<JobPtr>{run, pending}));
}

TEST(QueuedJobsModel, TheStatusColumnNamesWhatTheQueueDoesWithTheJob)
{
    // A queued job's own state stays Invalid until its runner marks it
    // running, which comes after the queue reported it started.
    QueuedJobsModel model;
    auto job = Job("shirt", Queue::Job::Invalid);
    ASSERT_EQ(model.OnJobAdded(job), 0);
    const auto status = [&] { return model.CellText(0, StatusColumn); };
    auto text = std::make_shared<Progress::Info>();
    // The report marks only its text as changed. Any status change it triggers must therefore come
    // from the job's own state.
    text->m_changed = Progress::Info::TEXT;
    text->m_text = VarString("Loading");

    struct Step {
        const char* name;
        std::function<void()> act;
        const char* shown;
    };
    // The steps share one job and one model, and each starts from what the step before left
    // behind, so their order matters. In the second and third steps the job's own state is still
    // Invalid, and the status comes from the queue's start report.
    const std::vector<Step> steps = {
        {"waiting", [] {}, "Pending"},
        {"started, not yet marked", [&] { EXPECT_EQ(model.OnJobStarted(job), 0); }, "Running"},
        {"a report before the mark", [&] { model.OnProgress({job, text}); }, "Running"},
        {"marked running", [&] { job->GetImpl().SetState(Queue::Job::Running); }, "Running"},
        {"paused",
         [&] {
             job->GetImpl().SetState(Queue::Job::Paused);
             // The status shown so far was Running and the job is now Paused, so the report must
             // ask for a redraw of the status cell as well.
             EXPECT_TRUE(model.OnProgress({job, text}).status);
         },
         "Paused"},
        {"back to waiting",
         [&] {
             job->GetImpl().SetState(Queue::Job::Pending);
             EXPECT_EQ(model.OnJobPending(job), 0);
         },
         "Pending"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        EXPECT_EQ(status(), step.shown);
    }
    // A table built while jobs run and wait shows them as well.
    QueuedJobsModel built;
    // The waiting job's own state is Invalid, so its status can come only from the list it was
    // passed in.
    built.Reset({Job("run", Queue::Job::Running)}, {Job("wait", Queue::Job::Invalid)});
    EXPECT_EQ(built.CellText(0, StatusColumn), "Running");
    EXPECT_EQ(built.CellText(1, StatusColumn), "Pending");
}

TEST(QueuedJobsModel, ThePrinterColumnShowsTheNickName)
{
    auto job = Job("shirt", Queue::Job::Invalid);
    // The id, the name and the nickname all differ, so showing either of the other two would fail
    // the check.
    job->GetJobImpl().printer = std::make_shared<NamedEntry>("10.0.0.41", "KT40-0041", "Front press");
    QueuedJobsModel model;
    model.OnJobAdded(job);
    EXPECT_EQ(model.CellText(0, PrinterColumn), "Front press");
}

TEST(QueuedJobsModel, ReportsOfGoneOrRowlessJobsChangeNothing)
{
    QueuedJobsModel model;
    auto info = std::make_shared<Progress::Info>();
    info->m_changed = Progress::Info::TEXT;
    info->m_text = VarString("Printing");
    // A weak pointer does not keep the job alive. Once the block ends and the model has dropped
    // its row, a late report may find no job behind it.
    std::weak_ptr<Queue::Job> gone;
    {
        auto job = Job("gone", Queue::Job::Running);
        model.OnJobAdded(job);
        gone = job;
        model.OnJobFinished(job.get());
    }
    EXPECT_EQ(model.OnProgress({gone, info}).row, -1);
    // This job is alive but was never added, so it is the row lookup that has to fail here.
    auto rowless = Job("rowless", Queue::Job::Running);
    EXPECT_EQ(model.OnProgress({rowless, info}).row, -1);
    EXPECT_EQ(model.GetCount(), 0);
}

TEST(QueuedJobsModel, BarsOnlyWhileRunningPausedOrCanceling)
{
    QueuedJobsModel model;
    auto job = Job("layers", Queue::Job::Pending);
    auto whiteImage = std::make_shared<Progress::Worker>(), whitePrint = std::make_shared<Progress::Worker>();
    auto colorImage = std::make_shared<Progress::Worker>(), colorPrint = std::make_shared<Progress::Worker>();
    for (auto& w : {whiteImage, whitePrint, colorImage, colorPrint})
        w->SetSelf(w);
    job->GetImageWorkers()[PrintJob::White] = whiteImage;
    job->GetImageWorkers()[PrintJob::Color] = colorImage;
    job->GetPrintWorkers()[PrintJob::White] = whitePrint;
    job->GetPrintWorkers()[PrintJob::Color] = colorPrint;
    model.OnJobAdded(job);
    // All four workers are in place, so it is the Pending state alone that suppresses the bars.
    EXPECT_TRUE(model.GetBars(job).empty());
    for (Queue::Job::State state : {Queue::Job::Running, Queue::Job::Paused, Queue::Job::Canceling}) {
        job->GetImpl().SetState(state);
        // Two layers with two workers each give two bars, not four: a layer shows either its image
        // or its printing.
        EXPECT_EQ(model.GetBars(job).size(), 2u) << state;
    }
    job->GetImpl().SetState(Queue::Job::Running);
    // White now shows its printing at 0.25, while the color image is unfinished and keeps its
    // caption. The state is set back to Running because the loop left it at Canceling.
    whiteImage->SetFinished();
    whitePrint->SetProgress(0.25);
    const auto bars = model.GetBars(job);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].caption, "White printing:  ");
    EXPECT_DOUBLE_EQ(bars[0].fraction, 0.25);
    EXPECT_EQ(bars[1].caption, "Color image:  ");
}

TEST(QueuedJobsModel, TheWatcherPostsWeakReportsAndEndsLayerSubscriptions)
{
    // The callback captures this vector and the mutex by reference. Both are declared before the
    // watcher, so they are destroyed after it.
    std::vector<boost::any> posted;
    std::mutex lock;
    auto watcher = std::make_shared<QueuedJobsWatcher>([&](const boost::any& p) {
        std::lock_guard<std::mutex> l(lock);
        posted.push_back(p);
        return true;
    });
    auto job = Job("watched", Queue::Job::Running);
    auto image = std::make_shared<Progress::Worker>(), print = std::make_shared<Progress::Worker>();
    image->SetSelf(image);
    print->SetSelf(print);
    job->GetImageWorkers()[PrintJob::Color] = image;
    job->GetPrintWorkers()[PrintJob::Color] = print;
    watcher->Watch(job);
    // The image and the print worker of the one layer are counted separately, hence 2.
    EXPECT_EQ(watcher->WatchedWorkers(), 2u);
    watcher->Unwatch(job);
    EXPECT_EQ(watcher->WatchedWorkers(), 0u);

    auto message = std::make_shared<Queue::Manager::Message>();
    message->type = Queue::Manager::Message::JobAdded;
    message->job = job;
    EXPECT_TRUE(watcher->HandleMessage(Queue::GetManager(), message));
    // After Detach a message is refused with false and not posted, which is why only one entry is
    // expected below.
    watcher->Detach();
    EXPECT_FALSE(watcher->HandleMessage(Queue::GetManager(), message));
    std::lock_guard<std::mutex> l(lock);
    ASSERT_EQ(posted.size(), 1u);
    // The pointer form of any_cast returns null on a wrong type instead of throwing, so a mismatch
    // shows up as a failed check.
    EXPECT_NE(boost::any_cast<QueueMessage>(&posted[0]), nullptr);
}


// A running job whose run posts its thumbnail, as the image workers do.
class ThumbnailJob : public GUIPrintJob {
public:
    Result Run() override
    {
        // Signals before the thumbnail is posted, so the reading thread can start while writes are
        // still to come. A promise can be set only once, so an instance of this job can run only
        // once.
        started.set_value();
        wxImage image(40, 30, false);
        // The image is created without clearing its memory, so the fill has to cover all 40 by 30
        // pixels.
        image.SetRGB(wxRect(0, 0, 40, 30), 10, 20, 30);
        PostThumbnail(image);
        return Success;
    }
    std::promise<void> started;
};

// The main thread's cell text reads the creation time of a running job while
// its runner marks the thumbnail and writes its start, stop and run times:
// a thread-sanitizer build flags the reads if they bypass the job's lock.
TEST(QueuedJobsModel, SubmittedTextWhileTheRunnerWritesTheJobInfo)
{
    auto job = std::make_shared<ThumbnailJob>();
    job->SetSelf(job);
    job->SetName("live");
    job->GetImpl().SetState(Queue::Job::Running);
    QueuedJobsModel model;
    model.Reset({job}, {});
    // Taken before the runner thread exists, so it is an undisturbed value to compare the later
    // reads with.
    const std::string submitted = model.CellText(0, SubmittedColumn);
    EXPECT_FALSE(submitted.empty());

    // Written by the runner and read by the test thread without a lock, so it has to be atomic.
    std::atomic<bool> done{false};
    std::thread runner([&] {
        job->Execute();
        done = true;
    });
    ASSERT_EQ(job->started.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Reads until the runner is through, so that they meet its writes.
    std::string text;
    // The body runs at least once, even if the runner has already ended. A text that differs stops
    // the loop at once and is kept for the comparison after the join.
    do
        text = model.CellText(0, SubmittedColumn);
    while (!done && text == submitted);
    // The thumbnail and the job info are checked only after the join, when the runner can no
    // longer be writing them.
    runner.join();
    EXPECT_EQ(text, submitted);
    EXPECT_TRUE(job->GetThumbnail());
    LogInfo::Item mark;
    EXPECT_TRUE(job->FindInfoItem(Queue::Job::ThumbnailKey(), mark));
}

} // namespace

} // namespace queued_jobs_model_test

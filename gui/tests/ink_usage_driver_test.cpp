// The ink-usage test series' driver against a fake design window: the steps
// it asks for, the rows and the table, refusals and limits. No display: the
// host's calls run at once on the driver's thread (an immediate poster).
#include "gui/design/ink_usage_test.h"

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <boost/filesystem.hpp>

#include "core/messaging.h"
#include "gui/printsettings/print_settings.h"
#include "gui_test_support.h"
#include "jobs/queue_manager.h"
#include "printers/model_table.h"
#include "printjob/print_job.h"
#include "widgets/main_thread.h"

// This file's own names: test files are compiled together in batches.
namespace ink_usage_driver_test {

using namespace Velbrook;
namespace fs = boost::filesystem;
using namespace std::chrono_literals;

namespace {

// Drives the whole ink-usage series without a window: InkUsageTest asks a fake host for each step,
// and the host records the request and plays the part of the design window and the print queue.
// Setup starts a driver job on the queue; the host answers an opened image with FileLoaded and a
// print with a JobAdded message. The driver's end reaches the test twice, through
// InkUsageTestEnded on the host and through a JobFinished message that DriverWatch collects. The
// results table comes later, once the test jobs themselves are reported finished. The fixture
// swaps in process-wide state, the poster, the printer models and the queue, and puts it back
// afterwards.
class ImmediatePoster : public MainThread::Poster {
public:
    void CallAfter(MainThread::Action action) override { action(); }
};

// A job that is not a print job (the viewer's render job, say).
class PlainJob : public Queue::Job {
public:
    Result Run() override { return Success; }
};

// The design window as the driver sees it.
class FakeHost : public InkUsageHost {
public:
    InkUsageTest* test = nullptr;
    bool printAddsJob = true;
    bool showImages = true;
    // Filled on the driver's thread without the lock, as is testJobs. A test reads them after
    // WaitEnded, whose mutex makes the driver's earlier writes visible.
    std::vector<std::string> calls;
    std::vector<std::shared_ptr<PrintJob>> testJobs;
    std::mutex mutex;
    std::condition_variable cv;
    bool ended = false;

    bool OpenImage(const std::string& path) override
    {
        calls.push_back("open " + fs::path(path).filename().string());
        // The notice arrives before OpenImage has returned, so the driver must accept it during
        // its own request. With showImages off the call still answers true, and the driver is left
        // waiting for a load that never comes.
        if (showImages)
            test->FileLoaded();
        return true;
    }
    bool ChoosePrinter(const std::string& id) override
    {
        calls.push_back("printer " + id);
        return true;
    }
    bool PressButton(int id) override
    {
        calls.push_back("press " + std::to_string(id));
        // A refused print looks like a successful press: true is returned but no job follows, so
        // the driver can notice it only by its time limit.
        if (id != InkUsageTest::kPrintButton || !printAddsJob)
            return true;
        // An operator's job added just before: it must not take the row;
        // nor a job that prints nothing.
        auto other = std::make_shared<PrintJob>();
        auto plain = std::make_shared<PlainJob>();
        Queue::GetManager().PostMessage(Queue::Manager::Message::JobAdded, other);
        Queue::GetManager().PostMessage(Queue::Manager::Message::JobAdded, plain);
        auto job = std::make_shared<PrintJob>();
        job->GetSettings().m_bRunInkUsageTests = true;
        // The row is taken while the job is being made, before the queue announces it. Its detail
        // stays in the job, so the test can later compare job i with row i.
        job->GetJobImpl().inkUsageDetail = test->TakeRowForJob();
        testJobs.push_back(job);
        Queue::GetManager().PostMessage(Queue::Manager::Message::JobAdded, job);
        // The two stray jobs also finish while the series is under way, which must not pass for
        // the end of a test job.
        Queue::GetManager().PostMessage(Queue::Manager::Message::JobFinished, other);
        Queue::GetManager().PostMessage(Queue::Manager::Message::JobFinished, plain);
        return true;
    }
    bool SetCheckBox(int id, bool value) override
    {
        calls.push_back("check " + std::to_string(id) + (value ? " on" : " off"));
        return true;
    }
    bool SelectPlaten(const ZentroModelInfo::Platen& platen) override
    {
        calls.push_back("platen " + platen.Name);
        return true;
    }
    bool SelectQuality(bool white, const ZentroModelInfo::Resolution& quality) override
    {
        calls.push_back(std::string(white ? "white " : "color ") + "quality " + quality.Name);
        return true;
    }
    bool SelectDotSize(bool white, const ZentroModelInfo::DotSize& dotSize) override
    {
        calls.push_back(std::string(white ? "white " : "color ") + "dots " + dotSize.Name);
        return true;
    }
    bool SetDesignPath(const std::string& path) override
    {
        calls.push_back("design " + fs::path(path).filename().string());
        return true;
    }
    bool PostCommand(int id) override
    {
        calls.push_back("command " + std::to_string(id));
        return true;
    }
    void InkUsageTestEnded() override
    {
        // The flag is set under the lock, so a waiter that has just tested it cannot miss the
        // wake-up.
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        cv.notify_all();
    }
    bool WaitEnded()
    {
        std::unique_lock<std::mutex> lock(mutex);
        const bool ok = cv.wait_for(lock, 60s, [this] { return ended; });
        // Cleared so that the same host can wait for a second series. An end that came before the
        // wait is still seen, because the flag stays set until here; false means 60 seconds went
        // by.
        ended = false;
        return ok;
    }
};

// The driver jobs finished, from the queue's messages.
class DriverWatch : public Queue::Manager::Monitor {
public:
    bool HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message) override
    {
        // Test jobs and strays finish on the same queue, so the driver's own job is told apart by
        // its name.
        if (message->type == Queue::Manager::Message::JobFinished && message->job &&
            message->job->GetName() == "Ink usage tests") {
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(message->job->GetResult());
            cv.notify_all();
        }
        return true;
    }
    // The result of the next driver to finish.
    Queue::Job::Result Next()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Results are kept in order of arrival and taken counts those already handed out. A driver
        // that finished before the call is therefore answered at once: the first call gives
        // results[0], the second waits until there are two.
        if (!cv.wait_for(lock, 60s, [this] { return results.size() > taken; }))
            return Queue::Job::Unknown;
        return results[taken++];
    }
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Queue::Job::Result> results;
    std::size_t taken = 0;
};

class InkUsageDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The percent signs become random characters, so test runs side by side do not share a
        // folder.
        dir = fs::temp_directory_path() / fs::unique_path("ink-usage-driver-%%%%%%%%");
        fs::create_directories(dir / "program");
        // Setup refuses to start unless the images are there. Their content is not a real
        // document, since the fake host never reads it.
        for (const char* name : {"cmyk_boxes.pdf", "black_box.pdf"})
            std::ofstream((dir / "program" / name).string()) << "%PDF-1.4 stand-in\n";
        previousPoster = MainThread::Install(std::make_shared<ImmediatePoster>());
        previousModels = Printer::Info::GetModels();
        // Set before the printers below are made, because the tests look up the KT40 model through
        // them.
        Printer::Info::SetModels(BuiltInModels());
        Queue::GetManager().Start();
        host.test = &test;
        watch->SetSelf(watch);
        // The receiver is registered with a bit mask of message types; this one bit limits it to
        // finished jobs.
        Queue::GetManager().AddReceiver(watch, 1u << Queue::Manager::Message::JobFinished);

        auto kt40 = std::make_shared<Printer::Info>();
        kt40->SetID("KT40 file");
        kt40->SetType("KT40", false);
        kt40->SetConnection(Printer::File, "");
        // A second printer of the same model, on the network. The expected steps name "KT40 file",
        // so the driver has to pick the one that prints to a file.
        auto network = std::make_shared<Printer::Info>();
        network->SetID("SN:77");
        network->SetType("KT40", false);
        network->SetConnection(Printer::kEthernet, "10.1.1.1");
        printers[kt40->GetIDText()] = kt40;
        printers[network->GetIDText()] = network;
        options.programFolder = dir / "program";
        options.userDataFolder = dir / "user";
        // No settling pauses are needed, as the fake host has finished each request when it
        // returns.
        options.listSettle = 0ms;
        options.saveSettle = 0ms;
        options.printers = [this] { return printers; };
    }
    void TearDown() override
    {
        // A test that failed half-way may leave a driver running. It is cancelled and waited for
        // first, because it still calls the host and reads the options of this fixture.
        test.Cancel();
        if (test.IsRunning())
            host.WaitEnded();
        // Messages already posted are delivered before their receiver goes away.
        Messaging::WaitUntilIdle();
        Queue::GetManager().RemoveReceiver(watch);
        // Joins the drivers' threads.
        Queue::GetManager().Shutdown();
        // Put back only after the threads are joined, since a running driver posts its host calls
        // through the installed poster.
        MainThread::Install(previousPoster);
        if (previousModels)
            Printer::Info::SetModels(*previousModels);
        boost::system::error_code ec;
        // The form with an error code does not throw, so a folder that cannot be removed does not
        // fail the test.
        fs::remove_all(dir, ec);
    }
    std::shared_ptr<const ZentroModelInfo> Kt40() const { return printers.at("KT40 file")->GetModelInfo(); }

    fs::path dir;
    FakeHost host;
    // Keeps a reference to the host, which is declared first so that it is built before the driver
    // and destroyed after it.
    InkUsageTest test{host};
    InkUsageTest::Options options;
    Printer::Info::Map printers;
    std::shared_ptr<MainThread::Poster> previousPoster;
    std::shared_ptr<const ModelTable> previousModels;
    std::shared_ptr<DriverWatch> watch = std::make_shared<DriverWatch>();
};

TEST_F(InkUsageDriver, EveryQualityAndDotSizeOfBothPassesGetsItsRowAndTheTableFollowsTheLastTestJob)
{
    const auto model = Kt40();
    ASSERT_TRUE(model);
    // One row for each pairing: 3 qualities with 2 dot sizes, for example, would give 6 color
    // rows. The white pass is counted the same way from its own lists.
    const std::size_t colorRows = model->GetColorResolutions().size() * model->GetColorDotSizes().size();
    const std::size_t whiteRows = model->GetWhiteResolutions().size() * model->GetUnderbaseDotSizes().size();
    ASSERT_GT(colorRows, 0u);
    ASSERT_GT(whiteRows, 0u);

    ASSERT_TRUE(test.Setup(options));
    EXPECT_FALSE(test.Setup(options)) << "a second series is refused while one runs";
    ASSERT_TRUE(host.WaitEnded());
    EXPECT_FALSE(test.IsRunning());
    EXPECT_EQ(watch->Next(), Queue::Job::Success);

    const InkUsageSeries::ResultList rows = test.GetResults();
    ASSERT_EQ(rows.size(), colorRows + whiteRows);
    ASSERT_EQ(host.testJobs.size(), rows.size());
    // A stray print job is announced before each test job. Had one taken a row, the details from
    // there on would be off by one.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i]->model, "KT40");
        EXPECT_EQ(host.testJobs[i]->GetJobImpl().inkUsageDetail, rows[i]->detail) << "row " << i << " not shifted";
    }
    const auto& firstQuality = model->GetColorResolutions().front();
    const auto& firstDots = model->GetColorDotSizes().front();
    EXPECT_EQ(rows.front()->quality, firstQuality.Name);
    EXPECT_EQ(rows.front()->dotSize, firstDots.Name);
    // Color rows come first and white rows last, so the path left at the end is that of the last
    // white quality with the last white dot size.
    EXPECT_EQ(test.GetTestPath(),
              (test.GetOutputFolder() /
               ("KT40 " + model->GetWhiteResolutions().back().Name + " " + model->GetUnderbaseDotSizes().back().Name +
                " white.quorvan"))
                  .string());

    // The steps of the first test job, in order.
    const std::vector<std::string> head(host.calls.begin(), host.calls.begin() + 11);
    const std::vector<std::string> expected{
        "open cmyk_boxes.pdf",
        "printer KT40 file",
        "press 20022",
        "press 20023",
        "press 20026",
        "platen " + model->GetDefaultPlaten()->Name,
        "check 20046 off",
        "color quality " + firstQuality.Name,
        "color dots " + firstDots.Name,
        "design KT40 " + firstQuality.Name + " " + firstDots.Name + " color.qvd",
        "command 5003"};
    EXPECT_EQ(head, expected);
    // These belong to the white pass, which uses the other image. The searches show that the steps
    // were asked for, not at what point.
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "open black_box.pdf"), host.calls.end());
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "check 20048 on"), host.calls.end());
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "check 20047 off"), host.calls.end());
    EXPECT_TRUE(fs::exists(test.GetOutputFolder() / "cmyk_boxes.pdf")) << "the input is copied beside the designs";
    EXPECT_EQ(test.GetOutputFolder(), dir / "user" / "InkUsage");

    // The table waits for the last test job; other jobs finishing change nothing.
    const fs::path table = test.GetOutputFolder() / "inkusage.csv";
    // Leaves out the last job: with 4 test jobs, 0 to 2 are finished here. Adding 1 to i, rather
    // than taking 1 from the unsigned size, keeps the bound right for an empty list too.
    for (std::size_t i = 0; i + 1 < host.testJobs.size(); ++i)
        Queue::GetManager().PostMessage(Queue::Manager::Message::JobFinished, host.testJobs[i]);
    Queue::GetManager().PostMessage(Queue::Manager::Message::JobFinished, std::make_shared<PrintJob>());
    // Without this wait the table could be missing merely because the messages had not been
    // handled yet.
    Messaging::WaitUntilIdle();
    EXPECT_FALSE(fs::exists(table));
    Queue::GetManager().PostMessage(Queue::Manager::Message::JobFinished, host.testJobs.back());
    Messaging::WaitUntilIdle();
    ASSERT_TRUE(fs::exists(table));
    std::string text;
    InkUsageSeries::FormatResults(text, rows);
    EXPECT_EQ(GuiTest::ReadFile(table.string()), text);
}

TEST_F(InkUsageDriver, ARefusedPrintEndsTheSeriesWithErrorWithinTheLimitAndTheNextSeriesRuns)
{
    host.printAddsJob = false;
    // Shortened so that the missing job is noticed after 300 ms.
    options.jobLimit = 300ms;
    ASSERT_TRUE(test.Setup(options));
    ASSERT_TRUE(host.WaitEnded());
    EXPECT_FALSE(test.IsRunning());
    EXPECT_EQ(watch->Next(), Queue::Job::Error);
    EXPECT_TRUE(test.GetResults().empty()) << "the row whose job never came is dropped";

    host.printAddsJob = true;
    ASSERT_TRUE(test.Setup(options)) << "the menu item works again";
    ASSERT_TRUE(host.WaitEnded());
    // The refused series added nothing to testJobs, so both sizes count the second series alone.
    EXPECT_EQ(test.GetResults().size(), host.testJobs.size());
}

TEST_F(InkUsageDriver, AnImageNeverShownIsCancelledOrTimedOut)
{
    host.showImages = false;
    ASSERT_TRUE(test.Setup(options));
    EXPECT_TRUE(test.IsRunning());
    // The driver is certain to be still waiting here, since no FileLoaded was sent, so the cancel
    // ends that wait and the result is Canceled, not Error.
    test.Cancel();
    ASSERT_TRUE(host.WaitEnded());
    EXPECT_EQ(watch->Next(), Queue::Job::Canceled);

    // The second series on the same object is not cancelled and has to run into its load limit.
    // Its Error result also shows that the earlier cancel does not carry over.
    options.loadLimit = 200ms;
    ASSERT_TRUE(test.Setup(options));
    ASSERT_TRUE(host.WaitEnded());
    EXPECT_EQ(watch->Next(), Queue::Job::Error);
    EXPECT_FALSE(test.IsRunning());
}

TEST_F(InkUsageDriver, AMissingTestImageIsRefused)
{
    // Only the second image is missing, yet Setup must refuse at once and ask the host for
    // nothing, rather than fail when the white pass begins.
    fs::remove(dir / "program" / "black_box.pdf");
    EXPECT_FALSE(test.Setup(options));
    EXPECT_FALSE(test.IsRunning());
    EXPECT_TRUE(host.calls.empty());
}

} // namespace

} // namespace ink_usage_driver_test

#include "gui/queue/completed_grid.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/sizer.h>

#include "core/replacement_file.h"
#include "jobs/file_manager.h"
#include "jobs/job_impl.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/job_settings.h"
#include "platform/child_process.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "gui_test_support.h"
#include "widgets/main_thread.h"

// This file's own names: test files are compiled together in batches.
namespace completed_grid_test {

namespace {

using namespace Velbrook;
namespace fs = boost::filesystem;

// A main thread whose posted actions wait for the test: it can wait for the
// next one (posted by the message delivery thread or the loader).
class WaitingPoster : public MainThread::Poster {
public:
    void CallAfter(MainThread::Action action) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_actions.push_back(std::move(action));
        }
        m_posted.notify_all();
    }
    // Waits for an action to be posted (a minute at most); false on time-out.
    bool WaitForAction()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_posted.wait_for(lock, std::chrono::seconds(60), [this] { return !m_actions.empty(); });
    }
    std::size_t RunPending()
    {
        std::size_t ran = 0;
        for (;;) {
            MainThread::Action action;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_actions.empty())
                    return ran;
                action = std::move(m_actions.front());
                m_actions.pop_front();
            }
            action();
            ++ran;
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<MainThread::Action> m_actions;
};

// A frame with a grid showing the table, as the queue window shows it (the
// table stays the caller's); Detach before the frame goes.
struct GridWindow {
    explicit GridWindow(CompletedGrid::Table& shown) : table(shown)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Completed jobs", wxPoint(0, 0), wxSize(800, 300));
        grid = new wxGrid(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSIMPLE_BORDER | wxHSCROLL | wxVSCROLL);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(grid, 1, wxEXPAND);
        frame->SetSizer(sizer);
        grid->SetTable(&table, false, wxGrid::wxGridSelectRows);
        grid->SetRowLabelSize(0);
    }
    ~GridWindow()
    {
        table.SetView(nullptr);
        frame->Destroy();
        GuiTest::Pump(20);
    }
    CompletedGrid::Table& table;
    wxFrame* frame;
    wxGrid* grid;
};

// The least a head-image print file holds: its global header (the old sets
// are rebuilt from the program's own print files only).
const char kPrintFile[] = "<hif-globalheader>\n<imagename>shirt</imagename>\n</hif-globalheader>";

std::shared_ptr<GUIPrintJob> FinishedJob(const std::string& name)
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    job->SetName(name);
    job->SetFinished(Queue::Job::Success);
    return job;
}

class CompletedGridLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The loader is a toolkit thread.
        if (!GuiTest::StartToolkit())
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";
        started = true;
        RegisterGUIPrintJob();
        root = fs::temp_directory_path() / fs::unique_path("completed-grid-%%%%-%%%%");
        folder = root / "print jobs";
        fs::create_directories(folder);
        previousFolder = GetPrintJobsDirectory();
        SetPrintJobsDirectory(folder);
        previousPoster = MainThread::Install(poster);
        Queue::GetManager().Start();
    }
    void TearDown() override
    {
        if (!started)
            return;
        Queue::GetManager().Shutdown();
        MainThread::Install(previousPoster);
        SetPrintJobsDirectory(previousFolder);
        fs::remove_all(root);
    }
    fs::path Write(const std::string& leaf, const std::string& bytes = kPrintFile)
    {
        const fs::path p = folder / leaf;
        std::ofstream(p.string(), std::ios::binary) << bytes;
        // Older than the loader's start: not a running job's file.
        fs::last_write_time(p, std::time(nullptr) - 3600);
        return p;
    }

    bool started = false;
    fs::path root, folder, previousFolder;
    std::shared_ptr<WaitingPoster> poster = std::make_shared<WaitingPoster>();
    std::shared_ptr<MainThread::Poster> previousPoster;
};

TEST_F(CompletedGridLoader, OldPrintFilesAreRebuiltAndBadSetsDeleted)
{
    const fs::path highlight = Write("A_20190415103012__highlight.qvp");
    const fs::path white = Write("A_20190415103012__white.qvp");
    const fs::path color = Write("A_20190415103012__color.qvp");
    const fs::path notes = Write("notes.txt");
    const fs::path emptyColor = Write("B_20190415103012__color.qvp", "");
    const fs::path bWhite = Write("B_20190415103012__white.qvp");
    const fs::path black = Write("A_20190415103012__black.qvp");

    CompletedGrid::Table table(false);
    const auto rows = table.LoadRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]->GetName(), "A");
    // The rebuilt job's files: white, colour, highlight, each in its place.
    auto rebuilt = std::dynamic_pointer_cast<GUIPrintJob>(rows[0]);
    ASSERT_TRUE(rebuilt);
    std::vector<fs::path> files;
    for (const FileManager::File& f : rebuilt->GetOutputFiles())
        files.push_back(f.GetPath());
    EXPECT_EQ(files, (std::vector<fs::path>{white, color, highlight}));
    EXPECT_TRUE(fs::exists(highlight));
    EXPECT_TRUE(fs::exists(white));
    EXPECT_TRUE(fs::exists(color));
    EXPECT_TRUE(fs::exists(notes));
    EXPECT_TRUE(fs::exists(black));
    EXPECT_FALSE(fs::exists(emptyColor));
    EXPECT_FALSE(fs::exists(bWhite));
}

// A saved job that the start left where it is (its "_loaded" could not be
// used) is not in the queue, yet the print files it names stay its own:
// they are neither rebuilt into another job nor deleted as a bad set.
// Print files no job names are rebuilt as before.
TEST_F(CompletedGridLoader, ThePrintFilesOfASavedJobLeftInPlaceAreNeitherRebuiltNorDeleted)
{
    const fs::path previousJobs = Queue::SavedJobs::GetJobFolder();
    Queue::GetManager().SetJobFolder(folder, true);
    struct RestoreJobFolder {
        fs::path folder;
        ~RestoreJobFolder() { Queue::GetManager().SetJobFolder(folder, false); }
    } restore{previousJobs};

    const fs::path keptWhite = Write("K_20190415103012__white.qvp");
    const fs::path keptColor = Write("K_20190415103012__color.qvp", "");   // a bad set, were it no job's
    const fs::path orphan = Write("A_20190415103012__white.qvp");
    auto kept = std::make_shared<GUIPrintJob>(FileManager::File(root / "shirt.png"), FileManager::File(keptWhite),
                                              ZentroJobSettings(), LogInfo::Map(), "SN:1001");
    kept->SetSelf(kept);
    kept->SetName("K");
    kept->GetOutputFiles().emplace_back(keptColor);
    kept->SetFinished(Queue::Job::Success);
    fs::path saved;
    ASSERT_TRUE(Queue::Job::SaveJobFile(kept, &saved));
    ASSERT_EQ(saved.parent_path(), folder);

    CompletedGrid::Table table(false);
    const auto rows = table.LoadRows();
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row->GetName());
    EXPECT_EQ(names, std::vector<std::string>{"A"});
    for (const fs::path& p : {keptWhite, keptColor, orphan, saved})
        EXPECT_TRUE(fs::exists(p)) << p;
}

TEST_F(CompletedGridLoader, OnlyTheProgramsOwnPrintFilesAreRebuilt)
{
    std::mt19937 random(63);
    std::string noise(1024, '\0');
    for (char& c : noise)
        c = char(random());
    struct Case {
        const char* what;
        std::string white, color;   // empty: no such file
        const char* rebuiltFrom;    // the layer files the job is rebuilt from
    };
    const std::string pjl = "\x1b%-12345X@PJL JOB\r\n@PJL SET JOBNAME = \"P\"\r\n@PJL ENTER LANGUAGE = RTL\r\n";
    const Case cases[] = {
        {"random bytes in both layers", noise, noise, ""},
        {"random bytes in a single print file", noise, "", ""},
        {"a text file under a print file's name", "just notes\n", "", ""},
        {"a head-image white layer beside random bytes", kPrintFile, noise, "white"},
        {"two head-image layers", kPrintFile, kPrintFile, "white color"},
        {"a PJL raster file", pjl, "", "white"},
    };
    int n = 0;
    std::map<std::string, std::pair<const Case*, std::vector<fs::path>>> sets;
    for (const Case& c : cases) {
        ++n;
        const std::string base = "S" + std::to_string(n) + "_2020010112000" + std::to_string(n);
        std::vector<fs::path> files;
        const bool single = c.color.empty();
        files.push_back(Write(base + (single ? ".qvp" : "__white.qvp"), c.white));
        if (!single)
            files.push_back(Write(base + "__color.qvp", c.color));
        sets[base.substr(0, base.find('_'))] = {&c, files};
    }

    CompletedGrid::Table table(false);
    const auto rows = table.LoadRows();
    std::map<std::string, std::string> rebuilt;
    for (const auto& row : rows) {
        std::string layers;
        for (const FileManager::File& f : row->GetOutputFiles()) {
            const std::string leaf = f.GetPath().filename().string();
            layers += std::string(layers.empty() ? "" : " ") +
                      (leaf.find("__color") != std::string::npos ? "color" : "white");
        }
        rebuilt[row->GetName()] = layers;
    }
    for (const auto& set : sets) {
        const Case& c = *set.second.first;
        EXPECT_EQ(rebuilt.count(set.first) ? rebuilt[set.first] : std::string(), c.rebuiltFrom) << c.what;
        for (const fs::path& p : set.second.second)
            EXPECT_TRUE(fs::exists(p)) << c.what << ": " << p;   // nothing is deleted or moved
    }
}

TEST_F(CompletedGridLoader, AFinishedReprintIsForgottenUnlessItWasRebuilt)
{
    // A reprint that ran is forgotten (its print file goes with it); a job
    // rebuilt from old print files, saved as a reprint whose result is
    // Unknown, is listed with its files.
    const fs::path printed = Write("Reprint_20240101120000.qvp", kPrintFile);
    const fs::path rebuiltFile = Write("Old_20200101120000.qvp", kPrintFile);
    auto reprint = std::make_shared<GUIPrintJob>(FileManager::File(root / "in.png"), FileManager::File(printed),
                                                 ZentroJobSettings(), LogInfo::Map(), "");
    reprint->SetSelf(reprint);
    reprint->SetName("Reprint");
    reprint->GetJobImpl().isReprint = true;
    reprint->SetFinished(Queue::Job::Success);
    auto rebuilt = GUIPrintJob::CreateFromOldJob(
        "Old", boost::posix_time::ptime(boost::gregorian::date(2020, 1, 1), boost::posix_time::hours(12)),
        {FileManager::File(rebuiltFile)});
    ASSERT_TRUE(rebuilt->IsReprint());
    ASSERT_TRUE(Queue::GetManager().AddJob(reprint));
    ASSERT_TRUE(Queue::GetManager().AddJob(rebuilt));

    CompletedGrid::Table table(false);
    const auto rows = table.LoadRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], rebuilt);
    std::deque<Queue::JobPtr> finished;
    ASSERT_TRUE(Queue::GetManager().GetFinishedJobs(finished));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0], rebuilt);
    EXPECT_FALSE(fs::exists(printed));
    EXPECT_TRUE(fs::exists(rebuiltFile));
}

// The program hands the table the saved jobs' reload: it runs first on the
// loader's thread (the table's construction does not wait for it), and the
// jobs it queues as finished are listed; their print files are not rebuilt.
TEST_F(CompletedGridLoader, TheSavedJobsAreReloadedOnTheLoaderThreadBeforeTheListIsMade)
{
    const fs::path printed = Write("Saved_20240101120000.qvp", kPrintFile);
    Write("Old_20200101120000.qvp", kPrintFile);
    std::mutex mutex;
    std::condition_variable wake;
    bool release = false;
    std::thread::id loadedOn;
    const std::thread::id mainThread = std::this_thread::get_id();
    CompletedGrid::Table table(true, [&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            loadedOn = std::this_thread::get_id();
            wake.wait_for(lock, std::chrono::seconds(60), [&] { return release; });
        }
        auto saved = std::make_shared<GUIPrintJob>(FileManager::File(root / "in.png"), FileManager::File(printed),
                                                   ZentroJobSettings(), LogInfo::Map(), "");
        saved->SetSelf(saved);
        saved->SetName("Saved");
        saved->SetFinished(Queue::Job::Success);
        Queue::GetManager().AddJob(saved, Queue::Manager::Queued);
    });
    // Constructed while the reload still waits.
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    wake.notify_all();
    ASSERT_TRUE(table.WaitForLoader(std::chrono::seconds(60)));
    poster->RunPending();
    EXPECT_NE(loadedOn, std::thread::id());
    EXPECT_NE(loadedOn, mainThread);
    // The saved job itself, not a rebuild of its print file, and the old set.
    std::map<std::string, Queue::Job::Result> rows;
    for (int row = 0; row < table.GetNumberRows(); ++row)
        rows[table.GetJob(row)->GetName()] = table.GetJob(row)->GetResult();
    EXPECT_EQ(rows, (std::map<std::string, Queue::Job::Result>{{"Old", Queue::Job::Unknown},
                                                                {"Saved", Queue::Job::Success}}));
}

TEST_F(CompletedGridLoader, TheLoaderHandsItsRowsToTheMainThreadInOneGo)
{
    Write("Shirt_20200101120000.qvp");
    Write("Cap_20200102120000.qvp");
    CompletedGrid::Table table(true);
    bool hooked = false;
    table.SetLoadedHook([&] { hooked = true; });
    ASSERT_TRUE(table.WaitForLoader(std::chrono::seconds(60)));
    // Nothing reached the rows before the main thread took them.
    EXPECT_EQ(table.GetNumberRows(), 0);
    EXPECT_FALSE(table.IsLoaded());
    poster->RunPending();
    EXPECT_TRUE(hooked);
    EXPECT_TRUE(table.IsLoaded());
    ASSERT_EQ(table.GetNumberRows(), 2);
    // The newest job is the top row.
    EXPECT_EQ(table.GetJob(0)->GetName(), "Cap");
    EXPECT_EQ(table.GetJob(1)->GetName(), "Shirt");
}

TEST_F(CompletedGridLoader, ADestroyedTableGetsNoRows)
{
    Write("Shirt_20200101120000.qvp");
    {
        CompletedGrid::Table table(true);
        // The destructor stops and joins the loader.
    }
    // A posted hand-over finds no table.
    poster->RunPending();
    SUCCEED();
}

TEST_F(CompletedGridLoader, AThumbnailOfAShownRowDoesNotHang)
{
    CompletedGrid::Table table(false);
    GridWindow window(table);
    auto job = FinishedJob("Shirt");
    table.AddFinishedJob(job);
    poster->RunPending();
    ASSERT_EQ(window.grid->GetNumberRows(), 1);
    window.frame->Show();
    GuiTest::Pump(50);

    // The thumbnail comes from another thread (as from the loader or the
    // job's runner) and reaches the table through the job queue's message.
    std::thread maker([&] {
        wxImage image(40, 60);
        image.SetRGB(wxRect(0, 0, 40, 60), 200, 80, 40);
        job->PostThumbnail(image);
    });
    maker.join();
    ASSERT_TRUE(poster->WaitForAction());
    // The update refreshes the row and fits its height to the thumbnail,
    // which the renderer asks the table for: no lock is held meanwhile.
    poster->RunPending();
    const auto thumbnail = job->GetThumbnail();
    ASSERT_TRUE(thumbnail);
    EXPECT_GE(window.grid->GetRowSize(0), thumbnail->GetHeight() + 4);
    window.grid->Refresh();
    GuiTest::Pump(100);
    GuiTest::Screenshot("completed_grid_thumbnail");
}

TEST_F(CompletedGridLoader, AViewAttachedWhileLoadingKeepsTheTableCount)
{
    Write("Shirt_20200101120000.qvp");
    Write("Cap_20200102120000.qvp");
    CompletedGrid::Table table(true);
    GridWindow window(table);
    // A job that finishes meanwhile is listed as well.
    table.AddFinishedJob(FinishedJob("Mug"));
    ASSERT_TRUE(table.WaitForLoader(std::chrono::seconds(60)));
    EXPECT_EQ(window.grid->GetNumberRows(), table.GetNumberRows());
    poster->RunPending();
    ASSERT_TRUE(table.IsLoaded());
    ASSERT_EQ(table.GetNumberRows(), 3);
    EXPECT_EQ(window.grid->GetNumberRows(), 3);
    // Removals report rows the view knows.
    window.grid->SelectRow(1);
    EXPECT_EQ(table.RemoveSelectedRows(false).size(), 1u);
    EXPECT_EQ(window.grid->GetNumberRows(), 2);
    EXPECT_EQ(table.RemoveAllRows(false).size(), 2u);
    EXPECT_EQ(window.grid->GetNumberRows(), 0);
}

TEST_F(CompletedGridLoader, CellsAreReadWhileTheLoaderMakesThumbnails)
{
    // Saved finished jobs without a preview: the loader makes their
    // thumbnails from their images after it handed their rows over, while
    // the main thread shows them.
    wxImage picture(120, 80);
    picture.SetRGB(wxRect(0, 0, 120, 80), 30, 90, 200);
    const fs::path png = root / "design.png";
    ASSERT_TRUE(picture.SaveFile(png.string(), wxBITMAP_TYPE_PNG));
    std::vector<std::shared_ptr<GUIPrintJob>> jobs;
    for (int i = 0; i < 3; ++i) {
        auto job = std::make_shared<GUIPrintJob>(FileManager::File(png),
                                                 FileManager::File(folder / ("D" + std::to_string(i) + ".qvp")),
                                                 ZentroJobSettings(), LogInfo::Map(), "");
        job->SetSelf(job);
        job->SetName("Design " + std::to_string(i));
        job->GetInfo()[Queue::Job::RunTimeKey()] = boost::posix_time::time_duration(boost::posix_time::seconds(9));
        job->SetFinished(Queue::Job::Success);
        ASSERT_TRUE(Queue::GetManager().AddJob(job));
        jobs.push_back(job);
    }
    CompletedGrid::Table table(true);
    ASSERT_TRUE(poster->WaitForAction());
    poster->RunPending();
    ASSERT_TRUE(table.IsLoaded());
    ASSERT_EQ(table.GetNumberRows(), 3);
    // The run times (read from the jobs' information, as the new thumbnails
    // are marked there), again and again until the loader is done.
    const int runTime = table.GetColumnIndex(CompletedGrid::RunTimeColumn);
    do {
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(table.GetValue(row, runTime), "9.0 s");
    } while (!table.WaitForLoader(std::chrono::milliseconds(0)));
    poster->RunPending();
    for (const auto& job : jobs)
        EXPECT_TRUE(job->GetThumbnail()) << job->GetName();
}

TEST_F(CompletedGridLoader, AJobThatFinishesWhileNoViewIsAttachedIsListed)
{
    CompletedGrid::Table table(false);
    {
        GridWindow window(table);
        table.AddFinishedJob(FinishedJob("Shown"));
        poster->RunPending();
        EXPECT_EQ(window.grid->GetNumberRows(), 1);
    }
    table.AddFinishedJob(FinishedJob("Unseen"));
    poster->RunPending();
    ASSERT_EQ(table.GetNumberRows(), 2);
    EXPECT_EQ(table.GetJob(0)->GetName(), "Unseen");
    // A view attached later shows it.
    GridWindow window(table);
    EXPECT_EQ(window.grid->GetNumberRows(), 2);
    EXPECT_EQ(window.grid->GetCellValue(0, table.GetColumnIndex(CompletedGrid::JobNameColumn)), "Unseen");
}

TEST_F(CompletedGridLoader, TheLoadersLateRowsLeaveTheSelectionOnItsJob)
{
    Write("Shirt_20200101120000.qvp");
    Write("Cap_20200102120000.qvp");
    CompletedGrid::Table table(true);
    GridWindow window(table);
    ASSERT_TRUE(table.WaitForLoader(std::chrono::seconds(60)));
    // A job finished meanwhile is the top row and selected; the loader's
    // older rows, handed over afterwards, are sorted in below it.
    auto mug = FinishedJob("Mug");
    mug->GetInfo()[Queue::Job::StartTimeKey()].SetTimeNow();
    table.OnTableEvent(mug);
    ASSERT_EQ(window.grid->GetNumberRows(), 1);
    window.grid->SelectRow(0);
    poster->RunPending();
    ASSERT_TRUE(table.IsLoaded());
    ASSERT_EQ(window.grid->GetNumberRows(), 3);
    ASSERT_EQ(table.GetJob(0), mug);
    EXPECT_TRUE(window.grid->IsInSelection(0, 0));
    EXPECT_FALSE(window.grid->IsInSelection(2, 0));
    EXPECT_EQ(table.GetSelectedJobs(), std::vector<CompletedGrid::Table::JobPtr>{mug});
    // Delete takes the job that was selected, not an old one.
    const auto removed = table.RemoveSelectedRows(false);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], mug);
    EXPECT_EQ(window.grid->GetNumberRows(), 2);
}

// What interrupted writes of print files left ("." + the print file's name
// + "." + six characters) goes at the start, unless a job that waits has
// that print file or one of its base name, the file changed since the
// process started, or a write in progress holds it. Names of any other form
// stay.
TEST_F(CompletedGridLoader, TheLoaderRemovesWhatInterruptedWritesLeftButNoWaitingJobsFiles)
{
    const fs::path done = Write("Done_20240101120000__color.qvp");
    auto finished = std::make_shared<GUIPrintJob>(FileManager::File(root / "done.png"), FileManager::File(done),
                                                  ZentroJobSettings(), LogInfo::Map(), "");
    finished->SetSelf(finished);
    finished->SetName("Done");
    finished->SetFinished(Queue::Job::Success);
    ASSERT_TRUE(Queue::GetManager().AddJob(finished));
    // The paused queue keeps a job waiting with its reserved print file.
    // (cancelled before the queue goes on).
    PrintJob::SetQueuePaused(true);
    const fs::path reserved = Write("Wait_20240101120000.qvp", "");
    auto waiting = std::make_shared<GUIPrintJob>(FileManager::File(root / "wait.png"), FileManager::File(reserved),
                                                 ZentroJobSettings(), LogInfo::Map(), "");
    waiting->SetSelf(waiting);
    waiting->SetName("Wait");
    struct Unpause {
        uint32_t id;
        ~Unpause()
        {
            Queue::GetManager().CancelJob(id);
            PrintJob::SetQueuePaused(false);
        }
    } unpause{waiting->GetID()};
    ASSERT_TRUE(Queue::GetManager().AddJob(waiting));
    std::deque<Queue::JobPtr> running, pending;
    ASSERT_TRUE(Queue::GetManager().GetJobs(&running, &pending));
    ASSERT_EQ(pending.size(), 1u);

    const std::vector<fs::path> gone = {Write(".Orphan_20240101120000__color.qvp.AbC123"),
                                        Write(".Orphan_20240101120000__white.qvp.Qw3rT9"),
                                        Write(".Done_20240101120000__color.qvp.AbC123")};
    std::vector<fs::path> kept = {Write(".Wait_20240101120000.qvp.AbC123"),
                                  Write(".Wait_20240101120000__color.qvp.AbC123"),
                                  Write(".Orphan_20240101120000__color.qvp.AbC12"),
                                  Write(".Orphan_20240101120000__black.qvp.AbC123"),
                                  Write(".notes.txt.AbC123"),
                                  done,
                                  reserved};
    const fs::path fresh = folder / ".Fresh_20240101120000__color.qvp.AbC123";
    std::ofstream(fresh.string()) << "being written";
    fs::last_write_time(fresh, std::time(nullptr) + 60);
    kept.push_back(fresh);
    ReplacementFile writing((folder / "Held_20240101120000__color.qvp").string());
    fs::last_write_time(writing.Path(), std::time(nullptr) - 3600);
    kept.push_back(writing.Path());

    CompletedGrid::Table table(false);
    table.LoadRows();
    for (const fs::path& p : gone)
        EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(writing.Commit());
}

// Deleting jobs (Delete, "Clear all completed", the trim to the most
// completed jobs to keep) takes what interrupted writes of their print
// files left with them; those of other print files stay.
TEST_F(CompletedGridLoader, DeletedJobsTakeWhatInterruptedWritesOfTheirFilesLeft)
{
    enum How { Delete, ClearAll, Trim };
    const struct {
        How how;
        const char* what;
        bool keptJobGoes;
    } cases[] = {{Delete, "Delete", false}, {ClearAll, "Clear all completed", true}, {Trim, "trim to one", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(int(c.how));
        const auto job = [&](const std::string& name, const std::vector<fs::path>& files) {
            auto made = std::make_shared<GUIPrintJob>(FileManager::File(root / "in.png"), FileManager::File(files[0]),
                                                      ZentroJobSettings(), LogInfo::Map(), "");
            made->SetSelf(made);
            made->SetName(name);
            for (std::size_t i = 1; i < files.size(); ++i)
                made->GetOutputFiles().emplace_back(files[i]);
            made->SetFinished(Queue::Job::Success);
            EXPECT_TRUE(Queue::GetManager().AddJob(made));
            return made;
        };
        const std::string del = "Del" + n + "_20240101120000", keep = "Keep" + n + "_20240101120000";
        auto deleted = job("Del", {Write(del + "__white.qvp"), Write(del + "__color.qvp")});
        auto other = job("Keep", {Write(keep + "__color.qvp")});
        const std::vector<fs::path> ofDeleted = {Write("." + del + "__white.qvp.AbC123"),
                                                 Write("." + del + "__color.qvp.XyZ789"),
                                                 Write("." + del + "__color.qvp.dEf456")};
        const fs::path ofKept = Write("." + keep + "__color.qvp.AbC123");
        const fs::path ofNone = Write(".None" + n + "_20240101120000__color.qvp.AbC123");
        const fs::path nearMiss = Write("." + del + "__color.qvp.AbC12");

        CompletedGrid::Table table(false);
        GridWindow window(table);
        table.AddFinishedJob(deleted);
        table.AddFinishedJob(other);
        poster->RunPending();
        ASSERT_EQ(table.GetNumberRows(), 2);
        switch (c.how) {
        case Delete:
            window.grid->SelectRow(table.GetJob(0) == deleted ? 0 : 1);
            EXPECT_EQ(table.RemoveSelectedRows(true), std::vector<CompletedGrid::Table::JobPtr>{deleted});
            break;
        case ClearAll:
            EXPECT_EQ(table.RemoveAllRows(true).size(), 2u);
            break;
        case Trim:
            EXPECT_EQ(table.RemoveExcessRows(1, true), std::vector<CompletedGrid::Table::JobPtr>{deleted});
            break;
        }
        for (const fs::path& p : ofDeleted)
            EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_EQ(fs::exists(ofKept), !c.keptJobGoes);
        EXPECT_TRUE(fs::exists(ofNone));
        EXPECT_TRUE(fs::exists(nearMiss));
        table.RemoveAllRows(true);
    }
}

// A job whose save as it claimed its layer files was cut short (the program
// killed) names only its reservation of the name, and its layer files stay
// empty; deleting it takes them too, and what interrupted writes of them
// left. Layer files of a name that another job of the queue names a file
// of stay, as does one with bytes (another job's: the claim moved to
// another name) and names that only look alike.
TEST_F(CompletedGridLoader, DeletedJobsThatNameOnlyTheirReservationTakeTheLayerFilesClaimedUnderIt)
{
    enum How { Delete, ClearAll, Trim };
    const struct {
        How how;
        const char* what;
        bool otherJobGoes;
    } cases[] = {{Delete, "Delete", false}, {ClearAll, "Clear all completed", true}, {Trim, "trim to one", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string n = std::to_string(int(c.how));
        const auto job = [&](const std::string& name, const fs::path& output) {
            auto made = std::make_shared<GUIPrintJob>(FileManager::File(root / "in.png"), FileManager::File(output),
                                                      ZentroJobSettings(), LogInfo::Map(), "");
            made->SetSelf(made);
            made->SetName(name);
            made->SetFinished(Queue::Job::Success);
            EXPECT_TRUE(Queue::GetManager().AddJob(made));
            return made;
        };
        const std::string cut = "Cut" + n + "_20240101120000", shared = "Shared" + n + "_20240101120000",
                          moved = "Moved" + n + "_20240101120000";
        // The reservation is still there when the save during the claim was
        // cut, and the layer files were not written yet.
        const std::vector<fs::path> cutFiles = {Write(cut + ".qvp", ""), Write(cut + "__white.qvp", ""),
                                                Write(cut + "__color.qvp", ""), Write(cut + "__highlight.qvp", ""),
                                                Write("." + cut + "__color.qvp.AbC123", "part")};
        const fs::path movedColor = Write(moved + "__color.qvp", "another job's layer");
        const fs::path sharedWhite = Write(shared + "__white.qvp", ""),
                       sharedColor = Write(shared + "__color.qvp", "");
        const std::vector<fs::path> lookAlikes = {Write(cut + "__black.qvp", ""), Write(cut + "__white.qvp.bak", ""),
                                                  Write("Cut" + n + "_20240101120001__white.qvp", ""),
                                                  Write(cut + "__white.txt", "")};
        auto cutJob = job("Cut", folder / (cut + ".qvp"));
        auto movedJob = job("Moved", folder / (moved + ".qvp"));
        auto sharedJob = job("Shared", folder / (shared + ".qvp"));
        // Rebuilt from one of the shared name's layer files, say.
        auto other = job("Other", sharedWhite);

        CompletedGrid::Table table(false);
        GridWindow window(table);
        for (const auto& j : {cutJob, movedJob, sharedJob, other})
            table.AddFinishedJob(j);
        poster->RunPending();
        ASSERT_EQ(table.GetNumberRows(), 4);
        std::vector<CompletedGrid::Table::JobPtr> removed;
        switch (c.how) {
        case Delete:
            for (int row = 0; row < 4; ++row)
                if (table.GetJob(row) != other)
                    window.grid->SelectRow(row, true);
            removed = table.RemoveSelectedRows(true);
            break;
        case ClearAll:
            removed = table.RemoveAllRows(true);
            break;
        case Trim:
            removed = table.RemoveExcessRows(1, true);
            break;
        }
        EXPECT_EQ(removed.size(), c.otherJobGoes ? 4u : 3u);
        for (const fs::path& p : cutFiles)
            EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_EQ(fs::exists(sharedWhite), !c.otherJobGoes);
        if (!c.otherJobGoes) {
            EXPECT_TRUE(fs::exists(sharedColor));
        }
        EXPECT_TRUE(fs::exists(movedColor));
        for (const fs::path& p : lookAlikes)
            EXPECT_TRUE(fs::exists(p)) << p;
        table.RemoveAllRows(true);
    }
}

// One start of the program as far as the completed jobs go, in a process of
// its own: the saved jobs are loaded, a job of the first start waits in the
// paused queue with its print files in the folder (one of them reserved,
// still empty), and the loader runs. The rows and the job queue's jobs are
// written to "start.txt".
TEST(CompletedGridStart, Child)
{
    const char* dir = std::getenv("VELBROOK_COMPLETED_START");
    if (!dir)
        GTEST_SKIP() << "runs only as the child of the restart test";
    if (!GuiTest::StartToolkit())
        _exit(2);
    RegisterGUIPrintJob();
    const fs::path root(dir), folder = root / "print jobs", queue = root / "queue jobs";
    SetPrintJobsDirectory(folder);
    auto poster = std::make_shared<WaitingPoster>();
    MainThread::Install(poster);
    PrintJob::SetQueuePaused(true);
    if (Queue::GetManager().LoadJobs(&queue) < 0)
        _exit(3);
    if (!fs::exists(root / "started")) {
        auto running = std::make_shared<GUIPrintJob>(
            FileManager::File(root / "run.png"), FileManager::File(folder / "Run_20240101120000__white.qvp"),
            ZentroJobSettings(), LogInfo::Map(), "");
        running->SetSelf(running);
        running->SetName("Run");
        running->GetOutputFiles().emplace_back(folder / "Run_20240101120000__color.qvp");
        if (!Queue::GetManager().AddJob(running))
            _exit(4);
        std::ofstream((root / "started").string()) << "1";
    }
    std::ostringstream out;
    {
        CompletedGrid::Table table(true);
        if (!table.WaitForLoader(std::chrono::seconds(60)))
            _exit(5);
        poster->RunPending();
        if (!table.IsLoaded())
            _exit(6);
        for (int row = 0; row < table.GetNumberRows(); ++row)
            out << "row " << table.GetJob(row)->GetName() << "\n";
    }
    std::deque<Queue::JobPtr> running, pending, finished;
    Queue::GetManager().GetJobs(&running, &pending);
    Queue::GetManager().GetFinishedJobs(finished);
    for (const auto& job : pending)
        out << "pending " << job->GetName() << "\n";
    out << "finished " << finished.size() << "\n";
    std::ofstream((root / "start.txt").string()) << out.str();
    std::fflush(nullptr);
    _exit(0);
}

TEST(CompletedGridStart, RebuiltSetsSameStampsAndARunningJobsFilesOverTwoRestarts)
{
    REQUIRE_GUI_DISPLAY();
    const fs::path root = GuiTest::MakeTempDir("completed-starts");
    const fs::path folder = root / "print jobs", queue = root / "queue jobs";
    fs::create_directories(folder);
    fs::create_directories(queue);
    const auto write = [&](const std::string& leaf, const std::string& bytes) {
        const fs::path p = folder / leaf;
        std::ofstream(p.string(), std::ios::binary) << bytes;
        fs::last_write_time(p, std::time(nullptr) - 3600);
        return p;
    };
    // Two sets with the same stamp, both rebuilt; a set with an empty layer,
    // deleted; the files of the job that waits in the queue, one of them
    // reserved and empty, left alone.
    const std::vector<fs::path> kept = {write("A_20200101120000.qvp", kPrintFile),
                                        write("B_20200101120000__white.qvp", kPrintFile),
                                        write("B_20200101120000__color.qvp", kPrintFile),
                                        write("Run_20240101120000__white.qvp", kPrintFile),
                                        write("Run_20240101120000__color.qvp", "")};
    const std::vector<fs::path> deleted = {write("C_20190415103012__white.qvp", kPrintFile),
                                           write("C_20190415103012__color.qvp", "")};

    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        fs::remove(root / "start.txt");
        Platform::ChildProcess child;
        int error = 0;
        ::setenv("VELBROOK_COMPLETED_START", root.c_str(), 1);
        const bool started = child.Start({exe, {"--gtest_filter=CompletedGridStart.Child"}, ""}, error);
        ::unsetenv("VELBROOK_COMPLETED_START");
        ASSERT_TRUE(started) << error;
        child.CloseInput();
        int e = 0;
        while (child.ReadOutput(std::chrono::milliseconds(200), nullptr, e) != Platform::ChildProcess::ReadClosed) {
        }
        uint32_t code = 1;
        ASSERT_TRUE(child.Wait(std::chrono::seconds(120), code));
        ASSERT_EQ(code, 0u);
        // The two sets of one stamp, newest (the later base name) on top,
        // at every start. The waiting job is not listed; saved while it
        // waited, it comes back finished and cancelled at the next start
        // (never started: the oldest row) with its files.
        EXPECT_EQ(GuiTest::ReadFile((root / "start.txt").string()),
                  start == 1 ? "row B\nrow A\npending Run\nfinished 2\n" : "row B\nrow A\nrow Run\nfinished 3\n");
        for (const fs::path& p : kept)
            EXPECT_TRUE(fs::exists(p)) << p;
        for (const fs::path& p : deleted)
            EXPECT_FALSE(fs::exists(p)) << p;
        // Saved: the two rebuilt jobs and the waiting one, never again.
        std::size_t saved = 0;
        for (fs::directory_iterator it(queue), end; it != end; ++it)
            saved += it->path().extension() == ".job";
        EXPECT_EQ(saved, 3u);
    }
    fs::remove_all(root);
}

} // namespace

} // namespace completed_grid_test

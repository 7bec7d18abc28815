#include "gui/queue/completed_grid.h"

#include <chrono>
#include <fstream>
#include <memory>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "jobs/queue_manager.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "gui_test_support.h"
#include "widgets/main_thread.h"

// This file's own names: test files are compiled together in batches.
namespace completed_grid_test {

namespace {

using namespace Velbrook;
namespace fs = boost::filesystem;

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
    fs::path Write(const std::string& leaf, const std::string& bytes = "not a layer header")
    {
        const fs::path p = folder / leaf;
        std::ofstream(p.string(), std::ios::binary) << bytes;
        // Older than the loader's start: not a running job's file.
        fs::last_write_time(p, std::time(nullptr) - 3600);
        return p;
    }

    bool started = false;
    fs::path root, folder, previousFolder;
    std::shared_ptr<MainThread::QueuedPoster> poster = std::make_shared<MainThread::QueuedPoster>();
    std::shared_ptr<MainThread::Poster> previousPoster;
};

TEST_F(CompletedGridLoader, OldPrintFilesAreRebuiltAndBadSetsDeleted)
{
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
    EXPECT_TRUE(fs::exists(white));
    EXPECT_TRUE(fs::exists(color));
    EXPECT_TRUE(fs::exists(notes));
    EXPECT_TRUE(fs::exists(black));
    EXPECT_FALSE(fs::exists(emptyColor));
    EXPECT_FALSE(fs::exists(bWhite));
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

} // namespace

} // namespace completed_grid_test

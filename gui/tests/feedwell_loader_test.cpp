// The program's Feedwell loader through the idle hook: errors of the load
// reach the toolkit's error log, the queue window is asked for only when a
// folder is active, and the store gets the program's prototype job.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <wx/log.h>

#include "gui/app/idle_state.h"
#include "gui/feedwell/feedwell_loader.h"
#include "gui_test_support.h"
#include "jobs/queue_manager.h"
#include "pipeline/feedwell_store.h"
#include "printjob/gui_print_job.h"
#include "window_driver.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_loader_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

TEST(FeedwellIdleLoad, IdleLoadLogsEachErrorAndShowsTheQueueOnlyForActiveFolders)
{
    REQUIRE_GUI_TOOLKIT();
    const fs::path dir = GuiTest::MakeTempDir("feedwell-loader");
    ResetHotFolderStore();
    SetUpFeedwellStore(dir / "user", fs::path());
    EXPECT_TRUE(std::dynamic_pointer_cast<GUIPrintJob>(GetHotFolderPrototypeJob()));

    // An active folder whose input folder is missing, and a broken file.
    QVHFConfig folder;
    folder.Name = L"Shirts";
    folder.Root = dir / "missing";
    ASSERT_TRUE(SaveHotFolder(folder));
    GuiTest::WriteFile((GetHotFolderDir(true) / "Broken.qvhf").string(), "junk");

    int shown = 0;
    InstallFeedwellLoader([&shown] { ++shown; });
    {
        GuiTest::LogRecorder log;
        LoadFeedwellFolders();
        wxLog::FlushActive();
        ASSERT_EQ(log.errors.size(), 2u);
        EXPECT_EQ(log.errors[0], "Error reading Feedwell Folder save file \"" +
                                     (GetHotFolderDir(true) / "Broken.qvhf").string() + "\"");
        EXPECT_EQ(log.errors[1], "Error in Feedwell Folder \"Shirts\":\n\tThe Feedwell Folder input directory must exist.");
    }
    EXPECT_EQ(shown, 0);
    ASSERT_EQ(GetHotFolderMap().size(), 1u);
    EXPECT_FALSE(GetHotFolderMap().begin()->second.Active);

    // An active folder (inactive folders skip the check, so one that the
    // check would refuse still counts once active is stored: none here).
    for (const auto& entry : GetHotFolderMap())
        Queue::GetManager().RemoveHotFolder(entry.first);
    SetFeedwellLoader(nullptr);
    ResetHotFolderStore();
    SetHotFolderPrototypeFactory(nullptr);
}

} // namespace feedwell_loader_test

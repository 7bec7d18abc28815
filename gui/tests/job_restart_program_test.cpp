// Jobs across a restart of the real program under the X server. The first
// start prints a job, and its Feedwell folder "FwA" prints a dropped file;
// then, the queue paused, a designed job and a second dropped file wait when
// the program quits ("Cancel jobs?" Yes). The next start (a second process
// over the same data folder) keeps the finished jobs as they were, lists
// the waiting ones cancelled and sends nothing of them; the folder prints
// its file once, and the completed Feedwell jobs still name their folder.

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "core/serialization.h"
#include "gui/queue/completed_jobs_model.h"
#include "gui_test_support.h"
#include "program_jobs.h"
#include "jobs/file_manager.h"
#include "jobs/hf_config.h"
#include "jobs/job_file.h"
#include "jobs/loginfo.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/job_settings.h"
#include "jobsettings/qvhf_config.h"
#include "printjob/gui_print_job.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace job_restart_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

using Saved = SavedJobText;

void WriteSettings(const std::string& path, const std::string& profile)
{
    Velbrook::ZentroJobSettings s = FilePrinterSettings(profile);
    ASSERT_TRUE(s.Save(path, Velbrook::SerializationHelper::kXmlArchive));
}

// Drops an image into a folder whole (written beside it, then renamed in).
void Drop(const fs::path& folder, const std::string& name, const std::string& scratch)
{
    WriteTestPng(scratch + "/" + name);
    fs::rename(scratch + "/" + name, folder / name);
}

// The files of a folder whose names start with `stem`.
std::vector<std::string> FilesOf(const fs::path& folder, const std::string& stem)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().compare(0, stem.size(), stem) == 0)
            names.push_back(it->path().filename().string());
    return names;
}

// Waits until the folder holds `count` jobs, `finished` of them finished.
bool WaitForJobs(const fs::path& folder, std::size_t count, std::size_t finished, int seconds = 240)
{
    return TestWait::WaitUntil(
        [&] {
            const auto jobs = SavedJobsIn(folder);
            std::size_t done = 0;
            for (const auto& job : jobs)
                done += job.second.Get("Job/_state") == "Finished";
            return jobs.size() == count && done == finished;
        },
        seconds, std::chrono::milliseconds(200));
}

// The saved jobs of the input image `name` (run requests all take the
// same job name), in file-name order.
std::vector<Saved> Named(const std::map<std::string, Saved>& jobs, const std::string& name)
{
    std::vector<Saved> named;
    for (const auto& job : jobs)
        if (job.second.Get("FileJob/files").find("/" + name + ".png<") != std::string::npos)
            named.push_back(job.second);
    return named;
}

// Waits until the saved jobs of a folder satisfy `done`.
template <class Condition> bool WaitForSaved(const fs::path& folder, Condition done, int seconds = 240)
{
    return TestWait::WaitUntil(
        [&] {
            return done(SavedJobsIn(folder));
        },
        seconds, std::chrono::milliseconds(200));
}

// The completed list's "Feedwell folder" cell of a saved job.
std::string FeedwellFolderCell(const fs::path& jobFile, const std::string& scratch)
{
    const auto job = ReloadedJob(jobFile, scratch);
    return job ? Velbrook::CompletedGrid::JobCellText(job.get(), Velbrook::CompletedGrid::FeedwellFolderColumn)
               : "(not reloaded)";
}

// Clicks at a point of the shown window of that title.
bool ClickIn(const std::string& title, int x, int y)
{
    std::string id = Capture({"xdotool", "search", "--onlyvisible", "--name", title}, 30);
    id = id.substr(0, id.find('\n'));
    return !id.empty() &&
           Succeeds({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"}, 30);
}

// A picture of the queue window, widened first so that the completed
// list's last column, "Feedwell folder", shows.
void QueueShot(const std::string& name)
{
    const std::string id = ShownWindowId("^Queue$");
    if (!id.empty())
        Succeeds({"xdotool", "windowsize", "--sync", id, "1400", "1100"}, 30);
    WindowShot(name, "^Queue$");
}

// Quits from the design window, confirming the cancel question when jobs
// are queued; the exit code.
int Quit(Process& p, bool jobsQueued)
{
    if (!jobsQueued) {
        if (!PressKeyIn("^Tintora$", "ctrl+q", 60))
            return -1;
        return Wait(p, 120);
    }
    // The design window stays while the question is shown.
    std::string id = Capture({"xdotool", "search", "--onlyvisible", "--name", "^Tintora$"}, 30);
    id = id.substr(0, id.find('\n'));
    if (id.empty() || !Succeeds({"xdotool", "windowfocus", "--sync", id}, 30) ||
        !Succeeds({"xdotool", "key", "ctrl+q"}, 30) || !WaitForWindow("Cancel jobs\\?", 60))
        return -1;
    PressKeyIn("Cancel jobs\\?", "alt+y", 60);
    return Wait(p, 120);
}

} // namespace

TEST(JobRestartProgram, FinishedJobsSurviveAQuitAndJobsWaitingAtItComeBackCanceled)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("job-restart");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    const fs::path fwa = fs::path(program.home) / "FwA";
    WriteFeedwellFolder(program, fwa, profile, L"FwA");
    const std::string scratch = program.home + "/scratch";
    fs::create_directories(scratch);

    Process first = Start(program, {kTintora}, "first");
    StopsAtEnd endsFirst{first};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(first.stderrPath);

    // A job printed: its run request queues it at once.
    const std::string printed = program.home + "/printed.png", printedSettings = program.home + "/printed.xml";
    WriteTestPng(printed);
    WriteSettings(printedSettings, profile);
    Process request = Start(program, {kTintora, "-i", printed, "-s", printedSettings}, "request-printed");
    StopsAtEnd endsRequest{request};
    ASSERT_EQ(0, Wait(request, 60)) << ReadFile(request.stderrPath);
    ASSERT_TRUE(WaitForJobs(jobs, 1, 1)) << ReadFile(first.stderrPath);
    const Saved before = SavedJobsIn(jobs).begin()->second;
    ASSERT_EQ(before.Get("Job/_result"), "Success") << ReadFile(first.stderrPath);
    ASSERT_EQ(Named(SavedJobsIn(jobs), "printed").size(), 1u) << before.Get("FileJob/files");

    // A file printed by the Feedwell folder (loaded a few seconds after the
    // start): its row names the folder.
    Drop(fwa / "in", "fwdone.png", scratch);
    ASSERT_TRUE(WaitForSaved(jobs, [](const std::map<std::string, Saved>& saved) {
        const auto fed = Named(saved, "fwdone");
        return fed.size() == 1 && fed.front().Get("Job/_state") == "Finished";
    })) << ReadFile(first.stderrPath);
    const Saved fedBefore = Named(SavedJobsIn(jobs), "fwdone").front();
    ASSERT_EQ(fedBefore.Get("Job/_result"), "Success") << ReadFile(first.stderrPath);
    EXPECT_TRUE(TestWait::WaitUntil([&] { return fs::exists(fwa / "done" / "fwdone.png"); }, 60));
    EXPECT_EQ(FeedwellFolderCell(jobs / fedBefore.file, scratch), "FwA");

    // The queue paused with the queue window's first tool, "Pause queue";
    // a designed job and a dropped file wait in it when the program quits.
    ASSERT_TRUE(WaitForWindow("^Queue$", 60));
    ASSERT_TRUE(ClickIn("^Queue$", 60, 60));
    const std::string waiting = program.home + "/waiting.png", waitingSettings = program.home + "/waiting.xml";
    WriteTestPng(waiting);
    WriteSettings(waitingSettings, profile);
    Process second = Start(program, {kTintora, "-i", waiting, "-s", waitingSettings}, "request-waiting");
    StopsAtEnd endsSecond{second};
    ASSERT_EQ(0, Wait(second, 60)) << ReadFile(second.stderrPath);
    Drop(fwa / "in", "fwq.png", scratch);
    ASSERT_TRUE(WaitForSaved(jobs, [](const std::map<std::string, Saved>& saved) {
        const auto fed = Named(saved, "fwq");
        return saved.size() == 4 && Named(saved, "waiting").size() == 1 && fed.size() == 1;
    }, 60)) << ReadFile(first.stderrPath);
    QueueShot("job_restart_before_quit");
    ASSERT_EQ(Quit(first, true), 0) << ReadFile(first.stderrPath);
    {
        const auto saved = SavedJobsIn(jobs);
        ASSERT_EQ(saved.size(), 4u);
        for (const char* name : {"printed", "fwdone", "waiting", "fwq"})
            ASSERT_EQ(Named(saved, name).size(), 1u) << name;
        for (const char* name : {"printed", "fwdone"})
            EXPECT_EQ(Named(saved, name).front().Get("Job/_state"), "Finished") << name;
        // Saved while they waited: not to be sent again.
        for (const char* name : {"waiting", "fwq"})
            EXPECT_EQ(Named(saved, name).front().Get("Job/_state"), "Invalid") << name;
    }
    EXPECT_TRUE(fs::exists(fwa / "in" / "fwq.png")) << "a job cancelled before it ran leaves its file";

    // The next start: every job reloaded; the folder, once loaded, lists
    // the file still in it and prints it.
    Process next = Start(program, {kTintora}, "next");
    StopsAtEnd endsNext{next};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(next.stderrPath);
    // (The jobs cancelled at the quit keep their files as they were saved:
    // they come back finished when they are read.)
    ASSERT_TRUE(WaitForSaved(jobs, [](const std::map<std::string, Saved>& saved) {
        std::size_t done = 0;
        for (const Saved& job : Named(saved, "fwq"))
            done += job.Get("Job/_state") == "Finished";
        return saved.size() == 5 && done == 1;
    })) << ReadFile(next.stderrPath);
    EXPECT_TRUE(TestWait::WaitUntil([&] { return fs::exists(fwa / "done" / "fwq.png"); }, 60));
    QueueShot("job_restart_after_start");
    EXPECT_EQ(Quit(next, false), 0) << ReadFile(next.stderrPath);

    EXPECT_FALSE(fs::exists(jobs / "_failed")) << "no saved job was put aside";
    EXPECT_FALSE(fs::exists(jobs / "_loaded"));
    const std::map<std::string, Saved> after = SavedJobsIn(jobs);
    ASSERT_EQ(after.size(), 5u);
    // The printed jobs keep what their completed rows show: result, run
    // time, ink (the cost), printer and log; the print files a reprint
    // sends are still there.
    for (const char* name : {"printed", "fwdone"}) {
        SCOPED_TRACE(name);
        const auto named = Named(after, name);
        ASSERT_EQ(named.size(), 1u);
        const Saved& job = named.front();
        EXPECT_EQ(job.Get("Job/_result"), "Success");
        EXPECT_FALSE(job.Get("Job/_run_time").empty());
        EXPECT_NE(job.Get("PrintJob/ink_usage").find("Cyan"), std::string::npos);
        EXPECT_EQ(job.Get("PrintJob/printer"), "KT40 file");
        EXPECT_TRUE(job.hasLog);
        EXPECT_FALSE(job.Get("PrintJob/files").empty());
    }
    // The job printed before the quit is the same job under its new id.
    ASSERT_EQ(Named(after, "printed").size(), 1u);
    const Saved printedAfter = Named(after, "printed").front();
    EXPECT_NE(printedAfter.file, before.file) << "renumbered";
    EXPECT_EQ(printedAfter.Get("Job/_run_time"), before.Get("Job/_run_time"));
    EXPECT_EQ(printedAfter.Get("PrintJob/ink_usage"), before.Get("PrintJob/ink_usage"));
    // The completed Feedwell job still names its folder.
    const Saved fedAfter = Named(after, "fwdone").front();
    EXPECT_EQ(fedAfter.Get("Job/_run_time"), fedBefore.Get("Job/_run_time"));
    EXPECT_EQ(FeedwellFolderCell(jobs / fedAfter.file, scratch), "FwA");

    // The designed job that waited is listed cancelled; nothing of it ran.
    const auto designed = Named(after, "waiting");
    ASSERT_EQ(designed.size(), 1u);
    EXPECT_EQ(ListedResult(jobs / designed.front().file, scratch), "Canceled");
    EXPECT_TRUE(designed.front().Get("Job/_run_time").empty()) << "it never ran";
    // The file printer writes a job's output beside its print files: the
    // printed job's only.
    std::vector<std::string> outputs;
    for (const std::string& name : FilesOf(jobs, ""))
        if (fs::path(name).extension() == ".quorvan")
            outputs.push_back(name);
    EXPECT_EQ(outputs.size(), 1u) << ::testing::PrintToString(outputs);
    // The dropped file: its waiting job listed cancelled, then one job of
    // the folder that printed it; one print file, the image in "done".
    const auto fed = Named(after, "fwq");
    ASSERT_EQ(fed.size(), 2u);
    std::map<std::string, int> results;
    for (const Saved& job : fed) {
        ++results[ListedResult(jobs / job.file, scratch)];
        if (job.Get("Job/_result") == "Success") {
            EXPECT_EQ(FeedwellFolderCell(jobs / job.file, scratch), "FwA");
        }
    }
    EXPECT_EQ(results, (std::map<std::string, int>{{"Canceled", 1}, {"Success", 1}}));
    EXPECT_EQ(FilesOf(fwa / "out", "fwq").size(), 1u) << ::testing::PrintToString(FilesOf(fwa / "out", ""));
    EXPECT_FALSE(fs::exists(fwa / "in" / "fwq.png"));
    EXPECT_FALSE(fs::exists(fwa / "failed" / "fwq.png"));
    EXPECT_TRUE(fs::exists(fwa / "done" / "fwq.png"));
}

} // namespace job_restart_program_test

// Saved jobs that a start leaves where they are, in the real program under
// the X server: its "print jobs" folder holds forty finished jobs of an
// earlier run and a file "_loaded" (so the start loads none of them). A
// file dropped into an active Feedwell folder prints; its job is saved under
// a name no earlier job file had, and every earlier job file keeps its bytes.
// The next start, "_loaded" still in the way, does the same above the first
// run's job; each of these starts tells the operator, in a warning window
// and on standard error, how many saved jobs stay, where, why and what to
// do. Once "_loaded" is gone, a start loads all 42 jobs and says nothing.
// A run request handed over while the reading of the saved jobs is held
// back is kept once, under its own id, across a restart.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "core/serialization.h"
#include "gui_test_support.h"
#include "program_jobs.h"
#include "jobs/file_manager.h"
#include "jobs/hf_config.h"
#include "jobs/loginfo.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/job_settings.h"
#include "jobsettings/qvhf_config.h"
#include "printjob/gui_print_job.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace saved_jobs_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

// Finished print jobs of an earlier run as the program saves them, named
// "1.job" ... "<count>.job" in `jobs`: the names the jobs of a run that
// numbered from 1 again would take.
void WriteEarlierJobs(const fs::path& jobs, const fs::path& scratch, int count)
{
    for (int i = 1; i <= count; ++i)
        WriteFinishedJob(jobs, scratch, "earlier" + std::to_string(i), std::to_string(i) + ".job");
}

// The regular files of a folder (not of its subfolders) with their bytes.
std::map<std::string, std::string> FilesOf(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (fs::is_regular_file(fs::symlink_status(it->path())))
            files[it->path().filename().string()] = ReadFile(it->path().string());
    return files;
}

// The job files of `after` whose names `before` had not.
std::vector<std::string> NewJobFiles(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after)
{
    std::vector<std::string> names;
    for (const auto& file : after)
        if (fs::path(file.first).extension() == ".job" && before.count(file.first) == 0)
            names.push_back(file.first);
    return names;
}

// The names of `before` whose bytes are no longer there.
std::vector<std::string> Changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after)
{
    std::vector<std::string> names;
    for (const auto& file : before) {
        const auto it = after.find(file.first);
        if (it == after.end() || it->second != file.second)
            names.push_back(file.first);
    }
    return names;
}

std::string InfoText(const fs::path& jobFile, const char* key)
{
    Velbrook::LogInfo::Map flat;
    if (!Velbrook::Queue::SavedJobs::ReadJobInfo(jobFile, flat))
        return std::string();
    const Velbrook::LogInfo::Item* item = flat.FindItem(Velbrook::LogInfo::Map::Key(key));
    return item ? item->AsString().str() : std::string();
}

} // namespace

TEST(SavedJobsProgram, AJobOfTheRunNeverReplacesASavedJobThatStaysWhereItIs)
{
    REQUIRE_GUI_DISPLAY();
    Program program("saved-jobs-kept");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string scratch = program.home + "/scratch";
    fs::create_directories(jobs);
    fs::create_directories(scratch);
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    const fs::path feedwell = fs::path(program.home) / "Kept";
    WriteFeedwellFolder(program, feedwell, profile, L"Kept");
    WriteEarlierJobs(jobs, scratch, 40);
    WriteFile((jobs / "_loaded").string(), "mine");
    const std::map<std::string, std::string> before = FilesOf(jobs);
    ASSERT_EQ(before.size(), 41u);

    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    // One start of the program over the data folder: `name` is dropped
    // into the Feedwell folder (whole: written beside it, then renamed in;
    // the folder is loaded a few seconds after the start, and then prints
    // it), and the program quits once its job is saved finished. Answers
    // the job files the start added to `earlier`, after checking that it
    // changed none of them.
    const auto startAndDrop = [&](const std::map<std::string, std::string>& earlier, const std::string& name) {
        std::vector<std::string> added;
        Process tintora = Start(program, {kTintora}, "tintora");
        StopsAtEnd stops{tintora};
        EXPECT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
        // The operator is told, in a window that does not hold the program
        // up, and on standard error.
        std::size_t staying = 0;
        unsigned long highest = 0;
        for (const auto& file : earlier)
            if (fs::path(file.first).extension() == ".job") {
                ++staying;
                highest = std::max(highest, std::stoul(fs::path(file.first).stem().string()));
            }
        EXPECT_TRUE(WaitForWindow("^Tintora Warning$", 60)) << ReadFile(tintora.stderrPath);
        WindowShot("saved_jobs_stay_" + std::to_string(staying), "^Tintora Warning$");
        EXPECT_NE(ReadFile(tintora.stderrPath)
                      .find(std::to_string(staying) + " saved jobs stay in " + jobs.string() +
                            " under their own numbers, not loaded: \"_loaded\" in that folder is not a folder (it is "
                            "left as it is); new jobs are numbered from " +
                            std::to_string(highest + 1) +
                            " on. To load them, move \"_loaded\" out of that folder and start the program again."),
                  std::string::npos)
            << ReadFile(tintora.stderrPath);
        wxImage image(120, 90, false);
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                image.SetRGB(x, y, x < 60 ? 200 : 30, 40, y < 45 ? 40 : 190);
        EXPECT_TRUE(image.SaveFile(scratch + "/" + name, wxBITMAP_TYPE_PNG));
        fs::rename(scratch + "/" + name, feedwell / "in" / name);
        EXPECT_TRUE(TestWait::WaitUntil(
            [&] {
                const auto now = FilesOf(jobs);
                std::vector<std::string> written = NewJobFiles(earlier, now);
                for (const std::string& changed : Changed(earlier, now))
                    written.push_back(changed);
                for (const std::string& file : written)
                    if (InfoText(jobs / file, "FileJob/files").find(name) != std::string::npos &&
                        InfoText(jobs / file, "Job/_state") == "Finished")
                        return true;
                return false;
            },
            240, std::chrono::milliseconds(200)))
            << ReadFile(tintora.stderrPath);
        EXPECT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
        EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
        const std::map<std::string, std::string> after = FilesOf(jobs);
        EXPECT_EQ(Changed(earlier, after), std::vector<std::string>{}) << "earlier job files replaced";
        added = NewJobFiles(earlier, after);
        EXPECT_TRUE(fs::exists(feedwell / "done" / name)) << name;
        return added;
    };

    const std::vector<std::string> added = startAndDrop(before, "dropped.png");
    ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
    // Numbered above the earlier jobs.
    EXPECT_GT(std::stoul(fs::path(added[0]).stem().string()), 40ul) << added[0];
    EXPECT_EQ(InfoText(jobs / added[0], "Job/_result"), "Success");
    EXPECT_NE(InfoText(jobs / added[0], "FileJob/files").find("dropped.png"), std::string::npos);

    // The next start, "_loaded" still in the way: the first run's job is
    // kept too, and the new one is numbered above it.
    const std::map<std::string, std::string> second = FilesOf(jobs);
    const std::vector<std::string> addedNext = startAndDrop(second, "dropped again.png");
    ASSERT_EQ(addedNext.size(), 1u) << ::testing::PrintToString(addedNext);
    EXPECT_GT(std::stoul(fs::path(addedNext[0]).stem().string()), std::stoul(fs::path(added[0]).stem().string()));
    EXPECT_EQ(InfoText(jobs / addedNext[0], "Job/_result"), "Success");

    // With "_loaded" out of the way, a start loads every one of the 42
    // jobs, renumbered, and loses none. A file moved by the load (into
    // "_loaded" and back under its new id) has a change time at or after
    // a mark made before the start.
    fs::remove(jobs / "_loaded");
    const FileMoment beforeThird = FileClockNow(scratch + "/mark");
    Process tintora = Start(program, {kTintora}, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(WaitForLoadedJobs(jobs, 42, beforeThird)) << ReadFile(tintora.stderrPath);
    // Nothing stays: nothing is said.
    EXPECT_EQ(ShownWindowId("^Tintora Warning$", 1), "");
    EXPECT_EQ(ReadFile(tintora.stderrPath).find("saved jobs stay"), std::string::npos)
        << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
    std::multiset<std::string> inputs;
    std::size_t earlierFound = 0;
    for (const auto& job : SavedJobsIn(jobs)) {
        earlierFound += job.second.Get("Job/_name").compare(0, 7, "earlier") == 0;
        const std::string files = job.second.Get("FileJob/files");
        for (const char* name : {"dropped.png", "dropped again.png"})
            if (files.find(std::string(">") + (feedwell / "done" / name).string() + "<") != std::string::npos)
                inputs.insert(name);
    }
    EXPECT_EQ(SavedJobsIn(jobs).size(), 42u);
    EXPECT_EQ(earlierFound, 40u);
    EXPECT_EQ(inputs, (std::multiset<std::string>{"dropped.png", "dropped again.png"}));
}

// The saved jobs' reading held back (a slow disk) at a start over forty
// saved jobs: a run request handed over meanwhile prints, and its job is
// saved once, under its own id; the reading then loads the forty and not
// the new job, and after a restart the job comes back once, with its log.
TEST(SavedJobsProgram, ARunRequestHandedOverBeforeTheSavedJobsAreReadIsKeptOnce)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("saved-jobs-held");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string scratch = program.home + "/scratch";
    fs::create_directories(jobs);
    fs::create_directories(scratch);
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    WriteEarlierJobs(jobs, scratch, 40);
    const std::string hold = program.home + "/hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0) << std::strerror(errno);

    // The run request's picture and settings; its saved jobs.
    const std::string printed = program.home + "/printed.png", settings = program.home + "/printed.xml";
    WriteTestPng(printed);
    ASSERT_TRUE(FilePrinterSettings(profile).Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    const auto printedJobs = [&] {
        std::vector<SavedJobText> found;
        for (const auto& job : SavedJobsIn(jobs))
            if (job.second.Get("FileJob/files").find(">" + printed + "<") != std::string::npos)
                found.push_back(job.second);
        return found;
    };

    const FileMoment beforeFirst = FileClockNow(scratch + "/mark");
    Process first = StartWithHolds(program, {{"TINTORA_HOLD_SAVED_JOBS", hold}}, {kTintora}, "first");
    StopsAtEnd endsFirst{first};
    // Whatever happens, the reading is let go before the program ends.
    HoldRelease release{hold};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(first.stderrPath);
    Process request = Start(program, {kTintora, "-i", printed, "-s", settings}, "request");
    StopsAtEnd endsRequest{request};
    ASSERT_EQ(Wait(request, 60), 0) << ReadFile(request.stderrPath);
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            const auto found = printedJobs();
            return found.size() == 1 && found.front().Get("Job/_state") == "Finished";
        },
        120, std::chrono::milliseconds(200)))
        << "the printed job was not saved\n"
        << ReadFile(first.stderrPath);
    const std::vector<SavedJobText> saved = printedJobs();
    ASSERT_EQ(saved.size(), 1u) << ReadFile(first.stderrPath);
    EXPECT_EQ(saved.front().Get("Job/_result"), "Success");
    EXPECT_TRUE(fs::exists(jobs / "_loaded")) << "the reading was not held back";

    // The reading let go: the forty load, the job of the run stays as it is.
    ASSERT_TRUE(release());
    ASSERT_TRUE(WaitForLoadedJobs(jobs, 41, beforeFirst)) << ReadFile(first.stderrPath);
    {
        const std::vector<SavedJobText> after = printedJobs();
        ASSERT_EQ(after.size(), 1u) << "read as a saved job too";
        EXPECT_EQ(after.front().file, saved.front().file) << "moved";
    }
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(first, 120), 0) << ReadFile(first.stderrPath);
    EXPECT_EQ(SavedJobsIn(jobs).size(), 41u);

    // After a restart: once, with its result, run time and log.
    const FileMoment beforeNext = FileClockNow(scratch + "/mark");
    Process next = Start(program, {kTintora}, "next");
    StopsAtEnd endsNext{next};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(next.stderrPath);
    ASSERT_TRUE(WaitForLoadedJobs(jobs, 41, beforeNext)) << ReadFile(next.stderrPath);
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(next, 120), 0) << ReadFile(next.stderrPath);
    const std::vector<SavedJobText> back = printedJobs();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back.front().Get("Job/_result"), "Success");
    EXPECT_EQ(back.front().Get("Job/_run_time"), saved.front().Get("Job/_run_time"));
    EXPECT_TRUE(back.front().hasLog);
    std::size_t earlierFound = 0;
    for (const auto& job : SavedJobsIn(jobs))
        earlierFound += job.second.Get("Job/_name").compare(0, 7, "earlier") == 0;
    EXPECT_EQ(earlierFound, 40u);
    EXPECT_EQ(SavedJobsIn(jobs).size(), 41u);
    EXPECT_FALSE(fs::exists(jobs / "_failed"));
}

} // namespace saved_jobs_program_test

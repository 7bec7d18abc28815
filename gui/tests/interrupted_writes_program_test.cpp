// Layer files written when the program is killed, in the real program under
// the X server. A layer file is written under a temporary name beside it
// (".<layer file>.XXXXXX") and renamed into place once whole. The first
// start is killed (SIGKILL) while its job's layer file is still under that
// name (the write held there by TINTORA_HOLD_LAYER_WRITE): the file stays
// behind, as a crash or a power cut leaves it. The next start removes it,
// and an older one of the same form, while the layer file that a job of that
// start is writing meanwhile (held under its temporary name again) is not
// touched and then lands whole; files that only look alike stay.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/replacement_file.h"
#include "core/serialization.h"
#include "gui_test_support.h"
#include "jobs/file_job.h"
#include "jobsettings/job_settings.h"
#include "program_jobs.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace interrupted_writes_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

// The files of `folder` named as a layer file's temporary file
// (".<name>.XXXXXX" for a name ending in ".qvp").
std::set<std::string> TemporaryLayerFiles(const fs::path& folder)
{
    std::set<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        const std::string target = Velbrook::ReplacementFile::TargetName(leaf);
        if (target.size() > 4 && target.compare(target.size() - 4, 4, ".qvp") == 0)
            names.insert(leaf);
    }
    return names;
}

// A file named `leaf` in `folder`, last changed an hour ago.
fs::path WriteOld(const fs::path& folder, const std::string& leaf, const std::string& bytes)
{
    const fs::path p = folder / leaf;
    WriteFile(p.string(), bytes);
    fs::last_write_time(p, std::time(nullptr) - 3600);
    return p;
}

// The saved jobs of `folder` that name `file`.
std::vector<SavedJobText> JobsNaming(const fs::path& folder, const fs::path& file)
{
    std::vector<SavedJobText> found;
    for (const auto& job : SavedJobsIn(folder))
        for (const fs::path& named : Velbrook::Queue::FileJob::FilesOfSavedJob(folder / job.first))
            if (named == file)
                found.push_back(job.second);
    return found;
}

} // namespace

TEST(InterruptedWritesProgram, AKilledLayerWriteIsRemovedAtTheNextStartAndOneInProgressIsNotTouched)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("interrupted-writes");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string scratch = program.home + "/scratch";
    fs::create_directories(jobs);
    fs::create_directories(scratch);
    const std::string settings = program.home + "/settings.xml";
    ASSERT_TRUE(FilePrinterSettings(program.data + "/profiles/Lumafil.icc")
                    .Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    const std::string killed = program.home + "/killed.png", printed = program.home + "/printed.png";
    WriteTestPng(killed);
    WriteTestPng(printed);
    const std::string writeHold = program.home + "/write-hold", savedHold = program.home + "/saved-hold";
    ASSERT_EQ(::mkfifo(writeHold.c_str(), 0600), 0) << std::strerror(errno);
    ASSERT_EQ(::mkfifo(savedHold.c_str(), 0600), 0) << std::strerror(errno);
    const auto waitForTemporary = [&](const std::set<std::string>& before, Process& tintora) {
        std::string found;
        EXPECT_TRUE(TestWait::WaitUntil(
            [&] {
                for (const std::string& name : TemporaryLayerFiles(jobs))
                    if (!before.count(name)) {
                        found = name;
                        return true;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return false;
            },
            120))
            << "no layer file under its temporary name\n"
            << ReadFile(tintora.stderrPath);
        return found;
    };

    // The first start, killed while its job's layer file is written.
    std::string leftOver;
    {
        Process first = StartWithHolds(program, {{"TINTORA_HOLD_LAYER_WRITE", writeHold}}, {kTintora}, "first");
        StopsAtEnd endsFirst{first};
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(first.stderrPath);
        Process request = Start(program, {kTintora, "-i", killed, "-s", settings}, "killed-request");
        StopsAtEnd endsRequest{request};
        ASSERT_EQ(Wait(request, 60), 0) << ReadFile(request.stderrPath);
        leftOver = waitForTemporary({}, first);
        ASSERT_FALSE(leftOver.empty());
        ::kill(first.pid, SIGKILL);
        ASSERT_EQ(Wait(first, 60), 128 + SIGKILL);
    }
    // The layer file itself, claimed empty before its write, never got its
    // bytes.
    ASSERT_TRUE(fs::exists(jobs / leftOver));
    const fs::path unwritten = jobs / Velbrook::ReplacementFile::TargetName(leftOver);
    EXPECT_TRUE(!fs::exists(unwritten) || fs::file_size(unwritten) == 0);

    // An older one of that form goes too; names that only look alike, and
    // a link of that form, stay. An old print file no job names is rebuilt
    // into a saved job once the start's scan is done.
    const std::vector<fs::path> alsoGone = {WriteOld(jobs, ".Old_20240102030405__color.qvp.AbC123", "part")};
    const std::vector<fs::path> stay = {WriteOld(jobs, ".Old_20240102030405__color.qvp.AbC12", "five"),
                                        WriteOld(jobs, ".Old_20240102030405__black.qvp.AbC123", "no layer"),
                                        WriteOld(jobs, ".notes.txt.AbC123", "notes"),
                                        WriteOld(jobs, "Old_20240102030405__color.qvp.AbC123", "no dot")};
    const fs::path outside = WriteOld(program.home, "outside", "keep");
    const fs::path link = jobs / ".Link_20240102030405.qvp.AbC123";
    fs::create_symlink(outside, link);
    const fs::path orphan = WriteOld(
        jobs, "Orphan_20240102030405.qvp", "<hif-globalheader>\n<imagename>shirt</imagename>\n</hif-globalheader>");

    // The next start begins after the killed write's last change, as it
    // would after a restart.
    struct stat st;
    ASSERT_EQ(::stat((jobs / leftOver).c_str(), &st), 0);
    const long changed = static_cast<long>(st.st_mtim.tv_sec);
    ASSERT_TRUE(TestWait::WaitUntil(
        [&] {
            if (FileClockNow(scratch + "/mark").seconds > changed)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return false;
        },
        60));

    // The next start: its reading of the saved jobs (and so the scan after
    // it) and its layer writes held.
    Process next = StartWithHolds(
        program, {{"TINTORA_HOLD_SAVED_JOBS", savedHold}, {"TINTORA_HOLD_LAYER_WRITE", writeHold}}, {kTintora}, "next");
    StopsAtEnd endsNext{next};
    HoldRelease releaseWrite{writeHold};
    HoldRelease releaseSaved{savedHold};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(next.stderrPath);
    Process request = Start(program, {kTintora, "-i", printed, "-s", settings}, "printed-request");
    StopsAtEnd endsRequest{request};
    ASSERT_EQ(Wait(request, 60), 0) << ReadFile(request.stderrPath);
    const std::string writing = waitForTemporary(TemporaryLayerFiles(jobs), next);
    ASSERT_FALSE(writing.empty());
    const fs::path layer = jobs / Velbrook::ReplacementFile::TargetName(writing);

    ASSERT_TRUE(releaseSaved());
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            return !JobsNaming(jobs, orphan).empty();
        },
        120, std::chrono::milliseconds(200)))
        << "the old print file was not rebuilt\n"
        << ReadFile(next.stderrPath);
    EXPECT_FALSE(fs::exists(jobs / leftOver)) << leftOver;
    for (const fs::path& p : alsoGone)
        EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(jobs / writing)) << writing;
    for (const fs::path& p : stay)
        EXPECT_TRUE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadFile(outside.string()), "keep");

    // The held write goes on and its layer file lands whole: the job ends
    // well and its saved job names it.
    ASSERT_TRUE(releaseWrite());
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            const std::vector<SavedJobText> saved = JobsNaming(jobs, layer);
            return !saved.empty() && saved.front().Get("Job/_state") == "Finished";
        },
        120, std::chrono::milliseconds(200)))
        << ReadFile(next.stderrPath);
    const std::vector<SavedJobText> saved = JobsNaming(jobs, layer);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.front().Get("Job/_result"), "Success") << ReadFile(next.stderrPath);
    EXPECT_TRUE(fs::exists(layer));
    EXPECT_FALSE(fs::exists(jobs / writing));
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(next, 120), 0) << ReadFile(next.stderrPath);
}

// A saved job's file is written under a temporary name beside it too
// (".N.job.XXXXXX"); a start killed during a save leaves that file, and no
// later save of the same "N.job" comes to remove it (the saved jobs take new
// ids at the next start). The next start removes it before it reads the
// saved jobs; the temporary file of a save in progress (held by this test
// process) and names that only look alike stay.
TEST(InterruptedWritesProgram, ASavedJobsCutSaveIsRemovedAtTheNextStartAndOneInProgressIsNotTouched)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("interrupted-job-saves");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    fs::create_directories(jobs);
    const fs::path cut = WriteOld(jobs, ".5.job.eqb7M9", "");
    const std::vector<fs::path> stay = {WriteOld(jobs, ".5.log.AbC123", "log"),
                                        WriteOld(jobs, ".5.job.AbC12", "five"),
                                        WriteOld(jobs, "5.job.AbC123", "no dot")};
    Velbrook::ReplacementFile saving((jobs / "7.job").string(), 0644);
    fs::last_write_time(saving.Path(), std::time(nullptr) - 3600);

    Process tintora = Start(program, {kTintora}, "start");
    StopsAtEnd endsTintora{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
    // The saved jobs are listed before the window is made.
    EXPECT_FALSE(fs::exists(cut));
    EXPECT_TRUE(fs::exists(saving.Path()));
    for (const fs::path& p : stay)
        EXPECT_TRUE(fs::exists(p)) << p;
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
}

} // namespace interrupted_writes_program_test

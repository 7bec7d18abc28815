// A job killed while it sends, then deleted, in the real program under the
// X server. A run request prints on the "KT40 file" printer, whose output
// file nothing reads (a FIFO at the name the printer writes, of a pipe of
// one page): the job hangs while it sends, and the program is killed
// (SIGKILL) then. The next start lists the job cancelled, with its layer
// file; its first idle offers to delete the completed jobs beyond
// "max_completed_jobs" (0 here), and the operator says yes. The start after
// that lists only a finished job of another run: the deleted job does not
// come back, rebuilt from its print files, and its layer file is gone.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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
#include "printjob/print_job.h"
#include "program_jobs.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace killed_job_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;
const char* const kJobName = "Print driver job";

// The layer files of the job name's print files in the folder.
std::set<fs::path> LayerFiles(const fs::path& jobs)
{
    std::set<fs::path> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(jobs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (leaf.compare(0, std::string(kJobName).size() + 1, std::string(kJobName) + "_") == 0 &&
            Velbrook::LayerFromFileName(it->path()) != Velbrook::PrintJob::NoLayer)
            files.insert(it->path());
    }
    return files;
}

// The print files of the folder that a saved job names.
std::set<fs::path> NamedFiles(const fs::path& jobs)
{
    std::set<fs::path> named;
    for (const auto& saved : SavedJobsIn(jobs))
        for (const fs::path& file : Velbrook::Queue::FileJob::FilesOfSavedJob(jobs / saved.first))
            if (file.parent_path() == jobs)
                named.insert(file);
    return named;
}

// Writes the settings file's top-level "max_completed_jobs" (before its
// first group).
void SetMaxCompletedJobs(const Program& program, int most)
{
    const std::string path = program.home + "/config/Tintora/Tintora.conf";
    std::string text = ReadFile(path), kept;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.compare(0, 19, "max_completed_jobs=") != 0)
            kept += line;
        at = end;
    }
    WriteFile(path, "max_completed_jobs=" + std::to_string(most) + "\n" + kept);
}

// Says yes to the first idle's "Delete old completed jobs?" (asked once the
// completed list's rows are in) and waits until the saved jobs are gone (a
// job's saved file goes once its print files went).
void DeleteOldCompletedJobs(Process& tintora, const fs::path& jobs)
{
    ASSERT_TRUE(WaitForWindow("Delete old completed jobs\\?", 240)) << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(PressKeyIn("Delete old completed jobs\\?", "alt+y", 60));
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            return SavedJobsIn(jobs).empty();
        },
        60, std::chrono::milliseconds(200)))
        << SavedJobsText(jobs);
}

// The temporary files of job files' saves in the folder.
std::set<fs::path> JobSaves(const fs::path& jobs)
{
    std::set<fs::path> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(jobs, ec), end; !ec && it != end; it.increment(ec))
        if (fs::path(Velbrook::ReplacementFile::TargetName(it->path().filename().string())).extension() == ".job")
            files.insert(it->path());
    return files;
}

// The entries of the folder named after the job name's print files, their
// temporary files among them (the saved jobs' folders left out).
std::set<std::string> FilesOfTheJobName(const fs::path& jobs)
{
    std::set<std::string> files;
    boost::system::error_code ec;
    for (fs::directory_iterator it(jobs, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string leaf = it->path().filename().string();
        if (leaf.find(kJobName) != std::string::npos)
            files.insert(leaf);
    }
    return files;
}

} // namespace

// The program killed while the job saves its record once it has claimed its
// layer files (every save held by TINTORA_HOLD_JOB_SAVE, the earlier ones
// let go): the record it had names only its reservation, and the cut save
// leaves its temporary file. The next start removes that file, lists the
// job, and deleting it (the first idle's "Delete old completed jobs?")
// leaves nothing of the job in the folder, its layer files neither.
TEST(KilledJobProgram, AJobKilledAsItSavesItsClaimLeavesNothingOnceDeleted)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("killed-claim");
    const fs::path jobs = fs::path(program.userData) / "print jobs", scratch = fs::path(program.home) / "scratch";
    fs::create_directories(scratch);
    fs::create_directories(jobs);
    const std::string picture = program.home + "/picture.png", settings = program.home + "/settings.xml";
    WriteTestPng(picture);
    ASSERT_TRUE(FilePrinterSettings(program.data + "/profiles/Lumafil.icc")
                    .Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    const std::string hold = program.home + "/save-hold";
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0) << std::strerror(errno);

    // 1. Every save waits; those before the claim go on, the claim's is cut.
    fs::path cut;
    {
        Process tintora = StartWithHolds(program, {{"TINTORA_HOLD_JOB_SAVE", hold}}, {kTintora}, "first");
        StopsAtEnd stops{tintora};
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
        Process request = Start(program, {kTintora, "-i", picture, "-s", settings}, "request");
        StopsAtEnd endsRequest{request};
        for (int save = 0; cut.empty(); ++save) {
            ASSERT_LT(save, 20) << SavedJobsText(jobs);
            std::set<fs::path> held;
            ASSERT_TRUE(TestWait::WaitUntil(
                [&] {
                    held = JobSaves(jobs);
                    return !held.empty();
                },
                240, std::chrono::milliseconds(100)))
                << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
            if (!LayerFiles(jobs).empty()) {
                cut = *held.begin();
                break;
            }
            HoldRelease release{hold};
            ASSERT_TRUE(release());
            ASSERT_TRUE(TestWait::WaitUntil(
                [&] {
                    return !JobSaves(jobs).count(*held.begin());
                },
                240, std::chrono::milliseconds(100)));
        }
        ::kill(tintora.pid, SIGKILL);
        EXPECT_EQ(128 + SIGKILL, Wait(tintora, 60));
        // The request is done once its job was handed over.
        Wait(request, 60);
    }
    ASSERT_TRUE(fs::exists(cut));
    const auto before = SavedJobsIn(jobs);
    ASSERT_EQ(before.size(), 1u) << SavedJobsText(jobs);
    for (const fs::path& layer : LayerFiles(jobs))
        EXPECT_EQ(NamedFiles(jobs).count(layer), 0u) << layer << " is named by the job's record";

    // 2. The next start, later than the cut save's last change as after a
    // restart: the job is listed, then deleted with what it left.
    struct stat st;
    ASSERT_EQ(::stat(cut.c_str(), &st), 0);
    ASSERT_TRUE(TestWait::WaitUntil(
        [&] {
            return FileClockNow((scratch / "mark").string()).seconds > static_cast<long>(st.st_mtim.tv_sec);
        },
        60, std::chrono::milliseconds(50)));
    SetMaxCompletedJobs(program, 0);
    {
        Process tintora = Start(program, {kTintora}, "second");
        StopsAtEnd stops{tintora};
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
        EXPECT_FALSE(fs::exists(cut)) << cut;
        ASSERT_NO_FATAL_FAILURE(DeleteOldCompletedJobs(tintora, jobs));
        EXPECT_EQ(FilesOfTheJobName(jobs), std::set<std::string>{});
        EXPECT_EQ(JobSaves(jobs), std::set<fs::path>{});
        ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
        ASSERT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
    }
}

TEST(KilledJobProgram, AJobKilledWhileItSendsAndThenDeletedStaysDeletedWithItsPrintFiles)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("killed-job");
    const fs::path jobs = fs::path(program.userData) / "print jobs", scratch = fs::path(program.home) / "scratch";
    fs::create_directories(scratch);
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    const std::string picture = program.home + "/picture.png", settings = program.home + "/settings.xml";
    WriteTestPng(picture);
    // Printed 4 x 3 inches: far more than the pipe holds.
    Velbrook::ZentroJobSettings s = FilePrinterSettings(profile);
    s.OutputSize = Velbrook::Dimension(4, 3, Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch));
    ASSERT_TRUE(s.Save(settings, Velbrook::SerializationHelper::kXmlArchive));

    // 1. The job hangs while it sends, and the program is killed.
    std::set<fs::path> layerFiles;
    {
        Process tintora = Start(program, {kTintora}, "first");
        StopsAtEnd stops{tintora};
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
        // The printer's output, for whichever second the job's print file
        // name takes: written under the hidden name until it is complete.
        fs::create_directories(jobs);
        std::vector<fs::path> outputs;
        struct RemovesOutputs {
            std::vector<fs::path>& paths;
            ~RemovesOutputs()
            {
                for (const fs::path& p : paths)
                    ::unlink(p.c_str());
            }
        } removesOutputs{outputs};
        const std::time_t now = std::time(nullptr);
        for (std::time_t t = now - 1; t < now + 900; ++t) {
            outputs.push_back(jobs / ("." + std::string(kJobName) + "_" + Velbrook::PrintFileStamp(t) + ".quorvan"));
            ASSERT_EQ(::mkfifo(outputs.back().c_str(), 0600), 0) << outputs.back();
        }
        Process request = Start(program, {kTintora, "-i", picture, "-s", settings}, "request");
        StopsAtEnd endsRequest{request};
        ASSERT_EQ(0, Wait(request, 60)) << ReadFile(request.stderrPath);
        // The job is saved when it is queued, under its print file's name.
        fs::path reserved;
        ASSERT_TRUE(TestWait::WaitUntil(
            [&] {
                for (const fs::path& named : NamedFiles(jobs))
                    if (Velbrook::LayerFromFileName(named) == Velbrook::PrintJob::NoLayer)
                        reserved = named;
                return !reserved.empty();
            },
            240, std::chrono::milliseconds(200)))
            << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
        const fs::path output = jobs / ("." + reserved.stem().string() + ".quorvan");
        const int reader = ::open(output.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(reader, 0) << output;
        struct Closes {
            int fd;
            ~Closes() { ::close(fd); }
        } closes{reader};
        ::fcntl(reader, F_SETPIPE_SZ, 4096);
        // Sending: its first bytes are there, and nothing more is read.
        pollfd sent{reader, POLLIN, 0};
        ASSERT_EQ(::poll(&sent, 1, 240000), 1) << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
        layerFiles = LayerFiles(jobs);
        ASSERT_FALSE(layerFiles.empty()) << SavedJobsText(jobs);
        for (const fs::path& file : layerFiles)
            EXPECT_EQ(NamedFiles(jobs).count(file), 1u) << file << " is not named by the sending job's saved file\n"
                                                        << SavedJobsText(jobs);
        ::kill(tintora.pid, SIGKILL);
        EXPECT_EQ(128 + SIGKILL, Wait(tintora, 60));
    }

    // 2. The next start lists the job cancelled; its completed jobs beyond
    // none are deleted.
    SetMaxCompletedJobs(program, 0);
    {
        const FileMoment beforeStart = FileClockNow((scratch / "mark").string());
        Process tintora = Start(program, {kTintora}, "second");
        StopsAtEnd stops{tintora};
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
        ASSERT_TRUE(WaitForLoadedJobs(jobs, 1, beforeStart)) << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
        const auto saved = SavedJobsIn(jobs);
        ASSERT_EQ(saved.size(), 1u) << SavedJobsText(jobs);
        EXPECT_EQ(ListedResult(jobs / saved.begin()->first, scratch), "Canceled");
        for (const fs::path& file : layerFiles) {
            EXPECT_TRUE(fs::exists(file)) << file;
            EXPECT_GT(fs::file_size(file), 0u) << file;
        }
        ASSERT_NO_FATAL_FAILURE(DeleteOldCompletedJobs(tintora, jobs));
        EXPECT_EQ(LayerFiles(jobs), std::set<fs::path>{});
        ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
        ASSERT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
    }

    // 3. The start after that: a finished job of another run is listed, the
    // deleted one is not (the question comes once the rows are in).
    WriteFinishedJob(jobs, scratch, "earlier", "1.job");
    {
        Process tintora = Start(program, {kTintora}, "third");
        StopsAtEnd stops{tintora};
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
        ASSERT_TRUE(WaitForWindow("Delete old completed jobs\\?", 240)) << ReadFile(tintora.stderrPath);
        const auto saved = SavedJobsIn(jobs);
        EXPECT_EQ(saved.size(), 1u) << SavedJobsText(jobs);
        for (const auto& job : saved)
            EXPECT_EQ(job.second.Get("Job/_name"), "earlier") << SavedJobsText(jobs);
        EXPECT_EQ(LayerFiles(jobs), std::set<fs::path>{});
        ASSERT_TRUE(PressKeyIn("Delete old completed jobs\\?", "alt+n", 60));
        ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
        ASSERT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
    }
}

} // namespace killed_job_program_test

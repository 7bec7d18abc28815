/*
 * Prepares what the tested program finds on disk, starts or addresses it, and reads back the jobs
 * it saved. The writers put settings, pictures, watched folders, finished jobs and crash reports
 * in place, mostly before the program starts. Requests then go in through a second program run or
 * straight over the program's socket. SavedJobsIn is the common reader of a job folder, on which
 * the counts by picture and the text listing are built. To wait for moved job files, take a moment
 * with FileClockNow first and pass it to WaitForLoadedJobs.
 */
#include "program_jobs.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "core/serialization.h"
#include "gui/app/remote_command.h"
#include "gui/design/run_request.h"
#include "gui/queue/completed_jobs_model.h"
#include "image/headimage.h"
#include "jobs/file_job.h"
#include "jobs/file_manager.h"
#include "jobs/hf_config.h"
#include "jobs/job_file.h"
#include "jobs/loginfo.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/program_version.h"
#include "jobsettings/qvhf_config.h"
#include "printjob/gui_print_job.h"
#include "tintora_version.h"
#include "widgets/crash_index.h"
#include "wait_until.h"

namespace GuiTest {

namespace fs = boost::filesystem;
using Velbrook::Dimension;
using Velbrook::Quantity;

// The printer id is the one that the watched folder and the finished jobs below also carry. The
// file has to be there before the program is started.
Program FilePrinterProgram(const std::string& name)
{
    Program program(name);
    WriteFile(program.home + "/config/Tintora/Tintora.conf", "[AutoSettings]\nprinter_id=KT40 file\n");
    return program;
}

void WriteTestPng(const std::string& path)
{
    // wxWidgets keeps its handlers in one list for the process, so a second call must not add
    // another.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage img(120, 90, false);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            img.SetRGB(x, y, x < 60 ? 200 : 30, 40, y < 45 ? 40 : 190);
    img.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    img.SetOption(wxIMAGE_OPTION_RESOLUTION, 100);
    // The picture is written under another name in the same folder and then renamed, so a
    // half-written file never appears at `path`. A failed save only leaves this function; the
    // caller goes on unless it checks for the failure.
    const std::string plain = fs::path(path).parent_path().string() + "/written.png";
    ASSERT_TRUE(img.SaveFile(plain, wxBITMAP_TYPE_PNG));
    fs::rename(plain, path);
}

Velbrook::ZentroJobSettings FilePrinterSettings(const std::string& profile)
{
    const Quantity::QUnit dpi = Quantity::QUnit::DotsPerInch, inch(Quantity::Inch);
    Velbrook::ZentroJobSettings s;
    s.NeedsEditing = false;
    s.BaseModel = "KT40";
    s.PrinterResolution = Dimension(300, 300, dpi);
    s.PlatenSize = Dimension(14, 18, inch);
    s.Resolution = Dimension(600, 600, dpi);
    s.UnderbaseResolution = Dimension(600, 600, dpi);
    s.DotSize = 3;
    s.UnderbaseDotSize = 3;
    s.ColorPasses = 1200;
    s.UnderbasePasses = 1200;
    s.HalftoneDepth = 2;
    s.Position = Dimension(1, 1, inch);
    // This is the size of the test picture: 120x90 pixels at 100 per inch. Placed at 1,1 it ends
    // at 2.2,1.9 inches, well inside the platen.
    s.OutputSize = Dimension(1.2, 0.9, inch);
    s.ICCHandling = Velbrook::ZentroJobSettings::kICCFromImage;
    s.ColorICCProfile = profile;
    s.UnderbaseICCProfile = profile;
    s.GenerateUnderbase = false;
    s.GenerateHighlight = false;
    s.AutomaticallyCrop = false;
    return s;
}

bool WriteRunRequestSettingsOfHeaderBytes(const std::string& file, const std::string& profile,
                                          std::size_t headerBytes, Velbrook::ZentroJobSettings& settings)
{
    const std::string written = std::to_string(TINTORA_VERSION_MAJOR) + "," + std::to_string(TINTORA_VERSION_MINOR) +
                                "," + std::to_string(TINTORA_VERSION_PATCH) + "," +
                                std::to_string(TINTORA_BUILD_NUMBER);
    // This process writes the version a record holds (it runs no program).
    EXPECT_TRUE(Velbrook::GetProgramVersion().empty() || Velbrook::GetProgramVersion() == written);
    settings = FilePrinterSettings(profile);
    // The version is part of the settings being measured, so it is set before the measurement.
    settings.ProgramVersion = written;
    const std::size_t plain = Velbrook::Image::MeasureHeaderRoom(settings, Velbrook::kRunRequestJobName).headerBytes;
    if (headerBytes < plain)
        return false;
    // Each 'x' is meant to add one byte: with 900 bytes plain and 1000 asked, 100 are added. The
    // saved file is then read back and measured again, so true means that the file itself gives
    // exactly the size asked.
    settings.MediaType.assign(headerBytes - plain, 'x');
    Velbrook::ZentroJobSettings reread;
    return settings.Save(file, Velbrook::SerializationHelper::kXmlArchive) && reread.LoadWithin(file) &&
           Velbrook::Image::MeasureHeaderRoom(reread, Velbrook::kRunRequestJobName).headerBytes == headerBytes;
}

// The folders and the template are made first and the .qvhf file that refers to them last. Inputs
// are moved to "done" or "failed", so a test can tell the outcome by where the picture ends up.
void WriteFeedwellFolder(const Program& program, const fs::path& root, const std::string& profile,
                         const std::wstring& name)
{
    for (const char* sub : {"in", "out", "done", "failed"})
        fs::create_directories(root / sub);
    Velbrook::DesignSettings design;
    design.JobSettings = FilePrinterSettings(profile);
    const fs::path templ = root / "tee.qvt";
    ASSERT_TRUE(design.Save(Velbrook::SerializationHelper::WidePath(templ.string()),
                            Velbrook::SerializationHelper::kXmlArchive));
    using Velbrook::Queue::HFConfig;
    Velbrook::QVHFConfig folder;
    folder.Name = name;
    folder.Root = root / "in";
    folder.Active = true;
    // The short poll and settling times keep a test's wait for a dropped picture small.
    folder.PollSeconds = 1;
    folder.StableSeconds = 1;
    folder.Template = Velbrook::FileManager::File(templ);
    folder.Paths[HFConfig::Output] = Velbrook::FileManager::Directory(root / "out");
    folder.Paths[HFConfig::Done] = Velbrook::FileManager::Directory(root / "done");
    folder.Paths[HFConfig::Failure] = Velbrook::FileManager::Directory(root / "failed");
    folder.Handling[HFConfig::Done] = HFConfig::MoveInput;
    folder.Handling[HFConfig::Failure] = HFConfig::MoveInput;
    folder.SetPositioning(Velbrook::QVHFConfig::Fit);
    folder.PrinterID = "KT40 file";
    const fs::path saveFolder = fs::path(program.userData) / "Feedwell Folders";
    fs::create_directories(saveFolder);
    const std::string file = Velbrook::SerializationHelper::NarrowPath(name) + ".qvhf";
    ASSERT_TRUE(folder.Save(Velbrook::SerializationHelper::WidePath((saveFolder / file).string()),
                            Velbrook::SerializationHelper::kXmlArchive));
}

void WriteFinishedJob(const fs::path& jobs, const fs::path& scratch, const std::string& name, const std::string& file)
{
    namespace Queue = Velbrook::Queue;
    // The job folder belongs to the process-wide manager, so it is reset on every way out,
    // including the return that a failed ASSERT_TRUE makes.
    struct Restore {
        ~Restore() { Queue::GetManager().SetJobFolder(fs::path(), false); }
    } restore;
    Queue::GetManager().SetJobFolder(scratch, true);
    auto job = std::make_shared<Velbrook::GUIPrintJob>(
        Velbrook::FileManager::File(scratch / (name + ".png")),
        Velbrook::FileManager::File(jobs / (name + "_20240102030405.qvp")), Velbrook::ZentroJobSettings(),
        Velbrook::LogInfo::Map(), "KT40 file");
    job->SetSelf(job);
    job->SetName(name);
    job->SetFinished(Queue::Job::Success);
    fs::path path;
    ASSERT_TRUE(Queue::Job::SaveJobFile(job, &path)) << name;
    // SaveJobFile chooses the file's name, and the move gives it the one the test wants. A rename
    // cannot cross file systems, so `scratch` and `jobs` must share one.
    fs::rename(path, jobs / file);
}

std::shared_ptr<Velbrook::GUIPrintJob> ReloadedJob(const fs::path& jobFile, const fs::path& scratch)
{
    Velbrook::RegisterGUIPrintJob();
    // The job is loaded from a copy, so the original stays out of the manager's hands. The random
    // folder lets the same job be reloaded repeatedly while its file name stays unchanged.
    const fs::path copy = scratch / fs::unique_path("row-%%%%%%%%") / jobFile.filename();
    fs::create_directories(copy.parent_path());
    fs::copy_file(jobFile, copy);
    return std::dynamic_pointer_cast<Velbrook::GUIPrintJob>(Velbrook::Queue::GetManager().LoadJob(copy));
}

std::string ListedResult(const fs::path& jobFile, const fs::path& scratch)
{
    const auto job = ReloadedJob(jobFile, scratch);
    // The text for a failed reload makes a comparison fail with a readable value instead of
    // crashing on a null job.
    return job ? Velbrook::CompletedGrid::ResultName(job->GetResult()) : "(not reloaded)";
}

std::map<std::string, PrintedPicture> JobsByPicture(const fs::path& folder)
{
    std::map<std::string, PrintedPicture> found;
    // Files lying directly in the job folder are the job's own and are passed over; a file
    // elsewhere is taken as a picture. Paths are compared as spelled, so `folder` must be written
    // as the jobs write it, without a trailing slash.
    for (const auto& saved : SavedJobsIn(folder))
        for (const fs::path& named : Velbrook::Queue::FileJob::FilesOfSavedJob(folder / saved.first))
            if (named.parent_path() != folder) {
                PrintedPicture& printed = found[named.string()];
                const bool finished = saved.second.Get("Job/_state") == "Finished";
                ++printed.jobs;
                printed.finished += finished;
                // Success counts only for a finished job. Three jobs of one picture, one finished
                // with Success, one finished otherwise and one still waiting, give jobs 3,
                // finished 2 and succeeded 1.
                printed.succeeded += finished && saved.second.Get("Job/_result") == "Success";
            }
    return found;
}

PrintedPicture JobsOfPicture(const fs::path& folder, const std::string& picture)
{
    const std::map<std::string, PrintedPicture> found = JobsByPicture(folder);
    // The picture is looked up by its full path as the job names it. One without a job gives a
    // default PrintedPicture.
    const auto it = found.find(picture);
    return it == found.end() ? PrintedPicture() : it->second;
}

Process StartWithHolds(const Program& program, const std::vector<std::pair<std::string, std::string>>& holds,
                       const std::vector<std::string>& args, const std::string& name)
{
    // The child inherits the environment at its start, so the variables are needed only around
    // that call. Removing them afterwards keeps them from programs started later.
    for (const auto& hold : holds)
        ::setenv(hold.first.c_str(), hold.second.c_str(), 1);
    Process process = Start(program, args, name);
    for (const auto& hold : holds)
        ::unsetenv(hold.first.c_str());
    return process;
}

Process StartHoldingRunRequests(const Program& program, const std::string& hold, const std::string& name)
{
    // The file is made before the start, so the program finds it there from its first look.
    WriteFile(hold, "");
    return StartWithHolds(program, {{"TINTORA_HOLD_RUN_REQUESTS", hold}}, {TINTORA_PATH}, name);
}

DriverAnswer DriveRunRequest(const Program& program, const std::string& image, const std::string& settings,
                             int seconds)
{
    DriverAnswer answer;
    const std::string socketPath = program.runtime + "/Tintora/Tintora.sock";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return answer;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and one byte is left free, so the path stays terminated even when it
    // is cut to fit.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return answer;
    }
    using Velbrook::RemoteFrame::Encode;
    // The 'A' frames name the two items whose 'V' frames are read below. They go ahead of the run
    // itself, so that its first change of status is not missed.
    const std::string frames = Encode('A', {"Status"}) + Encode('A', {"Error message"}) +
                               Encode('X', {"Run\n-i\n" + image + "\n-s\n" + settings});
    const auto sent = std::chrono::steady_clock::now();
    if (::write(fd, frames.data(), frames.size()) != static_cast<ssize_t>(frames.size())) {
        ::close(fd);
        return answer;
    }
    // Each receive gives up after one second so that the loop can look at the deadline. A silent
    // program therefore holds the caller up to about a second longer than `seconds`.
    timeval slice{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    const auto end = sent + std::chrono::seconds(seconds);
    std::string received;
    // The wait ends with a status, a refusal ("0"), the deadline, a closed connection or a stream
    // that cannot be split into frames. What had arrived by then is still returned.
    while (answer.status.empty() && answer.taken != "0" && std::chrono::steady_clock::now() < end) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n == 0)
            break;
        if (n < 0)
            continue;   // the slice passed: wait on
        // Bytes are gathered across receives, because a frame may be split between two chunks.
        received.append(chunk, std::size_t(n));
        std::vector<std::string> payloads;
        if (!Velbrook::RemoteFrame::Extract(received, payloads))
            break;
        // All the frames at hand are read before the loop ends, so an error message that comes
        // together with the status is kept.
        for (const std::string& payload : payloads) {
            char kind = 0;
            std::vector<std::string> fields;
            if (!Velbrook::RemoteFrame::Decode(payload, kind, fields))
                continue;
            if (kind == 'R') {
                answer.taken = fields[0];
                answer.takenAfter =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
            } else if (kind == 'V' && fields[0] == "Error message") {
                answer.error = fields[1];
            } else if (kind == 'V' && fields[0] == "Status") {
                answer.status = fields[1];
            }
        }
    }
    ::close(fd);
    return answer;
}

::testing::AssertionResult HandsOver(const Program& program, const std::string& picture,
                                     const std::string& settings, const std::string& name)
{
    Process request = Start(program, {TINTORA_PATH, "-i", picture, "-s", settings}, name);
    // The guard stands directly after the start, so a program that outlasts the 60 seconds is
    // stopped when this function returns.
    StopsAtEnd ends{request};
    const int code = Wait(request, 60);
    if (code == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << name << " ended with " << code << ": " << ReadFile(request.stderrPath);
}

void ShotOfDrawnWindow(const std::string& name)
{
    // This is a fixed pause for the window to paint, not a check that it did.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Screenshot(name);
}

std::string WriteCrashReportIndex(const Program& program)
{
    const std::string crashFolder = program.userData + "/crash reports";
    const std::string name = "Tintora_dbgrpt-1-20260101T000000";
    const std::string folder = crashFolder + "/" + name;
    WriteFile(folder + "/notes.txt", "what happened");
    Velbrook::CrashIndex::Index index;
    index.dir = folder;
    // The timestamp spells the same moment as the folder's name, and the index file repeats that
    // name, so the three have to be changed together.
    index.timestamp = "2026-01-01T00:00:00";
    index.files = {{"notes.txt", "Notes"}};
    const std::string xml = folder + "/" + name + ".xml";
    WriteFile(xml, Velbrook::CrashIndex::Write(index));
    ::chmod(crashFolder.c_str(), 0700);
    return xml;
}

std::string SavedJobsText(const fs::path& folder)
{
    // Jobs come in the order of their file names, which keeps the text stable between runs. Unlike
    // JobsByPicture, this lists the job's own files too, each by file name alone.
    std::string text;
    for (const auto& saved : SavedJobsIn(folder)) {
        text += saved.first + ": " + saved.second.Get("Job/_state") + " " + saved.second.Get("Job/_result") + " " +
                saved.second.Get("Job/_name");
        for (const fs::path& named : Velbrook::Queue::FileJob::FilesOfSavedJob(folder / saved.first))
            text += " " + named.filename().string();
        text += "\n";
    }
    return text;
}

std::string SavedJobText::Get(const std::string& key) const
{
    const auto it = info.find(key);
    // A missing key and an empty value look the same to the caller.
    return it == info.end() ? std::string() : it->second;
}

std::map<std::string, SavedJobText> SavedJobsIn(const fs::path& folder)
{
    std::map<std::string, SavedJobText> jobs;
    boost::system::error_code ec;
    // Errors go to `ec` instead of being thrown: a missing folder gives an empty map, and a
    // failure midway ends the walk with the jobs read so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".job")
            continue;
        Velbrook::LogInfo::Map flat;
        // A job file that cannot be read is left out, so a count taken while the program is
        // writing may be low for a moment.
        if (!Velbrook::Queue::SavedJobs::ReadJobInfo(it->path(), flat))
            continue;
        SavedJobText saved;
        saved.file = it->path().filename().string();
        for (const auto& item : flat)
            saved.info[item.first.str()] = item.second.AsString().str();
        std::string log;
        // An entry that exists but is empty does not count as a log.
        saved.hasLog = Velbrook::Queue::JobFile::ReadEntry(it->path(), "log.xml", log) && !log.empty();
        jobs[saved.file] = saved;
    }
    return jobs;
}

namespace {

FileMoment ChangeTime(const std::string& path)
{
    struct stat st {};
    FileMoment moment;
    if (::stat(path.c_str(), &st) == 0) {
        // The change time is used because a rename commonly updates it on Linux file systems and
        // leaves the modification time alone, so a job moved into a folder shows as new. A missing
        // file gives a default FileMoment.
        moment.seconds = long(st.st_ctim.tv_sec);
        moment.nanoseconds = long(st.st_ctim.tv_nsec);
    }
    return moment;
}

} // namespace

FileMoment FileClockNow(const std::string& scratch)
{
    // A new file gets its stamp from the file system, whose clock can lag behind the system clock
    // by a tick. Moments taken this way compare properly with the change times of other files
    // there.
    fs::remove(scratch);
    WriteFile(scratch, "");
    return ChangeTime(scratch);
}

bool WaitForLoadedJobs(const fs::path& folder, std::size_t count, const FileMoment& since, int seconds)
{
    return TestWait::WaitUntil(
        [&] {
            // The link itself is examined, so even a dangling "_loaded" holds the wait up.
            if (fs::exists(fs::symlink_status(folder / "_loaded")))
                return false;
            std::size_t moved = 0;
            boost::system::error_code ec;
            // A file stamped in the same tick as `since` counts. The number has to match exactly:
            // with `count` 2, a third moved job makes the wait run out and give false.
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
                moved += it->path().extension() == ".job" && since <= ChangeTime(it->path().string());
            return moved == count;
        },
        seconds, std::chrono::milliseconds(200));
}

bool HoldRelease::operator()()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < end) {
        // Opening a fifo for writing without blocking fails until a reader has it open, so success
        // means that the program has reached its hold. The open and close release that reader and
        // give it end of file. Once done, later calls return true at once.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            done = true;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return done;
}

} // namespace GuiTest

// Jobs across a restart of the real program under the X server: a job
// printed, another waiting in the paused queue when the program quits; the
// next start (a second process over the same data folder) reloads both,
// keeps the finished one as it was and prints the waiting one, and puts no
// file aside as unreadable.

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "gui_test_support.h"
#include "jobs/job_file.h"
#include "jobs/loginfo.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/job_settings.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace job_restart_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;
using Velbrook::Dimension;
using Velbrook::Quantity;

namespace {

const char* const kTintora = TINTORA_PATH;

void WritePng(const std::string& path)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage img(120, 90, false);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            img.SetRGB(x, y, x < 60 ? 200 : 30, 40, y < 45 ? 40 : 190);
    img.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    img.SetOption(wxIMAGE_OPTION_RESOLUTION, 100);
    ASSERT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_PNG));
}

// A run request's settings for the "KT40 file" printer: printed at once,
// colour only, the image an inch from the platen's corner.
void WriteSettings(const std::string& path, const std::string& profile)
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
    s.OutputSize = Dimension(1.2, 0.9, inch);
    s.ICCHandling = Velbrook::ZentroJobSettings::kICCFromImage;
    s.ColorICCProfile = profile;
    s.UnderbaseICCProfile = profile;
    s.GenerateUnderbase = false;
    s.GenerateHighlight = false;
    s.AutomaticallyCrop = false;
    ASSERT_TRUE(s.Save(path, Velbrook::SerializationHelper::kXmlArchive));
}

// A saved job as its file tells it.
struct Saved {
    std::string file;
    std::map<std::string, std::string> info;   // "Section/key" -> text
    bool hasLog = false;
    std::string Get(const std::string& key) const
    {
        const auto it = info.find(key);
        return it == info.end() ? std::string() : it->second;
    }
};

// The saved jobs of a folder (not of its subfolders), by file name.
std::map<std::string, Saved> SavedJobs(const fs::path& folder)
{
    std::map<std::string, Saved> jobs;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".job")
            continue;
        Velbrook::LogInfo::Map flat;
        if (!Velbrook::Queue::SavedJobs::ReadJobInfo(it->path(), flat))
            continue;
        Saved saved;
        saved.file = it->path().filename().string();
        for (const auto& item : flat)
            saved.info[item.first.str()] = item.second.AsString().str();
        std::string log;
        saved.hasLog = Velbrook::Queue::JobFile::ReadEntry(it->path(), "log.xml", log) && !log.empty();
        jobs[saved.file] = saved;
    }
    return jobs;
}

// Waits until the folder holds `count` jobs, `finished` of them finished.
bool WaitForJobs(const fs::path& folder, std::size_t count, std::size_t finished, int seconds = 240)
{
    return TestWait::WaitUntil(
        [&] {
            const auto jobs = SavedJobs(folder);
            std::size_t done = 0;
            for (const auto& job : jobs)
                done += job.second.Get("Job/_state") == "Finished";
            if (jobs.size() == count && done == finished)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return false;
        },
        seconds);
}

// Clicks at a point of the shown window of that title.
bool ClickIn(const std::string& title, int x, int y)
{
    std::string id = Capture({"xdotool", "search", "--onlyvisible", "--name", title}, 30);
    id = id.substr(0, id.find('\n'));
    return !id.empty() &&
           Succeeds({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"}, 30);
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

TEST(JobRestartProgram, APrintedJobAndAWaitingOneSurviveAQuitAndTheNextStart)
{
    REQUIRE_GUI_DISPLAY();
    Program program("job-restart");
    // The design window's printer: the KT40 file printer.
    WriteFile(program.home + "/config/Tintora/Tintora.conf", "[AutoSettings]\nprinter_id=KT40 file\n");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string profile = program.data + "/profiles/Lumafil.icc";

    Process first = Start(program, {kTintora}, "first");
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(first.stderrPath);

    // A job printed: its run request queues it at once.
    const std::string printed = program.home + "/printed.png", printedSettings = program.home + "/printed.xml";
    WritePng(printed);
    WriteSettings(printedSettings, profile);
    Process request = Start(program, {kTintora, "-i", printed, "-s", printedSettings}, "request-printed");
    ASSERT_EQ(0, Wait(request, 60)) << ReadFile(request.stderrPath);
    ASSERT_TRUE(WaitForJobs(jobs, 1, 1)) << ReadFile(first.stderrPath);
    const Saved before = SavedJobs(jobs).begin()->second;
    ASSERT_EQ(before.Get("Job/_result"), "Success") << ReadFile(first.stderrPath);

    // The queue paused with the queue window's first tool, "Pause queue";
    // a second job waits in it when the program quits.
    ASSERT_TRUE(WaitForWindow("^Queue$", 60));
    ASSERT_TRUE(ClickIn("^Queue$", 60, 60));
    const std::string waiting = program.home + "/waiting.png", waitingSettings = program.home + "/waiting.xml";
    WritePng(waiting);
    WriteSettings(waitingSettings, profile);
    Process second = Start(program, {kTintora, "-i", waiting, "-s", waitingSettings}, "request-waiting");
    ASSERT_EQ(0, Wait(second, 60)) << ReadFile(second.stderrPath);
    ASSERT_TRUE(WaitForJobs(jobs, 2, 1, 60));
    std::string waitingFile;
    for (const auto& job : SavedJobs(jobs))
        if (job.second.file != before.file)
            waitingFile = job.second.file;
    ASSERT_EQ(SavedJobs(jobs).size(), 2u);
    ASSERT_EQ(Quit(first, true), 0) << ReadFile(first.stderrPath);
    std::map<std::string, std::string> states;
    for (const auto& job : SavedJobs(jobs))
        states[job.second.file] = job.second.Get("Job/_state");
    ASSERT_EQ(states[before.file], "Finished");
    ASSERT_EQ(states[waitingFile], "Pending") << "the second job waited in the paused queue";

    // The next start: both jobs reloaded, the waiting one printed now.
    Process next = Start(program, {kTintora}, "next");
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(next.stderrPath);
    ASSERT_TRUE(WaitForJobs(jobs, 2, 2)) << ReadFile(next.stderrPath);
    EXPECT_EQ(Quit(next, false), 0) << ReadFile(next.stderrPath);

    EXPECT_FALSE(fs::exists(jobs / "_failed")) << "no saved job was put aside";
    EXPECT_FALSE(fs::exists(jobs / "_loaded"));
    const std::map<std::string, Saved> after = SavedJobs(jobs);
    ASSERT_EQ(after.size(), 2u);
    std::vector<std::string> files;
    for (const auto& job : after) {
        SCOPED_TRACE(job.second.file);
        files.push_back(job.second.file);
        // Both printed, each keeps what its completed row shows: result,
        // run time, ink (the cost), printer and log; the print files a
        // reprint sends are still there.
        EXPECT_EQ(job.second.Get("Job/_result"), "Success");
        EXPECT_FALSE(job.second.Get("Job/_run_time").empty());
        EXPECT_NE(job.second.Get("PrintJob/ink_usage").find("Cyan"), std::string::npos);
        EXPECT_EQ(job.second.Get("PrintJob/printer"), "KT40 file");
        EXPECT_TRUE(job.second.hasLog);
        const std::string layerFiles = job.second.Get("PrintJob/files");
        EXPECT_FALSE(layerFiles.empty());
    }
    // The job printed before the quit is the same job under its new id.
    bool same = false;
    for (const auto& job : after)
        if (job.second.Get("Job/_run_time") == before.Get("Job/_run_time") &&
            job.second.Get("PrintJob/ink_usage") == before.Get("PrintJob/ink_usage"))
            same = job.second.file != before.file;
    EXPECT_TRUE(same) << "the printed job was reloaded and renumbered";
}

} // namespace job_restart_program_test

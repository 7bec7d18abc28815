// Images whose file names are not UTF-8, through the real program under the
// X server: a table of names (plain ASCII, UTF-8 with accents, a Latin-1
// byte, a lone continuation byte, a name of invalid bytes only, an encoded
// surrogate) dropped into a Feedwell folder and handed over as run requests
// (the first start's own and a second start's to the running one). Each
// prints; the dropped file ends in the success folder under its own bytes
// and its print file in the output folder; the run request's file stays.
// Then the queue window of this test program lists the program's saved
// jobs: every log dialog shows text naming its file readably, every name
// cell shows the job's name, a reprint waits in the queued table under its
// name and prints, and clearing the completed jobs deletes their print
// files in the print jobs folder and nothing else. Screenshots of the
// tables and of a log dialog are kept under artefacts/gui. The test's waits
// share one budget well under the time ctest gives a test: a job that does
// not come fails the test, naming it, before ctest would kill it.

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/grid.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include "core/display_text.h"
#include "core/serialization.h"
#include "design_frame_services.h"
#include "gui/design/design_frame.h"
#include "gui/queue/completed_grid.h"
#include "gui/queue/job_dialogs.h"
#include "gui/queue/queue_frame.h"
#include "gui/queue/queue_grid.h"
#include "gui_test_support.h"
#include "byte_names.h"
#include "program_jobs.h"
#include "fake_printer.h"
#include "taking_printer.h"
#include "jobs/file_manager.h"
#include "jobs/hf_config.h"
#include "jobs/job_file.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/job_settings.h"
#include "jobsettings/qvhf_config.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/printer_info.h"
#include "printers/printer_list.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace file_name_bytes_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

using Saved = SavedJobText;

// The waits of the test together: well under the 300 s ctest gives a test,
// so that a wait that runs out fails the test with what did not come, and
// what ends the test (closing its windows, stopping the program) has the
// rest. A run takes about 30 s on an idle machine.
constexpr int kBudgetSeconds = 220;

// One budget shared by the test's waits: each wait takes what is left of it
// (at most its own safety net).
class Budget {
public:
    Budget() : m_end(Clock::now() + std::chrono::seconds(kBudgetSeconds)) {}
    // `most` seconds, or what is left of the budget when that is less (0
    // once it is spent).
    int Seconds(int most) const
    {
        const auto left = std::chrono::duration_cast<std::chrono::seconds>(m_end - Clock::now()).count();
        return static_cast<int>(std::max<long long>(0, std::min<long long>(most, left)));
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_end;
};

// The file names of the table, as bytes.
using Name = TestNames::ByteName;
using TestNames::ByteNames;

// The names in a folder.
std::vector<std::string> Listed(const fs::path& folder)
{
    std::vector<std::string> names;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The saved jobs whose input is the file `path`.
std::vector<Saved> Of(const std::map<std::string, Saved>& jobs, const fs::path& path)
{
    std::vector<Saved> found;
    for (const auto& job : jobs)
        if (job.second.Get("FileJob/files").find(">" + path.string() + "<") != std::string::npos)
            found.push_back(job.second);
    return found;
}

// A job the test waits for: what it is, and where its input may be (a
// Feedwell job's input moves from "in" to "done" or "failed"; the first is
// where it was put).
struct Expected {
    std::string what;
    std::vector<fs::path> inputs;
};

// The expected jobs not saved yet, or saved and not finished, one a line;
// "" when every one has finished.
std::string NotFinished(const std::map<std::string, Saved>& jobs, const std::vector<Expected>& expected)
{
    std::string text;
    for (const Expected& e : expected) {
        std::vector<Saved> found;
        for (const fs::path& input : e.inputs)
            for (const Saved& job : Of(jobs, input))
                found.push_back(job);
        if (found.empty())
            text += "no job for " + e.what + " (" + Velbrook::DisplayText(e.inputs.front().string()) + ")\n";
        for (const Saved& job : found)
            if (job.Get("Job/_state") != "Finished")
                text += e.what + ": " + job.Get("Job/_state") + "\n";
    }
    return text;
}

std::string Describe(const std::map<std::string, Saved>& jobs)
{
    std::string text;
    for (const auto& job : jobs)
        text += job.first + ": " + job.second.Get("Job/_state") + " " + job.second.Get("Job/_result") + " " +
                job.second.Get("FileJob/files") + "\n";
    return text;
}

void SendMenu(wxWindow* window, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

// A picture of a window of this program once it has painted itself (or
// after `seconds`).
void Shot(wxTopLevelWindow* window, const std::string& name, int seconds)
{
    bool painted = false;
    auto mark = [&painted](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    };
    window->Bind(wxEVT_PAINT, mark);
    window->Raise();
    window->Refresh();
    window->Update();
    PumpUntil([&] { return painted; }, seconds);
    window->Unbind(wxEVT_PAINT, mark);
    Pump(300);
    WindowShot(name, "^" + window->GetTitle().utf8_string() + "$");
}

// A job's log records, for a failure.
std::string LogOf(Velbrook::Queue::Job& job)
{
    std::string text;
    if (const auto log = job.GetLog())
        for (const auto& r : *log)
            text += std::string(r->GetString(Velbrook::RegisteredString<char>("_Format"))) + " | " +
                    r->GetString(Velbrook::RegisteredString<char>("_Message")) + "\n";
    return text;
}

// The input file of a job (its first).
std::string InputOf(const Velbrook::GUIPrintJob& job)
{
    const auto& files = job.GetInputFiles();
    return files.empty() ? std::string() : files.front().GetPath().string();
}

// The print files (layer files) in a folder.
std::vector<std::string> PrintFiles(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const std::string& name : Listed(folder))
        if (fs::path(name).extension() == ".qvp")
            found.push_back(name);
    return found;
}

} // namespace

TEST(FileNameBytesProgram, EveryNamePrintsThroughAFeedwellFolderAndRunRequestsAndShowsInTheQueueWindow)
{
    REQUIRE_GUI_DISPLAY();
    const Budget budget;
    const Program program = FilePrinterProgram("file-name-bytes");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    const fs::path feed = fs::path(program.home) / "feed";
    WriteFeedwellFolder(program, feed, profile, L"Bytes");
    const fs::path first = fs::path(program.home) / "first", requests = fs::path(program.home) / "requests",
                   scratch = fs::path(program.home) / "scratch";
    for (const fs::path& f : {first, requests, scratch})
        fs::create_directories(f);
    const std::string settings = program.home + "/settings.xml";
    {
        Velbrook::ZentroJobSettings s = FilePrinterSettings(profile);
        ASSERT_TRUE(s.Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    }
    // The first start is itself a run request for the Latin-1 name.
    const fs::path own = first / ByteNames()[2].name;
    WriteTestPng(own.string());
    for (const Name& name : ByteNames())
        WriteTestPng((requests / name.name).string());

    Process p = Start(program, {kTintora, "-i", own.string(), "-s", settings}, "first");
    StopsAtEnd ends{p};
    ASSERT_TRUE(WaitForWindow("^Tintora$", budget.Seconds(60))) << ReadFile(p.stderrPath);
    // The folder is loaded a few seconds after the start; a file dropped
    // before is found then.
    for (const Name& name : ByteNames()) {
        WriteTestPng((scratch / name.name).string());
        fs::rename(scratch / name.name, feed / "in" / name.name);
    }
    // And a file under a Latin-1 name that is no image at all.
    const std::string broken = "bad\xe9.png";
    WriteFile((scratch / broken).string(), "this is no image");
    fs::rename(scratch / broken, feed / "in" / broken);
    for (const Name& name : ByteNames()) {
        SCOPED_TRACE(name.what);
        Process request = Start(program, {kTintora, "-i", (requests / name.name).string(), "-s", settings},
                                "request");
        StopsAtEnd endsRequest{request};
        ASSERT_EQ(0, Wait(request, budget.Seconds(60))) << ReadFile(request.stderrPath);
    }
    std::vector<Expected> expected = {{"the first start's run request", {own}}};
    for (const Name& name : ByteNames()) {
        expected.push_back({std::string("the Feedwell job of ") + name.what,
                            {feed / "in" / name.name, feed / "done" / name.name, feed / "failed" / name.name}});
        expected.push_back({std::string("the run request of ") + name.what, {requests / name.name}});
    }
    expected.push_back({"the Feedwell job of the file that is no image",
                        {feed / "in" / broken, feed / "failed" / broken, feed / "done" / broken}});
    const bool allDone = TestWait::WaitUntil(
        [&] {
            const auto saved = SavedJobsIn(jobs);
            std::size_t done = 0;
            for (const auto& job : saved)
                done += job.second.Get("Job/_state") == "Finished";
            return done == saved.size() && NotFinished(saved, expected).empty();
        },
        budget.Seconds(kBudgetSeconds), std::chrono::milliseconds(200));
    const auto saved = SavedJobsIn(jobs);
    ASSERT_TRUE(allDone) << "not finished in time:\n"
                         << NotFinished(saved, expected) << "saved jobs:\n"
                         << Describe(saved) << ReadFile(p.stderrPath);
    WindowShot("file_name_bytes_program_queue", "^Queue$");

    for (const Name& name : ByteNames()) {
        SCOPED_TRACE(name.what);
        // (The job follows its input into "done".)
        const std::vector<Saved> fed = Of(saved, feed / "done" / name.name);
        ASSERT_EQ(fed.size(), 1u) << Describe(saved);
        EXPECT_EQ(fed.front().Get("Job/_result"), "Success") << Describe(saved) << ReadFile(p.stderrPath);
        const std::vector<Saved> asked = Of(saved, requests / name.name);
        ASSERT_EQ(asked.size(), 1u) << Describe(saved);
        EXPECT_EQ(asked.front().Get("Job/_result"), "Success") << Describe(saved) << ReadFile(p.stderrPath);
        // The dropped file went to "done" under its own bytes; its print
        // file, named after it, is in "out"; the run request's file stays.
        EXPECT_TRUE(TestWait::WaitUntil([&] { return fs::exists(feed / "done" / name.name); }, budget.Seconds(60)))
            << ::testing::PrintToString(Listed(feed / "done"));
        const std::string stem = fs::path(name.name).stem().string();
        std::size_t prints = 0;
        for (const std::string& out : Listed(feed / "out"))
            prints += out.compare(0, stem.size() + 1, stem + "_") == 0;
        EXPECT_EQ(prints, 1u) << ::testing::PrintToString(Listed(feed / "out"));
        EXPECT_TRUE(fs::exists(requests / name.name));
    }
    const std::vector<Saved> ownJob = Of(saved, own);
    ASSERT_EQ(ownJob.size(), 1u) << Describe(saved);
    EXPECT_EQ(ownJob.front().Get("Job/_result"), "Success");
    EXPECT_TRUE(Listed(feed / "in").empty()) << ::testing::PrintToString(Listed(feed / "in"));
    // The file that is no image failed, and went to "failed" under its
    // own bytes.
    const std::vector<Saved> brokenJob = Of(saved, feed / "failed" / broken);
    ASSERT_EQ(brokenJob.size(), 1u) << Describe(saved);
    EXPECT_EQ(brokenJob.front().Get("Job/_result"), "Error");
    EXPECT_EQ(Listed(feed / "failed"), std::vector<std::string>{broken});
    EXPECT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", budget.Seconds(60)));
    ASSERT_EQ(Wait(p, budget.Seconds(120)), 0) << ReadFile(p.stderrPath);

    // The program started again over the same data folder loads every job
    // and keeps each one's input by its bytes.
    {
        const FileMoment beforeRestart = FileClockNow((scratch / "mark").string());
        Process again = Start(program, {kTintora}, "again");
        StopsAtEnd endsAgain{again};
        ASSERT_TRUE(WaitForWindow("^Tintora$", budget.Seconds(60))) << ReadFile(again.stderrPath);
        ASSERT_TRUE(WaitForLoadedJobs(jobs, saved.size(), beforeRestart, budget.Seconds(240)))
            << "the restart did not load the " << saved.size() << " jobs\n"
            << ReadFile(again.stderrPath);
        EXPECT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", budget.Seconds(60)));
        ASSERT_EQ(Wait(again, budget.Seconds(120)), 0) << ReadFile(again.stderrPath);
        const auto reloaded = SavedJobsIn(jobs);
        EXPECT_EQ(reloaded.size(), saved.size()) << Describe(reloaded);
        for (const Name& name : ByteNames()) {
            SCOPED_TRACE(name.what);
            EXPECT_EQ(Of(reloaded, feed / "done" / name.name).size(), 1u) << Describe(reloaded);
            EXPECT_EQ(Of(reloaded, requests / name.name).size(), 1u) << Describe(reloaded);
        }
        EXPECT_EQ(Of(reloaded, feed / "failed" / broken).size(), 1u) << Describe(reloaded);
    }

    // The queue window of this program over the program's print jobs
    // folder, listing its saved jobs.
    ASSERT_TRUE(StartToolkit());
    const bool pausedBefore = Velbrook::PrintJob::IsQueuePaused();
    Velbrook::PrintJob::SetQueuePaused(true);
    DesignServices services;
    const std::string dir = CopyDataFolder("file-name-bytes-windows");
    fs::create_directories(dir + "/user");
    ASSERT_TRUE(StartBase(services.base, dir + "/data", dir + "/user"));
    UsePrintRoad(dir);
    Velbrook::SetPrintJobsDirectory(jobs);
    // The saved jobs reloaded as a start of the program reloads them.
    const fs::path previousJobFolder = Velbrook::Queue::SavedJobs::GetJobFolder();
    ASSERT_TRUE(Velbrook::Queue::GetManager().SetJobFolder(jobs, true));
    Velbrook::RegisterGUIPrintJob();
    services.base.SetCompletedJobs(std::make_unique<Velbrook::CompletedGrid::Table>(
        true, [jobs] { Velbrook::Queue::GetManager().LoadJobs(&jobs); }));
    Velbrook::ZentroProcessorFrame* frame = Velbrook::CreateDesignFrame(services, Velbrook::ID_FRAME, "Tintora");
    struct Closes {
        Velbrook::ZentroProcessorFrame* frame;
        DesignServices& services;
        bool paused;
        fs::path jobFolder;
        ~Closes()
        {
            Velbrook::Queue::GetManager().SetJobFolder(jobFolder, false);
            frame->Destroy();
            PumpUntil([&] { return services.base.GetQueueWindow() == nullptr; }, 30);
            Pump(50);
            Velbrook::Queue::GetManager().Shutdown();
            services.base.ReleaseCompletedJobs();
            Velbrook::PrintJob::SetQueuePaused(paused);
        }
    } closes{frame, services, pausedBefore, previousJobFolder};
    frame->SetSize(900, 700);
    frame->Show();
    SendMenu(frame, Velbrook::ID_SHOW_QUEUE);
    auto* queue = dynamic_cast<::QueueFrame*>(services.base.GetQueueWindow());
    ASSERT_NE(queue, nullptr);
    queue->SetSize(1400, 1000);
    Velbrook::CompletedGrid::Table& table = *services.base.GetCompletedJobs();
    wxGrid* grid = queue->GetCompletedGrid();
    ASSERT_TRUE(PumpUntil([&] { return table.IsLoaded(); }, budget.Seconds(120)))
        << "the completed table did not load the saved jobs";
    ASSERT_EQ(table.GetNumberRows(), static_cast<int>(saved.size()));

    // Each row: its name cell shows the job's name, its log dialog a text
    // naming its file.
    const int nameColumn = table.GetColumnIndex(Velbrook::CompletedGrid::JobNameColumn);
    std::map<std::string, std::string> logs, names;   // by input file
    for (int row = 0; row < table.GetNumberRows(); ++row) {
        const auto job = table.GetJob(row);
        const std::string input = InputOf(*job);
        names[input] = grid->GetCellValue(row, nameColumn).utf8_string();
        EXPECT_EQ(names[input], Velbrook::DisplayText(job->GetName())) << input;
        grid->ClearSelection();
        grid->SelectRow(row);
        const bool latin1 = fs::path(input).filename() == ByteNames()[2].name &&
                            fs::path(input).parent_path().filename() == "done";
        std::string text;
        bool shown = false;
        // A dialog not found in time would stay open: none is opened
        // without time left to find it.
        const int dialogSeconds = budget.Seconds(30);
        ASSERT_GT(dialogSeconds, 0) << "no time left for the log dialog of " << input;
        WhenShown<Velbrook::LogDialog>(
            [&](Velbrook::LogDialog& dialog) {
                shown = true;
                text = dialog.GetTextCtrl()->GetValue().utf8_string();
                if (latin1)
                    Shot(&dialog, "file_name_bytes_log_dialog", budget.Seconds(10));
                dialog.EndModal(wxID_OK);
            },
            dialogSeconds);
        SendMenu(queue, ::QueueFrame::ID_SHOW_LOG);
        ASSERT_TRUE(shown) << "no log dialog for " << input;
        logs[input] = text;
    }
    grid->ClearSelection();
    Shot(queue, "file_name_bytes_completed_table", budget.Seconds(10));
    for (const Name& name : ByteNames()) {
        SCOPED_TRACE(name.what);
        const std::string shownName = Velbrook::DisplayText(name.name);
        const std::string shownStem = Velbrook::DisplayText(fs::path(name.name).stem().string());
        for (const fs::path& input : {feed / "done" / name.name, requests / name.name}) {
            const std::string& log = logs[input.string()];
            EXPECT_FALSE(log.empty()) << input;
            EXPECT_TRUE(Velbrook::IsUtf8(log));
            EXPECT_NE(log.find(shownName), std::string::npos) << log;
            EXPECT_FALSE(names[input.string()].empty());
        }
        // A Feedwell job is named after its file and its print file.
        EXPECT_EQ(names[(feed / "done" / name.name).string()].compare(0, shownStem.size() + 1, shownStem + "_"), 0)
            << names[(feed / "done" / name.name).string()];
    }

    // The file that is no image: its record names it readably.
    {
        const fs::path input = feed / "failed" / broken;
        EXPECT_NE(logs[input.string()].find("File " + Velbrook::DisplayText((feed / "in" / broken).string()) +
                                            " is not a valid image file"),
                  std::string::npos)
            << logs[input.string()];
    }

    // A reprint of the Latin-1 file's job on a network printer of its
    // model waits in the queued table under the job's name, then sends its
    // print file.
    std::shared_ptr<Velbrook::GUIPrintJob> original;
    for (int row = 0; row < table.GetNumberRows(); ++row)
        if (InputOf(*table.GetJob(row)) == (feed / "done" / ByteNames()[2].name).string())
            original = table.GetJob(row);
    ASSERT_TRUE(original);
    TakingPrinter press("Press:41\tKT40");
    struct RestoresLink {
        Velbrook::LinkwellSettings saved = Velbrook::GetLinkwellSettings();
        ~RestoresLink() { Velbrook::SetLinkwellSettings(saved); }
    } restoresLink;
    Velbrook::LinkwellSettings link = restoresLink.saved;
    link.loopbackSearchOnly = true;
    link.discoveryWaitMs = 300;
    link.arpTablePath = "/nonexistent/arp";
    link.port = press.Port();
    Velbrook::SetLinkwellSettings(link);
    const auto entry = Velbrook::Printer::Info::FindOrAddByAddress("127.0.0.1", "", true);
    ASSERT_TRUE(entry) << "no printer answers at port " << press.Port();
    struct RemovesPrinter {
        std::string id;
        ~RemovesPrinter() { Velbrook::Printer::Info::RemovePrinters({id}); }
    } removesPrinter{entry->GetIDText()};
    const auto printers = Velbrook::Printer::Info::GetList(0);
    if (printers.count("KT40 file"))
        entry->SetInkSet(printers.at("KT40 file")->GetInkSet());
    const auto reprint = original->MakeReprint(entry->GetIDText());
    ASSERT_TRUE(reprint);
    ASSERT_TRUE(Velbrook::Queue::GetManager().AddJob(reprint));
    wxGrid* queued = queue->GetQueueGrid();
    ASSERT_TRUE(PumpUntil([&] { return queued->GetNumberRows() == 1; }, budget.Seconds(60)))
        << "the reprint is not in the queued table";
    auto* queuedTable = dynamic_cast<Velbrook::QueueGrid::Table*>(queued->GetTable());
    ASSERT_NE(queuedTable, nullptr);
    EXPECT_EQ(queued->GetCellValue(0, queuedTable->GetColumnIndex(Velbrook::QueueGrid::JobNameColumn)).utf8_string(),
              Velbrook::DisplayText(original->GetName()));
    Shot(queue, "file_name_bytes_queued_table", budget.Seconds(10));
    Velbrook::PrintJob::SetQueuePaused(false);
    Velbrook::Queue::GetManager().Stop();
    Velbrook::Queue::GetManager().Start();
    ASSERT_TRUE(
        PumpUntil([&] { return reprint->GetState() == Velbrook::Queue::Job::Finished; }, budget.Seconds(240)))
        << "the reprint did not finish\n"
        << LogOf(*reprint);
    EXPECT_EQ(reprint->GetResult(), Velbrook::Queue::Job::Success) << LogOf(*reprint);
    EXPECT_TRUE(PumpUntil([&] { return press.Bytes() > 1000u; }, budget.Seconds(60)))
        << "the printer took " << press.Bytes() << " bytes";

    // Clearing the completed jobs deletes their print files, and nothing
    // outside the print jobs folder.
    EXPECT_FALSE(PrintFiles(jobs).empty());
    SendMenu(queue, wxID_CLEAR);
    EXPECT_TRUE(PumpUntil([&] { return PrintFiles(jobs).empty(); }, budget.Seconds(60)))
        << ::testing::PrintToString(PrintFiles(jobs));
    for (const Name& name : ByteNames()) {
        SCOPED_TRACE(name.what);
        EXPECT_TRUE(fs::exists(feed / "done" / name.name));
        EXPECT_TRUE(fs::exists(requests / name.name));
    }
    EXPECT_TRUE(fs::exists(own));
    EXPECT_EQ(Listed(feed / "out").size(), ByteNames().size()) << "the Feedwell folder's output stays";
}

} // namespace file_name_bytes_program_test

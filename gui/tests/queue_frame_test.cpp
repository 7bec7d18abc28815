// The queue window in a test program under the X server: opened from the
// design window's "Show queue manager", a print job on a fake network
// printer followed from its layer bars to the top completed row, and the
// window's commands one case each (delete by tool and key, clear, the
// completed-jobs limit, reprint menus, a reprint on another model, the log
// and ink-cost dialogs). Screenshots are kept under artefacts/gui.

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "core/paths.h"
#include "fake_printer.h"
#include "taking_printer.h"
#include "gui/app/idle_state.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "gui/queue/completed_grid.h"
#include "gui/queue/job_dialogs.h"
#include "gui/queue/queue_frame.h"
#include "gui/queue/queue_grid.h"
#include "gui_test_support.h"
#include "jobs/job_impl.h"
#include "jobs/job_log_text.h"
#include "jobs/log_record.h"
#include "jobs/queue_manager.h"
#include "pipeline/image_road.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/printer_info.h"
#include "printers/printer_list.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "recording_app_base.h"
#include "widgets/main_thread.h"
#include "widgets/printer_choice.h"
#include "widgets/settings.h"

// This file's own names: test files are compiled together in batches.
namespace queue_frame_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

using GuiTest::Pump;
using GuiTest::StartToolkit;
using GuiTest::WhenShown;

// Pumps events until the condition holds; the time-out is a safety net.
template <class F> bool PumpUntil(F condition, int seconds = 60)
{
    // The deadline is taken from the steady clock, so a change of the system time neither shortens
    // nor prolongs the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // Events are handled before the condition is looked at, so a condition that holds from the
        // start still costs one round of pumping. What was already posted may run in that round.
        Pump(20);
        if (condition())
            return true;
    }
    // Asked once more after the deadline. With `seconds` at 0 the loop may not run at all, and the
    // condition is then still evaluated once.
    return condition();
}

// Stands in for the program behind the design window. The display profile is merely held, and the
// names of the windows reported to it are collected in `tracked`, which the first test compares
// with a single "queue".
class TestServices : public DesignFrameServices {
public:
    RecordingAppBase base;
    ICCProfilePtr profile;
    std::vector<std::string> tracked;
    TintoraAppBase& Base() override { return base; }
    ICCProfilePtr GetDisplayProfile() const override { return profile; }
    void SetDisplayProfile(const ICCProfilePtr& p) override { profile = p; }
    void TrackWindow(const char* name, wxWindow*) override { tracked.push_back(name); }
};

// Keeps the errors the toolkit's log is given.
class ErrorLog : public wxLog {
public:
    // The messages in order of arrival. The commands test empties the list before each case, so a
    // case sees just the errors it caused itself.
    std::vector<std::string> errors;
    // Takes over as the active log target for its own lifetime. SetActiveTarget returns the
    // earlier target without deleting it, so the destructor can put it back, and two such objects
    // must end in the reverse order of their making.
    ErrorLog() : m_previous(wxLog::SetActiveTarget(this)) {}
    ~ErrorLog() override { wxLog::SetActiveTarget(m_previous); }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&) override
    {
        // The toolkit numbers its levels from the most severe upwards: fatal error 0, error 1,
        // warning 2. The comparison therefore keeps the first two and drops warnings and plain
        // messages.
        if (level <= wxLOG_Error)
            errors.push_back(msg.utf8_string());
    }

private:
    wxLog* m_previous;
};

// A screenshot of a top-level window once it (or a window in it) has
// painted itself. The window is taken from the X server by its title: a
// capture of the root window shows this program's later windows black.
void Shot(wxTopLevelWindow* window, const std::string& name)
{
    bool painted = false;
    // Skip passes the event on to the window's own paint handling. Without it the window would be
    // noted as painted but would not have drawn itself.
    auto mark = [&painted](wxPaintEvent& event) {
        painted = true;
        event.Skip();
    };
    std::vector<wxWindow*> all{window};
    // The list grows while it is walked: children are appended behind the window being looked at,
    // so the loop reaches grandchildren too. It goes by index because push_back may move the
    // elements and would invalidate iterators.
    for (std::size_t i = 0; i < all.size(); ++i)
        for (wxWindow* child : all[i]->GetChildren())
            all.push_back(child);
    for (wxWindow* w : all)
        w->Bind(wxEVT_PAINT, mark);
    // A window drawn before the handlers were bound might not paint again by itself. Refresh marks
    // it as needing a repaint and Update asks for that at once, so a paint event is due.
    window->Raise();
    window->Refresh();
    window->Update();
    // The result is not used: when no paint was seen within 10 seconds, the picture is taken all
    // the same, since a screenshot decides no test.
    PumpUntil([&] { return painted; }, 10);
    // The handlers write to `painted` on this stack frame, so they have to go before the function
    // returns. Unbind recognises a functor by the object it was bound with, so it needs this same
    // `mark`; a second lambda with the same text would not match.
    for (wxWindow* w : all)
        w->Unbind(wxEVT_PAINT, mark);
    Pump(300);
    // xdotool takes the name as a regular expression. The anchors keep out windows whose title
    // merely contains this one.
    const std::string title = "^" + window->GetTitle().utf8_string() + "$";
    std::string id = GuiTest::Capture({"xdotool", "search", "--onlyvisible", "--name", title});
    // The search prints one window id per line and the first is used. Without a line break find()
    // gives npos and substr keeps the whole text; an empty answer stays empty and no picture is
    // taken.
    id = id.substr(0, id.find('\n'));
    if (!id.empty())
        GuiTest::Capture({"gm", "import", "-window", id, GuiTest::ArtefactDir() + "/" + name + ".png"});
}

// Compares the pixels, since two bitmaps made from one resource need not share their data. An
// invalid bitmap equals nothing, not even another invalid one. The sizes are compared first
// because the byte comparison reads as much from `b` as from `a`: three colour bytes a pixel,
// without any alpha channel.
bool SameImage(const wxBitmap& a, const wxBitmap& b)
{
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    const wxImage x = a.ConvertToImage(), y = b.ConvertToImage();
    return std::equal(x.GetData(), x.GetData() + x.GetWidth() * x.GetHeight() * 3, y.GetData());
}

// Runs the command's handler directly and returns when it is through. A handler that shows a modal
// dialog therefore keeps this call from returning until the dialog is closed. The enabled state is
// not asked, so tests check it themselves with IsEnabledNow.
void SendMenu(wxWindow* window, int id)
{
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(window);
    window->GetEventHandler()->ProcessEvent(event);
}

// Puts the question to the frame's update handlers instead of reading the state a menu or tool was
// last given, which may be out of date. GetSetEnabled tells whether a handler answered at all: an
// id nobody answers for counts as disabled here, although the event itself starts out otherwise.
bool IsEnabledNow(wxFrame* frame, int id)
{
    wxUpdateUIEvent event(id);
    event.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(event);
    return event.GetSetEnabled() && event.GetEnabled();
}

// An empty text stands for a tool that is not there, so a comparison with a label fails instead of
// following a null pointer.
std::string ToolLabel(QueueFrame* queue, int id)
{
    wxToolBarToolBase* tool = queue->GetToolBar()->FindById(id);
    return tool ? tool->GetLabel().utf8_string() : std::string();
}

// GetItemLabel keeps the mnemonic and the accelerator, so the expected text is "&Start queue" here
// and "Start queue" for the tool.
std::string MenuLabel(QueueFrame* queue, int id)
{
    wxMenuItem* item = queue->GetMenuBar()->FindItem(id);
    return item ? item->GetItemLabel().utf8_string() : std::string();
}

// In contrast to MenuLabel, the texts come without mnemonics and accelerators. Submenus are listed
// by their own label and not entered.
std::vector<std::string> MenuLabels(wxMenu* menu)
{
    std::vector<std::string> labels;
    for (wxMenuItem* item : menu->GetMenuItems())
        labels.push_back(item->GetItemLabelText().utf8_string());
    return labels;
}

// Gives each test a data folder of its own and an application base holding the completed table.
// The queue manager, the pause flag and the printer list are shared by the whole process: TearDown
// sees to the first two, and a test that adds printers removes them at its end.
struct QueueFrameTest : ::testing::Test {
    std::string dir;
    TestServices services;
    // Made by MakeFrame and not by SetUp, so that a test can set the pause flag first. It stays
    // null in a test that never got that far, which TearDown has to allow for.
    ZentroProcessorFrame* frame = nullptr;
    bool pausedBefore = false;

    void SetUp() override
    {
        // TearDown runs after this early return as well, with `frame` still null.
        if (!StartToolkit())
            return;
        pausedBefore = PrintJob::IsQueuePaused();
        dir = CopyDataFolder("queue-frame");
        fs::create_directories(dir + "/user");
        ASSERT_TRUE(StartBase(services.base, dir + "/data", dir + "/user"));
        // The jobs folder lies inside the test's own directory. The deletion test puts print files
        // there, which makes them count as files of the jobs, in contrast to a folder beside it.
        SetPrintJobsDirectory(dir + "/print jobs");
        ::setenv(kDataDirectoryVariable, (dir + "/data").c_str(), 1);
        ::setenv("TINTORA_KESTRELCONV", (std::string(VELBROOK_BINARY_DIR) + "/bin/Kestrelconv").c_str(), 1);
        InstallPrintPipeline();
        auto completed = std::make_unique<CompletedGrid::Table>(false);
        // The limit is handed over as a function and not as a value, so a case can set
        // "max_completed_jobs" while the table exists and see it applied to the next job listed.
        // The function refers to this fixture, so the table must be released before the fixture
        // ends.
        completed->SetLimitSource([this] { return services.base.GetProgramSettings().FindItem("max_completed_jobs"); });
        services.base.SetCompletedJobs(std::move(completed));
    }
    void TearDown() override
    {
        // The toolkit puts off the destruction of a top-level window until events are handled. The
        // queue window is a child of the design window and goes with it, so events are pumped
        // until the base no longer knows a queue window.
        if (frame)
            frame->Destroy();
        PumpUntil([&] { return services.base.GetQueueWindow() == nullptr; }, 30);
        Pump(50);
        // The completed table is told of jobs the manager ends even when no window is open. The
        // manager is therefore shut down first and the table released after it.
        Queue::GetManager().Shutdown();
        services.base.ReleaseCompletedJobs();
        PrintJob::SetQueuePaused(pausedBefore);
    }
    void MakeFrame()
    {
        frame = CreateDesignFrame(services, ID_FRAME, "Tintora");
        frame->SetSize(900, 700);
        frame->Move(40, 40);
        frame->Show();
        Pump(100);
    }
    // Goes through the design window's menu command, as an operator would. The cast gives null
    // both when no window was made and when it is of another class, so callers assert the result
    // before using it.
    QueueFrame* OpenQueue()
    {
        SendMenu(frame, ID_SHOW_QUEUE);
        return dynamic_cast<QueueFrame*>(services.base.GetQueueWindow());
    }
    // The table belongs to the application base and not to the queue window, so this reference
    // stays good while windows are closed and opened again, until TearDown releases the table.
    CompletedGrid::Table& Completed() { return *services.base.GetCompletedJobs(); }
};

} // namespace

// Takes one queue window through opening, pausing, hiding and closing. The folders flag and the
// pause flag are set before it opens, since the first checks are about what a new window makes of
// a state it was never sent a message about.
TEST_F(QueueFrameTest, ShowQueueManagerOpensQueueWhichFollowsThePauseFlag)
{
    REQUIRE_GUI_TOOLKIT();
    MakeFrame();
    EXPECT_TRUE(frame->GetMenuBar()->IsEnabled(ID_SHOW_QUEUE));
    EXPECT_FALSE(frame->HasQueueWindow());
    SetFeedwellFoldersLoaded(false);
    PrintJob::SetQueuePaused(true);

    QueueFrame* queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(frame->HasQueueWindow());
    EXPECT_EQ(queue->GetTitle(), "Queue");
    EXPECT_EQ(queue->GetId(), 11000);
    EXPECT_EQ(queue->GetParent(), frame);
    EXPECT_TRUE(queue->IsShown());
    EXPECT_EQ(services.tracked, std::vector<std::string>{"queue"});
    {
        // The X server is asked while this thread handles the window's events.
        auto found = std::async(std::launch::async, [] { return GuiTest::WaitForWindow("Queue", 30); });
        // A wait of zero seconds just polls, so this thread goes on handling events. The 40
        // seconds outlast the 30 the search is given, so its answer is normally there when get()
        // is called; get() would otherwise block with no events handled.
        PumpUntil([&] { return found.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 40);
        EXPECT_TRUE(found.get());
    }

    // The pause flag was set when the window opened: "Start" and the play
    // image once the posted state is handled.
    EXPECT_TRUE(PumpUntil([&] { return ToolLabel(queue, QueueFrame::ID_START_QUEUE) == "Start queue"; }, 30));
    EXPECT_EQ(MenuLabel(queue, QueueFrame::ID_START_QUEUE), "&Start queue");
    wxToolBarToolBase* tool = queue->GetToolBar()->FindById(QueueFrame::ID_START_QUEUE);
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->GetLongHelp(), "Start the processing queue");
    // The tool shows the action it offers: the play image while the queue is paused. The pause
    // bitmap is kept apart from it and stays the "stop" image, which the tool takes back once the
    // queue runs.
    EXPECT_TRUE(SameImage(tool->GetNormalBitmap(), QueueFrame::GetBitmapResource("play")));
    EXPECT_TRUE(SameImage(queue->GetPauseBitmap(), QueueFrame::GetBitmapResource("stop")));
    EXPECT_TRUE(tool->GetShortHelp().empty());

    // Its menus, toolbar and label.
    EXPECT_EQ(MenuLabels(queue->GetJobMenu()),
              (std::vector<std::string>{"Delete job", "Show log", "Reprint", "Show ink costs"}));
    EXPECT_EQ(queue->GetMenuBar()->GetMenuCount(), 3u);
    EXPECT_EQ(queue->GetMenuBar()->FindItem(QueueFrame::ID_SHOW_DESIGN)->GetItemLabel(),
              "Show design window\tCtrl-1");
    EXPECT_EQ(queue->GetFeedwellCount()->GetLabel(), "Feedwell Folders running: 0");
    // The unfilled pattern is kept beside the label: with no folder running, "%1%" becomes "0" in
    // the shown text while the pattern remains ready for the next count.
    EXPECT_EQ(queue->GetFeedwellCount()->GetFormat(), "Feedwell Folders running: %1%");
    EXPECT_EQ(queue->GetToolBar()->GetToolsCount(), 7u);
    EXPECT_EQ(ToolLabel(queue, wxID_CLEAR), "Clear all completed");
    EXPECT_FALSE(IsEnabledNow(queue, QueueFrame::ID_FEEDWELL_FOLDERS)) << "until the folders are loaded";
    SetFeedwellFoldersLoaded(true);
    EXPECT_TRUE(IsEnabledNow(queue, QueueFrame::ID_FEEDWELL_FOLDERS));
    // No row exists yet, so nothing can be selected for deleting or reprinting.
    EXPECT_FALSE(IsEnabledNow(queue, wxID_DELETE));
    EXPECT_FALSE(IsEnabledNow(queue, QueueFrame::ID_REPRINT));
    Shot(queue, "queue_frame_opened_paused");

    // Start/pause flips the flag, the labels and the image; twice returns.
    SendMenu(queue, QueueFrame::ID_START_QUEUE);
    // The flag turns within the command itself and can be checked at once. The labels follow by a
    // posted state, which needs events to be handled first, hence the wait on the next line.
    EXPECT_FALSE(PrintJob::IsQueuePaused());
    EXPECT_TRUE(PumpUntil([&] { return ToolLabel(queue, QueueFrame::ID_START_QUEUE) == "Pause queue"; }, 30));
    EXPECT_EQ(MenuLabel(queue, QueueFrame::ID_START_QUEUE), "&Pause queue");
    EXPECT_TRUE(SameImage(queue->GetToolBar()->FindById(QueueFrame::ID_START_QUEUE)->GetNormalBitmap(),
                          QueueFrame::GetBitmapResource("stop")));

    // The queue's state messages (stopped, started) bring the labels in step
    // with a flag changed elsewhere.
    PrintJob::SetQueuePaused(true);
    // The manager's last message is that it started, and yet the label must become "Start queue":
    // it goes by the pause flag, not by which message arrived.
    Queue::GetManager().Stop();
    Queue::GetManager().Start();
    EXPECT_TRUE(PumpUntil([&] { return ToolLabel(queue, QueueFrame::ID_START_QUEUE) == "Start queue"; }, 30));
    PrintJob::SetQueuePaused(false);

    // Shown again: raised, still one window; hidden, and shown from
    // another thread through the design window's command.
    SendMenu(frame, ID_SHOW_QUEUE);
    EXPECT_EQ(services.base.GetQueueWindow(), queue);
    frame->ShowQueueWindow(false);
    EXPECT_FALSE(queue->IsShown());
    // This thread sits in join() and handles no events meanwhile, so ShowQueueWindow must return
    // without waiting for the main thread; otherwise both would wait for ever. The window is then
    // looked for while events are pumped.
    std::thread([this] { frame->ShowQueueWindow(true); }).join();
    EXPECT_TRUE(PumpUntil([&] { return queue->IsShown(); }, 30));

    // Closed: the pointer goes, the completed table keeps running without a
    // view; the next command makes a new window.
    queue->Close();
    EXPECT_TRUE(PumpUntil([&] { return services.base.GetQueueWindow() == nullptr; }, 30));
    EXPECT_FALSE(frame->HasQueueWindow());
    // A view left behind here would point to a grid that is gone, and the table would use it for
    // the next finished job.
    EXPECT_EQ(Completed().GetView(), nullptr);
    queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    // The surviving table is attached to the grid of the new window, so rows added in between can
    // be shown there.
    EXPECT_EQ(Completed().GetView(), queue->GetCompletedGrid());
}

namespace {

// Runs every posted action as the toolkit's poster would, then `after`:
// a test sees each state the windows were told of.
class WatchingPoster : public MainThread::Poster {
public:
    WatchingPoster(std::shared_ptr<MainThread::Poster> inner, std::function<void()> after)
        : m_inner(std::move(inner)), m_after(std::move(after)) {}
    // `after` runs on the same thread directly behind each action, before the next one, so a state
    // that the following action replaces is still seen. Looking now and then from the test's own
    // loop could miss it.
    void CallAfter(MainThread::Action action) override
    {
        // Copied so that the posted lambda carries the function itself. Capturing the member would
        // capture `this`, and the poster may be replaced and gone before the action runs.
        auto after = m_after;
        m_inner->CallAfter([action, after] {
            action();
            after();
        });
    }

private:
    std::shared_ptr<MainThread::Poster> m_inner;
    std::function<void()> m_after;
};

// The finished jobs with their results and log lines (for a failure).
std::string FinishedJobs()
{
    // Made for the text of a failed wait: a line with name and result for each job and its log
    // records indented below. A job without a log gives its first line alone.
    std::string text;
    std::deque<Queue::JobPtr> finished;
    Queue::GetManager().GetFinishedJobs(finished);
    for (const auto& job : finished) {
        text += job->GetName() + ": " + Queue::Job::ResultName(job->GetResult()) + "\n";
        if (const auto log = job->GetLog())
            for (const auto& r : *log)
                text += std::string("  ") + r->GetString(RegisteredString<char>("_Format")) + " | " +
                        r->GetString(RegisteredString<char>("_Message")) + "\n";
    }
    return text;
}

// Left half reddish, right half bluish: in a picture 800 wide, column 399 gets red 220 and column
// 400 gets red 20. Green climbs with the row from 40 to 139 and starts over, so row 250 has 40 +
// 50 = 90. The ASSERT ends just this function; the caller goes on after a failed save.
void WritePng(const std::string& path, int w, int h)
{
    // The image is not cleared on creation, since the loops below set each pixel.
    wxImage img(w, h, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.SetRGB(x, y, x < w / 2 ? 220 : 20, 40 + y % 100, x < w / 2 ? 30 : 200);
    ASSERT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_PNG));
}

} // namespace

// Sends a run request through the real pipeline to a printer on this machine. What the upper grid
// showed is gathered by a watch that runs behind each posted action, because the image phase may
// be over before the test's own loop looks.
TEST_F(QueueFrameTest, AJobToAFakePrinterShowsImageThenPrintingBarsThenIsTheTopCompletedRow)
{
    REQUIRE_GUI_TOOLKIT();
    const LinkwellSettings savedLink = GetLinkwellSettings();
    // Every state of the upper grid's first row, as its table is told;
    // shared with actions that may run after this test (they then do
    // nothing).
    struct Watch {
        bool active = true;
        std::vector<std::string> captions;   // each new kind in order: "image", "printing"
        // The job last seen in the first row. It is kept when that row disappears, so that the
        // completed row can be compared with it.
        Queue::JobPtr job;
    };
    const auto watch = std::make_shared<Watch>();
    struct Restore {
        LinkwellSettings link;
        std::shared_ptr<MainThread::Poster> poster;
        std::shared_ptr<Watch> watch;
        ~Restore()
        {
            // The destructor also runs when an ASSERT leaves the test early. Actions still waiting
            // hold the watch and a plain pointer to the fixture's base, so the watch is switched
            // off before anything else is put back.
            watch->active = false;
            SetLinkwellSettings(link);
            MainThread::Install(poster);
        }
    } restore{savedLink, MainThread::Get(), watch};
    GuiTest::TakingPrinter press("Press:41\tKT40");
    PrintJob::SetQueuePaused(false);
    MakeFrame();
    QueueFrame* queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    queue->SetSize(1100, 600);   // room for the layer bars in the screenshots
    auto* queued = dynamic_cast<QueueGrid::Table*>(queue->GetQueueGrid()->GetTable());
    ASSERT_NE(queued, nullptr);
    TintoraAppBase* base = &services.base;
    MainThread::Install(std::make_shared<WatchingPoster>(restore.poster, [watch, base] {
        if (!watch->active)
            return;
        // Looked up anew at each call: actions are also posted while no queue window exists, and a
        // kept pointer could outlive its window.
        auto* window = dynamic_cast<QueueFrame*>(base->GetQueueWindow());
        auto* table = window ? dynamic_cast<QueueGrid::Table*>(window->GetQueueGrid()->GetTable()) : nullptr;
        if (!table || table->GetNumberRows() == 0)
            return;
        const Queue::JobPtr job = table->GetJob(0);
        if (!job)
            return;
        watch->job = job;
        // A state with any printing bar counts as printing.
        const auto bars = table->GetModel().GetBars(job);
        // A job without bars tells nothing about its phase, so it is recorded neither as "image"
        // nor as "printing".
        if (bars.empty())
            return;
        std::string kind = "image";
        for (const auto& bar : bars)
            if (bar.caption.find("printing") != std::string::npos)
                kind = "printing";
        // Just the changes are kept: image, image, printing, printing becomes "image", "printing".
        // A later return to image bars would add a third entry, so the test asks for at least two
        // and checks the first two.
        if (watch->captions.empty() || watch->captions.back() != kind)
            watch->captions.push_back(kind);
    }));
    std::vector<std::string>& captions = watch->captions;
    Queue::JobPtr& seenJob = watch->job;
    bool pausedHere = false;

    // Starts from the settings in force and changes what the local printer needs: the port becomes
    // the one it listens on, and the ARP table's path leads nowhere. The saved copy is put back by
    // `restore`.
    LinkwellSettings link = savedLink;
    link.loopbackSearchOnly = true;
    link.discoveryWaitMs = 300;
    link.arpTablePath = "/nonexistent/arp";
    link.port = press.Port();
    SetLinkwellSettings(link);
    const auto entry = Printer::Info::FindOrAddByAddress("127.0.0.1", "", true);
    ASSERT_TRUE(entry) << "no printer answers at port " << press.Port();
    const auto list = Printer::Info::GetList(0);
    // The entry found by address borrows the ink set of the "KT40 file" printer when that one is
    // listed; otherwise it keeps what it has.
    if (list.count("KT40 file"))
        entry->SetInkSet(list.at("KT40 file")->GetInkSet());
    Printer::Info::Getter::RequestDiscovery(0, true);
    PrintSettings* panel = frame->GetSettingsPanel();
    // The wanted id is set before the list is refreshed, so that the refresh can select it. The
    // panel's printer is then waited for, because the settings read below are to belong to this
    // printer.
    panel->GetPrinterChoice()->SetRequestedID(entry->GetIDText());
    panel->GetPrinterChoice()->UpdateList();
    ASSERT_TRUE(PumpUntil([&] {
        const Printer::InfoPtr printer = panel->GetPrinter();
        return printer && printer->GetIDText() == entry->GetIDText();
    }));
    // Brings the values of the controls into the panel's settings; it has to come before
    // GetJobSettings for them to be what the window shows.
    ASSERT_TRUE(panel->TransferDataFromWindow());
    ZentroJobSettings request = panel->GetJobSettings();
    request.NeedsEditing = false;
    request.Position = Dimension(1.0, 1.0, Quantity::QUnit(Quantity::Inch));
    // The same proportions as the picture made below: 800 pixels over 4 inches and 600 over 3 both
    // give 200 to the inch, so the image is not distorted.
    request.OutputSize = Dimension(4.0, 3.0, Quantity::QUnit(Quantity::Inch));
    const std::string image = dir + "/press.png", settings = dir + "/press.xml";
    WritePng(image, 800, 600);
    ASSERT_TRUE(request.Save(settings, SerializationHelper::kXmlArchive));
    std::string error;
    ASSERT_EQ(frame->SubmitRunRequest(image, settings, error), RunRequestResult::Submitted) << error;

    // Paused while it prints: the job holds, the command shows "Start".
    ASSERT_TRUE(PumpUntil([&] { return !captions.empty() && captions.back() == "printing"; }, 240))
        << "captions seen: " << captions.size() << "; " << FinishedJobs();
    SendMenu(queue, QueueFrame::ID_START_QUEUE);
    pausedHere = PrintJob::IsQueuePaused();
    EXPECT_TRUE(pausedHere);
    EXPECT_TRUE(PumpUntil([&] { return ToolLabel(queue, QueueFrame::ID_START_QUEUE) == "Start queue"; }, 30));
    if (seenJob) {
        EXPECT_EQ(seenJob->GetState(), Queue::Job::Paused);
    }
    Shot(queue, "queue_frame_paused_job_bars");
    SendMenu(queue, QueueFrame::ID_START_QUEUE);
    EXPECT_FALSE(PrintJob::IsQueuePaused());
    EXPECT_TRUE(PumpUntil([&] { return ToolLabel(queue, QueueFrame::ID_START_QUEUE) == "Pause queue"; }, 30));

    // Finished: the top completed row, with its thumbnail, run time and cost.
    ASSERT_TRUE(PumpUntil(
        [&] { return Completed().GetNumberRows() > 0 && Completed().GetJob(0) == seenJob && seenJob; }, 240));
    // The wait above compared pointers, so this is the very job watched in the upper grid and not
    // another of the same name.
    const auto done = Completed().GetJob(0);
    EXPECT_EQ(done->GetResult(), Queue::Job::Success);
    // The row may be listed before its thumbnail is there, so the picture gets a wait of its own.
    EXPECT_TRUE(PumpUntil([&] { return done->GetThumbnail() != nullptr; }, 60));
    const int nameCol = Completed().GetColumnIndex(CompletedGrid::JobNameColumn);
    EXPECT_EQ(Completed().GetValue(0, nameCol), "Print driver job");
    EXPECT_FALSE(Completed().GetValue(0, Completed().GetColumnIndex(CompletedGrid::RunTimeColumn)).empty());
    EXPECT_FALSE(Completed().GetValue(0, Completed().GetColumnIndex(CompletedGrid::CostColumn)).empty());
    EXPECT_EQ(Completed().GetValue(0, Completed().GetColumnIndex(CompletedGrid::ResultColumn)), "Success");
    EXPECT_TRUE(PumpUntil([&] { return queued->GetNumberRows() == 0; }, 30));
    // Ends the test before the two lines below could read past the end of the list.
    ASSERT_GE(captions.size(), 2u);
    EXPECT_EQ(captions[0], "image");
    EXPECT_EQ(captions[1], "printing");
    Shot(queue, "queue_frame_completed_row");
    // The printer counts what it received on its own side and may lag behind the job's end. The
    // exact amount is left open; the bound just asks for more than 1000 bytes.
    EXPECT_TRUE(PumpUntil([&] { return press.Bytes() > 1000u; }, 60));
    // The printer list outlives the fixture, so an entry left in it would turn up in later tests.
    Printer::Info::RemovePrinters({entry->GetIDText()});
}

namespace {

// A finished print job for the completed list.
std::shared_ptr<GUIPrintJob> FinishedJob(const std::string& name, Queue::Job::Result result,
                                         const Printer::InfoPtr& printer)
{
    // Puts together a job as if it had run: result, printer, log and costs are set by hand and the
    // queue manager hears nothing of it. A test that wants the manager to know the job adds it
    // itself. A null `printer` leaves the job without one.
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    job->SetName(name);
    job->SetFinished(result);
    if (printer) {
        job->GetJobImpl().printerID = printer->GetIDText();
        job->GetJobImpl().printer = printer;
    }
    // This record gives the line the log dialog is checked for: "%[name]" is filled from the
    // record's own "name" field and 15:00 UTC on 5 March 2024 is shown as 03/05/24 03:00:00 PM.
    // For "job 2" the line ends in "Printed job 2".
    auto record = std::make_shared<CVLFMessage>();
    (*record)["_Level"] = 6;
    (*record)["_Format"].SetString("Printed %[name]");
    (*record)["name"].SetString(name);
    (*record)["_Time"].SetTime(boost::posix_time::ptime(boost::gregorian::date(2024, 3, 5),
                                                        boost::posix_time::hours(15)),
                               LogInfo::UtcZone());
    // Copied from the first record and then given level 7 and a text of its own. The log dialog's
    // expected text has the level 6 line alone, so this one proves that detail records are left
    // out.
    auto debug = std::make_shared<CVLFMessage>(*record);
    (*debug)["_Level"] = 7;
    (*debug)["_Format"].SetString("debug detail");
    auto log = std::make_shared<Queue::Job::LogList>();
    log->push_back(record);
    log->push_back(debug);
    // Records are taken only into an empty log, which a new job has. A case that wants other
    // records for the same job has to drop these first.
    job->GetImpl().SetRecordsIfEmpty(log);
    // A reference into the job, so the usage is filled in place. Cyan has no price under its own
    // name below: the prices are for "CMYK" and "White".
    InkUsage::JobUsage& usage = job->GetJobImpl().inkUsage;
    usage.Colors = {InkUsage::Key("Cyan"), InkUsage::Key("White")};
    usage.Counts[InkUsage::Key("Cyan")].MilliLiters = 1.5;
    usage.Counts[InkUsage::Key("White")].MilliLiters = 4.0;
    InkUsage::Prices prices;
    prices.Amounts[InkUsage::Key("CMYK")] = {30.0, 100.0};
    prices.Amounts[InkUsage::Key("White")] = {10.0, 100.0};
    job->GetJobCosts().Compute(usage, prices);
    return job;
}

Printer::InfoPtr AddNetworkPrinter(const std::string& id, const std::string& type)
{
    Printer::InfoBase base(id, id, type, Printer::kEthernet, 50);
    auto entry = std::make_shared<Printer::Info>(base);
    entry->SetEnabled(true);
    entry->SetNickName(id + " press");
    Printer::Info::AddToList(entry);
    // Looks the printer up again, so that callers hold the entry the list itself has. Null means
    // it is not listed under this id, which is why the tests assert the result.
    const auto list = Printer::Info::GetList(0);
    return list.count(id) ? list.at(id) : nullptr;
}

} // namespace

// Runs a table of cases over one window. Each case gets fresh rows, acts, lets events be handled
// and is then checked. The cases' functions refer to the locals of this test, so they are of use
// only within it.
TEST_F(QueueFrameTest, TheWindowsCommandsOneCaseEach)
{
    REQUIRE_GUI_TOOLKIT();
    PrintJob::SetQueuePaused(true);   // reprints stay waiting
    MakeFrame();
    const auto kt40a = AddNetworkPrinter("10.0.0.41", "KT40");
    const auto kt40b = AddNetworkPrinter("10.0.0.42", "KT40");
    const auto zu = AddNetworkPrinter("10.0.0.74", "Zu 7400");
    ASSERT_TRUE(kt40a && kt40b && zu);
    ASSERT_TRUE(kt40a->GetModelInfo() && zu->GetModelInfo());
    // The reprint cases rest on this difference: jobs of the two models must not be offered the
    // same printers.
    ASSERT_NE(kt40a->GetModelKey(), zu->GetModelKey());
    QueueFrame* queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    wxGrid* grid = queue->GetCompletedGrid();
    CompletedGrid::Table& table = Completed();
    const int nameCol = table.GetColumnIndex(CompletedGrid::JobNameColumn);
    ErrorLog log;

    // The rows of each case: "job 1" ... "job n", the newest on top; even
    // jobs on the Zu printer.
    std::vector<std::shared_ptr<GUIPrintJob>> jobs;
    // Jobs go in from 1 to n and each new one lands on top, so row r holds job n - r. After
    // fill(3), row 0 is job 3 (KT40), row 1 job 2 (Zu) and row 2 job 1 (KT40), while jobs[0] is
    // job 1.
    const auto fill = [&](int n) {
        table.RemoveAllRows(false);
        jobs.clear();
        for (int i = 1; i <= n; ++i) {
            jobs.push_back(FinishedJob("job " + std::to_string(i), Queue::Job::Success, i % 2 ? kt40a : zu));
            table.OnTableEvent(jobs.back());
        }
        // A selection left from the previous case would otherwise add to what this case's command
        // acts on.
        grid->ClearSelection();
    };
    const auto names = [&] {
        std::vector<std::string> out;
        for (int row = 0; row < table.GetNumberRows(); ++row)
            out.push_back(table.GetValue(row, nameCol).utf8_string());
        return out;
    };
    // Looks through running and waiting jobs alike and leaves out whatever is no print job or no
    // reprint, so other entries in the shared queue do not disturb the count.
    const auto waitingReprints = [] {
        std::vector<std::shared_ptr<GUIPrintJob>> out;
        std::deque<Queue::JobPtr> running, waiting;
        Queue::GetManager().GetJobs(&running, &waiting);
        for (const auto* l : {&running, &waiting})
            for (const auto& j : *l)
                if (auto p = std::dynamic_pointer_cast<GUIPrintJob>(j))
                    if (p->IsReprint())
                        out.push_back(p);
        return out;
    };

    struct Case {
        const char* name;
        int rows;
        std::function<void()> act;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"delete tool", 4,
         [&] {
             // With four rows, row 1 is job 3, the one missing from the expected names.
             grid->SelectRow(1);
             EXPECT_TRUE(IsEnabledNow(queue, wxID_DELETE));
             SendMenu(queue, wxID_DELETE);
         },
         [&] { EXPECT_EQ(names(), (std::vector<std::string>{"job 4", "job 2", "job 1"})); }},
        {"delete key", 3,
         [&] {
             grid->SelectRow(0);
             // The key event is built by hand and given straight to the grid, so the case does not
             // depend on which window has the keyboard. It must come back skipped, so that other
             // handling of the key still takes place.
             wxKeyEvent key(wxEVT_CHAR);
             key.m_keyCode = WXK_DELETE;
             key.SetEventObject(grid);
             grid->GetEventHandler()->ProcessEvent(key);
             EXPECT_TRUE(key.GetSkipped()) << "the key is passed on";
         },
         [&] { EXPECT_EQ(names(), (std::vector<std::string>{"job 2", "job 1"})); }},
        {"clear", 3,
         [&] {
             EXPECT_TRUE(IsEnabledNow(queue, wxID_CLEAR));
             SendMenu(queue, wxID_CLEAR);
         },
         [&] {
             EXPECT_EQ(table.GetNumberRows(), 0);
             EXPECT_FALSE(IsEnabledNow(queue, wxID_CLEAR));
         }},
        {"max_completed_jobs 3", 3,
         [&] {
             services.base.GetProgramSettings()["max_completed_jobs"].SetString("3");
             // Three rows already fill the limit set just before. The fourth job goes on top and
             // the oldest, "job 1" at the bottom, has to make way.
             jobs.push_back(FinishedJob("job 4", Queue::Job::Success, kt40a));
             table.OnTableEvent(jobs.back());
         },
         [&] {
             EXPECT_EQ(names(), (std::vector<std::string>{"job 4", "job 3", "job 2"}));
             // The setting belongs to the base used by the later cases too, so it is taken out
             // again.
             services.base.GetProgramSettings().erase(RegisteredString<char>("max_completed_jobs"));
         }},
        {"reprint menus", 3,
         [&] {
             grid->SelectRow(0);   // job 3, KT40
             EXPECT_TRUE(IsEnabledNow(queue, QueueFrame::ID_REPRINT));
             EXPECT_TRUE(IsEnabledNow(queue, QueueFrame::ID_REPRINT_MENU));
             // No menu is really opened here. The event the toolkit sends at that moment is what
             // makes the window fill its reprint submenu, so it is sent by hand.
             wxMenuEvent open(wxEVT_MENU_OPEN, 0, queue->GetJobMenu());
             queue->GetEventHandler()->ProcessEvent(open);
         },
         [&] {
             wxMenu* sub = queue->GetJobMenu()->FindChildItem(QueueFrame::ID_REPRINT_MENU)->GetSubMenu();
             EXPECT_EQ(MenuLabels(sub), (std::vector<std::string>{"10.0.0.41 press", "10.0.0.42 press"}));
             // A popup for the Zu job lists the Zu printer; the menu bar's
             // submenu is refilled when it opens again.
             grid->SelectRow(1);
             // A menu on the stack that is never shown: it is enough to see which items are filled
             // in for the selected job.
             wxMenu popup;
             queue->FillReprintMenu(&popup);
             EXPECT_EQ(MenuLabels(&popup), std::vector<std::string>{"10.0.0.74 press"});
             grid->SelectRow(0);
             wxMenuEvent open(wxEVT_MENU_OPEN, 0, queue->GetJobMenu());
             queue->GetEventHandler()->ProcessEvent(open);
             EXPECT_EQ(MenuLabels(sub), (std::vector<std::string>{"10.0.0.41 press", "10.0.0.42 press"}));
             EXPECT_EQ(queue->GetPresenter().PrinterInstanceOf(30001), std::abs(kt40b->GetInstance()));
             // Two models selected: no reprint.
             grid->SelectRow(1, true);
             EXPECT_FALSE(IsEnabledNow(queue, QueueFrame::ID_REPRINT));
         }},
        {"reprint on another model", 3,
         [&] {
             grid->SelectRow(0);       // job 3, KT40
             grid->SelectRow(1, true); // job 2, Zu
             wxMenu popup;
             // Filling comes before the command because it settles which printer 30001 stands for.
             // Row 0 is job 3, so the KT40 printers are offered although a Zu job is selected as
             // well.
             queue->FillReprintMenu(&popup);   // the top job's model
             SendMenu(queue, 30001);           // the second KT40 printer
         },
         [&] {
             // One error, for job 2 of the other model. It does not hold back job 3, whose reprint
             // is the single one waiting.
             EXPECT_EQ(log.errors, std::vector<std::string>{"Job was not for the same type of printer"});
             const auto reprints = waitingReprints();
             ASSERT_EQ(reprints.size(), 1u);
             EXPECT_EQ(reprints[0]->GetPrinterID(), "10.0.0.42");
             EXPECT_EQ(reprints[0]->GetName(), "job 3");
             // The paused queue would keep this reprint waiting, and later steps would find it
             // there.
             Queue::GetManager().CancelJob(reprints[0]->GetID());
         }},
        {"log dialog", 2,
         [&] {
             grid->SelectRow(0);
             EXPECT_TRUE(IsEnabledNow(queue, QueueFrame::ID_SHOW_LOG));
             // Has to be arranged before the command is sent: the dialog is modal, so SendMenu
             // returns only after this function has ended it.
             WhenShown<LogDialog>([](LogDialog& dialog) {
                 EXPECT_EQ(dialog.GetTitle(), "Log");
                 EXPECT_EQ(dialog.GetId(), 10067);
                 EXPECT_EQ(dialog.GetTextCtrl()->GetValue(), "03/05/24 03:00:00 PM:  Printed job 2\n");
                 Shot(&dialog, "queue_frame_log_dialog");
                 dialog.EndModal(wxID_OK);
             });
             SendMenu(queue, QueueFrame::ID_SHOW_LOG);
         },
         [] {}},
        {"log dialog of a log with huge texts", 2,
         [&] {
             // Job 2's log: one record of 100 KB without a space, and 9,999
             // more references to it.
             auto huge = std::make_shared<CVLFMessage>();
             (*huge)["_Level"] = 6;
             (*huge)["_Message"].SetString(std::string(100000, 'x'));
             (*huge)["_Time"].SetTime(boost::posix_time::ptime(boost::gregorian::date(2024, 3, 5),
                                                               boost::posix_time::hours(15)),
                                      LogInfo::UtcZone());
             // With two rows jobs[1] is job 2, shown in row 0. The log it was made with has to go
             // first, because new records are taken only when there are none.
             jobs[1]->DropLog();
             ASSERT_TRUE(jobs[1]->GetImpl().SetRecordsIfEmpty(std::make_shared<Queue::Job::LogList>(10000, huge)));
             grid->SelectRow(0);
             EXPECT_TRUE(IsEnabledNow(queue, QueueFrame::ID_SHOW_LOG));
             WhenShown<LogDialog>([](LogDialog& dialog) {
                 const std::string text = dialog.GetTextCtrl()->GetValue().utf8_string();
                 // The hundred bytes over the limit allow for the closing note about the records
                 // left out.
                 EXPECT_LE(text.size(), Queue::kMaxShownLogBytes + 100);
                 const std::string first = text.substr(0, text.find('\n') + 1);
                 // A long record is cut and the rest counted: the bytes shown and the number in
                 // the brackets add up to the 100000 written above. The cut falls anywhere, as the
                 // text has no space to break at.
                 EXPECT_EQ(first, "03/05/24 03:00:00 PM:  " + std::string(Queue::kMaxShownRecordBytes, 'x') + " [" +
                                      std::to_string(100000 - Queue::kMaxShownRecordBytes) +
                                      " more bytes of this record are not shown]\n");
                 EXPECT_NE(text.find(" more log records are not shown\n"), std::string::npos);
                 Shot(&dialog, "queue_frame_log_dialog_huge_texts");
                 dialog.EndModal(wxID_OK);
             });
             SendMenu(queue, QueueFrame::ID_SHOW_LOG);
         },
         [] {}},
        {"ink cost dialog", 2,
         [&] {
             // Of two rows, row 1 is job 1. The usage and prices set by FinishedJob give the
             // dialog something to show.
             grid->SelectRow(1);
             EXPECT_TRUE(IsEnabledNow(queue, QueueFrame::ID_INK_COSTS));
             WhenShown<InkCostDlg>([](InkCostDlg& dialog) {
                 EXPECT_EQ(dialog.GetTitle(), "Ink Cost");
                 EXPECT_EQ(dialog.GetId(), 10052);
                 Shot(&dialog, "queue_frame_ink_cost_dialog");
                 dialog.EndModal(wxID_OK);
             });
             SendMenu(queue, QueueFrame::ID_INK_COSTS);
         },
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the error of the reprint case would also be counted in whichever case
        // compares the list next.
        log.errors.clear();
        fill(c.rows);
        // Lets events caused by the new rows be handled before the case acts; the same pause after
        // the act gives posted work its turn before the check.
        Pump(20);
        c.act();
        Pump(20);
        c.check();
    }
    fill(3);
    grid->SelectRow(1);
    Shot(queue, "queue_frame_commands");

    // Selecting in one grid clears the other's selection.
    fill(2);
    auto* queued = dynamic_cast<QueueGrid::Table*>(queue->GetQueueGrid()->GetTable());
    ASSERT_NE(queued, nullptr);
    auto waiting = std::make_shared<GUIPrintJob>();
    waiting->SetSelf(waiting);
    waiting->SetName("waiting shirt");
    waiting->GetImpl().SetState(Queue::Job::Pending);
    // The table of the upper grid is told directly, with a message like the manager's own. The
    // manager does not hold this job, so nothing can start it during the checks.
    auto added = std::make_shared<Queue::Manager::Message>();
    added->type = Queue::Manager::Message::JobAdded;
    added->job = waiting;
    queued->OnTableEvent(QueueGrid::QueueMessage{added});
    ASSERT_EQ(queue->GetQueueGrid()->GetNumberRows(), 1);
    grid->SelectRow(0);
    // Both grids would have a selection now, and delete would be ambiguous. Selecting in one
    // therefore has to clear the other, which is checked in both directions.
    queue->GetQueueGrid()->SelectRow(0);
    EXPECT_TRUE(queue->GetQueueGrid()->IsSelection());
    EXPECT_FALSE(grid->IsSelection());
    EXPECT_TRUE(IsEnabledNow(queue, wxID_DELETE));
    grid->SelectRow(1);
    EXPECT_TRUE(grid->IsSelection());
    EXPECT_FALSE(queue->GetQueueGrid()->IsSelection());
    queue->GetQueueGrid()->SelectRow(0);
    SendMenu(queue, wxID_DELETE);   // cancels the queued job: the completed rows stay
    EXPECT_EQ(table.GetNumberRows(), 2);

    // Closed and opened again: the same completed rows.
    queue->Close();
    ASSERT_TRUE(PumpUntil([&] { return services.base.GetQueueWindow() == nullptr; }, 30));
    EXPECT_EQ(table.GetNumberRows(), 2);
    queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    // The rows are the table's, so the new grid shows them without any job being listed again.
    EXPECT_EQ(queue->GetCompletedGrid()->GetNumberRows(), 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"job 2", "job 1"}));
    Printer::Info::RemovePrinters({"10.0.0.41", "10.0.0.42", "10.0.0.74"});
}

// Checks which files go with a removed job. Each case has a file of the job's own, one outside the
// jobs folder and one that a waiting reprint still needs; they must be deleted at once, never, and
// after the reprint has ended.
TEST_F(QueueFrameTest, EveryDeletionPathDeletesOnlyTheJobsOwnFilesAndNoneAWaitingJobReads)
{
    REQUIRE_GUI_TOOLKIT();
    PrintJob::SetQueuePaused(true);   // the reprints wait
    MakeFrame();
    const auto kt40 = AddNetworkPrinter("10.0.0.43", "KT40");
    ASSERT_TRUE(kt40);
    QueueFrame* queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    wxGrid* grid = queue->GetCompletedGrid();
    CompletedGrid::Table& table = Completed();
    const fs::path jobs = GetPrintJobsDirectory(), outside = fs::path(dir) / "outside";
    fs::create_directories(outside);
    const auto write = [](const fs::path& p) { std::ofstream(p.string(), std::ios::binary) << "bytes"; };

    // Each case lists two finished jobs and removes them its way: "plain"
    // names its own print file and a file elsewhere (as an edited job file
    // may), "reprinted" its print file, which a waiting reprint will send.
    struct Case {
        const char* name;
        Queue::Job::Result result;
        // How the rows are taken away. The last case does nothing here: its jobs end with an
        // error, and their own files have to go without any command.
        std::function<void()> remove;
    };
    const std::vector<Case> cases = {
        {"Delete job", Queue::Job::Success,
         [&] {
             grid->SelectRow(0);
             grid->SelectRow(1, true);
             SendMenu(queue, wxID_DELETE);
         }},
        {"Clear all completed", Queue::Job::Success, [&] { SendMenu(queue, wxID_CLEAR); }},
        {"max_completed_jobs", Queue::Job::Success,
         [&] {
             services.base.GetProgramSettings()["max_completed_jobs"].SetString("1");
             // With the limit at 1, this one job pushes both listed jobs out.
             table.OnTableEvent(FinishedJob("newest", Queue::Job::Success, kt40));
             services.base.GetProgramSettings().erase(RegisteredString<char>("max_completed_jobs"));
         }},
        {"a job that did not succeed", Queue::Job::Error, [] {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        table.RemoveAllRows(false);
        grid->ClearSelection();
        // The number goes into the names, "plain1_..." in the first case and "plain2_..." in the
        // second, so no case finds a file of an earlier one.
        const std::string k = std::to_string(++n);
        const fs::path own = jobs / ("plain" + k + "_20240102030405.qvp");
        const fs::path elsewhere = outside / ("precious" + k + ".txt");
        const fs::path needed = jobs / ("reprinted" + k + "_20240102030405__color.qvp");
        for (const fs::path& p : {own, elsewhere, needed})
            write(p);
        auto plain = FinishedJob("plain " + k, Queue::Job::Success, kt40);
        auto reprinted = FinishedJob("reprinted " + k, Queue::Job::Success, kt40);
        plain->GetJobImpl().fileType = reprinted->GetJobImpl().fileType = PrintJob::ImageFile;
        plain->GetOutputFiles() = {FileManager::File(own), FileManager::File(elsewhere)};
        reprinted->GetOutputFiles() = {FileManager::File(needed)};
        // The reprint is made after the output files are set, since it is to send them, and is in
        // the queue before the original is finished and removed. In the other order nothing would
        // yet hold on to the file when the removal looks.
        auto reprint = reprinted->MakeReprint(kt40->GetIDText());
        ASSERT_TRUE(Queue::GetManager().AddJob(reprint));
        for (const auto& job : {plain, reprinted}) {
            // FinishedJob gave both a success; here they get the result of the case, before the
            // manager and the table are told of them.
            job->SetFinished(c.result);
            ASSERT_TRUE(Queue::GetManager().AddJob(job));   // finished: kept with the queue's finished jobs
            table.OnTableEvent(job);
        }
        c.remove();
        Pump(20);
        EXPECT_FALSE(fs::exists(own));
        EXPECT_TRUE(fs::exists(elsewhere)) << "a file elsewhere is never deleted";
        EXPECT_TRUE(fs::exists(needed)) << "the waiting reprint still sends it";
        // The reprint is done: its input goes now.
        ASSERT_TRUE(Queue::GetManager().CancelJob(reprint->GetID()));
        // The file need not be gone when the cancel returns, so it is waited for. The next case
        // then starts with no reprint of this one left in the queue.
        EXPECT_TRUE(PumpUntil([&] { return !fs::exists(needed); }, 60));
    }
    Printer::Info::RemovePrinters({"10.0.0.43"});
}

// Covers a job the manager ends while there is no grid to draw it. The table has to take it in
// alone, and the next window must show it with a Result column wide enough for its text.
TEST_F(QueueFrameTest, AJobThatEndsWhileTheWindowIsClosedIsListedWhenItOpens)
{
    REQUIRE_GUI_TOOLKIT();
    PrintJob::SetQueuePaused(true);   // the job waits until it is cancelled
    MakeFrame();
    const auto kt40 = AddNetworkPrinter("10.0.0.44", "KT40");
    ASSERT_TRUE(kt40);
    QueueFrame* queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    CompletedGrid::Table& table = Completed();
    // A job listed while the window is open, ending Success: the Result
    // column is fitted to the one row there is.
    table.OnTableEvent(FinishedJob("first", Queue::Job::Success, kt40));
    queue->Close();
    ASSERT_TRUE(PumpUntil([&] { return services.base.GetQueueWindow() == nullptr; }, 30));

    // A waiting job on the printer, cancelled while no window is open.
    auto job = FinishedJob("Canceled shirt", Queue::Job::Success, kt40);
    // FinishedJob leaves the job finished, and the manager would file it with the finished ones
    // straight away. Set back to Invalid, it is taken as a new job and waits in the paused queue
    // until the cancel.
    job->GetImpl().SetState(Queue::Job::Invalid);
    ASSERT_TRUE(Queue::GetManager().AddJob(job));
    ASSERT_TRUE(Queue::GetManager().CancelJob(job->GetID()));
    // "first" and the cancelled job. No window exists, so the second row can only have come from
    // the manager's news to the table.
    ASSERT_TRUE(PumpUntil([&] { return table.GetNumberRows() == 2; }, 60));

    queue = OpenQueue();
    ASSERT_NE(queue, nullptr);
    wxGrid* grid = queue->GetCompletedGrid();
    ASSERT_EQ(grid->GetNumberRows(), 2);
    const int result = table.GetColumnIndex(CompletedGrid::ResultColumn);
    const int printer = table.GetColumnIndex(CompletedGrid::PrinterColumn);
    EXPECT_EQ(grid->GetCellValue(0, table.GetColumnIndex(CompletedGrid::JobNameColumn)), "Canceled shirt");
    EXPECT_EQ(grid->GetCellValue(0, result), "Canceled");
    // The printer as the operator named it, as the reprint menus list it.
    EXPECT_EQ(grid->GetCellValue(0, printer), "10.0.0.44 press");

    // Another job that ends Canceled while the window is open: the Result
    // column, fitted before, still holds the whole word.
    queue->GetCompletedGrid()->ClearSelection();
    table.RemoveAllRows(false);
    // The column is first fitted to "Success" alone, and then the longer need of "Canceled"
    // arrives in a row added on top.
    table.OnTableEvent(FinishedJob("ok", Queue::Job::Success, kt40));
    table.OnTableEvent(FinishedJob("stopped", Queue::Job::Canceled, kt40));
    Pump(50);
    wxFont font = grid->GetDefaultCellFont();
    int textWidth = 0, textHeight = 0;
    // Measured with the grid's own cell font, so the comparison holds whatever font the desktop
    // uses.
    grid->GetTextExtent("Canceled", &textWidth, &textHeight, nullptr, nullptr, &font);
    EXPECT_GT(grid->GetColSize(result), textWidth + 2) << "the text is drawn inside a margin";
    // As wide as the grid itself would make it for the rows it has now.
    const int fitted = grid->GetColSize(result);
    grid->AutoSizeColumn(result, false);
    EXPECT_GE(fitted, grid->GetColSize(result));
    Shot(queue, "queue_frame_result_column");
    Printer::Info::RemovePrinters({"10.0.0.44"});
}

} // namespace queue_frame_test

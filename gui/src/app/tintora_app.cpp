// The application object: construction, start-up, the design window, the
// run request and the commands of another instance.

#include "gui/app/tintora_app.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <boost/filesystem/operations.hpp>
#include <wx/cmdline.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/stdpaths.h>

#include "core/quantity.h"
#include "core/quantity_control.h"
#include "core/registered_string.h"
#include "gui/app/crash_handler.h"
#include "gui/configdialogs/inkset_services.h"
#include "gui/feedwell/feedwell_loader.h"
#include "gui/design/design_window_factory.h"
#include "gui/app/remote_command.h"
#include "gui/app/start_warning.h"
#include "gui/queue/completed_grid.h"
#include "gui/queue/resources.h"
#include "image/formats.h"
#include "jobs/queue_manager.h"
#include "jobs/saved_jobs.h"
#include "jobsettings/program_version.h"
#include "pipeline/image_road.h"
#include "platform/process.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"
#include "tintora_version.h"
#include "widgets/crash_report.h"
#include "widgets/main_thread.h"
#include "widgets/modal_dialogs.h"
#include "widgets/settings.h"
#include "widgets/single_instance.h"
#include "widgets/translation_helper.h"
#include "gui/design/design_frame.h"
#include "gui/app/reset_dialog_state.h"
#include "widgets/window_tracker.h"
#include "widgets/wx_text.h"

extern char** environ;

namespace fs = boost::filesystem;

wxIMPLEMENT_APP_NO_MAIN(Velbrook::ZentroProcessorApp);

namespace Velbrook {

DesignWindow::~DesignWindow() = default;

DesignWindow* AsDesignWindow(wxFrame* frame)
{
    return dynamic_cast<DesignWindow*>(frame);
}

// What the design window asks of the application.
class ZentroProcessorApp::FrameServices final : public DesignFrameServices {
public:
    explicit FrameServices(ZentroProcessorApp& app) : m_app(app) {}
    TintoraAppBase& Base() override { return m_app; }
    ICCProfilePtr GetDisplayProfile() const override { return m_profile; }
    void SetDisplayProfile(const ICCProfilePtr& profile) override { m_profile = profile; }
    void ServePendingRunRequest() override { m_app.CarryOutRunRequest(); }
    void SetStoppingState() override { m_app.SetStoppingState(); }
    void ChooseLanguage() override { m_app.ChooseLanguage(true); }
    void ReleaseTranslations() override { m_app.m_translation.reset(); }
    bool OtherInstanceRunning() override { return m_app.m_instance && m_app.m_instance->IsAnotherRunning(); }
    void TrackWindow(const char* name, wxWindow* window) override { m_app.m_tracker->TrackWindowSize(name, window); }

private:
    ZentroProcessorApp& m_app;
    ICCProfilePtr m_profile;
};

namespace {

int g_startExitCode = 255;

// Every error and warning the user is shown goes to standard error too;
// the messages then go on to the toolkit's own target (the message boxes).
class ErrorEcho final : public wxLogInterposer {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override
    {
        if (level <= wxLOG_Warning && !msg.empty()) {
            std::fprintf(stderr, "%s\n", msg.utf8_str().data());
            std::fflush(stderr);
        }
        if (wxLog* next = GetOldLog())
            if (IsPassingMessages())
                next->LogRecord(level, msg, info);
    }
};
bool g_errorEcho = false;

// Start-up timing for the benchmarks: with TINTORA_STARTUP_TIMES set, the
// first paint of the main window prints the phases (milliseconds since
// the application object was made) to standard error; with the value
// "exit" the program then closes its window and ends. Once the completed
// list's loader has finished (saved jobs reloaded, rows in, thumbnails
// made) it prints the rows and the time.
using StartClock = std::chrono::steady_clock;
StartClock::time_point g_startTime;
double g_baseDone = 0, g_librariesDone = 0, g_windowDone = 0;

double MillisecondsSinceStart()
{
    return std::chrono::duration<double, std::milli>(StartClock::now() - g_startTime).count();
}

const char* const kViewNames[] = {
    "backing white",
    "main",
    "highlight",
    "combined",
    "color & underbase",
    "color & combined",
    "underbase & combined",
    "color, underbase, & combined",
    "white (screen blend)",
    "underbase & white (screen blend)",
};

// The version written into job settings (its stored form, with commas).
std::string JobSettingsVersion()
{
    return std::to_string(TINTORA_VERSION_MAJOR) + "," + std::to_string(TINTORA_VERSION_MINOR) + "," +
           std::to_string(TINTORA_VERSION_PATCH) + "," + std::to_string(TINTORA_BUILD_NUMBER);
}

// Waits for a tracer (a debugger) to attach, then stops in it.
void WaitForDebugger()
{
    for (;;) {
        std::ifstream status("/proc/self/status");
        std::string line;
        bool traced = false;
        while (std::getline(status, line))
            if (line.rfind("TracerPid:", 0) == 0)
                traced = std::atoi(line.c_str() + 10) != 0;
        if (traced)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::raise(SIGTRAP);
}

// The text, leaving `from` empty.
std::string TakeText(std::string& from)
{
    std::string taken;
    taken.swap(from);
    return taken;
}

std::string SocketPath(const SingleInstanceHelper& helper)
{
    return helper.GetFolder() + "/Tintora.sock";
}

} // namespace

ZentroProcessorApp::ZentroProcessorApp()
    : m_instance(new SingleInstanceHelper)
    , m_tracker(new wxVelbrookWindowTracker)
{
    // File names are bytes from the first path the program builds on (the
    // run folder of the instance lock below): the toolkit's file dialogs,
    // dropped files and its own file checks give them back as they are.
    InstallFileNameConversion();
    g_startTime = StartClock::now();
    for (const char* name : kViewNames)
        RegisteredStringA registered(name);

    InstallCrashHandler();
    SetAppName("Tintora");
    SetVendorName("Tintora");
    m_instance->Init("Tintora", VersionKey(TINTORA_VERSION));
    Queue::GetManager().SetMaxRunningJobs(1);
    BaseInit();
    g_baseDone = MillisecondsSinceStart();
}

ZentroProcessorApp::~ZentroProcessorApp() = default;

int StartExitCode()
{
    return g_startExitCode;
}

int ZentroProcessorApp::ExitCode() const
{
    return g_startExitCode;
}

void ZentroProcessorApp::ReportError(const std::string& text)
{
    // Every error shown also goes to standard error (through the log once
    // OnInit has put the echo in place). Before that the toolkit cannot
    // show anything yet (and its log would be made for the console): the
    // error is kept for OnInit to show.
    if (!g_errorEcho) {
        std::fprintf(stderr, "%s\n", text.c_str());
        std::fflush(stderr);
        m_startErrors.push_back(text);
        return;
    }
    TintoraAppBase::ReportError(text);
}

namespace {

std::vector<std::string>& ProgramArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

} // namespace

void ZentroProcessorApp::SetProgramArguments(int argc, char** argv)
{
    ProgramArguments().assign(argv, argv + argc);
}

bool ZentroProcessorApp::ParseProgramArguments()
{
    if (ProgramArguments().empty())
        return wxApp::OnInit();
    // As the toolkit's start parses its own copy.
    ParserArguments arguments(ProgramArguments());
    wxCmdLineParser parser(arguments.Count(), arguments.Values());
    OnInitCmdLine(parser);
    switch (parser.Parse(false)) {
    case -1:
        return OnCmdLineHelp(parser);
    case 0:
        return OnCmdLineParsed(parser);
    default:
        return OnCmdLineError(parser);
    }
}

void ZentroProcessorApp::OnInitCmdLine(wxCmdLineParser& parser)
{
    DeclareCommandLine(parser);
}

bool ZentroProcessorApp::OnCmdLineError(wxCmdLineParser& parser)
{
    parser.Usage();
    m_commandLineOk = false;
    return false;
}

bool ZentroProcessorApp::OnCmdLineParsed(wxCmdLineParser& parser)
{
    const CommandLine line = ReadParsedCommandLine(parser);
    if (line.debug)
        m_debugSwitch = true;
    const CommandLineRequest request = Evaluate(line);
    if (request.hasRunRequest)
        AddRunRequest(request.run);
    else if (!request.file.empty())
        m_fileArgument = request.file;
    return true;
}

void ZentroProcessorApp::AddRunRequest(const DesignInfo& info)
{
    m_runRequests.Add(info);
}

bool ZentroProcessorApp::TakeRunRequest(DesignInfo& info)
{
    return m_runRequests.Take(info);
}

bool ZentroProcessorApp::HasRunRequest()
{
    return m_runRequests.Waiting();
}

void ZentroProcessorApp::CarryOutRunRequest()
{
    m_runRequests.CarryOutNext([this](const DesignInfo& info) { CreateDesign(info); });
}

bool ZentroProcessorApp::RunRequestReady()
{
    // For the tests of the real program: run requests wait while
    // TINTORA_HOLD_RUN_REQUESTS names something that exists.
    return !m_runRequests.Busy() && HasRunRequest() && !Platform::TestHoldStands("TINTORA_HOLD_RUN_REQUESTS");
}

void ZentroProcessorApp::ApplyLocale()
{
    // Quantities follow the language's locale when the C++ library knows
    // its name; an unknown name keeps the classic locale.
    const char* name = std::setlocale(LC_ALL, nullptr);
    if (!name)
        return;
    try {
        Quantity::SetLocale(std::locale(name));
    } catch (const std::exception&) {
        Quantity::SetLocale(std::locale::classic());
    }
}

bool ZentroProcessorApp::OnInit()
{
    // Again: the toolkit's start, which runs after the constructor, puts
    // its own conversion of file names back.
    InstallFileNameConversion();
    MainThread::Install(MainThread::MakeToolkitPoster());
    // Windows the program shows by itself wait while the operator has a
    // box to answer (ShowQueueWindow).
    ModalDialogs::Follow();
    // The toolkit's own log target first (it shows errors in boxes), then
    // the echo in front of it.
    wxLog::GetActiveTarget();
    new ErrorEcho;
    g_errorEcho = true;

    // The command line; an unparsable one ends start-up at once.
    m_commandLineOk = ParseProgramArguments() && m_commandLineOk;
    if (!m_commandLineOk)
        return false;
    if (m_debugSwitch)
        WaitForDebugger();

    m_translation = std::make_shared<wxTranslationHelper>(*this, true);
    const bool languageLoaded = m_translation->Load();
    if (languageLoaded)
        ApplyLocale();

    // Another instance starting, stopping or reporting: wait for it.
    int state = m_instance->GetOtherProcessState(1).first;
    if (state != InstanceState::NotRunning && state != InstanceState::Running && m_instance->IsAnotherRunning()) {
        wxSleep(2);
        state = m_instance->GetOtherProcessState(1).first;
        if (state != InstanceState::NotRunning && state != InstanceState::Running &&
            m_instance->ShowAlreadyRunningDialog() == wxID_CANCEL)
            return false;
    }

    if (m_instance->IsAnotherRunning()) {
        if (HandOver())
            return false;
    }

    StartServer();
    m_instance->SetState(InstanceState::Running);
    OpenCrashRecord(GetUserDataFolder().string(), m_instance->GetStateFile());

    wxImage::AddHandler(new wxXPMHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    wxImage::AddHandler(new wxTIFFHandler);
    // The program's own image readers and writers (one explicit call).
    Image::RegisterImageFormats();
    // The print jobs' staged pipeline, their job logs and the Feedwell
    // template placement reader.
    InstallPrintPipeline();

    SetProgramVersion(JobSettingsVersion());

    // Errors of the start so far (missing data files, which end it here)
    // went to standard error only: now they are shown as errors too.
    std::vector<std::string> startErrors;
    startErrors.swap(m_startErrors);
    for (const std::string& text : startErrors)
        wxMessageBox(ShownText(text), wxString::Format(_("%s Error"), GetAppDisplayName()),
                     wxOK | wxICON_ERROR | wxCENTRE);
    if (!BaseOnInit())
        return false;
    // The Feedwell folders' save folders and prototype job, and their load
    // at the first idle time after start-up.
    SetUpFeedwellStore(GetUserDataFolder(), GetOlderFolder());
    InstallFeedwellLoader([this] {
        if (DesignWindow* window = GetDesignWindow())
            window->ShowQueueWindow();
    });
    // The ink-set windows' view of the libraries and models just loaded.
    InstallInkSetServices(MakeInkSetServices(*this));
    m_autoSettings->Load();
    g_librariesDone = MillisecondsSinceStart();

    Quantity displayUnits;
    if (const LogInfo::Item* item = GetProgramSettings().FindItem("display_units"))
        item->GetQuantity(displayUnits);
    QuantityControlAttributes::Default().SetUnit(displayUnits.GetUnit());

    if (!languageLoaded)
        ChooseLanguage(false);

    // A crash record left by a crashed run: offer its report first.
    CheckPendingCrash();

    // The print-job classes saved jobs are recreated through: registered
    // before the saved jobs are read, or every one of them would be put
    // aside as unreadable.
    PrintJob::CreateByClassName();
    RegisterGUIPrintJob();
    // The saved jobs are listed now, before any work is taken (run
    // requests, Feedwell folders, the design window's Print): their files
    // are moved aside into "_loaded" and the ids of those that stay are
    // kept free, so no job of this run takes one. Only their reading is
    // left to the completed-jobs list's loader thread, before it lists the
    // finished jobs: reading a thousand saved jobs would otherwise hold
    // back the design window by seconds. Jobs queued meanwhile are saved in
    // the same folder, and are not read as saved ones.
    const fs::path jobs = GetPrintJobsDirectory();
    Queue::GetManager().SetJobFolder(jobs, true);
    auto listing = std::make_shared<const Queue::SavedJobs::SavedJobsListing>(
        Queue::SavedJobs::ListSavedJobs(Queue::GetManager(), &jobs));
    const std::string stayWarning = listing->Warning();
    if (!stayWarning.empty()) {
        std::fprintf(stderr, "%s\n", ShownText(stayWarning).utf8_str().data());
        std::fflush(stderr);
    }
    {
        auto completed = std::make_unique<CompletedGrid::Table>(true, [listing] {
            // For the tests of the real program: TINTORA_HOLD_SAVED_JOBS
            // names a FIFO, and the reading waits until it is opened.
            Platform::WaitForTestHold("TINTORA_HOLD_SAVED_JOBS");
            Queue::SavedJobs::LoadListedJobs(Queue::GetManager(), *listing);
        });
        completed->SetLimitSource([this] { return GetProgramSettings().FindItem("max_completed_jobs"); });
        if (std::getenv("TINTORA_STARTUP_TIMES")) {
            CompletedGrid::Table* table = completed.get();
            completed->SetLoadedHook([table] {
                // Only thumbnails the loader makes itself are left by now.
                table->WaitForLoader(std::chrono::minutes(10));
                std::fprintf(stderr, "completed: rows=%d loaded=%.1f\n", table->GetNumberRows(),
                             MillisecondsSinceStart());
                std::fflush(stderr);
            });
        }
        SetCompletedJobs(std::move(completed));
    }


    if (!m_fileArgument.empty() && fs::path(m_fileArgument).extension() == ".xml") {
        std::unique_ptr<wxVelbrookCrashReport> report(new wxVelbrookCrashReport());
        if (report->Load(FileNameString(m_fileArgument))) {
            m_fileArgument.clear();
            std::lock_guard<std::mutex> g(m_crashMutex);
            m_pendingReport = std::move(report);
        }
    }
    bool pending;
    {
        std::lock_guard<std::mutex> g(m_crashMutex);
        pending = m_pendingReport != nullptr;
    }
    if (!pending)
        CreateMainFrame(false);
    // Saved jobs left where they are: the operator is told, without being
    // held up.
    if (!stayWarning.empty())
        ShowStartWarning(GetTopWindow(), stayWarning);
    Bind(wxEVT_IDLE, &ZentroProcessorApp::OnIdleEvent, this);
    g_startExitCode = 0;
    return true;
}

DesignWindow* ZentroProcessorApp::GetDesignWindow() const
{
    return AsDesignWindow(dynamic_cast<wxFrame*>(GetTopWindow()));
}

void ZentroProcessorApp::CreateMainFrame(bool keepDesign)
{
    DesignWindow* current = GetDesignWindow();
    bool reopenQueue = false;
    if (current || (current && current->HasQueueWindow()))
        BuildPlatenNames();
    if (current) {
        reopenQueue = current->HasQueueWindow();
        if (keepDesign && current->HasImage()) {
            // In the temporary folder ($TMPDIR), made exclusively, private.
            boost::system::error_code ec;
            std::string pattern = (fs::temp_directory_path(ec) / "tintoraXXXXXX").string();
            if (ec)
                pattern = "/tmp/tintoraXXXXXX";
            const int fd = ::mkstemp(&pattern[0]);
            if (fd >= 0) {
                ::close(fd);
                m_tempDesignFile = pattern;
                m_fileArgument = current->GetDesignPath();
                current->SetDesignPath(m_tempDesignFile);
                current->SaveDesign();
            }
        }
        current->GetFrame()->Destroy();
    }
    if (!m_frameServices)
        m_frameServices = std::make_unique<FrameServices>(*this);
    SetDesignFrameServices(m_frameServices.get());
    DesignWindow* window = CreateDesignWindow(10010, _("Tintora"));
    SetTopWindow(window->GetFrame());
    window->GetFrame()->Show();
    m_tracker->TrackWindowSize("main", window->GetFrame());
    if (reopenQueue)
        window->ShowQueueWindow();
    g_windowDone = MillisecondsSinceStart();
    if (const char* timing = std::getenv("TINTORA_STARTUP_TIMES")) {
        const bool exitAfter = std::string(timing) == "exit";
        wxFrame* frame = window->GetFrame();
        auto reported = std::make_shared<bool>(false);
        frame->Bind(wxEVT_PAINT, [frame, reported, exitAfter](wxPaintEvent& event) {
            event.Skip();
            if (*reported)
                return;
            *reported = true;
            const wxSize size = frame->GetSize();
            std::fprintf(stderr, "startup: base=%.1f libraries=%.1f window=%.1f painted=%.1f size=%dx%d\n",
                         g_baseDone, g_librariesDone, g_windowDone, MillisecondsSinceStart(), size.x, size.y);
            std::fflush(stderr);
            if (exitAfter)
                frame->CallAfter([frame] { frame->Close(true); });
        });
    }
}

bool ZentroProcessorApp::ChooseLanguage(bool fromMenu)
{
    wxArrayLong identifiers;
    wxArrayString descriptions, names;
    m_translation->GetInstalledLanguages(identifiers, descriptions, wxEmptyString, names);
    if ((!fromMenu && identifiers.size() <= 1) || (fromMenu && identifiers.empty()))
        return false;
    if (!m_translation->AskUserForLanguage(_("Language"), _("Select the language"), identifiers, names))
        return false;
    ApplyLocale();
    m_translation->Save();
    if (fromMenu)
        CreateMainFrame(true);
    return true;
}

void ZentroProcessorApp::SetStoppingState()
{
    m_instance->SetState(InstanceState::Stopping);
}

void ZentroProcessorApp::StartServer()
{
    // No socket where the instance lock could not be made: the folder was
    // refused (not this user's own, or a link).
    if (m_instance->GetStateFile().empty()) {
        wxLogDebug("No instance folder: commands from a second start are not taken");
        return;
    }
    m_server.reset(new ZentroServer(
        SocketPath(*m_instance),
        [this](const std::vector<std::string>& c, ZentroServer::Requester requester) {
            return OnRemoteCommand(c, requester);
        },
        [](std::function<void()> action) { MainThread::CallAfter(std::move(action)); }));
    std::string error;
    if (!m_server->Create(error)) {
        wxLogDebug("Failed to create IPC service");
        m_server.reset();
    }
}

bool ZentroProcessorApp::HandOver()
{
    wxLogNull quiet;
    DesignInfo run;
    const bool hasRun = TakeRunRequest(run);
    const std::string command = hasRun ? MakeRunCommand(run) : MakeRaiseCommand();
    ZentroClient client(SocketPath(*m_instance));
    for (int tries = 1;; ++tries) {
        if (m_instance->GetOtherProcessState(1).first == InstanceState::NotRunning) {
            if (hasRun)
                AddRunRequest(run);
            return false; // the first instance has gone: this one is first now
        }
        const ZentroClient::Result result = client.Send(command, 10000);
        if (result == ZentroClient::Result::Sent) {
            g_startExitCode = 0;
            return true;
        }
        if (tries >= 10) {
            const wxString text = result == ZentroClient::Result::NoConnection
                                      ? _("Error trying to attach to running program")
                                      : _("Error trying to send message to running program");
            std::fprintf(stderr, "%s\n", text.utf8_str().data());
            wxMessageBox(text, _("Communication error"), wxOK | wxCENTRE);
            return true;
        }
        wxSleep(1);
    }
}

bool ZentroProcessorApp::OnRemoteCommand(const std::vector<std::string>& command, std::uint64_t requester)
{
    // Answered at once: nothing here waits on the operator (the command
    // may come while a box is open, inside its loop).
    if (command.empty())
        return true;
    if (command[0] == "Raise") {
        if (wxWindow* top = GetTopWindow()) {
            if (wxFrame* frame = dynamic_cast<wxFrame*>(top))
                frame->Iconize(false);
            top->Raise();
        }
        if (m_server)
            m_server->UpdateItem(requester, "Status", 0);
        return true;
    }
    if (command[0] != "Run")
        return false;
    CommandLine line = ParseCommandLine(command);
    if (!line.parsed)
        return false;
    // A debugger wait asked for by another instance is ignored.
    line.debug = false;
    const CommandLineRequest request = Evaluate(line, true);
    if (!request.hasRunRequest)
        return false;
    DesignInfo run = request.run;
    run.requester = requester;
    AddRunRequest(run);
    WakeUpIdle();
    return true;
}

bool ZentroProcessorApp::CreateDesign(const DesignInfo& info)
{
    DesignWindow* window = GetDesignWindow();
    if (!window) {
        // A start that shows only a crash report, and then ends: the
        // second start that handed the request over has ended with
        // success, so the operator hears of it here.
        ReportError(RunRequestNotCarriedOutText(info, NotCarriedOut::OnlyReport));
        return false;
    }
    std::string error;
    if (!info.image.empty()) {
        const RunRequestResult result = window->SubmitRunRequest(info.image, info.settings, error);
        // A failure is the operator's to see, here: a second start ends
        // once its request is taken, and the advised items below reach
        // the requester only while its connection stands. A request the
        // operator cancelled needs no word.
        if (result == RunRequestResult::Failed)
            ReportError(RunRequestFailedText(info, error));
        if (m_server) {
            if (result == RunRequestResult::Failed)
                m_server->UpdateItem(info.requester, "Error message", error);
            m_server->UpdateItem(info.requester, "Status", static_cast<int>(result));
        }
        SetStoppingState();
        m_instance->SetState(InstanceState::Running);
        return result == RunRequestResult::Submitted;
    }
    if (!window->LoadDesign(info.settings, true, error)) {
        ReportError(error);
        return false;
    }
    return true;
}

bool ZentroProcessorApp::ProcessIdle()
{
    bool pending;
    {
        std::lock_guard<std::mutex> g(m_crashMutex);
        pending = m_pendingReport != nullptr;
    }
    DesignWindow* window = GetDesignWindow();
    switch (NextIdleAction(window != nullptr, !m_fileArgument.empty(), !m_tempDesignFile.empty(), RunRequestReady(),
                           pending)) {
    // The names are taken before the window works with them: a message box
    // it shows runs idle processing again, which must not open them twice.
    case IdleAction::OpenKeptDesign: {
        const std::string kept = TakeText(m_tempDesignFile);
        const std::string file = TakeText(m_fileArgument);
        std::string error;
        if (!window->LoadDesign(kept, false, error))
            ReportError(_("Error re-opening image and settings").utf8_string());
        else if (!file.empty())
            window->SetDesignPath(file);
        std::remove(kept.c_str());
        break;
    }
    case IdleAction::OpenFileArgument:
        window->OpenFile(TakeText(m_fileArgument));
        break;
    case IdleAction::RunRequest:
        CarryOutRunRequest();
        break;
    case IdleAction::ShowCrashReport: {
        std::unique_ptr<wxVelbrookCrashReport> report;
        {
            std::lock_guard<std::mutex> g(m_crashMutex);
            report = std::move(m_pendingReport);
            m_reportShown = true;
        }
        DisplayReport(*report);
        report.reset();
        {
            std::lock_guard<std::mutex> g(m_crashMutex);
            m_reportShown = false;
        }
        // Run requests that came while the report was shown, and were
        // not carried out, are shown before the end.
        wxLog::FlushActive();
        ExitMainLoop();
        break;
    }
    case IdleAction::None:
        break;
    }
    // Run requests handed over together: the next one at the next call.
    const bool more = wxApp::ProcessIdle();
    return more || (GetDesignWindow() && RunRequestReady());
}

void ZentroProcessorApp::OnIdleEvent(wxIdleEvent& event)
{
    event.Skip();
    bool blocked;
    {
        std::lock_guard<std::mutex> g(m_crashMutex);
        blocked = m_pendingReport != nullptr || m_reportShown;
    }
    const IdleSchedule::Step step = m_idle.OnIdle(IdleSchedule::Clock::now(), blocked, m_wakeUp.IsRunning());
    if (step.startTimerMs > 0) {
        m_wakeUp.SetOwner(this);
        m_wakeUp.Start(step.startTimerMs);
    }
    if (step.load) {
        m_feedwellLoaded = true;
        LoadFeedwellFolders();
        if (m_wakeUp.IsRunning())
            m_wakeUp.Stop();
    }
}

int ZentroProcessorApp::OnRun()
{
    return wxApp::OnRun();
}

int ZentroProcessorApp::OnExit()
{
    // Requests still waiting (handed over while the program quit) are
    // told on standard error: no box can be shown any more.
    DesignInfo waiting;
    while (m_runRequests.Take(waiting)) {
        const wxString text = ShownText(RunRequestNotCarriedOutText(waiting, NotCarriedOut::Ended));
        std::fprintf(stderr, "%s\n", text.utf8_str().data());
        std::fflush(stderr);
    }
    InstallInkSetServices(nullptr);
    ReleaseCompletedJobs();
    if (!BaseOnExit())
        return -1;
    boost::system::error_code ec;
    // The reset dialog's choice, confirmed by a close that went through.
    for (const std::string& name : PendingReset().names)
        m_filesToRemove.insert(name);
    if (PendingReset().restart)
        m_restartRequested = true;
    for (const std::string& name : m_filesToRemove) {
        // Plain names only: nothing outside the user data folder goes.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        const fs::path path = GetUserDataFolder() / name;
        if (fs::is_regular_file(path, ec))
            fs::remove(path, ec);
    }
    if (m_restartRequested)
        Restart({});
    // The cached bitmaps go while the toolkit still exists.
    ReleaseBitmapResources();
    return wxApp::OnExit();
}

void ZentroProcessorApp::CleanUp()
{
    m_server.reset();
    CloseCrashRecord();
    m_instance->SetState(InstanceState::NotRunning);
    m_translation.reset();
    wxApp::CleanUp();
}

bool ZentroProcessorApp::Restart(const std::vector<std::string>& args)
{
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = '\0';
    std::vector<std::string> storage;
    storage.push_back(exe);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage)
        argv.push_back(&s[0]);
    argv.push_back(nullptr);
    // A session of its own: the new program is no part of this one's end
    // (and it is never ended with this process, unlike a child job).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    const int rc = ::posix_spawn(&child, exe, nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0)
        return false;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    return true;
}

void ZentroProcessorApp::MigrateSettings()
{
    GetProgramSettings().LoadFrom("Tintora for Stellan");
    GetProgramSettings().Save();
    Settings windows(L"windows");
    windows.Init();
    if (windows.LoadFrom("Tintora for Stellan"))
        windows.Save();
    if (m_autoSettings->LoadFrom("Tintora for Stellan"))
        m_autoSettings->Save();
}

} // namespace Velbrook

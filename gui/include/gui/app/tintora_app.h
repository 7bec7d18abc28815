#pragma once
// ZentroProcessorApp: the program's application object.
//
// Construction builds the program settings and the "AutoSettings" group,
// registers the view names, names the application "Tintora", sets up the
// single-instance helper (version key "5.2"), limits the job queue to one
// running job, installs the fatal-signal handler and runs the base part's
// BaseInit (app_base.h). OnInit then parses the command line, applies the
// saved language, checks another instance's state, hands a second
// instance's request to the first over the commands between instances
// (remote_command.h), starts the command server, registers the image
// handlers, records the program version, loads libraries and settings,
// reloads saved jobs, offers a crash report left by a crashed run, and
// creates the design window through its factory (design_window_factory.h).
//
// Early ends: a second instance whose command was accepted exits 0; every
// other start that ends before the main loop exits 255 (see ExitCode).
//
// Run requests wait in RunRequests (run_requests.h): each one taken is
// carried out once, in the order they came, one at a time.
//
// Threads: main thread, except AddRunRequest/TakeRunRequest/HasRunRequest,
// which any thread may call (the run requests have their own mutex).

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <wx/app.h>
#include <wx/timer.h>

#include "gui/app/app_base.h"
#include "gui/app/command_line.h"
#include "gui/app/idle_state.h"
#include "gui/app/run_requests.h"

class wxCmdLineParser;

namespace Velbrook {

class DesignWindow;
class ZentroServer;
class SingleInstanceHelper;
class wxTranslationHelper;
class wxVelbrookWindowTracker;
class wxVelbrookCrashReport;

class ZentroProcessorApp : public wxApp, public TintoraAppBase {
public:
    ZentroProcessorApp();
    ~ZentroProcessorApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;
    void CleanUp() override;
    bool ProcessIdle() override;
    void OnInitCmdLine(wxCmdLineParser& parser) override;
    bool OnCmdLineParsed(wxCmdLineParser& parser) override;
    bool OnCmdLineError(wxCmdLineParser& parser) override;

    // The program's arguments as main() was given them (their bytes; the
    // toolkit's own copy drops an argument that is no UTF-8). Without them
    // the toolkit's copy is parsed.
    static void SetProgramArguments(int argc, char** argv);

    // Creates or re-creates the design window.
    void CreateMainFrame(bool keepDesign);
    bool ChooseLanguage(bool fromMenu);
    void SetStoppingState();

    // The run requests waiting (any thread): adds one behind the others;
    // takes the first one out; whether any waits.
    void AddRunRequest(const DesignInfo& info);
    bool TakeRunRequest(DesignInfo& info);
    bool HasRunRequest();
    // Carries out the first waiting run request, unless one is being
    // carried out already (main thread).
    void CarryOutRunRequest();
    // Whether idle processing may carry out a run request now.
    bool RunRequestReady();

    // The commands of another instance: "Raise" or "Run" with its options,
    // from the connection `requester` (ZentroServer::Requester), which is
    // told the outcome. Answers at once: a run request is only taken here.
    bool OnRemoteCommand(const std::vector<std::string>& command, std::uint64_t requester);
    // Carries out a run request now (idle time).
    bool CreateDesign(const DesignInfo& info);

    // Starts the program again, detached, with `args`.
    static bool Restart(const std::vector<std::string>& args);
    void RequestRestart() { m_restartRequested = true; }
    void AddFileToRemove(const std::string& name) { m_filesToRemove.insert(name); }

    void MigrateSettings() override;
    void ReportError(const std::string& text) override;

    DesignWindow* GetDesignWindow() const;
    SingleInstanceHelper& GetInstanceHelper() { return *m_instance; }
    const std::string& GetFileArgument() const { return m_fileArgument; }

    // The exit code of a start that ended before the main loop.
    int ExitCode() const;

private:
    class FrameServices;
    void OnIdleEvent(wxIdleEvent& event);
    bool HandOver();
    // Parses the program's arguments as the toolkit's start would, with
    // their bytes kept.
    bool ParseProgramArguments();
    void StartServer();
    void ApplyLocale();
    void CheckPendingCrash();
    // Shows a finished report (preview) and compresses it when accepted.
    void DisplayReport(wxVelbrookCrashReport& report);

    std::unique_ptr<SingleInstanceHelper> m_instance;
    std::unique_ptr<wxVelbrookWindowTracker> m_tracker;
    std::shared_ptr<wxTranslationHelper> m_translation;
    std::unique_ptr<ZentroServer> m_server;
    std::unique_ptr<FrameServices> m_frameServices;
    wxTimer m_wakeUp;
    IdleSchedule m_idle;

    RunRequests m_runRequests;
    std::string m_fileArgument;
    std::string m_tempDesignFile;
    // Errors reported while the application object was made (missing data
    // files): written to standard error then, shown once the toolkit runs.
    std::vector<std::string> m_startErrors;
    bool m_commandLineOk = true;
    bool m_debugSwitch = false;
    bool m_feedwellLoaded = false;
    bool m_restartRequested = false;
    std::set<std::string> m_filesToRemove;

    std::mutex m_crashMutex;
    std::unique_ptr<wxVelbrookCrashReport> m_pendingReport;
    bool m_reportShown = false;
};

// The exit code of a start that ended before the main loop (kept after the
// application object is gone): 0 for a second instance whose command was
// accepted, 255 otherwise.
int StartExitCode();

} // namespace Velbrook

wxDECLARE_APP(Velbrook::ZentroProcessorApp);

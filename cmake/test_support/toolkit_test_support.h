#pragma once
// Starting the GUI toolkit once inside a test program, and running its
// pending events: shared by the test programs of the GUI folders.
//
// Start makes a plain wxApp named "Tintora" (the configuration file and the
// catalogs follow that name) with `programName` as its argv[0], logs errors
// to standard error, and runs `before` ahead of the toolkit's start and
// `after` once it stands. Without a display (DISPLAY unset) nothing is
// started. Every later call answers the first call's result.
// Threads: the test's main thread.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/log.h>

namespace TestToolkit {

inline bool Start(const char* programName, const std::function<void()>& before = {},
                  const std::function<void()>& after = {})
{
    static int state = -1;
    if (state >= 0)
        return state == 1;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        state = 0;
        return false;
    }
    if (before)
        before();
    wxApp::SetInstance(new wxApp);
    static int argc = 1;
    static char name[64];
    std::snprintf(name, sizeof name, "%s", programName);
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        state = 0;
        return false;
    }
    wxTheApp->SetAppName("Tintora");
    wxLog::SetActiveTarget(new wxLogStderr);
    if (after)
        after();
    state = 1;
    return true;
}

// Runs pending and idle events for about `ms` milliseconds; nothing when
// the toolkit was never started (a GUI test skipped without a display
// still runs its fixture's tear-down).
inline void Pump(int ms)
{
    if (!wxTheApp)
        return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        wxTheApp->ProcessPendingEvents();
        if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
            while (loop->Pending())
                loop->Dispatch();
        wxTheApp->ProcessIdle();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
}

} // namespace TestToolkit

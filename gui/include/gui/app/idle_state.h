#pragma once
// What the application does at idle time, without a display.
//
// NextIdleAction picks the one case one idle call handles, in order: a
// kept design or a file named on the command line (once the design window
// exists), then a run request, then a pending crash report.
//
// IdleSchedule times the loading of the Feedwell folders: at the first idle
// event more than 5 whole seconds after the first one, never while a crash
// report is pending or shown. Until then a repeating wake-up timer of
// (5 - s) seconds keeps idle events coming.
//
// The Feedwell folders themselves are loaded through the one loader
// installed with SetFeedwellLoader (the queue window's folder dialogs
// install it); without one, loading does nothing.
//
// Threads: main thread.

#include <chrono>
#include <functional>

namespace Velbrook {

enum class IdleAction {
    None,
    OpenKeptDesign,   // re-open the design kept while the window was re-created
    OpenFileArgument, // open the file named on the command line
    RunRequest,       // carry out the stored run request
    ShowCrashReport,  // show the pending crash report, then end
};

IdleAction NextIdleAction(bool hasDesignWindow, bool hasFileArgument, bool hasKeptDesign, bool hasRunRequest,
                          bool hasPendingReport);

class IdleSchedule {
public:
    using Clock = std::chrono::steady_clock;
    struct Step {
        bool load = false;          // load the Feedwell folders now (and stop the timer)
        int startTimerMs = 0;       // > 0: start the wake-up timer with this period
    };
    // `blocked`: a crash report is pending or shown. `timerRunning`: the
    // wake-up timer runs.
    Step OnIdle(Clock::time_point now, bool blocked, bool timerRunning);
    bool Loaded() const { return m_loaded; }

private:
    bool m_started = false;
    bool m_loaded = false;
    Clock::time_point m_start;
};

using FeedwellLoader = std::function<void()>;
// Installs the loader of the Feedwell folders; answers the previous one.
FeedwellLoader SetFeedwellLoader(FeedwellLoader loader);
// Runs the installed loader (nothing when none is installed), after
// setting the flag below.
void LoadFeedwellFolders();
// Whether the Feedwell folders' start-up load has begun (the queue
// window's folder command is enabled from then on); any thread.
bool FeedwellFoldersLoaded();
void SetFeedwellFoldersLoaded(bool loaded);

} // namespace Velbrook

// Idle-time choices and the Feedwell loading schedule.

#include "gui/app/idle_state.h"

#include <atomic>

#include <mutex>

namespace Velbrook {

// A file or kept design outranks the rest and holds it back: with a file waiting and no window the
// answer is None, even if a run request or a report is waiting too.
IdleAction NextIdleAction(bool hasDesignWindow, bool hasFileArgument, bool hasKeptDesign, bool hasRunRequest,
                          bool hasPendingReport)
{
    if (hasFileArgument || hasKeptDesign) {
        if (!hasDesignWindow)
            return IdleAction::None;
        // With both set the kept design wins, and ProcessIdle then uses the file name only as the
        // design's path.
        return hasKeptDesign ? IdleAction::OpenKeptDesign : IdleAction::OpenFileArgument;
    }
    if (hasRunRequest)
        return IdleAction::RunRequest;
    if (hasPendingReport)
        return IdleAction::ShowCrashReport;
    return IdleAction::None;
}

IdleSchedule::Step IdleSchedule::OnIdle(Clock::time_point now, bool blocked, bool timerRunning)
{
    Step step;
    if (m_loaded || blocked)
        return step;
    if (!m_started) {
        m_started = true;
        m_start = now;
    }
    // Whole seconds, cut down: 5.9 s still counts as 5, so the load comes at the first unblocked
    // idle call from 6 s on. At 0 s the timer is asked for 5000 ms.
    const long long s = std::chrono::duration_cast<std::chrono::seconds>(now - m_start).count();
    if (s <= 5) {
        if (!timerRunning)
            step.startTimerMs = static_cast<int>((5 - s) * 1000);
        // A period of 0 would not tick: one millisecond keeps idle coming.
        if (!timerRunning && step.startTimerMs == 0)
            step.startTimerMs = 1;
        return step;
    }
    m_loaded = true;
    step.load = true;
    return step;
}

namespace {
std::mutex& LoaderMutex()
{
    static std::mutex m;
    return m;
}
FeedwellLoader& Loader()
{
    static FeedwellLoader loader;
    return loader;
}
} // namespace

FeedwellLoader SetFeedwellLoader(FeedwellLoader loader)
{
    std::lock_guard<std::mutex> g(LoaderMutex());
    FeedwellLoader previous = std::move(Loader());
    Loader() = std::move(loader);
    return previous;
}

namespace {
std::atomic<bool> g_feedwellLoaded{false};
} // namespace

bool FeedwellFoldersLoaded()
{
    return g_feedwellLoaded;
}

void SetFeedwellFoldersLoaded(bool loaded)
{
    g_feedwellLoaded = loaded;
}

void LoadFeedwellFolders()
{
    // Set before the loader runs, so code the loader calls already sees true; it is set even when
    // no loader is installed.
    g_feedwellLoaded = true;
    FeedwellLoader loader;
    {
        // Only the copy is made under the lock. A loader that called SetFeedwellLoader while it
        // was held would block on itself.
        std::lock_guard<std::mutex> g(LoaderMutex());
        loader = Loader();
    }
    if (loader)
        loader();
}

} // namespace Velbrook

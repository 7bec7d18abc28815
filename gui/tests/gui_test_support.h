#pragma once
// Support for the gui tests: temporary folders, files, a process runner
// with a private HOME, XDG and data folders for the real program, and
// screenshots of the X server kept under build/artefacts/gui.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/toplevel.h>

namespace GuiTest {

std::string MakeTempDir(const std::string& name);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
std::string ArtefactDir();

// The real program, started with its own HOME, XDG folders and a copy of
// the build's data folder (so that tests may remove files from it).
struct Program {
    std::string home;     // private HOME
    std::string data;     // private data folder (TINTORA_DATA_DIR)
    std::string userData; // $XDG_DATA_HOME/Tintora
    std::string runtime;  // $XDG_RUNTIME_DIR
    explicit Program(const std::string& name);
    std::map<std::string, std::string> Environment() const;
};

struct Process {
    pid_t pid = -1;
    std::string stderrPath;
    std::string stdoutPath;
};

// Starts `args` (args[0] is the program) with the environment of `program`.
Process Start(const Program& program, const std::vector<std::string>& args, const std::string& name,
              const std::string& cwd = std::string());
// Waits up to `seconds`; the exit code (128 + signal when killed), -1 on time-out.
int Wait(Process& process, int seconds);
// Ends a process (SIGTERM, then SIGKILL) and reaps it.
void Stop(Process& process);

// Runs a shell-free command and answers its output (stdout), or "" on failure.
std::string Capture(const std::vector<std::string>& args, int seconds = 20);
// Runs a shell-free command; whether it ended with exit code 0.
bool Succeeds(const std::vector<std::string>& args, int seconds = 20);
// Whether a window titled `title` is shown on the display (xdotool).
bool WaitForWindow(const std::string& title, int seconds);
// The X id of the first shown window whose title matches `pattern` (a
// regular expression, as xdotool takes it); "" when none.
std::string ShownWindowId(const std::string& pattern, int seconds = 30);
// A PNG under artefacts of the window whose title matches `pattern` (the
// whole screen without a pattern or a match), as the X server holds it now:
// this thread's events do not run.
void WindowShot(const std::string& name, const std::string& pattern = std::string());
// Opens a window of the real program `process` from its menu as an
// operator's keyboard would: `menuKey` ("alt+v") in the window titled
// "Tintora" until a menu pops up, then `itemKey`, until a window titled
// `title` shows; false when none did in `seconds`.
bool OpenFromMenu(const Process& process, const std::string& menuKey, const std::string& itemKey,
                  const std::string& title, int seconds);
// Stops the process when it ends the scope, whatever happens.
struct StopsAtEnd {
    Process& process;
    ~StopsAtEnd()
    {
        if (process.pid > 0)
            Stop(process);
    }
};
// Presses `key` in the window titled `title` (xdotool) until that window is
// gone (every key the tests press closes its window); false when it was not
// found, or did not go, in time. `key` may name several keys separated by
// blanks ("alt+n Escape"), typed in one go into that window.
bool PressKeyIn(const std::string& title, const std::string& key, int seconds);
// Presses `key` in the window titled `title` (PressKeyIn) on a thread of
// its own, for a window that the calling thread shows: a window closed by
// that thread leaves the screen only when the thread runs the toolkit's
// events again (its X requests wait in the connection until then), so it
// runs them until Done(). The destructor waits for the pressing to end.
class PressingKey {
public:
    PressingKey(const std::string& title, const std::string& key, int seconds = 60);
    ~PressingKey();
    PressingKey(const PressingKey&) = delete;
    PressingKey& operator=(const PressingKey&) = delete;
    // Whether the pressing has ended: the window went, or the time ran out.
    bool Done() const { return m_done; }
    // Whether the window went.
    bool Gone() const { return m_gone; }

private:
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_gone{false};
    std::thread m_thread;
};
// Runs `show`, which shows a modal window titled `title` on this thread and
// answers once it is closed, while `key` is pressed in it (PressingKey);
// then runs this thread's events until the window has gone. Answers what
// `show` answered.
int AnswerWithKey(const std::string& title, const std::string& key, const std::function<int()>& show,
                  int seconds = 60);
// A PNG of the whole X screen under artefacts; answers the path ("" on failure).
std::string Screenshot(const std::string& name);
// The preview of a crash report that a start of the real program collects
// ("Debug report ..."): waited for (`seconds` at most), pictured as `shot`
// (Screenshot) and accepted with Return; false when it did not show, or
// did not go.
bool AcceptReportPreview(const std::string& shot, int seconds);
bool HaveDisplay();

// Starts the toolkit in this test program once (a plain application named
// "Tintora", image handlers, the program's image formats, the main-thread
// poster, errors logged to standard error); false without a display.
bool StartToolkit();
// Runs pending events for about `ms` milliseconds.
void Pump(int ms = 50);
// Runs this thread's events until `condition` holds; false when it still
// does not after `seconds` (a safety net, not a measure).
template <class F> bool PumpUntil(F condition, int seconds = 60)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        Pump(20);
        if (condition())
            return true;
    }
    return condition();
}

// The first modal dialog of that class on the screen, waited for (`seconds`
// at most, half a minute unless given) while its loop runs; then `use` with
// it, which ends it.
template <class Dialog> void WhenShown(std::function<void(Dialog&)> use, int seconds = 30)
{
    wxTheApp->CallAfter([use, seconds] {
        Dialog* dialog = nullptr;
        PumpUntil(
            [&] {
                for (wxWindow* w : wxTopLevelWindows)
                    if (auto* d = dynamic_cast<Dialog*>(w))
                        if (d->IsModal() && d->IsShownOnScreen())
                            dialog = d;
                return dialog != nullptr;
            },
            seconds);
        if (dialog)
            use(*dialog);
    });
}

} // namespace GuiTest

#define REQUIRE_GUI_TOOLKIT()                                                         \
    do {                                                                          \
        if (!GuiTest::StartToolkit())                                             \
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";                       \
    } while (0)

#define REQUIRE_GUI_DISPLAY()                                                     \
    do {                                                                          \
        if (!GuiTest::HaveDisplay())                                              \
            GTEST_SKIP() << "no DISPLAY: GUI test skipped";                       \
    } while (0)

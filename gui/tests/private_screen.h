#pragma once
// An X server of a test's own (Xvfb on a display number it picks itself),
// with a window manager (openbox) on it when asked, and what that server
// says of a window: where the program's own window (the client) lies on
// the screen, where the frame that a window manager put around it lies,
// and whether the window manager has it maximised.
//
// DISPLAY names the private server while it lives (programs started and
// X clients opened meanwhile use it); the earlier value comes back at its
// end, when both processes are stopped.
// Threads: the test's main thread.

#include <iosfwd>
#include <memory>
#include <string>

#include "gui_test_support.h"

namespace TestEnv {
class ScopedEnv;
}

namespace GuiTest {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect& o) const
    {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    bool operator!=(const ScreenRect& o) const { return !(*this == o); }
    int Bottom() const { return y + height; }
    int Right() const { return x + width; }
};
std::ostream& operator<<(std::ostream& out, const ScreenRect& rect);

struct WindowPlace {
    ScreenRect client;      // the program's window
    ScreenRect frame;       // the window manager's frame (the client without one)
    bool maximised = false; // both maximised states set by the window manager
    bool operator==(const WindowPlace& o) const
    {
        return client == o.client && frame == o.frame && maximised == o.maximised;
    }
    bool operator!=(const WindowPlace& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& out, const WindowPlace& place);

// Whether `command` is found on PATH.
bool Installed(const std::string& command);

class PrivateScreen {
public:
    // Starts the server (width x height, 24 bits) and, when `windowManager`,
    // openbox on it, waiting until it has taken the screen. Ready() tells
    // whether all of it came up; Problem() why not.
    PrivateScreen(const Program& program, int width, int height, bool windowManager);
    ~PrivateScreen();
    PrivateScreen(const PrivateScreen&) = delete;
    PrivateScreen& operator=(const PrivateScreen&) = delete;

    bool Ready() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }

private:
    Process m_server;
    Process m_manager;
    std::unique_ptr<TestEnv::ScopedEnv> m_display;
    std::string m_problem;
};

// Reads a window's place from the server ($DISPLAY); `window` is its X id
// as xdotool prints it. False when there is no such window.
bool ReadWindowPlace(const std::string& window, WindowPlace& place);
// Asks the window manager to maximise the window, or to end that, as its
// title bar's button would.
bool RequestMaximised(const std::string& window, bool maximised);
} // namespace GuiTest

// An X server of a test's own, with a window manager when asked, and the
// places of windows as that server has them.

#include "private_screen.h"

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <thread>

#include "scoped_env.h"
#include "x_root_property.h"

namespace GuiTest {

namespace {

// The safety time-out of the server's and the window manager's start.
constexpr int kStartSeconds = 30;

// The condition is tested before the clock, so it runs at least once, and once more after the last
// sleep. One that turns true during that sleep still counts; only a false answer past the deadline
// gives false.
template <class F>
bool WaitUntil(F condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kStartSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// An X error (a window that went meanwhile) is answered, not fatal.
bool g_xError = false;
// Xlib's default handler would end the process on such an error. This one leaves a flag that the
// readers below check after their round trips to the server.
int NoteError(Display*, XErrorEvent*)
{
    g_xError = true;
    return 0;
}

class Connection {
public:
    // The flag is cleared for each connection, so an error seen on an earlier one cannot fail the
    // next. XOpenDisplay(nullptr) takes the server from DISPLAY and gives null when refused, so
    // users test the pointer first.
    Connection() : m_display(XOpenDisplay(nullptr)), m_previous(XSetErrorHandler(NoteError)) { g_xError = false; }
    ~Connection()
    {
        // Closing syncs with the server, so a late error can still arrive here. The earlier
        // handler comes back only after that.
        if (m_display)
            XCloseDisplay(m_display);
        XSetErrorHandler(m_previous);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Display* operator*() const { return m_display; }

private:
    Display* m_display;
    int (*m_previous)(Display*, XErrorEvent*);
};

bool ParseWindow(const std::string& text, Window& window)
{
    char* end = nullptr;
    // Base 0 accepts hexadecimal as well as decimal: "0x1a00003" and "27262979" name the same
    // window. Text left after the number, even a newline, is refused, and so is 0, which is X's
    // None.
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || !end || *end != '\0' || value == 0)
        return false;
    window = static_cast<Window>(value);
    return true;
}

// The window's rectangle on the screen, its border included.
bool ReadRect(Display* display, Window window, ScreenRect& rect)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || g_xError)
        return false;
    int x = 0, y = 0;
    Window child = None;
    if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child) || g_xError)
        return false;
    // The translated point is the corner inside the border, so the border is taken off the
    // position and added twice to the size: 100x50 at 10,20 with a border of 2 becomes 104x54 at
    // 8,18.
    const int border = attributes.border_width;
    rect = ScreenRect{x - border, y - border, attributes.width + 2 * border, attributes.height + 2 * border};
    return true;
}

// The window's ancestor just below the root: the frame a window manager
// put it in, or the window itself without one.
Window TopOf(Display* display, Window window)
{
    for (;;) {
        Window root = None, parent = None;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count) || g_xError)
            return None;
        // Xlib allocates the list of children even though only the parent is wanted here.
        if (children)
            XFree(children);
        // The parent is None only for the root itself. For a client inside a frame the first pass
        // climbs to the frame, and the second finds the root above it and returns the frame.
        if (parent == None || parent == root)
            return window;
        window = parent;
    }
}

bool IsMaximised(Display* display, Window window)
{
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom vertical = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool v = false, h = false;
    if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        // Xlib hands out items of format 32 as longs, whatever their size on the wire, so they can
        // be read as Atoms. A window without the property leaves the format 0 and counts as not
        // maximised.
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            v = v || atoms[i] == vertical;
            h = h || atoms[i] == horizontal;
        }
    }
    if (data)
        XFree(data);
    return v && h;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const ScreenRect& rect)
{
    return out << rect.width << "x" << rect.height << " at " << rect.x << "," << rect.y;
}

std::ostream& operator<<(std::ostream& out, const WindowPlace& place)
{
    return out << "client " << place.client << ", frame " << place.frame
               << (place.maximised ? ", maximised" : "");
}

bool Installed(const std::string& command)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "/usr/bin:/bin");
    // An empty entry of PATH is skipped, not taken as the current folder.
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && ::access((folder + "/" + command).c_str(), X_OK) == 0)
            return true;
    return false;
}

PrivateScreen::PrivateScreen(const Program& program, int width, int height, bool windowManager)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string name = "screen-" + size + (windowManager ? "-openbox" : "");
    if (!Installed("Xvfb")) {
        m_problem = "Xvfb is not installed";
        return;
    }
    if (windowManager && !Installed("openbox")) {
        m_problem = "openbox is not installed (scripts/install-deps installs it)";
        return;
    }
    // The server writes its display number once it takes connections. It
    // does not reset when its last client goes (it would refuse
    // connections meanwhile, and the wait below is such a client).
    const std::string number = program.home + "/" + name + ".number";
    // The shell opens descriptor 3 on the number file, whose path arrives as $0 and so needs no
    // quoting inside the script. With exec the server replaces the shell under the same process
    // id, so stopping m_server reaches the server and not just its parent.
    m_server = Start(program,
                     {"/bin/sh", "-c", "exec Xvfb -displayfd 3 -screen 0 " + size + "x24 -nolisten tcp -noreset 3>\"$0\"", number},
                     name);
    std::string display;
    const bool started = WaitUntil([&] {
        display = ReadFile(number);
        // The newline shows that the number is complete; a shorter read could name another
        // display. A server that has ended also stops the wait, which saves the full time-out.
        return display.find('\n') != std::string::npos || Wait(m_server, 0) != -1;
    });
    while (!display.empty() && (display.back() == '\n' || display.back() == ' '))
        display.pop_back();
    if (!started || display.empty() || m_server.pid <= 0) {
        m_problem = "the X server did not start: " + ReadFile(m_server.stderrPath);
        return;
    }
    // This has to precede the connections below and the window manager's start, as both find the
    // server through DISPLAY. "99\n" in the file becomes ":99".
    m_display = std::make_unique<TestEnv::ScopedEnv>("DISPLAY", ":" + display);
    // The number comes as the server listens; a connection may still be
    // refused for a moment after it.
    if (!WaitUntil([&] {
            Display* connection = XOpenDisplay(nullptr);
            if (connection)
                XCloseDisplay(connection);
            return connection != nullptr || Wait(m_server, 0) != -1;
        }) ||
        m_server.pid <= 0) {
        m_problem = "the X server :" + display + " took no connection: " + ReadFile(m_server.stderrPath);
        return;
    }
    if (!windowManager)
        return;
    m_manager = Start(program, {"openbox", "--sm-disable"}, name + "-openbox");
    // The wait also succeeds when openbox ends early, so its exit code is kept and checked
    // afterwards. After a plain time-out the message shows -1.
    int ended = -1;
    if (!WaitUntil([&] {
            return RootHasProperty("_NET_SUPPORTING_WM_CHECK") || (ended = Wait(m_manager, 0)) != -1;
        }) ||
        ended != -1)
        m_problem = "openbox did not take the screen :" + display + " (exit code " + std::to_string(ended) +
                    "): " + ReadFile(m_manager.stderrPath) + ReadFile(m_manager.stdoutPath);
}

PrivateScreen::~PrivateScreen()
{
    // The window manager is a client of the server and goes first. The constructor returns on a
    // problem instead of throwing, so this also runs after a partial start.
    Stop(m_manager);
    m_display.reset();
    Stop(m_server);
}

bool ReadWindowPlace(const std::string& window, WindowPlace& place)
{
    Window id = None;
    if (!ParseWindow(window, id))
        return false;
    Connection connection;
    Display* display = *connection;
    if (!display)
        return false;
    const Window top = TopOf(display, id);
    // Without a window manager `top` is the window itself and both rectangles are equal. On
    // failure `place` may already be partly filled.
    if (top == None || !ReadRect(display, id, place.client) || !ReadRect(display, top, place.frame))
        return false;
    place.maximised = IsMaximised(display, id);
    return !g_xError;
}

bool RequestMaximised(const std::string& window, bool maximised)
{
    Window id = None;
    if (!ParseWindow(window, id))
        return false;
    Connection connection;
    Display* display = *connection;
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = maximised ? 1 : 0; // add or remove
    event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    event.xclient.data.l[2] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    event.xclient.data.l[3] = 1; // from an application
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Sending is only queued, so the sync is needed to learn of an error before returning. True
    // means that the server took the message; the window manager acts later, so callers have to
    // wait for the new state with ReadWindowPlace.
    XSync(display, False);
    return !g_xError;
}

} // namespace GuiTest

// The real program's windows open where the operator left them, start
// after start over one data folder, on an X server of the test's own: with
// a window manager (openbox, whose frame around a window is known only
// after the window was shown) and without one. Places are read from the X
// server: the program's own window and the frame around it.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "private_screen.h"
#include "test_case_name.h"

// This file's own names: test files are compiled together in batches.
namespace window_geometry_test {

using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

// The safety time-out of a wait for a window or its place.
constexpr int kWaitSeconds = 60;

struct ScreenCase {
    const char* name;
    bool windowManager;
};

const ScreenCase kScreens[] = {{"openbox", true}, {"no window manager", false}};

// The X id of the shown window titled exactly `title`, once there is one.
std::string WaitForShown(const std::string& title)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    std::string id;
    while ((id = ShownWindowId("^" + title + "$")).empty() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return id;
}

// Reads the window's place until `wanted` holds for it (true), or until the
// safety time-out (false); `place` is the last one read.
bool WaitForPlace(const std::string& id, WindowPlace& place, const std::function<bool(const WindowPlace&)>& wanted)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWaitSeconds);
    for (;;) {
        if (ReadWindowPlace(id, place) && wanted(place))
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Sizes the program's window (its client) and moves it (its frame's top
// left corner, as a window manager places it) as an operator would; the
// place once the server has both.
::testing::AssertionResult MoveAndSize(const std::string& id, int x, int y, int width, int height, WindowPlace& place)
{
    Capture({"xdotool", "windowsize", id, std::to_string(width), std::to_string(height)}, 30);
    Capture({"xdotool", "windowmove", id, std::to_string(x), std::to_string(y)}, 30);
    if (WaitForPlace(id, place, [&](const WindowPlace& p) {
            return p.client.width == width && p.client.height == height && p.frame.x == x && p.frame.y == y;
        }))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "asked for " << width << "x" << height << " at " << x << "," << y
                                         << ", the window is at " << place;
}

// Opens the queue window with the design window's "Show queue manager"
// (Ctrl+2); its X id.
std::string OpenQueue(const std::string& design)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (Succeeds({"xdotool", "windowfocus", "--sync", design}, 30))
            Capture({"xdotool", "key", "ctrl+2"}, 30);
        if (WaitForWindow("Queue", 5))
            return ShownWindowId("^Queue$");
    }
    return std::string();
}

// The text the program stored for its window `name` ("windows/<name>" in
// its settings file), or "" when there is none.
std::string StoredPlace(const Program& program, const std::string& name)
{
    const std::string text = ReadFile(program.home + "/config/Tintora/Tintora.conf");
    const std::size_t section = text.find("[windows]\n");
    if (section == std::string::npos)
        return std::string();
    const std::string key = "\n" + name + "=";
    const std::size_t at = text.find(key, section + 9);
    const std::size_t next = text.find("\n[", section + 9);
    if (at == std::string::npos || (next != std::string::npos && at > next))
        return std::string();
    const std::size_t begin = at + key.size();
    return text.substr(begin, text.find('\n', begin) - begin);
}

// Writes the program's settings file with just the design window's place.
void StorePlace(const Program& program, const std::string& text)
{
    Capture({"mkdir", "-p", program.home + "/config/Tintora"});
    WriteFile(program.home + "/config/Tintora/Tintora.conf", "[windows]\nmain=" + text + "\n");
}

// File > Exit (Ctrl+Q) in the design window; the program's exit code.
int Quit(Process& process)
{
    PressKeyIn("Tintora", "ctrl+q", kWaitSeconds);
    return Wait(process, kWaitSeconds);
}

class StartAfterStart : public ::testing::TestWithParam<ScreenCase> {};

} // namespace

// Started, moved and sized, quit, and started again: the design window and
// the queue window come back exactly where they were left, every time; a
// window closed maximised opens maximised, over the place it had before.
TEST_P(StartAfterStart, WindowsOpenWhereTheyWereLeft)
{
    const ScreenCase& screenCase = GetParam();
    Program program("window-geometry");
    PrivateScreen screen(program, 1600, 1200, screenCase.windowManager);
    if (!screen.Ready())
        GTEST_SKIP() << screen.Problem();
    const std::string shot = std::string("window_geometry_") + TestCaseName(screenCase.name);

    // The first start: the operator moves and sizes both windows.
    Process first = Start(program, {kTintora}, "first");
    StopsAtEnd stopFirst{first};
    std::string design = WaitForShown("Tintora");
    ASSERT_FALSE(design.empty()) << ReadFile(first.stderrPath);
    WindowPlace left, queueLeft, place;
    ASSERT_TRUE(MoveAndSize(design, 40, 30, 1200, 900, left));
    std::string queue = OpenQueue(design);
    ASSERT_FALSE(queue.empty()) << ReadFile(first.stderrPath);
    ASSERT_TRUE(MoveAndSize(queue, 500, 350, 700, 480, queueLeft));
    Screenshot(shot + "_left");
    ASSERT_EQ(0, Quit(first)) << ReadFile(first.stderrPath);

    // Four more starts: each opens where the one before was left.
    bool leftMaximised = false;
    std::string storedMaximised;
    for (int start = 2; start <= 5; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        Process next = Start(program, {kTintora}, "start" + std::to_string(start));
        StopsAtEnd stopNext{next};
        design = WaitForShown("Tintora");
        ASSERT_FALSE(design.empty()) << ReadFile(next.stderrPath);
        if (leftMaximised) {
            EXPECT_TRUE(WaitForPlace(design, place, [](const WindowPlace& p) { return p.maximised; })) << place;
            if (start == 4) {
                // Quit at once, still maximised: what was stored stays,
                // whatever the window reported on its way to maximised.
                ASSERT_EQ(0, Quit(next)) << ReadFile(next.stderrPath);
                EXPECT_EQ(storedMaximised, StoredPlace(program, "main"));
                continue;
            }
            // Back from maximised: the place it had before.
            ASSERT_TRUE(RequestMaximised(design, false));
        }
        WaitForPlace(design, place, [&](const WindowPlace& p) { return p == left; });
        EXPECT_EQ(left, place);
        queue = OpenQueue(design);
        ASSERT_FALSE(queue.empty()) << ReadFile(next.stderrPath);
        WaitForPlace(queue, place, [&](const WindowPlace& p) { return p == queueLeft; });
        EXPECT_EQ(queueLeft, place);
        Screenshot(shot + "_start" + std::to_string(start));

        if (start == 2) {
            ASSERT_TRUE(MoveAndSize(design, 120, 70, 1300, 1000, left));
            ASSERT_TRUE(MoveAndSize(queue, 60, 500, 640, 420, queueLeft));
        } else if (start == 3 && screenCase.windowManager) {
            // Closed maximised (only a window manager maximises).
            ASSERT_TRUE(RequestMaximised(design, true));
            ASSERT_TRUE(WaitForPlace(design, place, [](const WindowPlace& p) { return p.maximised; }))
                << place;
            leftMaximised = true;
        }
        ASSERT_EQ(0, Quit(next)) << ReadFile(next.stderrPath);
        if (leftMaximised && start == 3) {
            storedMaximised = StoredPlace(program, "main");
            EXPECT_EQ(' ', storedMaximised.end()[-2]) << storedMaximised;
            EXPECT_EQ('1', storedMaximised.back()) << storedMaximised;
        }
    }
}

namespace {

struct StoredSizeCase {
    const char* name;
    const char* stored;
    bool windowManager;
};

// 1600 x 1200: the private screen's size and, without panels, its work area.
const StoredSizeCase kStoredSizes[] = {
    {"huge openbox", "0,0 40000x40000 0", true},
    {"huge", "0,0 40000x40000 0", false},
    {"one pixel larger openbox", "20,10 1601x1201 0", true},
    {"one pixel larger", "20,10 1601x1201 0", false},
};

class StoredSizes : public ::testing::TestWithParam<StoredSizeCase> {};

} // namespace

// A stored size larger than the screen: the design window opens with a
// size within the screen's work area and answers at once, and what is
// stored at its end is within the work area too, so the next start is a
// normal one.
TEST_P(StoredSizes, ASizeLargerThanTheScreenOpensWithinIt)
{
    const StoredSizeCase& sizeCase = GetParam();
    Program program("stored-size");
    PrivateScreen screen(program, 1600, 1200, sizeCase.windowManager);
    if (!screen.Ready())
        GTEST_SKIP() << screen.Problem();
    StorePlace(program, sizeCase.stored);
    Process p = Start(program, {kTintora}, "start");
    StopsAtEnd stop{p};
    const std::string design = WaitForShown("Tintora");
    ASSERT_FALSE(design.empty()) << ReadFile(p.stderrPath);
    WindowPlace place;
    // The program answers: its window opens its queue window from the keyboard.
    ASSERT_FALSE(OpenQueue(design).empty()) << ReadFile(p.stderrPath);
    // The size stored and restored is the client area's: the menu bar (in
    // the X window read here) and a window manager's frame come on top.
    ASSERT_TRUE(ReadWindowPlace(design, place));
    EXPECT_LE(place.client.width, 1600) << place;
    EXPECT_LT(place.client.height, 1400) << place;
    Screenshot(std::string("window_geometry_stored_") + TestCaseName(sizeCase.name));
    ASSERT_EQ(0, Quit(p)) << ReadFile(p.stderrPath);
    const std::string stored = StoredPlace(program, "main");
    int x = 0, y = 0, width = 0, height = 0, maximised = 0;
    ASSERT_EQ(5, std::sscanf(stored.c_str(), "%d,%d %dx%d %d", &x, &y, &width, &height, &maximised)) << stored;
    EXPECT_LE(width, 1600) << stored;
    EXPECT_LE(height, 1200) << stored;
}

// The first start's design window has the same client area with a window
// manager as without one (where it is as tall as its side panel's contents
// on this screen): the frame, which comes after the window was shown, is
// added around it, not taken off the side panel.
TEST(FirstStart, TheFrameIsAddedAroundTheWholeSidePanel)
{
    WindowPlace plain, framed;
    for (const bool windowManager : {false, true}) {
        Program program(windowManager ? "first-start-openbox" : "first-start-plain");
        PrivateScreen screen(program, 1600, 1200, windowManager);
        if (!screen.Ready())
            GTEST_SKIP() << screen.Problem();
        Process p = Start(program, {kTintora}, "first");
        StopsAtEnd stop{p};
        const std::string design = WaitForShown("Tintora");
        ASSERT_FALSE(design.empty()) << ReadFile(p.stderrPath);
        if (!windowManager) {
            ASSERT_TRUE(ReadWindowPlace(design, plain));
        } else {
            WaitForPlace(design, framed, [&](const WindowPlace& f) {
                return f.frame != f.client && f.client.width == plain.client.width &&
                       f.client.height == plain.client.height;
            });
            EXPECT_EQ(plain.client.height, framed.client.height) << framed;
            EXPECT_EQ(plain.client.width, framed.client.width) << framed;
            Screenshot("window_geometry_first_start_openbox");
        }
        ASSERT_EQ(0, Quit(p)) << ReadFile(p.stderrPath);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, StartAfterStart, ::testing::ValuesIn(kScreens),
                         [](const auto& info) { return TestCaseName(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Entries, StoredSizes, ::testing::ValuesIn(kStoredSizes),
                         [](const auto& info) { return TestCaseName(info.param.name); });

} // namespace window_geometry_test

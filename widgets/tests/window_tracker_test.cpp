#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/display.h>
#include <wx/frame.h>

#include "gui_support.h"
#include "widgets/file_dialog.h"
#include "widgets/settings.h"
#include "widgets/window_tracker.h"

// This file's own names: test files are compiled together in batches.
namespace window_tracker_test {

using namespace Velbrook;

using Step = TrackedGeometry::Step;

// Runs the toolkit's events until `condition` holds, or for at most
// `seconds` (a safety net); whether it holds.
template <class F>
bool PumpUntil(F condition, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < end)
        WidgetsTest::Pump(20);
    return condition();
}

// The stored text of the window tracked as "main", read back from the
// configuration file.
std::string StoredMain()
{
    ResetGlobalConfig();
    wxString text;
    GetGlobalConfig()->Read("windows/main", &text);
    ResetGlobalConfig();
    return std::string(text.utf8_str().data());
}

// Shows the tracked frame and runs the toolkit's events until its stored
// place was given at the first paint; then recording resumes at the
// answer, or (without a window manager none need come) when the test ends
// the wait. Whether the tracker records again.
bool ShowAndAnswer(wxVelbrookWindowTracker& tracker, wxFrame* frame)
{
    frame->Show();
    const TrackedGeometry* entry = tracker.Find(frame);
    if (!entry || !PumpUntil([&] { return entry->tracking || entry->wait != TrackedGeometry::Wait::None; }))
        return false;
    if (!entry->tracking)
        tracker.EndWait(frame);
    return entry->tracking;
}

// The primary display's work area, as the tracker fits sizes into it.
wxRect WorkArea()
{
    return wxDisplay().GetClientArea();
}

TEST(TrackedGeometry, ParsesFormatsAndKeepsNormalGeometryWhenMaximised)
{
    TrackedGeometry g;
    EXPECT_TRUE(g.Restore("10,20 800x600 0"));
    EXPECT_FALSE(g.tracking);
    EXPECT_EQ(g.Format(), "10,20 800x600 0");
    const char* ignored[] = {"10,20 0x600 0", "10,20 800x600", "garbage", "10,20 800x-5 1", ""};
    for (const char* text : ignored) {
        TrackedGeometry h;
        EXPECT_FALSE(h.Restore(text)) << text;
        EXPECT_TRUE(h.tracking);
    }
    TrackedGeometry older;
    EXPECT_TRUE(older.Restore("1,2,300,400,7", true));
    EXPECT_TRUE(older.maximised);

    TrackedGeometry m;
    m.Observe(false, false, 5, 6, 700, 500);
    m.Observe(true, false, 0, 0, 1600, 1200);
    m.Observe(false, true, -32000, -32000, 10, 10);
    m.Observe(true, false, 0, 0, 1600, 1200);
    EXPECT_EQ(m.Format(), "5,6 700x500 1");
    TrackedGeometry far;
    EXPECT_TRUE(far.Restore("-5000,9000 300x200 0"));
    EXPECT_EQ(far.x, -5000);
}

// A stored size never exceeds the work area; the position stays as stored.
TEST(TrackedGeometry, StoredSizesAreFittedIntoTheWorkArea)
{
    struct Row {
        const char* stored;
        const char* restored;
    };
    const Row rows[] = {
        {"0,0 40000x40000 0", "0,0 1600x1170 0"},       // huge
        {"10,20 1601x1171 0", "10,20 1600x1170 0"},     // one pixel larger each way
        {"10,20 1601x600 0", "10,20 1600x600 0"},       // wider only
        {"10,20 1600x1170 0", "10,20 1600x1170 0"},     // exactly the work area: kept
        {"-5,7 40000x40000 1", "-5,7 1600x1170 1"},     // a huge normal size stored maximised
        {"-5000,9000 300x200 0", "-5000,9000 300x200 0"}, // outside every display: as stored
    };
    for (const Row& row : rows) {
        TrackedGeometry g;
        ASSERT_TRUE(g.Restore(row.stored)) << row.stored;
        g.FitInto(1600, 1170);
        EXPECT_EQ(g.Format(), row.restored) << row.stored;
    }
}

// The orders in which a window manager's answer to a restore may come: the
// notifications before it are not recorded, a window restored maximised is
// maximised once its normal place has gone out, and a wait that runs out
// ends the waiting.
TEST(TrackedGeometry, NothingIsRecordedBetweenTheRestoreAndTheWindowManagersAnswer)
{
    const WindowState created{false, false, 262, 174, 1075, 805};
    const WindowState asked{false, false, 100, 100, 1058, 832};
    const WindowState maximised{true, false, -1, -1, 1600, 1134};
    const WindowState moved{false, false, 300, 90, 1100, 850};
    enum Kind { Notify, Paint, WaitEnd };
    struct Input {
        Kind kind;
        WindowState state;
        Step step;             // what the caller is to do
        const char* stored;    // what would be stored now
        bool tracking;
    };
    struct Row {
        const char* name;
        const char* stored;
        std::vector<Input> inputs;
    };
    const char* kMax = "100,100 1058x832 1";
    const char* kNormal = "100,100 1058x832 0";
    const Row rows[] = {
        {"maximised: the answer to the move carries the created size",
         kMax,
         {{Notify, created, Step::None, kMax, false},
          {Paint, {}, Step::Maximise, kMax, false},
          {Notify, created, Step::None, kMax, false},
          {Notify, maximised, Step::None, kMax, true},
          {Paint, {}, Step::None, kMax, true},
          {Notify, asked, Step::None, kNormal, true}}},
        {"maximised: reported at its place before the next paint",
         kMax,
         {{Notify, asked, Step::Maximise, kMax, false},
          {Paint, {}, Step::None, kMax, false},
          {Notify, asked, Step::None, kMax, false},
          {Notify, maximised, Step::None, kMax, true}}},
        {"maximised: no paint and no answer",
         kMax,
         {{WaitEnd, {}, Step::Maximise, kMax, false},
          {Notify, created, Step::None, kMax, false},
          {WaitEnd, {}, Step::None, kMax, true},
          {Notify, created, Step::None, "262,174 1075x805 0", true}}},
        {"normal: the created size, then the next paint",
         kNormal,
         {{Notify, created, Step::None, kNormal, false},
          {Paint, {}, Step::None, kNormal, true},
          {Notify, moved, Step::None, "300,90 1100x850 0", true},
          {Paint, {}, Step::None, "300,90 1100x850 0", true}}},
        {"normal: the created size, then reported at its place",
         kNormal,
         {{Notify, created, Step::None, kNormal, false},
          {Notify, maximised, Step::None, kNormal, false},
          {Notify, asked, Step::None, kNormal, true},
          {Notify, moved, Step::None, "300,90 1100x850 0", true}}},
        {"normal: no answer",
         kNormal,
         {{Notify, created, Step::None, kNormal, false},
          {WaitEnd, {}, Step::None, kNormal, true},
          {Notify, moved, Step::None, "300,90 1100x850 0", true},
          {WaitEnd, {}, Step::None, "300,90 1100x850 0", true}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TrackedGeometry g;
        g.Observe(false, false, created.x, created.y, created.width, created.height);
        ASSERT_TRUE(g.Restore(row.stored));
        // Until the first paint a restore is pending: nothing is recorded.
        EXPECT_EQ(g.Notified(created), Step::None);
        EXPECT_EQ(g.WaitEnded(), Step::None);
        EXPECT_EQ(g.Format(), row.stored);
        g.Asked(asked);
        EXPECT_FALSE(g.tracking);
        int n = 0;
        for (const Input& input : row.inputs) {
            ++n;
            const Step step = input.kind == Notify ? g.Notified(input.state)
                              : input.kind == Paint ? g.Painted()
                                                    : g.WaitEnded();
            EXPECT_EQ(step, input.step) << "input " << n;
            EXPECT_EQ(g.Format(), input.stored) << "input " << n;
            EXPECT_EQ(g.tracking, input.tracking) << "input " << n;
        }
    }
}

TEST(FileDialog, Wildcards)
{
    const FileType three[] = {{"A", "*.a"}, {"B", "*.b"}, {"C", "*.c"}};
    EXPECT_EQ(BuildWildcard(three, 3),
              "All supported files (*.a;*.b;*.c)|*.a;*.b;*.c|A (*.a)|*.a|B (*.b)|*.b|C (*.c)|*.c|All files|*");
    EXPECT_EQ(BuildWildcard(three, 1), "A (*.a)|*.a|All files|*");
}

TEST(WindowTracker, RestoresAndStoresGeometry)
{
    REQUIRE_DISPLAY();
    WidgetsTest::UsePrivateConfig("tracker");
    GetGlobalConfig()->Write("windows/main", "30,40 500x300 0");
    wxVelbrookWindowTracker tracker(0);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tracked", wxPoint(0, 0), wxSize(200, 100));
    EXPECT_TRUE(tracker.TrackWindowSize("main", frame));
    EXPECT_TRUE(tracker.TrackWindowSize("main", frame));
    ASSERT_NE(tracker.Find(frame), nullptr);
    EXPECT_FALSE(tracker.Find(frame)->tracking);
    ASSERT_TRUE(ShowAndAnswer(tracker, frame));
    EXPECT_EQ(frame->GetSize(), wxSize(500, 300));
    WidgetsTest::Screenshot(frame, "window_tracker");
    frame->SetSize(520, 310);
    WidgetsTest::Pump(200);
    frame->Destroy();
    WidgetsTest::Pump(100);
    EXPECT_EQ(tracker.Find(frame), nullptr);
    ResetGlobalConfig();
    wxString text;
    ASSERT_TRUE(GetGlobalConfig()->Read("windows/main", &text));
    EXPECT_TRUE(text.EndsWith("520x310 0")) << text;
    ResetGlobalConfig();
}

// A stored size larger than the work area of the display that holds the
// stored position (of the primary display when none does) is restored
// within it, and what is written back at the end is the fitted size: a bad
// entry costs one normal start.
TEST(WindowTracker, AStoredSizeLargerThanTheWorkAreaIsFittedAndNotWrittenBack)
{
    REQUIRE_DISPLAY();
    const wxRect area = WorkArea();
    const std::string w = std::to_string(area.width), h = std::to_string(area.height);
    const std::string at = std::to_string(area.x + 10) + "," + std::to_string(area.y + 20) + " ";
    const wxPoint far(area.x + area.width + 3000, area.y + 20);
    ASSERT_EQ(wxDisplay::GetFromPoint(far), wxNOT_FOUND);
    const std::string nowhere = std::to_string(far.x) + "," + std::to_string(far.y) + " ";
    struct Row {
        const char* name;
        std::string stored;
        std::string restored;
    };
    const Row rows[] = {
        {"huge", at + "40000x40000 0", at + w + "x" + h + " 0"},
        {"one pixel larger", at + std::to_string(area.width + 1) + "x" + std::to_string(area.height + 1) + " 0",
         at + w + "x" + h + " 0"},
        {"exactly the work area", at + w + "x" + h + " 0", at + w + "x" + h + " 0"},
        {"a huge normal size stored maximised", at + "40000x40000 1", at + w + "x" + h + " 1"},
        // A monitor since unplugged: the primary display's work area.
        {"huge at a place on no display", nowhere + "40000x40000 0", nowhere + w + "x" + h + " 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WidgetsTest::UsePrivateConfig("tracker-fit");
        GetGlobalConfig()->Write("windows/main", wxString::FromUTF8(row.stored));
        wxVelbrookWindowTracker tracker(0);
        auto* frame = new wxFrame(nullptr, wxID_ANY, "fitted", wxPoint(0, 0), wxSize(200, 100));
        ASSERT_TRUE(tracker.TrackWindowSize("main", frame));
        if (row.stored.back() == '0') {
            ASSERT_TRUE(ShowAndAnswer(tracker, frame));
        } else {
            // Closed while it waits for its maximise.
            frame->Show();
            ASSERT_TRUE(PumpUntil([&] { return tracker.Find(frame)->wait != TrackedGeometry::Wait::None; }));
        }
        const wxSize client = frame->GetClientSize();
        EXPECT_LE(client.x, area.width);
        EXPECT_LE(client.y, area.height);
        frame->Destroy();
        WidgetsTest::Pump(50);
        EXPECT_EQ(StoredMain(), row.restored);
    }
}

// A size event between the restore and the window manager's maximise (the
// answer to the move still carries the size the window was created with,
// and the window is not maximised yet) is not recorded: the window closed
// then stores the restored place, maximised.
TEST(WindowTracker, ASizeEventBetweenTheRestoreAndTheMaximiseIsNotRecorded)
{
    REQUIRE_DISPLAY();
    WidgetsTest::UsePrivateConfig("tracker-order");
    GetGlobalConfig()->Write("windows/main", "100,100 500x300 1");
    wxVelbrookWindowTracker tracker(0);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "ordered", wxPoint(0, 0), wxSize(200, 100));
    // Bound before the tracker's own paint handler, so it runs after it:
    // each paint is followed at once, before any answer of the window
    // manager could come, by the size and move events such an answer sends.
    int paints = 0;
    frame->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
        event.Skip();
        ++paints;
        wxSizeEvent size(wxSize(200, 100), frame->GetId());
        size.SetEventObject(frame);
        frame->ProcessWindowEvent(size);
        wxMoveEvent move(wxPoint(0, 0), frame->GetId());
        move.SetEventObject(frame);
        frame->ProcessWindowEvent(move);
    });
    ASSERT_TRUE(tracker.TrackWindowSize("main", frame));
    frame->Show();
    ASSERT_TRUE(PumpUntil([&] { return paints >= 2; }));
    EXPECT_FALSE(frame->IsMaximized());
    EXPECT_FALSE(tracker.Find(frame)->tracking);
    frame->Destroy();
    WidgetsTest::Pump(50);
    EXPECT_EQ(StoredMain(), "100,100 500x300 1");
}

// The toolkit reports the moves of a hidden window (the program hides its
// windows before it ends, and a window manager takes their frames away
// meanwhile): they are not recorded.
TEST(WindowTracker, MovesOfAHiddenWindowAreNotRecorded)
{
    REQUIRE_DISPLAY();
    WidgetsTest::UsePrivateConfig("tracker-hidden");
    GetGlobalConfig()->Write("windows/main", "30,40 500x300 0");
    wxVelbrookWindowTracker tracker(0);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "hidden", wxPoint(0, 0), wxSize(200, 100));
    ASSERT_TRUE(tracker.TrackWindowSize("main", frame));
    ASSERT_TRUE(ShowAndAnswer(tracker, frame));
    int hiddenMoves = 0;
    frame->Bind(wxEVT_MOVE, [&](wxMoveEvent& event) {
        event.Skip();
        if (!frame->IsShown())
            ++hiddenMoves;
    });
    frame->Hide();
    frame->Move(300, 200);
    WidgetsTest::Pump(50);
    EXPECT_GT(hiddenMoves, 0);
    frame->Destroy();
    WidgetsTest::Pump(50);
    EXPECT_EQ(StoredMain(), "30,40 500x300 0");
}

TEST(WindowTracker, RefusesChildWindows)
{
    REQUIRE_DISPLAY();
    wxVelbrookWindowTracker tracker;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "parent");
    auto* child = new wxWindow(frame, wxID_ANY);
    {
        wxLogNull quiet;
        wxAssertHandler_t previous = wxSetAssertHandler(nullptr);
        EXPECT_FALSE(tracker.TrackWindowSize("child", child));
        wxSetAssertHandler(previous);
    }
    frame->Destroy();
    WidgetsTest::Pump(50);
}

} // namespace window_tracker_test

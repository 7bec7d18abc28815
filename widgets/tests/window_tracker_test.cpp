#include <gtest/gtest.h>
#include <wx/config.h>
#include <wx/frame.h>

#include "gui_support.h"
#include "widgets/file_dialog.h"
#include "widgets/settings.h"
#include "widgets/window_tracker.h"

// This file's own names: test files are compiled together in batches.
namespace window_tracker_test {

using namespace Velbrook;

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
    wxVelbrookWindowTracker tracker;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "tracked", wxPoint(0, 0), wxSize(200, 100));
    EXPECT_TRUE(tracker.TrackWindowSize("main", frame));
    EXPECT_TRUE(tracker.TrackWindowSize("main", frame));
    ASSERT_NE(tracker.Find(frame), nullptr);
    EXPECT_FALSE(tracker.Find(frame)->tracking);
    frame->Show();
    WidgetsTest::Pump(400);
    EXPECT_TRUE(tracker.Find(frame)->tracking);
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

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "gui_support.h"
#include "widgets/viewer.h"

using namespace Velbrook;
using namespace Velbrook::Viewer;

namespace {

const Quantity::QUnit kInch(Quantity::Inch);

// Makes rasters of a given image size, and renders one red layer of
// 200 x 100 pixels once released.
class GateRenderer : public Renderer {
public:
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    double imageW = 6, imageH = 3;

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }

    void CreateItem(std::shared_ptr<Item>& out, const std::shared_ptr<ViewerHost>& viewer,
                    const std::shared_ptr<Renderer>& self, const boost::any& source) override
    {
        auto raster = std::make_shared<Raster>(viewer, source, self);
        raster->SetImageSize(Dimension(imageW, imageH, kInch));
        out = raster;
    }

    bool DoRender(const std::shared_ptr<RenderInfo>& info, Queue::Job& job) override
    {
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!open && !job.ShouldCancel())
                cv.wait_for(lock, std::chrono::milliseconds(20));
        }
        auto item = std::dynamic_pointer_cast<Raster>(info->params->item.lock());
        if (!item)
            return false;
        auto rgb = std::make_shared<std::vector<unsigned char>>(200 * 100 * 3);
        for (std::size_t i = 0; i < rgb->size(); i += 3)
            (*rgb)[i] = 220, (*rgb)[i + 1] = 30, (*rgb)[i + 2] = 30;
        item->Holder().SetLayerImage(Key("color"), rgb, 200, 100, info->params);
        item->Holder().Compose({{Key(""), *wxWHITE}}, true);
        return true;
    }
};

wxImage Capture(wxWindow* window)
{
    return WidgetsTest::CaptureWindow(window);
}

bool Near(const wxImage& image, int x, int y, int r, int g, int b, int tolerance = 8)
{
    return std::abs(image.GetRed(x, y) - r) <= tolerance && std::abs(image.GetGreen(x, y) - g) <= tolerance &&
           std::abs(image.GetBlue(x, y) - b) <= tolerance;
}

double X(const Dimension& d)
{
    return d.GetHorizontalValue(kInch);
}

double Y(const Dimension& d)
{
    return d.GetVerticalValue(kInch);
}

} // namespace

TEST(ViewerWindow, PlaceholderThenComposedViewOnMediumGridAndRulers)
{
    REQUIRE_DISPLAY();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(1000, 0), wxSize(600, 800));
    // (Placed apart from the windows of the other GUI tests, which may run
    // at the same time on the same display.)
    std::vector<ViewerEventInfo> events;
    frame->Bind(EVT_VIEWER, [&events](ViewerEvent& event) { events.push_back(event.GetInfo()); });
    auto* viewer = new wxViewer(frame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(viewer, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Show();
    WidgetsTest::Pump(200);
    viewer->SetMediumSize(14, 18);
    WidgetsTest::Pump(100);
    ASSERT_GT(viewer->GetZoom(), 0);

    auto renderer = std::make_shared<GateRenderer>();
    viewer->AddRenderer(renderer);
    auto display = std::make_shared<DisplayParams>();
    display->AddLayer(Key(""), LayerInfo(Key("color"), 0, 1.0));
    auto render = std::make_shared<RenderParams>();
    render->views = {Key("")};
    viewer->ReplaceItem(boost::any(std::string("test.png")), display, render, 0);
    ASSERT_EQ(viewer->GetItemCount(), 1u);
    std::shared_ptr<Item> item = viewer->GetItem(0);
    ASSERT_EQ(viewer->GetCurrentItem(), item);
    // Selected with notice: kind 0 reached the parent at once.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, 0);
    EXPECT_EQ(events.back().item, item);
    // Auto-placed at its image size, centred.
    EXPECT_NEAR(X(item->GetPosition()), 4.0, 1e-9);
    EXPECT_NEAR(Y(item->GetPosition()), 7.5, 1e-9);
    item->SetPosition(Dimension(2.0, 3.0, kInch));
    WidgetsTest::Pump(300);
    const double zoom = viewer->GetZoom();
    const wxPoint o = viewer->GetMediumOrigin();
    ViewerGeometry::Rect r = item->GetPixelRect();
    EXPECT_EQ(r.x, static_cast<int>(2 * zoom + 0.5));
    wxImage shot = Capture(viewer);
    WidgetsTest::Screenshot(viewer, "viewer_loading");
    // The placeholder: light gray at the item's corner, cyan around the text.
    EXPECT_TRUE(Near(shot, o.x + r.x + 3, o.y + r.y + 3, 211, 211, 211)) << shot.GetRed(o.x + r.x + 3, o.y + r.y + 3);
    bool cyan = false;
    for (int x = o.x + r.x; x < o.x + r.x + r.w && !cyan; ++x)
        cyan = Near(shot, x, o.y + r.y + r.h / 2, 0, 255, 255);
    EXPECT_TRUE(cyan);

    renderer->Open();
    for (int i = 0; i < 200 && !item->IsRendered(); ++i)
        WidgetsTest::Pump(25);
    ASSERT_TRUE(item->IsRendered());
    WidgetsTest::Pump(100);
    auto raster = std::dynamic_pointer_cast<Raster>(item);
    ImageHolder::ComposedView composed;
    ASSERT_TRUE(raster->Holder().GetComposedView(Key(""), composed));
    EXPECT_EQ(composed.image.GetRed(0, 0), 220);
    // Events: 3 (render starting), 1 (views composed), 4 with 1.0 and the item.
    auto has = [&events](int kind) {
        return std::any_of(events.begin(), events.end(), [kind](const ViewerEventInfo& e) { return e.kind == kind; });
    };
    EXPECT_TRUE(has(3));
    EXPECT_TRUE(has(1));
    auto done = std::find_if(events.begin(), events.end(),
                             [](const ViewerEventInfo& e) { return e.kind == 4 && e.value == 1.0; });
    ASSERT_NE(done, events.end());
    EXPECT_EQ(done->item, item);
    WidgetsTest::Pump(200);
    shot = Capture(viewer);
    WidgetsTest::Screenshot(viewer, "viewer_rendered");
    // The composed view inside the item, the white medium beside it, the
    // grey surround outside the medium.
    EXPECT_TRUE(Near(shot, o.x + r.x + r.w / 2, o.y + r.y + r.h / 3, 220, 30, 30));
    EXPECT_TRUE(Near(shot, o.x + 10, o.y + viewer->GetMediumPixels().y - 10, 255, 255, 255));
    const int mediumRight = o.x + viewer->GetMediumPixels().x;
    if (mediumRight + 3 < shot.GetWidth()) {
        EXPECT_TRUE(Near(shot, mediumRight + 3, o.y + 10, 0xc0, 0xc0, 0xc0, 40));
    }
    // A grid line at one inch (dashed: look along it for black).
    const int gy = o.y + static_cast<int>(1 * zoom + 0.5);
    bool black = false;
    for (int x = o.x + 1; x < o.x + 60 && !black; ++x)
        black = Near(shot, x, gy, 0, 0, 0, 40);
    EXPECT_TRUE(black);
    // A major ruler tick at one inch on the top ruler.
    const int tx = o.x + static_cast<int>(zoom + 0.5);
    bool tick = false;
    for (int dx = -1; dx <= 1 && !tick; ++dx)
        tick = Near(shot, tx + dx, 3, 0, 0, 0, 40);
    EXPECT_TRUE(tick);
    EXPECT_GT(viewer->GetCachedLabelCount(), 0u);

    // Dragging the item by 40 pixels moves it by 40 / zoom.
    const double x0 = X(item->GetPosition());
    const int px0 = item->GetPixelRect().x;
    wxUIActionSimulator sim;
    const wxPoint start = viewer->ClientToScreen(wxPoint(o.x + r.x + r.w / 2, o.y + r.y + r.h / 2));
    sim.MouseMove(start);
    WidgetsTest::Pump(50);
    sim.MouseDown();
    WidgetsTest::Pump(50);
    for (int step = 1; step <= 4; ++step) {
        sim.MouseMove(start.x + step * 10, start.y);
        WidgetsTest::Pump(50);
    }
    WidgetsTest::Screenshot(viewer, "viewer_moving");
    sim.MouseUp();
    WidgetsTest::Pump(100);
    EXPECT_EQ(item->GetPixelRect().x - px0, 40);
    EXPECT_NEAR(X(item->GetPosition()) - x0, 40.0 / zoom, 0.5 / zoom);
    EXPECT_TRUE(item->IsShown());
    EXPECT_FALSE(item->IsDragging());
    WidgetsTest::Screenshot(viewer, "viewer_moved");

    // Shift-resizing by the bottom-right handle keeps the aspect.
    r = item->GetPixelRect();
    const double aspect = double(r.w) / r.h;
    const wxPoint corner = viewer->ClientToScreen(wxPoint(o.x + r.x + r.w - 1, o.y + r.y + r.h - 1));
    sim.MouseMove(corner);
    WidgetsTest::Pump(50);
    sim.KeyDown(WXK_SHIFT);
    sim.MouseDown();
    WidgetsTest::Pump(50);
    for (int step = 1; step <= 4; ++step) {
        sim.MouseMove(corner.x + step * 15, corner.y + step * 2);
        WidgetsTest::Pump(50);
    }
    sim.MouseUp();
    sim.KeyUp(WXK_SHIFT);
    WidgetsTest::Pump(100);
    const ViewerGeometry::Rect resized = item->GetPixelRect();
    EXPECT_GT(resized.w, r.w + 20);
    EXPECT_NEAR(double(resized.w) / resized.h, aspect, 0.05);
    WidgetsTest::Screenshot(viewer, "viewer_resized");

    // Delete removes the current item, which is cleared first (kind 0
    // without item).
    events.clear();
    viewer->SetFocus();
    WidgetsTest::Pump(50);
    sim.Char(WXK_DELETE);
    WidgetsTest::Pump(100);
    EXPECT_EQ(viewer->GetItemCount(), 0u);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front().kind, 0);
    EXPECT_FALSE(events.front().item);

    viewer->Destroy();
    frame->Destroy();
    WidgetsTest::Pump(50);
}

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

// Makes one red layer of 200 x 100 pixels once released.
class GateRenderer : public Renderer {
public:
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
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

} // namespace

TEST(ViewerWindow, PlaceholderThenComposedViewOnMediumGridAndRulers)
{
    REQUIRE_DISPLAY();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(1000, 0), wxSize(600, 800));
    // (Placed apart from the windows of the other GUI tests, which may run
    // at the same time on the same display.)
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
    auto item = std::make_shared<Raster>(renderer, boost::any(std::string("test.png")));
    item->x = 2, item->y = 3, item->w = 6, item->h = 3;
    auto display = std::make_shared<DisplayParams>();
    display->AddLayer(Key(""), LayerInfo(Key("color"), 0, 1.0));
    auto render = std::make_shared<RenderParams>();
    render->views = {Key("")};
    viewer->AddItem(item, display, render);
    WidgetsTest::Pump(300);
    const double zoom = viewer->GetZoom();
    const wxPoint o = viewer->GetMediumOrigin();
    const ViewerGeometry::Rect r = viewer->PixelRect(*item);
    wxImage shot = Capture(viewer);
    WidgetsTest::Screenshot(viewer, "viewer_loading");
    // The placeholder: light gray at the item's corner, cyan around the text.
    EXPECT_TRUE(Near(shot, o.x + r.x + 3, o.y + r.y + 3, 211, 211, 211)) << shot.GetRed(o.x + r.x + 3, o.y + r.y + 3);
    bool cyan = false;
    for (int x = o.x + r.x; x < o.x + r.x + r.w && !cyan; ++x)
        cyan = Near(shot, x, o.y + r.y + r.h / 2, 0, 255, 255);
    EXPECT_TRUE(cyan);

    renderer->Open();
    for (int i = 0; i < 200 && !item->rendered; ++i)
        WidgetsTest::Pump(25);
    ASSERT_TRUE(item->rendered);
    ImageHolder::ComposedView composed;
    ASSERT_TRUE(item->Holder().GetComposedView(Key(""), composed)) << item->Holder().LayerCount() << " layers, "
                                                                   << item->Holder().GetUpdatedViews().size();
    EXPECT_EQ(composed.image.GetRed(0, 0), 220);
    EXPECT_TRUE(wxBitmap(composed.image).IsOk());
    WidgetsTest::Pump(200);
    shot = Capture(viewer);
    WidgetsTest::Screenshot(viewer, "viewer_rendered");
    // The composed view inside the item, the white medium beside it, the
    // grey surround outside the medium.
    EXPECT_TRUE(Near(shot, o.x + r.x + r.w / 2, o.y + r.y + r.h / 3, 220, 30, 30));
    EXPECT_TRUE(Near(shot, o.x + 10, o.y + viewer->GetMediumPixels().y - 10, 255, 255, 255));
    const int mediumRight = o.x + viewer->GetMediumPixels().x;
    if (mediumRight + 3 < shot.GetWidth()) {
        EXPECT_FALSE(Near(shot, mediumRight + 3, o.y + 10, 255, 255, 255));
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

    // Dragging the item by 40 pixels moves it by 40 / zoom.
    const double x0 = item->x;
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
    sim.MouseUp();
    WidgetsTest::Pump(100);
    EXPECT_NEAR(item->x - x0, 40.0 / zoom, 1.0 / zoom);
    WidgetsTest::Screenshot(viewer, "viewer_moved");

    frame->Destroy();
    WidgetsTest::Pump(50);
}

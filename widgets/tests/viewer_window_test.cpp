#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <set>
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

// This file's own names: test files are compiled together in batches.
namespace viewer_window_test {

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
    // A re-render of the resized item may report its views (kind 3) in
    // between: look for the clearing event itself.
    const auto cleared = std::find_if(events.begin(), events.end(),
                                      [](const ViewerEventInfo& e) { return e.kind == 0; });
    ASSERT_NE(cleared, events.end());
    EXPECT_FALSE(cleared->item);

    viewer->Destroy();
    frame->Destroy();
    WidgetsTest::Pump(50);
}

namespace {

// A frame at a fixed place with a viewer filling a client area of w x h.
struct ViewerFrame {
    wxFrame* frame = nullptr;
    wxViewer* viewer = nullptr;
    std::vector<ViewerEventInfo> events;

    ViewerFrame(int w, int h)
    {
        frame = new wxFrame(nullptr, wxID_ANY, "viewer", wxPoint(1000, 0), wxDefaultSize);
        frame->Bind(EVT_VIEWER, [this](ViewerEvent& event) { events.push_back(event.GetInfo()); });
        viewer = new wxViewer(frame);
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(viewer, 1, wxEXPAND);
        frame->SetSizer(sizer);
        frame->SetClientSize(w, h);
        frame->Show();
        WidgetsTest::Pump(200);
    }
    ~ViewerFrame()
    {
        viewer->Destroy();
        frame->Destroy();
        WidgetsTest::Pump(50);
    }
};

bool Dark(const wxImage& image, int x, int y)
{
    return x >= 0 && y >= 0 && x < image.GetWidth() && y < image.GetHeight() && image.GetRed(x, y) < 80 &&
           image.GetGreen(x, y) < 80 && image.GetBlue(x, y) < 80;
}

// Renders by a script: 0 a layer of 200 x 100 pixels whose pixel (x, y) is
// (x, y, 200); 1 throws a standard exception; 2 throws an int; 3 fails.
class ScriptRenderer : public Renderer {
public:
    std::atomic<int> next{0};
    std::atomic<int> done{0};

    void CreateItem(std::shared_ptr<Item>& out, const std::shared_ptr<ViewerHost>& viewer,
                    const std::shared_ptr<Renderer>& self, const boost::any& source) override
    {
        auto raster = std::make_shared<Raster>(viewer, source, self);
        raster->SetImageSize(Dimension(2.0, 1.0, kInch));
        out = raster;
    }

    bool DoRender(const std::shared_ptr<RenderInfo>& info, Queue::Job&) override
    {
        struct Count {
            std::atomic<int>& n;
            ~Count() { ++n; }
        } count{done};
        switch (next.load()) {
        case 1:
            throw std::runtime_error("the renderer broke");
        case 2:
            throw 42;
        case 3:
            return false;
        default:
            break;
        }
        auto item = std::dynamic_pointer_cast<Raster>(info->params->item.lock());
        if (!item)
            return false;
        auto rgb = std::make_shared<std::vector<unsigned char>>(200 * 100 * 3);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) {
                unsigned char* p = rgb->data() + (y * 200 + x) * 3;
                p[0] = static_cast<unsigned char>(x), p[1] = static_cast<unsigned char>(y), p[2] = 200;
            }
        item->Holder().SetLayerImage(Key("color"), rgb, 200, 100, info->params);
        item->Holder().Compose({{Key(""), *wxWHITE}}, true);
        return true;
    }
};

// Adds an item of the renderer that shows the layers in the view "".
std::shared_ptr<Item> AddItemOf(wxViewer* viewer, const std::shared_ptr<Renderer>& renderer,
                                const std::vector<LayerInfo>& layers = {LayerInfo(Key("color"), 0, 1.0)})
{
    viewer->AddRenderer(renderer);
    auto display = std::make_shared<DisplayParams>();
    for (const LayerInfo& layer : layers)
        display->AddLayer(Key(""), layer);
    auto render = std::make_shared<RenderParams>();
    render->views = {Key("")};
    viewer->ReplaceItem(boost::any(std::string("item.png")), display, render, 0);
    return viewer->GetItem(0);
}

template <class Pred>
bool PumpUntil(Pred pred, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 25) {
        if (pred())
            return true;
        WidgetsTest::Pump(25);
    }
    return pred();
}

// An 8 x 6 in medium with one item of the script renderer, rendered; null
// when the render did not end within 5 s.
std::shared_ptr<Item> RenderedScriptItem(wxViewer* viewer, const std::shared_ptr<ScriptRenderer>& renderer)
{
    viewer->SetMediumSize(8, 6);
    WidgetsTest::Pump(100);
    std::shared_ptr<Item> item = AddItemOf(viewer, renderer);
    if (!item || !PumpUntil([&] { return item->IsRendered(); }))
        return nullptr;
    return item;
}

} // namespace

// The rulers and the grid at 30 pixels an inch and at 35 pixels a
// centimetre: every tick of the top and left rulers and every grid line
// where the computed positions put them, the medium's edges where its
// size puts them.
TEST(ViewerWindow, RulerTicksGridAndMediumAtComputedPixels)
{
    REQUIRE_DISPLAY();
    struct Case {
        const char* name;
        Quantity::QUnit unit;
        double mediumW, mediumH;   // in the unit
        double pixelsPerUnit;
    };
    const Case cases[] = {
        {"inch", Quantity::QUnit(Quantity::Inch), 14, 18, 30},
        {"centimetre", Quantity::QUnit(Quantity::Centimetre), 10, 8, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int ruler = 25;
        ViewerFrame f(static_cast<int>(c.mediumW * c.pixelsPerUnit + 0.5) + ruler,
                      static_cast<int>(c.mediumH * c.pixelsPerUnit + 0.5) + ruler);
        wxViewer* viewer = f.viewer;
        viewer->SetDisplayUnits(c.unit);
        viewer->SetGridSize(Dimension(1.0, 1.0, c.unit));
        viewer->ShowGrid(true);
        viewer->SetMediumSize(Dimension(c.mediumW, c.mediumH, c.unit));
        WidgetsTest::Pump(200);
        const double zoom = viewer->GetZoom();
        const double perUnit = c.unit.IsMetric() ? zoom / 2.54 : zoom;
        ASSERT_NEAR(perUnit, c.pixelsPerUnit, 0.01);
        const wxPoint o = viewer->GetMediumOrigin();
        const wxSize m = viewer->GetMediumPixels();
        EXPECT_EQ(o, wxPoint(ruler, ruler));
        const wxImage shot = Capture(viewer);
        WidgetsTest::Screenshot(viewer, std::string("viewer_rulers_") + c.name);

        // Medium edges: white just inside (away from grid lines), the
        // surround (or nothing: the medium fills the client) outside.
        const int midY = o.y + static_cast<int>(perUnit / 2);
        EXPECT_TRUE(Near(shot, o.x + 2, midY, 255, 255, 255));
        EXPECT_TRUE(Near(shot, o.x + m.x - 3, midY, 255, 255, 255));
        EXPECT_TRUE(Near(shot, o.x + static_cast<int>(perUnit / 2), o.y + m.y - 3, 255, 255, 255));

        // Ticks on the top ruler's first row and the left ruler's first
        // column: exactly the computed majors and minors are dark (up to
        // the last pixel, the ruler's black outline).
        const ViewerGeometry::Ticks& t = viewer->GetTicks();
        ASSERT_GE(t.major.size(), 2u);
        // Majors every unit: 30 or 35 pixels apart.
        EXPECT_NEAR(t.major[1] - t.major[0], c.pixelsPerUnit * t.labelStep, 0.01);
        auto computed = [&t](int origin, double units, int mediumPixels, int limit) {
            std::set<int> at;
            for (std::size_t k = 0; k < t.major.size(); ++k) {
                const double offset = t.major[k];
                if (static_cast<int>(k) * t.labelStep <= units + 1e-9)
                    at.insert(static_cast<int>(origin + offset + 0.5));
                for (const auto& minor : t.minor) {
                    const int p = static_cast<int>(origin + offset + minor.first + 0.5);
                    if (p <= origin + mediumPixels)
                        at.insert(p);
                }
            }
            at.erase(at.lower_bound(limit), at.end());
            return at;
        };
        auto dark = [&shot, ruler](bool across, int limit) {
            std::set<int> at;
            for (int p = ruler; p < limit; ++p)
                if (across ? Dark(shot, p, 1) : Dark(shot, 1, p))
                    at.insert(p);
            return at;
        };
        const int width = shot.GetWidth() - 1, height = shot.GetHeight() - 1;
        EXPECT_EQ(dark(true, width), computed(o.x, c.mediumW, m.x, width));
        EXPECT_EQ(dark(false, height), computed(o.y, c.mediumH, m.y, height));

        // Grid lines (dashed) at the computed columns, nothing between.
        const double mw = viewer->GetMediumSize().GetHorizontalValue(kInch);
        const double gw = Dimension(1.0, 1.0, c.unit).GetHorizontalValue(kInch);
        const std::vector<int> lines = ViewerGeometry::GridLines(mw, gw, zoom);
        ASSERT_GE(lines.size(), 3u);
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            SCOPED_TRACE(i);
            int dark = 0, between = 0;
            for (int y = o.y + 1; y < o.y + m.y - 1; ++y) {
                dark += Dark(shot, o.x + lines[i], y);
                between += Dark(shot, o.x + (lines[i] + lines[i + 1]) / 2, y);
            }
            EXPECT_GT(dark, (m.y - 2) / 3);
            // Only the crossing horizontal grid lines between two columns.
            EXPECT_LE(between, static_cast<int>(c.mediumH) + 2);
        }
    }
}

// Bad input: a medium of NaN or 0 and renderers that throw anything or fail
// neither crash nor hang; the item keeps its previous images; a failed
// render's error records reach the log as "<time>:  <text>".
TEST(ViewerWindow, BadMediumAndBrokenRenderersKeepThePreviousImages)
{
    REQUIRE_DISPLAY();
    ViewerFrame f(500, 400);
    wxViewer* viewer = f.viewer;
    auto renderer = std::make_shared<ScriptRenderer>();
    std::shared_ptr<Item> item = RenderedScriptItem(viewer, renderer);
    ASSERT_TRUE(item);
    auto raster = std::dynamic_pointer_cast<Raster>(item);
    ImageHolder::ComposedView before;
    ASSERT_TRUE(raster->Holder().GetComposedView(Key(""), before));
    EXPECT_EQ(before.image.GetRed(10, 20), 10);
    EXPECT_EQ(before.image.GetGreen(10, 20), 20);

    for (int script : {1, 2, 3}) {
        SCOPED_TRACE(script);
        WidgetsTest::LogCapture log;
        renderer->next = script;
        const int done = renderer->done;
        auto render = std::make_shared<RenderParams>(*item->GetRenderParams());
        render->m_qResolution = Quantity(100.0 + script, Quantity::QUnit::DotsPerInch);   // a new render
        ASSERT_TRUE(item->SetRenderParams(render));
        ASSERT_TRUE(PumpUntil([&] { return renderer->done > done; }));
        WidgetsTest::Pump(200);
        ImageHolder::ComposedView after;
        ASSERT_TRUE(raster->Holder().GetComposedView(Key(""), after));
        EXPECT_EQ(after.image.GetRed(10, 20), 10);
        EXPECT_EQ(after.image.GetGreen(10, 20), 20);
        if (script == 1) {
            EXPECT_NE(log.text.find(":  "), std::string::npos) << log.text;
            EXPECT_NE(log.text.find("the renderer broke"), std::string::npos) << log.text;
        }
    }
    // Media of NaN and 0: laid out as nothing, painted without a crash.
    for (const Dimension& medium :
         {Dimension(std::nan(""), 6.0, kInch), Dimension(0.0, 0.0, kInch), Dimension(8.0, -1.0, kInch)}) {
        viewer->SetMediumSize(medium);
        WidgetsTest::Pump(100);
        EXPECT_EQ(viewer->GetMediumSize().GetHorizontalValue(kInch), 0.0);
        viewer->Refresh();
        viewer->Update();
        WidgetsTest::Pump(50);
    }
    viewer->SetMediumSize(8, 6);
    WidgetsTest::Pump(200);
    const wxImage shot = Capture(viewer);
    const wxPoint o = viewer->GetMediumOrigin();
    const ViewerGeometry::Rect r = item->GetPixelRect();
    // The kept image is painted again: blue channel 200 inside the item.
    EXPECT_TRUE(Near(shot, o.x + r.x + r.w / 2, o.y + r.y + r.h / 2, shot.GetRed(o.x + r.x + r.w / 2, o.y + r.y + r.h / 2),
                     shot.GetGreen(o.x + r.x + r.w / 2, o.y + r.y + r.h / 2), 200, 8));
    WidgetsTest::Screenshot(viewer, "viewer_after_bad_input");
}

// Colour picking through the window: a click at (50, 25) of an item of
// 101 x 51 pixels reports the layer's colour there and (0.505, 0.51).
TEST(ViewerWindow, PickReportsTheColourAndTheRelativePosition)
{
    REQUIRE_DISPLAY();
    ViewerFrame f(500, 400);
    wxViewer* viewer = f.viewer;
    auto renderer = std::make_shared<ScriptRenderer>();
    std::shared_ptr<Item> item = RenderedScriptItem(viewer, renderer);
    ASSERT_TRUE(item);
    const double zoom = viewer->GetZoom();
    item->SetPosition(Dimension(40 / zoom, 30 / zoom, kInch));
    item->SetSize(Dimension(101 / zoom, 51 / zoom, kInch));
    WidgetsTest::Pump(200);
    const ViewerGeometry::Rect r = item->GetPixelRect();
    ASSERT_EQ(r.w, 101);
    ASSERT_EQ(r.h, 51);
    InteractionMode mode;
    mode.kind = 4;
    mode.layer = Key("color");
    mode.cursor = wxCursor(wxCURSOR_CROSS);
    ASSERT_TRUE(viewer->SetViewCursor(mode));
    f.events.clear();
    const wxPoint o = viewer->GetMediumOrigin();
    wxUIActionSimulator sim;
    sim.MouseMove(viewer->ClientToScreen(wxPoint(o.x + r.x + 50, o.y + r.y + 25)));
    WidgetsTest::Pump(100);
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] {
        return std::any_of(f.events.begin(), f.events.end(), [](const ViewerEventInfo& e) { return e.kind == 2; });
    }));
    const auto pick = std::find_if(f.events.begin(), f.events.end(), [](const ViewerEventInfo& e) { return e.kind == 2; });
    EXPECT_EQ(pick->item, item);
    ASSERT_TRUE(pick->found);
    EXPECT_EQ(pick->red, 50);
    EXPECT_EQ(pick->green, 25);
    EXPECT_EQ(pick->blue, 200);
    EXPECT_NEAR(pick->position.GetHorizontal().GetValue(), 0.505, 1e-12);
    EXPECT_NEAR(pick->position.GetVertical().GetValue(), 0.51, 1e-12);
    EXPECT_EQ(viewer->GetInteraction().kind, 0);
}

// A render that finishes after its item left the list acts on nothing: no
// views-composed event, nothing drawn, no crash.
TEST(ViewerWindow, ARenderFinishingAfterItsItemWasDeletedPostsNothing)
{
    REQUIRE_DISPLAY();
    ViewerFrame f(500, 400);
    wxViewer* viewer = f.viewer;
    viewer->SetMediumSize(8, 6);
    WidgetsTest::Pump(100);
    auto renderer = std::make_shared<GateRenderer>();
    std::shared_ptr<Item> item = AddItemOf(viewer, renderer);
    ASSERT_TRUE(item);
    ASSERT_TRUE(PumpUntil([&] {
        return std::any_of(f.events.begin(), f.events.end(), [](const ViewerEventInfo& e) { return e.kind == 3; });
    }));
    viewer->DeleteItem(item);
    f.events.clear();
    renderer->Open();
    WidgetsTest::Pump(1000);
    for (const ViewerEventInfo& e : f.events)
        EXPECT_NE(e.kind, 1) << "a views-composed event for a deleted item";
    EXPECT_EQ(viewer->GetItemCount(), 0u);
    EXPECT_FALSE(item->IsRendered());
}

namespace {

// Makes two solid layers: "a" (200, 100, 50) and "b" (100, 200, 250).
class TwoLayerRenderer : public ScriptRenderer {
public:
    bool DoRender(const std::shared_ptr<RenderInfo>& info, Queue::Job&) override
    {
        auto item = std::dynamic_pointer_cast<Raster>(info->params->item.lock());
        if (!item)
            return false;
        auto solid = [](unsigned char r, unsigned char g, unsigned char b) {
            auto rgb = std::make_shared<std::vector<unsigned char>>(200 * 100 * 3);
            for (std::size_t i = 0; i < rgb->size(); i += 3)
                (*rgb)[i] = r, (*rgb)[i + 1] = g, (*rgb)[i + 2] = b;
            return rgb;
        };
        item->Holder().SetLayerImage(Key("a"), solid(200, 100, 50), 200, 100, info->params);
        item->Holder().SetLayerImage(Key("b"), solid(100, 200, 250), 200, 100, info->params);
        item->Holder().Compose({{Key(""), *wxWHITE}}, true);
        return true;
    }
};

} // namespace

// Blended colours on the screen: layer "a" normal at full opacity over the
// white medium, then "b" multiplied at half opacity; the item's pixels show
// the truncating integer blend.
TEST(ViewerWindow, BlendedLayersShowTheComputedColour)
{
    REQUIRE_DISPLAY();
    ViewerFrame f(500, 400);
    wxViewer* viewer = f.viewer;
    viewer->SetMediumSize(8, 6);
    WidgetsTest::Pump(100);
    auto renderer = std::make_shared<TwoLayerRenderer>();
    std::shared_ptr<Item> item = AddItemOf(viewer, renderer, {LayerInfo(Key("a"), 0, 1.0), LayerInfo(Key("b"), 2, 0.5)});
    ASSERT_TRUE(item);
    ASSERT_TRUE(PumpUntil([&] { return item->IsRendered(); }));
    WidgetsTest::Pump(200);
    // a over white at weight 255 gives a; b multiplied at weight 128.
    const int e = static_cast<int>(0.5 * 255 + 0.5);
    auto blend = [e](int d, int s) { return (d * (255 - e) + (s * d / 255) * e) / 255; };
    const int r = blend(200, 100), g = blend(100, 200), b = blend(50, 250);
    const wxImage shot = Capture(viewer);
    WidgetsTest::Screenshot(viewer, "viewer_blended");
    const wxPoint o = viewer->GetMediumOrigin();
    const ViewerGeometry::Rect rect = item->GetPixelRect();
    EXPECT_TRUE(Near(shot, o.x + rect.x + rect.w / 2, o.y + rect.y + rect.h / 2, r, g, b, 2))
        << shot.GetRed(o.x + rect.x + rect.w / 2, o.y + rect.y + rect.h / 2) << " "
        << shot.GetGreen(o.x + rect.x + rect.w / 2, o.y + rect.y + rect.h / 2) << " "
        << shot.GetBlue(o.x + rect.x + rect.w / 2, o.y + rect.y + rect.h / 2) << " against " << r << " " << g << " "
        << b;
}

} // namespace viewer_window_test

#pragma once
// wxViewer: the layered image viewer's window (thin view).
//
// Shows a medium (the platen) fitted to the client area, with rulers and a
// grid, and on it raster items whose composed views come from background
// renders (render_queue.h, image_holder.h). All geometry and composition
// live in the plain parts (viewer_geometry.h, image_holder.h); the window
// lays out, paints through a back buffer, turns composed images into
// bitmaps (main thread only, cached per item and view) and moves or
// resizes items with the mouse.
//
// Render results reach the window only through the main-thread poster; a
// render that finishes after its item left the list, or after the viewer
// was destroyed, posts nothing that acts on it.
//
// What is not here yet: slave viewers of multi-views, per-view medium
// colours and pens beyond the default, colour picking in the window, the
// view events to the parent, Open through renderer item factories.
//
// Threads: main thread only (render completion arrives posted).

#include <map>
#include <memory>
#include <vector>

#include <boost/any.hpp>
#include <wx/bitmap.h>
#include <wx/window.h>

#include "widgets/image_holder.h"
#include "widgets/render_queue.h"
#include "widgets/viewer_geometry.h"
#include "widgets/viewer_params.h"

namespace Velbrook {
namespace Viewer {

class wxViewer;

class Raster : public Item {
public:
    Raster(const std::shared_ptr<Renderer>& renderer, const boost::any& source);

    uint64_t GetId() const { return m_id; }
    ImageHolder& Holder() { return m_holder; }
    const boost::any& GetSource() const { return m_source; }

    // Position and size on the medium, in inches.
    double x = 0, y = 0, w = 0, h = 0;
    bool shown = true;
    bool rendered = false;
    int renders = 0;

    // Bitmaps made from composed views (main thread).
    std::map<Key, wxBitmap> bitmaps;

private:
    friend class wxViewer;
    uint64_t m_id;
    std::shared_ptr<Renderer> m_renderer;
    boost::any m_source;
    ImageHolder m_holder;
};

class wxViewer : public wxWindow {
public:
    wxViewer(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);
    ~wxViewer() override;

    void SetMediumSize(double widthInches, double heightInches);
    void ShowRulers(bool show);
    void ShowGrid(bool show);
    void SetGridSize(double inches);
    // Rulers in centimetres (true) or inches.
    void SetDisplayMetric(bool metric);
    void SetView(const Key& view);
    void SetMediaColour(const wxColour& colour);

    // Adds an item with its display and render parameters and files its
    // first render.
    void AddItem(const std::shared_ptr<Raster>& item, const std::shared_ptr<DisplayParams>& display,
                 const std::shared_ptr<RenderParams>& render);
    void DeleteItem(const std::shared_ptr<Raster>& item);
    std::vector<std::shared_ptr<Raster>> GetItems() const { return m_items; }

    double GetZoom() const { return m_zoom; }
    wxPoint GetMediumOrigin() const { return m_origin; }
    wxSize GetMediumPixels() const { return m_mediumPx; }
    ViewerGeometry::Rect PixelRect(const Raster& item) const;
    const ViewerGeometry::Ticks& GetTicks() const { return m_ticks; }

    void RecalcMedium();

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKey(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void RenderDone(const std::shared_ptr<Raster>& item);
    void EndInteraction();
    void DrawRulers(wxDC& dc);
    void DrawItem(wxDC& dc, Raster& item);

    std::shared_ptr<wxViewer> m_self;   // no-op deleter; weak copies expire in the destructor
    double m_mediumW = 0, m_mediumH = 0;
    bool m_rulers = true;
    bool m_grid = true;
    bool m_metric = false;
    double m_gridSize = 1.0;
    int m_rulerSize = 25;
    wxColour m_medium = *wxWHITE;
    Key m_view;
    double m_zoom = 0;
    wxPoint m_origin;
    wxSize m_mediumPx;
    ViewerGeometry::Ticks m_ticks;
    std::vector<std::shared_ptr<Raster>> m_items;
    std::shared_ptr<Raster> m_current;

    // Interaction: 0 idle, 1 pressed, 2 moving, 3 resizing.
    int m_kind = 0;
    int m_handle = 0;
    std::shared_ptr<Raster> m_active;
    wxPoint m_press;
    wxPoint m_hotSpot;
    ViewerGeometry::Resize m_resize;
};

} // namespace Viewer
} // namespace Velbrook

#pragma once
// wxViewer: the layered image viewer's window (thin view).
//
// Shows a medium (the platen) fitted to the client area, with rulers and a
// grid, and on it items (viewer_item.h) whose composed views come from
// background renders (render_queue.h, image_holder.h). The same items can
// be shown in several named views; a multi-view shows several views side by
// side in slave viewers placed in the viewer's grid sizer. Geometry, ticks,
// composition and the column search live in plain parts
// (viewer_geometry.h, image_holder.h, viewer_item.h); the window lays out,
// paints through a back buffer and handles the mouse and the keys.
//
// The viewer reports to its parent with ViewerEvents (kinds 0-5, see
// ViewerEventInfo): kind 0 is processed by the parent at once, the others
// are posted. Render results reach the window only through the main-thread
// poster (main_thread.h) as weak references: a render that ends after its
// item left the list, or after the viewer was destroyed, acts on nothing.
//
// Threads: main thread only.

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include <boost/any.hpp>
#include <wx/bitmap.h>
#include <wx/brush.h>
#include <wx/cursor.h>
#include <wx/event.h>
#include <wx/pen.h>
#include <wx/timer.h>
#include <wx/window.h>

#include "widgets/image_holder.h"
#include "widgets/render_queue.h"
#include "widgets/viewer_geometry.h"
#include "widgets/viewer_item.h"
#include "widgets/viewer_params.h"

class wxDC;

namespace Velbrook {
namespace Viewer {

// The viewer's event to its parent; GetInt() is the kind, GetInfo() the
// payload.
class ViewerEvent : public wxCommandEvent {
public:
    ViewerEvent(wxEventType type = wxEVT_NULL, const ViewerEventInfo& info = ViewerEventInfo());
    wxEvent* Clone() const override { return new ViewerEvent(*this); }
    const ViewerEventInfo& GetInfo() const { return m_info; }
    int GetKind() const { return m_info.kind; }

private:
    ViewerEventInfo m_info;
};

wxDECLARE_EVENT(EVT_VIEWER, ViewerEvent);

// Per-view medium colour, grid and pens.
struct ViewSettings {
    std::shared_ptr<wxBrush> brush;
    // The brush's colour as plain bytes (red, green, blue, alpha): the one
    // form a render thread reads. The toolkit's colours and brushes count
    // their shared data without atomics, so only the main thread copies them.
    std::array<unsigned char, 4> medium{{255, 255, 255, 255}};
    std::shared_ptr<bool> gridShown;
    wxPen gridPen;
    wxPen outlinePen;
    wxPen guidePen;  // not set until a medium colour is set
};
using ViewSettingsTable = std::map<Key, ViewSettings>;

struct MultiViewDescription {
    Key m_rsMainView;
    std::vector<Key> m_vViewNames;
};

// What a hover in colour-picking mode reports: (user data, found, r, g, b).
using HoverCallback = void (*)(void* userData, bool found, unsigned char r, unsigned char g, unsigned char b);

// The interaction state (kinds: 0 idle, 1 pressed on an item, 2 moving,
// 3 resizing, 4 picking a colour).
struct InteractionMode {
    int kind = 0;
    int handle = 0;
    std::shared_ptr<Item> item;
    wxImage dragImage;  // follows the mouse while moving
    wxPoint press;
    wxPoint hotSpot;
    wxPoint guide;
    ViewerGeometry::Resize resize;  // anchor, grabbed corner, start rectangle
    Dimension startSize;
    int threshold = 1;
    wxCursor cursor;
    bool constrained = false;
    HoverCallback hover = nullptr;
    void* hoverData = nullptr;
    Key layer;
};

class wxViewer : public wxWindow, public ViewerHost {
public:
    using Item = Viewer::Item;
    using Raster = Viewer::Raster;
    using Renderer = Viewer::Renderer;
    using DisplayParams = Viewer::DisplayParams;
    using RenderParams = Viewer::RenderParams;
    using AlphaHandling = Viewer::AlphaHandling;
    using ViewerEvent = Viewer::ViewerEvent;
    using MultiViewDescription = Viewer::MultiViewDescription;
    using InteractionMode = Viewer::InteractionMode;
    class Impl;

    wxViewer();
    wxViewer(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "wxViewer");
    bool Create(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0, const wxString& name = "wxViewer");
    ~wxViewer() override;
    // Releases the self reference (items and render jobs see the viewer
    // gone at once), then destroys the window.
    bool Destroy() override;

    std::shared_ptr<wxViewer> GetSelf() const { return m_self; }

    void AddRenderer(const std::shared_ptr<Renderer>& renderer);
    // Creates an item for the source through the renderers, last added
    // first; none when no renderer accepts it. With `logErrors` the
    // renderers' errors are shown.
    void Open(std::shared_ptr<Item>& out, const boost::any& source, bool logErrors);
    // True when some renderer accepts the source (the item is discarded).
    bool OpenFile(const boost::any& source);
    // Opens the source and puts the item at the index (or appends), places
    // it, gives it the parameters and selects it.
    void ReplaceItem(const boost::any& source, const std::shared_ptr<DisplayParams>& display,
                     const std::shared_ptr<RenderParams>& render, std::size_t index);
    // Adds an item made elsewhere (placed, parameters given, selected).
    void AddItem(const std::shared_ptr<Item>& item, const std::shared_ptr<DisplayParams>& display,
                 const std::shared_ptr<RenderParams>& render);
    void DeleteItem(const std::shared_ptr<Item>& item);
    std::shared_ptr<Item> GetItem(std::size_t index) const;
    std::size_t GetItemCount() const;
    std::vector<std::shared_ptr<Item>> GetItems() const;
    bool SelectItem(std::size_t index, bool notify);
    void ClearCurrentItem();
    std::shared_ptr<Item> GetCurrentItem() const;

    void SetView(const Key& view);
    Key GetView() const;
    Key GetDisplayedView() const;
    bool SetMultiView(const Key& name, const MultiViewDescription& description);
    std::vector<wxViewer*> GetSlaves() const;

    // Medium colour of a view; the outline and guide pens follow it; the
    // grid pen is the given one, else the most contrasting of red, yellow
    // and black.
    void SetMediaColor(const Key& view, const wxBrush& brush, const wxPen* pen = nullptr);
    void SetDefaultMediaColor(const wxBrush& brush, const wxPen* pen = nullptr);
    wxColour GetMediaColor(const Key& view) const;
    ViewSettingsTable GetMediaColors() const;

    // Rulers and grid.
    void SetGridSize(const Dimension& size);
    const Dimension& GetGridSize() const { return m_dimGridSize; }
    void ShowViewGrid(const Key& view, bool show);
    void ShowGrid(bool show);
    bool GetViewGrid(const Key& view) const;
    void ShowRulers(bool show);
    bool GetShowRulers() const;
    void SetDisplayUnits(const Quantity::QUnit& unit);
    void SetKeepAspect(bool keep) { m_bKeepAspect = keep; }

    // Colour picking: accepts only kind 4.
    bool SetViewCursor(const InteractionMode& mode);
    const InteractionMode& GetInteraction() const { return m_interaction; }

    // The medium size (length units); setting it lays the viewer out.
    void SetMediumSize(const Dimension& size);
    void SetMediumSize(double widthInches, double heightInches);
    Dimension GetMediumSize() const override;

    void RecalcMedium();
    // The re-render check: every item re-renders or recomposes as needed.
    void RerenderCheck();
    // Resizing: the new rectangle for a point relative to the medium.
    void ResizeTo(const wxPoint& point, bool constrain);

    wxPoint GetMediumOrigin() const { return m_origin; }
    wxSize GetMediumPixels() const { return m_mediumPx; }
    const ViewerGeometry::Ticks& GetTicks() const { return m_ticks; }
    // For tests: the ruler label texts cached so far for the label step.
    std::size_t GetCachedLabelCount() const;
    bool IsRenderTimerRunning() const { return m_renderTimer.IsRunning(); }

    // ViewerHost.
    double GetZoom() const override { return m_zoom.GetValue(); }
    Quantity& GetZoomQuantity() override { return m_zoom; }
    void GetMediumPixelSize(int& width, int& height) const override;
    MediumColours GetMediumColours() const override;
    void RefreshViewer() override;
    void StartRenderTimer() override;
    bool IsInteracting() const override { return m_interaction.kind != 0; }
    bool IsMainThread() const override;
    bool ContainsItem(const Item* item) const override;
    void SendViewerEvent(const ViewerEventInfo& info) override;
    std::shared_ptr<RenderQueue> GetRenderQueue() override;
    void RenderFinished(const std::shared_ptr<RenderInfo>& info, const std::shared_ptr<Item>& item) override;

private:
    void Init();
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnMouse(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnKeyUp(wxKeyEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);
    void OnRenderTimer(wxTimerEvent& event);
    void LayoutContainingSizer();
    bool ArrangePanes();
    void EndInteraction();
    void DrawRulers(wxDC& dc);
    void DrawGuides(wxDC& dc, const wxPoint& offset);
    const ViewSettings& DisplayedSettings(const ViewSettingsTable& table) const;
    std::shared_ptr<Item> ItemAt(const wxPoint& medium, bool withHandles, int* hit) const;
    void Relayout();
    wxViewer* Master();

    std::shared_ptr<wxViewer> m_self;  // no-op deleter; weak copies expire in Destroy
    std::shared_ptr<Impl> m_pImpl;
    wxTimer m_renderTimer;
    std::vector<std::shared_ptr<Renderer>> m_renderers;
    Dimension m_dimSizeMedium;
    Dimension m_dimGridSize;
    std::shared_ptr<bool> m_pShowRulers;
    Quantity::QUnit m_displayUnit;
    int m_nRulerSize = 25;
    bool m_bKeepAspect = false;
    wxSize m_sizeClient;
    wxBitmap m_backBuffer;
    mutable std::shared_mutex m_viewSettingsLock;
    ViewSettingsTable m_viewSettings;
    wxBrush m_surroundBrush;
    Quantity m_zoom;
    double m_previousZoom = 0;
    wxPoint m_origin;
    wxSize m_mediumPx;
    mutable std::shared_mutex m_viewLock;
    Key m_currentView;
    mutable std::recursive_mutex m_itemsLock;
    std::vector<std::shared_ptr<Item>> m_items;
    std::shared_ptr<Item> m_pCurrentItem;
    InteractionMode m_interaction;
    std::map<int, wxCursor> m_cursors;
    ViewerGeometry::Ticks m_ticks;
    bool m_bFirstErase = true;
};

} // namespace Viewer
} // namespace Velbrook

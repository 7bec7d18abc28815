#include "widgets/viewer.h"

#include <algorithm>
#include <cmath>

#include <wx/dcbuffer.h>
#include <wx/intl.h>
#include <wx/settings.h>

#include "widgets/main_thread.h"

namespace Velbrook {
namespace Viewer {

Raster::Raster(const std::shared_ptr<Renderer>& renderer, const boost::any& source)
    : m_id(NewItemId()), m_renderer(renderer), m_source(source)
{
}

wxViewer::wxViewer(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS),
      m_self(this, [](wxViewer*) {}), m_view("")
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!MainThread::Get())
        MainThread::Install(MainThread::MakeToolkitPoster());
    Bind(wxEVT_PAINT, &wxViewer::OnPaint, this);
    Bind(wxEVT_SIZE, &wxViewer::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &wxViewer::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &wxViewer::OnMouse, this);
    Bind(wxEVT_MOTION, &wxViewer::OnMouse, this);
    Bind(wxEVT_KEY_DOWN, &wxViewer::OnKey, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxViewer::OnCaptureLost, this);
}

wxViewer::~wxViewer()
{
    if (HasCapture())
        ReleaseMouse();
    for (const auto& item : m_items)
        RenderQueue::Get()->CancelItemJobs(item->GetId());
    m_self.reset();
}

void wxViewer::SetMediumSize(double widthInches, double heightInches)
{
    if (!std::isfinite(widthInches) || !std::isfinite(heightInches) || widthInches < 0 || heightInches < 0)
        widthInches = heightInches = 0;
    m_mediumW = widthInches;
    m_mediumH = heightInches;
    RecalcMedium();
    Refresh(false);
}

void wxViewer::ShowRulers(bool show)
{
    if (show != m_rulers) {
        m_rulers = show;
        RecalcMedium();
        Refresh(false);
    }
}

void wxViewer::ShowGrid(bool show)
{
    if (show != m_grid) {
        m_grid = show;
        Refresh(false);
    }
}

void wxViewer::SetGridSize(double inches)
{
    if (inches > 0 && inches != m_gridSize) {
        m_gridSize = inches;
        Refresh(false);
    }
}

void wxViewer::SetDisplayMetric(bool metric)
{
    if (metric != m_metric) {
        m_metric = metric;
        RecalcMedium();
        Refresh(false);
    }
}

void wxViewer::SetView(const Key& view)
{
    if (view == m_view)
        return;
    m_view = view;
    Refresh(false);
}

void wxViewer::SetMediaColour(const wxColour& colour)
{
    if (colour.IsOk() && colour != m_medium) {
        m_medium = colour;
        Refresh(false);
    }
}

void wxViewer::RecalcMedium()
{
    const wxSize client = GetClientSize();
    if (client.x <= 0 || m_mediumW <= 0 || m_mediumH <= 0) {
        m_zoom = 0;
        m_ticks = ViewerGeometry::Ticks();
        return;
    }
    const int ruler = m_rulers ? m_rulerSize : 0;
    const int availW = client.x - ruler, availH = client.y - ruler;
    m_zoom = std::max(0.0, std::min(availW / m_mediumW, availH / m_mediumH));
    m_mediumPx = wxSize(static_cast<int>(m_mediumW * m_zoom + 0.5), static_cast<int>(m_mediumH * m_zoom + 0.5));
    m_origin = wxPoint(static_cast<int>((availW - m_mediumPx.x) / 2.0 + 0.5) + ruler,
                       static_cast<int>((availH - m_mediumPx.y) / 2.0 + 0.5) + ruler);
    if (m_rulers) {
        const double perUnit = m_metric ? m_zoom / 2.54 : m_zoom;
        const double unitsW = m_metric ? m_mediumW * 2.54 : m_mediumW;
        const double unitsH = m_metric ? m_mediumH * 2.54 : m_mediumH;
        m_ticks = ViewerGeometry::ComputeTicks(perUnit, m_metric, unitsW, unitsH, m_rulerSize);
    } else {
        m_ticks = ViewerGeometry::Ticks();
    }
}

ViewerGeometry::Rect wxViewer::PixelRect(const Raster& item) const
{
    ViewerGeometry::Rect r;
    r.x = static_cast<int>(item.x * m_zoom + 0.5);
    r.y = static_cast<int>(item.y * m_zoom + 0.5);
    r.w = static_cast<int>(item.w * m_zoom + 0.5);
    r.h = static_cast<int>(item.h * m_zoom + 0.5);
    return r;
}

void wxViewer::AddItem(const std::shared_ptr<Raster>& item, const std::shared_ptr<DisplayParams>& display,
                       const std::shared_ptr<RenderParams>& render)
{
    if (!item)
        return;
    item->Holder().SetDisplayParams(display);
    if (item->w <= 0 || item->h <= 0) {
        double w = 0, h = 0;
        ViewerGeometry::PlaceSize(render->m_dimItemSize.GetHorizontalValue(Quantity::QUnit(Quantity::Inch)),
                                  render->m_dimItemSize.GetVert(Quantity::QUnit(Quantity::Inch)), m_mediumW,
                                  m_mediumH, w, h);
        item->w = w;
        item->h = h;
        item->x = (m_mediumW - w) / 2;
        item->y = (m_mediumH - h) / 2;
    }
    m_items.push_back(item);
    m_current = item;
    auto info = std::make_shared<RenderInfo>();
    info->params = std::make_shared<RenderParams>(*render);
    info->params->SetItem(item);
    auto job = std::make_shared<RenderJob>(item->m_renderer, item->m_source, info);
    job->SetSelf(job);
    std::weak_ptr<wxViewer> viewer = m_self;
    std::weak_ptr<Raster> weakItem = item;
    job->SetDone([viewer, weakItem](RenderJob&, Queue::Job::Result) {
        // Render thread: post only weak references; the main thread checks
        // that viewer and item still exist and that the item is listed.
        MainThread::CallAfter([viewer, weakItem] {
            std::shared_ptr<wxViewer> v = viewer.lock();
            std::shared_ptr<Raster> i = weakItem.lock();
            if (v && i)
                v->RenderDone(i);
        });
    });
    ++item->renders;
    RenderQueue::Get()->AddRenderJob(item->GetId(), job);
    Refresh(false);
}

void wxViewer::RenderDone(const std::shared_ptr<Raster>& item)
{
    if (std::find(m_items.begin(), m_items.end(), item) == m_items.end())
        return;  // left the list meanwhile: nothing to act on
    item->rendered = true;
    item->bitmaps.clear();
    Refresh(false);
}

void wxViewer::DeleteItem(const std::shared_ptr<Raster>& item)
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return;
    RenderQueue::Get()->CancelItemJobs(item->GetId());
    if (m_current == item)
        m_current.reset();
    m_items.erase(it);
    Refresh(false);
}

void wxViewer::OnSize(wxSizeEvent& event)
{
    event.Skip();
    RecalcMedium();
    Refresh(false);
}

void wxViewer::DrawRulers(wxDC& dc)
{
    const wxSize client = GetClientSize();
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxLIGHT_GREY_BRUSH);
    dc.DrawRectangle(0, 0, m_rulerSize, client.y);
    dc.DrawRectangle(0, 0, client.x, m_rulerSize);
    const double unitsW = m_metric ? m_mediumW * 2.54 : m_mediumW;
    const double unitsH = m_metric ? m_mediumH * 2.54 : m_mediumH;
    wxCoord labelH = 0;
    for (std::size_t k = 0; k < m_ticks.major.size(); ++k) {
        const int v = static_cast<int>(k) * m_ticks.labelStep;
        std::string first, second;
        ViewerGeometry::SplitLabel(v, m_ticks.labelStep, first, second);
        wxCoord fw = 0, fh = 0, sw = 0, sh = 0;
        dc.GetTextExtent(first, &fw, &fh);
        dc.GetTextExtent(second, &sw, &sh);
        labelH = std::max({labelH, fh, sh});
        const double off = m_ticks.major[k];
        const int x = static_cast<int>(std::max(m_origin.x, m_rulerSize) + off + 0.5);
        const int y = static_cast<int>(std::max(m_origin.y, m_rulerSize) + off + 0.5);
        if (x <= client.x && v <= unitsW + 1e-9) {
            dc.DrawLine(x, 0, x, m_rulerSize - 1);
            if (!second.empty())
                dc.DrawText(second, x + 2, m_rulerSize - 1 - labelH);
            dc.DrawText(first, v == 0 ? x + 2 : x - fw, m_rulerSize - 1 - labelH);
        }
        if (y <= client.y && v <= unitsH + 1e-9) {
            dc.DrawLine(0, y, m_rulerSize - 1, y);
            dc.DrawRotatedText(first + second, m_rulerSize - 1 - labelH, y + 1 + fw + sw + 2, 90);
        }
        for (const auto& minor : m_ticks.minor) {
            const int mx = static_cast<int>(m_origin.x + off + minor.first + 0.5);
            const int my = static_cast<int>(m_origin.y + off + minor.first + 0.5);
            if (mx <= m_origin.x + m_mediumPx.x)
                dc.DrawLine(mx, 0, mx, minor.second);
            if (my <= m_origin.y + m_mediumPx.y)
                dc.DrawLine(0, my, minor.second, my);
        }
    }
}

void wxViewer::DrawItem(wxDC& dc, Raster& item)
{
    const ViewerGeometry::Rect r = PixelRect(item);
    auto cached = item.bitmaps.find(m_view);
    if (cached == item.bitmaps.end()) {
        ImageHolder::ComposedView view;
        if (item.Holder().GetComposedView(m_view, view) && view.image.IsOk() && view.image.GetWidth() <= kMaxSide &&
            view.image.GetHeight() <= kMaxSide)
            cached = item.bitmaps.emplace(m_view, wxBitmap(view.image)).first;
    }
    if (cached != item.bitmaps.end() && cached->second.IsOk()) {
        wxBitmap bitmap = cached->second;
        if (bitmap.GetWidth() != r.w || bitmap.GetHeight() != r.h) {
            if (r.w > 0 && r.h > 0)
                bitmap = wxBitmap(bitmap.ConvertToImage().Scale(r.w, r.h, wxIMAGE_QUALITY_NORMAL));
        }
        dc.DrawBitmap(bitmap, r.x, r.y, true);
    } else {
        dc.SetBrush(wxBrush(wxColour("light gray")));
        dc.SetPen(wxPen(wxColour("light gray"), 1));
        dc.DrawRectangle(r.x, r.y, r.w, r.h);
        const wxString text = _("Loading...");
        wxCoord tw = 0, th = 0;
        dc.GetTextExtent(text, &tw, &th);
        int tx = std::max(0, r.x + (r.w - tw) / 2);
        int ty = std::max(0, r.y + (r.h - th) / 2);
        if (tx + tw - 1 > m_mediumPx.x)
            tx = m_mediumPx.x - tw;
        if (ty + th - 1 > m_mediumPx.y)
            ty = m_mediumPx.y - th;
        dc.SetBrush(*wxCYAN_BRUSH);
        dc.SetPen(*wxBLACK_PEN);
        dc.DrawRectangle(tx - 4, ty - 4, tw + 8, th + 8);
        dc.DrawText(text, tx, ty);
    }
    const ViewerGeometry::Rgb c = ViewerGeometry::MostContrasting({m_medium.Red(), m_medium.Green(), m_medium.Blue()},
                                                                  ViewerGeometry::OutlineCandidates());
    const wxColour outline(c.r, c.g, c.b);
    dc.SetPen(wxPen(outline, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(r.x, r.y, r.w, r.h);
    dc.SetPen(wxPen(outline, 1));
    dc.SetBrush(wxBrush(outline));
    for (const wxPoint& p : {wxPoint(r.x - 2, r.y - 2), wxPoint(r.x + r.w - 3, r.y - 2),
                             wxPoint(r.x + r.w - 3, r.y + r.h - 3), wxPoint(r.x - 2, r.y + r.h - 3)})
        dc.DrawRectangle(p.x, p.y, 5, 5);
}

void wxViewer::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    const wxColour surround("medium grey");
    dc.SetBrush(wxBrush(surround));
    dc.SetPen(wxPen(surround));
    dc.DrawRectangle(0, 0, client.x, client.y);
    if (m_zoom <= 0)
        return;
    if (m_rulers && m_rulerSize > 0)
        DrawRulers(dc);
    dc.SetDeviceOrigin(m_origin.x, m_origin.y);
    dc.SetClippingRegion(0, 0, m_mediumPx.x + 1, m_mediumPx.y + 1);
    dc.SetBrush(wxBrush(m_medium));
    dc.SetPen(wxPen(m_medium, 1));
    dc.DrawRectangle(0, 0, m_mediumPx.x, m_mediumPx.y);
    if (m_grid) {
        const ViewerGeometry::Rgb g = ViewerGeometry::MostContrasting(
            {m_medium.Red(), m_medium.Green(), m_medium.Blue()}, ViewerGeometry::GridCandidates());
        dc.SetPen(wxPen(m_medium == *wxWHITE ? *wxBLACK : wxColour(g.r, g.g, g.b), 1, wxPENSTYLE_LONG_DASH));
        for (int y : ViewerGeometry::GridLines(m_mediumH, m_gridSize, m_zoom))
            dc.DrawLine(0, y, m_mediumPx.x, y);
        for (int x : ViewerGeometry::GridLines(m_mediumW, m_gridSize, m_zoom))
            dc.DrawLine(x, 0, x, m_mediumPx.y);
    }
    for (const auto& item : std::vector<std::shared_ptr<Raster>>(m_items))
        if (item->shown)
            DrawItem(dc, *item);
    dc.DestroyClippingRegion();
    dc.SetDeviceOrigin(0, 0);
}

void wxViewer::OnMouse(wxMouseEvent& event)
{
    const wxPoint pos = event.GetPosition();
    const int px = pos.x - m_origin.x, py = pos.y - m_origin.y;
    if (event.LeftDown()) {
        SetFocus();
        if (m_kind != 0)
            return;
        const auto items = m_items;
        for (auto it = items.rbegin(); it != items.rend(); ++it) {
            if (!(*it)->shown)
                continue;
            const int hit = ViewerGeometry::HitTest(PixelRect(**it), px, py, true);
            if (hit == 0)
                continue;
            m_kind = 1;
            m_handle = hit;
            m_active = *it;
            m_current = *it;
            m_press = pos;
            const ViewerGeometry::Rect r = PixelRect(**it);
            m_hotSpot = wxPoint(pos.x - r.x - m_origin.x, pos.y - r.y - m_origin.y);
            if (hit != 1)
                m_resize.Begin(hit, r, pos.x, pos.y, m_origin.x, m_origin.y);
            break;
        }
        return;
    }
    if (event.LeftUp()) {
        EndInteraction();
        return;
    }
    if (!event.Dragging() || !m_active || m_zoom <= 0)
        return;
    if (m_kind == 1) {
        const int threshold = m_handle == 1 ? 3 : 1;
        if (std::abs(pos.x - m_press.x) <= threshold && std::abs(pos.y - m_press.y) <= threshold)
            return;
        m_kind = m_handle == 1 ? 2 : 3;
        if (m_kind == 3 && !HasCapture())
            CaptureMouse();
    }
    if (m_kind == 2) {
        m_active->x = (pos.x - m_hotSpot.x - m_origin.x) / m_zoom;
        m_active->y = (pos.y - m_hotSpot.y - m_origin.y) / m_zoom;
    } else if (m_kind == 3) {
        const ViewerGeometry::Rect r = m_resize.To(px, py, event.ShiftDown(), 0);
        m_active->x = r.x / m_zoom;
        m_active->y = r.y / m_zoom;
        m_active->w = r.w / m_zoom;
        m_active->h = r.h / m_zoom;
    }
    Refresh(false);
}

void wxViewer::EndInteraction()
{
    if (HasCapture())
        ReleaseMouse();
    m_kind = 0;
    m_active.reset();
    Refresh(false);
}

void wxViewer::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    EndInteraction();
}

void wxViewer::OnKey(wxKeyEvent& event)
{
    event.Skip();
    if ((event.GetKeyCode() == WXK_DELETE || event.GetKeyCode() == WXK_NUMPAD_DELETE) && m_current && m_kind == 0)
        DeleteItem(m_current);
}

} // namespace Viewer
} // namespace Velbrook

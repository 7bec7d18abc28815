/*
 * Shows items on a scaled medium with rulers, grid and guides, and lets the user select, move,
 * resize and delete them or pick a colour. Sources become items through the renderers;
 * RecalcMedium derives zoom, pixel size and origin from window and medium, and OnPaint and OnMouse
 * rely on these. A multi-view adds slave viewers as further panes of the same grid sizer, sharing
 * the master's items. The item list, current view and view settings each have their own lock; the
 * parent is told of changes through ViewerEvent.
 */
#include "widgets/viewer.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <wx/dcbuffer.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/thread.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "jobs/log_client.h"
#include "jobs/log_record.h"
#include "viewer_log.h"
#include "viewer_units.h"
#include "widgets/main_thread.h"
#include "widgets/wx_text.h"

namespace Velbrook {
namespace Viewer {

wxDEFINE_EVENT(EVT_VIEWER, ViewerEvent);

// The kind is also stored as the command's integer, so a handler can read it with GetInt.
ViewerEvent::ViewerEvent(wxEventType type, const ViewerEventInfo& info) : wxCommandEvent(type, 0), m_info(info)
{
    SetInt(info.kind);
}

namespace {

wxColour ToColour(const ViewerGeometry::Rgb& c)
{
    return wxColour(c.r, c.g, c.b);
}

ViewerGeometry::Rgb ToRgb(const wxColour& c)
{
    return {c.Red(), c.Green(), c.Blue()};
}

// Keeps every log record it receives (the errors of an Open).
class wxViewerDestination : public CVLFDestination {
public:
    // The route that Open adds refers to this same name.
    wxViewerDestination() : CVLFDestination(RegisteredString<char>("wxViewer")) {}
    bool Log(CVLFClient*, const std::shared_ptr<const CVLFMessage>& message) override
    {
        records.push_back(message);
        return true;
    }
    Queue::Job::LogList records;
};

} // namespace

// Slaves, master, multi-views, the ruler label cache, the last medium size.
class wxViewer::Impl {
public:
    struct Label {
        int firstWidth = 0;
        wxString first;
        int secondWidth = 0;
        wxString second;
    };

    // Weak references in both directions: the panes are windows that can be destroyed on their
    // own, and a destroyed one then reads as null.
    wxWeakRef<wxViewer> master;  // set for slaves only
    wxFont labelFont;
    int labelHeight = 0;
    std::map<int, std::map<int, Label>> labels;  // label step -> value -> label
    std::map<Key, MultiViewDescription> multiViews;
    std::optional<MultiViewDescription> currentMulti;
    std::vector<wxWeakRef<wxViewer>> slaves;
    double lastMediumW = 0, lastMediumH = 0;
};

wxViewer::wxViewer() : m_renderTimer(this)
{
    Init();
}

wxViewer::wxViewer(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                   const wxString& name)
    : m_renderTimer(this)
{
    Init();
    Create(parent, id, pos, size, style, name);
}

bool wxViewer::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style,
                      const wxString& name)
{
    // The medium is scaled and centred anew for each size, so a resize must repaint everything;
    // wxWANTS_CHARS brings the keys to this window.
    if (!wxWindow::Create(parent, id, pos, size, style | wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS, name))
        return false;
    // OnPaint covers the whole client area through a buffer, so the background is neither painted
    // nor erased separately, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_sizeClient = GetClientSize();
    Bind(wxEVT_PAINT, &wxViewer::OnPaint, this);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_SIZE, &wxViewer::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &wxViewer::OnMouse, this);
    Bind(wxEVT_LEFT_UP, &wxViewer::OnMouse, this);
    Bind(wxEVT_MOTION, &wxViewer::OnMouse, this);
    Bind(wxEVT_KEY_DOWN, &wxViewer::OnKeyDown, this);
    Bind(wxEVT_KEY_UP, &wxViewer::OnKeyUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &wxViewer::OnCaptureLost, this);
    Bind(wxEVT_SET_CURSOR, &wxViewer::OnSetCursor, this);
    Bind(wxEVT_TIMER, &wxViewer::OnRenderTimer, this, m_renderTimer.GetId());
    return true;
}

void wxViewer::Init()
{
    // The deleter does nothing: m_self does not own the window. It exists so that a weak_ptr made
    // from it expires once the viewer resets it.
    m_self.reset(this, [](wxViewer*) {});
    m_pImpl = std::make_shared<Impl>();
    // Installed only when there is none yet, so later viewers keep the first one.
    if (!MainThread::Get())
        MainThread::Install(MainThread::MakeToolkitPoster());
    // The first viewer of the process creates the render queue job (and
    // starts the job queue).
    RenderQueue::Get();
    // A zero medium means nothing to show; RecalcMedium stops early until SetMediumSize supplies a
    // real one.
    m_dimSizeMedium = Dimension(0.0, 0.0, InchUnit());
    m_dimGridSize = Dimension(1.0, 1.0, InchUnit());
    ViewSettings standard;
    standard.brush = std::make_shared<wxBrush>(*wxWHITE_BRUSH);
    standard.gridShown = std::make_shared<bool>(true);
    standard.gridPen = wxPen(wxColour("black"), 1, wxPENSTYLE_LONG_DASH);
    standard.outlinePen = *wxBLACK_PEN;
    // The entry under the empty key is the standard for views without settings of their own.
    // DisplayedSettings dereferences it unchecked, so it must stay in the table.
    m_viewSettings[Key("")] = standard;
    m_pShowRulers = std::make_shared<bool>(true);
    m_displayUnit = Quantity::QUnit(Quantity::Inch);
    m_nRulerSize = 25;
    m_bKeepAspect = false;
    m_surroundBrush = wxBrush(wxColour("medium grey"), wxBRUSHSTYLE_SOLID);
    m_zoom = Quantity(0.0, Quantity::QUnit::DotsPerInch);
    m_currentView = Key("");
    // Indexed by the hit code of an item: 1 is its body and moves it, 2 to 9 are the handles. Even
    // codes get the diagonal cursors, odd ones from 3 the straight cursors.
    m_cursors[1] = wxCursor(wxCURSOR_SIZING);
    m_cursors[2] = m_cursors[6] = wxCursor(wxCURSOR_SIZENESW);
    m_cursors[4] = m_cursors[8] = wxCursor(wxCURSOR_SIZENWSE);
    m_cursors[3] = m_cursors[7] = wxCursor(wxCURSOR_SIZENS);
    m_cursors[5] = m_cursors[9] = wxCursor(wxCURSOR_SIZEWE);
}

wxViewer::~wxViewer()
{
    m_renderTimer.Stop();
    // wxWidgets does not allow a window to be destroyed while it still holds the mouse.
    if (HasCapture())
        ReleaseMouse();
    m_self.reset();
}

bool wxViewer::Destroy()
{
    // Weak pointers to the viewer expire before the window begins to go down.
    m_self.reset();
    m_renderTimer.Stop();
    return wxWindow::Destroy();
}

wxViewer* wxViewer::Master()
{
    wxViewer* master = m_pImpl->master.get();
    return master ? master : this;
}

bool wxViewer::IsMainThread() const
{
    return wxThread::IsMain();
}

std::shared_ptr<RenderQueue> wxViewer::GetRenderQueue()
{
    return RenderQueue::Get();
}

// ------------------------------------------------------------ items

void wxViewer::AddRenderer(const std::shared_ptr<Renderer>& renderer)
{
    if (renderer)
        m_renderers.push_back(renderer);
}

// Tries the renderers from the last added to the first until one yields an item; out stays empty
// if none does. With logErrors, the records collected meanwhile are shown at the end.
void wxViewer::Open(std::shared_ptr<Item>& out, const boost::any& source, bool logErrors)
{
    out.reset();
    CVLFClient client;
    wxViewerDestination* destination = nullptr;
    if (logErrors) {
        destination = new wxViewerDestination();
        client.AddDestination(destination);
        client.AddRoute(CVLFRoute(RegisteredString<char>("everything"), "", RegisteredString<char>("wxViewer")));
    }
    // Pushed around the renderer calls and popped on the way out; the two calls must stay paired,
    // which is why exceptions are caught inside the loop.
    CVLFClient::PushClient(&client);
    std::vector<std::string> messages;
    for (auto renderer = m_renderers.rbegin(); renderer != m_renderers.rend() && !out; ++renderer) {
        try {
            (*renderer)->CreateItem(out, m_self, *renderer, source);
        } catch (const std::exception& e) {
            // CreateItem may have filled out before it threw; left set, it would end the loop as a
            // success.
            out.reset();
            messages.push_back(std::string("Exception opening file:  ") + e.what());
        }
    }
    // An exception from one renderer is of no interest once another has opened the source, so the
    // messages are logged only when all of them failed.
    if (!out) {
        for (const std::string& message : messages) {
            LogInfo::Map fields(VLF_LEVEL_ERROR);
            fields[VLFKey::Message()].SetString(message);
            client.Log(fields);
        }
    }
    CVLFClient::PopClient();
    if (destination)
        ShowViewerLogRecords(destination->records, "wxViewer log", true);
}

// Only tests whether the source can be opened: the item is dropped again and nothing enters the
// list.
bool wxViewer::OpenFile(const boost::any& source)
{
    std::shared_ptr<Item> item;
    Open(item, source, false);
    return item != nullptr;
}

// An index past the end appends instead of replacing. If the source cannot be opened, the list
// stays as it was, but the current item has already been cleared. The parent gets one selection
// event without an item and, on success, a second with the new one.
void wxViewer::ReplaceItem(const boost::any& source, const std::shared_ptr<DisplayParams>& display,
                           const std::shared_ptr<RenderParams>& render, std::size_t index)
{
    ClearCurrentItem();
    std::shared_ptr<Item> item;
    Open(item, source, true);
    if (!item)
        return;
    std::shared_ptr<Item> replaced;
    std::size_t at;
    {
        std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
        if (index < m_items.size()) {
            replaced = m_items[index];
            m_items[index] = item;
            at = index;
        } else {
            m_items.push_back(item);
            at = m_items.size() - 1;
        }
    }
    // Cancelled after the lock is released, and only once the item has left the list.
    if (replaced)
        replaced->CancelRenders();
    try {
        // The parameters are copied because they are changed below; the caller's objects stay as
        // they are and can be used for further items.
        auto rp = render ? std::make_shared<RenderParams>(*render) : std::make_shared<RenderParams>();
        auto dp = display ? std::make_shared<DisplayParams>(*display) : std::make_shared<DisplayParams>();
        rp->SetItem(item);
        rp->source = source;
        item->Place(rp->m_dimDisplaySize);
        // An item that cannot use alpha is shown opaque. The render setting is changed only if it
        // asked for alpha as well; other choices are kept.
        if (dp->alphaHandling == kUseAlpha && !item->SupportsAlphaHandling(kUseAlpha)) {
            if (rp->alphaHandling == kUseAlpha)
                rp->alphaHandling = kOpaque;
            dp->alphaHandling = kOpaque;
        }
        item->SetParams(rp, dp);
        SelectItem(at, true);
    } catch (const std::exception& e) {
        wxLogError("Error opening file:  %s", ShownText(e.what()));
    }
    RefreshViewer();
}

// Unlike ReplaceItem, this sends no selection event, and it hands on the caller's display
// parameters without copying them. The render parameters are copied, since they are tied to this
// item.
void wxViewer::AddItem(const std::shared_ptr<Item>& item, const std::shared_ptr<DisplayParams>& display,
                       const std::shared_ptr<RenderParams>& render)
{
    if (!item)
        return;
    std::size_t at;
    {
        std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
        m_items.push_back(item);
        at = m_items.size() - 1;
    }
    auto rp = render ? std::make_shared<RenderParams>(*render) : std::make_shared<RenderParams>();
    rp->SetItem(item);
    item->Place(rp->m_dimDisplaySize);
    item->SetParams(rp, display ? display : std::make_shared<DisplayParams>());
    SelectItem(at, false);
    RefreshViewer();
}

void wxViewer::DeleteItem(const std::shared_ptr<Item>& item)
{
    // Done before the removal, so the parent learns that the selection is gone while the item is
    // still listed.
    if (item && GetCurrentItem() == item)
        ClearCurrentItem();
    bool found = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
        auto it = std::find(m_items.begin(), m_items.end(), item);
        if (it != m_items.end()) {
            m_items.erase(it);
            found = true;
        }
    }
    if (!found) {
        wxLogDebug("Couldn't find item in DeleteItem");
        return;
    }
    item->CancelRenders();
    RefreshViewer();
}

std::shared_ptr<Item> wxViewer::GetItem(std::size_t index) const
{
    std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
    return index < m_items.size() ? m_items[index] : nullptr;
}

std::size_t wxViewer::GetItemCount() const
{
    std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
    return m_items.size();
}

// Returns a copy: callers can walk it without holding the lock, and the shared pointers keep the
// items alive even if they leave the list meanwhile.
std::vector<std::shared_ptr<Item>> wxViewer::GetItems() const
{
    std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
    return m_items;
}

bool wxViewer::ContainsItem(const Item* item) const
{
    std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
    for (const auto& listed : m_items)
        if (listed.get() == item)
            return true;
    return false;
}

// The event goes out while the lock is held and the parent handles it at once. The mutex is
// recursive, so a handler may call GetCurrentItem or GetItems on this thread.
bool wxViewer::SelectItem(std::size_t index, bool notify)
{
    std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
    if (index >= m_items.size())
        return false;
    m_pCurrentItem = m_items[index];
    if (notify) {
        ViewerEventInfo event;
        event.kind = 0;
        event.item = m_pCurrentItem;
        SendViewerEvent(event);
    }
    return true;
}

void wxViewer::ClearCurrentItem()
{
    // The item's renders are left running while it stays in the list (a
    // cancelled render of a listed item would leave it without images);
    // DeleteItem and ReplaceItem cancel those of the items they drop.
    {
        std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
        m_pCurrentItem.reset();
    }
    ViewerEventInfo event;
    event.kind = 0;
    SendViewerEvent(event);
}

std::shared_ptr<Item> wxViewer::GetCurrentItem() const
{
    std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
    return m_pCurrentItem;
}

// Selection changes (kind 0) are handled before this returns; other kinds are queued, so their
// handlers run later, outside the code that sent them. Without a parent the event is dropped.
void wxViewer::SendViewerEvent(const ViewerEventInfo& info)
{
    wxWindow* parent = GetParent();
    if (!parent)
        return;
    ViewerEvent event(EVT_VIEWER, info);
    event.SetEventObject(this);
    if (info.kind == 0)
        parent->GetEventHandler()->ProcessEvent(event);
    else
        wxPostEvent(parent->GetEventHandler(), event);
}

// Takes the result of a render. A keep of 0 drops the item from the list; otherwise, and also
// without info, the item completes its render under the lock.
void wxViewer::RenderFinished(const std::shared_ptr<RenderInfo>& info, const std::shared_ptr<Item>& item)
{
    bool removed = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_itemsLock);
        auto it = std::find(m_items.begin(), m_items.end(), item);
        if (it == m_items.end())
            return;  // left the list: nothing to act on
        if (info && info->keep == 0) {
            m_items.erase(it);
            if (m_pCurrentItem == item)
                m_pCurrentItem.reset();
            removed = true;
        } else {
            item->RenderComplete(info);
        }
    }
    if (removed) {
        // Sent after the lock is released. The event holds the item, which keeps it alive until
        // the queued event has been handled.
        ViewerEventInfo event;
        event.kind = 5;
        event.item = item;
        SendViewerEvent(event);
        RefreshViewer();
    }
}

// ------------------------------------------------------------ views

Key wxViewer::GetView() const
{
    std::shared_lock<std::shared_mutex> lock(m_viewLock);
    return m_currentView;
}

// A multi-view has a name of its own, but this pane shows its main view: if "All" has "Top" as its
// main view, "Top" is returned.
Key wxViewer::GetDisplayedView() const
{
    const Key view = GetView();
    auto found = m_pImpl->multiViews.find(view);
    if (found != m_pImpl->multiViews.end())
        return found->second.m_rsMainView;
    return view;
}

void wxViewer::SetView(const Key& view)
{
    {
        // The scope ends here because GetView takes the same lock, and a shared_mutex must not be
        // locked twice by one thread.
        std::unique_lock<std::shared_mutex> lock(m_viewLock);
        if (m_currentView == view)
            return;
        m_currentView = view;
    }
    auto multi = m_pImpl->multiViews.find(view);
    if (multi == m_pImpl->multiViews.end()) {
        // Leaving a multi-view: the slaves give up their items but stay alive for the next
        // multi-view, and RecalcMedium takes them out of the sizer.
        if (m_pImpl->currentMulti) {
            m_pImpl->currentMulti.reset();
            for (auto& slave : m_pImpl->slaves)
                if (slave) {
                    std::lock_guard<std::recursive_mutex> lock(slave->m_itemsLock);
                    slave->m_items.clear();
                    slave->m_pCurrentItem.reset();
                }
            RecalcMedium();
        } else {
            RerenderCheck();
        }
        RefreshViewer();
        return;
    }
    const MultiViewDescription description = multi->second;
    m_pImpl->currentMulti = description;
    // Slaves are only added, up to the largest number of views needed so far. Both style flags are
    // removed because Create adds them itself.
    while (m_pImpl->slaves.size() < description.m_vViewNames.size()) {
        auto* slave = new wxViewer(GetParent(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                   GetWindowStyle() & ~(wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS), "panel");
        slave->Hide();
        slave->m_pImpl->master = this;
        slave->m_dimGridSize = m_dimGridSize;
        slave->m_displayUnit = m_displayUnit;
        {
            std::shared_lock<std::shared_mutex> lock(m_viewSettingsLock);
            // Copying the table copies its shared pointers too, so master and slaves use the same
            // standard brush and grid switch until one is replaced.
            slave->m_viewSettings = m_viewSettings;
        }
        // The same flag object, not a copy: ShowRulers on the master changes it for the slaves as
        // well.
        slave->m_pShowRulers = m_pShowRulers;
        m_pImpl->slaves.emplace_back(slave);
    }
    const std::vector<std::shared_ptr<Item>> items = GetItems();
    for (std::size_t i = 0; i < description.m_vViewNames.size(); ++i) {
        wxViewer* slave = m_pImpl->slaves[i].get();
        if (!slave)
            continue;
        // A slave has no multi-views of its own, so this takes the plain branch and does not
        // create further viewers.
        slave->SetView(description.m_vViewNames[i]);
        slave->SetMediumSize(m_dimSizeMedium);
        {
            std::lock_guard<std::recursive_mutex> lock(slave->m_itemsLock);
            // The panes share the same Item objects and show them under different views.
            slave->m_items = items;
        }
        slave->RerenderCheck();
    }
    RecalcMedium();
    RefreshViewer();
}

bool wxViewer::SetMultiView(const Key& name, const MultiViewDescription& description)
{
    // Refusals are programming errors of the caller: reported, nothing stored.
    auto refuse = [](const char* condition) {
        wxLogDebug("wxViewer::SetMultiView: %s", condition);
        return false;
    };
    wxSizer* sizer = GetContainingSizer();
    if (!sizer)
        return refuse("GetContainingSizer()");
    if (!sizer->IsKindOf(wxCLASSINFO(wxGridSizer)))
        return refuse("pSizer->IsKindOf((&wxGridSizer::ms_classInfo))");
    // ArrangePanes counts on the sizer positions: item 0 is this viewer and item i is slave i - 1.
    // Another window in the sizer would shift them, so descriptions must be set while the viewer
    // is alone there.
    if (sizer->GetItemCount() != 1)
        return refuse("pSizer->GetItemCount() == 1");
    if (name.empty())
        return refuse("rsMultiViewName");
    if (description.m_rsMainView.empty())
        return refuse("rDescription.m_rsMainView");
    if (description.m_vViewNames.empty())
        return refuse("!rDescription.m_vViewNames.empty()");
    for (const Key& view : description.m_vViewNames)
        if (view.empty())
            return refuse("rDescription.m_vViewNames[i]");
    m_pImpl->multiViews[name] = description;
    return true;
}

std::vector<wxViewer*> wxViewer::GetSlaves() const
{
    std::vector<wxViewer*> out;
    for (const auto& slave : m_pImpl->slaves)
        if (slave)
            out.push_back(slave.get());
    return out;
}

// ------------------------------------------------ colours, grid, rulers

void wxViewer::SetMediaColor(const Key& view, const wxBrush& brush, const wxPen* pen)
{
    if (!brush.IsOk())
        return;
    {
        std::unique_lock<std::shared_mutex> lock(m_viewSettingsLock);
        auto it = m_viewSettings.find(view);
        // The same colour and style change nothing, which saves rendering again.
        if (it != m_viewSettings.end() && it->second.brush && it->second.brush->GetColour() == brush.GetColour() &&
            it->second.brush->GetStyle() == brush.GetStyle())
            return;
        const ViewSettings standard = m_viewSettings[Key("")];
        if (it == m_viewSettings.end())
            it = m_viewSettings.emplace(view, standard).first;
        ViewSettings& settings = it->second;
        const ViewerGeometry::Rgb colour = ToRgb(brush.GetColour());
        // Outline, guide and, without a given pen, grid colours are chosen for their contrast with
        // the medium, so the lines stay visible on it.
        const wxColour outline = ToColour(ViewerGeometry::MostContrasting(colour, ViewerGeometry::OutlineCandidates()));
        settings.outlinePen = wxPen(outline, 1, wxPENSTYLE_DOT);
        settings.guidePen = wxPen(outline, 1, wxPENSTYLE_SHORT_DASH);
        // The standard brush is changed in place, so entries that share it follow. A named view
        // gets its own brush; writing through the shared pointer would recolour the standard.
        if (view.empty() && settings.brush)
            *settings.brush = brush;
        else
            settings.brush = std::make_shared<wxBrush>(brush);
        const wxColour medium = brush.GetColour();
        // Kept as plain bytes for GetMediumColours, which render threads call.
        settings.medium = {{medium.Red(), medium.Green(), medium.Blue(), medium.Alpha()}};
        if (pen && pen->IsOk()) {
            settings.gridPen = *pen;
        } else {
            const wxColour grid = ToColour(ViewerGeometry::MostContrasting(colour, ViewerGeometry::GridCandidates()));
            settings.gridPen = wxPen(grid, standard.gridPen.GetWidth(), standard.gridPen.GetStyle());
        }
    }
    // GetMediaColors locks the table itself, so it can be called only after the block above has
    // released the lock.
    const ViewSettingsTable table = GetMediaColors();
    for (wxViewer* slave : GetSlaves()) {
        {
            std::unique_lock<std::shared_mutex> lock(slave->m_viewSettingsLock);
            slave->m_viewSettings = table;
        }
        slave->RerenderCheck();
    }
    RerenderCheck();
    RefreshViewer();
}

void wxViewer::SetDefaultMediaColor(const wxBrush& brush, const wxPen* pen)
{
    SetMediaColor(Key(""), brush, pen);
}

wxColour wxViewer::GetMediaColor(const Key& view) const
{
    std::shared_lock<std::shared_mutex> lock(m_viewSettingsLock);
    auto it = m_viewSettings.find(view);
    if (it == m_viewSettings.end() || !it->second.brush)
        it = m_viewSettings.find(Key(""));
    return it != m_viewSettings.end() && it->second.brush ? it->second.brush->GetColour() : *wxWHITE;
}

ViewSettingsTable wxViewer::GetMediaColors() const
{
    std::shared_lock<std::shared_mutex> lock(m_viewSettingsLock);
    return m_viewSettings;
}

MediumColours wxViewer::GetMediumColours() const
{
    MediumColours colours;
    std::shared_lock<std::shared_mutex> lock(m_viewSettingsLock);
    // Called by render threads: new colours from the plain bytes.
    for (const auto& entry : m_viewSettings)
        if (entry.second.brush) {
            const auto& m = entry.second.medium;
            colours[entry.first] = wxColour(m[0], m[1], m[2], m[3]);
        }
    return colours;
}

// The result refers into the table passed in, which must outlive it. Callers therefore keep a
// local copy from GetMediaColors, which also frees them from holding the lock while drawing.
const ViewSettings& wxViewer::DisplayedSettings(const ViewSettingsTable& table) const
{
    auto it = table.find(GetDisplayedView());
    if (it == table.end())
        it = table.find(Key(""));
    return it->second;
}

void wxViewer::SetGridSize(const Dimension& size)
{
    for (wxViewer* slave : GetSlaves())
        slave->SetGridSize(size);
    if (size != m_dimGridSize) {
        m_dimGridSize = size;
        RefreshViewer();
    }
}

void wxViewer::ShowViewGrid(const Key& view, bool show)
{
    bool changed = false;
    {
        std::unique_lock<std::shared_mutex> lock(m_viewSettingsLock);
        auto it = m_viewSettings.find(view);
        if (it == m_viewSettings.end()) {
            it = m_viewSettings.emplace(view, m_viewSettings[Key("")]).first;
            changed = true;
        }
        ViewSettings& settings = it->second;
        // A named view gets its own flag before the write. Its entry may be a copy of the standard
        // one and share that flag, and the write would then switch the grid of other views too.
        if (!view.empty())
            settings.gridShown = std::make_shared<bool>(settings.gridShown ? *settings.gridShown : true);
        if (*settings.gridShown != show)
            changed = true;
        *settings.gridShown = show;
    }
    if (changed)
        RefreshViewer();
}

void wxViewer::ShowGrid(bool show)
{
    ShowViewGrid(Key(""), show);
}

bool wxViewer::GetViewGrid(const Key& view) const
{
    std::shared_lock<std::shared_mutex> lock(m_viewSettingsLock);
    auto it = m_viewSettings.find(view);
    if (it == m_viewSettings.end() || !it->second.gridShown)
        it = m_viewSettings.find(Key(""));
    return it != m_viewSettings.end() && it->second.gridShown && *it->second.gridShown;
}

void wxViewer::ShowRulers(bool show)
{
    if (*m_pShowRulers == show)
        return;
    *m_pShowRulers = show;
    // The slaves see the new flag already; they only need to lay out their medium again.
    for (wxViewer* slave : GetSlaves())
        slave->RecalcMedium();
    RecalcMedium();
}

bool wxViewer::GetShowRulers() const
{
    return *m_pShowRulers;
}

void wxViewer::SetDisplayUnits(const Quantity::QUnit& unit)
{
    for (wxViewer* slave : GetSlaves())
        slave->SetDisplayUnits(unit);
    if (unit != m_displayUnit) {
        m_displayUnit = unit;
        RecalcMedium();
    }
}

// ------------------------------------------------------------ layout

void wxViewer::SetMediumSize(const Dimension& size)
{
    Dimension medium = size;
    const double w = medium.GetHorizontalValue(InchUnit()), h = medium.GetVerticalValue(InchUnit());
    // Sizes that are not finite, or are negative, become a zero medium instead of reaching the
    // zoom calculation.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0)
        medium = Dimension(0.0, 0.0, InchUnit());
    if (medium == m_dimSizeMedium)
        return;
    m_dimSizeMedium = medium;
    if (m_pImpl->currentMulti)
        for (wxViewer* slave : GetSlaves())
            slave->SetMediumSize(medium);
    RecalcMedium();
}

void wxViewer::SetMediumSize(double widthInches, double heightInches)
{
    SetMediumSize(Dimension(widthInches, heightInches, InchUnit()));
}

Dimension wxViewer::GetMediumSize() const
{
    return m_dimSizeMedium;
}

void wxViewer::GetMediumPixelSize(int& width, int& height) const
{
    width = m_mediumPx.x;
    height = m_mediumPx.y;
}

void wxViewer::LayoutContainingSizer()
{
    if (wxSizer* sizer = GetContainingSizer())
        sizer->Layout();
}

// Brings the sizer in line with the current view: one pane for the master and one per view name,
// so three names make four panes. Returns true when the columns changed and a layout is queued;
// RecalcMedium then stops, and panes resized by that layout come back through OnSize.
bool wxViewer::ArrangePanes()
{
    auto* grid = dynamic_cast<wxGridSizer*>(GetContainingSizer());
    if (!grid)
        return false;
    const std::vector<wxViewer*> slaves = GetSlaves();
    const int panes = 1 + (m_pImpl->currentMulti ? static_cast<int>(m_pImpl->currentMulti->m_vViewNames.size()) : 0);
    const int current = slaves.empty() ? 1 : static_cast<int>(grid->GetItemCount());
    const double mw = m_dimSizeMedium.GetHorizontalValue(InchUnit()), mh = m_dimSizeMedium.GetVerticalValue(InchUnit());
    bool changed = panes != current;
    // A new medium shape can call for another number of columns even if the panes stay the same.
    if (mw != m_pImpl->lastMediumW || mh != m_pImpl->lastMediumH) {
        changed = true;
        m_pImpl->lastMediumW = mw;
        m_pImpl->lastMediumH = mh;
    }
    // Surplus panes leave from the end, so the master at position 0 stays. Detach does not destroy
    // the window; it is hidden and can be added again later.
    while (static_cast<int>(grid->GetItemCount()) > panes) {
        const std::size_t last = grid->GetItemCount() - 1;
        wxWindow* window = grid->GetItem(last)->GetWindow();
        const bool detached = grid->Detach(static_cast<int>(last));
        if (!detached)
            break;
        if (window)
            window->Hide();
    }
    for (int i = static_cast<int>(grid->GetItemCount()); i < panes; ++i) {
        if (static_cast<std::size_t>(i - 1) >= slaves.size())
            break;
        grid->Add(slaves[i - 1], 0, wxEXPAND, 0);
        slaves[i - 1]->Show();
    }
    const wxSize area = grid->GetSize();
    if (panes > 1 && area.x > 0 && area.y > 0) {
        // The ratio is height to width: an 11 by 17 inch medium gives about 1.55. RecalcMedium has
        // already made sure that the width is above zero.
        const int columns = ViewerGeometry::ColumnSearch(panes, area.x, area.y, mh / mw);
        if (columns != grid->GetCols() || changed) {
            wxLogTrace("wxViewer", "Changing from %d to %d columns", grid->GetCols(), columns);
            grid->SetCols(columns);
            // Laying out at once would resize the panes and re-enter RecalcMedium through OnSize
            // while it is still running.
            CallAfter(&wxViewer::LayoutContainingSizer);
            return true;
        }
    } else if (panes == 1 && changed) {
        if (grid->GetCols() != 1) {
            grid->SetCols(1);
            CallAfter(&wxViewer::LayoutContainingSizer);
            return true;
        }
    }
    return false;
}

// Fits the medium into the client area. With a client of 825 x 625, rulers of 25 and a medium of 8
// x 10 inches, 800 x 600 pixels are free; the zoom is min(100, 60) = 60 dots per inch, the medium
// takes 480 x 600 pixels, and its origin is (160, 0) plus the ruler, (185, 25).
void wxViewer::RecalcMedium()
{
    const double mw = m_dimSizeMedium.GetHorizontalValue(InchUnit());
    const double mh = m_dimSizeMedium.GetVerticalValue(InchUnit());
    // Written as !(mw > 0), so a value that is not a number stops here too.
    if (m_sizeClient.x <= 0 || !(mw > 0) || !(mh > 0)) {
        m_ticks = ViewerGeometry::Ticks();
        RefreshViewer();
        return;
    }
    const bool slave = m_pImpl->master.get() != nullptr;
    if (!slave && ArrangePanes())
        return;
    wxLogTrace("wxViewer", "m_sizeClient:  %d x %d", m_sizeClient.x, m_sizeClient.y);
    const bool rulers = *m_pShowRulers;
    const int ruler = rulers ? m_nRulerSize : 0;
    const int availW = m_sizeClient.x - ruler, availH = m_sizeClient.y - ruler;
    // The lower bound of 0 covers a window smaller than its rulers.
    const double zoom = std::max(0.0, std::min(availW / mw, availH / mh));
    if (zoom != m_zoom.GetValue())
        m_zoom = Quantity(zoom, Quantity::QUnit::DotsPerInch);
    m_mediumPx = wxSize(HalfUp(mw * zoom), HalfUp(mh * zoom));
    m_origin = wxPoint(HalfUp((availW - m_mediumPx.x) / 2.0), HalfUp((availH - m_mediumPx.y) / 2.0));
    if (rulers) {
        m_origin += wxPoint(ruler, ruler);
        // Pixels per display unit: the ticks are placed in the unit the user sees, while the zoom
        // is per inch.
        const double perUnit = Quantity(zoom, Quantity::QUnit::DotsPerInch)
                                   .ValueIn(Quantity::QUnit(Quantity::Pixels, m_displayUnit.numerator));
        const double unitsW = m_dimSizeMedium.GetHorizontalValue(m_displayUnit);
        const double unitsH = m_dimSizeMedium.GetVerticalValue(m_displayUnit);
        m_ticks = zoom > 0 ? ViewerGeometry::ComputeTicks(perUnit, m_displayUnit.IsMetric(), unitsW, unitsH, m_nRulerSize)
                           : ViewerGeometry::Ticks();
    } else {
        m_ticks = ViewerGeometry::Ticks();
    }
    // The first zoom only gets remembered; later changes make the items check whether they need
    // new renders. Slaves leave this to the master.
    if (!slave && zoom != m_previousZoom) {
        if (m_previousZoom != 0)
            RerenderCheck();
        m_previousZoom = zoom;
    }
    RefreshViewer();
}

void wxViewer::RerenderCheck()
{
    const std::vector<std::shared_ptr<Item>> items = GetItems();
    const MediumColours colours = GetMediumColours();
    bool recomposed = false;
    for (const auto& item : items)
        if (!item->Rerender())
            recomposed = item->UpdateComposition(colours) || recomposed;
    if (recomposed)
        RefreshViewer();
}

// A slave passes the request to its master, which repaints itself and its slaves. The master has
// no master of its own, so the call goes up one level at most.
void wxViewer::RefreshViewer()
{
    if (wxViewer* master = m_pImpl->master.get()) {
        master->RefreshViewer();
        return;
    }
    Refresh(false);
    if (m_pImpl->currentMulti)
        for (wxViewer* slave : GetSlaves())
            slave->Refresh(false);
}

void wxViewer::StartRenderTimer()
{
    // Each call starts the second anew, so while the window is being dragged to a new size the
    // check waits until the size has settled.
    m_renderTimer.StartOnce(1000);
}

void wxViewer::OnRenderTimer(wxTimerEvent&)
{
    RerenderCheck();
}

void wxViewer::OnSize(wxSizeEvent& event)
{
    event.Skip();
    const bool slave = m_pImpl->master.get() != nullptr;
    wxLogTrace("wxViewer", "wxViewer::OnSize (%s)", slave ? "Slave" : "Master");
    m_sizeClient = GetClientSize();
    wxLogTrace("wxViewer", "m_sizeClient = %d x %d", m_sizeClient.x, m_sizeClient.y);
    SetVirtualSize(m_sizeClient);
    RecalcMedium();
    Refresh(false);
    if (!slave)
        StartRenderTimer();
}

// ------------------------------------------------------------ painting

std::size_t wxViewer::GetCachedLabelCount() const
{
    auto it = m_pImpl->labels.find(m_ticks.labelStep);
    return it == m_pImpl->labels.end() ? 0 : it->second.size();
}

// Draws the bars, then ticks and labels for both directions in one pass. Label texts and widths
// are measured once per step and value and kept.
void wxViewer::DrawRulers(wxDC& dc)
{
    const int ruler = m_nRulerSize;
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxLIGHT_GREY_BRUSH);
    dc.DrawRectangle(0, 0, ruler, m_sizeClient.y);
    dc.DrawRectangle(0, 0, m_sizeClient.x, ruler);
    Impl& impl = *m_pImpl;
    // Cached widths belong to one font; with another they would put the labels in the wrong place.
    if (!(dc.GetFont() == impl.labelFont)) {
        impl.labelFont = dc.GetFont();
        impl.labels.clear();
        impl.labelHeight = 0;
    }
    auto& labels = impl.labels[m_ticks.labelStep];
    const double unitsW = m_dimSizeMedium.GetHorizontalValue(m_displayUnit);
    const double unitsH = m_dimSizeMedium.GetVerticalValue(m_displayUnit);
    const double originX = std::max(m_origin.x, ruler), originY = std::max(m_origin.y, ruler);
    for (std::size_t k = 0; k < m_ticks.major.size(); ++k) {
        // Tick k carries the value k times the step: with a step of 2 the labels read 0, 2, 4.
        const int v = static_cast<int>(k) * m_ticks.labelStep;
        auto found = labels.find(v);
        if (found == labels.end()) {
            Impl::Label label;
            std::string first, second;
            ViewerGeometry::SplitLabel(v, m_ticks.labelStep, first, second);
            label.first = first;
            label.second = second;
            wxCoord w = 0, h = 0;
            dc.GetTextExtent(label.first, &w, &h);
            label.firstWidth = w;
            impl.labelHeight = std::max<int>(impl.labelHeight, h);
            if (!label.second.empty()) {
                dc.GetTextExtent(label.second, &w, &h);
                label.secondWidth = w;
                impl.labelHeight = std::max<int>(impl.labelHeight, h);
            }
            found = labels.emplace(v, label).first;
        }
        const Impl::Label& label = found->second;
        const double offset = m_ticks.major[k];
        const int x = static_cast<int>(originX + offset + 0.5);
        const int y = static_cast<int>(originY + offset + 0.5);
        const int textY = ruler - 1 - impl.labelHeight;
        // The small tolerance keeps the last tick when rounding leaves an 11 inch medium a hair
        // below 11.
        if (x <= m_sizeClient.x && v <= unitsW + 1e-9) {
            dc.DrawLine(x, 0, x, ruler - 1);
            if (!label.second.empty())
                dc.DrawText(label.second, x + 2, textY);
            // The first part ends at the tick and the second starts after it. The 0 goes to the
            // right, since the ruler corner lies to its left.
            dc.DrawText(label.first, v == 0 ? x + 2 : x - label.firstWidth, textY);
        }
        if (y <= m_sizeClient.y && v <= unitsH + 1e-9) {
            dc.DrawLine(0, y, ruler - 1, y);
            const int textX = ruler - 1 - impl.labelHeight;
            if (!label.second.empty())
                dc.DrawRotatedText(label.second, textX, y + 1, 90);
            // Text turned by 90 degrees runs upward from its start point, so it starts its own
            // width further down and ends 3 pixels below the tick.
            dc.DrawRotatedText(label.first, textX, y + 1 + label.firstWidth + 2, 90);
        }
        // Each minor tick holds its distance from the major tick and its length; those past the
        // medium's edge are not drawn.
        for (const auto& minor : m_ticks.minor) {
            const int mx = static_cast<int>(m_origin.x + offset + minor.first + 0.5);
            const int my = static_cast<int>(m_origin.y + offset + minor.first + 0.5);
            if (mx <= m_origin.x + m_mediumPx.x)
                dc.DrawLine(mx, 0, mx, minor.second);
            if (my <= m_origin.y + m_mediumPx.y)
                dc.DrawLine(0, my, minor.second, my);
        }
    }
}

// Draws lines along the four edges of the item across the whole window. The offset turns the
// stored guide into window coordinates: zero for a move, whose guide already includes the origin,
// and m_origin for a resize.
void wxViewer::DrawGuides(wxDC& dc, const wxPoint& offset)
{
    if (!m_interaction.item)
        return;
    const ViewSettingsTable table = GetMediaColors();
    const ViewSettings& settings = DisplayedSettings(table);
    const wxPen pen = settings.guidePen.IsOk() ? settings.guidePen : settings.outlinePen;
    const ViewerGeometry::Rect r = m_interaction.item->GetPixelRect();
    const int gx = m_interaction.guide.x + offset.x, gy = m_interaction.guide.y + offset.y;
    dc.SetPen(pen);
    dc.DrawLine(0, gy, m_sizeClient.x, gy);
    dc.DrawLine(0, gy + r.h, m_sizeClient.x, gy + r.h);
    dc.DrawLine(gx, 0, gx, m_sizeClient.y);
    dc.DrawLine(gx + r.w, 0, gx + r.w, m_sizeClient.y);
}

// Paints from back to front: surround, rulers, medium, grid, items, then the drag image and
// guides. The drawing reaches the window when the buffered DC is destroyed, also after the early
// return.
void wxViewer::OnPaint(wxPaintEvent&)
{
    const wxSize client = GetClientSize();
    // The buffer is made anew only when it is too small, not for every paint.
    if (!m_backBuffer.IsOk() || m_backBuffer.GetWidth() < client.x || m_backBuffer.GetHeight() < client.y)
        m_backBuffer = wxBitmap(std::max(1, client.x), std::max(1, client.y));
    wxBufferedPaintDC dc(this, m_backBuffer);
    const wxPen oldPen = dc.GetPen();
    const wxBrush oldBrush = dc.GetBrush();
    dc.SetBrush(m_surroundBrush);
    dc.SetPen(wxPen(m_surroundBrush.GetColour()));
    dc.DrawRectangle(0, 0, client.x, client.y);
    const double zoom = GetZoom();
    if (zoom <= 0 || m_mediumPx.x <= 0 || m_mediumPx.y <= 0)
        return;
    if (*m_pShowRulers && m_nRulerSize > 0)
        DrawRulers(dc);
    const ViewSettingsTable table = GetMediaColors();
    const ViewSettings& settings = DisplayedSettings(table);
    const Key view = GetDisplayedView();
    // From here (0, 0) is the corner of the medium, so items draw at their own pixel positions.
    // The clip is one pixel larger to keep lines on the right and bottom edges.
    dc.SetDeviceOrigin(m_origin.x, m_origin.y);
    dc.SetClippingRegion(0, 0, m_mediumPx.x + 1, m_mediumPx.y + 1);
    const wxColour medium = settings.brush ? settings.brush->GetColour() : *wxWHITE;
    dc.SetBrush(settings.brush ? *settings.brush : *wxWHITE_BRUSH);
    dc.SetPen(wxPen(medium, 1));
    dc.DrawRectangle(0, 0, m_mediumPx.x, m_mediumPx.y);
    if (settings.gridShown && *settings.gridShown && !m_dimSizeMedium.IsZero()) {
        dc.SetPen(settings.gridPen);
        const double mw = m_dimSizeMedium.GetHorizontalValue(InchUnit());
        const double mh = m_dimSizeMedium.GetVerticalValue(InchUnit());
        for (int y : ViewerGeometry::GridLines(mh, m_dimGridSize.GetVerticalValue(InchUnit()), zoom))
            dc.DrawLine(0, y, m_mediumPx.x, y);
        for (int x : ViewerGeometry::GridLines(mw, m_dimGridSize.GetHorizontalValue(InchUnit()), zoom))
            dc.DrawLine(x, 0, x, m_mediumPx.y);
    }
    const wxColour outline = settings.outlinePen.GetColour();
    // Drawn in list order, so later items lie on top; ItemAt searches backwards to hit the one the
    // user sees.
    for (const auto& item : GetItems()) {
        if (!item->IsShown())
            continue;
        item->Draw(dc, view);
        const ViewerGeometry::Rect r = item->GetPixelRect();
        if (item->GetDrawFrame()) {
            dc.SetPen(settings.outlinePen);
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            dc.DrawRectangle(r.x, r.y, r.w, r.h);
        }
        if (item->GetDrawHandles()) {
            dc.SetPen(wxPen(outline, 1));
            dc.SetBrush(wxBrush(outline));
            // Squares of 5 pixels centred on the corner pixels: for an item at x = 10 with a width
            // of 100, the left one covers 8 to 12 and the right one 107 to 111, around the last
            // pixel, 109.
            for (const wxPoint& p : {wxPoint(r.x - 2, r.y - 2), wxPoint(r.x + r.w - 3, r.y - 2),
                                     wxPoint(r.x + r.w - 3, r.y + r.h - 3), wxPoint(r.x - 2, r.y + r.h - 3)})
                dc.DrawRectangle(p.x, p.y, 5, 5);
        }
    }
    // The drag image and guides use window coordinates, so the origin and clip are undone first.
    dc.DestroyClippingRegion();
    dc.SetDeviceOrigin(0, 0);
    if (m_interaction.kind == 2 && m_interaction.dragImage.IsOk()) {
        // The moving item's image (with its border) follows the mouse.
        const wxPoint mouse = ScreenToClient(wxGetMousePosition());
        // The extra 1 makes up for the border of one pixel that OnMouse adds around the image.
        dc.DrawBitmap(wxBitmap(m_interaction.dragImage), mouse.x - m_interaction.hotSpot.x - 1,
                      mouse.y - m_interaction.hotSpot.y - 1, false);
        DrawGuides(dc, wxPoint(0, 0));
    } else if (m_interaction.kind == 3) {
        DrawGuides(dc, m_origin);
    }
    dc.SetPen(oldPen);
    dc.SetBrush(oldBrush);
}

// ------------------------------------------------------------ interaction

std::shared_ptr<Item> wxViewer::ItemAt(const wxPoint& p, bool withHandles, int* hit) const
{
    const std::vector<std::shared_ptr<Item>> items = GetItems();
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        if (!(*it)->IsShown())
            continue;
        const int code = (*it)->HitTest(p.x, p.y, withHandles);
        if (code != 0) {
            if (hit)
                *hit = code;
            return *it;
        }
    }
    return nullptr;
}

// Accepts only the picking mode (kind 4). It lasts until the left button is released, which
// reports the point and ends it.
bool wxViewer::SetViewCursor(const InteractionMode& mode)
{
    if (mode.kind != 4)
        return false;
    m_interaction = mode;
    SetCursor(mode.cursor);
    return true;
}

// Takes the mouse point in medium pixels. The new rectangle is stored in inches, so the item keeps
// its size when the zoom changes: 120 pixels at a zoom of 60 are 2 inches.
void wxViewer::ResizeTo(const wxPoint& point, bool constrain)
{
    std::shared_ptr<Item> item = m_interaction.item;
    const double zoom = GetZoom();
    if (!item || zoom <= 0)
        return;
    const bool constrained = constrain || m_bKeepAspect;
    const ViewerGeometry::Rect r = m_interaction.resize.To(point.x, point.y, constrained, item->GetRotation());
    item->SetPosition(Dimension(r.x / zoom, r.y / zoom, InchUnit()));
    item->SetSize(Dimension(r.w / zoom, r.h / zoom, InchUnit()));
    // Read back from the item, so the guides lie on the edges it is drawn with.
    const ViewerGeometry::Rect now = item->GetPixelRect();
    m_interaction.guide = wxPoint(now.x, now.y);
}

// Runs the interaction by its kind: 0 is idle, 1 a pressed button, 2 a move, 3 a resize and 4
// picking a colour. A press on an item leads from 0 to 1, enough movement from 1 to 2 or 3, and a
// release ends any of them through EndInteraction.
void wxViewer::OnMouse(wxMouseEvent& event)
{
    const wxPoint pos = event.GetPosition();
    const wxPoint p = pos - m_origin;
    InteractionMode& mode = m_interaction;
    if (event.LeftDown()) {
        SetFocus();
        // While picking, a press must not start a drag; the release does the work.
        if (mode.kind != 0)
            return;
        int hit = 0;
        std::shared_ptr<Item> item = ItemAt(p, true, &hit);
        if (!item)
            return;
        const ViewerGeometry::Rect r = item->GetPixelRect();
        mode.handle = hit;
        mode.kind = 1;
        mode.item = item;
        mode.press = pos;
        mode.startSize = item->GetSize();
        // A drag starts only once this distance is exceeded: after 4 pixels for the body and 2 for
        // a handle. Smaller movements during a click leave the item in place.
        mode.threshold = hit == 1 ? 3 : 1;
        mode.cursor = m_cursors[hit];
        mode.resize.Begin(hit, r, pos.x, pos.y, m_origin.x, m_origin.y);
        return;
    }
    if (event.LeftUp()) {
        if (mode.kind == 4) {
            if (HasCapture())
                ReleaseMouse();
            ViewerEventInfo info;
            // Sent even when there is no item under the mouse; found and item tell the parent
            // whether a colour was read.
            info.kind = 2;
            info.position = Dimension(0.0, 0.0, Quantity::QUnit());
            if (std::shared_ptr<Item> item = ItemAt(p, false, nullptr)) {
                const ViewerGeometry::Rect r = item->GetPixelRect();
                const int px = p.x - r.x, py = p.y - r.y;
                info.item = item;
                info.found = item->GetPixelColour(mode.layer, px, py, info.red, info.green, info.blue);
                if (info.found) {
                    const ViewerGeometry::PointD rel = ViewerGeometry::PickPosition(px, py, r.w, r.h);
                    info.position = Dimension(rel.x, rel.y, Quantity::QUnit());
                }
            }
            SendViewerEvent(info);
        } else if (mode.kind == 3 && HasCapture()) {
            ReleaseMouse();
        }
        // Comes last because it clears the mode that the code above still reads.
        EndInteraction();
        return;
    }
    if (!event.Moving() && !event.Dragging())
        return;
    if (!event.Dragging()) {
        // While picking with no button down, the callback gets the colour under the mouse for each
        // movement over an item.
        if (mode.kind == 4 && mode.hover) {
            if (std::shared_ptr<Item> item = ItemAt(p, false, nullptr)) {
                const ViewerGeometry::Rect r = item->GetPixelRect();
                unsigned char red = 0, green = 0, blue = 0;
                const bool found = item->GetPixelColour(mode.layer, p.x - r.x, p.y - r.y, red, green, blue);
                mode.hover(mode.hoverData, found, red, green, blue);
            }
        }
        return;
    }
    const double zoom = GetZoom();
    if (!mode.item || zoom <= 0)
        return;
    if (mode.kind == 1) {
        if (std::abs(pos.x - mode.press.x) <= mode.threshold && std::abs(pos.y - mode.press.y) <= mode.threshold)
            return;
        mode.item->SetDragging(true);
        mode.constrained = event.ShiftDown();
        const ViewerGeometry::Rect r = mode.item->GetPixelRect();
        if (mode.handle == 1) {
            mode.kind = 2;
            wxBusyCursor busy;
            wxImage image;
            // Without an image for this view, a grey box of the item's size is dragged instead.
            if (!mode.item->GetViewImage(image, GetDisplayedView()) || !image.IsOk()) {
                image = wxImage(std::max(1, r.w), std::max(1, r.h));
                const wxColour grey("light gray");
                image.SetRGB(wxRect(0, 0, image.GetWidth(), image.GetHeight()), grey.Red(), grey.Green(), grey.Blue());
            }
            // Brings the image to the size on screen, unless a side is empty or above kMaxSide.
            if ((image.GetWidth() != r.w || image.GetHeight() != r.h) && r.w > 0 && r.h > 0 && r.w <= kMaxSide &&
                r.h <= kMaxSide)
                image.Rescale(r.w, r.h, wxIMAGE_QUALITY_NORMAL);
            const wxColour medium = GetMediaColor(GetDisplayedView());
            image.Resize(wxSize(image.GetWidth() + 2, image.GetHeight() + 2), wxPoint(1, 1), medium.Red(),
                         medium.Green(), medium.Blue());
            mode.dragImage = image;
            // Hidden while its drag image follows the mouse, or it would be seen twice;
            // EndInteraction shows it again.
            mode.item->SetShown(false);
            // Where the item was grabbed, measured from its corner. A press at (150, 120) with the
            // origin at (25, 25) and the item at (100, 80) gives (25, 15). Subtracting this and
            // the origin from the mouse position below gives (100, 80) again, so the item does not
            // jump.
            mode.hotSpot = mode.press - wxPoint(r.x, r.y) - m_origin;
            mode.guide = wxPoint(r.x, r.y) + m_origin;
            RefreshViewer();
            Update();
        } else {
            mode.kind = 3;
            mode.guide = wxPoint(r.x, r.y);
            // Captured so the resize goes on, and the release arrives, when the mouse leaves the
            // window.
            if (!HasCapture())
                CaptureMouse();
        }
    }
    // Not an else branch: the movement that starts a drag also carries out its first step.
    if (mode.kind == 2) {
        const wxPoint pixel = pos - mode.hotSpot - m_origin;
        mode.item->SetPosition(Dimension(pixel.x / zoom, pixel.y / zoom, InchUnit()));
        const ViewerGeometry::Rect r = mode.item->GetPixelRect();
        mode.guide = wxPoint(r.x, r.y) + m_origin;
        RefreshViewer();
    } else if (mode.kind == 3) {
        ResizeTo(p, event.ShiftDown());
        RefreshViewer();
    }
}

void wxViewer::EndInteraction()
{
    if (m_interaction.kind == 0)
        return;
    SetCursor(wxNullCursor);
    // Kept in a local pointer because the next line clears the whole mode, including its item.
    std::shared_ptr<Item> item = m_interaction.item;
    m_interaction = InteractionMode();
    if (item) {
        item->SetShown(true);
        item->SetDragging(false);
    }
    RefreshViewer();
}

// wxWidgets requires a window that captures the mouse to handle the loss of it; the drag ends here
// as it would on release.
void wxViewer::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    EndInteraction();
}

void wxViewer::OnSetCursor(wxSetCursorEvent& event)
{
    // During an interaction the cursor stays fixed, whatever lies under the mouse.
    if (m_interaction.kind != 0) {
        event.SetCursor(m_interaction.cursor);
        return;
    }
    int hit = 0;
    if (ItemAt(wxPoint(event.GetX(), event.GetY()) - m_origin, true, &hit)) {
        event.SetCursor(m_cursors[hit]);
        return;
    }
    event.Skip();
}

// Pressing Shift in the middle of a resize takes effect at once, without waiting for the mouse to
// move. Delete removes the current item, but not during a resize.
void wxViewer::OnKeyDown(wxKeyEvent& event)
{
    event.Skip();
    if (m_interaction.kind == 3) {
        const bool constrained = event.GetModifiers() == wxMOD_SHIFT;
        // Key repeat sends this event again and again; only a change needs a new calculation.
        if (constrained != m_interaction.constrained) {
            ResizeTo(event.GetPosition() - m_origin, constrained);
            m_interaction.constrained = constrained;
            RefreshViewer();
        }
        return;
    }
    const int code = event.GetKeyCode();
    if (code == WXK_DELETE || code == WXK_NUMPAD_DELETE)
        if (std::shared_ptr<Item> current = GetCurrentItem())
            DeleteItem(current);
}

// The counterpart for letting go of Shift: the resize returns to free proportions, unless
// m_bKeepAspect holds them.
void wxViewer::OnKeyUp(wxKeyEvent& event)
{
    event.Skip();
    if (m_interaction.kind != 3)
        return;
    const bool constrained = event.GetModifiers() == wxMOD_SHIFT;
    if (constrained != m_interaction.constrained) {
        ResizeTo(event.GetPosition() - m_origin, constrained);
        m_interaction.constrained = constrained;
        RefreshViewer();
    }
}

} // namespace Viewer
} // namespace Velbrook

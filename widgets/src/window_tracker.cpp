#include "widgets/window_tracker.h"

#include <cstdio>

#include <wx/config.h>
#include <wx/toplevel.h>

#include "widgets/settings.h"

namespace Velbrook {
namespace {

wxString Key(const std::string& name)
{
    return wxS("windows/") + wxString::FromUTF8(name);
}

} // namespace

void TrackedGeometry::Observe(bool isMaximised, bool isMinimised, int px, int py, int w, int h)
{
    maximised = isMaximised;
    if (!isMaximised && !isMinimised) {
        x = px;
        y = py;
        width = w;
        height = h;
    }
}

bool TrackedGeometry::Restore(const std::string& text, bool older)
{
    if (text.size() > 200)
        return false;
    int v[5];
    char tail;
    const int n = older ? std::sscanf(text.c_str(), "%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &tail)
                        : std::sscanf(text.c_str(), "%d,%d %dx%d %d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &tail);
    if (n < 5 || v[2] <= 0 || v[3] <= 0)
        return false;
    x = v[0];
    y = v[1];
    width = v[2];
    height = v[3];
    maximised = v[4] != 0;
    tracking = false;
    return true;
}

std::string TrackedGeometry::Format() const
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d,%d %dx%d %d", x, y, width, height, maximised ? 1 : 0);
    return buffer;
}

wxVelbrookWindowTracker::~wxVelbrookWindowTracker()
{
    for (auto& entry : m_windows) {
        entry.first->Unbind(wxEVT_MOVE, &wxVelbrookWindowTracker::OnMove, this);
        entry.first->Unbind(wxEVT_SIZE, &wxVelbrookWindowTracker::OnSize, this);
        entry.first->Unbind(wxEVT_PAINT, &wxVelbrookWindowTracker::OnPaint, this);
        entry.first->Unbind(wxEVT_DESTROY, &wxVelbrookWindowTracker::OnDestroy, this);
    }
}

const TrackedGeometry* wxVelbrookWindowTracker::Find(wxWindow* window) const
{
    auto it = m_windows.find(window);
    return it == m_windows.end() ? nullptr : &it->second;
}

void wxVelbrookWindowTracker::Observe(wxTopLevelWindow* window, TrackedGeometry& entry)
{
    // The size kept is the client area's: a window manager's frame around
    // it is known only some time after the window was shown (and drops to
    // nothing again while the window is taken off the screen), so the
    // outer size read at one moment and set at another differs by the
    // frame. The position is the frame's top left corner, as the window
    // is moved.
    const wxPoint pos = window->GetPosition();
    const wxSize size = window->GetClientSize();
    entry.Observe(window->IsMaximized(), window->IsIconized(), pos.x, pos.y, size.x, size.y);
}

bool wxVelbrookWindowTracker::TrackWindowSize(const wxString& name, wxWindow* window, const wxString& olderKey)
{
    const std::string wsName(name.utf8_str().data());
    auto found = m_windows.find(window);
    if (found != m_windows.end()) {
        wxASSERT_MSG(wsName == found->second.m_wsName, "wsName == itSize->second.m_wsName");
        return true;
    }
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    if (!top) {
        wxFAIL_MSG("Can only track top level windows");
        return false;
    }
    TrackedGeometry& entry = m_windows[window];
    entry.m_wsName = wsName;
    Observe(top, entry);
    entry.tracking = true;

    if (wxConfigBase* config = GetGlobalConfig()) {
        wxString text;
        if (config->Read(Key(wsName), &text))
            entry.Restore(std::string(text.utf8_str().data()));
        else if (!olderKey.empty() && config->Read(olderKey, &text))
            entry.Restore(std::string(text.utf8_str().data()), true);
    }
    if (!entry.tracking)
        window->Bind(wxEVT_PAINT, &wxVelbrookWindowTracker::OnPaint, this);
    window->Bind(wxEVT_SIZE, &wxVelbrookWindowTracker::OnSize, this);
    window->Bind(wxEVT_MOVE, &wxVelbrookWindowTracker::OnMove, this);
    window->Bind(wxEVT_DESTROY, &wxVelbrookWindowTracker::OnDestroy, this);
    return true;
}

void wxVelbrookWindowTracker::OnPaint(wxPaintEvent& event)
{
    event.Skip();
    auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    if (!window)
        return;
    window->Unbind(wxEVT_PAINT, &wxVelbrookWindowTracker::OnPaint, this);
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    TrackedGeometry& entry = it->second;
    const TrackedGeometry saved = entry;
    window->Move(saved.x, saved.y);
    window->SetClientSize(saved.width, saved.height);
    window->Maximize(saved.maximised);
    entry.x = saved.x;
    entry.y = saved.y;
    entry.width = saved.width;
    entry.height = saved.height;
    entry.maximised = saved.maximised;
    entry.tracking = true;
    // A window manager takes the size a window has when it is maximised as
    // the one to go back to, and the toolkit hands it the size set above
    // only at its next layout, while the maximise request goes out at once:
    // the window could go back to the size it opened with. So the normal
    // place is set again when the window first leaves the maximised state.
    entry.unmaximise = saved.maximised ? TrackedGeometry::Unmaximise::AwaitMaximised
                                       : TrackedGeometry::Unmaximise::None;
}

bool wxVelbrookWindowTracker::KeepsRestoredPlace(wxTopLevelWindow* window, TrackedGeometry& entry)
{
    using Unmaximise = TrackedGeometry::Unmaximise;
    if (entry.unmaximise == Unmaximise::None)
        return true;
    if (window->IsMaximized()) {
        entry.unmaximise = Unmaximise::Maximised;
        return true;
    }
    if (entry.unmaximise == Unmaximise::AwaitMaximised || window->IsIconized())
        return true;
    entry.unmaximise = Unmaximise::None;
    entry.maximised = false;
    window->Move(entry.x, entry.y);
    window->SetClientSize(entry.width, entry.height);
    return false;
}

// A hidden window is not recorded: a window manager takes its frame away
// as the window leaves the screen (the program hides its windows before it
// ends), and the moves and sizes reported meanwhile are not where the
// operator left it.
void wxVelbrookWindowTracker::OnMove(wxMoveEvent& event)
{
    event.Skip();
    auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    auto it = m_windows.find(window);
    if (window && it != m_windows.end() && it->second.tracking && window->IsShown() &&
        KeepsRestoredPlace(window, it->second))
        Observe(window, it->second);
}

void wxVelbrookWindowTracker::OnSize(wxSizeEvent& event)
{
    event.Skip();
    auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    auto it = m_windows.find(window);
    if (window && it != m_windows.end() && it->second.tracking && window->IsShown() &&
        KeepsRestoredPlace(window, it->second))
        Observe(window, it->second);
}

void wxVelbrookWindowTracker::OnDestroy(wxWindowDestroyEvent& event)
{
    event.Skip();
    wxWindow* window = event.GetWindow();
    auto it = m_windows.find(window);
    if (it == m_windows.end() || event.GetEventObject() != window)
        return;
    if (wxConfigBase* config = GetGlobalConfig()) {
        config->Write(Key(it->second.m_wsName), wxString::FromUTF8(it->second.Format()));
        FlushGlobalConfig();
    }
    window->Unbind(wxEVT_MOVE, &wxVelbrookWindowTracker::OnMove, this);
    window->Unbind(wxEVT_SIZE, &wxVelbrookWindowTracker::OnSize, this);
    window->Unbind(wxEVT_PAINT, &wxVelbrookWindowTracker::OnPaint, this);
    window->Unbind(wxEVT_DESTROY, &wxVelbrookWindowTracker::OnDestroy, this);
    m_windows.erase(it);
}

} // namespace Velbrook

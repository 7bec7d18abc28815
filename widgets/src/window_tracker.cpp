#include "widgets/window_tracker.h"

#include <cstdio>

#include <wx/config.h>
#include <wx/display.h>
#include <wx/timer.h>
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

void TrackedGeometry::FitInto(int areaWidth, int areaHeight)
{
    if (areaWidth > 0 && width > areaWidth)
        width = areaWidth;
    if (areaHeight > 0 && height > areaHeight)
        height = areaHeight;
}

bool TrackedGeometry::AtAskedPlace(const WindowState& state) const
{
    return !state.maximised && !state.minimised && state.x == asked.x && state.y == asked.y &&
           state.width == asked.width && state.height == asked.height;
}

void TrackedGeometry::Asked(const WindowState& state)
{
    asked = state;
    wait = maximised ? Wait::PlaceThenMaximise : Wait::Place;
}

TrackedGeometry::Step TrackedGeometry::Painted()
{
    switch (wait) {
    case Wait::PlaceThenMaximise:
        wait = Wait::Maximised;
        return Step::Maximise;
    case Wait::Place:
        // The toolkit paints a window it has asked for a new size only once
        // the window manager has answered.
        wait = Wait::None;
        tracking = true;
        return Step::None;
    case Wait::None:
    case Wait::Maximised:
        break;
    }
    return Step::None;
}

TrackedGeometry::Step TrackedGeometry::Notified(const WindowState& state)
{
    switch (wait) {
    case Wait::None:
        // Before the first paint a restore is pending: the window is not
        // where it will be.
        if (tracking)
            Observe(state.maximised, state.minimised, state.x, state.y, state.width, state.height);
        return Step::None;
    case Wait::Place:
        if (!AtAskedPlace(state))
            return Step::None;
        break;
    case Wait::PlaceThenMaximise:
        // Reported at its normal place: the window manager has it.
        if (!AtAskedPlace(state))
            return Step::None;
        wait = Wait::Maximised;
        return Step::Maximise;
    case Wait::Maximised:
        if (!state.maximised)
            return Step::None;
        break;
    }
    wait = Wait::None;
    tracking = true;
    Observe(state.maximised, state.minimised, state.x, state.y, state.width, state.height);
    return Step::None;
}

TrackedGeometry::Step TrackedGeometry::WaitEnded()
{
    switch (wait) {
    case Wait::None:
        return Step::None;
    case Wait::PlaceThenMaximise:
        wait = Wait::Maximised;
        return Step::Maximise;
    case Wait::Place:
    case Wait::Maximised:
        break;
    }
    wait = Wait::None;
    tracking = true;
    return Step::None;
}

std::string TrackedGeometry::Format() const
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%d,%d %dx%d %d", x, y, width, height, maximised ? 1 : 0);
    return buffer;
}

wxVelbrookWindowTracker::wxVelbrookWindowTracker(int answerWaitMs) : m_answerWaitMs(answerWaitMs) {}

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

namespace {

// The size kept is the client area's: a window manager's frame around it
// is known only some time after the window was shown (and drops to
// nothing again while the window is taken off the screen), so the outer
// size read at one moment and set at another differs by the frame. The
// position is the frame's top left corner, as the window is moved.
WindowState StateOf(wxTopLevelWindow* window)
{
    const wxPoint pos = window->GetPosition();
    const wxSize size = window->GetClientSize();
    WindowState state;
    state.maximised = window->IsMaximized();
    state.minimised = window->IsIconized();
    state.x = pos.x;
    state.y = pos.y;
    state.width = size.x;
    state.height = size.y;
    return state;
}

} // namespace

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
    const WindowState now = StateOf(top);
    entry.Observe(now.maximised, now.minimised, now.x, now.y, now.width, now.height);
    entry.tracking = true;

    if (wxConfigBase* config = GetGlobalConfig()) {
        wxString text;
        if (config->Read(Key(wsName), &text))
            entry.Restore(std::string(text.utf8_str().data()));
        else if (!olderKey.empty() && config->Read(olderKey, &text))
            entry.Restore(std::string(text.utf8_str().data()), true);
    }
    if (!entry.tracking) {
        const int index = wxDisplay::GetFromPoint(wxPoint(entry.x, entry.y));
        const wxRect area = (index == wxNOT_FOUND ? wxDisplay() : wxDisplay(static_cast<unsigned>(index))).GetClientArea();
        entry.FitInto(area.width, area.height);
        window->Bind(wxEVT_PAINT, &wxVelbrookWindowTracker::OnPaint, this);
    }
    window->Bind(wxEVT_SIZE, &wxVelbrookWindowTracker::OnSize, this);
    window->Bind(wxEVT_MOVE, &wxVelbrookWindowTracker::OnMove, this);
    window->Bind(wxEVT_DESTROY, &wxVelbrookWindowTracker::OnDestroy, this);
    return true;
}

void wxVelbrookWindowTracker::StartWait(wxWindow* window)
{
    if (m_answerWaitMs <= 0)
        return;
    std::unique_ptr<wxTimer>& timer = m_waits[window];
    if (!timer) {
        timer = std::make_unique<wxTimer>();
        timer->Bind(wxEVT_TIMER, [this, window](wxTimerEvent&) { EndWait(window); });
    }
    timer->StartOnce(m_answerWaitMs);
}

void wxVelbrookWindowTracker::StopWait(wxWindow* window)
{
    auto it = m_waits.find(window);
    if (it != m_waits.end())
        it->second->Stop();
}

// A maximise asked for goes out at once, while the place given at the
// restore goes out with the toolkit's next layout: so the window is
// maximised only once its place has gone out, and the window manager
// keeps that place as the one to go back to.
void wxVelbrookWindowTracker::Take(wxTopLevelWindow* window, TrackedGeometry::Step step)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end())
        return;
    TrackedGeometry& entry = it->second;
    // The paint is wanted for the restore (pending until the first one),
    // for a maximise that waits for the place to go out and as the answer
    // to a place given.
    const bool restorePending = !entry.tracking && entry.wait == TrackedGeometry::Wait::None;
    if (!restorePending && entry.wait != TrackedGeometry::Wait::PlaceThenMaximise &&
        entry.wait != TrackedGeometry::Wait::Place)
        window->Unbind(wxEVT_PAINT, &wxVelbrookWindowTracker::OnPaint, this);
    if (step == TrackedGeometry::Step::Maximise) {
        window->Maximize(true);
        StartWait(window);
    }
    if (entry.wait == TrackedGeometry::Wait::None)
        StopWait(window);
}

void wxVelbrookWindowTracker::OnPaint(wxPaintEvent& event)
{
    event.Skip();
    auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject());
    if (!window)
        return;
    auto it = m_windows.find(window);
    if (it == m_windows.end()) {
        window->Unbind(wxEVT_PAINT, &wxVelbrookWindowTracker::OnPaint, this);
        return;
    }
    TrackedGeometry& entry = it->second;
    if (entry.tracking || entry.wait != TrackedGeometry::Wait::None) {
        const bool wasTracking = entry.tracking;
        Take(window, entry.Painted());
        if (!wasTracking && entry.tracking)
            Notify(window);
        return;
    }
    // The first paint: the stored place (what the window reports meanwhile
    // is not recorded, the restore being pending).
    const TrackedGeometry saved = entry;
    window->Move(saved.x, saved.y);
    window->SetClientSize(saved.width, saved.height);
    entry.x = saved.x;
    entry.y = saved.y;
    entry.width = saved.width;
    entry.height = saved.height;
    entry.maximised = saved.maximised;
    entry.Asked(StateOf(window));
    StartWait(window);
    Take(window, TrackedGeometry::Step::None);
}

void wxVelbrookWindowTracker::EndWait(wxWindow* window)
{
    auto* top = dynamic_cast<wxTopLevelWindow*>(window);
    auto it = m_windows.find(window);
    if (!top || it == m_windows.end())
        return;
    Take(top, it->second.WaitEnded());
    if (it->second.tracking)
        Notify(top);
}

// A hidden window is not recorded: a window manager takes its frame away
// as the window leaves the screen (the program hides its windows before it
// ends), and the moves and sizes reported meanwhile are not where the
// operator left it.
void wxVelbrookWindowTracker::Notify(wxTopLevelWindow* window)
{
    auto it = m_windows.find(window);
    if (it == m_windows.end() || !window->IsShown())
        return;
    Take(window, it->second.Notified(StateOf(window)));
}

void wxVelbrookWindowTracker::OnMove(wxMoveEvent& event)
{
    event.Skip();
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject()))
        Notify(window);
}

void wxVelbrookWindowTracker::OnSize(wxSizeEvent& event)
{
    event.Skip();
    if (auto* window = dynamic_cast<wxTopLevelWindow*>(event.GetEventObject()))
        Notify(window);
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
    m_waits.erase(window);
    m_windows.erase(it);
}

} // namespace Velbrook

#pragma once
// wxVelbrookWindowTracker: remembers the position, size and maximised state
// of named top-level windows in the configuration ("windows/<name>" =
// "%d,%d %dx%d %d": x, y, width, height, 1 when maximised) and restores
// them at the window's first paint after it is tracked. The position is
// that of the window (its frame's top left corner under a window manager),
// the size that of its client area: what a window manager's frame adds
// is known only after the window was shown, so the client area is what
// reads back the same at every start. Moves and sizes of a hidden window
// are not recorded.
//
// TrackedGeometry is the plain part: it is fed the window's move, size and
// maximise notifications and answers what to store and what to restore.
//
// Threads: main thread only.

#include <map>
#include <string>

#include <wx/event.h>

class wxTopLevelWindow;
class wxWindow;

namespace Velbrook {

struct TrackedGeometry {
    std::string m_wsName;
    bool tracking = true;     // false while a restore is pending
    int x = 0, y = 0, width = 0, height = 0;
    bool maximised = false;
    // A window restored maximised: its normal place is set again when it
    // first leaves the maximised state (see wxVelbrookWindowTracker::OnPaint).
    enum class Unmaximise { None, AwaitMaximised, Maximised };
    Unmaximise unmaximise = Unmaximise::None;

    // A move or size notification (or the state at registration).
    void Observe(bool isMaximised, bool isMinimised, int px, int py, int w, int h);
    // Parses a stored text ("%d,%d %dx%d %d", or the older
    // "%d,%d,%d,%d,%d" when `older`); a complete text with positive size
    // sets the geometry and a pending restore.
    bool Restore(const std::string& text, bool older = false);
    // The text stored at the end.
    std::string Format() const;
};

class wxVelbrookWindowTracker : public wxEvtHandler {
public:
    wxVelbrookWindowTracker() = default;
    ~wxVelbrookWindowTracker() override;

    bool TrackWindowSize(const wxString& name, wxWindow* window, const wxString& olderKey = wxString());
    // The entry of a tracked window (tests), or null.
    const TrackedGeometry* Find(wxWindow* window) const;

private:
    void OnMove(wxMoveEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void Observe(wxTopLevelWindow* window, TrackedGeometry& entry);
    // False when the notification was the window leaving the maximised
    // state it was restored in: its normal place is set again instead.
    bool KeepsRestoredPlace(wxTopLevelWindow* window, TrackedGeometry& entry);

    std::map<wxWindow*, TrackedGeometry> m_windows;
};

} // namespace Velbrook

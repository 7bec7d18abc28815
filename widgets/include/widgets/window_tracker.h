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
// A stored size is never restored larger than the work area of the
// display that holds the stored position (of the primary display when
// none does): a window far larger than the screen costs the toolkit, the
// X server and the window's paint buffers without bound.
//
// The restore is answered by the window manager some time later, and
// until then the toolkit may still report where the window was before
// (the answer to a move carries the old size). Nothing is recorded
// between the restore and that answer: the window painted again or
// reported at the place it was given, or reported maximised when it is
// restored maximised. A window
// restored maximised is first given its normal place and maximised only
// once that place has gone out to the window manager (at its next paint,
// or when it is reported there), so that the window manager takes it as
// the place to go back to when the window leaves the maximised state.
// Where no answer comes (a window manager that moves the window
// elsewhere, or none at all), a bounded wait ends the waiting.
//
// TrackedGeometry is the plain part: it is fed the window's notifications
// in any order and answers what to store and what to do next.
//
// Threads: main thread only.

#include <map>
#include <memory>
#include <string>

#include <wx/event.h>

class wxTimer;
class wxTopLevelWindow;
class wxWindow;

namespace Velbrook {

// What a window reports of itself in a move or size notification.
struct WindowState {
    bool maximised = false;
    bool minimised = false;
    int x = 0, y = 0, width = 0, height = 0;
};

struct TrackedGeometry {
    std::string m_wsName;
    bool tracking = true;     // false while a restore is pending or unanswered
    int x = 0, y = 0, width = 0, height = 0;
    bool maximised = false;

    // What a restored window waits for before its notifications are
    // recorded again.
    enum class Wait {
        None,               // nothing (tracking, or the first paint is still to come)
        Place,              // to be painted again, or reported at the place it was given
        PlaceThenMaximise,  // its normal place to reach the window manager, then to be maximised
        Maximised,          // to be reported maximised
    };
    Wait wait = Wait::None;
    WindowState asked; // what the window reported right after it was given its place

    // What the caller does next.
    enum class Step { None, Maximise };

    // A move or size notification (or the state at registration): stores
    // it (a maximised or minimised window keeps its last normal geometry).
    void Observe(bool isMaximised, bool isMinimised, int px, int py, int w, int h);
    // Parses a stored text ("%d,%d %dx%d %d", or the older
    // "%d,%d,%d,%d,%d" when `older`); a complete text with positive size
    // sets the geometry and a pending restore.
    bool Restore(const std::string& text, bool older = false);
    // Keeps the size within a work area of that size (the position stays).
    void FitInto(int areaWidth, int areaHeight);
    // The window was given the stored place at its first paint; `state` is
    // what it reports right after. Starts the wait for the answer.
    void Asked(const WindowState& state);
    // A later paint of the window: its place has gone out to the window
    // manager, and a new size has been answered (the toolkit paints a
    // window whose size it asked for only after the answer).
    Step Painted();
    // A move or size notification of a shown window: recorded while
    // tracking, or when it is the answer the restore waits for.
    Step Notified(const WindowState& state);
    // The bounded wait ran out: a pending maximise is asked for now (and
    // a new wait starts), otherwise recording resumes.
    Step WaitEnded();
    // The text stored at the end.
    std::string Format() const;

private:
    bool AtAskedPlace(const WindowState& state) const;
};

class wxVelbrookWindowTracker : public wxEvtHandler {
public:
    // How long a restore waits at most for the window manager's answer.
    static constexpr int kAnswerWaitMs = 3000;

    // `answerWaitMs` <= 0: no wait ends by itself (tests end it with
    // EndWait, in the order they choose).
    explicit wxVelbrookWindowTracker(int answerWaitMs = kAnswerWaitMs);
    ~wxVelbrookWindowTracker() override;

    bool TrackWindowSize(const wxString& name, wxWindow* window, const wxString& olderKey = wxString());
    // The entry of a tracked window (tests), or null.
    const TrackedGeometry* Find(wxWindow* window) const;
    // Ends the window's wait for the window manager's answer, as its
    // bounded wait running out does.
    void EndWait(wxWindow* window);

private:
    void OnMove(wxMoveEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnPaint(wxPaintEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void Notify(wxTopLevelWindow* window);
    void Take(wxTopLevelWindow* window, TrackedGeometry::Step step);
    void StartWait(wxWindow* window);
    void StopWait(wxWindow* window);

    int m_answerWaitMs;
    std::map<wxWindow*, TrackedGeometry> m_windows;
    std::map<wxWindow*, std::unique_ptr<wxTimer>> m_waits;
};

} // namespace Velbrook

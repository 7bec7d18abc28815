#pragma once
// Drivers of the gui tests' windows under X: a script of steps played from
// a timer (also inside modal dialogs' own loops), each waiting for its
// condition with a safety time-out only; mouse and keyboard through
// xdotool (XTest events, as an operator's input arrives: it returns once
// the server has the events, and the toolkit handles them in whatever loop
// runs); the toolkit's log kept; grids read by their first column.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <wx/evtloop.h>
#include <wx/gdicmn.h>
#include <wx/log.h>
#include <wx/timer.h>
#include <wx/window.h>

class wxGrid;
class wxTextCtrl;

namespace GuiTest {

// The safety time-out of a script or a wait, in seconds.
constexpr int kDriverSafetySeconds = 60;

// Steps run one after another from a timer, also while modal dialogs run
// their own event loops; each waits for its condition (an event's effect),
// and the whole has a safety time-out only, after which no dialog stays
// modal.
class Script : public wxTimer {
public:
    struct Step {
        std::string what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    std::vector<Step> steps;
    std::size_t next = 0;
    bool timedOut = false;

    void Add(const std::string& what, std::function<bool()> ready, std::function<void()> act);
    // Steps that keep a screenshot once the windows had a moment to paint
    // (between timer ticks the running loop draws them); only the picture
    // waits for that moment, no check depends on it. Given a title
    // pattern, that window alone (a dialog drawn over another window or
    // with transparency shows black when no compositor runs).
    void Shot(const std::string& name, const std::string& title = std::string());
    void Begin();
    bool Done() const { return next >= steps.size() || timedOut; }
    std::string Waiting() const { return next < steps.size() ? steps[next].what : std::string(); }
    // Runs events until the script is done (or its safety time-out);
    // whether all its steps ran.
    bool Finish();

    void Notify() override;

private:
    std::chrono::steady_clock::time_point m_deadline;
    bool m_busy = false;
};

// Runs an event loop of its own until the condition holds (or the safety
// time-out). A real loop, not a yield: a modal dialog opened by an event it
// dispatches then runs as in the program.
bool WaitFor(const std::function<bool()>& condition);

// Keeps the toolkit's log messages while it lives, and apart the errors
// among them (and echoes them on standard error).
class LogRecorder : public wxLog {
public:
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    LogRecorder();
    ~LogRecorder() override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;

private:
    wxLog* m_previous;
};

// A shown top-level window of the class, or null.
template <class T>
T* ShownWindow()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* found = dynamic_cast<T*>(w))
            if (found->IsShown())
                return found;
    return nullptr;
}

// A child of the window by id and class, or null.
template <class T = wxWindow>
T* Child(wxWindow* parent, wxWindowID id)
{
    return parent ? dynamic_cast<T*>(parent->FindWindow(id)) : nullptr;
}

void Xdo(const std::vector<std::string>& args);
// A click at a screen point (with Ctrl held to add to a selection).
void ClickAt(const wxPoint& point, bool withCtrl = false);
// A click in the middle of a window.
void ClickOn(wxWindow* window);
// A click on a row's cell of the grid's first column.
void ClickRow(wxGrid* grid, int row, bool withCtrl = false);
// Replaces a text field's text by typing.
void TypeInto(wxTextCtrl* field, const std::string& text);

// The texts of the grid's first column, and the row of one (-1: none).
std::vector<std::string> GridNames(wxGrid* grid);
int GridRowOf(wxGrid* grid, const std::string& name);

} // namespace GuiTest

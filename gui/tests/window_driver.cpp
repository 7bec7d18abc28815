// Drivers of the gui tests' windows under X.

#include "window_driver.h"

#include <cstdio>
#include <memory>
#include <utility>

#include <wx/dialog.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include "gui_test_support.h"

namespace GuiTest {

void Script::Add(const std::string& what, std::function<bool()> ready, std::function<void()> act)
{
    steps.push_back(Step{what, std::move(ready), std::move(act)});
}

void Script::Shot(const std::string& name, const std::string& title)
{
    // Both steps share this one time point: the first stamps it when the script gets there, the
    // second measures from it. A plain local would be gone by then, since Shot returns before
    // either step runs.
    auto since = std::make_shared<std::chrono::steady_clock::time_point>();
    Add("a moment before " + name, [] { return true; }, [since] { *since = std::chrono::steady_clock::now(); });
    Add("painted: " + name,
        [since] { return std::chrono::steady_clock::now() - *since > std::chrono::milliseconds(500); },
        [name, title] { WindowShot(name, title); });
}

void Script::Begin()
{
    m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDriverSafetySeconds);
    Start(30);
}

bool Script::Finish()
{
    // This limit counts from the call, apart from the one Begin set for the steps. Done() is also
    // true after a time-out, hence the second test in the result.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDriverSafetySeconds);
    while (!Done() && std::chrono::steady_clock::now() < deadline)
        Pump(20);
    return Done() && !timedOut;
}

void Script::Notify()
{
    // An act may run events of its own, as WaitFor does, and ticks then arrive while it is still
    // at work. They return here, so no step starts inside another.
    if (m_busy || Done())
        return;
    // The condition comes before the deadline, so a step that is ready late still runs.
    if (steps[next].ready()) {
        m_busy = true;
        const std::size_t step = next++;
        steps[step].act();
        m_busy = false;
    } else if (std::chrono::steady_clock::now() > m_deadline) {
        timedOut = true;
        // Nothing may stay modal behind a failed test.
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<wxDialog*>(w))
                if (dialog->IsModal())
                    dialog->EndModal(wxID_CANCEL);
    }
    if (Done())
        Stop();
}

namespace {

class LoopUntil : public wxTimer {
public:
    explicit LoopUntil(std::function<bool()> condition) : m_condition(std::move(condition)) {}
    bool Run()
    {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDriverSafetySeconds);
        if (m_condition())
            return true;
        Start(20);
        m_loop.Run();
        Stop();
        return m_met;
    }
    void Notify() override
    {
        // IsRunning() is false while a nested loop, such as a modal dialog's, is the active one.
        // Exit() may only end the active loop, so such ticks are passed over and the condition is
        // looked at again once the nested loop has ended.
        if (!m_loop.IsRunning())
            return;
        m_met = m_condition();
        if (m_met || std::chrono::steady_clock::now() > m_deadline) {
            Stop();
            m_loop.Exit();
        }
    }

private:
    std::function<bool()> m_condition;
    wxGUIEventLoop m_loop;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_met = false;
};

} // namespace

bool WaitFor(const std::function<bool()>& condition)
{
    LoopUntil loop(condition);
    return loop.Run();
}

LogRecorder::LogRecorder() : m_previous(wxLog::SetActiveTarget(this)) {}

LogRecorder::~LogRecorder() { wxLog::SetActiveTarget(m_previous); }

void LogRecorder::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo&)
{
    messages.push_back(msg.utf8_string());
    if (level == wxLOG_Error)
        errors.push_back(msg.utf8_string());
    std::fprintf(stderr, "log: %s\n", msg.utf8_str().data());
}

void Xdo(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"xdotool"};
    command.insert(command.end(), args.begin(), args.end());
    Capture(command, 20);
}

// One xdotool command carries the whole chain, so Ctrl goes down before the click and up after it:
// (120, 45) with Ctrl gives keydown ctrl mousemove --sync 120 45 click 1 keyup ctrl.
void ClickAt(const wxPoint& point, bool withCtrl)
{
    std::vector<std::string> args;
    if (withCtrl)
        args = {"keydown", "ctrl"};
    for (const std::string& a :
         {std::string("mousemove"), std::string("--sync"), std::to_string(point.x), std::to_string(point.y),
          std::string("click"), std::string("1")})
        args.push_back(a);
    if (withCtrl) {
        args.push_back("keyup");
        args.push_back("ctrl");
    }
    Xdo(args);
}

void ClickOn(wxWindow* window)
{
    const wxRect rect = window->GetScreenRect();
    ClickAt(wxPoint(rect.x + rect.width / 2, rect.y + rect.height / 2));
}

void ClickRow(wxGrid* grid, int row, bool withCtrl)
{
    // Scrolling comes first because it changes the offset applied below. CellToRect gives a place
    // in the unscrolled grid, and CalcScrolledPosition turns it into one in the cell area, which
    // excludes the labels; hence ClientToScreen is asked of that inner window.
    grid->MakeCellVisible(row, 0);
    const wxRect cell = grid->CellToRect(row, 0);
    int x = 0, y = 0;
    grid->CalcScrolledPosition(cell.x + cell.width / 2, cell.y + cell.height / 2, &x, &y);
    ClickAt(grid->GetGridWindow()->ClientToScreen(wxPoint(x, y)), withCtrl);
}

void TypeInto(wxTextCtrl* field, const std::string& text)
{
    // The click gives the field the keyboard focus, which the keys sent next depend on.
    ClickOn(field);
    Xdo({"key", "--clearmodifiers", "ctrl+a", "BackSpace"});
    Xdo({"type", "--delay", "1", text});
}

std::vector<std::string> GridNames(wxGrid* grid)
{
    std::vector<std::string> names;
    for (int row = 0; row < grid->GetNumberRows(); ++row)
        names.push_back(grid->GetCellValue(row, 0).utf8_string());
    return names;
}

// With duplicate names the first row wins.
int GridRowOf(wxGrid* grid, const std::string& name)
{
    const std::vector<std::string> names = GridNames(grid);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace GuiTest

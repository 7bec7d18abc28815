#pragma once
// AlreadyRunningDlg: shown by a second start while the first instance is
// still starting, reporting a crash or stopping. It polls the other
// instance's state and closes itself (result 0) once that instance runs or
// has ended; Cancel answers wxID_CANCEL; "Kill process" ends the other
// instance (only a process of this program and this user).
//
// The plain part, AlreadyRunningStatus, says what the dialog shows for a
// state; the dialog only applies it.

#include <string>

#include <wx/dialog.h>
#include <wx/timer.h>

class wxButton;
class wxTextCtrl;

namespace Velbrook {

class SingleInstanceHelper;

struct AlreadyRunningStatus {
    const char* text;   // untranslated
    bool showKill;      // the button shows "Kill process"
    bool close;         // the dialog closes with result 0
    static AlreadyRunningStatus For(int state);
};

class AlreadyRunningDlg : public wxDialog {
public:
    enum { ID_DIALOG = 10000, ID_STATUS = 10001, ID_KILL = 10002 };

    explicit AlreadyRunningDlg(SingleInstanceHelper* helper);

    // One poll of the other instance (what an idle event does).
    void Poll();
    const wxString& GetKillLabel() const { return m_strKillProcess; }
    wxButton* GetKillButton() const { return m_pKill; }
    wxTextCtrl* GetStatusText() const { return m_pStatus; }

private:
    void OnIdle(wxIdleEvent& event);
    void OnTimer(wxTimerEvent& event);
    void OnKill(wxCommandEvent& event);

    SingleInstanceHelper* m_pHelper;
    wxTextCtrl* m_pStatus = nullptr;
    wxButton* m_pKill = nullptr;
    wxString m_strKillProcess;
    wxTimer m_timer;
    bool m_bClosing = false;
};

} // namespace Velbrook

/*
 * Polls the state of another instance of the program and shows it as text until that state lets
 * the dialog close. Idle and timer events both end in Poll, which turns the state into a status
 * through AlreadyRunningStatus::For and then either closes the dialog or offers the kill button.
 * OnKill only asks for the process to be ended; closing is left to a later Poll that sees the
 * changed state.
 */
#include "widgets/already_running_dialog.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <stdexcept>

#include "widgets/single_instance.h"

namespace Velbrook {

AlreadyRunningStatus AlreadyRunningStatus::For(int state)
{
    // Every result sets exactly one of the two flags, so a poll either closes the dialog or offers
    // the kill button, not both.
    switch (state) {
    case InstanceState::NotRunning:
        return {"Other process not running...starting up.", false, true};
    case InstanceState::Starting:
        return {"Other process starting up...waiting.", true, false};
    case InstanceState::Running:
        return {"Other process status running...opening.", false, true};
    case InstanceState::Reporting:
        return {"Other process writing crash report...waiting.", true, false};
    case InstanceState::Stopping:
        return {"Other process shutting down...waiting.", true, false};
    // A state value not listed above counts as waiting, so the dialog stays open.
    default:
        return {"Other process status unknown...waiting.", true, false};
    }
}

AlreadyRunningDlg::AlreadyRunningDlg(SingleInstanceHelper* helper)
    : wxDialog(nullptr, ID_DIALOG, _("Already Running"), wxDefaultPosition, wxSize(400, 300),
               wxCAPTION | wxSYSTEM_MENU | wxTAB_TRAVERSAL),
      m_pHelper(helper), m_strKillProcess(_("Kill process")), m_timer(this)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    m_pStatus = new wxTextCtrl(this, ID_STATUS, wxEmptyString, wxDefaultPosition, wxSize(300, 100),
                               wxTE_READONLY | wxTE_MULTILINE | wxBORDER_NONE);
    m_pStatus->SetBackgroundColour(wxColour(240, 240, 240));
    top->Add(m_pStatus, 1, wxEXPAND | wxALL, 5);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // Created without a label: Poll supplies m_strKillProcess when it shows the button, and OnKill
    // ignores a click while the label differs.
    m_pKill = new wxButton(this, ID_KILL, wxEmptyString);
    m_pKill->Hide();
    row->Add(m_pKill, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    row->Add(new wxButton(this, wxID_CANCEL, _("Cancel")), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    SetSizer(top);
    Centre(wxBOTH);

    Bind(wxEVT_IDLE, &AlreadyRunningDlg::OnIdle, this);
    Bind(wxEVT_TIMER, &AlreadyRunningDlg::OnTimer, this);
    Bind(wxEVT_BUTTON, &AlreadyRunningDlg::OnKill, this, ID_KILL);
    // Idle events stop coming while nothing happens; the timer keeps the
    // poll going.
    m_timer.Start(250);
}

void AlreadyRunningDlg::Poll()
{
    // Events already on their way can still arrive after closing was decided; this keeps EndModal
    // from being called a second time.
    if (m_bClosing || !m_pHelper)
        return;
    const int state = m_pHelper->GetOtherProcessState(1).first;
    const AlreadyRunningStatus status = AlreadyRunningStatus::For(state);
    const wxString text = wxGetTranslation(status.text);
    // Polls come at least every 250 ms while the timer runs, so the text is replaced only when it
    // differs; ChangeValue sends no text event.
    if (m_pStatus->GetValue() != text)
        m_pStatus->ChangeValue(text);
    if (status.close) {
        m_pKill->Hide();
        m_bClosing = true;
        m_timer.Stop();
        // EndModal is valid only while the modal loop runs.
        if (IsModal())
            EndModal(0);
        return;
    }
    if (status.showKill) {
        if (m_pKill->GetLabel() != m_strKillProcess)
            m_pKill->SetLabel(m_strKillProcess);
        // A sizer gives hidden windows no space, so the row is laid out again once, when the
        // button first appears.
        if (!m_pKill->IsShown()) {
            m_pKill->Show();
            Layout();
        }
    }
}

void AlreadyRunningDlg::OnIdle(wxIdleEvent& event)
{
    event.Skip();
    Poll();
}

void AlreadyRunningDlg::OnTimer(wxTimerEvent&)
{
    Poll();
}

void AlreadyRunningDlg::OnKill(wxCommandEvent&)
{
    if (m_pKill->GetLabel() != m_strKillProcess || !m_pHelper)
        return;
    wxBusyCursor busy;
    // Asked afresh, since the process may have ended or changed since the last poll; the second
    // member identifies it to KillOtherProcess.
    const std::pair<int, unsigned long> other = m_pHelper->GetOtherProcessState(1);
    if (other.first == InstanceState::NotRunning)
        return;
    switch (InstanceState::KillOtherProcess(other.second)) {
    case InstanceState::KillDone:
        break;
    case InstanceState::KillRefused:
        wxLogError(_("Can not kill process"));
        break;
    case InstanceState::KillFailed:
        wxLogError(_("Unknown error trying to kill process"));
        break;
    }
}

} // namespace Velbrook

#pragma once
// ResetTintoraDlg: the reset dialog. Four check boxes ("Curves", "InkSets",
// "PrinterInfo", "Profiles") choose saved settings to throw away at the
// next exit; OK asks the design window's quit confirmation, records the
// choice and the restart (reset_dialog_state.h) and ends the dialog.
// Nothing is deleted here.
//
// Threads: main thread.

#include <array>
#include <functional>

#include <wx/dialog.h>

class wxCheckBox;

namespace Velbrook {

class ResetTintoraDlg : public wxDialog {
public:
    ResetTintoraDlg();
    ResetTintoraDlg(wxWindow* parent, wxWindowID id, const wxString& caption,
                    const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                    long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX | wxTAB_TRAVERSAL);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);

    wxCheckBox* GetCheckBox(int index) const { return m_pChecks[static_cast<std::size_t>(index)]; }
    // The quit confirmation OK asks (the design window's by default).
    void SetConfirmQuit(std::function<bool()> confirm) { m_confirmQuit = std::move(confirm); }
    // OK's work; false when the dialog stays open.
    bool AcceptChoice();

private:
    void CreateControls();
    void OnOkClick(wxCommandEvent& event);

    std::array<wxCheckBox*, 4> m_pChecks{{nullptr, nullptr, nullptr, nullptr}};
    std::function<bool()> m_confirmQuit;
};

} // namespace Velbrook

/*
 * Asks which settings to reset, with one check box for each entry of ResetItems. The boxes start
 * from the request PendingReset already holds, so a choice made earlier shows again. OK reads them
 * back by the same index and hands them to AcceptReset with the question whether the program may
 * quit. Nothing is removed here: the application acts on the request in OnExit.
 */
#include "gui/app/reset_dialog.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "gui/design/design_assert.h"
#include "gui/design/design_frame.h"
#include "gui/app/reset_dialog_state.h"

namespace Velbrook {

ResetTintoraDlg::ResetTintoraDlg() = default;

ResetTintoraDlg::ResetTintoraDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                 const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool ResetTintoraDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
{
    if (!wxDialog::Create(parent, id, caption, pos, size, style, "dialog"))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    Centre(wxBOTH);
    Bind(wxEVT_BUTTON, &ResetTintoraDlg::OnOkClick, this, wxID_OK);
    return true;
}

void ResetTintoraDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    top->Add(new wxStaticText(this, wxID_STATIC, wxGetTranslation("Select settings to reset:")), 0, wxALL, 5);
    auto* boxes = new wxBoxSizer(wxVERTICAL);
    top->Add(boxes, 0, wxEXPAND | wxALL, 5);
    const ResetRequest& pending = PendingReset();
    for (std::size_t i = 0; i < ResetItems().size(); ++i) {
        const ResetItem& item = ResetItems()[i];
        // The name is translated for the label only; the request keeps and compares it
        // untranslated.
        m_pChecks[i] = new wxCheckBox(this, item.id, wxGetTranslation(item.name));
        m_pChecks[i]->SetValue(IsResetPending(pending, item.name));
        boxes->Add(m_pChecks[i], 0, wxALL, 5);
    }
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, wxGetTranslation("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, wxGetTranslation("&Cancel")));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

bool ResetTintoraDlg::AcceptChoice()
{
    // A question set in m_confirmQuit is used in place of the main window's. With neither to ask,
    // the choice is not accepted and the request stays as it was.
    std::function<bool()> confirm = m_confirmQuit;
    if (!confirm) {
        auto* frame = dynamic_cast<ZentroProcessorFrame*>(wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
        if (!frame) {
            DESIGN_ASSERT(false, "pMain");
            return false;
        }
        confirm = [frame] { return frame->ConfirmQuit(); };
    }
    std::array<bool, 4> checked{};
    // A box that was never created counts as not checked.
    for (std::size_t i = 0; i < checked.size(); ++i)
        checked[i] = m_pChecks[i] && m_pChecks[i]->GetValue();
    return AcceptReset(checked, confirm, PendingReset());
}

void ResetTintoraDlg::OnOkClick(wxCommandEvent& event)
{
    // Skip passes the click on to the toolkit's own handling, which closes the dialog; when
    // quitting is refused the dialog stays open.
    if (AcceptChoice())
        event.Skip();
}

} // namespace Velbrook

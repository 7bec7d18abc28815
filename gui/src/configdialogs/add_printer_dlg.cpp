/*
 * Lets the user look up a printer by host name or IP address and accept it with the Add button.
 * The window only holds controls: a click on Check, or Enter in the address field, passes the text
 * to the presenter, which answers through the view methods at the end. Those methods use the
 * control pointers directly, so CreateControls must have run before a check starts. Add is
 * disabled at first and is switched by the presenter's result.
 */
#include "gui/configdialogs/add_printer_dlg.h"

#include <wx/button.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "gui_text.h"
#include "widgets/dialog_layout.h"
#include "widgets/wx_text.h"

namespace Velbrook {

wxIMPLEMENT_DYNAMIC_CLASS(AddPrinterDlg, wxDialog);

wxBEGIN_EVENT_TABLE(AddPrinterDlg, wxDialog)
    EVT_TEXT_ENTER(ID_ADD_PRINTER_ADDRESS, AddPrinterDlg::OnAddressEnter)
    EVT_BUTTON(ID_ADD_PRINTER_CHECK, AddPrinterDlg::OnQueryClick)
wxEND_EVENT_TABLE()

AddPrinterDlg::AddPrinterDlg() : m_presenter(*this) {}

AddPrinterDlg::AddPrinterDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                             const wxSize& size, long style)
    : m_presenter(*this)
{
    Create(parent, id, caption, pos, size, style);
}

AddPrinterDlg::~AddPrinterDlg() = default;

bool AddPrinterDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                           const wxSize& size, long style)
{
    // The first extra style makes validation and data transfer reach nested child windows; the
    // second stops command events of this dialog from travelling on to its parent window.
    return CreateLaidOutDialog(*this, parent, id, caption, pos, size, style,
                               wxWS_EX_VALIDATE_RECURSIVELY | wxWS_EX_BLOCK_EVENTS, [this] { CreateControls(); });
}

void AddPrinterDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    // Cells fill from left to right, three to a row: label, value, button. Rows without a button
    // need a spacer as third cell, or the next label would slide up into it.
    auto* grid = new wxFlexGridSizer(3, 0, 0);
    top->Add(grid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    grid->Add(new wxStaticText(this, wxID_STATIC, Tr("DNS &Name or IP address:")), 0,
              wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    // Without wxTE_PROCESS_ENTER the field sends no EVT_TEXT_ENTER, and Enter would press the
    // dialog's default button instead.
    m_address = new wxTextCtrl(this, ID_ADD_PRINTER_ADDRESS, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_PROCESS_ENTER);
    grid->Add(m_address, 1, wxEXPAND | wxALL, 5);
    m_check = new wxButton(this, ID_ADD_PRINTER_CHECK, Tr("&Check"));
    grid->Add(m_check, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL | wxALL, 5);

    grid->Add(new wxStaticText(this, wxID_STATIC, Tr("Name:")), 0, wxALL, 5);
    m_name = new wxStaticText(this, ID_ADD_PRINTER_NAME, wxEmptyString);
    grid->Add(m_name, 1, wxEXPAND | wxALL, 5);
    grid->Add(5, 5, 0, wxALL, 5);

    grid->Add(new wxStaticText(this, wxID_STATIC, Tr("IP address:")), 0, wxALL, 5);
    m_ip = new wxStaticText(this, ID_ADD_PRINTER_IP, wxEmptyString);
    grid->Add(m_ip, 0, wxALL, 5);
    grid->Add(5, 5, 0, wxALL, 5);

    grid->Add(new wxStaticText(this, wxID_STATIC, Tr("Model:")), 0, wxALL, 5);
    // Uses the plain static id, unlike the name and IP fields, so it is reached through the m_type
    // pointer rather than by id.
    m_type = new wxStaticText(this, wxID_STATIC, wxEmptyString);
    grid->Add(m_type, 0, wxALL, 5);

    auto* buttons = new wxStdDialogButtonSizer;
    m_add = new wxButton(this, wxID_OK, Tr("&Add"));
    m_add->Disable();
    buttons->AddButton(m_add);
    buttons->AddButton(new wxButton(this, wxID_CANCEL, Tr("&Cancel")));
    // Realize puts the buttons into the platform's usual order, so it must follow the last
    // AddButton.
    buttons->Realize();
    top->Add(buttons, 0, wxEXPAND | wxALL, 5);
}

void AddPrinterDlg::OnAddressEnter(wxCommandEvent&)
{
    // Queued, not called directly: the lookup starts after the text event is finished and takes
    // the same path as a click. The queue owns and deletes the event.
    GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, ID_ADD_PRINTER_CHECK));
}

void AddPrinterDlg::OnQueryClick(wxCommandEvent&)
{
    m_presenter.Check(m_address->GetValue().utf8_string());
}

void AddPrinterDlg::SetBusy(bool busy)
{
    // The busy cursor is counted by wxWidgets, so each call with true needs one with false.
    if (busy)
        wxBeginBusyCursor();
    else
        wxEndBusyCursor();
}

void AddPrinterDlg::EnableCheck(bool enable)
{
    m_check->Enable(enable);
}

void AddPrinterDlg::EnableAdd(bool enable)
{
    m_add->Enable(enable);
}

void AddPrinterDlg::ShowPrinter(const std::string& name, const std::string& address, const std::string& type)
{
    m_name->SetLabel(ShownText(name));
    m_ip->SetLabel(wxString::FromUTF8(address.c_str()));
    m_type->SetLabel(ShownText(type));
    // The new labels differ in length from the old ones, so the sizers must place them again.
    Layout();
}

void AddPrinterDlg::ReportError(const std::string& text)
{
    // The text is an argument and not the format, so a percent sign in it is printed as it is.
    wxLogError("%s", ShownText(text));
}

} // namespace Velbrook

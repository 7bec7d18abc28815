#pragma once
// AddPrinterDlg: the modal dialog in which the operator types the DNS name
// or IP address of a network printer the search did not find, checks it
// ("&Check", or Enter in the field) and adds it ("&Add", only after a check
// that found a supported printer). AddPrinterPresenter holds the rules;
// GetPrinter gives the printer found once ShowModal answered wxID_OK.
//
// Threads: main thread only; a check blocks under the busy cursor.

#include <memory>
#include <string>

#include <wx/dialog.h>

#include "gui/configdialogs/add_printer_presenter.h"

class wxButton;
class wxStaticText;
class wxTextCtrl;

namespace Velbrook {

enum AddPrinterDlgId : int {
    ID_ADD_PRINTER = 10000,
    ID_ADD_PRINTER_CHECK = 10001,
    ID_ADD_PRINTER_ADDRESS = 10002,
    ID_ADD_PRINTER_NAME = 10011,
    ID_ADD_PRINTER_IP = 10012,
};

class AddPrinterDlg : public wxDialog, private AddPrinterPresenter::View {
    wxDECLARE_DYNAMIC_CLASS(AddPrinterDlg);
    wxDECLARE_EVENT_TABLE();

public:
    AddPrinterDlg();
    AddPrinterDlg(wxWindow* parent, wxWindowID id = ID_ADD_PRINTER, const wxString& caption = wxEmptyString,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                  long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~AddPrinterDlg() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_ADD_PRINTER, const wxString& caption = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(400, 300),
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    Printer::InfoPtr GetPrinter() const { return m_presenter.GetPrinter(); }

    wxTextCtrl* GetAddressField() const { return m_address; }
    wxButton* GetCheckButton() const { return m_check; }
    wxButton* GetAddButton() const { return m_add; }
    wxStaticText* GetNameLabel() const { return m_name; }
    wxStaticText* GetAddressLabel() const { return m_ip; }
    wxStaticText* GetTypeLabel() const { return m_type; }

    void OnAddressEnter(wxCommandEvent& event);
    void OnQueryClick(wxCommandEvent& event);

private:
    // AddPrinterPresenter::View
    void SetBusy(bool busy) override;
    void EnableCheck(bool enable) override;
    void EnableAdd(bool enable) override;
    void ShowPrinter(const std::string& name, const std::string& address, const std::string& type) override;
    void ReportError(const std::string& text) override;

    wxTextCtrl* m_address = nullptr;
    wxButton* m_check = nullptr;
    wxStaticText* m_name = nullptr;
    wxStaticText* m_ip = nullptr;
    wxStaticText* m_type = nullptr;
    wxButton* m_add = nullptr;
    AddPrinterPresenter m_presenter;
};

} // namespace Velbrook

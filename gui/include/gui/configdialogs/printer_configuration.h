#pragma once
// PrinterConfiguration: the modal dialog in which the operator manages the
// printers the program knows (PrinterConfigPresenter holds the rules):
// enable or disable each, give it a nickname, choose the type of a USB
// printer whose hardware did not report one, its platen and ink set; start
// a search ("Refresh", "Local only"), add a network printer by its address
// (AddPrinterDlg) and drop disabled printers. OK applies the edits to the
// shared printer list; Cancel leaves it as it was.
//
// Threads: main thread only; the printer-list messages reach it through
// the presenter, which stops following the list when the dialog closes or
// its destruction begins.

#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "gui/configdialogs/printer_config_presenter.h"

class wxButton;
class wxCheckBox;
class wxGrid;
class wxCloseEvent;
class wxGridEvent;
class wxWindowDestroyEvent;
class wxStaticText;

namespace Velbrook {

class AddPrinterDlg;

enum PrinterConfigurationId : int {
    ID_PRINTER_CONFIGURATION = 10032,
    ID_PRINTER_LOCAL_ONLY = 10000,
    ID_PRINTER_DELETE_DISABLED = 10001,
    ID_PRINTER_STATUS = 10061,
    ID_PRINTER_GRID = 10062,
};

class PrinterConfiguration : public wxDialog, private PrinterConfigPresenter::View {
    wxDECLARE_DYNAMIC_CLASS(PrinterConfiguration);
    wxDECLARE_EVENT_TABLE();

public:
    // Opens the add-printer dialog modally; answers the printer to add
    // (null: cancelled). Tests replace it.
    using AddPrinterRunner = std::function<Printer::InfoPtr(wxWindow* parent)>;

    PrinterConfiguration();
    PrinterConfiguration(wxWindow* parent, wxWindowID id = ID_PRINTER_CONFIGURATION,
                         const wxString& caption = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                         const wxSize& size = wxSize(600, 400),
                         long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~PrinterConfiguration() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_PRINTER_CONFIGURATION, const wxString& caption = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxSize(600, 400),
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    void CreateControls();

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    static void SetAddPrinterRunner(AddPrinterRunner runner);   // none: the real dialog

    PrinterConfigPresenter& GetPresenter() { return *m_presenter; }
    wxGrid* GetGrid() const { return m_grid; }
    wxButton* GetRefreshButton() const { return m_refresh; }
    wxCheckBox* GetLocalOnly() const { return m_localOnly; }
    wxStaticText* GetStatus() const { return m_status; }

    // Close or destruction begins: the dialog stops following the list.
    void OnCloseOrDestroy(wxEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnDestroy(wxWindowDestroyEvent& event);
    void OnRefreshClick(wxCommandEvent& event);
    void OnCellLeftClick(wxGridEvent& event);
    void OnAddClick(wxCommandEvent& event);
    void OnDeleteDisabledClick(wxCommandEvent& event);
    void OnOkClick(wxCommandEvent& event);

private:
    // PrinterConfigPresenter::View
    std::vector<PrinterConfigPresenter::Texts> ReadRows() const override;
    void ShowRows(const std::vector<PrinterConfigPresenter::Row>& rows) override;
    void DeleteRow(int row) override;
    void SetStatus(const std::string& text) override;
    void SetBusy(bool busy) override;
    void EnableRefresh(bool enable) override;
    void EnableSearchControls(bool enable) override;
    void ReportError(const std::string& text) override;

    std::unique_ptr<PrinterConfigPresenter> m_presenter;
    wxButton* m_refresh = nullptr;
    wxCheckBox* m_localOnly = nullptr;
    wxStaticText* m_status = nullptr;
    wxGrid* m_grid = nullptr;
    int m_busy = 0;
};

} // namespace Velbrook

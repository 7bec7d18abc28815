#pragma once
// InkSetConfiguration: the "Inksets" page of the colour settings dialog, a
// read-only grid of the ink sets (name, description, the profiles and
// curves of the default entry, the exceptions) with the commands "&Add",
// "&Duplicate", "&Edit", "&Delete", "&Import..." and "E&xport...". The page
// works on a working copy of the registered ink sets (InkSetPagePresenter
// holds it and the rules): TransferDataToWindow fills the grid,
// TransferDataFromWindow ("&Save" of the dialog) applies the copy.
//
// After each refill the page asks its host dialog (ColorSettingsHost) to lay
// out again. The editor is InkSetEditor; the file dialogs and the message
// boxes are the toolkit's (Prompts, replaceable by tests).
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include <wx/panel.h>

#include "gui/configdialogs/inkset_page_presenter.h"
#include "gui/configdialogs/inkset_services.h"

class wxButton;
class wxGrid;
class wxGridEvent;

namespace Velbrook {

enum InkSetConfigurationId : int {
    ID_INKSET_CONFIGURATION = 10002,
    ID_INKSET_GRID = 10060,
    ID_INKSET_ADD = 10068,
    ID_INKSET_DUPLICATE = 10000,
    ID_INKSET_EDIT = 10058,
    ID_INKSET_DELETE = 10079,
    ID_INKSET_IMPORT = 10080,
    ID_INKSET_EXPORT = 10083,
};

class InkSetConfiguration : public wxPanel, public InkSetPageView {
    wxDECLARE_DYNAMIC_CLASS(InkSetConfiguration);
    wxDECLARE_EVENT_TABLE();

public:
    // The page's questions and file dialogs (the toolkit's by default).
    class Prompts {
    public:
        virtual ~Prompts();
        // A file dialog for "*.inkset": save (with an overwrite question)
        // or open one existing file; false on Cancel.
        virtual bool ChooseFile(wxWindow* parent, bool save, std::string& path);
        // Yes/No, No the default; true unless No.
        virtual bool ConfirmDelete(wxWindow* parent, const wxString& message, const wxString& caption);
        virtual void ShowReadError(const wxString& message, const wxString& caption);
    };

    InkSetConfiguration();
    InkSetConfiguration(wxWindow* parent, wxWindowID id = ID_INKSET_CONFIGURATION,
                        const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                        long style = wxTAB_TRAVERSAL);
    ~InkSetConfiguration() override;

    // Before Create (the installed ones otherwise).
    void SetServices(std::shared_ptr<const InkSetServices> services);
    static void SetPrompts(Prompts* prompts);   // null: the toolkit's

    bool Create(wxWindow* parent, wxWindowID id = ID_INKSET_CONFIGURATION, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);
    void CreateControls();

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    InkSetPagePresenter& GetPresenter() { return *m_presenter; }
    wxGrid* GetGrid() const { return m_grid; }

    void OnCellLeftDClick(wxGridEvent& event);
    void OnCellChanged(wxGridEvent& event);
    void OnSelectCell(wxGridEvent& event);
    void OnAddClick(wxCommandEvent& event);
    void OnDuplicateClick(wxCommandEvent& event);
    void OnEditClick(wxCommandEvent& event);
    void OnDeleteClick(wxCommandEvent& event);
    void OnImportClick(wxCommandEvent& event);
    void OnExportClick(wxCommandEvent& event);
    void OnSingleSelectionUpdate(wxUpdateUIEvent& event);
    void OnSelectionUpdate(wxUpdateUIEvent& event);

    // InkSetPageView
    void ShowRows(const std::vector<InkSetRow>& rows) override;
    int GetCurrentRow() const override;
    std::vector<int> GetSelectedRows() const override;
    bool RunEditor(const Printer::InkSetPtr& inkSet,
                   const std::shared_ptr<IndexedClassBase::Instances>& copy) override;
    bool ConfirmDelete(const std::vector<std::string>& printers) override;
    bool ChooseExportFile(std::string& path) override;
    bool ChooseImportFile(std::string& path) override;
    void ShowReadError() override;
    void LogError(const std::string& message) override;

private:
    std::shared_ptr<const InkSetServices> m_services;
    std::unique_ptr<InkSetPagePresenter> m_presenter;
    wxGrid* m_grid = nullptr;
    wxButton* m_edit = nullptr;
    wxButton* m_delete = nullptr;
};

} // namespace Velbrook

#pragma once
// HotFolderEditor: the modal dialog that sets up one Feedwell folder (name,
// input folder, what becomes of input files, template and positioning,
// printer or output folder). A thin view: FolderEditorPresenter
// (folder_editor_presenter.h) holds the record and makes every check; a
// refusal shows one "Error" box and focuses the offending control.
//
// Folder pickers have a text field and do not require the folder to exist
// (the check offers to create a missing one). The path controls keep the
// bytes of a name picked in their dialogs or stored in the record, which
// their fields show with invalid bytes replaced (widgets/chosen_path.h).
//
// Threads: main thread.

#include <memory>
#include <string>

#include <wx/dialog.h>

#include "gui/feedwell/folder_editor_presenter.h"
#include "jobs/hf_config.h"
#include "jobsettings/qvhf_config.h"
#include "widgets/typed_choice.h"

class wxDirPickerCtrl;
class wxFileDirPickerEvent;
class wxFilePickerCtrl;
class wxStaticText;
class wxTextCtrl;

namespace Velbrook {
class ZentroPrinterChoice;
}

class HotFolderEditor : public wxDialog {
public:
    using HandlingChoice = Velbrook::wxControlWithItemsAndType<wxChoice, Velbrook::Queue::HFConfig::FileHandling>;
    using PositioningChoice = Velbrook::wxControlWithItemsAndType<wxChoice, Velbrook::QVHFConfig::Positioning>;

    enum {
        ID_NAME = 10001,
        ID_INPUT = 10018,
        ID_SUCCESS_HANDLING = 10019,
        ID_SUCCESS_FOLDER = 10020,
        ID_ERROR_HANDLING = 10021,
        ID_ERROR_FOLDER = 10023,
        ID_TEMPLATE = 10024,
        ID_POSITIONING = 10025,
        ID_DESTINATION = 10027,
        ID_OUTPUT_FOLDER = 10033,
        ID_OUTPUT_LABEL = 5105,
    };

    HotFolderEditor();
    HotFolderEditor(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                    const wxSize& size = wxDefaultSize,
                    long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~HotFolderEditor() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);

    // The record edited: set before ShowModal (an edit), read after OK.
    Velbrook::QVHFConfig m_config;
    // The folder being edited in the store (null for a new folder).
    const Velbrook::QVHFConfig* m_pOriginal = nullptr;

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    // The confirmation the record's check asks for a missing folder:
    // Yes/No without a parent.
    static bool AskYesNo(const std::string& title, const std::string& message);

    // Controls (tests reach them by id as well).
    wxTextCtrl* GetNameField() const { return m_pName; }
    wxDirPickerCtrl* GetPicker(int id) const;
    HandlingChoice* GetSuccessHandling() const { return m_pSuccessHandling; }
    HandlingChoice* GetErrorHandling() const { return m_pErrorHandling; }
    wxFilePickerCtrl* GetTemplatePicker() const { return m_pTemplate; }
    PositioningChoice* GetPositioning() const { return m_pPositioning; }
    Velbrook::ZentroPrinterChoice* GetDestination() const { return m_pDestination; }

private:
    void Init();
    void CreateControls();
    Velbrook::FolderEditorPresenter& Presenter();
    wxWindow* ControlOf(Velbrook::FolderControl control) const;

    void OnInputChanged(wxFileDirPickerEvent& event);
    void OnSuccessHandlingSelected(wxCommandEvent& event);
    void OnErrorHandlingSelected(wxCommandEvent& event);
    void OnDestinationSelected(wxCommandEvent& event);

    wxString m_strName;
    std::shared_ptr<const Velbrook::Printer::Info::Map> m_pPrinters;
    std::unique_ptr<Velbrook::FolderEditorPresenter> m_presenter;

    wxTextCtrl* m_pName;
    wxDirPickerCtrl* m_pInput;
    HandlingChoice* m_pSuccessHandling;
    wxDirPickerCtrl* m_pSuccessFolder;
    HandlingChoice* m_pErrorHandling;
    wxDirPickerCtrl* m_pErrorFolder;
    wxFilePickerCtrl* m_pTemplate;
    PositioningChoice* m_pPositioning;
    Velbrook::ZentroPrinterChoice* m_pDestination;
    wxDirPickerCtrl* m_pOutputFolder;

    wxDECLARE_DYNAMIC_CLASS(HotFolderEditor);
    wxDECLARE_EVENT_TABLE();
};

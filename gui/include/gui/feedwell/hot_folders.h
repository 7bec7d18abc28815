#pragma once
// HotFolders: the list of the Feedwell folders, in which the operator
// creates, edits, deletes, enables and disables them (every change takes
// effect at once; there is no Cancel). A thin view over
// HotFoldersPresenter (hot_folders_presenter.h); the editor of one folder
// is HotFolderEditor.
//
// LoadHotFolders, run once by the program's Feedwell loader at start-up,
// loads the save files (gui/feedwell/feedwell_loader.h).
//
// Threads: main thread.

#include <memory>

#include <wx/dialog.h>

#include "gui/feedwell/hot_folders_presenter.h"

class wxCheckListBox;

class HotFolders : public wxDialog, private Velbrook::HotFoldersView {
public:
    enum { ID_LIST = 10016, ID_EDIT = 10022 };

    HotFolders();
    HotFolders(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize,
               long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    ~HotFolders() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize,
                long style = wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);

    // Registers, keeps, lists and (with `save`) saves a folder.
    bool AddHotFolder(const Velbrook::QVHFConfig& record, bool save);
    void FillList();
    std::string FormatItem(const Velbrook::QVHFConfig& record) const;
    // The start-up load (the program's loader; see feedwell_loader.h).
    static void LoadHotFolders();

    wxCheckListBox* GetList() const { return m_pList; }

private:
    void Init();
    void CreateControls();

    void OnListboxDClick(wxCommandEvent& event);
    void OnListboxToggled(wxCommandEvent& event);
    void OnNewClick(wxCommandEvent& event);
    void OnEditClick(wxCommandEvent& event);
    void OnEditUpdate(wxUpdateUIEvent& event);
    void OnDeleteClick(wxCommandEvent& event);
    void OnDeleteUpdate(wxUpdateUIEvent& event);

    // HotFoldersView
    void AppendItem(const std::string& text, std::uint32_t id, bool ticked) override;
    void SetItemText(int index, const std::string& text) override;
    void SetItemTicked(int index, bool ticked) override;
    void DeleteItem(int index) override;
    void SelectItem(int index) override;
    std::vector<int> GetSelectedItems() const override;
    std::uint32_t GetItemId(int index) const override;
    bool AskDelete() override;
    void LogError(const std::string& text) override;
    bool EditFolder(Velbrook::QVHFConfig& record, const Velbrook::QVHFConfig* original) override;

    wxCheckListBox* m_pList;
    std::unique_ptr<Velbrook::HotFoldersPresenter> m_presenter;

    wxDECLARE_DYNAMIC_CLASS(HotFolders);
    wxDECLARE_EVENT_TABLE();
};

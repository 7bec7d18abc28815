#pragma once
// The printer group dialogs: GroupConfiguration, the list of the printer
// groups with its "Add" command, and GroupEditor, the dialog that fills a
// new group. The rules are GroupListPresenter's and GroupEditorPresenter's;
// these windows only show and read their controls.
//
// The list takes its working copy of the registered groups when it is
// created; ShowModal fills the grid (TransferDataToWindow), "&OK" writes
// the copy back (TransferDataFromWindow). "&Edit" and "Delete" stay
// disabled and "Auto-group" does nothing. The editor's messages go to the
// toolkit's log as errors.
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>

#include "config/inkset.h"
#include "gui/configdialogs/group_editor_presenter.h"
#include "gui/configdialogs/group_list_presenter.h"
#include "widgets/class_choice.h"

class wxButton;
class wxCheckListBox;
class wxChoice;
class wxGrid;
class wxTextCtrl;

namespace Velbrook {

enum GroupDialogId : int {
    ID_GROUP_CONFIGURATION = 10045,
    ID_GROUP_ADD = 10059,
    ID_GROUP_EDIT = 10071,
    ID_GROUP_DELETE = 10072,
    ID_GROUP_AUTO = 10073,
    ID_GROUP_GRID = 10074,
    ID_GROUP_EDITOR = 10030,
    ID_GROUP_EDITOR_NAME = 10031,
    ID_GROUP_EDITOR_DESCRIPTION = 10034,
    ID_GROUP_EDITOR_MODEL = 10057,
    ID_GROUP_EDITOR_PLATEN = 10063,
    ID_GROUP_EDITOR_INKSET = 10066,
    ID_GROUP_EDITOR_LIST = 10067,
};

class GroupConfiguration : public wxDialog, public GroupListView {
    wxDECLARE_DYNAMIC_CLASS(GroupConfiguration);
    wxDECLARE_EVENT_TABLE();

public:
    GroupConfiguration();
    GroupConfiguration(wxWindow* parent, wxWindowID id = ID_GROUP_CONFIGURATION,
                       const wxString& caption = wxEmptyString, const wxPoint& pos = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize,
                       long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    ~GroupConfiguration() override;

    // Before Create (by default those of the running application).
    void SetServices(std::shared_ptr<const GroupServices> services) { m_services = std::move(services); }

    bool Create(wxWindow* parent, wxWindowID id = ID_GROUP_CONFIGURATION, const wxString& caption = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    void CreateControls();

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    void OnAddClick(wxCommandEvent& event);

    GroupListPresenter& GetPresenter() { return m_presenter; }
    wxGrid* GetGrid() const { return m_grid; }

    // GroupListView
    void ShowRows(const std::vector<GroupRow>& rows) override;
    bool RunEditor(const Printer::GroupPtr& group,
                   const std::shared_ptr<IndexedClassBase::Instances>& copy) override;

private:
    std::shared_ptr<const GroupServices> m_services;
    GroupListPresenter m_presenter;
    wxGrid* m_grid = nullptr;
};

class GroupEditor : public wxDialog, public GroupEditorView {
    wxDECLARE_DYNAMIC_CLASS(GroupEditor);

public:
    GroupEditor();
    GroupEditor(wxWindow* parent, wxWindowID id = ID_GROUP_EDITOR, const wxString& caption = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    ~GroupEditor() override;

    // Before Create.
    void SetServices(std::shared_ptr<const GroupServices> services);
    void SetGroup(const Printer::GroupPtr& group) { m_presenter->SetGroup(group); }
    void SetWorkingCopy(const std::shared_ptr<IndexedClassBase::Instances>& copy)
    {
        m_presenter->SetWorkingCopy(copy);
    }

    bool Create(wxWindow* parent, wxWindowID id = ID_GROUP_EDITOR, const wxString& caption = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    void CreateControls();

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    GroupEditorPresenter& GetPresenter() { return *m_presenter; }

    // GroupEditorView
    std::string GetNameText() const override;
    void SetNameText(const std::string& text) override;
    std::string GetDescriptionText() const override;
    void SetDescriptionText(const std::string& text) override;
    int GetModelSelection() const override;
    int GetPlatenSelection() const override;
    bool GetSelectedInkSet(Printer::InkSetPtr& inkSet) const override;
    void LogError(const std::string& message) override;

private:
    std::shared_ptr<const GroupServices> m_services;
    std::unique_ptr<GroupEditorPresenter> m_presenter;
    wxTextCtrl* m_name = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxChoice* m_model = nullptr;
    wxChoice* m_platen = nullptr;
    IndexedClassChoice<Printer::InkSet>* m_inkSet = nullptr;
    wxCheckListBox* m_list = nullptr;
};

} // namespace Velbrook

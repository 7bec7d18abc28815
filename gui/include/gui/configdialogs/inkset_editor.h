#pragma once
// InkSetEditor: the modal dialog that edits one ink set in place, its name,
// description, printer model and entries (InkSetEditorPresenter holds the
// rules). Its book, InkSetEditorBook, holds one InkSetPage per entry: page
// 0 "default", then one page per quality exception.
//
// Before Create the caller gives the ink set to edit and the ink-set page's
// working copy (for the check of names). ShowModal answers wxID_OK after a
// successful TransferDataFromWindow, which is when the ink set changes.
// Messages go to the toolkit's log (errors, one warning); the quality and
// removal questions are dialogs of their own (Prompts, replaceable by
// tests).
//
// Threads: main thread only.

#include <memory>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/listbook.h>

#include "config/inkset.h"
#include "gui/configdialogs/inkset_editor_presenter.h"
#include "gui/configdialogs/inkset_services.h"
#include "printjob/zentro_model_info.h"
#include "widgets/typed_choice.h"

class wxButton;
class wxTextCtrl;

namespace Velbrook {

class InkSetPage;
class InkSetEditorBook;

enum InkSetEditorId : int {
    ID_INKSET_EDITOR = 10003,
    ID_INKSET_EDITOR_BOOK = 10001,
    ID_INKSET_EDITOR_NAME = 10004,
    ID_INKSET_EDITOR_DESCRIPTION = 10005,
    ID_INKSET_EDITOR_MODEL = 10009,
};

class InkSetEditor : public wxDialog, public InkSetEditorView {
    wxDECLARE_DYNAMIC_CLASS(InkSetEditor);
    wxDECLARE_EVENT_TABLE();

public:
    // The questions of the dialog (the toolkit's dialogs by default).
    class Prompts {
    public:
        virtual ~Prompts();
        virtual bool ChooseQuality(wxWindow* parent, const wxString& message, const wxString& caption,
                                   const wxArrayString& choices, int& chosen);
        virtual bool Confirm(const wxString& message, const wxString& caption);
    };

    InkSetEditor();
    ~InkSetEditor() override;

    // Before Create.
    void SetServices(std::shared_ptr<const InkSetServices> services);
    void SetInkSet(const Printer::InkSetPtr& inkSet);
    void SetWorkingCopy(const std::shared_ptr<IndexedClassBase::Instances>& copy);
    static void SetPrompts(Prompts* prompts);   // null: the toolkit's dialogs

    bool Create(wxWindow* parent, wxWindowID id = ID_INKSET_EDITOR, const wxString& caption = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                long style = wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL);
    void CreateControls();

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    InkSetEditorPresenter& GetPresenter() { return *m_presenter; }
    InkSetEditorBook* GetBook() const { return m_book; }
    InkSetPage* GetEntryPage(int page) const;

    void OnPrinterModelSelected(wxCommandEvent& event);
    void OnAddClick(wxCommandEvent& event);
    void OnRemoveClick(wxCommandEvent& event);
    void OnRemoveUpdate(wxUpdateUIEvent& event);

    // InkSetEditorView
    std::string GetNameText() const override;
    void SetNameText(const std::string& text) override;
    std::string GetDescriptionText() const override;
    void SetDescriptionText(const std::string& text) override;
    int GetModelSelection() const override;
    void SetModelSelection(int item) override;
    void FocusModel() override;
    void EnableAddException(bool enable) override;
    void EnableRemoveException(bool enable) override;
    int GetPageCount() const override;
    int GetSelectedPage() const override;
    void SelectPage(int page) override;
    std::string GetPageTitle(int page) const override;
    bool AddEntryPage(const std::string& quality, const std::string& title) override;
    void DeletePage(int page) override;
    InkSetEntryModel* GetPageModel(int page) override;
    bool ShowPage(int page) override;
    bool StorePage(int page) override;
    bool ChooseQuality(const std::vector<std::string>& shown, int& chosen) override;
    bool ConfirmRemove(const std::string& message, const std::string& caption) override;
    void LogError(const std::string& message) override;
    void LogWarning(const std::string& message) override;

private:
    std::shared_ptr<const InkSetServices> m_services;
    std::unique_ptr<InkSetEditorPresenter> m_presenter;
    wxTextCtrl* m_name = nullptr;
    wxTextCtrl* m_description = nullptr;
    wxControlWithItemsAndType<wxChoice, ZentroModelInfo>* m_model = nullptr;
    InkSetEditorBook* m_book = nullptr;
    wxButton* m_add = nullptr;
    wxButton* m_remove = nullptr;
};

// The book of entry pages. Created inside an InkSetEditor, whose ink set
// and working copy it takes; its first page ("default") is made at once.
class InkSetEditorBook : public wxListbook {
    wxDECLARE_DYNAMIC_CLASS(InkSetEditorBook);
    wxDECLARE_EVENT_TABLE();

public:
    InkSetEditorBook() = default;
    ~InkSetEditorBook() override;
    bool Create(wxWindow* parent, wxWindowID id = ID_INKSET_EDITOR_BOOK, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = 0);

    // Gives an InkSetPage its starting entry (the ink set's entry for the
    // page's quality, looked up without adding one), appends it and shows
    // the entry. The quality is the one of AddEntryPage, else (a page added
    // directly) empty for the first page and the title for the others.
    bool AddPage(wxWindow* page, const wxString& text, bool select = false, int imageId = NO_IMAGE) override;
    // Adds a page for an untranslated quality shown under a translated title.
    bool AddEntryPage(wxWindow* page, const std::string& quality, const wxString& title, bool select = false);

    const Printer::InkSetPtr& GetInkSet() const { return m_inkSet; }
    const std::shared_ptr<IndexedClassBase::Instances>& GetWorkingCopy() const { return m_copy; }

private:
    InkSetEditor* m_editor = nullptr;
    Printer::InkSetPtr m_inkSet;
    std::shared_ptr<IndexedClassBase::Instances> m_copy;
    const std::string* m_pendingQuality = nullptr;
};

} // namespace Velbrook

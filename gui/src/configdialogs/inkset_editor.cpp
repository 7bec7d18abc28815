// The ink-set editor dialog and its book of entry pages.

#include "gui/configdialogs/inkset_editor.h"

#include <wx/button.h>
#include <wx/choicdlg.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/configdialogs/inkset_entry_page.h"
#include "dialog_buttons.h"
#include "gui_text.h"
#include "widgets/dialog_layout.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace {
// One pointer serves all editors in the process. It is returned by reference so that SetPrompts
// can replace it.
InkSetEditor::Prompts*& EditorPrompts()
{
    static InkSetEditor::Prompts* prompts = nullptr;
    return prompts;
}
// The built-in prompts are used as long as no replacement is installed; the choice is made afresh
// at each call.
InkSetEditor::Prompts& ActiveEditorPrompts()
{
    static InkSetEditor::Prompts toolkit;
    return EditorPrompts() ? *EditorPrompts() : toolkit;
}
} // namespace

// ---- prompts -------------------------------------------------------------------

InkSetEditor::Prompts::~Prompts() = default;

// The result in chosen is a position in the choices and not the text itself. It is left untouched
// when the dialog is cancelled.
bool InkSetEditor::Prompts::ChooseQuality(wxWindow* parent, const wxString& message, const wxString& caption,
                                          const wxArrayString& choices, int& chosen)
{
    wxSingleChoiceDialog dialog(parent, message, caption, choices);
    if (dialog.ShowModal() != wxID_OK)
        return false;
    chosen = dialog.GetSelection();
    return true;
}

// Only an explicit Yes confirms. No is the default button, so pressing Enter by habit removes
// nothing.
bool InkSetEditor::Prompts::Confirm(const wxString& message, const wxString& caption)
{
    return wxMessageBox(message, caption, wxYES_NO | wxNO_DEFAULT) == wxYES;
}

// ---- the dialog ----------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(InkSetEditor, wxDialog);

wxBEGIN_EVENT_TABLE(InkSetEditor, wxDialog)
    EVT_CHOICE(ID_INKSET_EDITOR_MODEL, InkSetEditor::OnPrinterModelSelected)
    EVT_BUTTON(wxID_ADD, InkSetEditor::OnAddClick)
    EVT_BUTTON(wxID_REMOVE, InkSetEditor::OnRemoveClick)
    EVT_UPDATE_UI(wxID_REMOVE, InkSetEditor::OnRemoveUpdate)
wxEND_EVENT_TABLE()

InkSetEditor::InkSetEditor() : m_services(GetInkSetServices()), m_presenter(new InkSetEditorPresenter(m_services, *this))
{
}

InkSetEditor::~InkSetEditor() = default;

// A presenter receives its services at construction, so it has to be replaced. The ink set and
// working copy are read from the old one first and carried over, which lets the three setters be
// called in any order. Other state of the old presenter is lost, so call this before Create.
void InkSetEditor::SetServices(std::shared_ptr<const InkSetServices> services)
{
    const Printer::InkSetPtr inkSet = m_presenter->GetInkSet();
    const auto copy = m_presenter->GetWorkingCopy();
    m_services = std::move(services);
    m_presenter.reset(new InkSetEditorPresenter(m_services, *this));
    m_presenter->SetInkSet(inkSet);
    m_presenter->SetWorkingCopy(copy);
}

void InkSetEditor::SetInkSet(const Printer::InkSetPtr& inkSet) { m_presenter->SetInkSet(inkSet); }

void InkSetEditor::SetWorkingCopy(const std::shared_ptr<IndexedClassBase::Instances>& copy)
{
    m_presenter->SetWorkingCopy(copy);
}

// The pointer isn't owned and must stay valid while installed. Null restores the built-in dialogs.
void InkSetEditor::SetPrompts(Prompts* prompts) { EditorPrompts() = prompts; }

// The recursive flag extends validation and data transfer to nested windows. Blocking events keeps
// the editor's button commands from travelling up to the page that opened it.
bool InkSetEditor::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                          const wxSize& size, long style)
{
    return CreateLaidOutDialog(*this, parent, id, caption, pos, size, style, wxWS_EX_VALIDATE_RECURSIVELY | wxWS_EX_BLOCK_EVENTS,
                               [this] { CreateControls(); });
}

void InkSetEditor::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* fields = new wxFlexGridSizer(2, 0, 0);
    fields->AddGrowableCol(1);
    top->Add(fields, 0, wxEXPAND | wxALL, 5);
    fields->Add(new wxStaticText(this, wxID_STATIC, Tr("Name:")), 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_name = new wxTextCtrl(this, ID_INKSET_EDITOR_NAME, wxEmptyString);
    fields->Add(m_name, 1, wxEXPAND | wxALL, 5);
    fields->Add(new wxStaticText(this, wxID_STATIC, Tr("Description:")), 0,
                wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_description = new wxTextCtrl(this, ID_INKSET_EDITOR_DESCRIPTION, wxEmptyString);
    fields->Add(m_description, 1, wxEXPAND | wxALL, 5);
    fields->Add(new wxStaticText(this, wxID_STATIC, Tr("Printer model:")), 0,
                wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_model = new wxControlWithItemsAndType<wxChoice, ZentroModelInfo>(this, ID_INKSET_EDITOR_MODEL);
    // This entry takes position 0, so every model sits one place after its label. The first label,
    // index 0, becomes item 1 and is paired with ModelAt(1). The presenter's item numbers must
    // keep this offset.
    m_model->Append(Tr("all printers"));
    const std::vector<std::string> labels = m_presenter->ModelLabels();
    for (std::size_t i = 0; i < labels.size(); ++i)
        m_model->Append(wxString::FromUTF8(labels[i]), *m_presenter->ModelAt(static_cast<int>(i) + 1));
    m_model->SetSelection(0);
    fields->Add(m_model, 1, wxEXPAND | wxALL, 5);

    auto* setsBox = new wxStaticBox(this, wxID_ANY, Tr("Sets"));
    auto* sets = new wxStaticBoxSizer(setsBox, wxVERTICAL);
    top->Add(sets, 1, wxEXPAND | wxALL, 5);
    // The book is made in two steps. The member is therefore already set while Create runs, and
    // Create can climb from the static box to this dialog to find the presenter.
    m_book = new InkSetEditorBook();
    m_book->Create(setsBox, ID_INKSET_EDITOR_BOOK);
    sets->Add(m_book, 1, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    sets->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    // The button is a child of the static box, like the book, because controls laid out in a
    // static box sizer belong inside its box. Its command event still climbs to the dialog's event
    // table.
    m_add = new wxButton(setsBox, wxID_ADD, Tr("Add exception..."), wxDefaultPosition, wxDefaultSize, 0,
                         wxDefaultValidator, "button");
    // Both exception buttons start disabled. The presenter switches this one through
    // EnableAddException, and the remove button is also refreshed by OnRemoveUpdate.
    m_add->Enable(false);
    buttons->Add(m_add, 0, wxALL, 5);
    m_remove = new wxButton(setsBox, wxID_REMOVE, Tr("Remove exception"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    m_remove->Enable(false);
    buttons->Add(m_remove, 0, wxALL, 5);

    AddOkCancelRow(*this, *top);
}

// Accepts any page number and returns null when it is out of range, when there is no book, or when
// the page is of another type. The page methods below rely on this instead of checking the range
// themselves.
InkSetPage* InkSetEditor::GetEntryPage(int page) const
{
    if (!m_book || page < 0 || page >= static_cast<int>(m_book->GetPageCount()))
        return nullptr;
    return dynamic_cast<InkSetPage*>(m_book->GetPage(static_cast<std::size_t>(page)));
}

// The presenter fills the dialog after the standard transfer and may change the pages while doing
// so. The layout and the minimum size are therefore worked out last, from the final contents, even
// if showing the ink set failed.
bool InkSetEditor::TransferDataToWindow()
{
    if (!wxDialog::TransferDataToWindow())
        return false;
    const bool shown = m_presenter->ShowInkSet();
    Layout();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    return shown;
}

// A failure in the standard transfer stops here, before the presenter reads any control.
bool InkSetEditor::TransferDataFromWindow()
{
    if (!wxDialog::TransferDataFromWindow())
        return false;
    // The pages store their controls again through the presenter, in its
    // order, and the ink set takes the values only when all is well.
    return m_presenter->TakeValues();
}

void InkSetEditor::OnPrinterModelSelected(wxCommandEvent& event) { m_presenter->OnModelSelected(event.GetSelection()); }

void InkSetEditor::OnAddClick(wxCommandEvent&)
{
    m_presenter->OnAddException();
    // A new page can need more room than the existing ones, so the minimum size is computed again.
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
}

void InkSetEditor::OnRemoveClick(wxCommandEvent&) { m_presenter->OnRemoveException(); }

void InkSetEditor::OnRemoveUpdate(wxUpdateUIEvent& event) { event.Enable(m_presenter->RemoveEnabled()); }

std::string InkSetEditor::GetNameText() const { return m_name->GetValue().utf8_string(); }

void InkSetEditor::SetNameText(const std::string& text) { m_name->SetValue(wxString::FromUTF8(text)); }

std::string InkSetEditor::GetDescriptionText() const { return m_description->GetValue().utf8_string(); }

void InkSetEditor::SetDescriptionText(const std::string& text) { m_description->SetValue(wxString::FromUTF8(text)); }

int InkSetEditor::GetModelSelection() const { return m_model->GetSelection(); }

void InkSetEditor::SetModelSelection(int item) { m_model->SetSelection(item); }

void InkSetEditor::FocusModel() { m_model->SetFocus(); }

void InkSetEditor::EnableAddException(bool enable) { m_add->Enable(enable); }

void InkSetEditor::EnableRemoveException(bool enable) { m_remove->Enable(enable); }

int InkSetEditor::GetPageCount() const { return m_book ? static_cast<int>(m_book->GetPageCount()) : 0; }

// Returns -1 without a book, the same value the toolkit gives for a book without a selection.
int InkSetEditor::GetSelectedPage() const { return m_book ? m_book->GetSelection() : -1; }

void InkSetEditor::SelectPage(int page) { m_book->SetSelection(static_cast<std::size_t>(page)); }

std::string InkSetEditor::GetPageTitle(int page) const
{
    return m_book->GetPageText(static_cast<std::size_t>(page)).utf8_string();
}

// The quality and the title travel separately because the text shown on the tab need not be the
// quality's own name. The page gets its services before Create, in the same order as the first
// page made by the book.
bool InkSetEditor::AddEntryPage(const std::string& quality, const std::string& title)
{
    auto* page = new InkSetPage();
    page->SetServices(m_services);
    page->Create(m_book, ID_INKSET_PAGE, wxDefaultPosition, wxDefaultSize, wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    if (m_book->AddEntryPage(page, quality, wxString::FromUTF8(title), false))
        return true;
    page->Destroy();
    return false;
}

void InkSetEditor::DeletePage(int page) { m_book->DeletePage(static_cast<std::size_t>(page)); }

// The model is reached through its page, so don't keep the pointer beyond a call to DeletePage.
// Null means there is no entry page at that position.
InkSetEntryModel* InkSetEditor::GetPageModel(int page)
{
    InkSetPage* entry = GetEntryPage(page);
    return entry ? &entry->GetModel() : nullptr;
}

bool InkSetEditor::ShowPage(int page)
{
    InkSetPage* entry = GetEntryPage(page);
    return entry && entry->TransferDataToWindow();
}

// Fails for a missing page as well as for one that can't store its controls, so a false result
// doesn't tell the two apart.
bool InkSetEditor::StorePage(int page)
{
    InkSetPage* entry = GetEntryPage(page);
    return entry && entry->TransferDataFromWindow();
}

// The choices keep the order of the given list, so the position returned in chosen can be used
// directly as an index into it.
bool InkSetEditor::ChooseQuality(const std::vector<std::string>& shown, int& chosen)
{
    wxArrayString choices;
    for (const std::string& text : shown)
        choices.Add(wxString::FromUTF8(text));
    return ActiveEditorPrompts().ChooseQuality(this, Tr("Select a quality for the exception"), Tr("Quality level"),
                                               choices, chosen);
}

bool InkSetEditor::ConfirmRemove(const std::string& message, const std::string& caption)
{
    return ActiveEditorPrompts().Confirm(ShownText(message), ShownText(caption));
}

void InkSetEditor::LogError(const std::string& message) { wxLogError("%s", ShownText(message)); }

void InkSetEditor::LogWarning(const std::string& message) { wxLogWarning("%s", ShownText(message)); }

// ---- the book ------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(InkSetEditorBook, wxListbook);

wxBEGIN_EVENT_TABLE(InkSetEditorBook, wxListbook)
wxEND_EVENT_TABLE()

InkSetEditorBook::~InkSetEditorBook() = default;

// The search for the editor starts at the parent and climbs, since the direct parent is the static
// box. It comes before the first page is added, because AddPage asks the editor's presenter for
// the starting entry. Without an editor above it the book still works, but its pages get no
// starting entry.
bool InkSetEditorBook::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    for (wxWindow* w = parent; w; w = w->GetParent()) {
        if (auto* editor = dynamic_cast<InkSetEditor*>(w)) {
            m_editor = editor;
            // These are the values at the moment of creation; setting another ink set on the
            // editor later doesn't change them.
            m_inkSet = editor->GetPresenter().GetInkSet();
            m_copy = editor->GetPresenter().GetWorkingCopy();
            break;
        }
    }
    if (!wxListbook::Create(parent, id, pos, size, style))
        return false;
    auto* page = new InkSetPage();
    if (m_editor)
        page->SetServices(m_editor->GetPresenter().GetServices());
    page->Create(this, ID_INKSET_PAGE, wxDefaultPosition, wxDefaultSize, wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    // The book is still empty here, so AddPage leaves the quality blank and "default" serves only
    // as the tab's title.
    return AddPage(page, Tr("default"), false);
}

bool InkSetEditorBook::AddEntryPage(wxWindow* page, const std::string& quality, const wxString& title, bool select)
{
    // AddPage overrides a toolkit method whose parameters have no place for a quality, so it is
    // passed through this member. The pointer refers to the caller's string and is cleared right
    // after the call; otherwise a later plain AddPage would reuse it.
    m_pendingQuality = &quality;
    const bool added = AddPage(page, title, select);
    m_pendingQuality = nullptr;
    return added;
}

// The quality comes from AddEntryPage if one is pending. Otherwise the first page gets none and
// later pages use their title: a plain AddPage with the text "Fine" on a book with one page asks
// for the entry of "Fine".
bool InkSetEditorBook::AddPage(wxWindow* page, const wxString& text, bool select, int imageId)
{
    std::string quality;
    if (m_pendingQuality)
        quality = *m_pendingQuality;
    else if (GetPageCount() > 0)
        quality = text.utf8_string();
    auto* entryPage = dynamic_cast<InkSetPage*>(page);
    // The model receives its entry before the page is inserted, so the transfer at the end has
    // values to put into the controls.
    if (entryPage && m_editor)
        entryPage->GetModel().SetEntry(m_editor->GetPresenter().StartingEntry(quality));
    if (!InsertPage(GetPageCount(), page, text, select, imageId))
        return false;
    // Pages of other types have no entry to show, so for them a successful insertion is enough.
    return !entryPage || entryPage->TransferDataToWindow();
}

} // namespace Velbrook

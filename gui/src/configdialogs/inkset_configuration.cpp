// The "Inksets" page of the colour settings dialog.

#include "gui/configdialogs/inkset_configuration.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "gui/configdialogs/color_settings_host.h"
#include "gui/configdialogs/inkset_editor.h"
#include "gui_text.h"
#include "widgets/chosen_path.h"
#include "widgets/dialog_layout.h"
#include "widgets/file_dialog.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace {
// Holds the replacement prompts shared by all pages. Returning a reference to the pointer lets
// SetPrompts assign through it, and the function-local static is initialised on first use.
InkSetConfiguration::Prompts*& PagePrompts()
{
    static InkSetConfiguration::Prompts* prompts = nullptr;
    return prompts;
}
// Callers fetch the prompts anew for each question, so a replacement takes effect at the next
// prompt, even on a page that is already open.
InkSetConfiguration::Prompts& ActivePagePrompts()
{
    static InkSetConfiguration::Prompts toolkit;
    return PagePrompts() ? *PagePrompts() : toolkit;
}
} // namespace

// ---- prompts -------------------------------------------------------------------

InkSetConfiguration::Prompts::~Prompts() = default;

// The path is written only when the dialog is accepted, so after a cancel the caller's string is
// unchanged. Saving asks before overwriting a file, while opening accepts only files that exist.
bool InkSetConfiguration::Prompts::ChooseFile(wxWindow* parent, bool save, std::string& path)
{
    const FileType type(Tr("Inkset files"), "*.inkset");
    const long style = save ? wxFD_SAVE | wxFD_OVERWRITE_PROMPT : wxFD_OPEN | wxFD_FILE_MUST_EXIST;
    wxVelbrookFileDialog dialog(parent, type, style, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    path = ChosenPath(dialog);
    return true;
}

bool InkSetConfiguration::Prompts::ConfirmDelete(wxWindow* parent, const wxString& message, const wxString& caption)
{
    return wxMessageBox(message, caption, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, parent) != wxNO;
}

void InkSetConfiguration::Prompts::ShowReadError(const wxString& message, const wxString& caption)
{
    wxMessageBox(message, caption, wxOK | wxCENTRE, nullptr);
}

// ---- the page ------------------------------------------------------------------

wxIMPLEMENT_DYNAMIC_CLASS(InkSetConfiguration, wxPanel);

wxBEGIN_EVENT_TABLE(InkSetConfiguration, wxPanel)
    EVT_GRID_CELL_LEFT_DCLICK(InkSetConfiguration::OnCellLeftDClick)
    EVT_GRID_CELL_CHANGED(InkSetConfiguration::OnCellChanged)
    EVT_GRID_SELECT_CELL(InkSetConfiguration::OnSelectCell)
    EVT_BUTTON(ID_INKSET_ADD, InkSetConfiguration::OnAddClick)
    EVT_BUTTON(ID_INKSET_DUPLICATE, InkSetConfiguration::OnDuplicateClick)
    EVT_UPDATE_UI(ID_INKSET_DUPLICATE, InkSetConfiguration::OnSingleSelectionUpdate)
    EVT_BUTTON(ID_INKSET_EDIT, InkSetConfiguration::OnEditClick)
    EVT_UPDATE_UI(ID_INKSET_EDIT, InkSetConfiguration::OnSingleSelectionUpdate)
    EVT_BUTTON(ID_INKSET_DELETE, InkSetConfiguration::OnDeleteClick)
    EVT_UPDATE_UI(ID_INKSET_DELETE, InkSetConfiguration::OnSelectionUpdate)
    EVT_BUTTON(ID_INKSET_IMPORT, InkSetConfiguration::OnImportClick)
    EVT_BUTTON(ID_INKSET_EXPORT, InkSetConfiguration::OnExportClick)
    EVT_UPDATE_UI(ID_INKSET_EXPORT, InkSetConfiguration::OnSelectionUpdate)
wxEND_EVENT_TABLE()

InkSetConfiguration::InkSetConfiguration() = default;

// Creates the window at once, which leaves no room for SetServices in between. To supply other
// services, use the default constructor, then SetServices, then Create.
InkSetConfiguration::InkSetConfiguration(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         long style)
{
    Create(parent, id, pos, size, style);
}

InkSetConfiguration::~InkSetConfiguration() = default;

// The presenter receives the services when Create builds it, so a call after that doesn't reach
// the existing presenter. Editors opened later by RunEditor do get the new ones.
void InkSetConfiguration::SetServices(std::shared_ptr<const InkSetServices> services)
{
    m_services = std::move(services);
}

// The pointer is kept but not owned: the object must live as long as it is installed. Null brings
// back the toolkit dialogs.
void InkSetConfiguration::SetPrompts(Prompts* prompts) { PagePrompts() = prompts; }

// The services are settled first because the presenter is built from them, and the working copy is
// taken before any control exists. The controls are then built by the callback given to the layout
// helper.
bool InkSetConfiguration::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!m_services)
        m_services = GetInkSetServices();
    m_presenter.reset(new InkSetPagePresenter(m_services, *this));
    m_presenter->TakeCopy();
    return CreateLaidOutPage(*this, parent, id, pos, size, style, [this] { CreateControls(); });
}

void InkSetConfiguration::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_grid = new wxGrid(this, ID_INKSET_GRID, wxDefaultPosition, wxDefaultSize,
                        wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL, "grid");
    m_grid->SetMinSize(wxSize(-1, 200));
    m_grid->SetDefaultColSize(50);
    m_grid->SetDefaultRowSize(25);
    m_grid->SetColLabelSize(25);
    m_grid->SetRowLabelSize(0);
    // Seven columns are created here and two appended below, giving the nine that the label table,
    // the attribute loop and ShowRows rely on. Whole rows are selected, since the commands act on
    // ink sets and not on cells.
    m_grid->CreateGrid(1, 7, wxGrid::wxGridSelectRows);
    m_grid->AppendCols(2);
    const char* labels[9] = {"Name",
                             "Description",
                             "Light color\nprofile",
                             "Light color\nlinearization",
                             "Dark color\nprofile",
                             "Dark color\nlinearization",
                             "Underbase\nprofile",
                             "Underbase\nlinearization",
                             "Exceptions"};
    for (int column = 0; column < 9; ++column) {
        // The grid takes over the reference to each attribute, so every column needs an object of
        // its own and none is released here.
        auto* attr = new wxGridCellAttr();
        attr->SetReadOnly(true);
        m_grid->SetColAttr(column, attr);
        m_grid->SetColLabelValue(column, Tr(labels[column]));
    }
    m_grid->SetRowLabelSize(0);
    // Automatic height is set only after the labels are in place, because some of them run over
    // two lines and need more than the fixed height given earlier.
    m_grid->SetColLabelSize(wxGRID_AUTOSIZE);
    top->Add(m_grid, 0, wxEXPAND | wxALL, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    top->Add(buttons, 0, wxEXPAND, 0);
    struct Button {
        wxWindowID id;
        const char *label, *help, *tip;
    };
    const Button table[] = {
        {ID_INKSET_ADD, "&Add", "Add new inkset", "Add inkset"},
        {ID_INKSET_DUPLICATE, "&Duplicate", "Duplicate inkset", "Duplicate inkset"},
        {ID_INKSET_EDIT, "&Edit", "Edit inkset", "Edit inkset"},
        {ID_INKSET_DELETE, "&Delete", "Delete inkset", "Delete inkset"},
        {ID_INKSET_IMPORT, "&Import...", "Import inkset file", "Import inkset"},
        {ID_INKSET_EXPORT, "E&xport...", "Export inkset to file", "Export inkset"},
    };
    for (const Button& b : table) {
        auto* button =
            new wxButton(this, b.id, Tr(b.label), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
        button->SetHelpText(Tr(b.help));
        button->SetToolTip(Tr(b.tip));
        buttons->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // Only these two buttons are kept in members, since OnSelectCell switches them directly.
        // The remaining buttons are reached through their ids in the event table.
        if (b.id == ID_INKSET_EDIT)
            m_edit = button;
        if (b.id == ID_INKSET_DELETE)
            m_delete = button;
    }
    // Nothing is selected yet, so both start disabled. This relies on the table above containing
    // both ids, as the pointers are set only in that loop.
    m_edit->Enable(false);
    m_delete->Enable(false);
}

bool InkSetConfiguration::TransferDataToWindow()
{
    if (m_presenter)
        m_presenter->Refill();
    return true;
}

// The presenter's result is passed on, so a failed save fails the transfer. A page that was never
// created has nothing to save and reports success.
bool InkSetConfiguration::TransferDataFromWindow()
{
    return m_presenter ? m_presenter->Save() : true;
}

// The helper asks for the text of one cell at a time. The callback refers to the caller's rows
// without copying them, so it is valid only during this call. The nine must match the columns made
// in CreateControls.
void InkSetConfiguration::ShowRows(const std::vector<InkSetRow>& rows)
{
    if (m_grid)
        ShowPageRows(this, m_grid, static_cast<int>(rows.size()), 9,
                     [&rows](int row, int column) -> const std::string& {
                         return rows[std::size_t(row)].cells[std::size_t(column)];
                     });
}

// Returns -1 when there is no grid or it has no rows, so the caller must test for a negative row
// before using it as an index.
int InkSetConfiguration::GetCurrentRow() const
{
    if (!m_grid || m_grid->GetNumberRows() == 0)
        return -1;
    return m_grid->GetGridCursorRow();
}

// The rows are copied into a standard vector, which keeps grid types out of what the presenter
// sees. No grid and no selection both give an empty list.
std::vector<int> InkSetConfiguration::GetSelectedRows() const
{
    std::vector<int> rows;
    if (!m_grid)
        return rows;
    const wxArrayInt selected = m_grid->GetSelectedRows();
    for (int row : selected)
        rows.push_back(row);
    return rows;
}

// The services, ink set and working copy must all be set before Create, because the editor's book
// reads them while the controls are being built. A window that can't be created counts as a
// cancelled edit.
bool InkSetConfiguration::RunEditor(const Printer::InkSetPtr& inkSet,
                                    const std::shared_ptr<IndexedClassBase::Instances>& copy)
{
    InkSetEditor editor;
    editor.SetServices(m_services);
    editor.SetInkSet(inkSet);
    editor.SetWorkingCopy(copy);
    if (!editor.Create(this, ID_INKSET_EDITOR, Tr("Inkset Editor"), wxDefaultPosition, wxDefaultSize,
                       wxDEFAULT_DIALOG_STYLE | wxTAB_TRAVERSAL))
        return false;
    return editor.ShowModal() == wxID_OK;
}

// The second paragraph appears only when printers use the ink sets. For the printers A and B it
// lists "A, B": the separator is empty before the first name and a comma before each later one.
bool InkSetConfiguration::ConfirmDelete(const std::vector<std::string>& printers)
{
    wxString message = Tr("Are you sure you want to delete the inksets?");
    if (!printers.empty()) {
        wxString names;
        for (const std::string& printer : printers)
            names += (names.empty() ? "" : ", ") + ShownText(printer);
        message += "\n\n" + wxString::Format(Tr("These printers use them: %s"), names);
    }
    return ActivePagePrompts().ConfirmDelete(this, message, Tr("Delete inkset?"));
}

bool InkSetConfiguration::ChooseExportFile(std::string& path) { return ActivePagePrompts().ChooseFile(this, true, path); }

bool InkSetConfiguration::ChooseImportFile(std::string& path)
{
    return ActivePagePrompts().ChooseFile(this, false, path);
}

void InkSetConfiguration::ShowReadError() { ActivePagePrompts().ShowReadError(Tr("Error reading object"), Tr("Error reading")); }

// The text goes through a fixed "%s" format, so a percent sign inside the message is printed and
// not read as a format code.
void InkSetConfiguration::LogError(const std::string& message) { wxLogError("%s", ShownText(message)); }

void InkSetConfiguration::OnCellLeftDClick(wxGridEvent& event)
{
    // Only whole columns are read-only, so a cell's own attribute never is:
    // a double-click edits the ink set of the current row.
    wxGridCellAttr* attr = m_grid->GetOrCreateCellAttr(event.GetRow(), event.GetCol());
    // An attribute may leave the read-only mode unset, so that is tested before its value. The
    // answer is stored now because the reference is released next, which may destroy the
    // attribute.
    const bool readOnly = attr && attr->HasReadWriteMode() && attr->IsReadOnly();
    if (attr)
        attr->DecRef();
    if (readOnly) {
        event.Skip();
        return;
    }
    // The handler is called directly with an event made up for it, so the double-click runs the
    // same code as the Edit button before this method returns.
    wxCommandEvent edit(wxEVT_BUTTON, ID_INKSET_EDIT);
    OnEditClick(edit);
}

void InkSetConfiguration::OnCellChanged(wxGridEvent& event)
{
    event.Skip();
    // Guards against a nested call, should resizing the column raise another change event. Being
    // static, the flag is shared by all pages, which works because the handlers run on the GUI
    // thread.
    static bool running = false;
    if (running)
        return;
    running = true;
    m_grid->AutoSizeColumn(event.GetCol(), true);
    running = false;
}

// Gives the two buttons an immediate state when a cell is selected or deselected. The update
// handlers below then set it again from the presenter's view of the selection.
void InkSetConfiguration::OnSelectCell(wxGridEvent& event)
{
    if (m_edit)
        m_edit->Enable(event.Selecting());
    if (m_delete)
        m_delete->Enable(event.Selecting());
    // Skipping passes the event on, so the grid's own handling of the selection still takes place.
    event.Skip();
}

void InkSetConfiguration::OnAddClick(wxCommandEvent&) { m_presenter->OnAdd(); }

void InkSetConfiguration::OnDuplicateClick(wxCommandEvent&) { m_presenter->OnDuplicate(); }

void InkSetConfiguration::OnEditClick(wxCommandEvent&) { m_presenter->OnEdit(); }

void InkSetConfiguration::OnDeleteClick(wxCommandEvent&) { m_presenter->OnDelete(); }

void InkSetConfiguration::OnImportClick(wxCommandEvent&) { m_presenter->OnImport(); }

void InkSetConfiguration::OnExportClick(wxCommandEvent&) { m_presenter->OnExport(); }

// Serves Duplicate and Edit, which need exactly one ink set. The toolkit may ask before Create has
// made a presenter, and the buttons then stay disabled.
void InkSetConfiguration::OnSingleSelectionUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter && m_presenter->SingleSelection());
}

// Serves Delete and Export, which can act on several ink sets at once.
void InkSetConfiguration::OnSelectionUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_presenter && m_presenter->AnySelection());
}

} // namespace Velbrook

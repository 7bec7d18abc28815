// What the "Profiles" and "Curves" page windows share.

#include "gui/configdialogs/library_page_window.h"

#include <memory>

#include <boost/filesystem/path.hpp>
#include <wx/button.h>
#include <wx/event.h>
#include <wx/grid.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>

#include "gui/configdialogs/color_settings_host.h"
#include "gui/configdialogs/inkset_services.h"
#include "gui_text.h"
#include "platform/user_paths.h"
#include "widgets/chosen_path.h"
#include "widgets/dialog_layout.h"
#include "widgets/file_dialog.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace {
// Empty until SetFileChooser fills it, and shared by all library pages; ChooseFileOf shows the
// real dialog while it is empty.
LibraryPageWindow::FileChooser& PageFileChooser()
{
    static LibraryPageWindow::FileChooser chooser;
    return chooser;
}
} // namespace

void LibraryPageWindow::SetFileChooser(FileChooser chooser) { PageFileChooser() = std::move(chooser); }

// The commands get their user data folder before the controls are created. The installed services
// provide it; when there are none, or their folder is empty, the platform's directory is used.
bool LibraryPageWindow::CreatePage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                   long style)
{
    const std::shared_ptr<const InkSetServices> services = GetInkSetServices();
    Commands().SetUserDataFolder(services && !services->userDataFolder.empty()
                                     ? services->userDataFolder
                                     : boost::filesystem::path(Platform::UserDataDirectory()));
    return CreateLaidOutPage(*this, parent, id, pos, size, style, [this] { CreateControls(); });
}

// Refilling from the objects is enough to show the current state, because cell edits are written
// to them as they are made.
bool LibraryPageWindow::TransferDataToWindow()
{
    wxPanel::TransferDataToWindow();
    Commands().Refill();
    return true;
}

void LibraryPageWindow::BuildControls(int gridId, const char* const labels[3], const ButtonText* buttons,
                                      std::size_t count, int importId, int removeId)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_grid = new wxGrid(this, gridId, wxDefaultPosition, wxSize(-1, 200), wxSUNKEN_BORDER | wxHSCROLL | wxVSCROLL,
                        "grid");
    m_grid->SetDefaultColSize(50);
    m_grid->SetDefaultRowSize(25);
    m_grid->SetColLabelSize(25);
    // A width of 0 hides the row labels.
    m_grid->SetRowLabelSize(0);
    m_grid->CreateGrid(1, 3, wxGrid::wxGridSelectRows);
    while (m_grid->GetNumberCols() < 3)
        m_grid->AppendCols(1);
    for (int column = 0; column < 3; ++column)
        m_grid->SetColLabelValue(column, Tr(labels[column]));
    // Columns 0 and 1 stay editable, matching the two that the presenter's OnCellChanging stores.
    // The grid takes over the attribute's reference, so it is not released here.
    auto* readOnly = new wxGridCellAttr();
    readOnly->SetReadOnly(true);
    m_grid->SetColAttr(2, readOnly);
    top->Add(m_grid, 0, wxEXPAND | wxALL, 5);

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    top->Add(row, 0, wxEXPAND, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const ButtonText& b = buttons[i];
        auto* button =
            new wxButton(this, b.id, Tr(b.label), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
        button->SetHelpText(Tr(b.help));
        button->SetToolTip(Tr(b.tip));
        row->Add(button, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
        // Nothing is selected yet, so the remove button starts disabled. The pointer is kept for
        // OnSelectCell.
        if (b.id == removeId) {
            m_remove = button;
            button->Enable(false);
        }
    }

    // CHANGING arrives before the grid accepts the text and can be vetoed; CHANGED arrives
    // afterwards, when the column can be sized to the accepted text.
    Bind(wxEVT_GRID_CELL_CHANGING, &LibraryPageWindow::OnCellChanging, this);
    Bind(wxEVT_GRID_CELL_CHANGED, &LibraryPageWindow::OnCellChanged, this);
    Bind(wxEVT_GRID_SELECT_CELL, &LibraryPageWindow::OnSelectCell, this);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Commands().OnImport(); }, importId);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Commands().OnRemove(); }, removeId);
    Bind(wxEVT_UPDATE_UI, &LibraryPageWindow::OnRemoveUpdate, this, removeId);
}

// Does nothing until BuildControls has made the grid. The callback returns references into `rows`,
// so it must not be kept beyond this call.
void LibraryPageWindow::ShowRows(const std::vector<LibraryPageRow>& rows)
{
    if (m_grid)
        ShowPageRows(this, m_grid, static_cast<int>(rows.size()), 3,
                     [&rows](int row, int column) -> const std::string& {
                         return rows[std::size_t(row)].cells[std::size_t(column)];
                     });
}

// The range is checked here because wxGrid asserts on a row it does not have.
void LibraryPageWindow::DeleteRow(int row)
{
    if (m_grid && row >= 0 && row < m_grid->GetNumberRows())
        m_grid->DeleteRows(row, 1);
}

// The rows are passed on in the grid's own order; the presenter sorts them and drops repeats
// before it deletes.
std::vector<int> LibraryPageWindow::GetSelectedRows() const
{
    std::vector<int> rows;
    if (m_grid)
        for (int row : m_grid->GetSelectedRows())
            rows.push_back(row);
    return rows;
}

// Anything but OK, including closing the box, counts as no and ends the import.
bool LibraryPageWindow::AskRetry(const std::string& message, const std::string& caption)
{
    return wxMessageBox(ShownText(message), ShownText(caption), wxOK | wxCANCEL | wxCENTRE,
                        nullptr) == wxOK;
}

void LibraryPageWindow::ShowMessage(const std::string& message, const std::string& caption)
{
    wxMessageBox(ShownText(message), ShownText(caption), wxOK | wxCENTRE, nullptr);
}

// An installed chooser replaces the dialog completely, and its result is returned as it is. With
// the dialog, `path` is written only after OK, so a cancelled choice leaves the caller's value
// alone.
bool LibraryPageWindow::ChooseFileOf(const wxString& description, const wxString& pattern, std::string& path)
{
    if (PageFileChooser())
        return PageFileChooser()(this, description, pattern, path);
    const FileType type(description, pattern);
    wxVelbrookFileDialog dialog(this, type, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                                "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return false;
    path = ChosenPath(dialog);
    return true;
}

// A veto makes the grid keep the cell's old text, so a name already in use does not stay on
// screen.
void LibraryPageWindow::OnCellChanging(wxGridEvent& event)
{
    if (!Commands().OnCellChanging(event.GetRow(), event.GetCol(), event.GetString().utf8_string()))
        event.Veto();
}

void LibraryPageWindow::OnCellChanged(wxGridEvent& event)
{
    // The changed column sized to its text (not re-entered).
    static bool running = false;
    // The flag is shared by all pages, which is enough because the grid events arrive on the GUI
    // thread. The `true` also makes the fitted width the column's minimum.
    if (!running && m_grid) {
        running = true;
        m_grid->AutoSizeColumn(event.GetCol(), true);
        running = false;
    }
    event.Skip();
}

// Gives an immediate answer when the selection moves; OnRemoveUpdate corrects it afterwards.
void LibraryPageWindow::OnSelectCell(wxGridEvent& event)
{
    if (m_remove)
        m_remove->Enable(event.Selecting());
    event.Skip();
}

// Judges by the rows really selected, so the button also goes grey after the selected rows have
// been deleted.
void LibraryPageWindow::OnRemoveUpdate(wxUpdateUIEvent& event)
{
    event.Enable(m_grid && !m_grid->GetSelectedRows().empty());
}

} // namespace Velbrook

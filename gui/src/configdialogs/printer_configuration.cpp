/*
 * Builds the dialog that shows the printers in a grid and lets the user search for, edit, add and
 * delete them. Button handlers pass the work to m_presenter, which works on the window through the
 * view methods near the end, such as ReadRows, ShowRows and SetBusy. CreateControls makes the grid
 * before the presenter, since the presenter is given this dialog as its view. OK asks the
 * presenter first and only then lets wxDialog transfer the data and close. When the dialog closes
 * or is destroyed, the presenter is detached first.
 */
#include "gui/configdialogs/printer_configuration.h"

#include <mutex>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/grid.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "gui/app/app_base.h"
#include "gui/configdialogs/add_printer_dlg.h"
#include "gui/configdialogs/inkset_grid_cell.h"
#include "gui_text.h"
#include "printers/printer_list.h"
#include "widgets/dialog_layout.h"
#include "widgets/wx_text.h"

namespace Velbrook {
namespace {

// Guards the function held by Runner(). Both are function-local statics, so they are constructed
// on first use and don't depend on the initialisation order of other source files.
std::mutex& RunnerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Replacement for the built-in add dialog. It starts empty, which makes OnAddClick fall back to
// RunAddPrinterDialog; hold RunnerMutex() while touching it.
PrinterConfiguration::AddPrinterRunner& Runner()
{
    static PrinterConfiguration::AddPrinterRunner runner;
    return runner;
}

// The model table and platen names of the application; without one (tests
// of the dialog alone) the built-in models, each platen shown by its name.
const ModelTable& DialogModels()
{
    if (TintoraAppBase* app = TintoraAppBase::GetCurrent())
        return app->GetModels();
    return BuiltInModels();
}

const std::map<std::string, std::wstring>& DialogPlatenNames()
{
    if (TintoraAppBase* app = TintoraAppBase::GetCurrent())
        return app->GetPlatenNames();
    // Built once, on the first call without an application. A platen name that occurs in several
    // models simply overwrites its entry with the same text.
    static const std::map<std::string, std::wstring> names = [] {
        std::map<std::string, std::wstring> made;
        for (const auto& model : BuiltInModels())
            for (const auto& platen : model.second.GetPlatens())
                made[platen.Name] = wxString::FromUTF8(platen.Name.c_str()).ToStdWstring();
        return made;
    }();
    return names;
}

// Runs the add dialog modally and returns the printer it made, or a null pointer when the user
// leaves it other than with OK.
Printer::InfoPtr RunAddPrinterDialog(wxWindow* parent)
{
    auto* dialog = new AddPrinterDlg(parent, ID_ADD_PRINTER, Tr("Add Printer"), wxDefaultPosition, wxSize(400, 300),
                                     wxCAPTION | wxRESIZE_BORDER | wxSYSTEM_MENU | wxCLOSE_BOX);
    Printer::InfoPtr printer;
    // The printer has to be fetched before Destroy(), which gives up the dialog.
    if (dialog->ShowModal() == wxID_OK)
        printer = dialog->GetPrinter();
    dialog->Destroy();
    return printer;
}

} // namespace

// Dynamic creation goes through the default constructor, so m_presenter stays null until Create
// has built the controls. That is why several methods test it first.
wxIMPLEMENT_DYNAMIC_CLASS(PrinterConfiguration, wxDialog);

wxBEGIN_EVENT_TABLE(PrinterConfiguration, wxDialog)
    EVT_CLOSE(PrinterConfiguration::OnClose)
    EVT_WINDOW_DESTROY(PrinterConfiguration::OnDestroy)
    EVT_BUTTON(wxID_REFRESH, PrinterConfiguration::OnRefreshClick)
    EVT_GRID_CELL_LEFT_CLICK(PrinterConfiguration::OnCellLeftClick)
    EVT_BUTTON(wxID_ADD, PrinterConfiguration::OnAddClick)
    EVT_BUTTON(ID_PRINTER_DELETE_DISABLED, PrinterConfiguration::OnDeleteDisabledClick)
    EVT_BUTTON(wxID_OK, PrinterConfiguration::OnOkClick)
wxEND_EVENT_TABLE()

PrinterConfiguration::PrinterConfiguration() = default;

PrinterConfiguration::PrinterConfiguration(wxWindow* parent, wxWindowID id, const wxString& caption,
                                           const wxPoint& pos, const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

PrinterConfiguration::~PrinterConfiguration()
{
    // First of all: nothing posted from the delivery thread may reach a
    // dialog that is going away.
    if (m_presenter)
        m_presenter->Detach();
    // The busy cursor is counted for the whole application. If the dialog goes away during a
    // search, its outstanding calls must be ended here or the cursor would stay busy in the other
    // windows.
    while (m_busy > 0) {
        wxEndBusyCursor();
        --m_busy;
    }
}

bool PrinterConfiguration::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                                  const wxSize& size, long style)
{
    return CreateLaidOutDialog(*this, parent, id, caption, pos, size, style, wxWS_EX_BLOCK_EVENTS,
                               [this] { CreateControls(); });
}

// An empty runner restores the built-in dialog. The lock covers only the exchange, not a runner
// that is already being executed.
void PrinterConfiguration::SetAddPrinterRunner(AddPrinterRunner runner)
{
    std::lock_guard<std::mutex> hold(RunnerMutex());
    Runner() = std::move(runner);
}

void PrinterConfiguration::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);

    auto* search = new wxBoxSizer(wxHORIZONTAL);
    top->Add(search, 0, wxEXPAND | wxALL, 5);
    m_refresh = new wxButton(this, wxID_REFRESH, Tr("Refresh"));
    search->Add(m_refresh, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_localOnly = new wxCheckBox(this, ID_PRINTER_LOCAL_ONLY, Tr("Local only"));
    m_localOnly->SetValue(false);
    search->Add(m_localOnly, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    search->Add(15, 5, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    m_status = new wxStaticText(this, ID_PRINTER_STATUS, wxEmptyString);
    search->Add(m_status, 1, wxALIGN_CENTER_VERTICAL | wxALL, 5);

    m_grid = new wxGrid(this, ID_PRINTER_GRID, wxDefaultPosition, wxSize(700, 300),
                        wxHSCROLL | wxVSCROLL | wxSUNKEN_BORDER);
    m_grid->SetDefaultColSize(50);
    m_grid->CreateGrid(1, 8);
    // Eight columns with headings plus one more; the instance column gets an empty label and zero
    // width further down.
    m_grid->AppendCols(1);
    m_grid->SetRowLabelSize(0);
    top->Add(m_grid, 1, wxEXPAND | wxALL, 5);

    const char* labels[] = {"Enabled", "Name", "Type", "Platen", "Inkset", "Connection", "IP address",
                            "Printer name"};
    for (int col = 0; col < 8; ++col)
        m_grid->SetColLabelValue(col, Tr(labels[col]));
    m_grid->SetColLabelValue(PrinterConfigPresenter::kInstance, wxEmptyString);

    // SetColAttr takes over the reference it is given, so a new attribute is handed to the grid
    // and not released here.
    auto* enabled = new wxGridCellAttr;
    enabled->SetRenderer(new wxGridCellBoolRenderer);
    enabled->SetAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    m_grid->SetColAttr(PrinterConfigPresenter::kEnabled, enabled);
    auto* readOnly = new wxGridCellAttr;
    readOnly->SetReadOnly();
    // Each column gets its own clone, because the grid takes over one reference per call. The
    // clones are made before the type editor is attached to readOnly below, so they stay plain
    // read-only attributes.
    for (int col : {PrinterConfigPresenter::kConnection, PrinterConfigPresenter::kAddress,
                    PrinterConfigPresenter::kPrinterName, PrinterConfigPresenter::kInstance})
        m_grid->SetColAttr(col, readOnly->Clone());
    m_grid->SetColFormatCustom(PrinterConfigPresenter::kPlaten, wxGRID_VALUE_CHOICE);
    m_grid->SetColFormatCustom(PrinterConfigPresenter::kInkSet, wxGRID_VALUE_CHOICE);
    m_grid->SetColSize(PrinterConfigPresenter::kInstance, 0);

    // Label and row heights from the label font.
    wxCoord width = 0, height = 0;
    const wxFont labelFont = m_grid->GetLabelFont();
    // Only the height is used. With a text height of 16 the label row becomes 24 and the grid rows
    // 20 pixels high; the true also resizes the row that already exists.
    m_grid->GetTextExtent("My", &width, &height, nullptr, nullptr, &labelFont);
    m_grid->SetColLabelSize(static_cast<int>(height * 1.5));
    m_grid->SetDefaultRowSize(static_cast<int>(height * 1.25), true);

    PrinterConfigPresenter::View& view = *this;
    // Must exist before the type column is set up, since TypeChoices() supplies the entries of its
    // editor.
    m_presenter = std::make_unique<PrinterConfigPresenter>(view, DialogModels(), DialogPlatenNames());

    // The type column: read-only, with a choice of every type for the cells
    // made editable (USB printers without a hardware type).
    wxArrayString types;
    for (const std::string& type : m_presenter->TypeChoices())
        types.Add(wxString::FromUTF8(type.c_str()));
    // The column stays read-only although it has an editor; ShowRows opens single cells by
    // clearing their read-only flag. The false means that only listed types can be chosen.
    readOnly->SetEditor(new wxGridCellChoiceEditor(types, false));
    m_grid->SetColAttr(PrinterConfigPresenter::kType, readOnly);

    auto* inkSets = new wxGridCellAttr;
    // The editor gets the same model table as the presenter, by address, so that table has to
    // outlive the grid.
    inkSets->SetEditor(new InkSetGridCellChoiceEditor(&DialogModels()));
    inkSets->SetRenderer(new InkSetGridCellChoiceRenderer);
    m_grid->SetColAttr(PrinterConfigPresenter::kInkSet, inkSets);

    auto* actions = new wxBoxSizer(wxHORIZONTAL);
    top->Add(actions, 0, wxEXPAND | wxALL, 5);
    actions->Add(new wxButton(this, wxID_ADD, Tr("&Add printer by address")), 0, wxALL, 5);
    actions->Add(new wxButton(this, ID_PRINTER_DELETE_DISABLED, Tr("Delete disabled printers")), 0, wxALL, 5);

    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, Tr("&OK")));
    buttons->AddButton(new wxButton(this, wxID_CANCEL, Tr("&Cancel")));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // Follow the printer list; with nothing listed, search at once.
    if (m_presenter->Start())
        GetEventHandler()->QueueEvent(new wxCommandEvent(wxEVT_BUTTON, wxID_REFRESH));
}

// wxDialog calls this when the dialog is initialised for showing, which is when the presenter
// fills the grid.
bool PrinterConfiguration::TransferDataToWindow()
{
    wxDialog::TransferDataToWindow();
    if (m_presenter)
        m_presenter->Fill();
    return true;
}

// Runs from the default OK handling; returning false keeps the dialog open.
bool PrinterConfiguration::TransferDataFromWindow()
{
    if (!wxDialog::TransferDataFromWindow())
        return false;
    return m_presenter ? m_presenter->TransferFromView() : true;
}

void PrinterConfiguration::OnCloseOrDestroy(wxEvent& event)
{
    // Destroy events are command events and travel up from child windows too. Without the test for
    // this dialog, the end of any child control, such as a cell editor, would detach the presenter
    // while the dialog is still in use.
    if (event.GetEventObject() == this && m_presenter)
        m_presenter->Detach();
    // Skipping lets wxWidgets carry on with its own close and destroy handling.
    event.Skip();
}

void PrinterConfiguration::OnClose(wxCloseEvent& event)
{
    OnCloseOrDestroy(event);
}

void PrinterConfiguration::OnDestroy(wxWindowDestroyEvent& event)
{
    OnCloseOrDestroy(event);
}

void PrinterConfiguration::OnRefreshClick(wxCommandEvent&)
{
    m_presenter->Refresh(m_localOnly->GetValue());
}

void PrinterConfiguration::OnCellLeftClick(wxGridEvent& event)
{
    // Clicks in other columns keep the normal grid behaviour. In the enabled column one click
    // flips the value, and since the event is not skipped the grid neither moves its cursor nor
    // opens an editor.
    if (event.GetCol() != PrinterConfigPresenter::kEnabled) {
        event.Skip();
        return;
    }
    const int row = event.GetRow();
    const std::string text = m_grid->GetCellValue(row, PrinterConfigPresenter::kEnabled).utf8_string();
    m_grid->SetCellValue(row, PrinterConfigPresenter::kEnabled,
                         wxString::FromUTF8(PrinterConfigPresenter::ToggledEnabled(text).c_str()));
}

void PrinterConfiguration::OnAddClick(wxCommandEvent&)
{
    // The runner is copied under the lock and called outside it. A modal dialog can stay open for
    // long, and a runner that called SetAddPrinterRunner would otherwise deadlock.
    AddPrinterRunner runner;
    {
        std::lock_guard<std::mutex> hold(RunnerMutex());
        runner = Runner();
    }
    const Printer::InfoPtr printer = runner ? runner(this) : RunAddPrinterDialog(this);
    // A null result means that nothing was added, so the presenter isn't told.
    if (printer)
        m_presenter->Added(printer);
}

void PrinterConfiguration::OnDeleteDisabledClick(wxCommandEvent&)
{
    m_presenter->DeleteDisabled();
}

void PrinterConfiguration::OnOkClick(wxCommandEvent& event)
{
    // When the presenter refuses, the event is not skipped and the dialog stays open. Otherwise
    // Skip() passes it to wxDialog, which validates, calls TransferDataFromWindow and closes.
    if (!m_presenter->Ok(CollectFeedwellBindings(Printer::Info::GetList(0))))
        return;
    event.Skip();
}

// Returns the grid as UTF-8 texts, one array per row in column order, including the hidden
// instance column that links a row to its printer.
std::vector<PrinterConfigPresenter::Texts> PrinterConfiguration::ReadRows() const
{
    // An edit still open counts.
    if (m_grid->IsCellEditControlEnabled())
        m_grid->SaveEditControlValue();
    std::vector<PrinterConfigPresenter::Texts> rows;
    for (int row = 0; row < m_grid->GetNumberRows(); ++row) {
        PrinterConfigPresenter::Texts texts;
        for (int col = 0; col < PrinterConfigPresenter::kColumnCount; ++col)
            texts[static_cast<std::size_t>(col)] = m_grid->GetCellValue(row, col).utf8_string();
        rows.push_back(std::move(texts));
    }
    return rows;
}

// Makes the grid match rows exactly, reusing the rows it already has. Each row's platens pointer
// must not be null, as it is dereferenced without a test.
void PrinterConfiguration::ShowRows(const std::vector<PrinterConfigPresenter::Row>& rows)
{
    // An open editor belongs to a cell that is about to be overwritten or deleted, so it is closed
    // first.
    if (m_grid->IsCellEditControlEnabled())
        m_grid->DisableCellEditControl();
    // Repainting is held back until EndBatch, so the half-filled grid isn't drawn.
    m_grid->BeginBatch();
    const int count = static_cast<int>(rows.size());
    if (m_grid->GetNumberRows() < count)
        m_grid->AppendRows(count - m_grid->GetNumberRows());
    for (int row = 0; row < count; ++row) {
        const PrinterConfigPresenter::Row& shown = rows[static_cast<std::size_t>(row)];
        for (int col = 0; col < PrinterConfigPresenter::kColumnCount; ++col)
            m_grid->SetCellValue(row, col, ShownText(shown.cells[static_cast<std::size_t>(col)]));
        m_grid->SetReadOnly(row, PrinterConfigPresenter::kName, !shown.nameEditable);
        m_grid->SetReadOnly(row, PrinterConfigPresenter::kType, !shown.typeEditable);
        wxArrayString platens;
        for (const std::string& platen : *shown.platens)
            platens.Add(wxString::FromUTF8(platen.c_str()));
        // The platen choices differ from row to row, so each cell gets its own editor, which the
        // grid then owns.
        m_grid->SetCellEditor(row, PrinterConfigPresenter::kPlaten, new wxGridCellChoiceEditor(platens, false));
    }
    // Surplus rows go from the end: with 5 rows in the grid and 3 to show, rows 0 to 2 were
    // overwritten and DeleteRows(3, 2) removes the rest.
    if (m_grid->GetNumberRows() > count)
        m_grid->DeleteRows(count, m_grid->GetNumberRows() - count);
    // Passing true also makes the fitted widths the minimal ones, which is why the instance column
    // has both its minimum and its size set back to 0 afterwards.
    m_grid->AutoSizeColumns(true);
    // The instance column only ties rows to printers: never shown.
    m_grid->SetColMinimalWidth(PrinterConfigPresenter::kInstance, 0);
    m_grid->SetColSize(PrinterConfigPresenter::kInstance, 0);
    m_grid->EndBatch();
}

void PrinterConfiguration::DeleteRow(int row)
{
    if (m_grid->IsCellEditControlEnabled())
        m_grid->DisableCellEditControl();
    m_grid->DeleteRows(row, 1);
}

void PrinterConfiguration::SetStatus(const std::string& text)
{
    m_status->SetLabel(ShownText(text));
}

// Calls may nest: after true, true, false one busy cursor is left, and m_busy remembers it for the
// destructor. A false without a matching true is ignored, so a cursor begun elsewhere isn't ended
// here.
void PrinterConfiguration::SetBusy(bool busy)
{
    if (busy) {
        wxBeginBusyCursor();
        ++m_busy;
    } else if (m_busy > 0) {
        wxEndBusyCursor();
        --m_busy;
    }
}

void PrinterConfiguration::EnableRefresh(bool enable)
{
    m_refresh->Enable(enable);
}

void PrinterConfiguration::EnableSearchControls(bool enable)
{
    m_localOnly->Enable(enable);
    m_grid->Enable(enable);
}

void PrinterConfiguration::ReportError(const std::string& text)
{
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // as it is.
    wxLogError("%s", ShownText(text));
}

} // namespace Velbrook

/*
 * Builds two dialogs about a print job, one with a read-only text box and one with a table of ink
 * use. Each Create gives its settings and a CreateControls callback to CreateLaidOutDialog, and
 * the controls must exist before the caller fills them in. Ink costs go from the job's map through
 * MakeInkCostRows, which turns them into ready text, and then into SetCosts, which adds the labels
 * and fits the window.
 */
#include "gui/queue/job_dialogs.h"
#include "widgets/dialog_layout.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace Velbrook {

// Walks a fixed channel list instead of the map, so Total comes last whatever the map's own order.
// A listed channel missing from the map is left out rather than shown as zero, and an empty map
// gives no rows.
std::vector<InkCostRow> MakeInkCostRows(const InkUsage::JobCosts::Map& costs)
{
    std::vector<InkCostRow> rows;
    for (const char* channel : {"Cyan", "Magenta", "Yellow", "Black", "White", "Total"}) {
        const auto it = costs.find(InkUsage::Key(channel));
        if (it == costs.end())
            continue;
        InkCostRow row;
        row.channel = channel;
        // The map's value is a pair with the cost first and the volume second; 1.5 becomes "1.500
        // mL" here and "1.500" in the cost column.
        row.volume = wxString::Format(_("%.3f mL"), it->second.second);
        row.cost = wxString::Format(_("%.*f"), 3, it->second.first);
        rows.push_back(row);
    }
    return rows;
}

wxIMPLEMENT_DYNAMIC_CLASS(LogDialog, wxDialog);
wxBEGIN_EVENT_TABLE(LogDialog, wxDialog)
wxEND_EVENT_TABLE()

LogDialog::LogDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                     const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool LogDialog::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style)
{
    return CreateLaidOutDialog(*this, parent, id, caption, pos, size, style, wxWS_EX_BLOCK_EVENTS,
                               [this] { CreateControls(); });
}

void LogDialog::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    m_pText = new wxTextCtrl(this, 10068, wxEmptyString, wxDefaultPosition, wxSize(500, 400),
                             wxTE_MULTILINE | wxTE_READONLY, wxDefaultValidator, "text");
    top->Add(m_pText, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button"));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

wxIMPLEMENT_DYNAMIC_CLASS(InkCostDlg, wxDialog);
wxBEGIN_EVENT_TABLE(InkCostDlg, wxDialog)
wxEND_EVENT_TABLE()

InkCostDlg::InkCostDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style)
{
    Create(parent, id, caption, pos, size, style);
}

bool InkCostDlg::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                        const wxSize& size, long style)
{
    return CreateLaidOutDialog(*this, parent, id, caption, pos, size, style, wxWS_EX_BLOCK_EVENTS,
                               [this] { CreateControls(); });
}

void InkCostDlg::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    // One row for now, for the headings; SetCosts raises the count once it knows how many channels
    // there are.
    m_pGrid = new wxFlexGridSizer(1, 3, 0, 0);
    top->Add(m_pGrid, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    for (const wxString& label : {_("Channel"), _("Ink used"), _("Cost")})
        m_pGrid->Add(new wxStaticText(this, wxID_STATIC, label, wxDefaultPosition, wxDefaultSize, 0, "staticText"),
                     0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    for (int col = 0; col < 3; ++col)
        m_pGrid->AddGrowableCol(col);
    auto* buttons = new wxStdDialogButtonSizer;
    buttons->AddButton(new wxButton(this, wxID_OK, _("&OK"), wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "button"));
    buttons->Realize();
    top->Add(buttons, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
}

void InkCostDlg::SetCosts(const InkUsage::JobCosts& costs)
{
    SetCosts(costs.Get());
}

// Adds three labels per row in column order, because the sizer fills its cells from left to right.
// Earlier labels stay, so the method is meant for one call per dialog.
void InkCostDlg::SetCosts(const InkUsage::JobCosts::Map& costs)
{
    const std::vector<InkCostRow> rows = MakeInkCostRows(costs);
    // The extra one is the heading row: Cyan, Black and Total need 4. The count must grow first,
    // since a sizer with both rows and columns fixed complains about more items than cells.
    m_pGrid->SetRows(static_cast<int>(rows.size()) + 1);
    for (const InkCostRow& row : rows) {
        m_pGrid->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(row.channel.c_str()), wxDefaultPosition,
                                      wxDefaultSize, 0, "staticText"),
                     0, wxLEFT | wxRIGHT, 5);
        m_pGrid->Add(new wxStaticText(this, wxID_ANY, row.volume, wxDefaultPosition, wxDefaultSize, 0, "staticText"),
                     0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, 5);
        m_pGrid->Add(new wxStaticText(this, wxID_ANY, row.cost, wxDefaultPosition, wxDefaultSize, 0, "staticText"),
                     0, wxALIGN_RIGHT | wxLEFT | wxRIGHT, 5);
    }
    m_pGrid->Layout();
    Fit();
}

} // namespace Velbrook

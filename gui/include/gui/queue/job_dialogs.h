#pragma once
// The two dialogs the queue window opens for one completed job: the job's
// log as text (LogDialog) and its ink use and cost per channel
// (InkCostDlg). Both are built by code and read or write nothing by
// themselves; the caller fills one, shows it modally and destroys it.
//
// Threads: main thread.

#include <string>
#include <vector>

#include <wx/dialog.h>

#include "jobsettings/ink_usage.h"

class wxFlexGridSizer;
class wxTextCtrl;

namespace Velbrook {

// One channel row of the ink-cost dialog; the texts as shown (the channel
// name as stored, never translated).
struct InkCostRow {
    std::string channel;
    wxString volume;  // "12.345 mL"
    wxString cost;    // "0.741"
};

// The rows for the costs: "Cyan", "Magenta", "Yellow", "Black", "White",
// "Total", in this order and only those present.
std::vector<InkCostRow> MakeInkCostRows(const InkUsage::JobCosts::Map& costs);

class LogDialog : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(LogDialog);
    wxDECLARE_EVENT_TABLE();

public:
    LogDialog() = default;
    LogDialog(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
              long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    wxTextCtrl* GetTextCtrl() const { return m_pText; }

private:
    wxTextCtrl* m_pText = nullptr;
};

class InkCostDlg : public wxDialog {
    wxDECLARE_DYNAMIC_CLASS(InkCostDlg);
    wxDECLARE_EVENT_TABLE();

public:
    InkCostDlg() = default;
    InkCostDlg(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
               long style);
    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();
    // Adds the channel rows of the costs and fits the dialog.
    void SetCosts(const InkUsage::JobCosts& costs);
    void SetCosts(const InkUsage::JobCosts::Map& costs);

    wxFlexGridSizer* GetChannelGrid() const { return m_pGrid; }

private:
    wxFlexGridSizer* m_pGrid = nullptr;
};

} // namespace Velbrook

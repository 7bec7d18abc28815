#pragma once
// Velbrook::ZentroPrinterChoice: the drop-down choice of the printers that
// can take a job (enabled printers of supported models), used by the print
// settings panel and the Feedwell folder editor. It follows the shared
// printer list by itself and keeps the selected printer across refreshes;
// SetRequestedID / SetRequestedName select a printer once it is listed.
// Which printers it lists, their order and the selection rules are
// PrinterChoiceModel's (printer_choice_model.h).
//
// Events: wxEVT_CHOICE for the operator's choices and for every rebuild that
// selects an item (queued through SetChoiceTo, so it arrives after the
// rebuild, also when the printer stays the same). The control's own handler
// runs first, updates GetSelectedPrinter and skips the event on to the
// parents. The first items arrive with the first rebuild, posted when the
// control is made: until then it is empty.
//
// Threads: main thread only. The printer-list messages arrive on the message
// delivery thread and reach the control through MainThread::CallAfter; once
// the control's destruction has begun, nothing posted reaches it.

#include <cstdint>
#include <memory>
#include <string>

#include <wx/choice.h>

#include "widgets/printer_choice_model.h"

namespace Velbrook {

class ZentroPrinterChoice : public wxChoice, private PrinterChoiceModel::View {
public:
    ZentroPrinterChoice();
    ZentroPrinterChoice(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(),
                        long style = 0, const wxValidator& validator = wxDefaultValidator,
                        const wxString& name = wxChoiceNameStr);
    ~ZentroPrinterChoice() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(), long style = 0,
                const wxValidator& validator = wxDefaultValidator, const wxString& name = wxChoiceNameStr);

    void SetRequestedID(const std::string& id) { m_model.SetRequestedID(id); }
    void SetRequestedName(const std::string& name) { m_model.SetRequestedName(name); }
    // Whether a rebuild without a kept or requested printer selects the
    // first item (the default) or leaves the control unselected.
    void SetSelectsFirst(bool selectsFirst) { m_model.SetSelectsFirst(selectsFirst); }
    // Rebuilds the items now from the last printer list received.
    void UpdateList() { m_model.UpdateList(); }
    // The entry of the selected item (a copy of the list's entry whose
    // instance number is negated); null when none.
    Printer::InfoPtr GetSelectedPrinter() const { return m_model.GetSelectedPrinter(); }
    PrinterChoiceModel& GetModel() { return m_model; }

private:
    void Init();
    void OnChoiceSelected(wxCommandEvent& event);

    // PrinterChoiceModel::View
    int GetSelectedItem() const override;
    std::int32_t GetItemInstance(int index) const override;
    void SetItems(const std::vector<std::string>& texts, const std::vector<std::int32_t>& instances) override;
    void SelectItem(int index) override;
    void EnableView(bool enable) override;
    bool IsShowing() const override { return GetHandle() != nullptr; }

    PrinterChoiceModel m_model;

    wxDECLARE_DYNAMIC_CLASS(ZentroPrinterChoice);
};

} // namespace Velbrook

#pragma once
// Quantity controls that offer fixed values: QuantityChoice (a drop-down
// list of quantities or dimensions), NamedQuantityChoice (a name per value),
// QuantityChoiceMultiplier (multiples of a base quantity shown as plain
// numbers) and QuantityCombo (a combo box whose text is applied like typed
// text).
//
// Filling a list: SetValues with the quantities or dimensions (and one
// client pointer per entry), SetNames for named lists, SetBase for
// multipliers; then Attach to the bound value as with every quantity
// control (quantity_control.h). Choosing an entry writes its value into the
// binding; a change of the display unit relabels the entries and writes
// nothing. The list logic lives in QuantityChoiceModel
// (quantity_choice_model.h).
//
// Threads: main thread only.

#include <wx/choice.h>
#include <wx/combobox.h>

#include "widgets/quantity_choice_model.h"
#include "widgets/quantity_control.h"

namespace Velbrook {

// A drop-down list of quantities or dimensions.
class QuantityChoice : public wxQuantityControl<wxChoice, QuantityChoiceModel> {
public:
    QuantityChoice() : QuantityChoice(Kind::kPlain) {}
    QuantityChoice(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                   const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(),
                   long style = 0, const wxValidator& validator = wxDefaultValidator,
                   const wxString& name = wxChoiceNameStr)
        : QuantityChoice(Kind::kPlain)
    {
        Create(parent, id, pos, size, choices, style, validator, name);
    }
    ~QuantityChoice() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, const wxArrayString& choices = wxArrayString(), long style = 0,
                const wxValidator& validator = wxDefaultValidator, const wxString& name = wxChoiceNameStr);

    void SetEntries(const std::vector<std::string>& labels, const std::vector<void*>& clientData) override;
    int GetEntryCount() const override;
    std::string GetEntryText(int index) const override;
    int GetSelectedEntry() const override;
    void SelectEntry(int index) override;
    void NotifySelection(int index, bool process) override;

protected:
    explicit QuantityChoice(Kind kind) : wxQuantityControl<wxChoice, QuantityChoiceModel>(kind) {}

private:
    void OnSelChangeEvent(wxCommandEvent& event);

    wxDECLARE_DYNAMIC_CLASS(QuantityChoice);
};

class NamedQuantityChoice : public QuantityChoice {
public:
    NamedQuantityChoice() : QuantityChoice(Kind::kNamed) {}
    NamedQuantityChoice(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                        const wxSize& size = wxDefaultSize, long style = 0,
                        const wxValidator& validator = wxDefaultValidator, const wxString& name = wxChoiceNameStr)
        : QuantityChoice(Kind::kNamed)
    {
        Create(parent, id, pos, size, wxArrayString(), style, validator, name);
    }

    wxDECLARE_DYNAMIC_CLASS(NamedQuantityChoice);
};

class QuantityChoiceMultiplier : public QuantityChoice {
public:
    QuantityChoiceMultiplier() : QuantityChoice(Kind::kMultiplier) {}
    QuantityChoiceMultiplier(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                             const wxSize& size = wxDefaultSize, long style = 0,
                             const wxValidator& validator = wxDefaultValidator,
                             const wxString& name = wxChoiceNameStr)
        : QuantityChoice(Kind::kMultiplier)
    {
        Create(parent, id, pos, size, wxArrayString(), style, validator, name);
    }

    wxDECLARE_DYNAMIC_CLASS(QuantityChoiceMultiplier);
};

class QuantityCombo : public wxQuantityControl<wxComboBox> {
public:
    QuantityCombo();
    QuantityCombo(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                  const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                  const wxArrayString& choices = wxArrayString(), long style = 0,
                  const wxValidator& validator = wxDefaultValidator, const wxString& name = wxComboBoxNameStr);
    ~QuantityCombo() override;
    bool Create(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                const wxArrayString& choices = wxArrayString(), long style = 0,
                const wxValidator& validator = wxDefaultValidator, const wxString& name = wxComboBoxNameStr);

    // The text in the field (the selected entry's text after a choice).
    std::string GetControlText() const override;
    // Selects the first entry equal to the text ignoring case; a text that
    // is no entry is shown in the field (without a text event).
    bool SetControlText(const std::string& text) override;

private:
    void OnChange(wxEvent& event);

    wxDECLARE_DYNAMIC_CLASS(QuantityCombo);
};

} // namespace Velbrook

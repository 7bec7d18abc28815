/*
 * Ties the choice and combo box windows of wxWidgets to the quantity logic. QuantityChoice
 * supplies the list operations that the model calls, and passes the user's selection back to it
 * through OnSelChange. QuantityCombo exchanges plain text instead and has it evaluated by
 * Changed() on a selection or a focus loss. Handlers are bound only after the native window was
 * created, and the destructors unbind them again.
 */
#include "widgets/quantity_choice.h"

namespace Velbrook {

// ---------------------------------------------------------------------------
// QuantityChoice

QuantityChoice::~QuantityChoice()
{
    Unbind(wxEVT_CHOICE, &QuantityChoice::OnSelChangeEvent, this);
}

bool QuantityChoice::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                            const wxArrayString& choices, long style, const wxValidator& validator,
                            const wxString& name)
{
    if (!wxChoice::Create(parent, id, pos, size, choices, style, validator, name))
        return false;
    Bind(wxEVT_CHOICE, &QuantityChoice::OnSelChangeEvent, this);
    // Values may be set before the window exists; SetEntries does nothing then, so the stored
    // lists are turned into entries here.
    if (!m_vqValues.empty() || !m_vdimValues.empty())
        RebuildEntries();
    return true;
}

// Clear also drops the selection, so the caller has to select again afterwards. A label without
// matching client data gets null; the pointers are stored as untyped data, which the control does
// not delete.
void QuantityChoice::SetEntries(const std::vector<std::string>& labels, const std::vector<void*>& clientData)
{
    if (!IsCreated())
        return;
    Clear();
    for (std::size_t i = 0; i < labels.size(); ++i)
        Append(wxString::FromUTF8(labels[i]), i < clientData.size() ? clientData[i] : nullptr);
}

int QuantityChoice::GetEntryCount() const
{
    return IsCreated() ? static_cast<int>(GetCount()) : 0;
}

std::string QuantityChoice::GetEntryText(int index) const
{
    if (index < 0 || index >= GetEntryCount())
        return std::string();
    return std::string(GetString(static_cast<unsigned>(index)).utf8_str());
}

// Gives -1 both without a window and without a selection, as wxNOT_FOUND is -1.
int QuantityChoice::GetSelectedEntry() const
{
    return IsCreated() ? GetSelection() : -1;
}

// A negative index clears the selection, while one past the end is ignored and leaves it as it
// was.
void QuantityChoice::SelectEntry(int index)
{
    if (IsCreated() && index < GetEntryCount())
        SetSelection(index < 0 ? wxNOT_FOUND : index);
}

// SetSelection sends no event, so a selection made by code is announced with the event a user's
// click would give; it reaches OnSelChangeEvent too. With process the handlers run before this
// returns, otherwise later from the event loop.
void QuantityChoice::NotifySelection(int index, bool process)
{
    if (!IsCreated())
        return;
    wxCommandEvent event(wxEVT_CHOICE, GetId());
    event.SetInt(index);
    event.SetEventObject(this);
    event.SetString(GetStringSelection());
    if (index >= 0 && index < GetEntryCount()) {
        // A control holds either object or untyped client data, and asking for the wrong kind is
        // an error in wxWidgets.
        if (HasClientObjectData())
            event.SetClientObject(GetClientObject(static_cast<unsigned>(index)));
        else if (HasClientUntypedData())
            event.SetClientData(GetClientData(static_cast<unsigned>(index)));
    }
    if (process)
        GetEventHandler()->ProcessEvent(event);
    else
        GetEventHandler()->AddPendingEvent(event);
}

void QuantityChoice::OnSelChangeEvent(wxCommandEvent& event)
{
    const int index = event.GetInt();
    GuardEvent("QuantityChoice selection", [this, index] { OnSelChange(index); });
    // Skip lets further handlers of the same event run, such as those bound by a parent.
    event.Skip();
}

// ---------------------------------------------------------------------------
// QuantityCombo

QuantityCombo::QuantityCombo() : wxQuantityControl<wxComboBox>(EnableRule::kLocked) {}

QuantityCombo::QuantityCombo(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                             const wxSize& size, const wxArrayString& choices, long style,
                             const wxValidator& validator, const wxString& name)
    : wxQuantityControl<wxComboBox>(EnableRule::kLocked)
{
    Create(parent, id, value, pos, size, choices, style, validator, name);
}

QuantityCombo::~QuantityCombo()
{
    Unbind(wxEVT_KILL_FOCUS, &QuantityCombo::OnChange, this);
    Unbind(wxEVT_COMBOBOX, &QuantityCombo::OnChange, this);
}

bool QuantityCombo::Create(wxWindow* parent, wxWindowID id, const wxString& value, const wxPoint& pos,
                           const wxSize& size, const wxArrayString& choices, long style,
                           const wxValidator& validator, const wxString& name)
{
    if (!wxComboBox::Create(parent, id, value, pos, size, choices, style, validator, name))
        return false;
    Bind(wxEVT_KILL_FOCUS, &QuantityCombo::OnChange, this);
    Bind(wxEVT_COMBOBOX, &QuantityCombo::OnChange, this);
    return true;
}

std::string QuantityCombo::GetControlText() const
{
    return IsCreated() ? std::string(GetValue().utf8_str()) : std::string();
}

bool QuantityCombo::SetControlText(const std::string& text)
{
    if (!IsCreated())
        return false;
    const wxString value = wxString::FromUTF8(text);
    // The search ignores case, so "10 MM" selects an entry "10 mm" and the field takes the entry's
    // spelling.
    const int index = FindString(value, false);
    if (index != wxNOT_FOUND) {
        SetSelection(index);
        return true;
    }
    // A value that is no entry (another display unit, a typed value) is
    // shown in the field: left with an older text, the next focus loss
    // would read that text in the new unit and write it to the bound value.
    ChangeValue(value);
    return true;
}

// Serves both bound events, hence the plain wxEvent parameter.
void QuantityCombo::OnChange(wxEvent& event)
{
    GuardEvent("QuantityCombo change", [this] { Changed(); });
    event.Skip();
}

} // namespace Velbrook

// Lets wxWidgets create the controls by class name, which needs a default constructor in each
// class.
wxIMPLEMENT_DYNAMIC_CLASS(Velbrook::QuantityChoice, wxChoice);
wxIMPLEMENT_DYNAMIC_CLASS(Velbrook::NamedQuantityChoice, Velbrook::QuantityChoice);
wxIMPLEMENT_DYNAMIC_CLASS(Velbrook::QuantityChoiceMultiplier, Velbrook::QuantityChoice);
wxIMPLEMENT_DYNAMIC_CLASS(Velbrook::QuantityCombo, wxComboBox);

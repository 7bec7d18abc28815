/*
 * Changes controls from code and lets their handlers react as if the user had acted. The toolkit's
 * setters send no command event themselves, so each helper queues a matching one. Handlers
 * therefore run later, from event processing, after the helper has returned.
 */
#include "widgets/choice_helpers.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/control.h>
#include <wx/radiobut.h>

namespace Velbrook {

wxCommandEvent MakeChoiceEvent(wxChoice* choice, int index)
{
    wxCommandEvent event(wxEVT_CHOICE, choice ? choice->GetId() : wxID_ANY);
    event.SetInt(index);
    event.SetEventObject(choice);
    // With three entries, index -1 or 3 yields an event that carries only the number and the
    // control, with no text or client data.
    if (choice && index >= 0 && index < static_cast<int>(choice->GetCount())) {
        const unsigned item = static_cast<unsigned>(index);
        event.SetString(choice->GetString(item));
        if (choice->HasClientObjectData())
            event.SetClientObject(choice->GetClientObject(item));
        else if (choice->HasClientUntypedData())
            event.SetClientData(choice->GetClientData(item));
    }
    return event;
}

void SetChoiceTo(wxChoice* choice, int index)
{
    wxCHECK_RET(choice, "SetChoiceTo: no choice");
    // -1 clears the selection. The count is cast to int because -1 compared with an unsigned count
    // would become huge and be refused.
    wxCHECK_RET(index >= -1 && index < static_cast<int>(choice->GetCount()), "SetChoiceTo: index out of range");
    choice->SetSelection(index);
    // The pending-event operation queues a clone; ours ends with the call.
    choice->GetEventHandler()->AddPendingEvent(MakeChoiceEvent(choice, index));
}

void SetCheckBoxTo(wxWindow* window, bool value, int id)
{
    wxCheckBox* box = wxDynamicCast(window, wxCheckBox);
    wxCHECK_RET(box, "SetCheckBoxTo: not a check box");
    // An unchanged value queues nothing, so a handler that sets the same value again starts no
    // endless round of events.
    if (box->GetValue() == value)
        return;
    box->SetValue(value);
    // A given id replaces the box's own in the event, so handlers bound to that id receive it; the
    // event object is still the box.
    wxCommandEvent event(wxEVT_CHECKBOX, id == -1 ? box->GetId() : id);
    event.SetEventObject(box);
    event.SetInt(value ? 1 : 0);
    box->GetEventHandler()->AddPendingEvent(event);
}

bool SimulateButtonPress(wxWindow* parent, int id)
{
    wxWindow* window = parent ? parent->FindWindow(id) : nullptr;
    wxControl* control = wxDynamicCast(window, wxControl);
    if (!control)
        return false;
    // Tested before the general case because a radio button is a wxControl too, and a button event
    // would not select it.
    if (wxRadioButton* radio = wxDynamicCast(control, wxRadioButton)) {
        radio->SetValue(true);
        wxCommandEvent event(wxEVT_RADIOBUTTON, radio->GetId());
        event.SetEventObject(radio);
        event.SetInt(1);
        radio->GetEventHandler()->AddPendingEvent(event);
        return true;
    }
    wxCommandEvent event(wxEVT_BUTTON, control->GetId());
    event.SetEventObject(control);
    control->GetEventHandler()->AddPendingEvent(event);
    // True means that the event was queued, not that a handler took it.
    return true;
}

} // namespace Velbrook

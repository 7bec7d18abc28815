#pragma once
// Selecting a choice or a check box the way an operator would: the control
// shows the new state and its command event is queued, so that the
// control's own handlers and those of its parents run when the event loop
// next handles pending events, exactly as after a mouse click.
//
// MakeChoiceEvent builds the one choice-selected event every selection
// helper sends (SetChoiceTo here, the typed choice's SelectAndNotify, the
// design window's view selection): the choice's id, the index as its
// integer, the choice as event object and, for an item, the item's text and
// its client object (choices keeping typed client objects) or its client
// data (choices keeping untyped client data). For -1 the integer is -1, the
// string empty and no client object or data is carried.
//
// The event carries the client object's pointer, not a copy: a handler of
// a queued event reads it only while the item still exists (handlers of
// the widget library read the selection through the control instead).
//
// Threads: main thread only.

#include <wx/event.h>

class wxChoice;
class wxWindow;

namespace Velbrook {

// The choice-selected event for item `index` of `choice` (or -1).
wxCommandEvent MakeChoiceEvent(wxChoice* choice, int index);

// Selects item `index` (-1 clears the selection) and queues the choice
// event on the choice's own event handler; no handler runs inside the call,
// and two calls queue two events, handled in the order of the calls. An
// index outside the list is refused (a debug assertion; nothing changes).
void SetChoiceTo(wxChoice* choice, int index);

// Ticks or clears a check box and queues its check-box event (id `id`, or
// the box's own id for -1; the box as event object; the value as its
// integer), as a click would. Nothing happens when the box already shows
// `value`. A window that is not a check box is refused (a debug assertion).
void SetCheckBoxTo(wxWindow* box, bool value, int id = -1);

// Presses the control with id `id` among `parent` and its descendants as a
// click would: a button gets its button event queued (the control's id, the
// control as event object); a radio button, which no button event reaches,
// is selected and gets its radio event queued. False when no such window
// exists or it is not a control.
bool SimulateButtonPress(wxWindow* parent, int id);

} // namespace Velbrook

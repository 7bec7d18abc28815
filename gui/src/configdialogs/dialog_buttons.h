#pragma once
// The row of "&OK" and "&Cancel" the configuration dialogs end with.
//
// Threads: main thread only.

class wxDialog;
class wxSizer;

namespace Velbrook {

// Adds the buttons (wxID_OK, wxID_CANCEL) as a standard button row at the
// right below what `top` holds.
void AddOkCancelRow(wxDialog& dialog, wxSizer& top);

} // namespace Velbrook

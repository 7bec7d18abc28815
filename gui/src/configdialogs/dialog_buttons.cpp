// The row of "&OK" and "&Cancel" the configuration dialogs end with.

#include "dialog_buttons.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

#include "gui_text.h"

namespace Velbrook {

// The buttons become children of the dialog and the row belongs to `top`, so the caller deletes
// neither.
void AddOkCancelRow(wxDialog& dialog, wxSizer& top)
{
    auto* standard = new wxStdDialogButtonSizer();
    // With wxID_OK, wxDialog validates and calls TransferDataFromWindow before it closes; a false
    // result keeps it open.
    standard->AddButton(new wxButton(&dialog, wxID_OK, Tr("&OK"), wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "button"));
    standard->AddButton(new wxButton(&dialog, wxID_CANCEL, Tr("&Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                                     wxDefaultValidator, "button"));
    standard->Realize();
    top.Add(standard, 0, wxALIGN_RIGHT | wxALL, 5);
}

} // namespace Velbrook

/*
 * Shows a warning at start-up without holding up the program. The window is made on the heap and
 * shown without a modal loop, so the caller goes on at once and keeps no pointer: the window
 * destroys itself when it is answered or closed.
 */
#include "gui/app/start_warning.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "widgets/wx_text.h"

namespace Velbrook {

namespace {

// The window itself: not modal, gone once answered.
class StartWarningWindow final : public wxDialog {
public:
    StartWarningWindow(wxWindow* parent, const wxString& text)
        : wxDialog(parent, wxID_ANY, wxString::Format(_("%s Warning"), wxTheApp->GetAppDisplayName()),
                   wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(wxART_WARNING, wxART_MESSAGE_BOX)), 0,
                 wxALL, 10);
        auto* message = new wxStaticText(this, wxID_ANY, text);
        // The width is in device-independent pixels, so it grows with the screen's scaling.
        message->Wrap(FromDIP(480));
        row->Add(message, 1, wxALL, 10);
        top->Add(row, 1, wxEXPAND);
        auto* ok = new wxButton(this, wxID_OK, _("&OK"));
        top->Add(ok, 0, wxALIGN_RIGHT | wxALL, 10);
        SetSizerAndFit(top);
        ok->SetDefault();
        // There is no Cancel button, so Escape is made to act as OK.
        SetEscapeId(wxID_OK);
        // The toolkit's own handling would only hide a window that is not modal, and it would stay
        // in memory.
        Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); }, wxID_OK);
        Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
        CentreOnParent();
    }
};

} // namespace

void ShowStartWarning(wxWindow* parent, const std::string& text)
{
    auto* window = new StartWarningWindow(parent, ShownText(text));
    window->Show();
}

} // namespace Velbrook

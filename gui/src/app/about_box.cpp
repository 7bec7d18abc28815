// The about box with its list of libraries.

#include "gui/app/about_box.h"

#include <wx/aboutdlg.h>
#include <wx/collpane.h>
#include <wx/generic/aboutdlgg.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/hyperlink.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/sizer.h>

#include "about_libraries.h"
#include "gui/queue/resources.h"
#include "tintora_version.h"

namespace Velbrook {

const std::vector<std::pair<std::string, std::string>>& AboutLibraries()
{
    static const std::vector<std::pair<std::string, std::string>> libraries = {TINTORA_ABOUT_LIBRARIES};
    return libraries;
}

// The numbered placeholders let a translation reorder the parts. The second argument is empty, so
// version 1.2 with build 34 reads "1.2  (34)", with two blanks.
std::string AboutVersionText()
{
    wxString text = wxString::Format(_("%1$s %2$s (%3$s)"), TINTORA_VERSION, wxString(), TINTORA_BUILD_NUMBER_TEXT);
    return text.utf8_string();
}

namespace {

class wxVelbrookAboutBox final : public wxGenericAboutDialog {
public:
    wxVelbrookAboutBox(const wxAboutDialogInfo& info, wxWindow* parent)
    {
        // Called here and not through the base constructor, where the virtual DoAddCustomControls
        // would not yet reach this class and the pane would be missing.
        Create(info, parent);
    }

protected:
    void DoAddCustomControls() override
    {
        wxCollapsiblePane* pane = new wxCollapsiblePane(
            this, wxID_ANY, _("Built using the following Open Source Libraries:"), wxDefaultPosition,
            wxDefaultSize, wxTAB_TRAVERSAL | wxNO_BORDER, wxDefaultValidator, "collapsiblePane");
        // The links need this inner window as their parent, since its contents are what folds
        // away.
        wxWindow* inner = pane->GetPane();
        wxFlexGridSizer* grid = new wxFlexGridSizer(3, 5, 5);
        for (int c = 0; c < 3; ++c)
            grid->AddGrowableCol(c);
        for (const auto& library : AboutLibraries()) {
            wxHyperlinkCtrl* link = new wxHyperlinkCtrl(
                inner, wxID_ANY, wxString::FromUTF8(library.first.c_str()), wxString::FromUTF8(library.second.c_str()),
                wxDefaultPosition, wxDefaultSize, wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU | wxNO_BORDER, "hyperlink");
            grid->Add(link);
        }
        inner->SetSizer(grid);
        AddControl(pane, wxSizerFlags(0).Expand().Border(wxLEFT | wxBOTTOM, 5));
    }
};

} // namespace

wxDialog* CreateAboutBox(wxWindow* parent)
{
    wxAboutDialogInfo info;
    info.SetName(wxTheApp ? wxTheApp->GetAppDisplayName() : wxString("Tintora"));
    info.SetVersion(wxString::FromUTF8(AboutVersionText().c_str()), wxString());
    info.SetCopyright(_("Copyright (C) the Tintora authors. Free to use, study and change."));
    info.SetWebSite("https://tintora.invalid/", "https://tintora.invalid/");
    info.SetIcon(GetIconResource(wxS("Main icon")));
    return new wxVelbrookAboutBox(info, parent);
}

void ShowAboutBox(wxWindow* parent)
{
    wxDialog* dialog = CreateAboutBox(parent);
    dialog->ShowModal();
    // ShowModal only hides the dialog when it ends; Destroy frees it.
    dialog->Destroy();
}

} // namespace Velbrook

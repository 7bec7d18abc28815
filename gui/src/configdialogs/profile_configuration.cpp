// The "Profiles" page of the colour settings dialog.

#include "gui/configdialogs/profile_configuration.h"

#include <wx/event.h>

#include "gui_text.h"

namespace Velbrook {

wxIMPLEMENT_DYNAMIC_CLASS(ProfileConfiguration, wxPanel);

ProfileConfiguration::ProfileConfiguration() : m_presenter(new ProfilePagePresenter(*this)) {}

// The presenter is made before Create, so it exists by the time the controls that call it are
// built.
ProfileConfiguration::ProfileConfiguration(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : m_presenter(new ProfilePagePresenter(*this))
{
    Create(parent, id, pos, size, style);
}

ProfileConfiguration::~ProfileConfiguration() = default;

bool ProfileConfiguration::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    return CreatePage(parent, id, pos, size, style);
}

void ProfileConfiguration::CreateControls()
{
    // The order matches the cells that ProfilePagePresenter::RowOf fills: 0 is the name, 1 the
    // description and 2 the colour space.
    static const char* const labels[3] = {"Name", "Description", "Colorspace"};
    static const ButtonText buttons[] = {
        {ID_PROFILE_IMPORT, "&Import...", "Import ICC profile", "Import profile"},
        {ID_PROFILE_REMOVE, "Remove from list", "Remove ICC profile from list", "Remove from list"},
        {ID_PROFILE_IMPORT_SYSTEM, "Import system profiles", "Import built-in system profiles into list",
         "Import system profiles"},
    };
    BuildControls(ID_PROFILE_GRID, labels, buttons, 3, ID_PROFILE_IMPORT, ID_PROFILE_REMOVE);
    // BuildControls is given only the import and remove ids, so the third button gets its handler
    // here. The click travels up from the button to this panel, where the binding catches it.
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { m_presenter->OnImportSystem(); }, ID_PROFILE_IMPORT_SYSTEM);
}

bool ProfileConfiguration::ChooseFile(std::string& path)
{
    // Offers the same two extensions that StoreImported names when it stores a profile.
    return ChooseFileOf(Tr("ICC profiles"), "*.icm;*.icc", path);
}

} // namespace Velbrook

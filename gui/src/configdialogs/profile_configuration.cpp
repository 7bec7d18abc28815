// The "Profiles" page of the colour settings dialog.

#include "gui/configdialogs/profile_configuration.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>

#include "gui/configdialogs/inkset_services.h"
#include "gui_text.h"
#include "platform/user_paths.h"

namespace Velbrook {

wxIMPLEMENT_DYNAMIC_CLASS(ProfileConfiguration, wxPanel);

wxBEGIN_EVENT_TABLE(ProfileConfiguration, wxPanel)
    EVT_GRID_CELL_CHANGING(ProfileConfiguration::OnCellChanging)
    EVT_GRID_CELL_CHANGED(ProfileConfiguration::OnCellChanged)
    EVT_GRID_SELECT_CELL(ProfileConfiguration::OnSelectCell)
    EVT_BUTTON(ID_PROFILE_IMPORT, ProfileConfiguration::OnImportClick)
    EVT_BUTTON(ID_PROFILE_REMOVE, ProfileConfiguration::OnRemoveClick)
    EVT_UPDATE_UI(ID_PROFILE_REMOVE, ProfileConfiguration::OnRemoveUpdate)
    EVT_BUTTON(ID_PROFILE_IMPORT_SYSTEM, ProfileConfiguration::OnImportSystemClick)
wxEND_EVENT_TABLE()

ProfileConfiguration::ProfileConfiguration() : m_presenter(new ProfilePagePresenter(*this)) {}

ProfileConfiguration::ProfileConfiguration(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : m_presenter(new ProfilePagePresenter(*this))
{
    Create(parent, id, pos, size, style);
}

ProfileConfiguration::~ProfileConfiguration() = default;

bool ProfileConfiguration::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    const std::shared_ptr<const InkSetServices> services = GetInkSetServices();
    m_presenter->SetUserDataFolder(services && !services->userDataFolder.empty()
                                       ? services->userDataFolder
                                       : boost::filesystem::path(Platform::UserDataDirectory()));
    SetExtraStyle(wxWS_EX_BLOCK_EVENTS);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->SetSizeHints(this);
    Centre();
    return true;
}

bool ProfileConfiguration::TransferDataToWindow()
{
    wxPanel::TransferDataToWindow();
    m_presenter->Refill();
    return true;
}

void ProfileConfiguration::OnCellChanging(wxGridEvent& event)
{
    if (!m_presenter->OnCellChanging(event.GetRow(), event.GetCol(), event.GetString().utf8_string()))
        event.Veto();
}

void ProfileConfiguration::OnCellChanged(wxGridEvent& event)
{
    AutoSizeChangedColumn(event.GetCol());
    event.Skip();
}

void ProfileConfiguration::OnSelectCell(wxGridEvent& event)
{
    if (m_remove)
        m_remove->Enable(event.Selecting());
    event.Skip();
}

void ProfileConfiguration::OnImportClick(wxCommandEvent&) { m_presenter->OnImport(); }

void ProfileConfiguration::OnRemoveClick(wxCommandEvent&) { m_presenter->OnRemove(); }

void ProfileConfiguration::OnRemoveUpdate(wxUpdateUIEvent& event) { event.Enable(m_grid && !m_grid->GetSelectedRows().empty()); }

void ProfileConfiguration::OnImportSystemClick(wxCommandEvent&) { m_presenter->OnImportSystem(); }

void ProfileConfiguration::CreateControls()
{
    static const char* const labels[3] = {"Name", "Description", "Colorspace"};
    static const ButtonText buttons[] = {
        {ID_PROFILE_IMPORT, "&Import...", "Import ICC profile", "Import profile"},
        {ID_PROFILE_REMOVE, "Remove from list", "Remove ICC profile from list", "Remove from list"},
        {ID_PROFILE_IMPORT_SYSTEM, "Import system profiles", "Import built-in system profiles into list",
         "Import system profiles"},
    };
    BuildControls(this, ID_PROFILE_GRID, labels, buttons, 3, ID_PROFILE_REMOVE);
}

bool ProfileConfiguration::ChooseFile(std::string& path)
{
    return ChooseFileOf(Tr("ICC profiles"), "*.icm;*.icc", path);
}

} // namespace Velbrook

// The "Curves" page of the colour settings dialog.

#include "gui/configdialogs/curve_configuration.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/sizer.h>

#include "gui/configdialogs/inkset_services.h"
#include "gui_text.h"
#include "platform/user_paths.h"

namespace Velbrook {

wxIMPLEMENT_DYNAMIC_CLASS(CurveConfiguration, wxPanel);

wxBEGIN_EVENT_TABLE(CurveConfiguration, wxPanel)
    EVT_GRID_CELL_CHANGING(CurveConfiguration::OnCellChanging)
    EVT_GRID_CELL_CHANGED(CurveConfiguration::OnCellChanged)
    EVT_GRID_SELECT_CELL(CurveConfiguration::OnSelectCell)
    EVT_BUTTON(ID_CURVE_IMPORT, CurveConfiguration::OnImportClick)
    EVT_BUTTON(ID_CURVE_REMOVE, CurveConfiguration::OnRemoveClick)
    EVT_UPDATE_UI(ID_CURVE_REMOVE, CurveConfiguration::OnRemoveUpdate)
wxEND_EVENT_TABLE()

CurveConfiguration::CurveConfiguration() : m_presenter(new CurvePagePresenter(*this)) {}

CurveConfiguration::CurveConfiguration(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : m_presenter(new CurvePagePresenter(*this))
{
    Create(parent, id, pos, size, style);
}

CurveConfiguration::~CurveConfiguration() = default;

bool CurveConfiguration::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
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

bool CurveConfiguration::TransferDataToWindow()
{
    wxPanel::TransferDataToWindow();
    m_presenter->Refill();
    return true;
}

void CurveConfiguration::OnCellChanging(wxGridEvent& event)
{
    if (!m_presenter->OnCellChanging(event.GetRow(), event.GetCol(), event.GetString().utf8_string()))
        event.Veto();
}

void CurveConfiguration::OnCellChanged(wxGridEvent& event)
{
    AutoSizeChangedColumn(event.GetCol());
    event.Skip();
}

void CurveConfiguration::OnSelectCell(wxGridEvent& event)
{
    if (m_remove)
        m_remove->Enable(event.Selecting());
    event.Skip();
}

void CurveConfiguration::OnImportClick(wxCommandEvent&) { m_presenter->OnImport(); }

void CurveConfiguration::OnRemoveClick(wxCommandEvent&) { m_presenter->OnRemove(); }

void CurveConfiguration::OnRemoveUpdate(wxUpdateUIEvent& event) { event.Enable(m_grid && !m_grid->GetSelectedRows().empty()); }

void CurveConfiguration::CreateControls()
{
    static const char* const labels[3] = {"Name", "Description", "Source"};
    static const ButtonText buttons[] = {
        {ID_CURVE_IMPORT, "&Import...", "Import linearization curve file", "Import curve"},
        {ID_CURVE_REMOVE, "Remove", "Remove linearization curve from list", "Remove curve"},
    };
    BuildControls(this, ID_CURVE_GRID, labels, buttons, 2, ID_CURVE_REMOVE);
}

bool CurveConfiguration::ChooseFile(std::string& path)
{
    return ChooseFileOf(Tr("Linearization curve files"), "*.lin", path);
}

} // namespace Velbrook

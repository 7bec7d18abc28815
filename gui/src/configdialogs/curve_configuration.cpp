// The "Curves" page of the colour settings dialog.

#include "gui/configdialogs/curve_configuration.h"

#include "gui_text.h"

namespace Velbrook {

wxIMPLEMENT_DYNAMIC_CLASS(CurveConfiguration, wxPanel);

CurveConfiguration::CurveConfiguration() : m_presenter(new CurvePagePresenter(*this)) {}

// The presenter is made in the initializer list, before Create runs, so it is already there for
// whatever creation needs of it.
CurveConfiguration::CurveConfiguration(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : m_presenter(new CurvePagePresenter(*this))
{
    Create(parent, id, pos, size, style);
}

CurveConfiguration::~CurveConfiguration() = default;

bool CurveConfiguration::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    return CreatePage(parent, id, pos, size, style);
}

void CurveConfiguration::CreateControls()
{
    // The columns must stay in the order in which CurvePagePresenter::RowOf fills the cells: name,
    // description, source.
    static const char* const labels[3] = {"Name", "Description", "Source"};
    // ColorConfiguration looks these buttons up by id and puts icons in their place. It copies
    // their tooltip and help text, so the texts matter although the buttons end up hidden there.
    // Changing an id means changing it in both places.
    static const ButtonText buttons[] = {
        {ID_CURVE_IMPORT, "&Import...", "Import linearization curve file", "Import curve"},
        {ID_CURVE_REMOVE, "Remove", "Remove linearization curve from list", "Remove curve"},
    };
    BuildControls(ID_CURVE_GRID, labels, buttons, 2, ID_CURVE_IMPORT, ID_CURVE_REMOVE);
}

bool CurveConfiguration::ChooseFile(std::string& path)
{
    return ChooseFileOf(Tr("Linearization curve files"), "*.lin", path);
}

} // namespace Velbrook

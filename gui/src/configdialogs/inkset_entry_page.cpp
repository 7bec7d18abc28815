// The panel that edits one ink-set entry.

#include "gui/configdialogs/inkset_entry_page.h"

#include <wx/checkbox.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include "gui_text.h"

namespace Velbrook {

using Printer::InkSet;

// Creation by class name goes through the default constructor, which makes no window; Create has
// to follow.
wxIMPLEMENT_DYNAMIC_CLASS(InkSetPage, wxPanel);

wxBEGIN_EVENT_TABLE(InkSetPage, wxPanel)
    EVT_CHECKBOX(ID_INKSET_DARK_ENABLE, InkSetPage::OnDarkEnableClick)
    EVT_CHECKBOX(ID_INKSET_UNDERBASE_ENABLE, InkSetPage::OnUnderbaseEnableClick)
wxEND_EVENT_TABLE()

namespace {
// A map of a library's objects for a choice (empty without a library).
template <class Library>
std::shared_ptr<IndexedClassBase::IndexMap> EntryPageObjects(const Library* library)
{
    auto map = std::make_shared<IndexedClassBase::IndexMap>();
    if (library)
        for (const auto& entry : library->GetObjects())
            (*map)[entry.first] = entry.second;
    return map;
}
} // namespace

// A model without libraries serves until Create, so an entry can be held before the window exists.
InkSetPage::InkSetPage() : m_model(new InkSetEntryModel(nullptr, nullptr)) {}

// Create runs inside this constructor, so the page takes the services from GetInkSetServices. A
// page with its own services needs the default constructor, then SetServices, then Create.
InkSetPage::InkSetPage(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
    : m_model(new InkSetEntryModel(nullptr, nullptr))
{
    Create(parent, id, pos, size, style);
}

InkSetPage::~InkSetPage() = default;

// Has to come before Create, which hands the libraries to the model and fills the choices from
// them; a later call changes neither.
void InkSetPage::SetServices(std::shared_ptr<const InkSetServices> services) { m_services = std::move(services); }

bool InkSetPage::Create(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, long style)
{
    if (!m_services)
        m_services = GetInkSetServices();
    // The model is replaced below, so an entry set before Create is carried over to the new one.
    const InkSet::Set entry = m_model->GetEntry();
    m_model.reset(new InkSetEntryModel(m_services ? m_services->profiles : nullptr,
                                       m_services ? m_services->curves : nullptr));
    m_model->SetEntry(entry);
    // The choices are children of the static boxes, not of the panel itself; this style lets
    // validation and data transfer reach them.
    SetExtraStyle(wxWS_EX_VALIDATE_RECURSIVELY);
    if (!wxPanel::Create(parent, id, pos, size, style, "panel"))
        return false;
    CreateControls();
    if (GetSizer())
        GetSizer()->Fit(this);
    return true;
}

void InkSetPage::CreateControls()
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    SetSizer(top);
    // role indexes these arrays directly, so their order has to match the values of kLight, kDark
    // and kUnderbase.
    const wxString groups[3] = {Tr("Light color shirts"), Tr("Dark color shirts"), Tr("Underbase")};
    const wxWindowID profileIds[3] = {ID_INKSET_LIGHT_PROFILE, ID_INKSET_DARK_PROFILE, ID_INKSET_UNDERBASE_PROFILE};
    const wxWindowID curveIds[3] = {ID_INKSET_LIGHT_CURVE, ID_INKSET_DARK_CURVE, ID_INKSET_UNDERBASE_CURVE};
    for (int role = 0; role < 3; ++role) {
        auto* box = new wxStaticBox(this, wxID_ANY, groups[role]);
        auto* group = new wxStaticBoxSizer(box, wxVERTICAL);
        top->Add(group, 0, wxEXPAND | wxALL, 5);
        auto* grid = new wxFlexGridSizer(2, 0, 0);
        grid->AddGrowableCol(1);
        group->Add(grid, 0, wxEXPAND | wxALL, 5);
        if (role != InkSet::kLight) {
            auto* enable = new wxCheckBox(box, role == InkSet::kDark ? ID_INKSET_DARK_ENABLE : ID_INKSET_UNDERBASE_ENABLE,
                                          Tr("Enable"));
            (role == InkSet::kDark ? m_darkEnable : m_underbaseEnable) = enable;
            grid->Add(enable, 0, wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
            // Fills the cell beside the check box; without it the "Profile:" label would move into
            // the second column and shift the rest of the grid.
            grid->Add(5, 5, 0, wxALL, 5);
        }
        grid->Add(new wxStaticText(box, wxID_STATIC, Tr("Profile:")), 0,
                  wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        m_profiles[role] = new IndexedClassChoice<Color::Profile>(
            box, profileIds[role], wxDefaultPosition, role == InkSet::kLight ? wxSize(200, -1) : wxDefaultSize);
        grid->Add(m_profiles[role], 1, wxEXPAND | wxALL, 5);
        grid->Add(new wxStaticText(box, wxID_STATIC, Tr("Linearization:")), 0,
                  wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALL, 5);
        m_curves[role] = new IndexedClassChoice<CurveInfo>(box, curveIds[role]);
        grid->Add(m_curves[role], 1, wxEXPAND | wxALL, 5);
    }

    for (int role = 0; role < 3; ++role) {
        m_profiles[role]->SetNoObjectLabel(Tr("{no profile}"));
        m_curves[role]->SetNoObjectLabel(Tr("{no linearization}"));
        m_profiles[role]->SetLabelFormat(Tr("%1$s (%2$s)"));
        m_curves[role]->SetLabelFormat(Tr("%1$s (%2$s)"));
    }
    // Each library is gathered once, and the resulting map is handed to the choices of the three
    // roles.
    auto profiles = EntryPageObjects(m_services ? m_services->profiles : nullptr);
    auto curves = EntryPageObjects(m_services ? m_services->curves : nullptr);
    for (int role = 0; role < 3; ++role) {
        // The same test as in OffersProfile, so the choice and the model agree on which kinds of
        // profile can be selected.
        m_profiles[role]->SetFilter(&InkSetEntryModel::IsOfferedKind);
        m_profiles[role]->SetInstances(profiles);
        m_curves[role]->SetInstances(curves);
    }
}

// Controls that do not exist yet leave the defaults of InkSetEntryControls. The profile choice
// alone tells whether a role is enabled, as EnableRole switches profile and curve together.
InkSetEntryControls InkSetPage::ReadControls() const
{
    InkSetEntryControls controls;
    for (int role = 0; role < 3; ++role) {
        if (!m_profiles[role])
            continue;
        m_profiles[role]->GetSelectedValue(controls.profile[role]);
        m_curves[role]->GetSelectedValue(controls.curve[role]);
        controls.enabled[role] = m_profiles[role]->IsEnabled();
    }
    controls.checked[InkSet::kDark] = m_darkEnable && m_darkEnable->GetValue();
    controls.checked[InkSet::kUnderbase] = m_underbaseEnable && m_underbaseEnable->GetValue();
    return controls;
}

void InkSetPage::WriteControls(const InkSetEntryControls& controls)
{
    for (int role = 0; role < 3; ++role) {
        if (!m_profiles[role])
            continue;
        // An object the choice does not list leaves it as it is.
        const int profile = m_profiles[role]->FindValue(controls.profile[role]);
        if (profile >= 0)
            m_profiles[role]->SetSelection(profile);
        const int curve = m_curves[role]->FindValue(controls.curve[role]);
        if (curve >= 0)
            m_curves[role]->SetSelection(curve);
        EnableRole(role, controls.enabled[role]);
    }
    // Setting a check box from code sends no click event, so the handlers do not run; the enabling
    // was done by EnableRole above.
    if (m_darkEnable)
        m_darkEnable->SetValue(controls.checked[InkSet::kDark]);
    if (m_underbaseEnable)
        m_underbaseEnable->SetValue(controls.checked[InkSet::kUnderbase]);
}

void InkSetPage::EnableRole(int role, bool enable)
{
    if (m_profiles[role])
        m_profiles[role]->Enable(enable);
    if (m_curves[role])
        m_curves[role]->Enable(enable);
}

bool InkSetPage::TransferDataToWindow()
{
    if (!wxPanel::TransferDataToWindow())
        return false;
    // Read first, because ShowEntry needs what the choices show now: that is what stays on screen,
    // and is noted, when the entry's object is not offered.
    InkSetEntryControls controls = ReadControls();
    m_model->ShowEntry(controls);
    WriteControls(controls);
    return true;
}

bool InkSetPage::TransferDataFromWindow()
{
    // A failed transfer in the base class stops here, with the entry unchanged.
    if (!wxPanel::TransferDataFromWindow())
        return false;
    m_model->StoreControls(ReadControls());
    return true;
}

// The event gives the new state of the clicked box; the other role is set again from its own check
// box.
void InkSetPage::OnDarkEnableClick(wxCommandEvent& event)
{
    EnableRole(InkSet::kDark, event.IsChecked());
    EnableRole(InkSet::kUnderbase, m_underbaseEnable && m_underbaseEnable->GetValue());
}

void InkSetPage::OnUnderbaseEnableClick(wxCommandEvent& event)
{
    EnableRole(InkSet::kUnderbase, event.IsChecked());
    EnableRole(InkSet::kDark, m_darkEnable && m_darkEnable->GetValue());
}

} // namespace Velbrook

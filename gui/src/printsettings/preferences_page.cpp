// The "Preferences" page of the print settings panel: its windows, the view
// its model (PreferencesModel) works on, and its three handlers.
//
// Routing: 20071 display units (choice) OnDisplayUnitsSelected and 20083
// "Delete excess jobs" OnClearExcessJobsClick stop at the panel; 20084
// "Apply" OnPrefsApplyClick goes on to the design window only after a
// successful apply.

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/log.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "config/profile.h"
#include "gui/app/app_base.h"
#include "gui/printsettings/print_settings.h"
#include "gui/printsettings/print_settings_host.h"
#include "gui/queue/completed_grid.h"
#include "widgets/class_choice.h"
#include "widgets/quantity_control.h"
#include "widgets/settings.h"

#include "gui_text.h"
#include "widgets/wx_text.h"

using namespace Velbrook;

// ---------------------------------------------------------------------------
// The view of the page's model: its controls by id.

class PrintSettings::PreferencesPageView final : public PreferencesView {
public:
    // The view keeps just a reference to the panel and looks up the controls at each call. It can
    // therefore be made before the controls exist, but the panel has to outlive it.
    explicit PreferencesPageView(PrintSettings& panel) : m_panel(panel) {}

    void AppendUnit(const std::string& label, const Quantity::QUnit& unit) override
    {
        m_panel.m_pDisplayUnits->Append(wxString::FromUTF8(label.c_str()), unit);
    }
    bool GetSelectedUnit(Quantity::QUnit& unit) const override
    {
        // A null pointer means that no unit is selected. The model then keeps the stored unit in
        // Apply and ignores a selection event.
        const Quantity::QUnit* selected = m_panel.m_pDisplayUnits->GetSelectedValue();
        if (!selected)
            return false;
        unit = *selected;
        return true;
    }
    void SelectUnit(int index) override { m_panel.m_pDisplayUnits->SetSelection(index); }
    void BindGrid(Dimension& grid) override
    {
        // Both fields get the address of the same Dimension, with 0 for the horizontal and 1 for
        // the vertical part. It is the model's m_gridSize, the object Apply checks later, so the
        // model must not bind a temporary copy.
        m_panel.m_pGridH->Attach(&grid, 0);
        m_panel.m_pGridV->Attach(&grid, 1);
    }
    void SetGridUnit(const Quantity::QUnit& unit) override
    {
        // Both fields change together, because a single caption names the unit for the two.
        for (QuantityEdit* edit : {m_panel.m_pGridH, m_panel.m_pGridV})
            edit->GetAttributes().UseOwnUnit(unit);
    }
    void SetGridCaption(const std::string& text) override
    {
        m_panel.m_pGridUnit->SetLabel(wxString::FromUTF8(text.c_str()));
    }
    bool GetCheck(int id) const override
    {
        // A missing window, or one of another class, reads as unticked; SetCheck passes over it in
        // the same way.
        auto* box = dynamic_cast<wxCheckBox*>(m_panel.FindWindow(id));
        return box && box->GetValue();
    }
    void SetCheck(int id, bool value) override
    {
        if (auto* box = dynamic_cast<wxCheckBox*>(m_panel.FindWindow(id)))
            box->SetValue(value);
    }
    void FillProfiles(int id, const ProfileTest& test) override
    {
        IndexedClassChoice<Color::Profile>* choice = Profiles(id);
        if (!choice)
            return;
        // The map is built anew from the profile library on each call. Without an application it
        // stays empty, and the model then finds nothing to select.
        auto map = std::make_shared<IndexedClassBase::IndexMap>();
        if (m_panel.m_pApp)
            for (const auto& entry : m_panel.m_pApp->GetLibraries().profiles.GetObjects())
                (*map)[entry.first] = entry.second;
        // Emptied first, so that the filter change refills nothing and the
        // library is listed once.
        choice->SetInstances(std::make_shared<IndexedClassBase::IndexMap>());
        choice->SetFilter(test);
        choice->SetInstances(map);
    }
    std::vector<Color::ProfilePtr> GetProfiles(int id) const override
    {
        // From the choice's own record: the toolkit's list counts its items
        // on every look-up.
        std::vector<Color::ProfilePtr> listed;
        // An object that is no profile goes in as a null pointer instead of being left out, so
        // that positions still match the index from GetProfileSelection. The model tests an entry
        // for null before it uses it.
        if (IndexedClassChoice<Color::Profile>* choice = Profiles(id))
            for (const IndexedClassPtr& object : choice->GetListedObjects())
                listed.push_back(std::dynamic_pointer_cast<Color::Profile>(object));
        return listed;
    }
    int GetProfileSelection(int id) const override
    {
        IndexedClassChoice<Color::Profile>* choice = Profiles(id);
        // A missing choice looks like one without a selection, and Apply then leaves the stored
        // profile alone.
        return choice ? choice->GetSelection() : -1;
    }
    void SelectProfile(int id, int index) override
    {
        if (IndexedClassChoice<Color::Profile>* choice = Profiles(id))
            choice->SetSelection(index);
    }
    std::string GetText(int id) const override
    {
        // The model works on UTF-8 strings. A missing field gives an empty text, which
        // ParseJobCount refuses.
        auto* text = dynamic_cast<wxTextCtrl*>(m_panel.FindWindow(id));
        return text ? text->GetValue().utf8_string() : std::string();
    }
    void Focus(int id) override
    {
        if (wxWindow* window = m_panel.FindWindow(id))
            window->SetFocus();
    }
    // The text is passed as an argument and not as the format, so a percent sign in it is shown as
    // it is.
    void LogError(const std::string& text) override { wxLogError("%s", ShownText(text)); }

private:
    IndexedClassChoice<Color::Profile>* Profiles(int id) const
    {
        // Includes the user-specified choice, which this page does not create, because
        // ShowAtCreation sets its filter too. For other ids the callers act as if the list were
        // empty.
        switch (id) {
        case ID_PS_PROFILE_CHOICE: return m_panel.m_pProfileChoice;
        case ID_PS_GRAY_PROFILE: return m_panel.m_pGrayProfile;
        case ID_PS_RGB_PROFILE: return m_panel.m_pRgbProfile;
        case ID_PS_CMYK_PROFILE: return m_panel.m_pCmykProfile;
        default: return nullptr;
        }
    }

    PrintSettings& m_panel;
};

// ---------------------------------------------------------------------------
// The page.

void PrintSettings::CreatePreferencesPage()
{
    const int border = 5;
    // ShowPreferences and the handlers dereference this pointer, so the page has to be created
    // before they run.
    m_prefsView = std::make_shared<PreferencesPageView>(*this);
    auto* page = new wxPanel(m_ntbkTabs, ID_PS_PREFERENCES_PAGE, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL);
    m_pagePreferences = page;
    auto* v = new wxBoxSizer(wxVERTICAL);
    page->SetSizer(v);
    // `border` is used without a capture, which works because it is a const int with a constant
    // initial value. If it were computed at run time, the lambda would have to capture it.
    const auto label = [](wxWindow* parent, wxSizer* sizer, const wxString& text) {
        sizer->Add(new wxStaticText(parent, wxID_STATIC, text), 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    };

    // "Display": units, grid, grid and rulers shown.
    auto* display = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Display"));
    v->Add(display, 0, wxEXPAND | wxALL, border);
    // The controls are children of the static box and not of the page. FindWindow searches nested
    // children too, so the view still finds them by id from the panel.
    wxWindow* db = display->GetStaticBox();
    // The two columns are filled in the order of the Add calls: a caption, then its control, with
    // the two check boxes sharing the last row. One more item in between would shift everything
    // after it by a cell.
    auto* dgrid = new wxFlexGridSizer(2, 0, 0);
    display->Add(dgrid, 0, wxEXPAND);
    label(db, dgrid, Tr("Display units:"));
    // Starts without entries; ShowAtCreation appends the units through the view.
    m_pDisplayUnits = new TypedChoice<Quantity::QUnit>(db, ID_PS_DISPLAY_UNITS, wxDefaultPosition, wxDefaultSize,
                                                       wxArrayString(), 0, wxDefaultValidator, "choice");
    dgrid->Add(m_pDisplayUnits, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    label(db, dgrid, Tr("Grid size:"));
    // The fields, the "x" and the unit caption get a row sizer of their own, so that together they
    // take one cell of the grid.
    auto* gridRow = new wxBoxSizer(wxHORIZONTAL);
    m_pGridH = new QuantityEdit(db, ID_PS_GRID_H, wxEmptyString, wxDefaultPosition, wxSize(40, -1));
    gridRow->Add(m_pGridH, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, border);
    gridRow->Add(new wxStaticText(db, wxID_STATIC, Tr("x")), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, border);
    m_pGridV = new QuantityEdit(db, ID_PS_GRID_V, wxEmptyString, wxDefaultPosition, wxSize(40, -1));
    gridRow->Add(m_pGridV, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, border);
    // "points" is just a starting text; ShowAtCreation replaces it with the name of the unit in
    // use.
    m_pGridUnit = new QuantityStatic(db, ID_PS_GRID_UNIT, Tr("points"));
    ReserveUnitRoom(m_pGridUnit, true);
    gridRow->Add(m_pGridUnit, 0, wxALIGN_CENTER_VERTICAL);
    dgrid->Add(gridRow, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    m_pDisplayGrid = new wxCheckBox(db, ID_PS_DISPLAY_GRID, Tr("Display grid"));
    // Ticked at first, which is also what ShowAtCreation gives for a missing setting; the same
    // holds for the rulers.
    m_pDisplayGrid->SetValue(true);
    dgrid->Add(m_pDisplayGrid, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    m_pDisplayRulers = new wxCheckBox(db, ID_PS_DISPLAY_RULERS, Tr("Display rulers"));
    m_pDisplayRulers->SetValue(true);
    dgrid->Add(m_pDisplayRulers, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    // "Ink Cost": costs and cartridges.
    auto* ink = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Ink Cost"));
    v->Add(ink, 0, wxEXPAND | wxALL, border);
    wxWindow* ib = ink->GetStaticBox();
    auto* igrid = new wxFlexGridSizer(2, 0, 0);
    // Both columns grow, so extra width is shared between the captions and the cost fields.
    igrid->AddGrowableCol(0);
    igrid->AddGrowableCol(1);
    ink->Add(igrid, 0, wxEXPAND);
    label(ib, igrid, Tr("Color ink cost:"));
    m_pColorInkCost = new wxTextCtrl(ib, ID_PS_COLOR_INK_COST, wxEmptyString, wxDefaultPosition, wxSize(50, -1));
    igrid->Add(m_pColorInkCost, 0, wxEXPAND | wxALL, border);
    label(ib, igrid, Tr("White ink cost:"));
    m_pWhiteInkCost = new wxTextCtrl(ib, ID_PS_WHITE_INK_COST, wxEmptyString, wxDefaultPosition, wxSize(50, -1));
    igrid->Add(m_pWhiteInkCost, 0, wxEXPAND | wxALL, border);
    m_pExtendedColor = new wxCheckBox(ib, ID_PS_EXTENDED_COLOR_CARTRIDGE, Tr("Extended color cartridge"));
    // Unticked stands for the standard cartridge, the answer ReadExtended gives when no size is
    // stored.
    m_pExtendedColor->SetValue(false);
    igrid->Add(m_pExtendedColor, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    m_pExtendedWhite = new wxCheckBox(ib, ID_PS_EXTENDED_WHITE_CARTRIDGE, Tr("Extended white cartridge"));
    m_pExtendedWhite->SetValue(false);
    igrid->Add(m_pExtendedWhite, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);

    // "Default Input Profile": gray (hidden, never written), RGB, CMYK.
    auto* profiles = new wxStaticBoxSizer(wxVERTICAL, page, Tr("Default Input Profile"));
    v->Add(profiles, 0, wxEXPAND | wxALL, border);
    wxWindow* pb = profiles->GetStaticBox();
    auto* pgrid = new wxFlexGridSizer(2, 0, 0);
    // Only the second column grows, so extra width goes to the profile lists and not to their
    // captions.
    pgrid->AddGrowableCol(1);
    profiles->Add(pgrid, 0, wxEXPAND);
    // Builds a caption with its list and returns the list for the member. A hidden row is built
    // like the others, since ShowAtCreation fills the gray list and selects its first entry;
    // hidden windows take no room in the sizer.
    const auto profileRow = [&](const wxString& text, int id, bool shown) {
        auto* caption = new wxStaticText(pb, wxID_STATIC, text);
        pgrid->Add(caption, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
        auto* choice = new IndexedClassChoice<Color::Profile>(pb, id);
        choice->SetLabelFormat(Tr("%1$s (%2$s)"));
        pgrid->Add(choice, 1, wxEXPAND | wxALL, border);
        caption->Show(shown);
        choice->Show(shown);
        return choice;
    };
    m_pGrayProfile = profileRow(Tr("Gray profile:"), ID_PS_GRAY_PROFILE, false);
    m_pRgbProfile = profileRow(Tr("RGB profile:"), ID_PS_RGB_PROFILE, true);
    m_pCmykProfile = profileRow(Tr("CMYK profile:"), ID_PS_CMYK_PROFILE, true);

    // "Completed Jobs": the number to keep, "Delete excess jobs".
    auto* jobs = new wxStaticBoxSizer(wxHORIZONTAL, page, Tr("Completed Jobs"));
    v->Add(jobs, 0, wxEXPAND | wxALL, border);
    wxWindow* jb = jobs->GetStaticBox();
    label(jb, jobs, Tr("Maximum number of jobs to keep"));
    // The starting text equals the fallback of ReadMaxCompletedJobs.
    m_pMaxCompletedJobs = new wxTextCtrl(jb, ID_PS_MAX_COMPLETED_JOBS, "100", wxDefaultPosition, wxSize(50, -1));
    jobs->Add(m_pMaxCompletedJobs, 0, wxALIGN_CENTER_VERTICAL | wxALL, border);
    jobs->Add(new wxButton(jb, ID_PS_DELETE_EXCESS_JOBS, Tr("Delete excess jobs")), 0,
              wxALIGN_CENTER_VERTICAL | wxALL, border);

    v->Add(new wxButton(page, ID_PS_PREFERENCES_APPLY, Tr("Apply")), 0, wxALIGN_LEFT | wxALL, border);

    // The last argument adds the page without bringing it to the front.
    m_ntbkTabs->AddPage(page, Tr("Preferences"), false);
}

void PrintSettings::ShowPreferences()
{
    // ShowAtCreation stands first in the condition because it has to run in every case: it fills
    // the page even when there is no application. The rest is needed only when it has changed the
    // settings.
    if (!m_prefs.ShowAtCreation(*m_prefsView) || !m_pApp)
        return;
    // A first start stored its default RGB profile.
    static_cast<LogInfo::Map&>(m_pApp->GetProgramSettings()) = m_prefs.GetSettings();
    m_pApp->GetProgramSettings().Save();
}

PreferencesView& PrintSettings::GetPreferencesView()
{
    // Needs CreatePreferencesPage to have run, as the view does not exist before.
    return *m_prefsView;
}

IndexedClassChoice<Color::Profile>* PrintSettings::GetDefaultProfileChoice(int id) const
{
    // Covers just the lists made on this page: unlike the view's Profiles, it gives null for
    // ID_PS_PROFILE_CHOICE.
    switch (id) {
    case ID_PS_GRAY_PROFILE: return m_pGrayProfile;
    case ID_PS_RGB_PROFILE: return m_pRgbProfile;
    case ID_PS_CMYK_PROFILE: return m_pCmykProfile;
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Handlers.

void PrintSettings::OnDisplayUnitsSelected(wxCommandEvent&)
{
    m_prefs.OnDisplayUnitsSelected(*m_prefsView);
}

void PrintSettings::OnPrefsApplyClick(wxCommandEvent& event)
{
    // The transfer also writes the job settings; when it fails nothing of
    // the preferences is written (its own message, if any, was shown).
    if (!TransferDataFromWindow())
        return;
    // Runs after the transfer, so that it judges the values the transfer left behind. The ink
    // prices are passed by reference, so a successful Apply changes the job settings as well,
    // while a refused one leaves them alone.
    if (!m_prefs.Apply(*m_prefsView, GetJobSettings().InkPrices))
        return;
    // The cast limits the assignment to the map of entries, so whatever else the program settings
    // object holds stays as it is.
    if (m_pApp)
        static_cast<LogInfo::Map&>(m_pApp->GetProgramSettings()) = m_prefs.GetSettings();
    // The host is told only now, when the program settings already hold the new values.
    if (m_pHost)
        m_pHost->ApplyDisplaySettings();
    // The grid caption is bound to nothing: a new default unit disabled it.
    m_pGridUnit->Enable();
    // A failed save is reported but undoes nothing: the new values stay in use for this run, and
    // the event still goes on.
    if (m_pApp && !m_pApp->GetProgramSettings().Save())
        wxLogError("%s", "Error saving settings");
    // wxWidgets ends a command event at its handler unless Skip is called. The early returns above
    // leave it out, so the parent windows hear nothing of a refused page.
    event.Skip();
}

void PrintSettings::OnClearExcessJobsClick(wxCommandEvent&)
{
    long long number = 0;
    if (!m_prefs.ExcessJobsNumber(*m_prefsView, number))
        return;
    // Without an application or a table of completed jobs the click does nothing. The number is
    // between 1 and INT_MAX at this point, because ParseJobCount refuses everything else.
    if (CompletedGrid::Table* table = m_pApp ? m_pApp->GetCompletedJobs() : nullptr)
        table->RemoveExcessRows(number, true);
}

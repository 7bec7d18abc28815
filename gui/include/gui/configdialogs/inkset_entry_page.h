#pragma once
// InkSetPage: the panel that edits one entry of an ink set, the profile and
// the linearization curve of light shirts, dark shirts (with an "Enable"
// box) and the white underbase (likewise). Every page of the ink-set
// editor's book is one. The rules are InkSetEntryModel's; the page holds
// the model (its copy of the entry) and moves the controls' state to and
// from it in TransferDataToWindow and TransferDataFromWindow.
//
// The choices list the application's profile library (CMYK device profiles
// only) and curve library, as installed with InkSetServices.
//
// Threads: main thread only.

#include <memory>

#include <wx/panel.h>

#include "config/curve.h"
#include "config/profile.h"
#include "gui/configdialogs/inkset_entry_model.h"
#include "gui/configdialogs/inkset_services.h"
#include "widgets/class_choice.h"

class wxCheckBox;

namespace Velbrook {

enum InkSetPageId : int {
    ID_INKSET_PAGE = 10000,
    ID_INKSET_LIGHT_PROFILE = 10006,
    ID_INKSET_LIGHT_CURVE = 10007,
    ID_INKSET_DARK_ENABLE = 10008,
    ID_INKSET_DARK_PROFILE = 10053,
    ID_INKSET_DARK_CURVE = 10054,
    ID_INKSET_UNDERBASE_ENABLE = 10055,
    ID_INKSET_UNDERBASE_PROFILE = 10056,
    ID_INKSET_UNDERBASE_CURVE = 10078,
};

class InkSetPage : public wxPanel {
    wxDECLARE_DYNAMIC_CLASS(InkSetPage);
    wxDECLARE_EVENT_TABLE();

public:
    InkSetPage();
    InkSetPage(wxWindow* parent, wxWindowID id = ID_INKSET_PAGE, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = wxDefaultSize, long style = wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    ~InkSetPage() override;

    // With no services given, the installed ones.
    void SetServices(std::shared_ptr<const InkSetServices> services);
    bool Create(wxWindow* parent, wxWindowID id = ID_INKSET_PAGE, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxSUNKEN_BORDER | wxTAB_TRAVERSAL);
    void CreateControls();

    bool TransferDataToWindow() override;
    bool TransferDataFromWindow() override;

    // The page's entry and its rules.
    InkSetEntryModel& GetModel() { return *m_model; }
    // The controls' state.
    InkSetEntryControls ReadControls() const;
    void WriteControls(const InkSetEntryControls& controls);

    IndexedClassChoice<Color::Profile>* GetProfileChoice(int role) const { return m_profiles[role]; }
    IndexedClassChoice<CurveInfo>* GetCurveChoice(int role) const { return m_curves[role]; }
    wxCheckBox* GetEnableBox(int role) const { return role == 1 ? m_darkEnable : role == 2 ? m_underbaseEnable : nullptr; }

    void OnDarkEnableClick(wxCommandEvent& event);
    void OnUnderbaseEnableClick(wxCommandEvent& event);

private:
    void EnableRole(int role, bool enable);

    std::shared_ptr<const InkSetServices> m_services;
    std::unique_ptr<InkSetEntryModel> m_model;
    IndexedClassChoice<Color::Profile>* m_profiles[3] = {nullptr, nullptr, nullptr};
    IndexedClassChoice<CurveInfo>* m_curves[3] = {nullptr, nullptr, nullptr};
    wxCheckBox* m_darkEnable = nullptr;
    wxCheckBox* m_underbaseEnable = nullptr;
};

} // namespace Velbrook

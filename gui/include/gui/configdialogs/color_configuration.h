#pragma once
// ColorConfiguration: the colour settings dialog, a list book with the
// pages "Inksets" (InkSetConfiguration), "Profiles" (ProfileConfiguration)
// and "Curves" (CurveConfiguration) over "&Cancel" and "&Save".
//
// The dialog holds no configuration data: the ink-set page edits a working
// copy that "&Save" applies; the profile and curve pages change their
// libraries at once. Every text command button of the pages is replaced by
// a 16 x 16 icon button at the start of its row (AddControl); the hidden
// text button stays the target: an icon's click, and for delete, edit and
// export its update-UI query, go to the current page as the text button's.
// A page is refilled each time it becomes current; the dialog fits itself
// to its contents when a page asks (ColorSettingsHost::Relayout). The rules
// without windows are in color_config_layout.h.
//
// Threads: main thread only.

#include <wx/dialog.h>

#include "gui/configdialogs/color_config_layout.h"
#include "gui/configdialogs/color_settings_host.h"

class wxBookCtrlEvent;
class wxListbook;

namespace Velbrook {

class CurveConfiguration;
class InkSetConfiguration;
class ProfileConfiguration;

enum ColorConfigurationId : int {
    ID_COLOR_CONFIGURATION = 10069,
    ID_COLOR_CONFIGURATION_BOOK = 10070,
};

class ColorConfiguration : public wxDialog, public ColorSettingsHost {
    wxDECLARE_DYNAMIC_CLASS(ColorConfiguration);
    wxDECLARE_EVENT_TABLE();

public:
    ColorConfiguration();
    ColorConfiguration(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                       const wxSize& size, long style);
    ~ColorConfiguration() override;

    bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos, const wxSize& size,
                long style);
    void CreateControls();

    // Replaces the page's command button `id` by the icon of `kind`.
    void AddControl(wxWindow* page, int kind, int id);

    // ColorSettingsHost
    void Relayout() override;

    wxListbook* GetBook() const { return m_book; }
    InkSetConfiguration* GetInkSetPage() const { return m_inkSetPage; }
    ProfileConfiguration* GetProfilePage() const { return m_profilePage; }
    CurveConfiguration* GetCurvePage() const { return m_curvePage; }
    wxWindow* GetCurrentPage() const { return m_current; }
    // The icon button of a page's command kind (null when none).
    wxWindow* GetIcon(wxWindow* page, int kind);

    void OnIdle(wxIdleEvent& event);
    void OnPageChanging(wxBookCtrlEvent& event);
    void OnSaveClick(wxCommandEvent& event);
    void OnControlClick(wxCommandEvent& event);
    void OnControlUpdate(wxUpdateUIEvent& event);

private:
    wxListbook* m_book = nullptr;
    InkSetConfiguration* m_inkSetPage = nullptr;
    ProfileConfiguration* m_profilePage = nullptr;
    CurveConfiguration* m_curvePage = nullptr;
    ColorPageControls m_controls;
    wxWindow* m_current = nullptr;
    bool m_centreOnce = false;
};

} // namespace Velbrook

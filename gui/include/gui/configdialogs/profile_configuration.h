#pragma once
// ProfileConfiguration: the "Profiles" page of the colour settings dialog,
// a grid of the profile library's profiles that came from files (name and
// description editable, colour space read-only) with the commands
// "&Import...", "Remove from list" and "Import system profiles". The rules
// live in ProfilePagePresenter; the page shows its rows and asks.
//
// The page's creator assigns the profile library (SetLibrary) before the
// page is shown; without one the page works on the registered profiles.
//
// Threads: main thread only.

#include <memory>
#include <string>

#include <wx/panel.h>

#include "config/profile.h"
#include "gui/configdialogs/library_page_window.h"
#include "gui/configdialogs/profile_page_presenter.h"

namespace Velbrook {

enum ProfileConfigurationId : int {
    ID_PROFILE_CONFIGURATION = 10029,
    ID_PROFILE_GRID = 10077,
    ID_PROFILE_IMPORT = 10081,
    ID_PROFILE_REMOVE = 10082,
    ID_PROFILE_IMPORT_SYSTEM = 10064,
};

class ProfileConfiguration : public LibraryPageWindow {
    wxDECLARE_DYNAMIC_CLASS(ProfileConfiguration);

public:
    ProfileConfiguration();
    ProfileConfiguration(wxWindow* parent, wxWindowID id = ID_PROFILE_CONFIGURATION,
                         const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                         long style = wxTAB_TRAVERSAL);
    ~ProfileConfiguration() override;

    bool Create(wxWindow* parent, wxWindowID id = ID_PROFILE_CONFIGURATION, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL);

    // The application's profile library (null: the registered profiles).
    void SetLibrary(Color::ProfileLibrary* library) { m_presenter->SetLibrary(library); }
    ProfilePagePresenter& GetPresenter() { return *m_presenter; }

    // LibraryPageView
    bool ChooseFile(std::string& path) override;

protected:
    LibraryPageCommands& Commands() override { return *m_presenter; }
    void CreateControls() override;

private:
    std::unique_ptr<ProfilePagePresenter> m_presenter;
};

} // namespace Velbrook

// The design window's "Manage &color..." command: the colour settings
// dialog over the application's libraries.

#include <memory>

#include <wx/intl.h>

#include "config/libraries.h"
#include "gui/app/app_base.h"
#include "gui/configdialogs/color_configuration.h"
#include "gui/configdialogs/curve_configuration.h"
#include "gui/configdialogs/profile_configuration.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "gui_text.h"
#include "widgets/class_choice.h"

using namespace Velbrook;

void ZentroProcessorFrame::OnColorConfiguration(wxCommandEvent&)
{
    ConfigLibraries& libraries = m_services.Base().GetLibraries();
    auto* dialog = new ColorConfiguration(this, ID_COLOR_CONFIGURATION, Tr("Color Configuration"), wxDefaultPosition,
                                          wxSize(400, 400),
                                          wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER | wxTAB_TRAVERSAL);
    dialog->GetCurvePage()->SetLibrary(&libraries.curves);
    dialog->GetProfilePage()->SetLibrary(&libraries.profiles);
    if (dialog->ShowModal() == wxID_OK && m_SettingsPanel) {
        // The panel's profile choices (the user-specified input profile and
        // the default gray, RGB and CMYK profiles of "Preferences") list
        // the library again; their filters and chosen profiles stay.
        auto map = std::make_shared<IndexedClassBase::IndexMap>();
        for (const auto& entry : libraries.profiles.GetObjects())
            (*map)[entry.first] = entry.second;
        m_SettingsPanel->GetProfileChoice()->SetInstances(map);
        for (int id : {ID_PS_GRAY_PROFILE, ID_PS_RGB_PROFILE, ID_PS_CMYK_PROFILE})
            if (IndexedClassChoice<Color::Profile>* choice = m_SettingsPanel->GetDefaultProfileChoice(id))
                choice->SetInstances(map);
    }
    dialog->Destroy();
}

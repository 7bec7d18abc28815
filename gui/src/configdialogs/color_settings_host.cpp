// The host of the colour settings pages.

#include "gui/configdialogs/color_settings_host.h"

#include <wx/window.h>

namespace Velbrook {

ColorSettingsHost::~ColorSettingsHost() = default;

ColorSettingsHost* FindColorSettingsHost(wxWindow* page)
{
    wxWindow* book = page ? page->GetParent() : nullptr;
    return book ? dynamic_cast<ColorSettingsHost*>(book->GetParent()) : nullptr;
}

} // namespace Velbrook

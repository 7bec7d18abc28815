// The application base's second half: network libraries, program settings,
// ink prices and the libraries of profiles, curves and ink sets.

#include "gui/app_base.h"

#include <curl/curl.h>
#include <wx/socket.h>

#include "widgets/settings.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

// The fallback is returned both when the key is missing and when its item holds another type than
// double: a cost stored as text gives 0.0 below, with no conversion tried.
double RealSetting(const Settings& settings, const char* key, double fallback)
{
    const LogInfo::Item* item = settings.FindItem(key);
    if (!item)
        return fallback;
    if (const double* value = item->GetIf<double>())
        return *value;
    return fallback;
}

} // namespace

bool TintoraAppBase::BaseOnInit()
{
    if (!m_dataFilesComplete)
        return false;
    // The flag makes a repeated call skip the start-up, and tells BaseOnExit whether there is
    // anything to shut down.
    if (!m_networkUp) {
        wxSocketBase::Initialize();
        curl_global_init(CURL_GLOBAL_ALL);
        m_networkUp = true;
    }
    // Migration has to come before the load, so that Load meets the settings as migration leaves
    // them.
    if (!m_olderFolder.empty())
        MigrateSettings();
    m_programSettings->Load();

    InkPrice color, white;
    color.value = RealSetting(*m_programSettings, "color_ink_cost", 0.0);
    color.milliLiters = RealSetting(*m_programSettings, "color_ink_size", 0.0);
    white.value = RealSetting(*m_programSettings, "white_ink_cost", 0.0);
    white.milliLiters = RealSetting(*m_programSettings, "white_ink_size", 0.0);
    m_inkPrices["CMYK"] = color;
    m_inkPrices["White"] = white;

    // With an older folder set, the libraries are read from there; otherwise from the user's own
    // data folder.
    const fs::path source = m_olderFolder.empty() ? m_userDataFolder : m_olderFolder;
    m_libraries.Load(source, m_dataFolder / "profiles");
    return true;
}

bool TintoraAppBase::BaseOnExit()
{
    // Shuts down in the reverse order of the start. Clearing the flag keeps a second call from
    // releasing twice.
    if (m_networkUp) {
        curl_global_cleanup();
        wxSocketBase::Shutdown();
        m_networkUp = false;
    }
    return true;
}

} // namespace Velbrook

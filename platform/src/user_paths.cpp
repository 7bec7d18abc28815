/*
 * Builds the data folder path from the first usable of four sources.
 */
#include "platform/user_paths.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace Velbrook {
namespace Platform {

std::string UserDataDirectory()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/Tintora";
    std::string home;
    if (const char* h = std::getenv("HOME"))
        home = h;
    // An empty HOME counts as unset; when the password entry gives no folder either, /tmp is the
    // last resort.
    if (home.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()))
            if (pw->pw_dir)
                home = pw->pw_dir;
    }
    if (home.empty())
        home = "/tmp";
    return home + "/.local/share/Tintora";
}

} // namespace Platform
} // namespace Velbrook

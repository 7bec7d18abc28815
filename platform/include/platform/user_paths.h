#pragma once
#include <string>

namespace Velbrook {
namespace Platform {

// The program's per-user data folder in the XDG layout:
// $XDG_DATA_HOME/Tintora when that variable holds an absolute path, else
// $HOME/.local/share/Tintora (the password database's home folder when HOME
// is not set).  Not created here.
std::string UserDataDirectory();

} // namespace Platform
} // namespace Velbrook

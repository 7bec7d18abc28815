#pragma once
// Pieces of the application base that tests reach directly.

#include <map>
#include <string>

namespace Velbrook {

class Settings;

// Puts the program settings' keys with their defaults into `settings`, in
// their order, and registers them (Init).
void BuildProgramSettingsDefaults(Settings& settings);

// The platen a saved entry should have instead of `platen` (a name with
// its size in parentheses as older versions stored it); "" when it stays.
std::string RepairedPlatenName(const std::string& platen, const std::map<std::string, std::wstring>& names);

} // namespace Velbrook

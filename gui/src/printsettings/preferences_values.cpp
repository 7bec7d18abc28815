/*
 * Holds the state of the preferences page in plain memory, without a window behind it. Values are
 * kept by control id, and the display units in the order they were appended. FillProfiles has to
 * run before SelectProfile can take an entry, because an index is checked against the list filled
 * for that id. Focus requests and error texts are collected in the order they arrive.
 */
#include "gui/printsettings/preferences_values.h"

namespace Velbrook {

void PreferencesValues::AppendUnit(const std::string& label, const Quantity::QUnit& unit)
{
    units.push_back({label, unit});
}

bool PreferencesValues::GetSelectedUnit(Quantity::QUnit& unit) const
{
    // The sign is tested before the cast, since -1 would turn into a huge unsigned index. On
    // false, `unit` keeps its old value.
    if (unitSelection < 0 || static_cast<std::size_t>(unitSelection) >= units.size())
        return false;
    unit = units[static_cast<std::size_t>(unitSelection)].unit;
    return true;
}

void PreferencesValues::SelectUnit(int index) { unitSelection = index; }
void PreferencesValues::BindGrid(Dimension& dimension) { grid = &dimension; }
void PreferencesValues::SetGridUnit(const Quantity::QUnit& unit) { gridUnit = unit; }
void PreferencesValues::SetGridCaption(const std::string& text) { gridCaption = text; }
bool PreferencesValues::GetCheck(int id) const { return checks[id]; }
void PreferencesValues::SetCheck(int id, bool value) { checks[id] = value; }

void PreferencesValues::FillProfiles(int id, const ProfileTest& test)
{
    ProfileList& list = profiles[id];
    list.listed.clear();
    // An old index could point at a different profile after refilling.
    list.selection = -1;
    for (const Color::ProfilePtr& profile : library)
        if (!test || test(profile))
            list.listed.push_back(profile);
}

std::vector<Color::ProfilePtr> PreferencesValues::GetProfiles(int id) const
{
    const auto it = profiles.find(id);
    return it == profiles.end() ? std::vector<Color::ProfilePtr>() : it->second.listed;
}

int PreferencesValues::GetProfileSelection(int id) const
{
    const auto it = profiles.find(id);
    return it == profiles.end() ? -1 : it->second.selection;
}

void PreferencesValues::SelectProfile(int id, int index)
{
    ProfileList& list = profiles[id];
    // -1 clears the selection. With three listed profiles -1 to 2 are taken, and 3 leaves the old
    // selection.
    if (index >= -1 && index < static_cast<int>(list.listed.size()))
        list.selection = index;
}

std::string PreferencesValues::GetText(int id) const { return texts[id]; }
void PreferencesValues::Focus(int id) { focused.push_back(id); }
void PreferencesValues::LogError(const std::string& text) { errors.push_back(text); }

} // namespace Velbrook

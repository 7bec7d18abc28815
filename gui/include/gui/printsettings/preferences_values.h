#pragma once
// PreferencesValues: the "Preferences" page's controls as plain values, for
// running PreferencesModel without windows (tests, the settings fuzzer).
// The profile lists are filled from `library` (in order) with the profiles
// each list's test admits; errors and focus changes are recorded.
//
// Threads: one thread at a time.

#include <map>
#include <string>
#include <vector>

#include "gui/printsettings/preferences_model.h"

namespace Velbrook {

class PreferencesValues : public PreferencesView {
public:
    struct UnitEntry {
        std::string label;
        Quantity::QUnit unit;
    };
    struct ProfileList {
        std::vector<Color::ProfilePtr> listed;
        int selection = -1;
    };

    // What the profile lists are filled from.
    std::vector<Color::ProfilePtr> library;

    std::vector<UnitEntry> units;
    int unitSelection = -1;
    Dimension* grid = nullptr;
    Quantity::QUnit gridUnit;
    std::string gridCaption;
    mutable std::map<int, bool> checks;
    std::map<int, ProfileList> profiles;
    mutable std::map<int, std::string> texts;
    std::vector<std::string> errors;
    std::vector<int> focused;

    void AppendUnit(const std::string& label, const Quantity::QUnit& unit) override;
    bool GetSelectedUnit(Quantity::QUnit& unit) const override;
    void SelectUnit(int index) override;
    void BindGrid(Dimension& dimension) override;
    void SetGridUnit(const Quantity::QUnit& unit) override;
    void SetGridCaption(const std::string& text) override;
    bool GetCheck(int id) const override;
    void SetCheck(int id, bool value) override;
    void FillProfiles(int id, const ProfileTest& test) override;
    std::vector<Color::ProfilePtr> GetProfiles(int id) const override;
    int GetProfileSelection(int id) const override;
    void SelectProfile(int id, int index) override;
    std::string GetText(int id) const override;
    void Focus(int id) override;
    void LogError(const std::string& text) override;
};

} // namespace Velbrook

#pragma once
// The "Preferences" page of the print settings panel without its windows:
// the panel's working copy of the program settings, the display unit and
// the grid, the ink costs and cartridges, the default input profiles, the
// number of completed jobs to keep, what "Apply" checks and writes, and the
// number "Delete excess jobs" reads.
//
// The model reaches the page's controls through PreferencesView, addressed
// by the panel's control ids (print_settings.h); the page implements it
// over its wx controls, tests and the settings fuzzer over plain values
// (PreferencesValues, preferences_values.h).
//
// The settings come from the configuration file, outside bytes: a value of
// another kind, a text that is no number, a NaN or a unit outside the list
// never makes the page fail; what cannot be read shows the page's default
// (costs 0, a standard cartridge, 100 jobs) and "Apply" refuses a grid size
// that is not a length from 0 to 10 inches.
//
// Threads: main thread only.

#include <functional>
#include <string>
#include <vector>

#include "config/profile.h"
#include "core/dimension.h"
#include "core/quantity.h"
#include "jobsettings/ink_usage.h"
#include "widgets/settings.h"

namespace Velbrook {

class PreferencesView {
public:
    using ProfileTest = std::function<bool(const Color::ProfilePtr&)>;

    virtual ~PreferencesView();

    // The display units list (ID_PS_DISPLAY_UNITS): entries carry a unit.
    virtual void AppendUnit(const std::string& label, const Quantity::QUnit& unit) = 0;
    // The selected entry's unit; false when none is selected.
    virtual bool GetSelectedUnit(Quantity::QUnit& unit) const = 0;
    virtual void SelectUnit(int index) = 0;

    // The grid row: both fields bound to the axes of `grid`, shown in
    // `unit`; the caption beside them.
    virtual void BindGrid(Dimension& grid) = 0;
    virtual void SetGridUnit(const Quantity::QUnit& unit) = 0;
    virtual void SetGridCaption(const std::string& text) = 0;

    // Check boxes: "Display grid", "Display rulers" and the two cartridges.
    virtual bool GetCheck(int id) const = 0;
    virtual void SetCheck(int id, bool value) = 0;

    // Profile lists by id (the user-specified list of the "Color
    // Adjustments" page, gray, RGB, CMYK): filled from the profile library
    // with the profiles the test admits, in library order.
    virtual void FillProfiles(int id, const ProfileTest& test) = 0;
    virtual std::vector<Color::ProfilePtr> GetProfiles(int id) const = 0;
    // -1 when none is selected.
    virtual int GetProfileSelection(int id) const = 0;
    virtual void SelectProfile(int id, int index) = 0;

    // The completed-jobs field's text; the focus.
    virtual std::string GetText(int id) const = 0;
    virtual void Focus(int id) = 0;

    // An error for the operator (the toolkit's error log), already translated.
    virtual void LogError(const std::string& text) = 0;
};

class PreferencesModel {
public:
    using QUnit = Quantity::QUnit;
    using Translate = std::function<std::string(const std::string&)>;

    PreferencesModel();

    // The working copy of the program settings, taken when the panel is made.
    void SetSettings(const Settings& settings) { m_settings = settings; }
    Settings& GetSettings() { return m_settings; }
    const Settings& GetSettings() const { return m_settings; }
    // Labels and messages through the translation catalogue (none: as is).
    void SetTranslate(Translate translate) { m_translate = std::move(translate); }

    // What the page's validators and grid fields are bound to.
    Dimension& GridSize() { return m_gridSize; }
    double& ColorInkCost() { return m_dColorInkCost; }
    double& WhiteInkCost() { return m_dWhiteInkCost; }
    int& MaxCompletedJobs() { return m_nMaxCompletedJobs; }

    // --- values at creation -------------------------------------------------
    // Lists the display units, selects the stored one, binds the grid in the
    // display unit with its long name as caption, sets "Display grid" and
    // "Display rulers", fills the four profile lists and chooses the default
    // profiles. True when "default_rgb_profile" was written (the caller
    // copies the settings into the program's and saves them).
    bool ShowAtCreation(PreferencesView& view);
    // The choice of a display unit: the caption takes its short name and the
    // grid fields the unit.
    void OnDisplayUnitsSelected(PreferencesView& view);

    // --- the transfer -------------------------------------------------------
    // Before the validators show them: the ink costs, the cartridge boxes and
    // the number of completed jobs from the settings.
    void ReadTransferValues(PreferencesView& view);

    // --- buttons ------------------------------------------------------------
    // "Apply" after a successful transfer: the grid and jobs checks (an error
    // and the focus, false), then the keys into the settings; `inkPrices`
    // (the job settings' InkPrices) takes the new costs and sizes.
    bool Apply(PreferencesView& view, InkUsage::Prices& inkPrices);
    // "Delete excess jobs": the number of the jobs field, or false after the
    // error and the focus.
    bool ExcessJobsNumber(PreferencesView& view, long long& number);

    // --- rules, for the page and the design window --------------------------
    // The display units in list order: inch, centimetre, point, millimetre.
    static const std::vector<QUnit>& DisplayUnits();
    // The unit table's singular name (translated when the table has it).
    static std::string UnitName(const QUnit& unit, bool longName);
    // The stored display unit: the "display_units" quantity's unit (inch
    // when it holds none); its index in DisplayUnits() or -1.
    static QUnit StoredDisplayUnit(const Settings& settings);
    static int DisplayUnitIndex(const QUnit& unit);
    // A cost: the number, 0 when missing, no number or not finite.
    static double ReadCost(const LogInfo::Item* item);
    // A cartridge size other than 210 (missing or no number counts as 210).
    static bool ReadExtended(const LogInfo::Item* item);
    // The jobs to keep: 100 when missing, no whole number, negative or
    // beyond int.
    static int ReadMaxCompletedJobs(const LogInfo::Item* item);
    // A length from 0 to 10 inches within the quantity tolerance (NaN, an
    // infinity or another kind of unit is refused).
    static bool GridSizeAllowed(const Quantity& size);
    // The text of "Delete excess jobs": a base-10 number from 1 to the
    // largest int (the field's validator takes no more).
    static bool ParseJobCount(const std::string& text, long long& number);
    // A text setting ("" when missing).
    static std::string TextSetting(const Settings& settings, const char* key);

    // Default input profiles over a listed set (indices, -1 for none):
    // the profile whose source is `stored` (a registered one; when `stored`
    // is empty or names none, the built-in sRGB profile), if listed.
    static int FindDefaultRGB(const std::vector<Color::ProfilePtr>& listed, const std::string& stored);
    // The first whose ICC description contains "sRGB".
    static int FindSRGBDescription(const std::vector<Color::ProfilePtr>& listed);
    // The page's choice: FindDefaultRGB, else FindSRGBDescription, else the first.
    static int ChooseRGB(const std::vector<Color::ProfilePtr>& listed, const std::string& stored);
    // The profile whose source is `stored` ("internal SWOP" when empty).
    static int FindDefaultCMYK(const std::vector<Color::ProfilePtr>& listed, const std::string& stored);
    // The page's choice: FindDefaultCMYK, else the first.
    static int ChooseCMYK(const std::vector<Color::ProfilePtr>& listed, const std::string& stored);

private:
    std::string Tr(const std::string& text) const;

    Settings m_settings;
    Translate m_translate;
    Dimension m_gridSize;
    double m_dColorInkCost = 0.0;
    double m_dWhiteInkCost = 0.0;
    int m_nMaxCompletedJobs = 100;
};

} // namespace Velbrook

/*
 * Holds the rules and the state behind the preferences page and reaches the screen only through a
 * PreferencesView. ShowAtCreation and ReadTransferValues turn stored settings into view contents
 * and members, with fallbacks for missing or unusable values; Apply goes the other way, checking
 * first and writing after. The grid size is shared: the view is bound to m_gridSize itself, and
 * Apply checks and stores that same object. Results stay in m_settings, from which the caller
 * takes them when ShowAtCreation or Apply returns true.
 */
#include "gui/printsettings/preferences_model.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "core/quantity_text.h"
#include "gui/printsettings/print_settings.h"
#include "gui/queue/completed_jobs_model.h"
#include "widgets/settings_text.h"

namespace Velbrook {

namespace {

const Quantity::QUnit kPrefsInch(Quantity::Inch);
const double kStandardCartridge = 210.0;
const double kExtendedCartridge = 420.0;

// A number of any kind the store may give back: a real, an integer or a
// text (what the file configuration gives for a key without default).
bool PreferenceNumber(const LogInfo::Item* item, double& out)
{
    // On false, `out` may already hold a rejected value such as an infinity, so callers have to
    // use their own fallback instead of reading it.
    if (!item)
        return false;
    const LogInfo::Item::Value& v = item->GetValue();
    if (const double* d = boost::get<double>(&v))
        out = *d;
    else if (const std::int64_t* i = boost::get<std::int64_t>(&v))
        out = static_cast<double>(*i);
    else if (const std::uint64_t* u = boost::get<std::uint64_t>(&v))
        out = static_cast<double>(*u);
    else if (item->Which() == LogInfo::Item::kText) {
        if (!SettingsText::ParseReal(item->AsString().c_str(), out))
            return false;
    } else
        return false;
    // Infinity and NaN are turned down whichever kind of item they came from.
    return std::isfinite(out);
}

} // namespace

PreferencesView::~PreferencesView() = default;

PreferencesModel::PreferencesModel() : m_gridSize(1.0, 1.0, kPrefsInch) {}

std::string PreferencesModel::Tr(const std::string& text) const
{
    return m_translate ? m_translate(text) : text;
}

// ---------------------------------------------------------------------------
// Rules.

const std::vector<Quantity::QUnit>& PreferencesModel::DisplayUnits()
{
    // ShowAtCreation appends the units in this order, so a position here is also the index that
    // DisplayUnitIndex returns and SelectUnit takes. The settings store the unit and not its
    // index, so a changed order does not alter a stored choice.
    static const std::vector<QUnit> units = {QUnit(Quantity::Inch), QUnit(Quantity::Centimetre),
                                             QUnit(Quantity::Point), QUnit(Quantity::Millimetre)};
    return units;
}

std::string PreferencesModel::UnitName(const QUnit& unit, bool longName)
{
    std::string name;
    // An empty translation counts as none, and the English name is taken. The two calls take
    // longName in different positions.
    if (!UnitNames::Instance().GetTranslatedName(unit, longName, 1, name) || name.empty())
        name = UnitNames::Instance().GetEnglishName(unit, 1, longName);
    return name;
}

Quantity::QUnit PreferencesModel::StoredDisplayUnit(const Settings& settings)
{
    // Just the unit of this setting matters: Apply stores the number 0.0 with the selected unit.
    // Inches stand in for a missing setting.
    Quantity units(0.0, kPrefsInch);
    if (const LogInfo::Item* item = settings.FindItem("display_units"))
        item->GetQuantity(units);
    return units.GetUnit();
}

int PreferencesModel::DisplayUnitIndex(const QUnit& unit)
{
    const std::vector<QUnit>& units = DisplayUnits();
    for (std::size_t i = 0; i < units.size(); ++i)
        if (units[i] == unit)
            return static_cast<int>(i);
    return -1;
}

double PreferencesModel::ReadCost(const LogInfo::Item* item)
{
    double value = 0.0;
    return PreferenceNumber(item, value) ? value : 0.0;
}

bool PreferencesModel::ReadExtended(const LogInfo::Item* item)
{
    double value = kStandardCartridge;
    if (!PreferenceNumber(item, value))
        return false;
    // Every size other than 210 counts as extended: 420 and 300 give true, 210 gives false. A
    // missing or unreadable size has already been taken as standard.
    return value != kStandardCartridge;
}

int PreferencesModel::ReadMaxCompletedJobs(const LogInfo::Item* item)
{
    long long limit = 0;
    // The upper bound keeps the cast to int exact. A stored 0 is accepted and returned, while -5
    // and 3000000000 both give 100.
    if (!CompletedGrid::ReadCompletedJobsLimit(item, limit) || limit < 0 || limit > INT_MAX)
        return 100;
    return static_cast<int>(limit);
}

bool PreferencesModel::GridSizeAllowed(const Quantity& size)
{
    // A NaN passes both comparisons; a size that is no length has no inches.
    if (!std::isfinite(size.GetValue()) || !size.GetUnit().IsLength())
        return false;
    // Both ends are allowed, and the unit of the size does not matter: 20 cm is about 7.87 inches
    // and passes, 30 cm is about 11.81 inches and fails.
    return !(size < Quantity(0.0, kPrefsInch)) && !(size > Quantity(10.0, kPrefsInch));
}

bool PreferencesModel::ParseJobCount(const std::string& text, long long& number)
{
    if (text.empty())
        return false;
    // strtoll sets errno on overflow but does not clear it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // `end` tells how far the text was read: "50" is read to its terminator and passes, "50x"
    // stops at the x and "abc" at its start, so both fail. 0 is refused too, and `number` is
    // written only on success.
    if (errno != 0 || end == text.c_str() || *end != '\0' || n <= 0 || n > INT_MAX)
        return false;
    number = n;
    return true;
}

std::string PreferencesModel::TextSetting(const Settings& settings, const char* key)
{
    const LogInfo::Item* item = settings.FindItem(key);
    // A missing key and a blob both read as empty text, which the profile look-ups treat as
    // nothing stored.
    if (!item || item->Which() == LogInfo::Item::kBlob)
        return std::string();
    return item->AsString().c_str();
}

int PreferencesModel::FindDefaultRGB(const std::vector<Color::ProfilePtr>& listed, const std::string& stored)
{
    Color::ProfilePtr target;
    if (!stored.empty())
        Color::Profile::FindBySource(stored, target);
    // Nothing stored and a stored name that finds no profile end the same way, with the built-in
    // sRGB profile as the target.
    if (!target)
        target = Color::GetBuiltInSRGB();
    if (!target)
        return -1;
    const std::string source = target->GetSource();
    // The target may be listed as a different object, so an equal source counts as well. Empty
    // sources are kept out of that test, or two unrelated profiles without a source would match.
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (listed[i] && (listed[i] == target || (!source.empty() && listed[i]->GetSource() == source)))
            return static_cast<int>(i);
    return -1;
}

int PreferencesModel::FindSRGBDescription(const std::vector<Color::ProfilePtr>& listed)
{
    for (std::size_t i = 0; i < listed.size(); ++i) {
        std::string description;
        if (listed[i] && listed[i]->GetICCDescription(description) && description.find("sRGB") != std::string::npos)
            return static_cast<int>(i);
    }
    return -1;
}

int PreferencesModel::ChooseRGB(const std::vector<Color::ProfilePtr>& listed, const std::string& stored)
{
    // Each step is a weaker guess: the stored or built-in profile, then one described as sRGB,
    // then the first entry. Only an empty list leaves -1.
    int index = FindDefaultRGB(listed, stored);
    if (index < 0)
        index = FindSRGBDescription(listed);
    if (index < 0 && !listed.empty())
        index = 0;
    return index;
}

int PreferencesModel::FindDefaultCMYK(const std::vector<Color::ProfilePtr>& listed, const std::string& stored)
{
    // Unlike the RGB look-up, this compares the stored name directly with the listed sources. A
    // name that is not listed gives -1, which ChooseCMYK turns into the first entry.
    const std::string source = stored.empty() ? std::string("internal SWOP") : stored;
    for (std::size_t i = 0; i < listed.size(); ++i)
        if (listed[i] && listed[i]->GetSource() == source)
            return static_cast<int>(i);
    return -1;
}

int PreferencesModel::ChooseCMYK(const std::vector<Color::ProfilePtr>& listed, const std::string& stored)
{
    const int index = FindDefaultCMYK(listed, stored);
    return index < 0 && !listed.empty() ? 0 : index;
}

// ---------------------------------------------------------------------------
// The page.

bool PreferencesModel::ShowAtCreation(PreferencesView& view)
{
    // 1. The display units, the stored one selected (none when it is not
    //    among them).
    for (const QUnit& unit : DisplayUnits())
        view.AppendUnit(UnitName(unit, true), unit);
    QUnit unit = StoredDisplayUnit(m_settings);
    // The selection follows the unit as stored, before it may be replaced by inches below. A unit
    // that is no length therefore leaves the choice empty while the grid is shown in inches.
    const int index = DisplayUnitIndex(unit);
    if (index >= 0)
        view.SelectUnit(index);
    // A stored unit that is no length cannot show a grid: inches then.
    if (!unit.IsLength())
        unit = kPrefsInch;

    // 2. The grid in the display unit, the caption with its long name.
    Dimension grid(1.0, 1.0, kPrefsInch);
    LogInfo::TryGetDimension(m_settings.FindItem("grid_size"), grid);
    // The member is set before BindGrid, because the view works on that object from then on.
    m_gridSize = grid;
    view.SetGridUnit(unit);
    view.BindGrid(m_gridSize);
    view.SetGridCaption(UnitName(unit, true));

    // 3. Grid and rulers (a missing value counts as shown).
    const auto shown = [&](const char* key) {
        const LogInfo::Item* item = m_settings.FindItem(key);
        // A value that is not a bool gives no pointer here and counts as shown, like a missing
        // one.
        const bool* on = item ? item->GetIf<bool>() : nullptr;
        return on ? *on : true;
    };
    view.SetCheck(ID_PS_DISPLAY_GRID, shown("display_grid"));
    view.SetCheck(ID_PS_DISPLAY_RULERS, shown("display_rulers"));

    // 4. The profile lists: the user-specified one admits none until an
    //    image is placed.
    view.FillProfiles(ID_PS_PROFILE_CHOICE, [](const Color::ProfilePtr&) { return false; });
    view.FillProfiles(ID_PS_GRAY_PROFILE, &Color::IsUsableGrayProfile);
    view.FillProfiles(ID_PS_RGB_PROFILE, &Color::IsUsableRGBProfile);
    view.FillProfiles(ID_PS_CMYK_PROFILE, &Color::IsUsableCMYKProfile);
    if (!view.GetProfiles(ID_PS_GRAY_PROFILE).empty())
        view.SelectProfile(ID_PS_GRAY_PROFILE, 0);

    const std::string storedRGB = TextSetting(m_settings, "default_rgb_profile");
    const std::vector<Color::ProfilePtr> rgb = view.GetProfiles(ID_PS_RGB_PROFILE);
    const int rgbIndex = ChooseRGB(rgb, storedRGB);
    bool changed = false;
    if (rgbIndex >= 0) {
        view.SelectProfile(ID_PS_RGB_PROFILE, rgbIndex);
        // Written only when no name is stored. A stored name that could not be found is kept, even
        // though another profile is selected in the list, and the method then returns false.
        if (storedRGB.empty() && rgb[static_cast<std::size_t>(rgbIndex)]) {
            m_settings["default_rgb_profile"].SetString(rgb[static_cast<std::size_t>(rgbIndex)]->GetSource());
            changed = true;
        }
    }

    // 5. CMYK: the stored one or "internal SWOP"; never written here.
    const std::vector<Color::ProfilePtr> cmyk = view.GetProfiles(ID_PS_CMYK_PROFILE);
    const int cmykIndex = ChooseCMYK(cmyk, TextSetting(m_settings, "default_cmyk_profile"));
    if (cmykIndex >= 0)
        view.SelectProfile(ID_PS_CMYK_PROFILE, cmykIndex);
    return changed;
}

void PreferencesModel::OnDisplayUnitsSelected(PreferencesView& view)
{
    QUnit unit;
    if (!view.GetSelectedUnit(unit))
        return;
    // Only the display changes here: m_gridSize is not touched, and the stored unit waits for
    // Apply. The caption gets the short name, while ShowAtCreation uses the long one.
    view.SetGridCaption(UnitName(unit, false));
    view.SetGridUnit(unit);
}

void PreferencesModel::ReadTransferValues(PreferencesView& view)
{
    // Costs and the job limit go into members, but the cartridge sizes are held by the check boxes
    // alone, and Apply reads them back from there.
    m_dColorInkCost = ReadCost(m_settings.FindItem("color_ink_cost"));
    m_dWhiteInkCost = ReadCost(m_settings.FindItem("white_ink_cost"));
    view.SetCheck(ID_PS_EXTENDED_COLOR_CARTRIDGE, ReadExtended(m_settings.FindItem("color_ink_size")));
    view.SetCheck(ID_PS_EXTENDED_WHITE_CARTRIDGE, ReadExtended(m_settings.FindItem("white_ink_size")));
    m_nMaxCompletedJobs = ReadMaxCompletedJobs(m_settings.FindItem("max_completed_jobs"));
}

bool PreferencesModel::Apply(PreferencesView& view, InkUsage::Prices& inkPrices)
{
    // Grid sizes from 0 to 10 inches.
    if (!GridSizeAllowed(m_gridSize.GetHorizontal())) {
        view.LogError(Tr("Invalid value for grid size"));
        view.Focus(ID_PS_GRID_H);
        return false;
    }
    if (!GridSizeAllowed(m_gridSize.GetVertical())) {
        view.LogError(Tr("Invalid value for grid size"));
        view.Focus(ID_PS_GRID_V);
        return false;
    }
    if (m_nMaxCompletedJobs < 0) {
        view.LogError(Tr("Invalid number of completed jobs to keep"));
        view.Focus(ID_PS_MAX_COMPLETED_JOBS);
        return false;
    }

    // The keys, in the page's order. A display unit outside the list left
    // the list without a selection: the stored unit stays.
    QUnit unit;
    if (view.GetSelectedUnit(unit))
        m_settings["display_units"].SetQuantity(Quantity(0.0, unit));
    m_settings["background_color"] = "white";
    m_settings["grid_size"].SetDimension(m_gridSize);
    m_settings["display_grid"] = view.GetCheck(ID_PS_DISPLAY_GRID);
    m_settings["display_rulers"] = view.GetCheck(ID_PS_DISPLAY_RULERS);

    // Starting from a copy of inkPrices keeps its other amounts. The same values go into the
    // settings, so that the prices and the stored keys agree.
    InkUsage::Prices prices = inkPrices;
    InkUsage::Cost& color = prices.Amounts[InkUsage::CMYKKey()];
    InkUsage::Cost& white = prices.Amounts[InkUsage::WhiteKey()];
    color.Value = m_dColorInkCost;
    // Only the two standard sizes are written back: a stored 300 ticks the box in
    // ReadTransferValues and becomes 420 here.
    color.MilliLiters = view.GetCheck(ID_PS_EXTENDED_COLOR_CARTRIDGE) ? kExtendedCartridge : kStandardCartridge;
    white.Value = m_dWhiteInkCost;
    white.MilliLiters = view.GetCheck(ID_PS_EXTENDED_WHITE_CARTRIDGE) ? kExtendedCartridge : kStandardCartridge;
    m_settings["color_ink_cost"] = color.Value;
    m_settings["color_ink_size"] = color.MilliLiters;
    m_settings["white_ink_cost"] = white.Value;
    m_settings["white_ink_size"] = white.MilliLiters;
    m_settings["max_completed_jobs"] = static_cast<std::int64_t>(m_nMaxCompletedJobs);
    inkPrices = prices;

    for (const auto& entry : {std::make_pair(ID_PS_RGB_PROFILE, "default_rgb_profile"),
                              std::make_pair(ID_PS_CMYK_PROFILE, "default_cmyk_profile")}) {
        const int selected = view.GetProfileSelection(entry.first);
        const std::vector<Color::ProfilePtr> listed = view.GetProfiles(entry.first);
        // Without a usable selection the stored profile name stays. The index is valid just for
        // the list as the view shows it now, so both are fetched together.
        if (selected >= 0 && static_cast<std::size_t>(selected) < listed.size() && listed[selected])
            m_settings[entry.second].SetString(listed[static_cast<std::size_t>(selected)]->GetSource());
    }
    return true;
}

bool PreferencesModel::ExcessJobsNumber(PreferencesView& view, long long& number)
{
    // Takes the number as typed in the field and not m_nMaxCompletedJobs, so it works without an
    // Apply before it.
    if (ParseJobCount(view.GetText(ID_PS_MAX_COMPLETED_JOBS), number))
        return true;
    view.LogError(Tr("Invalid number of completed jobs to keep"));
    view.Focus(ID_PS_MAX_COMPLETED_JOBS);
    return false;
}

} // namespace Velbrook

/*
 * Converts between slider positions and the job settings behind them, driven by one table with a
 * row per slider. SliderPositionOf reads a setting and yields a whole position within the row's
 * range, and StoreSliderPosition applies the inverse formula and tells whether the setting
 * changed. The row's kind picks the formula in both, so the two switches must stay in step. An id
 * without a row makes each public lookup return false.
 */
#include "gui/printsettings/slider_scales.h"

#include <cmath>

#include "gui/printsettings/print_settings.h"

namespace Velbrook {

namespace {

enum class ScaleKind { kFactor, kTolerance, kChoke, kColorRange, kInteger };

// The kind decides which of the last three fields are read. The member pointers are null in rows
// of other kinds and must not be followed there.
struct SliderRow {
    int id;
    int minimum;
    int maximum;
    ScaleKind kind;
    double ZentroJobSettings::*factor;   // kFactor
    double steps;                        // kFactor: positions per unit of the factor
    int32_t ZentroJobSettings::*integer; // kInteger
};

// For factors, position 0 means 1.0. Contrast has 10 steps per unit, so -5 to 5 covers 0.5 to 1.5,
// and brightness with 100 steps covers the same span in -50 to 50.
const SliderRow kSliderRows[] = {
    {ID_PS_BRIGHTNESS, -50, 50, ScaleKind::kFactor, &ZentroJobSettings::ColorBrightness, 100.0, nullptr},
    {ID_PS_CONTRAST, -5, 5, ScaleKind::kFactor, &ZentroJobSettings::ColorContrast, 10.0, nullptr},
    {ID_PS_SATURATION, -100, 100, ScaleKind::kFactor, &ZentroJobSettings::ColorSaturation, 100.0, nullptr},
    {ID_PS_TOLERANCE, 0, 10, ScaleKind::kTolerance, nullptr, 0.0, nullptr},
    {ID_PS_WHITE_BRIGHTNESS, -100, 100, ScaleKind::kFactor, &ZentroJobSettings::UnderbaseBrightness, 100.0,
     nullptr},
    {ID_PS_WHITE_SATURATION, -100, 100, ScaleKind::kFactor, &ZentroJobSettings::UnderbaseSaturation, 100.0,
     nullptr},
    {ID_PS_UNDER_DARK, -50, 100, ScaleKind::kFactor, &ZentroJobSettings::UnderbaseUnderDark, 100.0, nullptr},
    {ID_PS_UNDER_ALPHA, -100, 100, ScaleKind::kFactor, &ZentroJobSettings::UnderbaseUnderAlpha, 100.0, nullptr},
    {ID_PS_CHOKE, 0, 20, ScaleKind::kChoke, nullptr, 0.0, nullptr},
    {ID_PS_COLOR_RANGE_ADJUSTMENT, -100, 100, ScaleKind::kColorRange, nullptr, 0.0, nullptr},
    {ID_PS_PURE_WHITE, 0, 100, ScaleKind::kInteger, nullptr, 0.0, &ZentroJobSettings::UnderbaseAdjustmentForWhite},
    {ID_PS_HIGHLIGHT_WHITE, 1, 100, ScaleKind::kInteger, nullptr, 0.0,
     &ZentroJobSettings::HighlightAdjustmentForWhite},
};

const SliderRow* FindSliderRow(int id)
{
    for (const SliderRow& row : kSliderRows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// A number held to the slider's range before it becomes an integer; NaN
// gives 0 (held to the range as well).
int HoldPosition(double number, const SliderRow& row)
{
    if (std::isnan(number))
        number = 0.0;
    if (number < row.minimum)
        number = row.minimum;
    if (number > row.maximum)
        number = row.maximum;
    // The number is within the int limits of the row by now, which matters because converting an
    // out-of-range double to int is undefined. Any fraction is dropped towards zero.
    return static_cast<int>(number);
}

// Rounded, halves away from zero, then held.
int RoundedPosition(double number, const SliderRow& row)
{
    if (std::isnan(number))
        return HoldPosition(0.0, row);
    if (number < row.minimum)
        return row.minimum;
    if (number > row.maximum)
        return row.maximum;
    return HoldPosition(std::round(number), row);
}

// Returns true only when the field really changes. Both arguments deduce T, so they must have
// exactly the same type, hence the int32_t casts in the callers.
template <class T> bool StoreValue(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

// Guards the index into UnderbaseColorAdjustment, for reading and for writing.
bool ValidRange(int colorRange)
{
    return colorRange >= 0 && colorRange < ZentroJobSettings::kColorCount;
}

} // namespace

const Quantity& ChokeUnit()
{
    // Built on the first call and kept, so the returned reference stays valid. The unit is 1/32
    // inch, and the choke slider divides it into 20 positions.
    static const Quantity unit(0.03125, Quantity::QUnit(Quantity::Inch));
    return unit;
}

bool GetSliderRange(int id, SliderRange& range)
{
    const SliderRow* row = FindSliderRow(id);
    // The range is left untouched for an unknown id; SetSlider relies on the false to skip its
    // limits.
    if (!row)
        return false;
    range.minimum = row->minimum;
    range.maximum = row->maximum;
    return true;
}

bool SliderPositionOf(int id, const ZentroJobSettings& s, int colorRange, int& position)
{
    const SliderRow* row = FindSliderRow(id);
    if (!row)
        return false;
    switch (row->kind) {
    case ScaleKind::kFactor:
        // Rounding is needed because 1.15 - 1.0 times 100 comes out just under 15 in floating
        // point, and truncation would show 14.
        position = RoundedPosition((s.*(row->factor) - 1.0) * row->steps, *row);
        break;
    case ScaleKind::kTolerance: {
        // 2.55 x 100 / 255 is 0.99999...: round to 1e-9 first, then truncate.
        const double exact = s.AlphaTolerance * 100.0 / 255.0;
        // Apart from that tiny correction fractions are cut, not rounded: a tolerance of 5 is 1.96
        // and shows as 1.
        position = HoldPosition(std::trunc(std::round(exact * 1e9) / 1e9), *row);
        break;
    }
    case ScaleKind::kChoke: {
        // A choke of 0.015625 inch is half a unit, so it lands on position 10.
        const Quantity ratio = s.UnderbaseChoke / ChokeUnit();
        position = RoundedPosition(ratio.GetValue() * 20.0, *row);
        break;
    }
    case ScaleKind::kColorRange:
        // An index outside the colour table shows 0 rather than reading past the array.
        position = ValidRange(colorRange) ? HoldPosition(s.UnderbaseColorAdjustment[colorRange], *row)
                                          : HoldPosition(0.0, *row);
        break;
    case ScaleKind::kInteger:
        position = HoldPosition(s.*(row->integer), *row);
        break;
    }
    return true;
}

// The position is stored as given, without applying the row's limits, so callers pass one already
// in range. False means either that nothing changed or that there was nowhere to store it.
bool StoreSliderPosition(int id, int position, ZentroJobSettings& s, int colorRange)
{
    const SliderRow* row = FindSliderRow(id);
    if (!row)
        return false;
    const double d = static_cast<double>(position);
    switch (row->kind) {
    case ScaleKind::kFactor:
        // Position 15 with 100 steps gives 1.15, which SliderPositionOf turns back into 15.
        return StoreValue(s.*(row->factor), d / row->steps + 1.0);
    case ScaleKind::kTolerance:
        return StoreValue(s.AlphaTolerance, d * 255.0 / 100.0);
    case ScaleKind::kChoke: {
        const Quantity choke(ChokeUnit().GetValue() * d / 20.0, ChokeUnit().GetUnit());
        // The unit is compared as well, so an equal choke held in another unit is still replaced
        // and counts as a change.
        if (s.UnderbaseChoke == choke && s.UnderbaseChoke.GetUnit() == choke.GetUnit())
            return false;
        s.UnderbaseChoke = choke;
        return true;
    }
    case ScaleKind::kColorRange:
        if (!ValidRange(colorRange))
            return false;
        return StoreValue(s.UnderbaseColorAdjustment[colorRange], static_cast<int32_t>(position));
    case ScaleKind::kInteger:
        return StoreValue(s.*(row->integer), static_cast<int32_t>(position));
    }
    return false;
}

} // namespace Velbrook

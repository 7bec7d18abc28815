#pragma once
// The sliders of the print settings panel and the job-setting values they
// stand for: one table that the panel's transfers and the design window's
// preview both use, so that a slider position means the same value on
// either side.
//
// Positions and values:
//   colour brightness, saturation, the underbase factors: position =
//     (value - 1) x 100, value = position / 100 + 1;
//   colour contrast: (value - 1) x 10, position / 10 + 1;
//   colour tolerance: position = AlphaTolerance x 100 / 255, value =
//     position x 255 / 100;
//   choke: position = choke / (1/32 inch) x 20, value = position x (1/32
//     inch) / 20 (a quantity in inches);
//   the colour-range adjustment, "Pure white" and "White adjustment": the
//     value itself (the range's entry of UnderbaseColorAdjustment).
// A position made from a value is rounded to the nearest integer, halves
// away from zero, except the tolerance, which is truncated after rounding
// to 1e-9 (so that 2.55 x 100 / 255 gives 1, not 0.99999...). Every position
// is held to the slider's range; a value that is not a number gives 0.
//
// Plain functions, no windows. Threads: any.

#include "jobsettings/job_settings.h"

namespace Velbrook {

struct SliderRange {
    int minimum = 0;
    int maximum = 0;
};

// The range of a slider of the panel by control id; false for an id that
// is not one of the table's sliders.
bool GetSliderRange(int id, SliderRange& range);

// The position that slider `id` shows for the settings (`colorRange` picks
// the entry of the colour-range adjustment; out of 0..6 gives 0); false for
// an unknown id.
bool SliderPositionOf(int id, const ZentroJobSettings& settings, int colorRange, int& position);

// Stores the value of position `position` of slider `id` into the settings;
// answers whether the stored value changed (false for an unknown id or an
// invalid colour range).
bool StoreSliderPosition(int id, int position, ZentroJobSettings& settings, int colorRange);

// The choke slider's unit: 1/32 inch for 20 positions.
const Quantity& ChokeUnit();

} // namespace Velbrook

#pragma once
// Units and rounding shared by the viewer and its items.

#include "core/quantity.h"

namespace Velbrook {
namespace Viewer {

// The viewer keeps its lengths in inches.
inline const Quantity::QUnit& InchUnit() { return Units::kInch; }

// Rounds a non-negative value to the nearest whole number, halves up.
inline int HalfUp(double v) { return static_cast<int>(v + 0.5); }

} // namespace Viewer
} // namespace Velbrook

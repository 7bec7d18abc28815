#pragma once
// Comparing resolutions of parts and layers.

#include <algorithm>
#include <cmath>

#include "core/dimension.h"
#include "core/quantity.h"

namespace Velbrook {
namespace PipelineDetail {

// True when both axes are the same number of dots per inch, to a millionth.
inline bool SameResolution(const Dimension& a, const Dimension& b)
{
    const auto same = [](double x, double y) { return std::abs(x - y) <= 1e-6 * std::max(1.0, std::abs(x)); };
    return same(a.GetHorizontalValue(Units::kDpi), b.GetHorizontalValue(Units::kDpi)) &&
           same(a.GetVerticalValue(Units::kDpi), b.GetVerticalValue(Units::kDpi));
}

} // namespace PipelineDetail
} // namespace Velbrook

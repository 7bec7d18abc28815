#pragma once
// Job settings of a swath job ("KT40") for the print road tests and
// bench_print_road: colour "Fine" at 600 dpi, underbase "Fine", narrow dots,
// two-bit halftones, the image at `position` on the 14 x 18 inch platen at
// `size`; the colour and underbase output profile the press profile at
// `profile`; no automatic crop.

#include <string>

#include "jobsettings/job_settings.h"

namespace RoadTest {

inline Velbrook::ZentroJobSettings SwathJobSettings(const std::string& profile, const Velbrook::Dimension& position,
                                                    const Velbrook::Dimension& size, uint32_t passes)
{
    using Velbrook::Dimension;
    const Velbrook::Quantity::QUnit dpi = Velbrook::Quantity::QUnit::DotsPerInch;
    Velbrook::ZentroJobSettings s;
    s.BaseModel = "KT40";
    s.PrinterResolution = Dimension(300, 300, dpi);
    s.PlatenSize = Dimension(14, 18, Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch));
    s.Resolution = Dimension(600, 600, dpi);
    s.UnderbaseResolution = Dimension(600, 600, dpi);
    s.DotSize = 3;
    s.UnderbaseDotSize = 3;
    s.ColorPasses = passes;
    s.UnderbasePasses = passes;
    s.HalftoneDepth = 2;
    s.Position = position;
    s.OutputSize = size;
    s.ICCHandling = Velbrook::ZentroJobSettings::kICCFromImage;
    s.ColorICCProfile = profile;
    s.UnderbaseICCProfile = profile;
    s.AutomaticallyCrop = false;
    return s;
}

} // namespace RoadTest

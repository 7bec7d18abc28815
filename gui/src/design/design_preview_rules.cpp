#include "gui/design/design_preview_rules.h"

namespace Velbrook {

namespace {
template <class T> bool Store(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}
} // namespace

bool ApplySliderValue(int id, int v, int channel, ZentroJobSettings& p, ZentroJobSettings* panel)
{
    const double d = static_cast<double>(v);
    switch (id) {
    case kColorBrightnessSlider: return Store(p.ColorBrightness, d / 100.0 + 1.0);
    case kColorContrastSlider: return Store(p.ColorContrast, d / 10.0 + 1.0);
    case kColorSaturationSlider: return Store(p.ColorSaturation, d / 100.0 + 1.0);
    case kAlphaToleranceSlider: return Store(p.AlphaTolerance, d * 255.0 / 100.0);
    case kUnderbaseBrightnessSlider: return Store(p.UnderbaseBrightness, d / 100.0 + 1.0);
    case kUnderbaseSaturationSlider: return Store(p.UnderbaseSaturation, d / 100.0 + 1.0);
    case kUnderbaseUnderDarkSlider: return Store(p.UnderbaseUnderDark, d / 100.0 + 1.0);
    case kUnderbaseUnderAlphaSlider: return Store(p.UnderbaseUnderAlpha, d / 100.0 + 1.0);
    case kUnderbaseChokeSlider: {
        const Quantity choke(0.03125 * d / 20.0, Quantity::QUnit(Quantity::Inch));
        if (p.UnderbaseChoke == choke && p.UnderbaseChoke.GetUnit() == choke.GetUnit())
            return false;
        p.UnderbaseChoke = choke;
        return true;
    }
    case kUnderbaseColorAdjustmentSlider:
        if (channel < 0 || channel >= ZentroJobSettings::kColorCount)
            return false;
        if (panel)
            panel->UnderbaseColorAdjustment[channel] = v;
        return Store(p.UnderbaseColorAdjustment[channel], static_cast<int32_t>(v));
    case kUnderbaseWhiteAdjustmentSlider:
        if (panel)
            panel->UnderbaseAdjustmentForWhite = v;
        return Store(p.UnderbaseAdjustmentForWhite, static_cast<int32_t>(v));
    case kHighlightWhiteAdjustmentSlider:
        if (panel)
            panel->HighlightAdjustmentForWhite = v;
        return Store(p.HighlightAdjustmentForWhite, static_cast<int32_t>(v));
    default: return false;
    }
}

bool TextileForUnderbase(bool ticked, const Rgb& current, bool& changedToBlack, Rgb& out)
{
    const Rgb white{{255, 255, 255}}, black{{0, 0, 0}};
    if (ticked) {
        if (current == white) {
            out = black;
            changedToBlack = true;
            return true;
        }
        return false;
    }
    const bool turnBack = changedToBlack && current == black;
    changedToBlack = false;
    if (turnBack) {
        out = white;
        return true;
    }
    return false;
}

int ViewSetIndex(bool underbase, bool underbaseOnly)
{
    if (!underbase)
        return 0;
    return underbaseOnly ? 2 : 1;
}

} // namespace Velbrook

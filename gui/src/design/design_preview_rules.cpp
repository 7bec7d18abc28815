#include "gui/design/design_preview_rules.h"

#include "gui/printsettings/slider_scales.h"

namespace Velbrook {

bool ApplySliderValue(int id, int v, int channel, ZentroJobSettings& p, ZentroJobSettings* panel)
{
    // The three adjustments the panel keeps itself (the transfers do not
    // read them back) are stored in the panel's settings too.
    if (panel && (id == kUnderbaseColorAdjustmentSlider || id == kUnderbaseWhiteAdjustmentSlider ||
                  id == kHighlightWhiteAdjustmentSlider))
        StoreSliderPosition(id, v, *panel, channel);
    return StoreSliderPosition(id, v, p, channel);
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

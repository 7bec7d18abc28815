#pragma once
// How the print settings' controls change the design preview: the slider
// conversions into the preview's job settings, the black-textile rule of
// the white underbase, the view set chosen by the underbase check boxes and
// the render timer of a dragged slider.
//
// Plain parts without a display; the window's handlers call them.
// Threads: main thread.

#include <functional>

#include "gui/design/design_files.h"
#include "gui/printsettings/print_settings.h"
#include "jobsettings/job_settings.h"

namespace Velbrook {

// Identifiers of the print settings' sliders (the panel's ids).
enum SliderId : int {
    kColorBrightnessSlider = ID_PS_BRIGHTNESS,
    kColorContrastSlider = ID_PS_CONTRAST,
    kColorSaturationSlider = ID_PS_SATURATION,
    kAlphaToleranceSlider = ID_PS_TOLERANCE,
    kUnderbaseBrightnessSlider = ID_PS_WHITE_BRIGHTNESS,
    kUnderbaseSaturationSlider = ID_PS_WHITE_SATURATION,
    kUnderbaseUnderDarkSlider = ID_PS_UNDER_DARK,
    kUnderbaseUnderAlphaSlider = ID_PS_UNDER_ALPHA,
    kUnderbaseChokeSlider = ID_PS_CHOKE,
    kUnderbaseColorAdjustmentSlider = ID_PS_COLOR_RANGE_ADJUSTMENT,
    kUnderbaseWhiteAdjustmentSlider = ID_PS_PURE_WHITE,
    kHighlightWhiteAdjustmentSlider = ID_PS_HIGHLIGHT_WHITE,
};

// Stores slider value `v` of slider `id` in the preview's settings through
// the panel's slider table (slider_scales.h) (and,
// for the three adjustments the panel keeps, in the panel's settings when
// given); `channel` is the channel choice's selection. Answers whether the
// preview's value changed; false for an unknown slider.
bool ApplySliderValue(int id, int v, int channel, ZentroJobSettings& preview, ZentroJobSettings* panel = nullptr);

// The textile colour when "Enable white underbase" is switched: ticking it
// on a white textile gives black and remembers that; unticking it gives
// white again when the remembered change still shows black. False when the
// colour stays.
bool TextileForUnderbase(bool ticked, const Rgb& current, bool& changedToBlack, Rgb& out);

// The view set of the underbase check boxes: 0 without underbase, 1 with
// underbase and colour, 2 underbase only.
int ViewSetIndex(bool underbase, bool underbaseOnly);

// The render timer of a dragged slider: a thumb movement restarts a one-shot
// timer of 1000 ms, a release or a changed value stops it and renders at
// once; the timer's firing renders.
class SliderRenderTimer {
public:
    static constexpr int kMilliseconds = 1000;
    // start(ms) starts the one-shot timer anew, stop() stops it, render()
    // renders the preview.
    SliderRenderTimer(std::function<void(int)> start, std::function<void()> stop, std::function<void()> render)
        : m_start(std::move(start)), m_stop(std::move(stop)), m_render(std::move(render)) {}
    void OnThumbTrack() { m_start(kMilliseconds); }
    void OnReleaseOrChanged()
    {
        m_stop();
        m_render();
    }
    void OnTimer() { m_render(); }

private:
    std::function<void(int)> m_start;
    std::function<void()> m_stop;
    std::function<void()> m_render;
};

} // namespace Velbrook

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
#include "jobsettings/job_settings.h"

namespace Velbrook {

// Identifiers of the print settings' sliders.
enum SliderId : int {
    kColorBrightnessSlider = 20033,
    kColorContrastSlider = 20035,
    kColorSaturationSlider = 20037,
    kAlphaToleranceSlider = 20044,
    kUnderbaseBrightnessSlider = 20054,
    kUnderbaseSaturationSlider = 20056,
    kUnderbaseUnderDarkSlider = 20058,
    kUnderbaseUnderAlphaSlider = 20060,
    kUnderbaseChokeSlider = 20063,
    kUnderbaseColorAdjustmentSlider = 20066,
    kUnderbaseWhiteAdjustmentSlider = 20068,
    kHighlightWhiteAdjustmentSlider = 20088,
};

// Stores slider value `v` of slider `id` in the preview's settings (and,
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

#pragma once
// The design preview's render parameters and the rules around them: the
// additional render-parameter part that carries the design's job settings
// and references to the image document and the input and display ICC
// profiles (ZentroImage::MyParams), the conversion between the settings'
// image background and the viewer's alpha handling, the view keys and the
// view lists a render produces, copy on write of parameter records, the
// item resolution of a placed file and the preview's own re-render test.
//
// Plain parts without a display: tests drive them directly.
//
// Threads: parameter records are changed on the main thread on private
// copies (MakeUnique) and read by the render thread; the referenced
// document and profile records are shared, never copied.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/dimension.h"
#include "jobsettings/job_settings.h"
#include "widgets/viewer_params.h"

namespace Velbrook {

namespace Image { class ImageAPI; }

// An ICC profile as the design window keeps it: the file it came from
// (empty for a profile embedded in an image), its bytes and their count.
struct ICCProfile {
    std::string name;
    std::shared_ptr<std::vector<unsigned char>> data;
    std::size_t size = 0;

    ICCProfile() = default;
    ICCProfile(std::string n, std::shared_ptr<std::vector<unsigned char>> bytes, std::size_t count)
        : name(std::move(n)), data(std::move(bytes)), size(count) {}
};
using ICCProfilePtr = std::shared_ptr<ICCProfile>;

// The view keys of the design preview (registered strings; equal texts are
// the same key everywhere in the process).
namespace DesignViews {
const Viewer::Key& Main();                    // "main": the colour layer
const Viewer::Key& BackingWhite();            // "backing white": the underbase layer
const Viewer::Key& Highlight();               // "highlight"
const Viewer::Key& Combined();                // "combined"
const Viewer::Key& ColorUnderbase();          // "color & underbase"
const Viewer::Key& ColorCombined();           // "color & combined"
const Viewer::Key& UnderbaseCombined();       // "underbase & combined"
const Viewer::Key& ColorUnderbaseCombined();  // "color, underbase, & combined"
const Viewer::Key& WhiteScreen();             // "white (screen blend)"
const Viewer::Key& UnderbaseWhiteScreen();    // "underbase & white (screen blend)"

// The views a render of these settings produces: with the underbase only,
// with underbase and colour, or colour only; "highlight" only when the
// highlight is generated.
std::vector<Viewer::Key> ForSettings(const ZentroJobSettings& settings);
} // namespace DesignViews

// The additional part of the preview's render parameters.
class ZentroImageParams : public ZentroJobSettings, public Viewer::RenderParams::Additional {
public:
    // Default job settings, the document, no profiles.
    explicit ZentroImageParams(const std::shared_ptr<Image::ImageAPI>& document);
    // A copy of the settings, no document, no profiles.
    explicit ZentroImageParams(const ZentroJobSettings& settings);
    ZentroImageParams(const ZentroImageParams& other);
    ~ZentroImageParams() override;

    // Equal when the document and both profile records are the very same
    // objects and the job settings are equal; another part type throws
    // std::bad_cast.
    bool IsEqual(const Viewer::RenderParams::Additional& other) const override;
    std::shared_ptr<Viewer::RenderParams::Additional> Clone() const override;

    // The input profile in use: set by the window, and by the render thread
    // when it loads the embedded or chosen profile, so that later renders of
    // these parameters reuse it; read by both. Guarded by a lock of its own.
    ICCProfilePtr GetInputProfile() const;
    void SetInputProfile(const ICCProfilePtr& profile);

    std::shared_ptr<Image::ImageAPI> m_pDocument;
    ICCProfilePtr m_pDisplayProfile;

private:
    mutable std::mutex m_inputProfileLock;
    ICCProfilePtr m_pInputProfile;
};

// The record's ZentroImageParams, or null.
ZentroImageParams* GetImageParams(const Viewer::RenderParams* params);

// Image background (job setting) <-> viewer alpha handling: 0..3 map to
// kOpaque..kBorderColor, -1 to -1; any other value asserts "0" and gives -1.
Viewer::AlphaHandling Convert(ZentroJobSettings::ImageBackgroundCode value);
ZentroJobSettings::ImageBackgroundCode Convert(Viewer::AlphaHandling value);
Viewer::AlphaHandling BackgroundToAlpha(int32_t imageBackground);
int32_t AlphaToBackground(int alphaHandling);

// Copy on write before a change: nothing when `p` is the only owner, a copy
// when shared, new default parameters when null.
template <class T> void MakeUnique(std::shared_ptr<T>& p)
{
    if (!p)
        p = std::make_shared<T>();
    else if (p.use_count() > 1)
        p = std::make_shared<T>(*p);
}
// A null display parameter set becomes one without views, rotation 0 and
// transparency handling 1 (use alpha).
template <> void MakeUnique<Viewer::DisplayParams>(std::shared_ptr<Viewer::DisplayParams>& p);

// The item resolution divisor of a raster file: the smallest n >= 1 for
// which width / n and height / n are at most 2000 pixels.
int ItemResolutionDivisor(double widthPixels, double heightPixels);
// The preview's largest side in pixels.
constexpr int kMaxPreviewSide = 2000;
// The resolution of PDF and other non-raster documents (pixels per inch).
constexpr double kVectorPreviewDpi = 150.0;

// The design preview's own re-render test on the new parameters `n` and the
// previous render's `p`; `rasterTest` is the raster's own test, asked when
// the preview's checks leave the decision to it.
bool PreviewNeedsRender(const Viewer::RenderParams* n, const Viewer::RenderParams* p,
                        const std::function<bool()>& rasterTest);

} // namespace Velbrook

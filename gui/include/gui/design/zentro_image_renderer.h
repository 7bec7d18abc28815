#pragma once
// The design preview's render: runs the placed file's image document
// through the preview stages ("Loader", "Alpha creator", "Highlight
// creator", "Resizer", "Adjuster", the two colour conversions, "White
// creator", "White preview creator", "Resampler", "Preview creator",
// "Bitmap creator") at preview resolution and turns the results into the
// layer images "main", "backing white" and "highlight" of the item's image
// holder, which then composes the views.
//
// All layer work happens in a private copy of the holder; the item's
// holder is written once, under its exclusive layer lock. The first render
// loads the file (state 1, CMYK at the item resolution); later renders
// start again from state 1.
//
// Headless: no display is needed; tests render real files.
// Threads: the render thread (one render at a time per renderer).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"
#include "gui/design/zentro_image_params.h"
#include "widgets/image_holder.h"

namespace Velbrook {

namespace Image { class ICC; }

// What the render needs of the item besides its parameters.
struct PreviewTarget {
    Viewer::ImageHolder* holder = nullptr;   // the item's displayed holder
    // The item's embedded profile (read and set under the item's lock).
    std::function<ICCProfilePtr()> getEmbeddedProfile;
    std::function<void(const ICCProfilePtr&)> setEmbeddedProfile;
    // Composes the item's holder with the viewer's medium colours; false
    // when the viewer is gone (nothing composed).
    std::function<bool(Viewer::ImageHolder&)> compose;
};

class PreviewRenderer {
public:
    PreviewRenderer() = default;

    // Renders; true when the holder got new layers. `params` must carry a
    // ZentroImageParams with a document.
    bool Render(const std::shared_ptr<Viewer::RenderParams>& params, const PreviewTarget& target,
                Progress::Worker& worker);

    // The stages the last render ran, in order (for tests and logs).
    const std::vector<std::string>& GetStagesRun() const { return m_stagesRun; }
    // The number of ApplyICC operations the last render ran.
    int GetIccConversions() const { return m_iccConversions; }
    // Whether the last render failed because the file did not load (the
    // item then has nothing to show, and never will).
    bool LoadFailed() const { return m_loadFailed; }

private:
    bool RenderStages(const std::shared_ptr<Viewer::RenderParams>& params, const PreviewTarget& target,
                      Progress::Worker& worker);

    Viewer::Bytes m_white;
    Viewer::Bytes m_highlight;
    int m_highlightLevel = -1;
    std::vector<std::string> m_stagesRun;
    int m_iccConversions = 0;
    bool m_loadFailed = false;
};

// The highlight level of "HighlightAdjustmentForWhite": v x 255 / 100.
int HighlightLevel(int adjustment);
// The pixel of an alpha point given as fractions of the image (0..1) on an
// image of width x height pixels.
void AlphaPointPixel(const Dimension& point, int width, int height, int& x, int& y);
// A device link with Little CMS: input -> printer -> printer -> display,
// RGB 16 bits out, perceptual, version 4.0; empty when a step fails.
std::shared_ptr<Image::ICC> MakeProofLink(const Image::ICC& input, const Image::ICC& printer,
                                          const Image::ICC& display);

} // namespace Velbrook

#pragma once
// The image holder of a raster item: the layer images a renderer computed
// (an RGB buffer per layer and, per alpha handling, an alpha buffer), held
// unrotated and rotated to the item's rotation in quarter turns, and the
// views composed from them by blending the layers over the view's medium
// colour.
//
// Buffers are shared byte vectors; images wrap them without copying.
// Composition produces wxImage objects (no display needed) on the render
// thread; the viewer turns a composed view into a wxBitmap on the main
// thread and caches it.
//
// Lock order: the holder's layer lock, then its composition lock (both
// after the viewer's item list and the item).
//
// Bad input: empty or short buffers throw std::out_of_range, rotations that
// are not quarter turns and unknown blend modes leave pixels unchanged, and
// images larger than kMaxSide pixels a side are refused.

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <wx/colour.h>
#include <wx/image.h>

#include "widgets/viewer_params.h"

namespace Velbrook {
namespace Viewer {

using Bytes = std::shared_ptr<std::vector<unsigned char>>;

// Medium colour per view key; the empty key holds the default.
using MediumColours = std::map<Key, wxColour>;

constexpr int kMaxSide = 32768;

// A w x h image of `channels` bytes per pixel rotated clockwise by a
// quarter-turn multiple; the size of the result in outW, outH.
Bytes RotateBuffer(const unsigned char* data, int w, int h, int channels, int degrees, int& outW, int& outH);

// Per-pixel blends, 8-bit integer arithmetic, divisions truncating.
// `a` = (int)(opacity x 255 + 0.5); alpha (may be null) weighs each pixel.
// The first layer is blended over the colour; a further one over `result`.
void BlendFirst(const unsigned char* rgb, const unsigned char* alpha, std::size_t pixels, int a, int mode,
                const unsigned char colour[3], unsigned char* result);
void BlendOver(const unsigned char* rgb, const unsigned char* alpha, std::size_t pixels, int a, int mode,
               unsigned char* result);
// The weight byte of an opacity.
int OpacityWeight(double opacity);

class ImageHolder {
public:
    struct HandlingImage {
        std::shared_ptr<RenderParams> params;
        Bytes alpha;            // may be null
        int degrees = 0;        // rotation of the displayed buffers
        Bytes shownRgb;         // rotated RGB (the layer's own when 0)
        Bytes shownAlpha;       // rotated alpha
        int shownW = 0, shownH = 0;
    };
    struct Layer {
        Bytes rgb;
        int width = 0, height = 0;
        std::map<int, HandlingImage> handlings;
        bool changed = false;
    };
    struct ComposedView {
        int handling = kOpaque;
        wxColour medium;
        wxImage image;
        Bytes keepRgb, keepAlpha;  // the buffers a shared image wraps
    };

    ImageHolder() = default;
    // A copy for a renderer: display parameters, layers and composed views
    // (buffers shared), no rendered layers, updated views or composition
    // parameters.
    ImageHolder(const ImageHolder& other);
    ImageHolder& operator=(const ImageHolder&) = delete;

    void SetDisplayParams(const std::shared_ptr<DisplayParams>& params);
    // Stores the parameters when they differ from the stored ones (or none
    // are stored); answers whether they were stored.
    bool SetDisplayParamsIfChanged(const std::shared_ptr<DisplayParams>& params);
    std::shared_ptr<DisplayParams> GetDisplayParams() const;

    void SetLayerImage(const Key& layer, const Bytes& rgb, int width, int height,
                       const std::shared_ptr<RenderParams>& params);
    void SetLayerAlpha(const Key& layer, int handling, const Bytes& alpha, const std::shared_ptr<RenderParams>& params);
    // Re-rotates every handling image (exclusive layer lock); false for a
    // rotation that is not a quarter turn.
    bool SetRotation(int degrees);
    int GetRotation() const;

    // Composes the views of the first available handling image's render
    // parameters over the medium colours (view key -> colour; the empty key
    // is the default).
    void Compose(const MediumColours& mediumColours, bool useAlphaHandling);

    // Copies of the displayed (rotated) image of a layer for a handling
    // (-1: the display alpha handling), and of a composed view.
    bool GetLayerImage(wxImage& out, const Key& layer, int handling) const;
    bool GetViewImage(wxImage& out, const Key& view) const;
    // Counts the compositions (the viewer's bitmap cache follows it).
    uint64_t GetCompositionSerial() const;
    // The handling and medium colour of the first composed view; false
    // when nothing is composed.
    bool GetFirstComposed(int& handling, wxColour& medium) const;
    // Whether the first layer has an image for the handling, and one with
    // a non-empty alpha channel.
    bool FirstLayerHasHandling(int handling) const;
    bool FirstLayerHasAlpha(int handling) const;

    std::vector<Key> GetUpdatedViews() const;
    bool GetComposedView(const Key& view, ComposedView& out) const;
    std::shared_ptr<RenderParams> GetCompositionParams() const;
    bool GetPixelColour(const Key& layer, int x, int y, unsigned char& r, unsigned char& g, unsigned char& b) const;
    bool HasLayers() const;
    bool LayerHasHandling(const Key& layer, int handling) const;
    bool AllLayersHaveHandling(int handling) const;
    std::size_t LayerCount() const;

private:
    static bool Rotate(const Layer& layer, HandlingImage& image, int degrees);

    mutable std::shared_mutex m_layerLock;
    std::shared_ptr<DisplayParams> m_pDisplayParams;
    std::vector<Key> m_renderedLayers;
    std::map<Key, Layer> m_layers;

    mutable std::shared_mutex m_compositionLock;
    std::vector<Key> m_updatedViews;
    std::map<Key, ComposedView> m_composed;
    std::shared_ptr<RenderParams> m_pCompositionParams;
    uint64_t m_compositionSerial = 0;
};

} // namespace Viewer
} // namespace Velbrook

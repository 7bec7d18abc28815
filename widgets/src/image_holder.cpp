/*
 * Keeps the image layers of a viewer and blends them into one picture per view. Layers come in
 * through SetLayerImage and SetLayerAlpha and are turned to the current rotation on arrival;
 * Compose then blends those that each view lists. m_layerLock guards layers and display
 * parameters, m_compositionLock the finished results, so reading a finished view need not wait for
 * a running blend. Compose takes the layer lock first, and code that needs both must keep this
 * order. Pixel buffers are shared by pointer and replaced, not altered.
 */
#include "widgets/image_holder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace Velbrook {
namespace Viewer {
namespace {

// The pixel loops do no bounds checks of their own, so a short buffer has to be refused here,
// before it is stored. A longer one passes and its tail is not used.
void CheckBuffer(const Bytes& data, std::size_t needed)
{
    if (!data || data->empty() || data->size() < needed)
        throw std::out_of_range("layer data is empty or shorter than the image");
}

// Both sides must lie between 1 and kMaxSide, as buffer sizes are computed from them.
void CheckSize(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        throw std::out_of_range("layer image size out of range");
}

// One channel: the blend of source s over destination d (normal 0, screen
// 1, multiply 2), weighted by e of 255. The mode is a template argument so
// that the pixel loops below are made once per mode, without a switch per
// channel.
// Every value is 0 to 255, so the arithmetic is unsigned (the truncating
// divisions give the same results without sign corrections).
template <int Mode>
inline unsigned char Mix(unsigned d, unsigned s, unsigned e)
{
    // With d = 100, s = 200 and e = 255, normal gives 200, screen 255 - 55 * 155 / 255 = 222 and
    // multiply 20000 / 255 = 78. With e = 128, normal gives (100 * 127 + 200 * 128) / 255 = 150.
    const unsigned t = Mode == 0 ? s : Mode == 1 ? 255u - (255u - s) * (255u - d) / 255u : s * d / 255u;
    return static_cast<unsigned char>((d * (255u - e) + t * e) / 255u);
}

// Blends over the plain colour c and does not read result, which may therefore be fresh memory.
// Each pixel is written, also where the weight is 0.
template <int Mode>
void BlendFirstIn(const unsigned char* rgb, const unsigned char* alpha, std::size_t pixels, int a,
                  const unsigned char c[3], unsigned char* result)
{
    // Weight 0 is left to the general loop, which writes the medium colour for it.
    if (!alpha && a != 0) {
        // One weight for every channel: a flat loop over the bytes.
        const unsigned char* __restrict from = rgb;
        // __restrict promises the compiler that source and result do not overlap, so a caller must
        // not pass one buffer as both.
        unsigned char* __restrict to = result;
        for (std::size_t i = 0; i < pixels; ++i, from += 3, to += 3) {
            to[0] = Mix<Mode>(c[0], from[0], a);
            to[1] = Mix<Mode>(c[1], from[1], a);
            to[2] = Mix<Mode>(c[2], from[2], a);
        }
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3, result += 3) {
        // The pixel's alpha is scaled by the weight of the layer: 128 with a = 128 gives 16384 /
        // 255 = 64.
        const unsigned e = alpha ? alpha[i] * static_cast<unsigned>(a) / 255u : static_cast<unsigned>(a);
        if (e == 0) {
            result[0] = c[0], result[1] = c[1], result[2] = c[2];
            continue;
        }
        result[0] = Mix<Mode>(c[0], rgb[0], e);
        result[1] = Mix<Mode>(c[1], rgb[1], e);
        result[2] = Mix<Mode>(c[2], rgb[2], e);
    }
}

// Blends over what result already holds, so BlendFirstIn must have filled these pixels before.
// Weight 0 leaves a pixel as it is.
template <int Mode>
void BlendOverIn(const unsigned char* rgb, const unsigned char* alpha, std::size_t pixels, int a,
                 unsigned char* result)
{
    if (!alpha) {
        if (a == 0)
            return;
        // One weight for every channel: a flat loop over the bytes.
        const unsigned char* __restrict from = rgb;
        unsigned char* __restrict to = result;
        const std::size_t bytes = pixels * 3;
        for (std::size_t i = 0; i < bytes; ++i)
            to[i] = Mix<Mode>(to[i], from[i], a);
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3, result += 3) {
        const unsigned e = alpha ? alpha[i] * static_cast<unsigned>(a) / 255u : static_cast<unsigned>(a);
        if (e == 0)
            continue;
        result[0] = Mix<Mode>(result[0], rgb[0], e);
        result[1] = Mix<Mode>(result[1], rgb[1], e);
        result[2] = Mix<Mode>(result[2], rgb[2], e);
    }
}

} // namespace

// Rounds to the nearest weight: 0.5 gives 127.5 + 0.5 = 128. The first test is written as a
// negation because NaN fails every comparison and so ends at 0.
int OpacityWeight(double opacity)
{
    // Opacities outside 0 to 1 (and NaN) are held to the range.
    if (!(opacity > 0.0))
        return 0;
    if (opacity >= 1.0)
        return 255;
    return static_cast<int>(opacity * 255.0 + 0.5);
}

namespace {

// Colour and alpha buffers have 3 and 1 channels and get plain assignments, which spares a memcpy
// with a variable length for each pixel.
inline void CopyPixel(unsigned char* d, const unsigned char* s, int ch)
{
    if (ch == 3) {
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else if (ch == 1) {
        d[0] = s[0];
    } else {
        std::memcpy(d, s, static_cast<std::size_t>(ch));
    }
}

// Quarter turns go tile by tile, so that the columns written stay in the
// cache while a tile's rows are read.
constexpr int kRotateTile = 32;

} // namespace

// Turns clockwise into a new buffer and leaves src alone. src must hold w * h * ch bytes, and
// degrees must already be reduced to 0, 90, 180 or 270; another value gives an unturned copy. For
// 90 degrees, an image 3 wide and 2 high becomes 2 wide and 3 high: pixel (0, 0) goes to row 0,
// column 1, and pixel (2, 1) to row 2, column 0.
Bytes RotateBuffer(const unsigned char* src, int w, int h, int ch, int degrees, int& outW, int& outH)
{
    const std::size_t n = static_cast<std::size_t>(w) * h * ch;
    auto out = std::make_shared<std::vector<unsigned char>>(n);
    unsigned char* dst = out->data();
    const std::size_t stride = static_cast<std::size_t>(h) * ch;   // a destination row of a quarter turn
    switch (degrees) {
    case 90:
    case 270:
        outW = h, outH = w;
        // 90: source (x, y) goes to destination row x, column h - 1 - y;
        // 270: to destination row w - 1 - x, column y.
        for (int ty = 0; ty < h; ty += kRotateTile) {
            const int yEnd = std::min(h, ty + kRotateTile);
            for (int tx = 0; tx < w; tx += kRotateTile) {
                const int xEnd = std::min(w, tx + kRotateTile);
                for (int y = ty; y < yEnd; ++y) {
                    // One step to the right in the source is one row down in the result for 90
                    // degrees and one row up for 270, which is why the stride is added in one
                    // branch and subtracted in the other.
                    const unsigned char* s = src + (static_cast<std::size_t>(y) * w + tx) * ch;
                    if (degrees == 90) {
                        unsigned char* d = dst + (static_cast<std::size_t>(tx) * h + (h - 1 - y)) * ch;
                        for (int x = tx; x < xEnd; ++x, s += ch, d += stride)
                            CopyPixel(d, s, ch);
                    } else {
                        unsigned char* d = dst + (static_cast<std::size_t>(w - 1 - tx) * h + y) * ch;
                        for (int x = tx; x < xEnd; ++x, s += ch, d -= stride)
                            CopyPixel(d, s, ch);
                    }
                }
            }
        }
        break;
    case 180:
        outW = w, outH = h;
        // A half turn reverses the order of the pixels: of 6, pixel 0 goes to place 5. The
        // channels within a pixel keep their order.
        for (std::size_t i = 0, total = static_cast<std::size_t>(w) * h; i < total; ++i)
            CopyPixel(dst + (total - 1 - i) * ch, src + i * ch, ch);
        break;
    default:
        outW = w, outH = h;
        std::memcpy(dst, src, n);
        break;
    }
    return out;
}

// Chooses the loop once per call. a is a weight from 0 to 255 as OpacityWeight gives it; rgb has
// three bytes per pixel, alpha has one, and a null alpha means that a alone decides.
void BlendFirst(const unsigned char* rgb, const unsigned char* alpha, std::size_t pixels, int a, int mode,
                const unsigned char c[3], unsigned char* result)
{
    switch (mode) {
    case 0: BlendFirstIn<0>(rgb, alpha, pixels, a, c, result); break;
    case 1: BlendFirstIn<1>(rgb, alpha, pixels, a, c, result); break;
    case 2: BlendFirstIn<2>(rgb, alpha, pixels, a, c, result); break;
    default:
        // An unknown mode leaves the medium.
        for (std::size_t i = 0; i < pixels; ++i, result += 3)
            result[0] = c[0], result[1] = c[1], result[2] = c[2];
        break;
    }
}

// Takes the same arguments as BlendFirst without a medium, since the pixels in result play that
// part.
void BlendOver(const unsigned char* rgb, const unsigned char* alpha, std::size_t pixels, int a, int mode,
               unsigned char* result)
{
    switch (mode) {
    case 0: BlendOverIn<0>(rgb, alpha, pixels, a, result); break;
    case 1: BlendOverIn<1>(rgb, alpha, pixels, a, result); break;
    case 2: BlendOverIn<2>(rgb, alpha, pixels, a, result); break;
    default: break;   // an unknown mode leaves the pixels unchanged
    }
}

// Copies the maps but not the pixels, which both holders then share. The list of updated views,
// the composition parameters and the serial are not taken over. The two locks are held one after
// the other, so neither is waited for while holding the other.
ImageHolder::ImageHolder(const ImageHolder& other)
{
    {
        std::shared_lock<std::shared_mutex> lock(other.m_layerLock);
        m_pDisplayParams = other.m_pDisplayParams;
        m_layers = other.m_layers;
    }
    std::shared_lock<std::shared_mutex> lock(other.m_compositionLock);
    m_composed = other.m_composed;
}

// Only stores the parameters. Layers keep their present turn until Compose or another setter
// brings them to the new rotation.
void ImageHolder::SetDisplayParams(const std::shared_ptr<DisplayParams>& params)
{
    std::unique_lock<std::shared_mutex> lock(m_layerLock);
    m_pDisplayParams = params;
}

// Compares the contents, so an equal set in another object is no change, and neither is null after
// null. The caller learns from the result whether there is anything to redo.
bool ImageHolder::SetDisplayParamsIfChanged(const std::shared_ptr<DisplayParams>& params)
{
    std::unique_lock<std::shared_mutex> lock(m_layerLock);
    if (m_pDisplayParams && params && *m_pDisplayParams == *params)
        return false;
    if (!m_pDisplayParams && !params)
        return false;
    m_pDisplayParams = params;
    return true;
}

std::shared_ptr<DisplayParams> ImageHolder::GetDisplayParams() const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    return m_pDisplayParams;
}

int ImageHolder::GetRotation() const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    return m_pDisplayParams ? m_pDisplayParams->rotation : 0;
}

// Works from the layer's unturned buffers each time, so turns do not add up: 90 after 90 is still
// 90. The layer must have its rgb, and m_layerLock must be held for writing. An angle that is no
// multiple of 90 leaves the image unchanged.
bool ImageHolder::Rotate(const Layer& layer, HandlingImage& image, int degrees)
{
    if (degrees % 90 != 0)
        return false;
    // In C++ the remainder keeps the sign, so 360 is added before the second one: -90 becomes 270,
    // and 450 becomes 90.
    degrees = ((degrees % 360) + 360) % 360;
    image.degrees = degrees;
    // Without a turn the source buffers are shared, not copied.
    if (degrees == 0) {
        image.shownRgb = layer.rgb;
        image.shownAlpha = image.alpha;
        image.shownW = layer.width;
        image.shownH = layer.height;
        return true;
    }
    image.shownRgb = RotateBuffer(layer.rgb->data(), layer.width, layer.height, 3, degrees, image.shownW, image.shownH);
    int w, h;
    image.shownAlpha = image.alpha ? RotateBuffer(image.alpha->data(), layer.width, layer.height, 1, degrees, w, h)
                                   : Bytes();
    return true;
}

// Stores the pointer, not a copy, so the bytes must not change afterwards. Both checks come before
// the lock and before the layer is created, so a call they refuse leaves no trace.
void ImageHolder::SetLayerImage(const Key& key, const Bytes& rgb, int width, int height,
                                const std::shared_ptr<RenderParams>& params)
{
    CheckSize(width, height);
    CheckBuffer(rgb, static_cast<std::size_t>(width) * height * 3);
    std::unique_lock<std::shared_mutex> lock(m_layerLock);
    const int rotation = m_pDisplayParams ? m_pDisplayParams->rotation : 0;
    Layer& layer = m_layers[key];
    layer.changed = true;
    // At another size the old alpha and turned buffers no longer fit. At the same size they stay,
    // so a new image keeps the alpha set earlier.
    if (layer.rgb && (layer.width != width || layer.height != height))
        layer.handlings.clear();
    layer.rgb = rgb;
    layer.width = width;
    layer.height = height;
    const int handling = params ? params->alphaHandling : kOpaque;
    layer.handlings[handling].params = params;
    // The handlings of a layer share its colours, so the new image has to reach each of them and
    // not just the one that params names.
    for (auto& entry : layer.handlings) {
        HandlingImage& image = entry.second;
        if (image.alpha && image.alpha->size() < static_cast<std::size_t>(width) * height)
            image.alpha.reset();  // made for another size
        Rotate(layer, image, rotation);
    }
    // Lists a key once, at the place of its first arrival.
    if (std::find(m_renderedLayers.begin(), m_renderedLayers.end(), key) == m_renderedLayers.end())
        m_renderedLayers.push_back(key);
}

// Needs an earlier SetLayerImage for the key, because the size comes from there; without it the
// call throws. Other handlings of the layer are left as they are.
void ImageHolder::SetLayerAlpha(const Key& key, int handling, const Bytes& alpha,
                                const std::shared_ptr<RenderParams>& params)
{
    std::unique_lock<std::shared_mutex> lock(m_layerLock);
    auto it = m_layers.find(key);
    if (it == m_layers.end() || !it->second.rgb)
        throw std::out_of_range("alpha for a layer without image");
    Layer& layer = it->second;
    CheckBuffer(alpha, static_cast<std::size_t>(layer.width) * layer.height);
    HandlingImage& image = layer.handlings[handling];
    image.params = params;
    image.alpha = alpha;
    Rotate(layer, image, m_pDisplayParams ? m_pDisplayParams->rotation : 0);
    layer.changed = true;
}

bool ImageHolder::SetRotation(int degrees)
{
    int normalised;
    if (degrees % 90 != 0)
        return false;
    normalised = ((degrees % 360) + 360) % 360;
    std::unique_lock<std::shared_mutex> lock(m_layerLock);
    if (!m_pDisplayParams)
        m_pDisplayParams = std::make_shared<DisplayParams>();
    if (m_pDisplayParams->rotation != normalised) {
        // GetDisplayParams hands out this object, and its users read it without the lock. A
        // changed copy takes its place so that they do not see it alter.
        auto copy = std::make_shared<DisplayParams>(*m_pDisplayParams);
        copy->rotation = normalised;
        m_pDisplayParams = copy;
    }
    // Looks at one handling only before skipping the loop; Compose compares the angle of each
    // handling it uses.
    if (!m_layers.empty() && !m_layers.begin()->second.handlings.empty() &&
        m_layers.begin()->second.handlings.begin()->second.degrees == normalised)
        return true;
    for (auto& layer : m_layers)
        for (auto& entry : layer.second.handlings)
            Rotate(layer.second, entry.second, normalised);
    return true;
}

// Holds the layer lock for writing throughout, since late turns alter the layers, and takes the
// composition lock just to publish. Without layers, display parameters or render parameters for
// the chosen handling it returns, and the earlier results stay.
void ImageHolder::Compose(const MediumColours& colours, bool useAlphaHandling)
{
    std::unique_lock<std::shared_mutex> lock(m_layerLock);
    if (m_layers.empty() || !m_pDisplayParams)
        return;
    const int h = useAlphaHandling ? m_pDisplayParams->alphaHandling : kOpaque;
    std::shared_ptr<RenderParams> params;
    // The first layer found with this handling supplies the render parameters, and with them the
    // list of views to build.
    for (auto& layer : m_layers) {
        auto found = layer.second.handlings.find(h);
        if (found != layer.second.handlings.end()) {
            params = found->second.params;
            break;
        }
    }
    if (!params)
        return;
    // Catches up with a rotation that came through SetDisplayParams, which does not turn any
    // layer.
    for (auto& layer : m_layers) {
        auto found = layer.second.handlings.find(h);
        if (found != layer.second.handlings.end() && found->second.degrees != m_pDisplayParams->rotation)
            Rotate(layer.second, found->second, m_pDisplayParams->rotation);
    }
    std::vector<Key> updated;
    std::map<Key, ComposedView> composed;
    for (const Key& view : params->views) {
        auto list = m_pDisplayParams->views.find(view);
        // A view without a list is reported as updated but gets no picture, so GetComposedView
        // returns false for it afterwards.
        if (list == m_pDisplayParams->views.end() || !list->second) {
            updated.push_back(view);
            continue;
        }
        std::vector<std::pair<const LayerInfo*, const HandlingImage*>> present;
        bool complete = true;
        for (const LayerInfo& info : *list->second) {
            auto layer = m_layers.find(info.key);
            if (layer == m_layers.end())
                continue;
            auto image = layer->second.handlings.find(h);
            // A listed layer that has not arrived is passed over, but one that is here without
            // this handling makes the view incomplete. Such a view gets no picture and is not
            // reported as updated.
            if (image == layer->second.handlings.end() || !image->second.shownRgb) {
                complete = false;
                break;
            }
            present.emplace_back(&info, &image->second);
        }
        if (!complete || present.empty())
            continue;
        // A view without a colour of its own takes the common entry, and white if there is none.
        auto colour = colours.find(view);
        if (colour == colours.end())
            colour = colours.find(Key(""));
        const wxColour c = colour != colours.end() ? colour->second : *wxWHITE;
        ComposedView out;
        out.handling = h;
        // A colour of its own, not shared with the caller's.
        out.medium = wxColour(c.Red(), c.Green(), c.Blue(), c.Alpha());
        // The first layer present sets the size of the picture.
        const HandlingImage& first = *present.front().second;
        const int w = first.shownW, ht = first.shownH;
        const std::size_t pixels = static_cast<std::size_t>(w) * ht;
        // The length of the list decides, not the number of layers present: with two listed and
        // one here, that one is still blended over the medium, and its opacity counts.
        if (list->second->size() >= 2 || list->second->front().blendMode != 0) {
            // wxImage releases a buffer it takes over with free(), so it has to come from malloc.
            auto* result = static_cast<unsigned char*>(malloc(pixels * 3));
            if (!result)
                continue;
            const unsigned char medium[3] = {c.Red(), c.Green(), c.Blue()};
            // Band by band, every layer over the band before the next band,
            // so that the result stays in the cache between layers.
            constexpr std::size_t kBand = 8192;
            // 20000 pixels make bands of 8192, 8192 and 3616.
            for (std::size_t from = 0; from < pixels; from += kBand) {
                const std::size_t count = std::min(kBand, pixels - from);
                // Each band starts from the medium again. The front layer has the size of the
                // picture by definition, so BlendFirst runs in each band and no byte of the new
                // buffer stays unset.
                bool firstLayer = true;
                for (const auto& entry : present) {
                    const HandlingImage& image = *entry.second;
                    if (image.shownW != w || image.shownH != ht)
                        continue;  // a layer of another size is not blended
                    const int a = OpacityWeight(entry.first->opacity);
                    const unsigned char* rgb = image.shownRgb->data() + from * 3;
                    const unsigned char* alpha = image.shownAlpha ? image.shownAlpha->data() + from : nullptr;
                    if (firstLayer)
                        BlendFirst(rgb, alpha, count, a, entry.first->blendMode, medium, result + from * 3);
                    else
                        BlendOver(rgb, alpha, count, a, entry.first->blendMode, result + from * 3);
                    firstLayer = false;
                }
            }
            out.image = wxImage(w, ht, result);  // takes the buffer
        } else {
            // One layer in normal mode: shown as it is, with its alpha
            // channel, without weighting. The image shares the buffers.
            out.image = wxImage(w, ht, first.shownRgb->data(), true);
            // The last argument above tells wxImage not to free the data. The view must therefore
            // hold the buffer for as long as its image is in use, and the same goes for the alpha.
            out.keepRgb = first.shownRgb;
            if (first.shownAlpha) {
                out.image.SetAlpha(first.shownAlpha->data(), true);
                out.keepAlpha = first.shownAlpha;
            }
        }
        composed[view] = out;
        updated.push_back(view);
    }
    // Replaces all results in one step, so no getter sees half of a composition. Two separate
    // getter calls may still fall on either side of it; the serial shows whether that happened.
    std::unique_lock<std::shared_mutex> composition(m_compositionLock);
    m_updatedViews = std::move(updated);
    m_composed = std::move(composed);
    m_pCompositionParams = params;
    ++m_compositionSerial;
}

std::vector<Key> ImageHolder::GetUpdatedViews() const
{
    std::shared_lock<std::shared_mutex> lock(m_compositionLock);
    return m_updatedViews;
}

// Copying a wxImage shares its pixels, so out is cheap to fill but must not be drawn into.
// GetViewImage gives an independent copy.
bool ImageHolder::GetComposedView(const Key& view, ComposedView& out) const
{
    std::shared_lock<std::shared_mutex> lock(m_compositionLock);
    auto it = m_composed.find(view);
    if (it == m_composed.end())
        return false;
    out = it->second;
    return true;
}

std::shared_ptr<RenderParams> ImageHolder::GetCompositionParams() const
{
    std::shared_lock<std::shared_mutex> lock(m_compositionLock);
    return m_pCompositionParams;
}

// Reads the layer's own colour, before any blending, at a position in the turned image. The first
// handling will do, since handlings differ in alpha and not in colour.
bool ImageHolder::GetPixelColour(const Key& key, int x, int y, unsigned char& r, unsigned char& g,
                                 unsigned char& b) const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    auto it = m_layers.find(key);
    if (it == m_layers.end() || it->second.handlings.empty())
        return false;
    const HandlingImage& image = it->second.handlings.begin()->second;
    if (!image.shownRgb || x < 0 || y < 0 || x >= image.shownW || y >= image.shownH)
        return false;
    const unsigned char* p = image.shownRgb->data() + (static_cast<std::size_t>(y) * image.shownW + x) * 3;
    r = p[0], g = p[1], b = p[2];
    return true;
}

bool ImageHolder::HasLayers() const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    return !m_layers.empty();
}

bool ImageHolder::LayerHasHandling(const Key& key, int handling) const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    auto it = m_layers.find(key);
    return it != m_layers.end() && it->second.handlings.count(handling) != 0;
}

// An empty holder gives false, although no layer lacks the handling.
bool ImageHolder::AllLayersHaveHandling(int handling) const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    if (m_layers.empty())
        return false;
    for (const auto& layer : m_layers)
        if (!layer.second.handlings.count(handling))
            return false;
    return true;
}

std::size_t ImageHolder::LayerCount() const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    return m_layers.size();
}

} // namespace Viewer
} // namespace Velbrook

namespace Velbrook {
namespace Viewer {
namespace {

// Copies the pixels, so the result does not depend on the holder's buffers. The false skips
// clearing memory that is overwritten at once.
wxImage CopyImage(const Bytes& rgb, const Bytes& alpha, int w, int h)
{
    wxImage image(w, h, false);
    std::memcpy(image.GetData(), rgb->data(), static_cast<std::size_t>(w) * h * 3);
    if (alpha) {
        // Without an argument this allocates the alpha channel, which GetAlpha() needs below.
        image.SetAlpha();
        std::memcpy(image.GetAlpha(), alpha->data(), static_cast<std::size_t>(w) * h);
    }
    return image;
}

} // namespace

// Gives one layer as turned but unblended. kNone asks for the handling of the display parameters,
// or for kOpaque if there are none.
bool ImageHolder::GetLayerImage(wxImage& out, const Key& key, int handling) const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    if (handling == kNone)
        handling = m_pDisplayParams ? m_pDisplayParams->alphaHandling : kOpaque;
    auto layer = m_layers.find(key);
    if (layer == m_layers.end())
        return false;
    auto image = layer->second.handlings.find(handling);
    if (image == layer->second.handlings.end() || !image->second.shownRgb)
        return false;
    out = CopyImage(image->second.shownRgb, image->second.shownAlpha, image->second.shownW, image->second.shownH);
    return true;
}

bool ImageHolder::GetViewImage(wxImage& out, const Key& view) const
{
    std::shared_lock<std::shared_mutex> lock(m_compositionLock);
    auto it = m_composed.find(view);
    if (it == m_composed.end() || !it->second.image.IsOk())
        return false;
    // A deep copy: the stored image may only borrow the buffers of a layer, and plain assignment
    // would pass that dependence on to the caller.
    out = it->second.image.Copy();
    return true;
}

// Goes up by one with each published composition and not when Compose returns early, so comparing
// it with a remembered value tells whether the views were rebuilt.
uint64_t ImageHolder::GetCompositionSerial() const
{
    std::shared_lock<std::shared_mutex> lock(m_compositionLock);
    return m_compositionSerial;
}

// One Compose uses the same handling for its views, so the first entry speaks for the rest. The
// medium may differ between views and is that of the first.
bool ImageHolder::GetFirstComposed(int& handling, wxColour& medium) const
{
    std::shared_lock<std::shared_mutex> lock(m_compositionLock);
    if (m_composed.empty())
        return false;
    handling = m_composed.begin()->second.handling;
    medium = m_composed.begin()->second.medium;
    return true;
}

bool ImageHolder::FirstLayerHasHandling(int handling) const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    return !m_layers.empty() && m_layers.begin()->second.handlings.count(handling) != 0;
}

// Asks for the alpha as it was set, not for the turned buffer made from it.
bool ImageHolder::FirstLayerHasAlpha(int handling) const
{
    std::shared_lock<std::shared_mutex> lock(m_layerLock);
    if (m_layers.empty())
        return false;
    auto image = m_layers.begin()->second.handlings.find(handling);
    return image != m_layers.begin()->second.handlings.end() && image->second.alpha && !image->second.alpha->empty();
}

} // namespace Viewer
} // namespace Velbrook

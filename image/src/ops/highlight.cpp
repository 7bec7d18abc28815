// CreateForegroundWhite: the Highlight layer, white ink on the pure white
// (or, inverted, on the neutral) pixels of the Color part, none where the
// image is transparent.
#include "image/operation_target.h"
#include "image/operations.h"

namespace Velbrook {
namespace Image {

namespace {

template <class T> void Pick(const T* src, int channels, std::size_t n, bool invert, int p, std::uint8_t* out)
{
    for (std::size_t i = 0; i < n; ++i, src += channels) {
        std::uint8_t v = 0;
        if (channels == 1) {
            // Grey is intensity (255 white): a grey pixel is treated as the
            // neutral RGB pixel (g, g, g).
            const unsigned g = static_cast<unsigned>(src[0]) & 0xFF;
            v = invert ? static_cast<std::uint8_t>(255 - g) : (g == 255 ? p : 0);
        } else if (channels == 3) {
            const unsigned r = src[0], g = src[1], b = src[2];
            if (invert)
                v = (r == g && g == b) ? static_cast<std::uint8_t>(255 - r) : 0;
            else
                v = (r == 255 && g == 255 && b == 255) ? p : 0;
        } else {
            const bool noColour = src[0] == 0 && src[1] == 0 && src[2] == 0;
            if (invert)
                v = noColour ? static_cast<std::uint8_t>(255 - (static_cast<std::uint64_t>(src[3]) & 0xFF)) : 0;
            else
                v = (noColour && src[3] == 0) ? p : 0;
        }
        out[i] = v;
    }
}

} // namespace

// The highlight value of every source pixel: P = percentage x 255 / 100 for
// a pixel without any colour (RGB 255,255,255; CMYK 0,0,0,0; grey 255),
// else 0; inverted, the lightness of neutral pixels.
void PickForegroundWhite(const PixelImage& source, Gray8Image& target, bool invert, std::int32_t percentage)
{
    const int p = static_cast<int>(std::max(0, std::min(100, percentage)) * 255 / 100);
    const std::size_t n = std::size_t(PixelWidth(source)) * std::size_t(PixelHeight(source));
    std::uint8_t* out = RawData(target);
    if (!out || n == 0)
        return;
    std::visit(
        [&](const auto& img) {
            using Img = std::decay_t<decltype(img)>;
            const unsigned char* raw = RawData(img);
            if constexpr (std::is_same_v<Img, Cmyk32Image>)
                Pick(reinterpret_cast<const std::uint32_t*>(raw), 4, n, invert, p, out);
            else if constexpr (std::is_same_v<Img, Gray8Image>)
                Pick(raw, 1, n, invert, p, out);
            else if constexpr (std::is_same_v<Img, Rgb8Image>)
                Pick(raw, 3, n, invert, p, out);
            else
                Pick(raw, 4, n, invert, p, out);
        },
        source);
}

std::int32_t ImageOperations::CreateForegroundWhite(std::int32_t classKind, bool /*flag*/, bool invert,
                                                    std::int32_t percentage, bool push)
{
    if (classKind == Class::All)
        return ForAllClasses(*GetDocument(), FanOut::StatePerClass, push, [&](std::int32_t kind, bool p) {
            return CreateForegroundWhite(kind, false, invert, percentage, p);
        });
    OperationTarget target(*GetDocument(), classKind, push);
    if (!target.Found())
        return 0;
    if (const Part* color = target.SourcePart(Part::Color)) {
        std::shared_ptr<Part> h = target.NewPart(Part::Highlight, color);
        h->SetICC(nullptr);
        Gray8Image pixels = MakeImage<Gray8Image>(color->GetWidth(), color->GetHeight());
        PickForegroundWhite(color->GetPixels(), pixels, invert, percentage);
        h->GetPixels() = std::move(pixels);
        if (const Part* alpha = target.SourcePart(Part::Alpha))
            if (alpha->HasPixels())
                ApplyAlphaMask(alpha->GetPixels(), h->GetPixels(), 0);
        SetMetadataString(*h, "Colorspace", "Gray");
        SetMetadataString(*h, "SamplesPerPixel", "1");
    }
    return target.Publish();
}

} // namespace Image
} // namespace Velbrook

// BorderToTransparent and ColorToTransparent: an Alpha part from the colour
// of one picked pixel.
//
// The colour test is GraphicsMagick's colour fuzz on 8-bit red, green and
// blue: a colour matches the seed when its Euclidean distance from it is at
// most the tolerance (a tolerance of at most 1e-12 asks for equality).  The
// border fill adds a one-pixel frame of the seed colour (opaque) around the
// image, so every opaque area of the seed colour that reaches an edge is
// joined to the others, and fills from the seed through left, right, upper
// and lower neighbours whose colour matches the seed's and whose opacity is
// exactly the seed's.  The work is done here on 8-bit pixels, so the result
// does not depend on GraphicsMagick's quantum depth or thread count.
#include "image/operation_target.h"
#include "image/operations.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Velbrook {
namespace Image {

namespace {

struct Rgba {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;   // 3 bytes a pixel
    std::vector<std::uint8_t> alpha; // 255 opaque
};

// The Color part as 8-bit RGB with the transparency that is kept: a CMYK
// part goes through the plain conversion and starts opaque; other parts
// bring their Alpha part along.
Rgba Export(const Part& color, const Part* alpha)
{
    Rgba out;
    out.width = color.GetWidth();
    out.height = color.GetHeight();
    const std::size_t n = std::size_t(out.width) * std::size_t(out.height);
    Rgb8Image rgb;
    const unsigned char* data;
    if (color.GetPixelType() == kRgb8) {
        data = PixelData(color.GetPixels());
    } else {
        rgb = ConvertToRgb8(color.GetPixels());
        data = RawData(rgb);
    }
    out.rgb.assign(data, data + n * 3);
    out.alpha.assign(n, 255);
    if (color.GetPixelType() != kCmyk8 && alpha && alpha->HasPixels() && alpha->GetWidth() == out.width &&
        alpha->GetHeight() == out.height) {
        // The first channel of any alpha pixel type.
        std::visit(
            [&](const auto& img) {
                using Img = std::decay_t<decltype(img)>;
                const unsigned char* raw = RawData(img);
                const std::size_t stride = BytesPerPixel(alpha->GetPixels());
                for (std::size_t i = 0; i < n; ++i) {
                    if constexpr (std::is_same_v<Img, Cmyk32Image>) {
                        std::uint32_t v;
                        std::memcpy(&v, raw + i * stride, 4);
                        out.alpha[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 255));
                    } else {
                        out.alpha[i] = raw[i * stride];
                    }
                }
            },
            alpha->GetPixels());
    }
    return out;
}

class ColourTest {
public:
    ColourTest(const std::uint8_t* seed, double tolerance)
        : m_exact(!(tolerance > 1e-12)), m_limit(tolerance * tolerance)
    {
        std::memcpy(m_seed, seed, 3);
    }
    bool operator()(const std::uint8_t* p) const
    {
        if (m_exact)
            return p[0] == m_seed[0] && p[1] == m_seed[1] && p[2] == m_seed[2];
        double d = 0;
        for (int c = 0; c < 3; ++c) {
            const double diff = double(p[c]) - double(m_seed[c]);
            d += diff * diff;
        }
        return d <= m_limit;
    }

private:
    std::uint8_t m_seed[3];
    bool m_exact;
    double m_limit;
};

void ClampSeed(const Rgba& img, std::int32_t& x, std::int32_t& y)
{
    x = std::max(0, std::min(x, img.width - 1));
    y = std::max(0, std::min(y, img.height - 1));
}

// Flood fill of the framed image from the seed: transparent where it
// reaches.
void BorderFill(Rgba& img, std::int32_t seedX, std::int32_t seedY, double tolerance)
{
    const int w = img.width + 2, h = img.height + 2;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    const std::size_t seedIndex = std::size_t(seedY) * img.width + seedX;
    const std::uint8_t* seedColour = &img.rgb[seedIndex * 3];
    std::vector<std::uint8_t> rgb(n * 3), alpha(n, 255);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            if (x == 0 || y == 0 || x == w - 1 || y == h - 1) {
                std::memcpy(&rgb[i * 3], seedColour, 3);
            } else {
                const std::size_t j = std::size_t(y - 1) * img.width + (x - 1);
                std::memcpy(&rgb[i * 3], &img.rgb[j * 3], 3);
                alpha[i] = img.alpha[j];
            }
        }
    const std::size_t start = std::size_t(seedY + 1) * w + (seedX + 1);
    const std::uint8_t targetAlpha = alpha[start];
    if (targetAlpha == 0)
        return; // a fully transparent seed changes nothing
    std::uint8_t target[3];
    std::memcpy(target, &rgb[start * 3], 3);
    ColourTest matches(target, tolerance);
    std::vector<std::uint8_t> seen(n, 0);
    std::vector<std::size_t> stack{start};
    seen[start] = 1;
    while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        alpha[i] = 0;
        const int x = int(i % w), y = int(i / w);
        const std::size_t next[4] = {x > 0 ? i - 1 : n, x + 1 < w ? i + 1 : n, y > 0 ? i - w : n,
                                     y + 1 < h ? i + w : n};
        for (std::size_t k : next) {
            if (k == n || seen[k])
                continue;
            if (alpha[k] == targetAlpha && matches(&rgb[k * 3])) {
                seen[k] = 1;
                stack.push_back(k);
            }
        }
    }
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.alpha[std::size_t(y) * img.width + x] = alpha[std::size_t(y + 1) * w + (x + 1)];
}

void ColourFill(Rgba& img, std::int32_t seedX, std::int32_t seedY, double tolerance)
{
    const std::size_t seedIndex = std::size_t(seedY) * img.width + seedX;
    std::uint8_t seed[3];
    std::memcpy(seed, &img.rgb[seedIndex * 3], 3);
    ColourTest matches(seed, tolerance);
    for (std::size_t i = 0; i < img.alpha.size(); ++i)
        if (matches(&img.rgb[i * 3]))
            img.alpha[i] = 0;
}

std::int32_t MakeTransparent(ImageAPI& document, std::int32_t classKind, std::int32_t seedX, std::int32_t seedY,
                             double tolerance, bool push, bool border)
{
    OperationTarget target(document, classKind, push);
    if (!target.Found())
        return 0;
    const Part* color = target.SourcePart(Part::Color);
    if (!color || !color->HasPixels())
        throw ImageError(ImageError::kGeneral, "Transparency: the class has no Color pixels");
    if (color->GetPixelType() == kCmyk32)
        throw ImageError(ImageError::kConversion, "Transparency: unsupported pixel type");
    Rgba img = Export(*color, target.SourcePart(Part::Alpha));
    // The seed is picked on the Print image; smaller classes get it clamped.
    ClampSeed(img, seedX, seedY);
    if (border)
        BorderFill(img, seedX, seedY, tolerance);
    else
        ColourFill(img, seedX, seedY, tolerance);

    auto alpha = std::make_shared<Part>();
    if (const Part* old = target.SourcePart(Part::Alpha))
        alpha->Merge(*old);
    else
        alpha->Merge(*color);
    alpha->SetKind(Part::Alpha);
    Gray8Image pixels = MakeImage<Gray8Image>(img.width, img.height);
    std::memcpy(RawData(pixels), img.alpha.data(), img.alpha.size());
    alpha->GetPixels() = std::move(pixels);
    (*alpha)["PixWidth"] = img.width;
    (*alpha)["PixHeight"] = img.height;
    (*alpha)["SamplesPerPixel"] = 1;
    SetMetadataString(*alpha, "Colorspace", "Gray");
    target.SetPart(Part::Alpha, alpha);

    if (const Part* under = target.SourcePart(Part::Underbase)) {
        auto masked = std::make_shared<Part>(*under);
        if (masked->HasPixels())
            ApplyAlphaMask(alpha->GetPixels(), masked->GetPixels(), 0);
        target.SetPart(Part::Underbase, masked);
    }
    return target.Publish();
}

} // namespace

std::int32_t ImageOperations::BorderToTransparent(std::int32_t classKind, std::int32_t seedX, std::int32_t seedY,
                                                  double tolerance, bool push)
{
    if (classKind == Class::All)
        return ForAllClasses(*GetDocument(), FanOut::OneState, push, [&](std::int32_t kind, bool p) {
            return BorderToTransparent(kind, seedX, seedY, tolerance, p);
        });
    return MakeTransparent(*GetDocument(), classKind, seedX, seedY, tolerance, push, true);
}

std::int32_t ImageOperations::ColorToTransparent(std::int32_t classKind, std::int32_t seedX, std::int32_t seedY,
                                                 double tolerance, bool push)
{
    if (classKind == Class::All)
        return ForAllClasses(*GetDocument(), FanOut::OneState, push, [&](std::int32_t kind, bool p) {
            return ColorToTransparent(kind, seedX, seedY, tolerance, p);
        });
    return MakeTransparent(*GetDocument(), classKind, seedX, seedY, tolerance, push, false);
}

} // namespace Image
} // namespace Velbrook

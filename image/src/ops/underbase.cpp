// CreateBackingWhite: the white underbase (Underbase part) under the
// colours, either full (white wherever the image is opaque) or following the
// lightness of the colours with per-colour corrections; optionally derived
// from the colours as an underbase profile renders them while the Color
// part is converted with the colour profile.
#include "image/conversions.h"
#include "image/image_io.h"
#include "image/operation_target.h"
#include "image/operations.h"

#include <Magick++.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Velbrook {
namespace Image {

// Builds a one-channel white plane from a class's Color and Alpha parts and, when both profiles
// are given, also replaces the Color part with a profile-converted one. CreateBackingWhite
// remembers the starting state first, optionally renders the colours through the underbase
// profile, and then opens the target that later steps read from and write to. The white comes from
// the alpha alone or from corrected, greyed colours. The colour conversion comes last and goes
// back to the starting state, so the underbase rendering does not leak into the published colours.
MagickLib::RenderingIntent MagickIntent(std::int32_t intent); // color_convert.cpp

namespace {

// GraphicsMagick's gamma on 8-bit values: v' = 255 (v / 255)^(1 / gamma).
void ApplyGamma(std::uint8_t* data, std::size_t n, double gamma)
{
    // The negated comparison also catches NaN, so zero, negative and NaN gammas leave the data
    // unchanged.
    if (!(gamma > 0) || gamma == 1.0)
        return;
    // The power is computed 256 times instead of once per pixel. With gamma 2, 64 becomes 255 *
    // sqrt(64 / 255) = 127.7, stored as 128; 0 and 255 map to themselves.
    std::uint8_t lut[256];
    for (int i = 0; i < 256; ++i)
        lut[i] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(i / 255.0, 1.0 / gamma)));
    for (std::size_t i = 0; i < n; ++i)
        data[i] = lut[data[i]];
}

// Leptonica's gamma curve between a minimum and a maximum value.
void ApplyGammaTRC(std::uint8_t* data, std::size_t n, float gamma, int minval, int maxval)
{
    NUMA* na = numaGammaTRC(gamma, minval, maxval);
    if (!na)
        throw ImageError(ImageError::kConversion, "CreateBackingWhite: gamma curve failed");
    std::uint8_t lut[256];
    for (int i = 0; i < 256; ++i) {
        // Starts at zero so that a lookup which fails gives a defined entry.
        l_int32 v = 0;
        numaGetIValue(na, i, &v);
        lut[i] = static_cast<std::uint8_t>(std::max(0, std::min(255, int(v))));
    }
    // The curve now lives in lut, so the NUMA is released before the pixel loop.
    numaDestroy(&na);
    for (std::size_t i = 0; i < n; ++i)
        data[i] = lut[data[i]];
}

// Rounds towards zero, so 37.5 gives 37 and -37.5 gives -37.
std::int32_t Trunc(double v) { return static_cast<std::int32_t>(v); }

// The per-colour correction of one 8-bit RGB pixel.
void Correct(std::uint8_t* p, const UnderbaseAdjustment& adj)
{
    // Splits the pixel into a grey share and the inks left over, and separately into red, green
    // and blue above the lowest channel. For 200, 100, 50 the grey is 55, the inks left are cyan
    // 0, magenta 100 and yellow 150, and the reds, greens and blues are 150, 50 and 0.
    const double R = p[0], G = p[1], B = p[2];
    double cyan = 255 - R, magenta = 255 - G, yellow = 255 - B;
    const double grey = std::min({cyan, magenta, yellow});
    cyan -= grey;
    magenta -= grey;
    yellow -= grey;
    const double low = std::min({R, G, B});
    // A pixel counts as near white when R is at least 244 and G and B each differ from it by less
    // than 10; R then stands for the whole pixel.
    const double nearWhite = (R >= 244 && std::fabs(R - B) < 10 && std::fabs(R - G) < 10) ? R : 0;
    std::int32_t d = 0;
    auto add = [&](int index, double v) {
        // An adjustment is a percentage of the component: -25 on a component of 150 adds -37.5.
        // The running sum is truncated after each step, so the order of the add calls can change
        // the result by a unit.
        const std::int32_t a = adj.m_values[index];
        if (a != 0)
            d = Trunc(d + a * 2.55 * (v / 255.0));
    };
    add(UnderbaseAdjustment::Cyans, cyan);
    add(UnderbaseAdjustment::Yellows, yellow);
    add(UnderbaseAdjustment::Magentas, magenta);
    add(UnderbaseAdjustment::Grays, grey);
    add(UnderbaseAdjustment::Reds, R - low);
    add(UnderbaseAdjustment::Greens, G - low);
    add(UnderbaseAdjustment::Blues, B - low);
    // Replaces the sum collected so far instead of adding to it. With White at 95 and R at 250 the
    // shift is 237.5 - 250, truncated to -12; with White at 100 a near-white pixel stays as it is,
    // whatever the other adjustments say.
    if (nearWhite != 0)
        d = Trunc((adj.m_values[UnderbaseAdjustment::White] / 100.0) * nearWhite - nearWhite);
    // One shift goes to all three channels, so their differences survive until a channel hits 0 or
    // 255.
    for (int c = 0; c < 3; ++c)
        p[c] = static_cast<std::uint8_t>(std::max(0, std::min(255, int(p[c]) + d)));
}

// The Color part as 8-bit RGB (CMYK through the plain conversion).
Rgb8Image ColourAsRgb(const Part& color)
{
    // The result is a copy, because the caller modulates and corrects it in place while the Color
    // part must keep its pixels.
    if (color.GetPixelType() == kRgb8)
        return std::get<Rgb8Image>(color.GetPixels());
    return ConvertToRgb8(color.GetPixels());
}

// Converts a copy of the part by way of a temporary class, whose ToMagick and FromMagick do the
// exchange with GraphicsMagick. The source part stays untouched and the result carries the given
// state id.
std::shared_ptr<Part> ConvertColour(const Part& color, const ICC& profile, std::int32_t intent, std::int32_t id)
{
    InitializeGraphicsMagick();
    Class holder(Class::Print);
    holder.SetPart(Part::Color, std::make_shared<Part>(color), 0xffff);
    std::shared_ptr<Magick::Image> image = holder.ToMagick(Part::Color);
    if (!image)
        throw ImageError(ImageError::kConversion, "CreateBackingWhite: the Color part cannot be exported");
    // Has to precede the profile call, which performs the conversion with the intent set on the
    // image at that moment.
    image->renderingIntent(MagickIntent(intent));
    image->profile("ICM", Magick::Blob(profile.GetData(), profile.GetSize()));
    holder.FromMagick(*image, Part::Color, false);
    std::shared_ptr<Part> out = holder.GetPart(Part::Color);
    // Kept aside before the merge with the source part, which may overwrite entries that the
    // conversion has just set.
    Metadata converted(*out);
    out->Merge(color);
    out->Merge(converted); // the converted image's own entries win
    out->SetStateId(id);
    return out;
}

} // namespace

// Returns 0 when the class does not exist, otherwise what Publish returns. Brightness, saturation
// and contentGamma matter only when contentBased is set; alphaGamma acts in both modes.
std::int32_t ImageOperations::CreateBackingWhite(std::int32_t classKind, double brightness, double saturation,
                                                 double contentGamma, double alphaGamma, bool contentBased,
                                                 bool push, const UnderbaseAdjustment* adjustments,
                                                 const std::shared_ptr<ICC>& colorProfile,
                                                 const std::shared_ptr<ICC>& underbaseProfile, std::int32_t intent)
{
    // Each class is handled by a recursive call with its own kind, and the push flag comes from
    // ForAllClasses rather than from the caller.
    if (classKind == Class::All)
        return ForAllClasses(*GetDocument(), FanOut::OneState, push, [&](std::int32_t kind, bool p) {
            return CreateBackingWhite(kind, brightness, saturation, contentGamma, alphaGamma, contentBased, p,
                                      adjustments, colorProfile, underbaseProfile, intent);
        });
    ImageAPI& document = *GetDocument();
    const UnderbaseAdjustment neutral;
    const UnderbaseAdjustment& adj = adjustments ? *adjustments : neutral;
    const bool withUnderbaseProfile = underbaseProfile && underbaseProfile->GetSize() > 0;

    // The state the operation starts from: its colours are the ones the
    // colour profile converts at the end.
    const std::int32_t startId = document.GetCurrentId();
    {
        // Checked before anything is changed, so a missing class does not trigger the profile
        // rendering. The block also lets go of the image before the work starts.
        std::shared_ptr<Image> start = document.GetImage(startId);
        if (!start || !start->GetClass(classKind))
            return 0;
    }
    // The flat white never reads colour values, so the rendering is needed only for the
    // content-based one.
    if (contentBased && withUnderbaseProfile)
        ApplyICC(classKind, nullptr, underbaseProfile, intent, true);

    // Opened after ApplyICC so that the source parts are the rendered ones.
    OperationTarget target(document, classKind, push);
    if (!target.Found())
        return 0;
    const Part* color = target.SourcePart(Part::Color);
    if (!color || !color->HasPixels())
        throw ImageError(ImageError::kGeneral, "CreateBackingWhite: the class has no Color part");
    const int w = color->GetWidth(), h = color->GetHeight();
    const std::size_t n = std::size_t(w) * std::size_t(h);

    // The transparency that limits the white (gamma-adjusted copy; the
    // class keeps its own Alpha part).
    Gray8Image alpha;
    // Stays false when the Alpha part is missing or has no pixels; the white is then not limited
    // by transparency.
    bool haveAlpha = false;
    if (const Part* a = target.SourcePart(Part::Alpha)) {
        if (a->HasPixels()) {
            // The loops below use one index for both planes, so differing sizes would read the
            // wrong pixels or run past the end.
            if (a->GetWidth() != w || a->GetHeight() != h)
                throw ImageError(ImageError::kConversion, "CreateBackingWhite: the Alpha part's size differs");
            alpha = MakeImage<Gray8Image>(w, h);
            const PixelImage& src = a->GetPixels();
            // Takes the first byte of each pixel, whatever the pixel type of the Alpha part.
            const std::size_t stride = BytesPerPixel(src);
            const unsigned char* raw = PixelData(src);
            for (std::size_t i = 0; i < n; ++i)
                RawData(alpha)[i] = raw[i * stride];
            if (alphaGamma != 1.0)
                ApplyGamma(RawData(alpha), n, alphaGamma);
            haveAlpha = true;
        }
    }

    std::shared_ptr<Part> white = target.NewPart(Part::Underbase, color);
    // The new part is set up from the Color part, whose colour profile does not describe a grey
    // plane.
    white->SetICC(nullptr);
    Gray8Image pixels = MakeImage<Gray8Image>(w, h);
    std::uint8_t* W = RawData(pixels);
    if (!contentBased) {
        std::memset(W, 255, n);
        if (haveAlpha)
            for (std::size_t i = 0; i < n; ++i)
                W[i] = static_cast<std::uint8_t>(unsigned(RawData(alpha)[i]) * 255u / 255u);
        const std::int32_t level = adj.m_values[UnderbaseAdjustment::White];
        // A level of 50 gives gamma 0.5 and an upper end of 382, so an opaque 255 falls to about
        // 114. A level of 150 gives gamma 1.5 and an upper end of 127, so inputs from there up
        // come out full.
        if (level != 100) {
            const float gamma = static_cast<float>(level * 0.01);
            const int maxval = static_cast<int>((100 - level) * 2.55 + 255.0);
            ApplyGammaTRC(W, n, gamma, 0, maxval);
        }
    } else {
        Rgb8Image rgb = ColourAsRgb(*color);
        // Both factors are 1.0 for no change, while modulate expects percentages: 1.2 becomes 120,
        // and the fixed 100 leaves the hue alone.
        if (brightness != 1.0 || saturation != 1.0) {
            InitializeGraphicsMagick();
            Magick::Image image(unsigned(w), unsigned(h), "RGB", MagickLib::CharPixel, RawData(rgb));
            image.modulate(brightness * 100.0, saturation * 100.0, 100.0);
            image.write(0, 0, unsigned(w), unsigned(h), "RGB", MagickLib::CharPixel, RawData(rgb));
        }
        std::uint8_t* p = RawData(rgb);
        const bool correct = !adj.IsNeutral();
        // The grey weights sum to 32768, which is 2 to the 15th, and 16384 rounds to nearest.
        // White therefore gives exactly 255, and the sum stays far below the 32-bit limit.
        for (std::size_t i = 0; i < n; ++i, p += 3) {
            if (correct)
                Correct(p, adj);
            // Grey intensity (Rec. 601 weights), flattened over black.
            unsigned grey = (9798u * p[0] + 19235u * p[1] + 3735u * p[2] + 16384u) >> 15;
            // Adding 127 rounds the division: grey 200 at alpha 128 gives 25727 / 255, which is
            // 100.
            if (haveAlpha)
                grey = (grey * RawData(alpha)[i] + 127u) / 255u;
            W[i] = static_cast<std::uint8_t>(grey);
        }
        // Applied after the flattening, so fully transparent pixels stay at 0 for any gamma.
        ApplyGamma(W, n, contentGamma);
    }
    // W points into these pixels, so the move comes after the last write through it.
    white->GetPixels() = std::move(pixels);
    (*white)["PixWidth"] = w;
    (*white)["PixHeight"] = h;
    (*white)["SamplesPerPixel"] = 1;
    SetMetadataString(*white, "Colorspace", "Gray");
    // The class takes over the white's size and resolution, so the two agree.
    target.Work()["Size"].SetDimension(white->GetDimension("Size"));
    target.Work()["Resolution"].SetDimension(white->GetDimension("Resolution"));

    if (withUnderbaseProfile && colorProfile && colorProfile->GetSize() > 0) {
        const Part* original = color;
        // Declared outside the branch because it keeps the part behind the raw pointer alive until
        // ConvertColour has copied it.
        std::shared_ptr<Class> startClass;
        if (contentBased) {
            // The colours before the underbase rendering: the class of the
            // state the operation started from.
            std::shared_ptr<Image> start = document.GetImage(startId);
            startClass = start ? start->GetClass(classKind) : nullptr;
            original = startClass ? startClass->GetPart(Part::Color).get() : nullptr;
            if (!original)
                throw ImageError(ImageError::kGeneral, "CreateBackingWhite: the starting state has no Color part");
        }
        target.SetPart(Part::Color, ConvertColour(*original, *colorProfile, intent, target.Id()));
    }
    return target.Publish();
}

} // namespace Image
} // namespace Velbrook

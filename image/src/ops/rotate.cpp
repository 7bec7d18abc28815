// Rotate: turns the classes of the current state by an angle in degrees,
// through GraphicsMagick's rotation, with a background for the uncovered
// area that leaves no ink there.
#include "image/image_io.h"
#include "image/operation_target.h"
#include "image/operations.h"

#include <Magick++.h>

#include <cmath>

namespace Velbrook {
namespace Image {

namespace {

Magick::Color Background(unsigned char r, unsigned char g, unsigned char b, unsigned char opacity)
{
    using MagickLib::Quantum;
    return Magick::Color(ScaleCharToQuantum(r), ScaleCharToQuantum(g), ScaleCharToQuantum(b),
                         ScaleCharToQuantum(opacity));
}

void Turn(Magick::Image& image, const Magick::Color& background, double angle)
{
    const MagickLib::ColorspaceType space = image.colorSpace();
    image.backgroundColor(background);
    image.rotate(angle);
    // The shearing rotation of a CMYK image returns its four channels
    // unchanged but tagged as RGB; the tag is put back without conversion.
    if (space == MagickLib::CMYKColorspace && image.colorSpace() != space) {
        image.modifyImage();
        image.image()->colorspace = space;
    }
}

// The Highlight part has no slot in the conversions' import: its grey
// values are written into a new gray8 part directly.
void StoreGrey(Magick::Image& image, Part& part)
{
    image.type(MagickLib::GrayscaleType);
    const std::int64_t w = image.columns(), h = image.rows();
    Allocate(part.GetPixels(), kGray8, w, h);
    if (w && h)
        image.write(0, 0, unsigned(w), unsigned(h), "I", MagickLib::CharPixel, PixelData(part.GetPixels()));
    part["PixWidth"] = int(w);
    part["PixHeight"] = int(h);
}

std::int32_t RotateClass(ImageAPI& doc, std::int32_t classKind, double angle, bool push)
{
    OperationTarget target(doc, classKind, push);
    if (!target.Found())
        return 0;
    InitializeGraphicsMagick();
    const Class& source = *target.Source();
    Class& work = target.Work();
    const Part* color = target.SourcePart(Part::Color);
    const Part* alpha = target.SourcePart(Part::Alpha);

    // White, fully transparent where the turn uncovers the canvas.
    const Magick::Color clearWhite = Background(255, 255, 255, 255);
    const Magick::Color none = Background(0, 0, 0, 0);

    if (color) {
        std::string space;
        if (!color->TryGetString("Colorspace", space) || space == "RGB") {
            auto image = source.ToMagick(Part::Color | Part::Alpha);
            if (image) {
                Turn(*image, clearWhite, angle);
                work.FromMagick(*image, Part::Color | Part::Alpha, false);
            }
        } else {
            auto image = source.ToMagick(Part::Color);
            if (image) {
                // A CMYK image keeps its channels in the colour slots of the
                // background: no ink is 0 in all four.
                const bool cmyk = color->GetPixelType() == kCmyk8;
                Turn(*image, cmyk ? none : clearWhite, angle);
                work.FromMagick(*image, Part::Color, false);
            }
            if (alpha) {
                auto mask = source.ToMagick(Part::Alpha);
                Turn(*mask, none, angle);
                work.FromMagick(*mask, Part::Alpha, false);
            }
        }
    } else if (alpha) {
        auto mask = source.ToMagick(Part::Alpha);
        Turn(*mask, none, angle);
        work.FromMagick(*mask, Part::Alpha, false);
    }
    if (target.SourcePart(Part::Underbase)) {
        auto image = source.ToMagick(Part::Underbase);
        if (image) {
            Turn(*image, Background(1, 1, 1, 0), angle);
            work.FromMagick(*image, Part::Underbase, false);
        }
    }
    if (const Part* highlight = target.SourcePart(Part::Highlight)) {
        auto image = source.ToMagick(Part::Highlight);
        if (image) {
            Turn(*image, none, angle);
            std::shared_ptr<Part> part = target.NewPart(Part::Highlight, highlight);
            StoreGrey(*image, *part);
        }
    }
    const double whole = std::trunc(angle);
    if (std::fmod(whole, 180.0) != 0) {
        Dimension resolution = target.State()->GetResolution();
        Quantity::Swap(resolution.GetHorizontal(), resolution.GetVertical());
        std::shared_ptr<Part> sized = work.GetPart(Part::Color);
        if (!sized)
            sized = work.GetPart(Part::Alpha);
        if (!sized)
            sized = work.GetPart(Part::Underbase);
        if (sized && resolution.GetHorizontal().GetValue() > 0 && resolution.GetVertical().GetValue() > 0) {
            const Dimension pixels(double(GetPixWidth(*sized)), double(GetPixHeight(*sized)),
                                   Quantity::QUnit(Quantity::Pixels));
            const Dimension size = pixels / resolution;
            work["Resolution"].SetDimension(resolution);
            work["Size"].SetDimension(size);
            for (std::int32_t kind : {1, 4, 2, 32}) {
                auto part = work.GetPart(kind);
                if (part && part != source.GetPart(kind)) {
                    (*part)["Resolution"].SetDimension(resolution);
                    (*part)["Size"].SetDimension(size);
                }
            }
        }
    }
    return target.Publish();
}

} // namespace

std::int32_t ImageOperations::Rotate(std::int32_t classKind, double angle, bool push)
{
    if (!std::isfinite(angle))
        throw ImageError(ImageError::kGeneral, "Rotate: the angle is not a number");
    if (classKind == Class::All)
        return ForAllClasses(*GetDocument(), FanOut::OneState, true,
                             [&](std::int32_t kind, bool p) { return RotateClass(*GetDocument(), kind, angle, p); });
    return RotateClass(*GetDocument(), classKind, angle, push);
}

} // namespace Image
} // namespace Velbrook

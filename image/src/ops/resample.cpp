// Resample: every part of a class to a new resolution, same physical size.
#include "image/operation_target.h"
#include "image/operations.h"
#include "image/resample.h"

#include <cerrno>
#include <cmath>

namespace Velbrook {
namespace Image {

namespace {

PixelPlane PlaneOf(const PixelImage& pixels)
{
    PixelPlane p;
    p.data = const_cast<std::uint8_t*>(PixelData(pixels));
    p.width = PixelWidth(pixels);
    p.height = PixelHeight(pixels);
    p.channels = ChannelCount(pixels);
    p.bytesPerChannel = pixels.index() == kCmyk32 ? 4 : 1;
    p.rowBytes = static_cast<std::ptrdiff_t>(RowBytes(pixels));
    return p;
}

// New pixels of the source's type at width x height, the bilinear resize of
// the source.  A source without pixels gives an image without pixels.
void ResizeInto(const Part& source, Part& target, int width, int height)
{
    const PixelImage& from = source.GetPixels();
    if (IsEmpty(from))
        return;
    Allocate(target.GetPixels(), source.GetPixelType(), width, height);
    ResampleToFit(PlaneOf(from), PlaneOf(target.GetPixels()));
}

int PixelCount(const Quantity& size, const Quantity& resolution, const char* axis)
{
    const double v = (size * resolution).GetValue();
    if (!std::isfinite(v) || v + 0.5 < 1 || v > 1e9)
        throw ImageError(ImageError::kGeneral,
                         std::string("Resample: the new ") + axis + " is not a positive number of pixels");
    return static_cast<int>(v + 0.5);
}

} // namespace

std::int32_t ImageOperations::Resample(std::int32_t classKind, const Dimension& resolution, bool push)
{
    OperationTarget target(*GetDocument(), classKind, push);
    if (!target.Found())
        return 0;

    const Dimension size = target.State()->GetSize();
    const int width = PixelCount(size.GetHorizontal(), resolution.GetHorizontal(), "width");
    const int height = PixelCount(size.GetVertical(), resolution.GetVertical(), "height");
    CheckImageSize(width, height);

    const Part* color = target.SourcePart(Part::Color);
    if (color && color->GetPixelType() == kCmyk32)
        throw ImageError(errno, "Unknown colorspace in Resample");

    Dimension classSize;
    const bool hasSize = target.Source()->TryGetDimension("Size", classSize);
    auto stamp = [&](Metadata& m) {
        m["PixWidth"] = width;
        m["PixHeight"] = height;
        m["Resolution"].SetDimension(resolution);
        if (hasSize)
            m["Size"].SetDimension(classSize);
    };

    // Every part is made before the class is published, so a failure leaves
    // the document as it was.
    for (std::int32_t kind : {std::int32_t(Part::Color), std::int32_t(Part::Alpha), std::int32_t(Part::Underbase),
                              std::int32_t(Part::Highlight)}) {
        const Part* old = target.SourcePart(kind);
        if (!old)
            continue;
        std::shared_ptr<Part> part = target.NewPart(kind, old);
        part->SetICC(old->GetICC());
        ResizeInto(*old, *part, width, height);
        stamp(*part);
    }
    stamp(target.Work());
    return target.Publish();
}

} // namespace Image
} // namespace Velbrook

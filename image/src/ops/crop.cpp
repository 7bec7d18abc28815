// Crop: a rectangle, in physical units or pixels, cut out of one class.
//
// The rectangle is intersected with the image (negative offsets and sizes
// that reach past an edge are clipped); an empty intersection is an error.
// Every part of the class (Color, Alpha, Underbase and Highlight) is cut the
// same way, so the layers stay aligned.  Pixels are copied row by row; each
// new part keeps the metadata, profile and resolution of the part it comes
// from, with its new pixel size and physical size.
#include "image/operation_target.h"
#include "image/operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Velbrook {
namespace Image {

namespace {

using Units::kInch;

// One axis of the rectangle in pixels: counts are taken as they are, lengths
// through the image's pixels per inch; (int)(v + 0.5).
double AxisPixels(const Quantity& q, double pixelsPerInch)
{
    double v;
    if (q.GetUnit().IsCount() || q.GetUnit().IsNone())
        v = q.GetValue();
    else if (q.GetUnit().IsLength())
        v = q.ValueIn(kInch) * pixelsPerInch;
    else
        throw ImageError(ImageError::kGeneral, "Crop: the rectangle must be given as lengths or pixels");
    if (!std::isfinite(v) || std::fabs(v) > 1e9)
        throw ImageError(ImageError::kGeneral, "Crop: the rectangle is out of range");
    return std::floor(v + 0.5);
}

struct Rect {
    long x0, y0, x1, y1;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    int Width() const { return int(x1 - x0); }
    int Height() const { return int(y1 - y0); }
};

void CopyRect(const PixelImage& from, PixelImage& to, const Rect& r)
{
    Allocate(to, static_cast<PixelType>(from.index()), r.Width(), r.Height());
    const std::size_t bpp = BytesPerPixel(from);
    const std::size_t srcRow = RowBytes(from), dstRow = RowBytes(to);
    const unsigned char* src = PixelData(from);
    unsigned char* dst = PixelData(to);
    for (int y = 0; y < r.Height(); ++y)
        std::memcpy(dst + std::size_t(y) * dstRow, src + std::size_t(r.y0 + y) * srcRow + std::size_t(r.x0) * bpp,
                    std::size_t(r.Width()) * bpp);
}

} // namespace

std::int32_t ImageOperations::Crop(std::int32_t classKind, const Dimension& size, const Dimension& offset, bool push)
{
    OperationTarget target(*GetDocument(), classKind, push);
    if (!target.Found())
        return 0;
    const Part* color = target.SourcePart(Part::Color);
    if (!color)
        throw ImageError(ImageError::kGeneral, "Crop: the class has no Color part");

    // Pixels per inch of the image: its pixel size over the state's size.
    const int pixWidth = GetPixWidth(*color), pixHeight = GetPixHeight(*color);
    const Dimension physical = target.State()->GetSize();
    const double inchesX = physical.GetHorizontal().ValueIn(kInch);
    const double inchesY = physical.GetVertical().ValueIn(kInch);
    const bool lengths = size.GetHorizontal().IsLength() || size.GetVertical().IsLength() ||
                         offset.GetHorizontal().IsLength() || offset.GetVertical().IsLength();
    if (lengths && !(inchesX > 0 && inchesY > 0))
        throw ImageError(ImageError::kGeneral, "Crop: the image has no physical size");
    const double ppiX = inchesX > 0 ? pixWidth / inchesX : 0, ppiY = inchesY > 0 ? pixHeight / inchesY : 0;

    const double w = AxisPixels(size.GetHorizontal(), ppiX), h = AxisPixels(size.GetVertical(), ppiY);
    const double x = AxisPixels(offset.GetHorizontal(), ppiX), y = AxisPixels(offset.GetVertical(), ppiY);

    for (std::int32_t kind : {std::int32_t(Part::Color), std::int32_t(Part::Alpha), std::int32_t(Part::Underbase),
                              std::int32_t(Part::Highlight)}) {
        const Part* old = target.SourcePart(kind);
        if (!old)
            continue;
        const PixelImage& pixels = old->GetPixels();
        Rect r{long(std::max(0.0, x)), long(std::max(0.0, y)),
               long(std::min(double(PixelWidth(pixels)), x + w)), long(std::min(double(PixelHeight(pixels)), y + h))};
        if (r.Empty())
            throw ImageError(ImageError::kGeneral, "Crop: the rectangle lies outside the image");

        std::shared_ptr<Part> part = target.NewPart(kind, old);
        part->SetICC(old->GetICC());
        CopyRect(pixels, part->GetPixels(), r);
        (*part)["PixWidth"] = r.Width();
        (*part)["PixHeight"] = r.Height();
        Dimension resolution;
        Dimension newSize;
        if (old->TryGetDimension("Resolution", resolution) && resolution.GetHorizontal().GetValue() > 0 &&
            resolution.GetVertical().GetValue() > 0)
            newSize = Dimension(double(r.Width()), double(r.Height()), Quantity::QUnit(Quantity::Pixels)) / resolution;
        else
            newSize = Dimension(r.Width() / ppiX, r.Height() / ppiY, kInch);
        (*part)["Size"].SetDimension(newSize);
        if (kind == Part::Color) {
            Class& cls = target.Work();
            cls["PixWidth"] = r.Width();
            cls["PixHeight"] = r.Height();
            cls["Size"].SetDimension(newSize);
            if (!resolution.IsZero())
                cls["Resolution"].SetDimension(resolution);
        }
    }
    return target.Publish();
}

} // namespace Image
} // namespace Velbrook

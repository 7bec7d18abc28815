// Placement geometry and the automatic crop of empty rows.
#include "pipeline/placement.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "image/image.h"
#include "job_log.h"

namespace Velbrook {

using PipelineDetail::JobLog;

namespace {

using Units::kInch;
using Units::kDpi;
// Works out where an image lands on the platen, which part of it stays visible and at what
// resolution to load it. ComputePlacement comes first and fills a Placement from the settings and
// the input's size. Once pixels exist, AutoCrop finds the rows that hold content, and
// NarrowCropToRows tightens that same Placement with them. Geometry is calculated in inches and
// dots per inch, and converted back to Dimension when stored.
const Quantity::QUnit kPixels(Quantity::Pixels);

// A bare pair without a unit; the helpers below fix the unit on the way in and out, so values from
// Inches and Dpi must not be mixed.
struct XY {
    double x = 0, y = 0;
};

XY Inches(const Dimension& d) { return {d.GetHorizontalValue(kInch), d.GetVerticalValue(kInch)}; }
XY Dpi(const Dimension& d) { return {d.GetHorizontalValue(kDpi), d.GetVerticalValue(kDpi)}; }
Dimension InchDim(const XY& v) { return Dimension(v.x, v.y, kInch); }
Dimension DpiDim(const XY& v) { return Dimension(v.x, v.y, kDpi); }

// Equality within the tolerance of resolutions (1e-7 of a dot per inch is
// far below anything a setting can hold).
bool SameValue(double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(a)); }

} // namespace

int32_t RotationAngle(int32_t rotation, int32_t platenRotation)
{
    // Summing in 64 bits avoids overflow. The remainder keeps the sign of the sum, so -90 needs
    // the correction to become 270, while 270 + 180 gives 90 directly. The result lies in 0 to
    // 359.
    int64_t sum = int64_t(rotation) + int64_t(platenRotation);
    sum %= 360;
    if (sum < 0)
        sum += 360;
    return int32_t(sum);
}

bool ComputePlacement(const ZentroJobSettings& s, const Dimension& inputSize, const std::string& mimeType,
                      const Dimension& inputResolution, Placement& out, std::string& error)
{
    // Clears results of an earlier call. When the function later returns false, the fields set up
    // to that point remain filled, so callers must heed the return value.
    out = Placement();
    // Working resolutions.
    XY color = Dpi(s.Resolution), under = Dpi(s.UnderbaseResolution);
    // The working resolutions are a quarter of the settings on each axis: 1200 becomes 300.
    color.x /= 4.0;
    color.y /= 4.0;
    under.x /= 4.0;
    under.y /= 4.0;
    XY working = color;
    // With an underbase, each axis takes the finer of the two, so neither layer is short of
    // pixels.
    if (s.GenerateUnderbase) {
        working.x = std::max(working.x, under.x);
        working.y = std::max(working.y, under.y);
    }
    out.colorWorkingResolution = DpiDim(color);
    out.underbaseWorkingResolution = DpiDim(under);
    out.workingResolution = DpiDim(working);

    // Angle and far corner.
    out.angle = RotationAngle(s.Rotation, s.PlatenRotation);
    const XY position = Inches(s.Position), size = Inches(s.OutputSize), platen = Inches(s.PlatenSize);
    XY far = position;
    // Any angle that is not a multiple of 180 swaps width and height. A 10 by 12 inch output at
    // (1, 1) turned by 90 degrees has its far corner at (13, 11).
    if (out.angle % 180 == 0) {
        far.x += size.x;
        far.y += size.y;
    } else {
        far.x += size.y;
        far.y += size.x;
    }
    out.farCorner = InchDim(far);

    // Crop origin, visible size and placed position.
    XY origin, visible{far.x - position.x, far.y - position.y}, placed = position;
    bool crop = false;
    // A negative position cuts off the part before the platen's edge. At -2 with a width of 10,
    // the origin becomes 2, the visible width 8 and the placed position 0.
    if (position.x < 0) {
        origin.x -= position.x;
        visible.x += position.x;
        placed.x = 0;
        crop = true;
    }
    if (position.y < 0) {
        origin.y -= position.y;
        visible.y += position.y;
        placed.y = 0;
        crop = true;
    }
    // The tolerance keeps rounding noise from causing a crop when the image exactly fills the
    // platen.
    if (far.x > platen.x && !SameValue(far.x, platen.x)) {
        visible.x -= far.x - platen.x;
        crop = true;
    }
    if (far.y > platen.y && !SameValue(far.y, platen.y)) {
        visible.y -= far.y - platen.y;
        crop = true;
    }
    // The offset is added after cropping, so it shifts the print but has no influence on what is
    // cut off.
    const XY offset = Inches(s.PlatenOffset);
    placed.x += offset.x;
    placed.y += offset.y;
    out.cropOrigin = InchDim(origin);
    out.visibleSize = InchDim(visible);
    out.placedPosition = InchDim(placed);
    out.cropNeeded = crop;

    // Load resolution: the output size at the working resolution, over the
    // input's size.
    const XY input = Inches(inputSize);
    // Written as a negated test so that NaN is refused along with zero and negative sizes, before
    // the division below.
    if (!(input.x > 0) || !(input.y > 0)) {
        error = "The input file has no size";
        return false;
    }
    // Chosen so that the loaded pixels suffice for the output without scaling: 5 inches of input
    // printed at 10 inches and 300 dpi must be loaded at 600 dpi, 3000 pixels either way.
    XY load{size.x * working.x / input.x, size.y * working.y / input.y};
    if (mimeType.compare(0, 6, "image/") == 0) {
        const XY own = Dpi(inputResolution);
        if (!(own.x > 0) || !(own.y > 0)) {
            error = "The input file has no resolution";
            return false;
        }
        // Limits each axis to the input's own resolution, as loading finer would add no detail.
        // Wanting 600 from a 300 dpi file gives 300. The axes are judged separately, so both flags
        // can end up set.
        const auto cap = [&](double& value, double limit) {
            if (value > limit && !SameValue(value, limit)) {
                value = limit;
                out.loadLimitedByInput = true;
            } else {
                out.inputFinerThanNeeded = true;
            }
        };
        cap(load.x, own.x);
        cap(load.y, own.y);
    }
    out.loadResolution = DpiDim(load);
    out.resizeNeeded = s.OutputSize != inputSize;

    // The alpha point: a fraction of the placement box, in pixels of the
    // loaded image.
    if ((s.ImageBackground == ZentroJobSettings::kUserColor || s.ImageBackground == ZentroJobSettings::kBorderColor) &&
        s.AlphaPoint.GetHorizontal().GetValue() != -1.0) {
        // A horizontal value of -1 alone marks the point as unset; the vertical one is not tested.
        out.alphaPlanned = true;
        // Uses the load resolution after the cap, so it must follow that step. A fraction of 0.5
        // at 600 dpi over 5 inches is pixel 1500.
        out.alphaPoint = Dimension(s.AlphaPoint.GetHorizontal().GetValue() * load.x * input.x,
                                   s.AlphaPoint.GetVertical().GetValue() * load.y * input.y, kPixels);
    } else {
        out.alphaPoint = Dimension(0.0, 0.0, kPixels);
    }
    return true;
}

Dimension PreviewResolution(const Dimension& size, const Dimension& resolution)
{
    const XY inches = Inches(size);
    const XY own = Dpi(resolution);
    if (!(inches.x > 0) || !(inches.y > 0))
        return resolution;
    // The smaller ratio keeps both sides within 512 pixels: 10 by 5 inches gives 51.2 dpi, hence
    // 512 by 256. It is used only if it exceeds neither axis of the image, so a preview is not
    // enlarged.
    const double candidate = std::min(512.0 / inches.x, 512.0 / inches.y);
    const bool noAxisGreater = candidate <= own.x && candidate <= own.y;
    const bool equal = SameValue(candidate, own.x) && SameValue(candidate, own.y);
    if (noAxisGreater && !equal)
        return Dimension(candidate, kDpi);
    return resolution;
}

RasterView ViewOf(const Image::Part* part)
{
    RasterView view;
    if (!part || !part->HasPixels())
        return view;
    const Image::PixelImage& pixels = part->GetPixels();
    view.data = Image::PixelData(pixels);
    view.channels = Image::ChannelCount(pixels);
    // Zero bits marks a pixel type that AutoCrop turns down.
    view.bits = part->GetPixelType() == Image::kCmyk32 ? 0 : 8;
    view.stride = Image::RowBytes(pixels);
    view.width = part->GetWidth();
    view.height = part->GetHeight();
    view.threeChannel = view.channels == 3;
    return view;
}

void FindContentRows(RasterView& view, const RasterView* alpha)
{
    // Both row numbers are inclusive. The full height is set first, so an image without content
    // keeps it.
    view.firstRow = 0;
    view.lastRow = view.height - 1;
    const unsigned char* base = alpha ? alpha->data : view.data;
    const std::size_t stride = alpha ? alpha->stride : view.stride;
    // Alpha is read as one byte per pixel. Rows are counted by the view's height, so an alpha mask
    // must be at least as tall, which AutoCrop checks beforehand.
    const std::size_t count = alpha ? std::size_t(alpha->width) : std::size_t(view.channels) * view.width;
    // Empty means zero in alpha, 255 in three-channel pixels and zero in other layouts.
    const unsigned char background = alpha ? 0 : (view.threeChannel ? 255 : 0);
    // A row has content when it differs from a row of background bytes
    // (memcmp compares many bytes at a time).
    const std::vector<unsigned char> backgroundRow(count, background);
    const auto hasContent = [&](int row) {
        // Comparing only the pixel bytes leaves out any padding at the end of a row.
        return count > 0 && std::memcmp(base + std::size_t(row) * stride, backgroundRow.data(), count) != 0;
    };
    int first = -1;
    for (int row = 0; row < view.height; ++row)
        if (hasContent(row)) {
            first = row;
            break;
        }
    if (first < 0)
        return;   // no content: the whole height stays
    int last = first;
    // Scanning up from the bottom stops before the first content row, so a single such row leaves
    // both ends equal.
    for (int row = view.height - 1; row > first; --row)
        if (hasContent(row)) {
            last = row;
            break;
        }
    view.firstRow = first;
    view.lastRow = last;
}

bool AutoCrop(PrintJob* job, Image::ImageAPI& document, RasterView& view)
{
    std::shared_ptr<Image::Class> print;
    if (auto state = document.GetImage(Image::kLastState))
        print = state->GetClass(Image::Class::Print);
    std::shared_ptr<Image::Part> color = print ? print->GetPart(Image::Part::Color) : nullptr;
    view = ViewOf(color.get());
    if (!view.data) {
        JobLog(job, 3, "Could not get image data for auto-crop");
        return false;
    }
    if (view.bits != 8) {
        JobLog(job, 4, "Could not process image data for auto-crop");
        return false;
    }
    // A view with data implies that the print class exists, so it needs no test here. Where alpha
    // exists, it alone decides which rows count.
    if (std::shared_ptr<Image::Part> alphaPart = print->GetPart(Image::Part::Alpha)) {
        RasterView alpha = ViewOf(alphaPart.get());
        if (!alpha.data) {
            JobLog(job, 3, "Could not get transparency data for auto-crop");
            return false;
        }
        if (alpha.bits != 8) {
            JobLog(job, 4, "Could not process transparency data for auto-crop");
            return false;
        }
        if (alpha.width != view.width || alpha.height != view.height) {
            JobLog(job, 3, "Image and transparency data do not match");
            return false;
        }
        FindContentRows(view, &alpha);
    } else {
        FindContentRows(view, nullptr);
    }
    // A single content row gives false. An image with no content but at least two rows gives true
    // with its full height.
    return view.firstRow < view.lastRow;
}

void NarrowCropToRows(const RasterView& view, const Dimension& imageResolution, Placement& p)
{
    const double resolution = imageResolution.GetVerticalValue(kDpi);
    if (!(resolution > 0) || view.firstRow < 0 || view.lastRow < 0)
        return;
    XY origin = Inches(p.cropOrigin), visible = Inches(p.visibleSize), placed = Inches(p.placedPosition);
    bool changed = false;
    if (view.firstRow != 0) {
        // One row above the content is kept as a margin: first row 301 at 300 dpi gives 1 inch.
        // From origin 0, placed 2 and height 5, this leads to 1, 3 and 4.
        const double t = (view.firstRow - 1) / resolution;
        if (t > origin.y) {
            // The origin moves down to t; the print position and the
            // visible height follow by the distance it moved (the whole of
            // t when nothing was cropped above before).
            const double moved = t - origin.y;
            origin.y = t;
            placed.y += moved;
            visible.y -= moved;
            changed = true;
        }
    }
    if (view.lastRow + 1 != view.height) {
        // The end of the last row, measured from the image's top. Last row 1199 at 300 dpi ends at
        // 4 inches; with the origin already moved to 1, the height becomes 3. The top step must
        // therefore come first. Both steps can only shrink the visible area.
        const double b = (view.lastRow + 1) / resolution;
        if (b < origin.y + visible.y) {
            visible.y = b - origin.y;
            changed = true;
        }
    }
    if (changed) {
        p.cropOrigin = InchDim(origin);
        p.visibleSize = InchDim(visible);
        p.placedPosition = InchDim(placed);
        p.cropNeeded = true;
    }
}

} // namespace Velbrook

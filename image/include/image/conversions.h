// Helpers shared by the GraphicsMagick conversions and the formats that use
// them.  The conversions themselves are methods of Class (ToMagick,
// FromMagick, ToPix, FromPix; see "image/image.h").
#pragma once

#include "core/dimension.h"

#include <cstdint>

namespace Magick {
class Image;
}

namespace Velbrook {
namespace Image {

// Installs ReportProgress as GraphicsMagick's progress monitor (the same
// function every time; it reports to the calling thread's progress).
void InstallProgressMonitor();

// The image's resolution: per centimetre when the image says pixels per
// centimetre, per inch otherwise; with `defaultTo72` an axis of 0 becomes
// 72 per inch.
Dimension MagickResolution(const Magick::Image& image, bool defaultTo72);
// The same from a file's resolution values and unit.
Dimension FileResolution(double x, double y, bool perCm, bool defaultTo72);

// The colour model of an image: GraphicsMagick keeps grey images in its
// RGB colour space with a grey flag, so that flag counts as grey as well as
// the grey, luma and transparent colour spaces.
enum class ColorModel { Gray, RGB, CMYK, Other };
ColorModel MagickColorModel(const Magick::Image& image);

// The physical size of columns x rows pixels at a resolution.
Dimension PixelsOver(std::int64_t columns, std::int64_t rows, const Dimension& resolution);

} // namespace Image
} // namespace Velbrook

// Helpers shared by the GraphicsMagick conversions and the formats that use
// them.  The conversions themselves are methods of Class (ToMagick,
// FromMagick, ToPix, FromPix; see "image/image.h").
#pragma once

#include "core/dimension.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace Magick {
class Image;
}

namespace Velbrook {
namespace Image {

class Class;
class Part;
class ICC;

// Installs ReportProgress as GraphicsMagick's progress monitor (the same
// function every time; it reports to the calling thread's progress).
void InstallProgressMonitor();

// The image's resolution: per centimetre when the image says pixels per
// centimetre, per inch otherwise; with `defaultTo72` an axis of 0 becomes
// 72 per inch.
Dimension MagickResolution(const Magick::Image& image, bool defaultTo72);
// The same from a file's resolution values and unit.
Dimension FileResolution(double x, double y, bool perCm, bool defaultTo72);
// The other way: a resolution as a file stores it, per centimetre when its
// unit is metric, else per inch.
void ResolutionForFile(const Dimension& resolution, double& x, double& y, bool& perCm);

// The colour model of an image: GraphicsMagick keeps grey images in its
// RGB colour space with a grey flag, so that flag counts as grey as well as
// the grey, luma and transparent colour spaces.
enum class ColorModel { Gray, RGB, CMYK, Other };
ColorModel MagickColorModel(const Magick::Image& image);

// ApplyICC converts 8-bit RGB and CMYK parts with Little CMS directly (on
// by default); tests and benchmarks switch it off to compare with the road
// through GraphicsMagick's profile operation.
bool DirectColorTransforms();
void SetDirectColorTransforms(bool enabled);

// Runs band(first, end) over [0, rows) split into row bands, one band a
// thread, on as many threads as GraphicsMagick may use (its thread limit,
// which follows OMP_NUM_THREADS); bands of fewer than 64 rows are not split
// further.  Returns when every band is done.
void RunInRowBands(unsigned rows, const std::function<void(unsigned first, unsigned end)>& band);

// The physical size of columns x rows pixels at a resolution.
Dimension PixelsOver(std::int64_t columns, std::int64_t rows, const Dimension& resolution);

// When Class::ToMagick(mask) of `cls` makes a plain 8-bit picture of one
// part (grey, RGB or CMYK pixels, no halftone plane, no transparency
// added): that part and the profile the picture carries (null for none).
// False for every other case.
bool PlainPictureOf(const Class& cls, std::int32_t mask, std::shared_ptr<Part>& part,
                    std::shared_ptr<ICC>& profile);

} // namespace Image
} // namespace Velbrook

// 8-bit TIFF and PNG files read straight into the image model's pixel
// layout, without GraphicsMagick's 16-bit pixel cache.  The GraphicsMagick
// loader asks these readers first; they take only the files whose pixels
// they deliver exactly as GraphicsMagick would (the loader's tests compare
// both roads) and leave every other file to GraphicsMagick.
#pragma once

#include "image/conversions.h"
#include "image/pixels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Velbrook {
namespace Image {
namespace Direct {

enum class ResolutionUnits { Undefined, PerInch, PerCentimetre };

// What a file says about its first image, in GraphicsMagick's terms.
struct RasterInfo {
    std::int64_t width = 0;
    std::int64_t height = 0;
    ColorModel model = ColorModel::Other; // Gray, RGB or CMYK
    bool alpha = false;                   // one unassociated alpha sample
    double xResolution = 0;               // as stored, 0 when absent
    double yResolution = 0;
    ResolutionUnits units = ResolutionUnits::Undefined;
    std::vector<unsigned char> icc; // the embedded ICC profile, if any
    bool renderingIntent = false;   // PNG: an sRGB chunk
};

enum class Outcome {
    NotSuitable, // leave the file to GraphicsMagick
    Done,        // read
    Failed,      // the file is damaged or too large: `reason` says why
};

// The first image of the file; with `color` also its pixels (gray8, rgb8 or
// cmyk8 by the model) and, when the file has alpha and `alpha` is given, its
// alpha samples (255 opaque).  The size is checked against the image limit
// before anything of the image's size is allocated.
Outcome ReadTiff(const std::string& path, RasterInfo& info, PixelImage* color, Gray8Image* alpha,
                 std::string& reason);
Outcome ReadPng(const std::string& path, RasterInfo& info, PixelImage* color, Gray8Image* alpha,
                std::string& reason);

// An 8-bit picture to write: grey, RGB or CMYK pixels, rows without
// padding.
struct RasterOut {
    const unsigned char* pixels = nullptr;
    std::int64_t width = 0;
    std::int64_t height = 0;
    ColorModel model = ColorModel::Other;
    double xResolution = 0; // both 0: no resolution written
    double yResolution = 0;
    ResolutionUnits units = ResolutionUnits::Undefined;
    std::vector<unsigned char> icc; // empty: none
    std::string documentName;
};

// Writes the picture as an uncompressed TIFF in strips straight from its
// pixels, with the tags GraphicsMagick's TIFF writer gives the same picture
// (samples, photometric interpretation and ink set, resolution and its
// unit, ICC profile, document and page names).  Failed leaves no file.
Outcome WriteTiff(const std::string& path, const RasterOut& picture, std::string& reason);

} // namespace Direct
} // namespace Image
} // namespace Velbrook

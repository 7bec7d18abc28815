#pragma once
// Where a job's image lands on the platen, computed once before any stage
// runs: the working resolutions, the rotation angle, the part of the image
// that lies on the platen (crop origin and visible size) and where it is
// printed, the resolution at which the input is loaded, the point from
// which transparency is grown, the preview resolution; and the automatic
// crop of empty rows above and below the content (AutoCrop).
//
// Lengths are held in inches and resolutions in dots per inch. Threads:
// plain functions on the caller's values; AutoCrop reads the document's
// latest state under the image model's own locking. Errors: ComputePlacement
// refuses inputs without a size or a raster input without a resolution
// (there would be nothing to divide by); AutoCrop never fails the job.

#include <cstdint>
#include <string>

#include "core/dimension.h"
#include "jobsettings/job_settings.h"

namespace Velbrook {

class PrintJob;
namespace Image { class ImageAPI; class Part; }

struct Placement {
    Dimension colorWorkingResolution;       // Resolution / 4
    Dimension underbaseWorkingResolution;   // UnderbaseResolution / 4
    Dimension workingResolution;            // colour's, raised per axis to the underbase's with an underbase
    int32_t angle = 0;                      // Rotation + PlatenRotation in 0..359
    Dimension farCorner;                    // Position + OutputSize (axes swapped at 90 and 270 degrees)
    Dimension cropOrigin;                   // where the visible part begins inside the placed image
    Dimension visibleSize;                  // the part on the platen
    Dimension placedPosition;               // where the visible part is printed (platen offset included)
    bool cropNeeded = false;
    Dimension loadResolution;
    bool loadLimitedByInput = false;        // some axis is held to the input's own resolution
    bool inputFinerThanNeeded = false;      // some axis of the input is not below the needed one
    bool resizeNeeded = false;              // OutputSize differs from the input size
    bool alphaPlanned = false;              // "Alpha creator" runs
    Dimension alphaPoint;                   // in pixels
};

// Rotation + PlatenRotation brought into 0..359.
int32_t RotationAngle(int32_t rotation, int32_t platenRotation);

// Computes every placement value of the job. `inputSize` is the input's
// "Size"; `mimeType` the document's (a type beginning "image/" is a raster
// input, whose own `inputResolution` caps the load resolution). False with
// a message in `error` for an input size of zero on an axis or a raster
// input with a zero resolution.
bool ComputePlacement(const ZentroJobSettings& settings, const Dimension& inputSize, const std::string& mimeType,
                      const Dimension& inputResolution, Placement& out, std::string& error);

// The resolution of the preview: 512 pixels over the longer side of `size`,
// unless that is not below `resolution` (then `resolution`).
Dimension PreviewResolution(const Dimension& size, const Dimension& resolution);

// One pixel part as the auto crop reads it.
struct RasterView {
    const unsigned char* data = nullptr;   // null: no pixels
    int channels = 0;                      // 1, 3 or 4
    int bits = 0;                          // 8 for the 8-bit kinds; 0 for the others
    std::size_t stride = 0;
    int width = 0;
    int height = 0;
    bool threeChannel = false;
    int firstRow = -1;
    int lastRow = -1;
};

// Fills a view from a part (an empty part, or none, gives a view without data).
RasterView ViewOf(const Image::Part* part);

// The first and last row with content of a view (see the source for what
// content is); sets view.firstRow / view.lastRow. `alpha` (may be null) is
// the transparency, whose non-zero bytes are the content when given.
void FindContentRows(RasterView& view, const RasterView* alpha);

// Fills `view` from the latest print class of the document and sets its
// first and last rows with content; logs its failures into the job (may
// be null) and then leaves the rows at -1. True when first row < last row.
bool AutoCrop(PrintJob* job, Image::ImageAPI& document, RasterView& view);

// Narrows the vertical crop to the rows found (one empty row kept above the
// first row with content). `imageResolution` is the latest state's; a zero
// vertical resolution changes nothing.
void NarrowCropToRows(const RasterView& view, const Dimension& imageResolution, Placement& placement);

} // namespace Velbrook

// Bilinear resampling of interleaved pixel planes.
//
// Every destination pixel is mapped through an affine matrix onto a point of
// the source and takes the bilinear interpolation of the four source pixels
// around it.  The plain resize (ResampleToFit) aligns the corners: column 0
// maps onto column 0 and the last column onto the last column, that is
//   source x = x * max(source width - 1, 1) / max(destination width - 1, 1)
// and likewise for y.  Sample points are clamped to the source, so no pixel
// outside a source plane is read and every destination pixel is written.
//
// The axis-aligned case (no turn) runs on precomputed per-column and per-row
// tables with fixed-point weights; 8-bit planes are interpolated in integer
// arithmetic, 32-bit channels in double precision.  Large destinations are
// split into bands of rows that worker threads take in order, while the
// calling thread reports progress every 20 rows; a stop request leaves the
// rows from the reported one on as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace Velbrook {
namespace Image {

// One plane of interleaved pixels in a caller-owned buffer: `width` x
// `height` pixels of `channels` channels of `bytesPerChannel` bytes (1 or 4,
// unsigned), rows `rowBytes` apart.
struct PixelPlane {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t rowBytes = 0;
    int width = 0;
    int height = 0;
    int channels = 1;
    int bytesPerChannel = 1;

    // A tightly packed plane over `data`.
    static PixelPlane Packed(void* data, int width, int height, int channels, int bytesPerChannel = 1);
};

// Called with (row, height) before row `row`, for every row that is a
// multiple of 20; false stops the work.
using ResampleMonitor = std::function<bool(int row, int height)>;

struct ResampleOptions {
    // Worker threads: 0 chooses by size and the machine, 1 works on the
    // calling thread alone.
    int threads = 0;
    // Empty: report through the thread's image progress (text "Resample").
    ResampleMonitor monitor;
    // With a monitor given, whether it replaces the thread's image progress
    // (true) or nothing is reported at all (monitor empty and this false).
    bool report = true;
};

// The source rectangle and turn of the general form.
struct ResampleRect {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0; // (x1, y1) exclusive
    double angle = 0;                      // degrees, counter-clockwise
};

// The six elements (a, b, c, d, e, f) of the affine map from destination to
// source: (x, y) -> (a x + c y + e, b x + d y + f), with every element of
// magnitude below 0.00001 set to exactly 0.
struct ResampleMatrix {
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};
ResampleMatrix ResampleMapping(const ResampleRect& rect, int destWidth, int destHeight);

// Resizes the whole source onto the whole destination.  The planes must have
// the same channel count and channel size (std::bad_cast otherwise); an
// empty source with a non-empty destination is refused
// (std::invalid_argument).  Returns the number of destination rows written:
// the destination height, or fewer when a stop request ended the work.
int ResampleToFit(const PixelPlane& source, const PixelPlane& dest,
                  const ResampleOptions& options = ResampleOptions());

// The general form: maps the destination onto `rect` of the source, turned
// by its angle.  ResampleToFit is this with the full source and angle 0.
int ResamplePixels(const PixelPlane& source, const PixelPlane& dest, const ResampleRect& rect,
                   const ResampleOptions& options = ResampleOptions());

} // namespace Image
} // namespace Velbrook

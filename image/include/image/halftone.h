#pragma once
// Halftone screening: an 8-bit ink plane becomes a bitmap of drops, one bit
// (drop or none) or two bits (none, small, medium, large) per pixel, by
// comparing every ink value with a threshold array tiled over the plane.
//
// Output rows hold (width x bits + 7) / 8 bytes, pixels packed from the most
// significant bit; the unused low bits of a last partial byte are 0. With a
// scale s every source pixel covers s x s output pixels, each compared with
// its own threshold.
//
// Drop rule for ink value v and threshold t:
// - one bit: a drop when v >= t and v > 0 (an ink value of 0 never prints,
//   also where a threshold is 0);
// - two bits, tested in order: v = 0 gives 0; v >= t + (255 - t) / 2 gives
//   3; v >= 2t and v - t > 51 gives 3; v < t gives 0; v - t <= 18 gives 1;
//   otherwise 2.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>

#include "image/pixels.h"
#include "image/threshold_arrays.h"

namespace Velbrook {
namespace Image {

// Output pixels of one channel at each drop level. With one bit only Level1
// counts drops. Counters are 64-bit: a large plane at scale 8 holds more
// pixels than 32 bits count.
struct DotCounts {
    std::uint64_t Level0 = 0; // no drop
    std::uint64_t Level1 = 0; // small drop (the drop, with one bit)
    std::uint64_t Level2 = 0; // medium drop
    std::uint64_t Level3 = 0; // large drop
};

// An interleaved 8-bit source: `pixelBytes` bytes per pixel, channel c is
// byte c of the pixel.
struct PlaneSource {
    const std::uint8_t* data = nullptr;
    std::ptrdiff_t rowBytes = 0;
    int pixelBytes = 1;
    std::size_t width = 0;
    std::size_t height = 0;
};

// A destination bitmap: `rows` rows of `rowBytes` bytes each (at least the
// packed row size of the output width).
struct PlaneBitmap {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t rowBytes = 0;
    std::size_t rows = 0;
};

// Called with (row, rows) before output rows 0, 10, 20, ...; false stops
// the plane there. An empty function never stops.
using ScreenProgress = std::function<bool(std::int64_t row, std::uint64_t rows)>;

// Reports through the calling thread's image progress (ReportProgress) with
// the text "halftoning image"; a stop request of the job stops the plane.
ScreenProgress HalftoningProgress();

// Bytes of one packed output row.
inline std::size_t HalftoneRowBytes(std::size_t outputWidth, int bits) {
    return (outputWidth * static_cast<std::size_t>(bits) + 7) / 8;
}

// Screens channel `channel` of `source` into `destination`. The destination
// height decides how many output rows are made (at most scale x source
// height); its width in pixels is scale x source width. Output pixel (x, r)
// takes the threshold at ((offsetX + x) mod width, (offsetY + r) mod height)
// of the array. Adds to Level1 to Level3 of `counts`. Returns false when the
// progress function stopped the plane (the rows after the stop are left as
// they were).
//
// Scales other than 1, 2, 4, 8, depths other than 1 and 2, an empty array
// and a destination that does not fit throw std::invalid_argument.
bool ScreenPlane(const ThresholdArray& array, const PlaneSource& source, int channel,
                 std::size_t offsetX, std::size_t offsetY, int scale, int bits,
                 const PlaneBitmap& destination, DotCounts& counts,
                 const ScreenProgress& progress = ScreenProgress());

// Screens every channel (`channels` of them, 1 to pixelBytes) of a whole
// source against `list`: `counts` is resized to the channel count with fresh
// counters; one plane per channel is appended to `planes` (after the planes
// already there). Channel i uses array i mod n; channels beyond the list use
// their array shifted by (width / k, height / k) with k = ceil((c - n) / n).
// Level0 of every channel is set to the output pixel count less the drops.
// An empty list throws ImageError (code -1) before any plane is appended.
// Reports progress through `progress` ("halftoning image").
void ScreenPlanes(const PlaneSource& source, int channels, const ThresholdList& list,
                  std::vector<Gray8Image>& planes, int scale, int bits,
                  std::vector<DotCounts>& counts,
                  const ScreenProgress& progress = ScreenProgress());

// The source view of a part's pixels: 1, 3 or 4 channels of 8 bits; for
// cmyk32 pixels channel c is byte c of the 16-byte pixel.
PlaneSource SourceOf(const PixelImage& pixels);

// Screens every channel of a part's pixels (as ScreenPlanes) against the
// threshold list of the printer data folder `dataFolder` (read on first use,
// GetThresholdList), reporting progress through ReportProgress with the text
// "halftoning image". A list that cannot be loaded throws ImageError before
// any plane is appended.
void ScreenImage(const PixelImage& pixels, std::vector<Gray8Image>& planes, int scale, int bits,
                 std::vector<DotCounts>& counts, const boost::filesystem::path& dataFolder);

// Whether the kernels may use 32-pixel vectors where the processor has them
// (the default); tests switch them off to check the 16-pixel kernels too.
// Returns the previous setting.
bool SetWideScreeningKernels(bool on);

// Reference implementation of the drop rule for one value (tests and
// benchmarks compare the kernel with it).
inline int DropLevel(int v, int t, int bits) {
    if (bits == 1)
        return v > 0 && v >= t ? 1 : 0;
    if (v == 0)
        return 0;
    if (v >= t + (255 - t) / 2)
        return 3;
    if (v >= 2 * t && v - t > 51)
        return 3;
    if (v < t)
        return 0;
    if (v - t <= 18)
        return 1;
    return 2;
}

} // namespace Image
} // namespace Velbrook

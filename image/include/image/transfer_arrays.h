#pragma once
// Linearisation of ink planes through the transfer arrays of a colour
// transfer file ("*.lin"), with an optional total ink limit.
//
// The reader takes only two kinds of lines from such a file:
// - a line holding "TAC": the first decimal number after it (starting three
//   characters after the first "TAC") becomes the ink limit;
// - a line holding "transarray", split into tokens at blanks, "/", "[" and
//   "]": a first token of one letter (C, M, Y, V or W) followed by exactly
//   "transarray", then 256 decimal values 0 to 255 (further tokens such as
//   "def" are ignored).
// Lines are read in pieces of at most 2047 characters.
//
// Applying: gray8 pixels go through the white array "W" when the white rule
// is on (white layers) and the file holds it, otherwise through the black
// array "V". Colour pixels go through C, M, Y (and V for cmyk8), one array
// per channel. A channel whose array the file lacks is left unchanged and a
// warning is logged. With an ink limit L below 1275, a pixel whose input
// channels sum to s > L has each output scaled by L / s (rounded to
// nearest).

#include <array>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include <boost/filesystem/path.hpp>

#include "image/pixels.h"

namespace Velbrook {
namespace Image {

// Messages of malformed files (ImageError, code -1).
extern const char* const kTransferUnknownChannel; // "Unknown channel in linerization array"
extern const char* const kTransferShortArray;     // "Ran out of values in transfer array"
extern const char* const kTransferBadValue;       // "Invalid color transfer value"

// Channel letters in table order.
enum TransferChannel { kTransferC = 0, kTransferM = 1, kTransferY = 2, kTransferV = 3, kTransferW = 4 };

// No ink limit at or above this total.
constexpr int kNoInkLimit = 1275;

struct TransferTable {
    std::array<std::array<std::uint8_t, 256>, 5> arrays{}; // C, M, Y, V, W
    std::array<bool, 5> present{};                         // arrays the file holds
    int count = 0;                                         // array lines read, repeats included
    int inkLimit = kNoInkLimit;
};

// Reads a transfer file. Throws ImageError: the system's message and error
// number when it cannot be opened or read, code -1 for malformed lines.
TransferTable ReadTransferArrays(const boost::filesystem::path& path);
// The same on an open stream.
TransferTable ParseTransferArrays(std::istream& in);

// An interleaved 8-bit pixel buffer that is changed in place.
struct TransferPixels {
    std::uint8_t* data = nullptr;
    std::ptrdiff_t rowBytes = 0;
    int channels = 1; // 1 (gray8), 3 (rgb8) or 4 (cmyk8)
    std::size_t width = 0;
    std::size_t height = 0;
};

// Applies `table` to `pixels` (rules above). `source` names the file in the
// warning about a missing array.
void ApplyTransferTable(const TransferTable& table, const TransferPixels& pixels, bool whiteRule,
                        const std::string& source = std::string());

// The same for four 32-bit channels per pixel (cmyk32), the channel values
// being the indexes; values above 255 are taken as 255.
void ApplyTransferTable32(const TransferTable& table, std::uint32_t* data, std::size_t pixels,
                          const std::string& source = std::string());

// Reads the transfer file at `path` and applies it to `pixels` in place
// (gray8, rgb8, cmyk8, or cmyk32 with the channel values as indexes). The
// white rule is on for white layers (Underbase and Highlight parts). Throws
// ImageError when the file cannot be read or is malformed; the pixels are
// not touched then.
void ApplyTransferArrays(const boost::filesystem::path& path, PixelImage& pixels, bool whiteRule);

} // namespace Image
} // namespace Velbrook

#pragma once
// Threshold arrays: the small 8-bit matrices that halftone screening tiles
// over an ink plane, and the text file "halftones.data" that holds them in a
// printer data folder.
//
// File format (read as bytes):
// - Lines end at LF, CR, NUL or the end of the file; after each line every
//   following byte with a code of 1 to 31 is skipped.
// - "/Width <n>" and "/Height <n>" set the size of the following arrays; the
//   size carries over from one array to the next.
// - "/Thresholds [" starts an array: the rest of that line and the following
//   lines hold width x height bytes as pairs of upper-case hexadecimal digits,
//   row by row. Once the array is complete the rest of its line is ignored
//   and exactly one more line (the closing "]") is read and dropped.
// - Every other line is ignored (comments, "]").
//
// Failures throw ImageError: the system's message and error number when the
// file cannot be read; code -1 with one of the messages below for a
// malformed file. A file must hold at least one array, and every array must
// have a width and a height above 0.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/gil/image.hpp>
#include <boost/gil/typedefs.hpp>

namespace Velbrook {
namespace Image {

// One threshold array: width columns by height rows, rows contiguous.
using ThresholdArray = boost::gil::gray8_image_t;
// The arrays of a file in file order; array i serves ink channel i.
using ThresholdList = std::vector<ThresholdArray>;

// Messages of malformed files.
extern const char* const kThresholdOddLine;      // "... number of hex bytes on line is odd"
extern const char* const kThresholdShortArray;   // "... does not match width and height"
extern const char* const kThresholdBadDigit;     // a character that is not 0-9, A-F
extern const char* const kThresholdEmptyArray;   // width or height 0
extern const char* const kThresholdNoArrays;     // a file without arrays
extern const char* const kThresholdFileTooLarge; // a file beyond 256 MB

// Name of the file in a printer data folder.
extern const char* const kThresholdFileName; // "halftones.data"

// Opens `path`, parses it and appends one array per block to `list`.
// Arrays that were complete before a failure stay appended.
void ReadThresholdArrays(const boost::filesystem::path& path, ThresholdList& list);

// The same on bytes in memory.
void ParseThresholdArrays(const unsigned char* data, std::size_t size, ThresholdList& list);

// Writes `list` in the format above: an optional comment (each line
// prefixed with "% "), then per array its size lines, the opening line, one
// line of hexadecimal digits per row and the closing "]".
void WriteThresholdArrays(std::ostream& out, const ThresholdList& list,
                          const std::string& comment = std::string());

// Raw access to an array's bytes (rows are contiguous).
const std::uint8_t* ThresholdData(const ThresholdArray& array);

// The threshold list of a printer data folder: "halftones.data" in `folder`,
// read on the first request for that folder and kept for the life of the
// process. Every folder has a list of its own, so documents of different
// printer models screen with their own arrays. Concurrent first requests
// for one folder wait for a single load; a load that fails throws to its
// caller and leaves the folder unloaded, so the next request reads again.
std::shared_ptr<const ThresholdList> GetThresholdList(const boost::filesystem::path& folder);

} // namespace Image
} // namespace Velbrook

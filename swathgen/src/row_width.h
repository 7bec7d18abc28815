#pragma once
// Widening and narrowing of one plane row of 1-bit pixels, packed most
// significant bit first (pixel i is bit 7 - i % 8 of byte i / 8).
//
// Widening by f makes every input pixel f equal pixels; narrowing by f sets
// an output pixel when any of its f input pixels is set. Every converter
// takes the first pixel from the most significant bit. The output is sized
// by the caller; a converter fills at most the output's size (n * f bytes of
// a widening, ceil(n / f) of a narrowing, n being the input's size) and
// never writes past it. Input bytes beyond the input count as 0.
//
// An empty input raises std::invalid_argument "The input array cannot be
// null."; an empty output (input not empty) "The output array cannot be
// null.".

#include <cstdint>
#include <vector>

namespace Brevik {
namespace Image {

using ByteRow = std::vector<std::uint8_t>;

// factor: 2, 4, 8, 16 or 32; other factors raise std::invalid_argument.
void ExpandRow(unsigned factor, const ByteRow& input, ByteRow& output);
void ReduceRow(unsigned factor, const ByteRow& input, ByteRow& output);

} // namespace Image
} // namespace Brevik

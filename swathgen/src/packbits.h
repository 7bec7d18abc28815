#pragma once
// PackBits run-length code (the TIFF compression 32773): packets of a signed
// header byte h; 0..127 copies the next h + 1 bytes, -127..-1 repeats the
// next byte 1 - h times, -128 does nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Brevik {
namespace Image {

// Size of the caller's own header in front of the packets of PackBitsEncode.
constexpr std::size_t kPackBitsHeaderSpace = 12;

// Encodes the first `count` bytes of `input` into `output` from byte 12 on
// (the first 12 bytes are left to the caller). Two-byte runs between single
// bytes are folded into the surrounding literal. `output` grows when it is
// too short for the packets; it is never shortened. Returns the number of
// packet bytes written; 0 for a count of 0 or less.
std::int64_t PackBitsEncode(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                            std::int64_t count);

// Decodes packets into `output`, whose size is fixed. Stops before a packet
// when the input is used up or the output is full, and inside a packet that
// needs bytes beyond the input. Bytes of the last packet that do not fit are
// counted but not stored, so a result above `outputSize` tells that the
// packets held more than fits. Never writes past the output.
std::int64_t PackBitsDecode(std::uint8_t* output, std::size_t outputSize,
                            const std::uint8_t* input, std::int64_t inputLength);
std::int64_t PackBitsDecode(std::vector<std::uint8_t>& output, const std::uint8_t* input,
                            std::int64_t inputLength);

} // namespace Image
} // namespace Brevik

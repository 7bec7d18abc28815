/*
 * Widens and narrows rows of 1-bit pixels by a power of two from 2 to 32. Both directions check
 * the rows and the factor, then work in one of two ways: for factors 2 and 4 several wide pixels
 * share a byte, so bits are masked and shifted, while from 8 on a wide pixel fills whole bytes. No
 * state is kept between calls, and the output is never resized, so its size on entry limits what
 * is written.
 */
#include "row_width.h"

#include <algorithm>
#include <stdexcept>

namespace Brevik {
namespace Image {

namespace {

void CheckRows(const ByteRow& input, const ByteRow& output) {
  if (input.empty())
    throw std::invalid_argument("The input array cannot be null.");
  if (output.empty())
    throw std::invalid_argument("The output array cannot be null.");
}

void CheckFactor(unsigned factor) {
  if (factor != 2 && factor != 4 && factor != 8 && factor != 16 && factor != 32)
    throw std::invalid_argument("Unsupported row width factor.");
}

// One input byte widened by 2 or 4: the output bytes it gives, first pixel in
// the most significant bit of the first byte.
void WidenSmall(unsigned factor, std::uint8_t in, std::uint8_t* out) {
  const unsigned perByte = 8 / factor; // input pixels per output byte
  // With factor 2, fill is 3 and each output byte takes four input pixels: input 0xA0 gives 0xCC,
  // then 0x00.
  const std::uint8_t fill = static_cast<std::uint8_t>((1u << factor) - 1);
  for (unsigned o = 0; o < factor; ++o) {
    std::uint8_t v = 0;
    for (unsigned k = 0; k < perByte; ++k) {
      const unsigned bit = 7 - (o * perByte + k);
      if (in & (1u << bit))
        v |= static_cast<std::uint8_t>(fill << (8 - factor * (k + 1)));
    }
    out[o] = v;
  }
}

} // namespace

void ExpandRow(unsigned factor, const ByteRow& input, ByteRow& output) {
  CheckRows(input, output);
  CheckFactor(factor);
  const std::size_t outSize = output.size();
  std::size_t o = 0;
  std::uint8_t scratch[32];
  // Stops at whichever row ends first; output bytes past input.size() * factor keep what they
  // held.
  for (std::size_t j = 0; j < input.size() && o < outSize; ++j) {
    const std::uint8_t in = input[j];
    if (factor <= 4) {
      WidenSmall(factor, in, scratch);
    } else {
      // Each pixel becomes factor / 8 whole bytes.
      const unsigned group = factor / 8;
      for (unsigned k = 0; k < 8; ++k) {
        const std::uint8_t v = (in & (0x80u >> k)) ? 0xFF : 0x00;
        std::fill(scratch + k * group, scratch + (k + 1) * group, v);
      }
    }
    // The last group may be cut: with factor 4 and 6 output bytes, the second input byte delivers
    // only 2 of its 4.
    const std::size_t n = std::min<std::size_t>(factor, outSize - o);
    std::copy(scratch, scratch + n, output.begin() + static_cast<std::ptrdiff_t>(o));
    o += n;
  }
}

void ReduceRow(unsigned factor, const ByteRow& input, ByteRow& output) {
  CheckRows(input, output);
  CheckFactor(factor);
  const std::size_t n = input.size();
  // Rounded up, so a partly filled last group still gives a byte: 5 input bytes at factor 4 give
  // 2.
  const std::size_t produced = std::min<std::size_t>(output.size(), (n + factor - 1) / factor);
  auto in = [&](std::size_t i) -> unsigned { return i < n ? input[i] : 0u; };
  for (std::size_t j = 0; j < produced; ++j) {
    const std::size_t first = j * factor;
    std::uint8_t v = 0;
    // Output pixel k (bit 7 - k) covers input pixels [k * factor, (k + 1) * factor).
    for (unsigned k = 0; k < 8; ++k) {
      bool set = false;
      if (factor < 8) {
        const unsigned pixelsPerByte = 8 / factor; // output pixels per input byte
        const unsigned byte = k / pixelsPerByte;
        const unsigned slot = k % pixelsPerByte;
        // For factor 2 and k = 5, byte and slot are both 1 and the mask is 0x30, which covers
        // input pixels 10 and 11.
        const unsigned mask = ((1u << factor) - 1) << (8 - factor * (slot + 1));
        set = (in(first + byte) & mask) != 0;
      } else {
        const unsigned group = factor / 8;
        for (unsigned g = 0; g < group && !set; ++g)
          set = in(first + k * group + g) != 0;
      }
      if (set)
        v |= static_cast<std::uint8_t>(0x80u >> k);
    }
    output[j] = v;
  }
}

} // namespace Image
} // namespace Brevik

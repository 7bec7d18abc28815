// JPEG 2000 encoding of one interleaved image into a JP2 file in memory,
// through OpenJPEG. Used by the TIFF compression 34712.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Velbrook {
namespace Image {
namespace TiffCodecs {

struct Jpeg2000Input {
  const uint8_t* samples = nullptr;  // interleaved, native byte order for 16 bits
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t components = 1;     // 3: sRGB, 4: CMYK, otherwise greyscale
  uint16_t bitsPerSample = 8;  // 8 or 16
  size_t rowBytes = 0;
  // Rate of the first quality layer in bits per pixel; 0 = reversible,
  // lossless coding.
  float bitsPerPixel = 0;
};

bool EncodeJpeg2000(const Jpeg2000Input& in, std::vector<uint8_t>& out, std::string& error);

}  // namespace TiffCodecs
}  // namespace Image
}  // namespace Velbrook

// JBIG2 generic-region encoder for one-bit bitmaps.
//
// Produces the "embedded" organisation of a JBIG2 stream (no file header):
// a page-information segment followed by immediate generic-region segments
// holding the bitmap, arithmetic-coded (MQ coder) with
// generic template 0 and the usual adaptive pixels. This is the stream a
// TIFF strip of compression 34715 carries; `jbig2dec --embedded` decodes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velbrook {
namespace Image {
namespace Jbig2 {

struct GenericOptions {
  // Typical-prediction (duplicate-line removal): a row equal to the one
  // above is coded as one bit.
  bool tpgdon = false;
  // Page resolution in pixels per metre written to the page information
  // segment (0 = unknown).
  uint32_t xres = 0;
  uint32_t yres = 0;
  // Pages of many megapixels are split into up to this many horizontal
  // bands, each coded as a generic region of its own on its own thread
  // (1: always one region).
  uint32_t maxBands = 16;
};

// A bitmap of `width` x `height` pixels, rows `stride` bytes apart, first
// pixel of a row in the most significant bit of its first byte; a set bit is
// black. Bits past `width` in a row's last byte are ignored.
struct Bitmap {
  const uint8_t* bits = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t stride = 0;
};

// The arithmetic-coded data of a template-0 generic region (ends with the
// 0xFF 0xAC marker). Throws std::invalid_argument for an empty bitmap or a
// stride shorter than a row.
std::vector<uint8_t> EncodeGenericRegionData(const Bitmap& bitmap, bool tpgdon);

// Page information + immediate generic region segments (segment numbers 0,
// 1, 2, ... on page 1): one region for the whole bitmap, or one per band on
// large pages.
std::vector<uint8_t> EncodeGeneric(const Bitmap& bitmap, const GenericOptions& options = {});

}  // namespace Jbig2
}  // namespace Image
}  // namespace Velbrook

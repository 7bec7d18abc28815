// The Quire raster format: what Quire writes through the host's write
// callback for one page, and a reader that turns it back into plane lines.
//
// The stream is a sequence of records. Every record starts with a 4-byte tag
// and a 32-bit payload length; all numbers are little-endian.
//
// "QPAG" page record, written once per page before its first band (or at the
// end of the page when no band came). Payload, 140 bytes:
//     0  80  the print condition: twenty 32-bit words as the host set them
//    80   8  the colour order (ink of each plane)
//    88   4  colour layout word: low 16 bits lines per band, high 16 bits 150
//    92   4  colour layout count (8)
//    96  32  the image geometry block as the host set it (see qel.h)
//   128   4  band layout width in pixels
//   132   4  lines per band
//   136   2  band count
//   138   1  planes per row
//   139   1  0
//
// "QBND" band record, one per band handed to QEL_PixelRelocate:
//     0   4  band sequence number, counted by the library from 0
//     4   2  slot index of the request
//     6   2  rows of the image in this band (the last band may be partial;
//            rows past the image height are not coded)
//     8   1  plane count P
//     9   3  0
//    12      then for each of the P planes in plane-list order: a 32-bit
//            byte count and the plane's rows, each row of L = width / 4 bytes
//            coded on its own with PackBits (control byte n: 0..127 copy the
//            next n + 1 bytes; -1..-127 repeat the next byte 1 - n times;
//            -128 is never written)
//
// "QEOP" end-of-page record, payload 8 bytes:
//     0   4  number of bands received
//     4   2  band number of the end-of-page request
//     6   2  0
#pragma once

#include "quire/qel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Quire {

// PackBits coding of one row. Returns the number of bytes written to dest,
// which must hold at least PackBitsBound(count) bytes.
size_t PackBitsEncode(const uint8_t* src, size_t count, uint8_t* dest);
constexpr size_t PackBitsBound(size_t count) { return count + (count + 127) / 128; }

// Decodes PackBits code into exactly destCount bytes. Returns the number of
// source bytes used, or 0 when the code is broken or does not give exactly
// destCount bytes.
size_t PackBitsDecode(const uint8_t* src, size_t srcCount, uint8_t* dest, size_t destCount);

struct DecodedPage {
    uint32_t ConditionWords[20] = {};
    uint8_t ColorOrder[8] = {};
    uint32_t ColorBandInfo = 0;
    uint32_t ColorOrderCount = 0;
    ImageGeometry Geometry = {};
    uint32_t Width = 0;
    uint32_t LinesPerBand = 0;
    uint16_t BandCount = 0;
    uint8_t PlaneCount = 0;
    uint32_t BandsReceived = 0;     // from the end-of-page record
    uint16_t EndBandNumber = 0;     // from the end-of-page request
    std::vector<uint16_t> SlotIndexes; // slot index of each band record
    // Planes[p] holds the decoded rows of plane p (Height rows of L bytes
    // once every band was decoded).
    std::vector<std::vector<uint8_t>> Planes;
    bool Ended = false;
};

// Reads the Quire records at the start of data. Stops at the first byte that
// does not start a record (or at the end). Returns false with a reason when
// a record is broken. consumed receives the number of bytes read.
bool DecodeRaster(const uint8_t* data, size_t size, std::vector<DecodedPage>& pages,
                  size_t& consumed, std::string& error);

} // namespace Quire

// Two encode-only TIFF compressions of our own, registered with libtiff:
//   34715 "ISO JBIG2"  one-bit strips as an embedded JBIG2 stream
//   34712 "JPEG2000"   strips as a JPEG 2000 (JP2) file
//
// libtiff's codec table cannot be given new encoders through its public
// interface, so a caller selects these compressions in two steps:
//   1. TiffCodecs::Register() once at start-up (the schemes become known to
//      libtiff, which then accepts them in TIFFTAG_COMPRESSION and knows
//      their fields: "FX Extensions", "JBIG2 SharedData", "T88Options", and
//      the pseudo-tags 65562 and TIFFTAG_JPEGQUALITY for the JPEG 2000 rate);
//   2. set the directory's fields as usual (compression 34715 or 34712, one
//      strip: RowsPerStrip = ImageLength), then write the whole image with
//      TiffCodecs::WriteImage instead of TIFFWriteScanline or
//      TIFFWriteEncodedStrip (those report that encoding is not available).
// Both codecs buffer the whole strip: a directory of more than one strip is
// refused. Decoding either compression is not provided.
#pragma once

#include <cstddef>
#include <cstdint>

typedef struct tiff TIFF;

namespace Velbrook {
namespace Image {
namespace TiffCodecs {

constexpr uint16_t kCompressionJBIG2 = 34715;
constexpr uint16_t kCompressionJPEG2000 = 34712;

constexpr uint32_t kTagFXExtensions = 34687;   // reading it gives 8
constexpr uint32_t kTagJBIG2SharedData = 34689;
constexpr uint32_t kTagT88Options = 34690;     // JBIG2: 10 or 14 (default 14); JPEG 2000: 0 or 4 (default 4)
constexpr uint32_t kTagJBIG2Pseudo = 65562;    // an integer kept and read back, no effect

// Registers both schemes with libtiff. Safe to call more than once and
// from several threads.
void Register();

// Compresses `size` bytes (ImageLength scanlines of TIFFScanlineSize bytes
// each) with the directory's compression and writes them as strip 0.
// A byte count that is not a whole number of scanlines drops the rest with
// the warning "fractional scanline discarded". Returns false after
// reporting the reason through TIFFError (module "TIFFInitJBIG2" or
// "TIFFInitJPEG2000"); the directory is then not written.
bool WriteImage(TIFF* tif, const void* rows, size_t size);

// Closes the file and forgets the codec state kept for it. Files written
// with these compressions should be closed through here.
void Close(TIFF* tif);

}  // namespace TiffCodecs
}  // namespace Image
}  // namespace Velbrook

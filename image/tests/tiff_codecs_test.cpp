// The JBIG2 encoder and the two TIFF compressions, checked by decoding with
// the independent tools jbig2dec and opj_decompress.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/jbig2_encoder.h"
#include "image/tiff_codecs.h"

// This file's own names: test files are compiled together in batches.
namespace tiff_codecs_test {

namespace fs = std::filesystem;
using namespace Velbrook::Image;

namespace {

// Owns a fresh directory and removes it with its contents at the end of the test. Tests reuse file
// names inside it from case to case, so the decode helpers delete old output first.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "tiffcodecs-XXXXXX").string();
    // mkdtemp overwrites the X characters in place and returns the same buffer. It therefore needs
    // writable memory, and the name is copied into path_ before tmpl goes away.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

// A file that cannot be opened yields an empty vector, not an error, so the caller's comparison is
// what fails.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs through the shell with the output thrown away. The result is 0 only when the command
// succeeded, and a tool that is not installed also gives a nonzero value. Callers put paths in
// single quotes.
int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Decodes an embedded JBIG2 stream with jbig2dec and returns the packed
// rows of its PBM output (empty on failure).
std::vector<uint8_t> DecodeJbig2(const TempDir& dir, const std::vector<uint8_t>& stream) {
  WriteFile(dir / "in.jb2", stream);
  const fs::path out = dir / "out.pbm";
  // Without this, a decoder that fails to write anything could leave the previous case's bitmap to
  // be read as the new result.
  fs::remove(out);
  if (Run("jbig2dec --embedded -t pbm -o '" + out.string() + "' '" + (dir / "in.jb2").string() +
          "'") != 0)
    return {};
  std::vector<uint8_t> pbm = ReadFile(out);
  // "P4\n<w> <h>\n" then the rows.
  int newlines = 0;
  // Skips the text header by counting line ends. For a 100 x 50 bitmap "P4\n100 50\n" is ten
  // bytes, so the rows start at index 10. With fewer than two line ends the index reaches the end
  // and the result is empty.
  size_t i = 0;
  while (i < pbm.size() && newlines < 2)
    if (pbm[i++] == '\n') ++newlines;
  return std::vector<uint8_t>(pbm.begin() + static_cast<long>(i), pbm.end());
}

// Clears the unused low bits in the last byte of each row, since they are not part of the image.
// For width 13 the stride is 2 and five bits of the last byte count, so the mask keeps 0xF8. The
// rows are taken by value and the caller's copy stays as it was.
std::vector<uint8_t> Masked(std::vector<uint8_t> rows, uint32_t width, uint32_t height) {
  const size_t stride = (width + 7) / 8;
  if (width & 7)
    for (uint32_t y = 0; y < height; ++y) rows[y * stride + stride - 1] &= 0xFF << (8 - (width & 7));
  return rows;
}

// Describes one generated bitmap. A set bit is black, as in PBM, and tpgdon is handed on to the
// encoder's option of that name without affecting the bits.
struct BitmapCase {
  const char* name;
  uint32_t width, height;
  int pattern;  // 0 random, 1 white, 2 black, 3 repeated rows, 4 halftone-like
  bool tpgdon;
};

std::vector<uint8_t> MakeBits(const BitmapCase& c) {
  const size_t stride = (c.width + 7) / 8;
  std::vector<uint8_t> bits(stride * c.height);
  // The seed comes from the size alone, 3150 for 100 x 50, so a failing case produces the same
  // bits on the next run.
  std::mt19937 rng(c.width * 31 + c.height);
  for (uint32_t y = 0; y < c.height; ++y)
    for (size_t i = 0; i < stride; ++i) {
      uint8_t& b = bits[y * stride + i];
      switch (c.pattern) {
        case 0: b = static_cast<uint8_t>(rng()); break;
        case 1: b = 0; break;
        case 2: b = 0xFF; break;
        // Rows come in bands of five: rows 0 to 4 hold 0x0F, rows 5 to 9 a pattern that changes
        // from byte to byte. Most rows therefore equal the one above, which is the case typical
        // prediction is meant for.
        case 3: b = (y / 5) % 2 ? static_cast<uint8_t>(0x33 + i) : 0x0F; break;
        // Three random values joined with AND leave each bit set about one time in eight, a sparse
        // dot pattern. On each ninth row the two outer bits of every byte are set as well.
        default: b = static_cast<uint8_t>((rng() & rng() & rng()) | (y % 9 == 0 ? 0x81 : 0)); break;
      }
    }
  return bits;
}

}  // namespace

TEST(Jbig2Encoder, DecodesWithJbig2decToTheInputBitmap) {
  // The sizes mix widths that fill their last byte, such as 64, with ones that do not, such as 13.
  // The largest has 513 bytes per row and 2100 rows, over a million bytes.
  const BitmapCase cases[] = {
      {"random", 100, 50, 0, false},     {"one pixel", 1, 1, 0, false},
      {"one black pixel", 1, 1, 2, false}, {"all white", 64, 64, 1, false},
      {"all black", 64, 33, 2, false},    {"odd width", 13, 7, 0, false},
      {"wide rows", 5003, 3, 0, false},   {"tall", 3, 400, 0, false},
      {"repeated rows tpgdon", 77, 60, 3, true}, {"halftone tpgdon", 301, 97, 4, true},
      {"all white tpgdon", 40, 30, 1, true},
      {"large page in bands", 4099, 2100, 4, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bits = MakeBits(c);
    Jbig2::Bitmap bm{bits.data(), c.width, c.height, (c.width + 7) / 8};
    Jbig2::GenericOptions options;
    options.tpgdon = c.tpgdon;
    const std::vector<uint8_t> stream = Jbig2::EncodeGeneric(bm, options);
    // The generated padding bits are random or set in several patterns, so the input has to be
    // masked before it can equal the decoder's output.
    EXPECT_EQ(DecodeJbig2(dir, stream), Masked(bits, c.width, c.height));
  }
}

TEST(Jbig2Encoder, RefusesEmptyBitmapsAndShortStrides) {
  uint8_t byte = 0;
  EXPECT_THROW(Jbig2::EncodeGeneric(Jbig2::Bitmap{&byte, 0, 1, 1}), std::invalid_argument);
  EXPECT_THROW(Jbig2::EncodeGeneric(Jbig2::Bitmap{&byte, 1, 0, 1}), std::invalid_argument);
  // Nine pixels need two bytes per row, so a stride of 1 is too short. The two calls before it
  // have a zero width and a zero height.
  EXPECT_THROW(Jbig2::EncodeGeneric(Jbig2::Bitmap{&byte, 9, 1, 1}), std::invalid_argument);
}

TEST(Jbig2Encoder, HalftonedPlanesCodeSmallerThanTheirPackedBytes) {
  BitmapCase c{"halftone", 1024, 256, 4, false};
  const std::vector<uint8_t> bits = MakeBits(c);
  const auto stream = Jbig2::EncodeGeneric(Jbig2::Bitmap{bits.data(), c.width, c.height, c.width / 8});
  // With one bit in eight set, the independent bits hold about 0.54 bits of information per pixel,
  // so three quarters of the packed size is within reach. Here that is 24576 of 32768 bytes.
  EXPECT_LT(stream.size(), bits.size() * 3 / 4);
}

namespace {

// The layout of one test image, with bits counted per sample. Initialisers may leave out
// rowsPerStrip, which then stays 0 and is turned into the full height by OpenForWriting.
struct TiffImage {
  uint32_t width, height;
  uint16_t bits, samples, photometric, compression;
  uint32_t rowsPerStrip = 0;  // 0: one strip
};

// A global, because libtiff takes the warning handler as a plain function pointer that cannot
// carry a test's own state. A test has to clear it before it counts warnings.
std::vector<std::string> g_warnings;
void CollectWarning(const char*, const char* fmt, va_list ap) {
  char buf[512];
  // libtiff passes the arguments as a va_list, hence vsnprintf. Text beyond 511 characters is cut
  // off, and the module name is not kept.
  vsnprintf(buf, sizeof buf, fmt, ap);
  g_warnings.push_back(buf);
}

// Returns an open handle that the caller must close, or null when the file cannot be opened or the
// compression is refused. Register runs before each open, so it has to tolerate repeated calls.
TIFF* OpenForWriting(const fs::path& p, const TiffImage& im) {
  TiffCodecs::Register();
  TIFF* t = TIFFOpen(p.c_str(), "w");
  if (!t) return nullptr;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, im.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, im.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, im.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, im.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, im.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, im.rowsPerStrip ? im.rowsPerStrip : im.height);
  // Setting the compression is the step that needs the registered codec, so its result is checked.
  // The handle has to be closed here because the caller gets only null.
  if (!TIFFSetField(t, TIFFTAG_COMPRESSION, im.compression)) {
    TIFFClose(t);
    return nullptr;
  }
  return t;
}

// Fetches the first strip as stored, without decoding it, so that the outside tools judge the
// coded bytes themselves. One strip is enough because these codecs accept only single-strip
// images.
std::vector<uint8_t> ReadRawStrip(const fs::path& p) {
  TiffCodecs::Register();
  TIFF* t = TIFFOpen(p.c_str(), "r");
  if (!t) return {};
  std::vector<uint8_t> raw(static_cast<size_t>(TIFFRawStripSize(t, 0)));
  const tmsize_t n = TIFFReadRawStrip(t, 0, raw.data(), static_cast<tmsize_t>(raw.size()));
  TIFFClose(t);
  if (n < 0) return {};
  // The buffer was sized from the strip's recorded size, and is now cut to the number of bytes
  // actually read.
  raw.resize(static_cast<size_t>(n));
  return raw;
}

// Decodes a JP2 file with opj_decompress into a TIFF and returns its
// interleaved samples.
std::vector<uint8_t> DecodeJp2(const TempDir& dir, const std::vector<uint8_t>& jp2) {
  WriteFile(dir / "strip.jp2", jp2);
  // The ending matters: opj_decompress chooses its output format from it. The old file is removed
  // so that a failed run cannot pass off an earlier picture.
  const fs::path out = dir / "decoded.tif";
  fs::remove(out);
  if (Run("opj_decompress -i '" + (dir / "strip.jp2").string() + "' -o '" + out.string() + "'") != 0)
    return {};
  TIFF* t = TIFFOpen(out.c_str(), "r");
  if (!t) return {};
  uint32_t h = 0;
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  const tmsize_t line = TIFFScanlineSize(t);
  std::vector<uint8_t> pixels(static_cast<size_t>(line) * h);
  // Rows are stored one after another at y * line, the same layout that the tests pass to
  // WriteImage.
  for (uint32_t y = 0; y < h; ++y) TIFFReadScanline(t, pixels.data() + y * line, y);
  TIFFClose(t);
  return pixels;
}

}  // namespace

TEST(TiffJbig2, StripDecodesToTheImageAndFieldsBehave) {
  TempDir dir;
  const TiffImage im{203, 61, 1, 1, PHOTOMETRIC_MINISWHITE, TiffCodecs::kCompressionJBIG2};
  BitmapCase c{"tiff", im.width, im.height, 4, false};
  const std::vector<uint8_t> bits = MakeBits(c);
  const fs::path file = dir / "jbig2.tif";
  TIFF* t = OpenForWriting(file, im);
  ASSERT_NE(t, nullptr);
  uint32_t t88 = 0, fx = 0;
  ASSERT_TRUE(TIFFGetField(t, TiffCodecs::kTagT88Options, &t88));
  // The value is present before anything sets it, so it comes from choosing the compression. JBIG2
  // starts with 14, JPEG 2000 with 4.
  EXPECT_EQ(t88, 14u);
  EXPECT_TRUE(TIFFSetField(t, TiffCodecs::kTagT88Options, 12u));  // not allowed: keeps 14
  TIFFGetField(t, TiffCodecs::kTagT88Options, &t88);
  EXPECT_EQ(t88, 14u);
  ASSERT_TRUE(TIFFGetField(t, TiffCodecs::kTagFXExtensions, &fx));
  EXPECT_EQ(fx, 8u);
  int pseudo = 0;
  EXPECT_TRUE(TIFFSetField(t, TiffCodecs::kTagJBIG2Pseudo, 1234));
  EXPECT_TRUE(TIFFGetField(t, TiffCodecs::kTagJBIG2Pseudo, &pseudo));
  EXPECT_EQ(pseudo, 1234);
  ASSERT_TRUE(TiffCodecs::WriteImage(t, bits.data(), bits.size()));
  TiffCodecs::Close(t);

  // The strip is read back only after Close. At width 203 each row has 26 bytes, and three bits of
  // the last one count.
  EXPECT_EQ(DecodeJbig2(dir, ReadRawStrip(file)), Masked(bits, im.width, im.height));
  const std::string info = (dir / "info.txt").string();
  // Calls system directly because Run would discard the output that is searched below.
  ASSERT_EQ(std::system(("tiffinfo '" + file.string() + "' > '" + info + "' 2>&1").c_str()), 0);
  const std::vector<uint8_t> text = ReadFile(info);
  const std::string s(text.begin(), text.end());
  // tiffinfo is a separate process without the codecs registered here, so it shows the scheme and
  // the tag as bare numbers. The 61 rows per strip are the full height, which means one strip.
  EXPECT_NE(s.find("Compression Scheme: 34715"), std::string::npos) << s;
  EXPECT_NE(s.find("Tag 34690: 14"), std::string::npos) << s;
  EXPECT_NE(s.find("Rows/Strip: 61"), std::string::npos) << s;
}

TEST(TiffJbig2, MissingRowsAreBlankAndAFractionalScanlineIsDiscardedWithAWarning) {
  TempDir dir;
  const TiffImage im{20, 10, 1, 1, PHOTOMETRIC_MINISWHITE, TiffCodecs::kCompressionJBIG2};
  // Twenty pixels take three bytes per row, so 14 bytes make four rows with two bytes over. Those
  // two are less than a row and must be dropped with one warning.
  std::vector<uint8_t> bits(3 * 4 + 2, 0xFF);  // four whole rows and two stray bytes
  const fs::path file = dir / "short.tif";
  TIFF* t = OpenForWriting(file, im);
  ASSERT_NE(t, nullptr);
  g_warnings.clear();
  TIFFErrorHandler old = TIFFSetWarningHandler(CollectWarning);
  ASSERT_TRUE(TiffCodecs::WriteImage(t, bits.data(), bits.size()));
  TIFFSetWarningHandler(old);
  TiffCodecs::Close(t);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_EQ(g_warnings[0], "fractional scanline discarded");
  std::vector<uint8_t> expected(3 * 10, 0);
  // Twelve bytes are the four supplied rows and the other six rows stay 0, which is white. Masking
  // then turns the third byte of a black row into 0xF0.
  for (int i = 0; i < 12; ++i) expected[i] = 0xFF;
  EXPECT_EQ(DecodeJbig2(dir, ReadRawStrip(file)), Masked(expected, 20, 10));
}

TEST(TiffCodecs, RefusesSeveralStripsAndWrongLayouts) {
  TempDir dir;
  struct Case {
    const char* name;
    TiffImage im;
  } cases[] = {
      {"jbig2 two strips", {16, 8, 1, 1, PHOTOMETRIC_MINISWHITE, TiffCodecs::kCompressionJBIG2, 4}},
      {"jpeg2000 two strips", {16, 8, 8, 3, PHOTOMETRIC_RGB, TiffCodecs::kCompressionJPEG2000, 4}},
      {"jbig2 eight bits", {16, 8, 8, 1, PHOTOMETRIC_MINISBLACK, TiffCodecs::kCompressionJBIG2}},
      {"jpeg2000 four bits", {16, 8, 4, 1, PHOTOMETRIC_MINISBLACK, TiffCodecs::kCompressionJPEG2000}},
  };
  // The refusals are expected, so libtiff's messages are silenced here and the earlier handler is
  // put back after the loop.
  TIFFErrorHandler old = TIFFSetErrorHandler(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TIFF* t = OpenForWriting(dir / "refused.tif", c.im);
    // Opening must succeed even for these layouts, because the refusal is expected from
    // WriteImage. The buffer below has the full image size, 384 bytes for the RGB case, so a short
    // buffer cannot be the cause.
    ASSERT_NE(t, nullptr);
    std::vector<uint8_t> data(static_cast<size_t>(TIFFScanlineSize(t)) * c.im.height, 0x55);
    EXPECT_FALSE(TiffCodecs::WriteImage(t, data.data(), data.size()));
    TiffCodecs::Close(t);
  }
  TIFFSetErrorHandler(old);
}

TEST(TiffJpeg2000, LosslessStripsDecodeToTheInput) {
  struct Case {
    const char* name;
    TiffImage im;
  } cases[] = {
      {"rgb8", {45, 31, 8, 3, PHOTOMETRIC_RGB, TiffCodecs::kCompressionJPEG2000}},
      {"cmyk8", {33, 20, 8, 4, PHOTOMETRIC_SEPARATED, TiffCodecs::kCompressionJPEG2000}},
      {"grey16", {17, 19, 16, 1, PHOTOMETRIC_MINISBLACK, TiffCodecs::kCompressionJPEG2000}},
      {"grey8 one pixel", {1, 1, 8, 1, PHOTOMETRIC_MINISBLACK, TiffCodecs::kCompressionJPEG2000}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / "j2k.tif";
    TIFF* t = OpenForWriting(file, c.im);
    ASSERT_NE(t, nullptr);
    uint32_t t88 = 0;
    ASSERT_TRUE(TIFFGetField(t, TiffCodecs::kTagT88Options, &t88));
    EXPECT_EQ(t88, 4u);
    // Only the RGB case sets 100. The others leave the setting alone and must come back exactly as
    // well, so both ways to a lossless strip are covered.
    if (c.im.samples == 3) TIFFSetField(t, TIFFTAG_JPEGQUALITY, 100);  // 100 means lossless too
    std::vector<uint8_t> data(static_cast<size_t>(TIFFScanlineSize(t)) * c.im.height);
    std::mt19937 rng(7);
    // Random bytes give the coder nothing to predict, so a single lost bit would show up in the
    // comparison.
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    ASSERT_TRUE(TiffCodecs::WriteImage(t, data.data(), data.size()));
    TiffCodecs::Close(t);
    EXPECT_EQ(DecodeJp2(dir, ReadRawStrip(file)), data);
  }
}

TEST(TiffJpeg2000, RateSettingGivesALossyFirstLayerOfTheTargetSize) {
  TempDir dir;
  const TiffImage im{256, 192, 8, 3, PHOTOMETRIC_RGB, TiffCodecs::kCompressionJPEG2000};
  const fs::path file = dir / "lossy.tif";
  TIFF* t = OpenForWriting(file, im);
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(TIFFSetField(t, TIFFTAG_JPEGQUALITY, 50));  // 0.5 bits per pixel
  int rate = 0;
  ASSERT_TRUE(TIFFGetField(t, TIFFTAG_JPEGQUALITY, &rate));
  EXPECT_EQ(rate, 50);
  std::vector<uint8_t> data(static_cast<size_t>(im.width) * im.height * 3);
  for (uint32_t y = 0; y < im.height; ++y)
    for (uint32_t x = 0; x < im.width; ++x) {
      uint8_t* p = &data[(y * im.width + x) * 3];
      // A smooth gradient in each channel. x stays below 256 and y below 192, so no value wraps
      // around.
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>((x + y) / 2);
    }
  ASSERT_TRUE(TiffCodecs::WriteImage(t, data.data(), data.size()));
  TiffCodecs::Close(t);
  const std::vector<uint8_t> strip = ReadRawStrip(file);
  // 256 * 192 pixels at half a bit are 3072 bytes, and 200 more are allowed, making 3272. The raw
  // image has 147456 bytes.
  const double target = im.width * im.height * 0.5 / 8 + 200;
  EXPECT_LT(strip.size(), target + 400) << "JP2 boxes add a few hundred bytes at most";
  const std::vector<uint8_t> decoded = DecodeJp2(dir, strip);
  // The size must be settled first, since the loop below indexes both buffers by the input's
  // length.
  ASSERT_EQ(decoded.size(), data.size());
  double error = 0;
  for (size_t i = 0; i < data.size(); ++i) error += std::abs(int(decoded[i]) - int(data[i]));
  // The loop sums the absolute differences over all samples, so this bounds the mean error per
  // sample at 4 of 255 levels.
  EXPECT_LT(error / data.size(), 4.0) << "a smooth image survives 0.5 bits per pixel";

  // Noise cannot be coded below the target: the layer fills it.
  std::mt19937 rng(3);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Opening the same path for writing starts the file afresh, and the rate has to be set again on
  // the new handle.
  t = OpenForWriting(file, im);
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_JPEGQUALITY, 50);
  ASSERT_TRUE(TiffCodecs::WriteImage(t, data.data(), data.size()));
  TiffCodecs::Close(t);
  const size_t noisy = ReadRawStrip(file).size();
  EXPECT_LT(noisy, target + 400);
  // Together the limits allow about 2618 to 3671 bytes. The lower one catches an encoder that
  // stops well short of the budget although the noise could use it.
  EXPECT_GT(noisy, target * 0.8);
}

} // namespace tiff_codecs_test

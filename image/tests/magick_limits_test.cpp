// Small hostile files and legal huge ones through the GraphicsMagick
// loader: later TIFF pages are never decoded, a 1-bit PNG page of 644
// megapixels loads into its grey samples without GraphicsMagick's pixel
// cache, and an image beyond GraphicsMagick's resource limits fails with a
// clear error.  Each case is timed and its peak memory measured; the pixel
// caches on disk are held to 10 MB while these files load.

#include <gtest/gtest.h>

#include "image/formats.h"
#include "image/image_io.h"
#include "image/magick_loader.h"
#include "image_test_util.h"
#include "sanitizer_build.h"

#include <Magick++.h>
#include <png.h>
#include <tiffio.h>

#include <chrono>
#include <cstdio>
#include <fstream>

// This file's own names: test files are compiled together in batches.
namespace magick_limits_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::LogCapture;
using ImageTest::TempDir;

namespace {

// Peak resident size since the last ResetPeak, MiB (-1 when the kernel
// cannot reset it).
bool ResetPeak()
{
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

double PeakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmHWM:") == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return -1;
}

void Put(std::string& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff)); // little-endian
}

// A classic little-endian TIFF of `count` directories of 1 x 1 pixels of
// `bits` bits, all sharing one byte of pixel data.
std::string ManyDirectories(std::uint32_t count, int bits)
{
    std::string out = "II*";
    out.push_back('\0');
    Put(out, 9, 4); // first directory after the pixel byte
    out.push_back(static_cast<char>(0x80));
    const struct {
        std::uint16_t tag, type;
        std::uint32_t value;
    } tags[] = {{256, 3, 1}, {257, 3, 1}, {258, 3, std::uint32_t(bits)}, {259, 3, 1}, {262, 3, 1},
                {273, 4, 8},  {277, 3, 1}, {278, 3, 1},                    {279, 4, 1}};
    const std::uint32_t ifdBytes = 2 + 12 * 9 + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        Put(out, 9, 2);
        for (const auto& t : tags) {
            Put(out, t.tag, 2);
            Put(out, t.type, 2);
            Put(out, 1, 4);
            Put(out, t.value, 4);
        }
        const std::uint32_t next = i + 1 < count ? std::uint32_t(out.size()) + 4 : 0;
        Put(out, next ? next : 0, 4);
        (void)ifdBytes;
    }
    return out;
}

// One 1 x 1 page of `firstBits` bits, then two 20000 x 20000 1-bit pages of
// deflated zeros (about 100 KB in all).
void WriteBigPages(const std::string& path, int firstBits)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    for (int page = 0; page < 3; ++page) {
        const std::uint32_t side = page == 0 ? 1 : 20000;
        const int bits = page == 0 ? firstBits : 1;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bits));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(1));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(COMPRESSION_ADOBE_DEFLATE));
        TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 1);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
        std::vector<unsigned char> zeros(std::size_t(side) * std::size_t(side) * std::size_t(bits) / 8 + 1, 0);
        ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, zeros.data(), tmsize_t((std::size_t(side) * bits + 7) / 8 * side)), 0);
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// A 1-bit grey PNG of w x h white pixels.
void WriteBilevelPng(const std::string& path, std::uint32_t w, std::uint32_t h)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, w, h, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<unsigned char> row((w + 7) / 8, 0xff);
    for (std::uint32_t y = 0; y < h; ++y)
        png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

struct Measured {
    bool loaded = false;
    double seconds = 0;
    double peakMiB = 0;
    int width = 0, height = 0;
    PixelType type = kCmyk32;
    std::string log;
};

Measured LoadMeasured(const std::string& path)
{
    Measured m;
    LogCapture log;
    const bool reset = ResetPeak();
    // Processor time, which a busy machine does not lengthen.
    const double start = ImageTest::ThreadCpuSeconds();
    {
        ImageAPI doc;
        m.loaded = doc.Load(WidenPath(path), {});
        m.seconds = ImageTest::ThreadCpuSeconds() - start;
        m.peakMiB = reset ? PeakMiB() : -1;
        if (m.loaded) {
            auto color = doc.GetImage(kLastState)->GetClass(Class::Print)->GetPart(Part::Color);
            m.width = color->GetWidth();
            m.height = color->GetHeight();
            m.type = color->GetPixelType();
        }
    }
    m.log = log.All();
    std::printf("  %s: %s in %.3f s, peak %.0f MiB\n", path.substr(path.rfind('/') + 1).c_str(),
                m.loaded ? "loaded" : "refused", m.seconds, m.peakMiB);
    return m;
}

struct MagickLimits : ::testing::Test {
    void SetUp() override
    {
        RegisterImageFormats();
        // Pixel caches on disk of at most 10 MB while these files load.
        MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, 10 << 20);
    }
    void TearDown() override { SetMagickResourceLimits(); }
    TempDir dir;
};

} // namespace

namespace {

// The file loads as its first page of 1 x 1 pixels by both roads, within
// 2 s of processor time and 300 MiB.
void ExpectFirstPageOnly(const std::string& file)
{
    for (bool direct : {true, false}) {
        SCOPED_TRACE(std::string("direct ") + (direct ? "on" : "off"));
        SetDirectReading(direct);
        const Measured m = LoadMeasured(file);
        SetDirectReading(true);
        EXPECT_TRUE(m.loaded) << m.log;
        EXPECT_EQ(m.width, 1);
        EXPECT_EQ(m.height, 1);
        EXPECT_LT(m.seconds, 2.0);
        if (!kSanitizedBuild) {
            EXPECT_LT(m.peakMiB, 300.0);
        }
    }
}

} // namespace

TEST_F(MagickLimits, LaterTiffPagesAreNeverDecoded)
{
    // The first page is read directly (8 bits) or by GraphicsMagick (1 bit).
    for (int firstBits : {8, 1}) {
        SCOPED_TRACE(std::to_string(firstBits) + " bits");
        const std::string file = dir.File("pages" + std::to_string(firstBits) + ".tif");
        WriteBigPages(file, firstBits);
        ExpectFirstPageOnly(file);
    }
}

TEST_F(MagickLimits, HundredThousandDirectories)
{
    for (int bits : {8, 1}) {
        SCOPED_TRACE(std::to_string(bits) + " bits");
        ExpectFirstPageOnly(dir.Write("many" + std::to_string(bits) + ".tif", ManyDirectories(100000, bits)));
    }
}

TEST_F(MagickLimits, LargeBilevelPngLoadsIntoItsGreySamples)
{
    // 23000 x 28000 pixels (644 megapixels, within the default image limit)
    // in about 80 KB.  Its grey samples take 644 MB; GraphicsMagick's
    // 16-bit cache took 5 GB (and a 6.4 GB file) for it.
    const std::uint32_t w = 23000, h = 28000;
    ASSERT_LE(std::uint64_t(w) * h, GetMaxImagePixels());
    const std::string file = dir.File("bilevel.png");
    WriteBilevelPng(file, w, h);
    const Measured m = LoadMeasured(file);
    ASSERT_TRUE(m.loaded) << m.log;
    EXPECT_EQ(m.width, int(w));
    EXPECT_EQ(m.height, int(h));
    EXPECT_EQ(m.type, kGray8);
    const double samplesMiB = double(w) * h / (1 << 20);
    if (m.peakMiB >= 0 && !kSanitizedBuild) {
        EXPECT_LT(m.peakMiB, samplesMiB + 150) << "peak " << m.peakMiB << " MiB";
    }
}

TEST_F(MagickLimits, ImageBeyondTheResourceLimitsFailsClearly)
{
    // A 16-bit TIFF goes through GraphicsMagick; with 1 MB of memory, maps
    // and disk its pixel cache cannot be made.
    const std::string file = dir.File("wide16.tif");
    {
        TIFF* tif = TIFFOpen(file.c_str(), "w");
        ASSERT_TRUE(tif);
        const std::uint32_t w = 1000, h = 1000;
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(16));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(3));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(PHOTOMETRIC_RGB));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h);
        std::vector<std::uint16_t> row(std::size_t(w) * 3, 1234);
        for (std::uint32_t y = 0; y < h; ++y)
            TIFFWriteScanline(tif, row.data(), y, 0);
        TIFFClose(tif);
    }
    for (auto type : {MagickLib::MemoryResource, MagickLib::MapResource, MagickLib::DiskResource})
        MagickLib::SetMagickResourceLimit(type, 1 << 20);
    const Measured refused = LoadMeasured(file);
    EXPECT_FALSE(refused.loaded);
    EXPECT_NE(refused.log.find("failed to load"), std::string::npos) << refused.log;
    EXPECT_LT(refused.seconds, 2.0);

    SetMagickResourceLimits();
    const Measured loaded = LoadMeasured(file);
    EXPECT_TRUE(loaded.loaded) << loaded.log;
    EXPECT_EQ(loaded.width, 1000);
}

TEST_F(MagickLimits, StartUpLimitsFollowTheImageLimitAndTheMachine)
{
    SetMagickResourceLimits();
    EXPECT_EQ(std::uint64_t(MagickLib::GetMagickResourceLimit(MagickLib::PixelsResource)), GetMaxImagePixels());
    EXPECT_LE(MagickLib::GetMagickResourceLimit(MagickLib::DiskResource), std::int64_t(1) << 30);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    EXPECT_EQ(MagickLib::GetMagickResourceLimit(MagickLib::MemoryResource),
              std::int64_t(pages) * std::int64_t(pageSize) / 2);
}

} // namespace magick_limits_test

// The JPEG reader and writer: files made by independent tools (gm, cjpeg)
// and by libjpeg directly in the test, for density, colour spaces, ICC
// chunks, resampling on load, writing, and corrupt input.

#include <gtest/gtest.h>

#include "image/formats.h"
#include "image/image_io.h"
#include "image/jpeg_loader.h"
#include "image_test_util.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

// This file's own names: test files are compiled together in batches.
namespace jpeg_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::TempDir;

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// A JPEG written with libjpeg: `components` 1 (grey), 3 (RGB) or 4 (CMYK),
// a JFIF density and APP2 chunks given as they should appear.
struct JpegSpec {
    // The sizes are in pixels, and width * height * components is the number of bytes WriteJpeg
    // reads from its pixel buffer.
    int width = 16, height = 12, components = 3;
    // densityUnit is the JFIF code: 0 for no unit, 1 for dots per inch, 2 for dots per centimetre.
    // With 0 the two densities give only the shape of a pixel, not a resolution.
    int densityUnit = 0, xDensity = 1, yDensity = 1;
    // Each string is one APP2 payload; libjpeg adds the marker and the length itself. The order
    // here is the order in the file.
    std::vector<std::string> app2;
    bool adobe = true;
};

// A smooth ramp, rising by 3 per column, 2 per row and 40 per component, so JPEG's losses on it
// stay small. Values are clipped at 255: in a 48 x 32 CMYK picture the last sample would be 141 +
// 62 + 120 = 323 and becomes 255.
std::vector<unsigned char> SamplePixels(int width, int height, int components)
{
    std::vector<unsigned char> pixels(std::size_t(width) * height * components);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                pixels[(std::size_t(y) * width + x) * components + c] =
                    static_cast<unsigned char>(std::min(255, x * 3 + y * 2 + c * 40));
    return pixels;
}

// Writes the spec through libjpeg's compressor and returns the full path. An existing file of that
// name is replaced, which lets the loops below reuse one name for each case. `pixels` must hold
// every row of the picture, without padding between rows.
std::string WriteJpeg(const TempDir& dir, const std::string& name, const JpegSpec& spec,
                      const std::vector<unsigned char>& pixels)
{
    const std::string path = dir.File(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler has to be in place before jpeg_create_compress, which may already report
    // through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = spec.width;
    cinfo.image_height = spec.height;
    cinfo.input_components = spec.components;
    cinfo.in_color_space = spec.components == 1 ? JCS_GRAYSCALE : spec.components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on in_color_space, so that is set before, and they reset the density and
    // the marker flags, so those are set after. RGB input is stored as YCbCr with reduced chroma
    // by default, which is one source of the tolerances in the tests.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = spec.adobe ? TRUE : FALSE;
    // The density lives in the JFIF header. libjpeg writes that header by default for grey and
    // YCbCr files but not for CMYK, so a CMYK file with a density needs it switched on here.
    if (spec.densityUnit)
        cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = static_cast<UINT8>(spec.densityUnit);
    cinfo.X_density = static_cast<UINT16>(spec.xDensity);
    cinfo.Y_density = static_cast<UINT16>(spec.yDensity);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first row; here they
    // land after the JFIF and Adobe markers and before the frame header.
    for (const std::string& chunk : spec.app2)
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(chunk.data()),
                          static_cast<unsigned>(chunk.size()));
    const std::size_t row = std::size_t(spec.width) * spec.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, but the compressor only reads the row. The write call
        // advances next_scanline, which both picks the next row and ends the loop.
        JSAMPROW r = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * row);
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    // Finishing writes the end marker and flushes libjpeg's buffer into the file, so the file may
    // be closed only afterwards.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
    return path;
}

// An ICC chunk is the identifier with its terminating zero (12 bytes), one byte for the sequence
// number, counted from 1, one byte for the number of chunks, then the data. The zero is appended
// by hand because a string built from a literal stops before it. A 1000-byte piece thus gives a
// 1014-byte chunk.
std::string IccChunk(int seq, int count, const std::string& bytes)
{
    return std::string("ICC_PROFILE") + '\0' + char(seq) + char(count) + bytes;
}

struct Loaded {
    std::shared_ptr<Class> cls;
    std::shared_ptr<Part> color;
};

// Loads into a fresh Print class and returns it with its Color part. The document is local to this
// call, so the tests work only with what the two shared pointers hold.
Loaded LoadWith(JpegLoader& loader, const std::string& path, const ValueList& options = {})
{
    ImageAPI doc;
    Loaded l;
    l.cls = std::make_shared<Class>(Class::Print);
    // EXPECT and not ASSERT, since GoogleTest's fatal assertions need a function that returns
    // void. After a failed load the function still returns, and `color` may then be null.
    EXPECT_TRUE(loader.Load(WidenPath(path), "image/jpeg", doc, l.cls, options));
    l.color = l.cls->GetPart(Part::Color);
    return l;
}

// Takes the largest difference, not the mean, so a single wrong sample is enough to fail a check.
// Both buffers must hold at least n bytes; for n of 0 the result is 0.
int MaxDifference(const unsigned char* a, const unsigned char* b, std::size_t n)
{
    int worst = 0;
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

} // namespace

TEST(JpegLoader, ResolutionFollowsTheJfifDensity)
{
    // The expected values show the rules: 118 dots per centimetre are 118 * 2.54 = 299.72 dpi, a
    // file without a unit counts as 72 dpi whatever its numbers, and a zero density falls back to
    // 72 on its own axis only.
    struct Case {
        const char* name;
        int unit, x, y;
        double dpiX, dpiY;
    } cases[] = {
        {"dots per inch", 1, 300, 300, 300, 300},
        {"dots per centimetre", 2, 118, 118, 118 * 2.54, 118 * 2.54},
        {"no unit", 0, 300, 300, 72, 72},
        {"one axis zero", 1, 200, 0, 200, 72},
    };
    TempDir dir;
    JpegLoader loader;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegSpec spec;
        spec.densityUnit = c.unit;
        spec.xDensity = c.x;
        spec.yDensity = c.y;
        const std::string path = WriteJpeg(dir, "d.jpg", spec, SamplePixels(16, 12, 3));
        Loaded l = LoadWith(loader, path);
        ASSERT_TRUE(l.color);
        const Dimension r = l.color->GetDimension("Resolution");
        EXPECT_NEAR(r.GetHorizontal().ValueIn(kDpi), c.dpiX, 0.01);
        EXPECT_NEAR(r.GetVertical().ValueIn(kDpi), c.dpiY, 0.01);
        const Dimension size = l.color->GetDimension("Size");
        // The physical size must follow from the resolution in use: 16 pixels are 0.053 inch at
        // 300 dpi, but 0.222 inch at the fallback of 72.
        EXPECT_NEAR(size.GetHorizontal().ValueIn(Quantity::QUnit(Quantity::Inch)), 16 / c.dpiX, 1e-6);
        EXPECT_EQ(l.color->GetInt("PixWidth"), 16);
        EXPECT_EQ(l.color->GetInt("PixHeight"), 12);
    }
}

TEST(JpegLoader, ColourSpacesAndSamplesOfFilesFromOtherTools)
{
    TempDir dir;
    // A 4 x 2 PPM: red, green, blue, white / black, grey, yellow, cyan.
    const unsigned char rgb[] = {255, 0, 0,   0, 255, 0,   0, 0, 255,     255, 255, 255,
                                 0,   0, 0,   128, 128, 128, 255, 255, 0, 0, 255, 255};
    const std::string ppm = dir.Write("in.ppm", std::string("P6\n4 2\n255\n") +
                                                    std::string(reinterpret_cast<const char*>(rgb), sizeof rgb));
    // The test needs gm and cjpeg on the search path: a missing tool gives a nonzero status and
    // fails the test here, before a loader check could fail for the wrong reason.
    ASSERT_EQ(std::system(("gm convert '" + ppm + "' -quality 100 '" + dir.File("rgb.jpg") + "'").c_str()), 0);
    ASSERT_EQ(std::system(("gm convert '" + ppm + "' -colorspace CMYK -quality 100 '" + dir.File("cmyk.jpg") + "'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("cjpeg -quality 100 -grayscale '" + ppm + "' > '" + dir.File("grey.jpg") + "'").c_str()),
              0);
    JpegLoader loader;

    Loaded l = LoadWith(loader, dir.File("rgb.jpg"));
    ASSERT_EQ(l.color->GetPixelType(), kRgb8);
    EXPECT_EQ(l.color->GetString("Colorspace"), "RGB");
    EXPECT_EQ(l.color->GetInt("SamplesPerPixel"), 3);
    EXPECT_LE(MaxDifference(PixelData(l.color->GetPixels()), rgb, sizeof rgb), 40) << "chroma subsampling aside";

    l = LoadWith(loader, dir.File("cmyk.jpg"));
    ASSERT_EQ(l.color->GetPixelType(), kCmyk8);
    EXPECT_EQ(l.color->GetString("Colorspace"), "CMYK");
    // Four bytes per pixel: p[0] to p[3] are the red pixel, and p[12] to p[15] the white one,
    // fourth in the first row.
    const unsigned char* p = PixelData(l.color->GetPixels());
    // Red: no cyan, full magenta and yellow; white: no ink.
    EXPECT_LE(p[0], 8);
    EXPECT_GE(p[1], 247);
    EXPECT_GE(p[2], 247);
    EXPECT_LE(p[12] + p[13] + p[14] + p[15], 16);

    l = LoadWith(loader, dir.File("grey.jpg"));
    ASSERT_EQ(l.color->GetPixelType(), kGray8);
    EXPECT_EQ(l.color->GetString("Colorspace"), "Gray");
    // One byte per pixel and four pixels per row, so g[3] is the white end of the first row and
    // g[4] the black start of the second.
    const unsigned char* g = PixelData(l.color->GetPixels());
    EXPECT_GE(g[3], 250) << "white stays light: grey is intensity";
    EXPECT_LE(g[4], 5) << "black stays dark";
}

TEST(JpegLoader, IccProfileChunksAreReassembledInSequenceOrder)
{
    TempDir dir;
    JpegLoader loader;
    const std::string a(1000, 'a'), b(700, 'b'), c(300, 'c');
    // Only a complete set counts: each sequence number from 1 to the count present once, with the
    // same count in each chunk. The repeated case carries three chunks as its count promises, yet
    // number 2 is absent, so counting chunks alone would not catch it. In the broken cases the
    // picture still loads, just without a profile.
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string expected; // empty: no profile
    } cases[] = {
        {"in order", {IccChunk(1, 3, a), IccChunk(2, 3, b), IccChunk(3, 3, c)}, a + b + c},
        {"order 2 1 3", {IccChunk(2, 3, b), IccChunk(1, 3, a), IccChunk(3, 3, c)}, a + b + c},
        {"missing chunk", {IccChunk(1, 3, a), IccChunk(3, 3, c)}, ""},
        {"repeated chunk", {IccChunk(1, 3, a), IccChunk(1, 3, a), IccChunk(3, 3, c)}, ""},
        {"counts differ", {IccChunk(1, 2, a), IccChunk(2, 3, b)}, ""},
        {"sequence zero", {IccChunk(0, 1, a)}, ""},
        {"empty profile", {IccChunk(1, 1, "")}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        JpegSpec spec;
        spec.app2 = k.chunks;
        const std::string path = WriteJpeg(dir, "icc.jpg", spec, SamplePixels(16, 12, 3));
        Loaded l = LoadWith(loader, path);
        const std::shared_ptr<ICC>& icc = l.color->GetICC();
        if (k.expected.empty()) {
            EXPECT_FALSE(icc);
        } else {
            ASSERT_TRUE(icc);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(icc->GetData()), icc->GetSize()), k.expected);
        }
        // ReadInfo finds the same profile without decoding.
        ImageAPI doc;
        // A new class, so that nothing left by the full load above can satisfy the checks on
        // ReadInfo.
        auto cls = std::make_shared<Class>(Class::Print);
        ASSERT_TRUE(loader.ReadInfo(WidenPath(path), "image/jpeg", doc, cls));
        EXPECT_EQ(bool(cls->GetPart(Part::Color)->GetICC()), !k.expected.empty());
        EXPECT_EQ(cls->GetInt("PixWidth"), 16);
        EXPECT_FALSE(cls->GetPart(Part::Color)->HasPixels());
    }
}

TEST(JpegLoader, ResolutionOptionResamplesThePart)
{
    TempDir dir;
    JpegSpec spec;
    spec.width = 300;
    spec.height = 200;
    spec.densityUnit = 1;
    spec.xDensity = spec.yDensity = 300;
    spec.app2 = {IccChunk(1, 1, std::string(200, 'p'))};
    const std::string path = WriteJpeg(dir, "big.jpg", spec, SamplePixels(300, 200, 3));
    JpegLoader loader;
    // Options are a flat list, a name followed by its value. Going from 300 to 150 dpi halves the
    // pixels, 300 x 200 to 150 x 100, while the printed width stays 300 / 300 = 150 / 150 = 1
    // inch.
    Loaded l = LoadWith(loader, path, {std::string("-res"), Dimension(150.0, kDpi)});
    EXPECT_EQ(l.color->GetWidth(), 150);
    EXPECT_EQ(l.color->GetHeight(), 100);
    EXPECT_EQ(l.color->GetInt("PixWidth"), 150);
    EXPECT_NEAR(l.color->GetDimension("Resolution").GetHorizontal().ValueIn(kDpi), 150, 1e-9);
    EXPECT_NEAR(l.color->GetDimension("Size").GetHorizontal().ValueIn(Quantity::QUnit(Quantity::Inch)), 1.0, 1e-9);
    EXPECT_EQ(l.color->GetString("Colorspace"), "RGB");
    // Resampling must also keep the link to the source file, so the part still names the path it
    // was loaded from.
    std::wstring file;
    EXPECT_TRUE(TryGetFilename(*l.color, file));
    EXPECT_EQ(NarrowPath(file), path);
    EXPECT_TRUE(l.color->GetICC()) << "the profile goes to the resampled part";
    EXPECT_EQ(l.cls->GetPart(Part::Color), l.color);
}

TEST(JpegLoader, SavedPartsReadBackWithinJpegTolerance)
{
    RegisterImageFormats();
    TempDir dir;
    JpegLoader loader;
    for (int components : {1, 3, 4}) {
        SCOPED_TRACE(components);
        // These are the samples expected after loading, for the source file as well as for the
        // saved one.
        const std::vector<unsigned char> pixels = SamplePixels(48, 32, components);
        JpegSpec spec;
        spec.width = 48;
        spec.height = 32;
        spec.components = components;
        spec.densityUnit = 1;
        spec.xDensity = spec.yDensity = 200;
        // Our own CMYK files are stored inverted (the Adobe way): write the
        // source that way too so both load with the same samples.
        std::vector<unsigned char> stored = pixels;
        // A CMYK sample of 40 is stored as 215 and has to load as 40 again. Grey and RGB are
        // stored as they are.
        if (components == 4)
            for (auto& v : stored)
                v = static_cast<unsigned char>(255 - v);
        const std::string src = WriteJpeg(dir, "src.jpg", spec, stored);
        ImageAPI doc;
        // No type is passed here, so the load depends on the formats registered at the top of the
        // test.
        ASSERT_TRUE(doc.Load(WidenPath(src), {}));
        const std::string out = dir.File("out.jpg");
        ASSERT_TRUE(loader.SaveClassPart(WidenPath(out), "image/jpeg", doc, Class::Print, Part::Color));
        Loaded back = LoadWith(loader, out);
        ASSERT_EQ(back.color->GetWidth(), 48);
        // The samples have been through two lossy encodings, WriteJpeg's and the loader's own,
        // hence the margin of 24.
        EXPECT_LE(MaxDifference(PixelData(back.color->GetPixels()), pixels.data(), pixels.size()), 24);
        EXPECT_NEAR(back.color->GetDimension("Resolution").GetHorizontal().ValueIn(kDpi), 200, 0.01);
    }
}

TEST(JpegLoader, CorruptAndTruncatedFilesFailCleanly)
{
    RegisterImageFormats();
    TempDir dir;
    JpegSpec spec;
    spec.width = 64;
    spec.height = 64;
    // The fixed seed gives the same noise on each run. Noise compresses badly, so most of the file
    // is scan data and the cuts at a half and a third fall inside it.
    std::mt19937 rng(4);
    std::vector<unsigned char> noise(64 * 64 * 3);
    for (auto& v : noise)
        v = static_cast<unsigned char>(rng());
    const std::string good = ImageTest::ReadFile(WriteJpeg(dir, "good.jpg", spec, noise));
    JpegLoader loader;
    // With libjpeg's default tables the headers take about 640 bytes, so the cut at 700 leaves
    // only a little scan data. The overwritten case keeps the file's length and replaces 200 bytes
    // with 0xFF, the byte that introduces markers.
    struct Case {
        const char* name;
        std::string bytes;
        bool headerReadable;
    } cases[] = {
        {"cut in the middle", good.substr(0, good.size() / 2), true},
        {"cut after the header", good.substr(0, 700), true},
        {"only the start marker", good.substr(0, 2), false},
        {"empty", "", false},
        {"garbage after SOI", std::string("\xFF\xD8") + std::string(300, '\x55'), false},
        {"scan data overwritten", good.substr(0, good.size() / 3) + std::string(200, '\xFF') +
                                      good.substr(good.size() / 3 + 200),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("bad.jpg", c.bytes);
        ImageAPI doc;
        auto cls = std::make_shared<Class>(Class::Print);
        // Starts as false, so a load that throws and one that returns false both count as refused;
        // only a load that reports success fails the test.
        bool loaded = false;
        try {
            loaded = loader.Load(WidenPath(path), "image/jpeg", doc, cls, {});
        } catch (const ImageError& e) {
            EXPECT_EQ(e.GetCode(), ImageError::kConversion);
            EXPECT_NE(std::string(e.what()).find("JPEG"), std::string::npos);
        }
        EXPECT_FALSE(loaded);
        std::shared_ptr<Part> color = cls->GetPart(Part::Color);
        // Either outcome is accepted: no Color part at all, or a part without pixels.
        EXPECT_TRUE(!color || !color->HasPixels()) << "nothing half-decoded stays";
        // Through the registry the document fails too (false or the error).
        ImageAPI doc2;
        bool loadedThroughDocument = false;
        try {
            loadedThroughDocument = doc2.Load(WidenPath(path), {});
        } catch (const ImageError&) {
        }
        EXPECT_FALSE(loadedThroughDocument);
    }
}

// Stray bytes before a marker (common in camera files) leave every row
// decoded: the file loads, with the warning in the log.  A file whose data
// ends early still fails.
TEST(JpegLoader, WarningsThatLeaveEveryRowDecodedAreLoggedNotFatal)
{
    RegisterImageFormats();
    TempDir dir;
    JpegSpec spec;
    spec.width = 48;
    spec.height = 40;
    const std::string good = ImageTest::ReadFile(WriteJpeg(dir, "good.jpg", spec, SamplePixels(48, 40, 3)));
    // The splice below assumes that the file ends with its two-byte end marker, so this is checked
    // first.
    ASSERT_EQ(good.substr(good.size() - 2), "\xFF\xD9");
    const std::string stray = good.substr(0, good.size() - 2) + std::string(62, '\x11') + "\xFF\xD9";
    const std::string strayPath = dir.Write("stray.jpg", stray);

    // The clean file is loaded before the log capture starts, so the lines checked below come from
    // the stray file.
    ImageAPI reference;
    ASSERT_TRUE(reference.Load(WidenPath(dir.File("good.jpg")), {}));
    ImageTest::LogCapture log;
    ImageAPI doc;
    ASSERT_TRUE(doc.Load(WidenPath(strayPath), {})) << log.All();
    // libjpeg counts the stray bytes its bit buffer has not taken in.
    EXPECT_TRUE(log.Contains("Warning: File " + strayPath + ": Corrupt JPEG data: ")) << log.All();
    EXPECT_TRUE(log.Contains(" extraneous bytes before marker 0xd9")) << log.All();
    // Copies the samples of the first image's Color part, so two documents can be compared byte
    // for byte.
    auto pixels = [](ImageAPI& d) {
        const Part& part = *d.GetImage(1)->GetClass(Class::Print)->GetPart(Part::Color);
        const unsigned char* p = PixelData(part.GetPixels());
        return std::vector<unsigned char>(p, p + RowBytes(part.GetPixels()) * std::size_t(part.GetHeight()));
    };
    // Exact equality, with no tolerance: both files carry the same scan data, and the stray bytes
    // come after it.
    EXPECT_EQ(pixels(doc), pixels(reference));
    ImageAPI info;
    EXPECT_TRUE(info.ReadInfo(WidenPath(strayPath)));

    // Cut short: refused, with the reason in the log.
    const std::string cutPath = dir.Write("cut.jpg", good.substr(0, good.size() * 2 / 3));
    // Captures nest: this one is pushed on top of `log` and destroyed before it, so each
    // destructor pops its own client.
    ImageTest::LogCapture cutLog;
    ImageAPI cut;
    EXPECT_THROW(cut.Load(WidenPath(cutPath), {}), ImageError);
    EXPECT_TRUE(cutLog.Contains("Error: File " + cutPath + " failed to load: JPEG: Premature end of JPEG file"))
        << cutLog.All();
    // A failed load must not leave an image behind in the document.
    EXPECT_TRUE(cut.GetImages().empty());
}

// A header that claims 23000 x 28000 pixels (within the pixel limit) over a
// few hundred bytes without scan data fails at its first row, before the
// 1.9 GB part is allocated.
TEST(JpegLoader, HeaderThatLiesAboutItsSizeFailsAtOnce)
{
    RegisterImageFormats();
    TempDir dir;
    JpegSpec spec;
    const std::string small = ImageTest::ReadFile(WriteJpeg(dir, "small.jpg", spec, SamplePixels(16, 12, 3)));
    std::string lying = small;
    // After the two marker bytes come a two-byte length and one byte of precision, so the height
    // starts at offset 5 and the width at offset 7, high byte first. 28000 is written as 6D 60 and
    // 23000 as 59 D8.
    std::size_t sof = lying.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    lying[sof + 5] = char(28000 >> 8);
    lying[sof + 6] = char(28000 & 0xff);
    lying[sof + 7] = char(23000 >> 8);
    lying[sof + 8] = char(23000 & 0xff);
    const std::size_t sos = lying.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);
    // The length counts its own two bytes but not the marker, so the segment ends at sos + 2 +
    // length; with three components that is 2 + 12 = 14 bytes. The casts matter where char is
    // signed, as a byte above 7F would otherwise turn negative.
    const std::size_t sosLength = (std::size_t(static_cast<unsigned char>(lying[sos + 2])) << 8) |
                                  static_cast<unsigned char>(lying[sos + 3]);
    lying.resize(sos + 2 + sosLength); // the scan header and nothing after it
    const std::string path = dir.Write("lying.jpg", lying);
    ImageAPI info;
    // Reading the information must still work and report the claimed width, which shows that the
    // header itself is accepted and the refusal below comes from decoding.
    ASSERT_TRUE(info.ReadInfo(WidenPath(path)));
    EXPECT_EQ(info.GetImage(1)->GetClass(Class::Print)->GetInt("PixWidth"), 23000);

    // The child process runs this test again from its start, so it prepares its own folder and
    // file before it reaches the body. The limit of 300 MB lies far below the 23000 * 28000 * 3
    // bytes of the claimed picture, so filling such a part would exceed it.
    ImageTest::ExpectRefusedWithin(2.0, 300, [&] {
        ImageAPI doc;
        try {
            return !doc.Load(WidenPath(path), {});
        } catch (const ImageError&) {
            return true;
        }
    });
}

TEST(JpegLoader, RegisteredForItsType)
{
    RegisterImageFormats();
    // The cast gives null both when no loader is registered for the type and when it is one of
    // another class, so one check covers both.
    EXPECT_NE(dynamic_cast<JpegLoader*>(ImageIO::Find("image/jpeg")), nullptr);
}

} // namespace jpeg_test

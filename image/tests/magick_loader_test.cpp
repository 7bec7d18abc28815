// Files made by the "gm" program load through the registry with the right
// size, resolution, colour space and samples, and save and load back
// unchanged.

#include <gtest/gtest.h>

#include "image/formats.h"
#include "image/image_io.h"
#include "image/magick_loader.h"
#include "image_test_util.h"

#include <Magick++.h>

#include <cstdlib>
#include <fstream>

#include <boost/format.hpp>

// This file's own names: test files are compiled together in batches.
namespace magick_loader_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::LogCapture;
using ImageTest::TempDir;

namespace {

// Used both to read resolutions back and to build the target resolutions given to Load.
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// The static local runs the shell probe once per process, and later calls reuse the answer. A
// shell that cannot find gm returns a non-zero status, which reads as false.
bool HaveGm()
{
    static const bool have = std::system("gm version >/dev/null 2>&1") == 0;
    return have;
}

// Returns void because ASSERT_EQ needs that. A failed conversion leaves only this helper, and the
// calling test carries on with its next statement. The arguments pass through a shell, so a
// wildcard meant for gm has to be quoted.
void Gm(const std::string& arguments)
{
    ASSERT_EQ(std::system(("gm convert " + arguments + " >/dev/null 2>&1").c_str()), 0) << arguments;
}

// w x h x channels bytes with a pattern that exercises every value.
std::vector<unsigned char> Pattern(int w, int h, int channels, int seed = 0)
{
    std::vector<unsigned char> out(std::size_t(w) * h * channels);
    // Byte 1 is 29, and byte 9 is 261 + 1 = 262, which wraps to 6. The i / 7 term keeps the
    // sequence from simply repeating after 256 bytes, so shifted rows or swapped channels show up
    // in a comparison.
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<unsigned char>((i * 29 + i / 7 + std::size_t(seed)) & 0xff);
    return out;
}

// The string is built from a range, so zero bytes in the samples are kept. The returned path goes
// straight into a gm command line.
std::string WriteRaw(const TempDir& dir, const std::string& name, const std::vector<unsigned char>& bytes)
{
    return dir.Write(name, std::string(bytes.begin(), bytes.end()));
}

// Copies whole rows, so a comparison with packed samples holds only if a row is exactly width x
// samples bytes, such as 23 x 3 = 69 for rgb8.tif. The copy stays valid after the document is
// gone, which the thread count test relies on.
std::vector<unsigned char> Bytes(const Part& part)
{
    const unsigned char* data = PixelData(part.GetPixels());
    return std::vector<unsigned char>(data, data + RowBytes(part.GetPixels()) * std::size_t(part.GetHeight()));
}

// Gives null when there is no last state, so a test whose load may have failed checks the result
// before using it.
std::shared_ptr<Class> PrintClass(ImageAPI& doc)
{
    auto state = doc.GetImage(kLastState);
    return state ? state->GetClass(Class::Print) : nullptr;
}

// GoogleTest builds a new fixture for each test, so each one has its own directory and file names
// may repeat between tests. A skip in SetUp also keeps the test body from running.
struct MagickFiles : ::testing::Test {
    void SetUp() override
    {
        if (!HaveGm())
            GTEST_SKIP() << "the gm program is not installed";
        RegisterImageFormats();
    }
    TempDir dir;
};

} // namespace

TEST_F(MagickFiles, RegisteredTypesAndName)
{
    // Addresses are compared, so the alternative names for BMP and PGM must lead to the very same
    // loader object.
    for (const char* type : {"image/tiff", "image/png", "image/bmp", "image/pgm", "image/x-ms-bmp",
                             "image/x-portable-greymap"})
        EXPECT_EQ(ImageIO::Find(type), &GetMagickLoader()) << type;
    // Only the presence of a loader is checked here, not which one it is.
    EXPECT_NE(ImageIO::Find("image/vnd.adobe.photoshop"), nullptr);
    EXPECT_EQ(GetMagickLoader().GetName(), "MagickLoader");
}

TEST_F(MagickFiles, LoadSaveAndLoadBack)
{
    // With an odd width, an RGB row is 69 bytes, while BMP pads rows in the file to 72. Padding
    // left in the samples would therefore break the comparison.
    const int w = 23, h = 17;
    struct Case {
        const char* name;    // file made
        const char* raw;     // gm's raw format of the source samples
        int channels;        // samples in the raw source
        int depth;           // bits of the raw source
        const char* type;    // detected MIME type
        const char* space;   // "Colorspace"
        // Alpha is not counted: alpha.png has four raw channels but three samples.
        int samples;         // "SamplesPerPixel"
        bool alpha;          // an Alpha part
    } cases[] = {
        {"rgb8.tif", "rgb", 3, 8, "image/tiff", "RGB", 3, false},
        {"rgb16.tif", "rgb", 3, 16, "image/tiff", "RGB", 3, false},
        {"grey.tif", "gray", 1, 8, "image/tiff", "Gray", 1, false},
        {"cmyk.tif", "cmyk", 4, 8, "image/tiff", "CMYK", 4, false},
        {"alpha.png", "rgba", 4, 8, "image/png", "RGB", 3, true},
        {"rgb.bmp", "rgb", 3, 8, "image/bmp", "RGB", 3, false},
        {"grey.pgm", "gray", 1, 8, "image/x-portable-greymap", "Gray", 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> samples = Pattern(w, h, c.channels);
        std::vector<unsigned char> stored = samples;
        // Doubling a byte gives its exact 16-bit equivalent: 29 becomes 0x1d1d = 7453 = 29 x 257.
        // Reducing it to 8 bits gives 29 again, so the 8-bit pattern also serves as the expected
        // result for rgb16.tif.
        if (c.depth == 16) {
            stored.clear();
            for (unsigned char s : samples) {
                stored.push_back(s); // s x 257, big-endian
                stored.push_back(s);
            }
        }
        std::string raw = WriteRaw(dir, std::string(c.name) + ".raw", stored);
        std::string file = dir.File(c.name);
        // Raw samples have no header, so size and depth must come before the input name. The first
        // case starts "-size 23x17 -depth 8 rgb:".
        Gm((boost::format("-size %1%x%2% -depth %3% %4%:%5% -density 150x150 -units PixelsPerInch %6%") % w % h %
            c.depth % c.raw % raw % file)
               .str());

        // A document of its own, so these values can come only from ReadInfo and not from the full
        // load below.
        ImageAPI info;
        ASSERT_TRUE(info.ReadInfo(WidenPath(file)));
        auto infoClass = PrintClass(info);
        EXPECT_EQ(infoClass->GetString("Colorspace"), c.space) << "ReadInfo";
        EXPECT_EQ(infoClass->GetInt("SamplesPerPixel"), c.samples) << "ReadInfo";
        EXPECT_EQ(bool(infoClass->GetPart(Part::Alpha)), c.alpha) << "ReadInfo";
        EXPECT_EQ(infoClass->GetInt("PixHeight"), h) << "ReadInfo";

        ImageAPI doc;
        ASSERT_TRUE(doc.Load(WidenPath(file), {}));
        EXPECT_EQ(doc.GetMimeType(), c.type);
        auto print = PrintClass(doc);
        ASSERT_TRUE(print);
        auto color = print->GetPart(Part::Color);
        ASSERT_TRUE(color);
        EXPECT_EQ(color->GetWidth(), w);
        EXPECT_EQ(color->GetHeight(), h);
        EXPECT_EQ(print->GetString("Colorspace"), c.space);
        EXPECT_EQ(print->GetInt("SamplesPerPixel"), c.samples);
        EXPECT_EQ(print->GetInt("PixWidth"), w);
        // PGM has no field for a resolution, and BMP is left out too. The tolerance is needed
        // because PNG stores whole pixels per metre, and 150 dpi is about 5905.5 of them.
        if (std::string(c.name) != "rgb.bmp" && std::string(c.name) != "grey.pgm") {
            EXPECT_NEAR(print->GetDimension("Resolution").GetHorizontalValue(kDpi), 150, 0.5);
        }
        std::vector<unsigned char> expected;
        std::vector<unsigned char> alphaExpected;
        // Splits the interleaved source into the two parts the loader should produce. For
        // alpha.png the first pixel 0, 29, 58, 87 puts 87 in the alpha list. The fourth channel of
        // CMYK is a colour and stays with the others.
        for (std::size_t p = 0; p < std::size_t(w) * h; ++p) {
            for (int k = 0; k < c.channels; ++k) {
                unsigned char s = samples[p * std::size_t(c.channels) + std::size_t(k)];
                if (c.alpha && k == 3)
                    alphaExpected.push_back(s);
                else
                    expected.push_back(s);
            }
        }
        EXPECT_EQ(Bytes(*color), expected);
        auto alpha = print->GetPart(Part::Alpha);
        // Fatal on a mismatch, for a missing part as well as for one that should not be there.
        ASSERT_EQ(bool(alpha), c.alpha);
        if (alpha) {
            EXPECT_EQ(Bytes(*alpha), alphaExpected);
        }
        std::wstring name;
        EXPECT_TRUE(TryGetFilename(*print, name));
        EXPECT_EQ(name, WidenPath(file));

        // Save in the same format, load back: the same samples.
        doc.mOutputMimeType = c.type;
        // A second name leaves gm's file untouched, and a new document below makes sure the
        // samples really come from the saved file.
        std::string again = dir.File(std::string("again-") + c.name);
        ASSERT_TRUE(doc.Save(WidenPath(again), Metadata(), Class::Print, c.alpha ? 5 : 1));
        ImageAPI back;
        ASSERT_TRUE(back.Load(WidenPath(again), {}));
        auto backPrint = PrintClass(back);
        EXPECT_EQ(Bytes(*backPrint->GetPart(Part::Color)), expected);
        EXPECT_EQ(backPrint->GetString("Colorspace"), c.space);
        if (c.alpha) {
            ASSERT_TRUE(backPrint->GetPart(Part::Alpha));
            EXPECT_EQ(Bytes(*backPrint->GetPart(Part::Alpha)), alphaExpected);
        }
    }
}

TEST_F(MagickFiles, ReadInfoWithoutPixels)
{
    std::string file = dir.File("info.png");
    Gm("-size 40x20 -depth 8 rgba:" + WriteRaw(dir, "info.raw", Pattern(40, 20, 4)) +
       " -density 300x300 -units PixelsPerInch " + file);
    ImageAPI doc;
    ASSERT_TRUE(doc.ReadInfo(WidenPath(file)));
    auto print = PrintClass(doc);
    ASSERT_TRUE(print);
    EXPECT_EQ(print->GetInt("PixWidth"), 40);
    EXPECT_EQ(print->GetInt("PixHeight"), 20);
    // The parts exist and carry their dimensions, but no sample memory is attached.
    EXPECT_FALSE(print->GetPart(Part::Color)->HasPixels());
    auto alpha = print->GetPart(Part::Alpha);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->GetInt("PixWidth"), 40);
    // The physical size follows from the header alone: 40 pixels at 300 dpi are about 0.133 inch.
    EXPECT_NEAR(doc.GetImage(1)->GetSize().GetHorizontalValue(Quantity::QUnit(Quantity::Inch)), 40.0 / 300, 1e-3);
}

TEST_F(MagickFiles, RescaleOnLoad)
{
    std::string file = dir.File("big.tif");
    Gm("-size 600x480 gradient:red-blue -density 300x300 -units PixelsPerInch " + file);
    // The source is 600 x 480 at 300 dpi. Asking for 150 halves both sides; asking for 250 would
    // give 500 x 400, too small a saving, so the image stays as it is.
    struct Case {
        double dpi;
        int width, height;
    } cases[] = {{300, 600, 480}, {150, 300, 240}, {250, 600, 480} /* 100 and 80 pixels: kept */};
    for (const auto& c : cases) {
        ImageAPI doc;
        ASSERT_TRUE(doc.Load(file, Dimension(c.dpi, kDpi)));
        auto print = PrintClass(doc);
        EXPECT_EQ(print->GetPart(Part::Color)->GetWidth(), c.width) << c.dpi;
        EXPECT_EQ(print->GetPart(Part::Color)->GetHeight(), c.height) << c.dpi;
        // Rescaling must lower the resolution along with the pixels, so that the printed size
        // stays at 600 / 300 = 300 / 150 = 2 inches.
        if (c.width == 300) {
            EXPECT_NEAR(print->GetDimension("Resolution").GetHorizontalValue(kDpi), 150, 1e-9);
            EXPECT_NEAR(print->GetDimension("Size").GetHorizontalValue(Quantity::QUnit(Quantity::Inch)), 2, 1e-9);
        }
    }
}

TEST_F(MagickFiles, CmykWithAlphaIsNeverRescaled)
{
    std::string raw = WriteRaw(dir, "cmyka.raw", Pattern(400, 300, 5));
    std::string file = dir.File("cmyka.tif");
    Gm("-size 400x300 -depth 8 cmyka:" + raw + " -density 300x300 -units PixelsPerInch " + file);
    ImageAPI doc;
    // Scaling to 100 dpi would give about 133 x 100 pixels, so a width of 400 shows that the
    // request was passed over.
    ASSERT_TRUE(doc.Load(file, Dimension(100, kDpi)));
    auto print = PrintClass(doc);
    EXPECT_EQ(print->GetString("Colorspace"), "CMYK");
    EXPECT_EQ(print->GetPart(Part::Color)->GetWidth(), 400);
    EXPECT_TRUE(print->GetPart(Part::Alpha));
}

TEST_F(MagickFiles, RescaleDoesNotDependOnThreadCount)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "GraphicsMagick runs on one thread in thread-sanitizer builds";
#endif
    std::string file = dir.File("threads.png");
    Gm("-size 700x500 gradient:red-blue -swirl 120 " + file);
    std::vector<std::vector<unsigned char>> results;
    for (int threads : {1, 4}) {
        // The limit is global to the process and has to be set before the load that it should
        // affect.
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, threads);
        ImageAPI doc;
        // The file is given no density, so it counts as 72 dpi and 31 dpi shrinks it to about 301
        // x 215. The filter therefore really runs, and its output must match byte for byte.
        ASSERT_TRUE(doc.Load(file, Dimension(31, kDpi)));
        results.push_back(Bytes(*PrintClass(doc)->GetPart(Part::Color)));
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(MagickFiles, PngProfiles)
{
    // No resolution: 72 dpi.  An sRGB chunk: the sRGB profile.  An ICC chunk:
    // that profile.
    std::string plain = dir.File("plain.png");
    // The quotes keep the shell from expanding the asterisk into file names.
    Gm("-size 8x8 xc:blue +profile '*' " + plain);
    ImageAPI doc;
    ASSERT_TRUE(doc.Load(WidenPath(plain), {}));
    // The tight tolerance tells the default from a stored value: 72 dpi written as 2835 pixels per
    // metre would read back as about 72.009.
    EXPECT_NEAR(PrintClass(doc)->GetDimension("Resolution").GetVerticalValue(kDpi), 72, 1e-9);

    std::string intent = dir.File("intent.png");
    Gm("-size 8x8 xc:blue -intent Perceptual " + intent);
    ImageAPI withIntent;
    ASSERT_TRUE(withIntent.Load(WidenPath(intent), {}));
    auto icc = PrintClass(withIntent)->GetPart(Part::Color)->GetICC();
    ASSERT_TRUE(icc);
    EXPECT_EQ(icc->GetSize(), BuiltinSRGB()->GetSize());

    std::string profile = dir.Write("cmyk.icc", std::string(reinterpret_cast<const char*>(BuiltinCMYK()->GetData()),
                                                            BuiltinCMYK()->GetSize()));
    std::string tagged = dir.File("tagged.tif");
    // The raw samples carry no profile, so gm attaches the given one without converting the
    // colours.
    Gm("-size 8x8 -depth 8 cmyk:" + WriteRaw(dir, "c.raw", Pattern(8, 8, 4)) + " -profile " + profile + " " + tagged);
    ImageAPI withProfile;
    ASSERT_TRUE(withProfile.Load(WidenPath(tagged), {}));
    auto embedded = PrintClass(withProfile)->GetPart(Part::Color)->GetICC();
    ASSERT_TRUE(embedded);
    EXPECT_EQ(embedded->GetSize(), BuiltinCMYK()->GetSize());
}

TEST_F(MagickFiles, BadFilesGiveClearErrors)
{
    std::string good = dir.File("good.png");
    Gm("-size 64x64 plasma:fractal " + good);
    std::string bytes = ImageTest::ReadFile(good);
    std::string tiff = dir.File("good.tif");
    Gm("-size 64x64 plasma:fractal -compress None " + tiff);
    std::string tiffBytes = ImageTest::ReadFile(tiff);

    // The type is judged by content, so text.png is refused as text despite its name. A PNG
    // signature and header chunk take 33 bytes, so head.png ends inside the start of the next
    // chunk, before any image data.
    struct Case {
        const char* name;
        std::string content;
        const char* expected;
    } cases[] = {
        {"text.png", "hello, this is text\n", "is of type text/plain which is not supported"},
        {"cut.png", bytes.substr(0, bytes.size() / 2), "failed to load"},
        {"head.png", bytes.substr(0, 40), "failed to"},
        {"cut.tif", tiffBytes.substr(0, tiffBytes.size() / 2), "failed to load"},
        {"empty.png", "", "which is not supported"},
    };
    for (const auto& c : cases) {
        // A new capture for each case, so a message from an earlier file cannot satisfy the check.
        LogCapture log;
        ImageAPI doc;
        EXPECT_FALSE(doc.Load(WidenPath(dir.Write(c.name, c.content)), {})) << c.name;
        EXPECT_TRUE(log.Contains(c.expected)) << c.name << "\n" << log.All();
        EXPECT_TRUE(doc.GetImages().empty()) << c.name;
    }
}

TEST_F(MagickFiles, SizeLimitRefusesLargeImages)
{
    std::string file = dir.File("limit.png");
    Gm("-size 200x100 xc:white " + file);
    const std::uint64_t saved = GetMaxImagePixels();
    // The file has 200 x 100 = 20000 pixels, twice this limit. The limit is global, so it is put
    // back before the remaining checks, and only a non-fatal EXPECT stands in between: a fatal one
    // could return with the low limit still set.
    SetMaxImagePixels(10000);
    LogCapture log;
    ImageAPI doc;
    EXPECT_FALSE(doc.Load(WidenPath(file), {}));
    SetMaxImagePixels(saved);
    EXPECT_TRUE(log.Contains("failed to load")) << log.All();
    // The same file loads under the old limit, so the refusal was due to its size.
    ImageAPI ok;
    EXPECT_TRUE(ok.Load(WidenPath(file), {}));
}

TEST_F(MagickFiles, SaveClassPartChoosesFormatByName)
{
    std::string file = dir.File("src.png");
    Gm("-size 12x9 gradient:red-blue " + file);
    ImageAPI doc;
    ASSERT_TRUE(doc.Load(WidenPath(file), {}));
    std::string out = dir.File("part.bmp");
    // The file name and the MIME type disagree on purpose. The type detected in the written file
    // shows that the .bmp ending wins.
    EXPECT_TRUE(GetMagickLoader().SaveClassPart(WidenPath(out), "image/png", doc, Class::Print, 1));
    std::string type, reason;
    ASSERT_TRUE(DetectMimeType(out, type, reason));
    EXPECT_EQ(type, "image/bmp");
    // Only the class differs from the successful call above, so the failure comes from asking for
    // Preview.
    EXPECT_FALSE(GetMagickLoader().SaveClassPart(WidenPath(out), "image/png", doc, Class::Preview, 1));
}

} // namespace magick_loader_test

// Our Photoshop reader: merged images, raw and PackBits, 8 and 16 bits,
// grey, RGB and CMYK, transparency, profile, and refusal of bad files.

#include <gtest/gtest.h>

#include "image/formats.h"
#include "image/image_io.h"
#include "image/psd_reader.h"
#include "image_test_util.h"
#include "psd_writer.h"

// This file's own names: test files are compiled together in batches.
namespace psd_reader_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::LogCapture;
using ImageTest::MakePsd;
using ImageTest::PsdSpec;
using ImageTest::TempDir;

namespace {

// A PsdSpec describes a small Photoshop file, MakePsd turns it into bytes, and the tests load
// those through ImageAPI and compare the resulting parts with the channels put in. The comparison
// passes through Bytes, which flattens a loaded part, and Interleave, which builds the same layout
// from the planar input. The fixture owns the temporary folder, the captured log and the last
// document loaded. Refusals are checked by the reason found in the log as well as by the failed
// load.
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// Each group of 11 samples opens with five equal ones, then varies. With seed 3, samples 0 to 4
// are 3, sample 5 is 68 and sample 6 is 81. A 16-bit sample repeats its byte, so it reads the same
// in either byte order and reduces to exactly that byte in 8 bits.
std::vector<unsigned char> Channel(std::uint32_t w, std::uint32_t h, int seed, int bytesPerSample = 1)
{
    std::vector<unsigned char> out;
    for (std::uint32_t i = 0; i < w * h; ++i) {
        // Runs and noise, so that PackBits makes both kinds of packets.
        unsigned char v = (i % 11 < 5) ? static_cast<unsigned char>(seed) : static_cast<unsigned char>(i * 13 + seed);
        for (int b = 0; b < bytesPerSample; ++b)
            out.push_back(v); // 16 bits: v x 257
    }
    return out;
}

// Copies the whole pixel block, RowBytes for each row, so a comparison with Interleave also fails
// if the rows carry padding.
std::vector<unsigned char> Bytes(const Part& part)
{
    const unsigned char* data = PixelData(part.GetPixels());
    return std::vector<unsigned char>(data, data + RowBytes(part.GetPixels()) * std::size_t(part.GetHeight()));
}

// Interleaves planar 8-bit channels.
std::vector<unsigned char> Interleave(const std::vector<std::vector<unsigned char>>& channels, std::size_t count,
                                      bool invert = false, int step = 1)
{
    std::vector<unsigned char> out;
    // The step is the number of bytes per stored sample. A 9 x 4 channel of 16 bits has 72 bytes,
    // and a step of 2 gives 36 pixels, each taken from the first byte of its sample.
    const std::size_t pixels = channels[0].size() / std::size_t(step);
    // Only the first count channels are taken, so an RGB file with a fourth channel can be
    // compared with its colour part alone.
    for (std::size_t p = 0; p < pixels; ++p)
        for (std::size_t c = 0; c < count; ++c)
            out.push_back(invert ? static_cast<unsigned char>(255 - channels[c][p * std::size_t(step)])
                                 : channels[c][p * std::size_t(step)]);
    return out;
}

// The log capture lives as long as the test, so a test can search it for the messages of every
// LoadFile call it made.
struct PsdFiles : ::testing::Test {
    void SetUp() override { RegisterImageFormats(); }
    // Loads the bytes as a new document and returns the print class of its last state, or null
    // when the load left no state. A wrong outcome is reported here without ending the test, so
    // callers that need the result must assert it themselves. The document stays in doc for
    // further checks until the next call replaces it.
    std::shared_ptr<Class> LoadFile(const std::string& bytes, bool expectOk = true)
    {
        std::string path = dir.Write("file.psd", bytes);
        doc = std::make_unique<ImageAPI>();
        bool ok = doc->Load(WidenPath(path), {});
        EXPECT_EQ(ok, expectOk) << log.All();
        auto state = doc->GetImage(kLastState);
        return state ? state->GetClass(Class::Print) : nullptr;
    }
    TempDir dir;
    LogCapture log;
    std::unique_ptr<ImageAPI> doc;
};

} // namespace

// Four channels in an RGB file: the first three must come back interleaved as the colour part, the
// fourth unchanged as the alpha. The seeds 3, 43, 83 and 123 keep the channels apart, so swapped
// channels would show.
TEST_F(PsdFiles, RgbWithAlphaPackBits)
{
    PsdSpec spec;
    spec.width = 37;
    spec.height = 5;
    spec.rle = true;
    spec.icc = std::string(reinterpret_cast<const char*>(BuiltinSRGB()->GetData()), BuiltinSRGB()->GetSize());
    spec.resolution = 200;
    for (int c = 0; c < 4; ++c)
        spec.channels.push_back(Channel(spec.width, spec.height, 40 * c + 3));
    auto print = LoadFile(MakePsd(spec));
    ASSERT_TRUE(print);
    EXPECT_EQ(doc->GetMimeType(), "image/vnd.adobe.photoshop");
    auto color = print->GetPart(Part::Color);
    EXPECT_EQ(color->GetPixelType(), kRgb8);
    EXPECT_EQ(Bytes(*color), Interleave(spec.channels, 3));
    auto alpha = print->GetPart(Part::Alpha);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(Bytes(*alpha), spec.channels[3]);
    ASSERT_TRUE(color->GetICC());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(color->GetICC()->GetData()), color->GetICC()->GetSize()),
              spec.icc);
    EXPECT_EQ(print->GetString("Colorspace"), "RGB");
    EXPECT_EQ(print->GetInt("SamplesPerPixel"), 3);
    EXPECT_NEAR(print->GetDimension("Resolution").GetHorizontalValue(kDpi), 200, 1e-6);
}

// The 16-bit samples arrive as 8-bit grey, so the expected bytes are every second byte of the
// stored channel. A single channel leaves nothing for an alpha.
TEST_F(PsdFiles, Grey16BitRaw)
{
    PsdSpec spec;
    spec.mode = 1;
    spec.depth = 16;
    spec.width = 9;
    spec.height = 4;
    spec.channels.push_back(Channel(spec.width, spec.height, 77, 2));
    auto print = LoadFile(MakePsd(spec));
    ASSERT_TRUE(print);
    auto color = print->GetPart(Part::Color);
    EXPECT_EQ(color->GetPixelType(), kGray8);
    EXPECT_EQ(Bytes(*color), Interleave(spec.channels, 1, false, 2));
    EXPECT_FALSE(print->GetPart(Part::Alpha));
    EXPECT_EQ(print->GetString("Colorspace"), "Gray");
    EXPECT_NEAR(print->GetDimension("Resolution").GetVerticalValue(kDpi), 72, 1e-9) << "no resolution: 72 dpi";
}

// Version 2 differs in the file as MakePsd writes it: the layer section has an 8-byte length and
// each PackBits row count takes 4 bytes instead of 2. Both versions run raw and packed, so each
// width is read on both paths.
TEST_F(PsdFiles, CmykInksAndLargeDocumentVersion)
{
    for (int version : {1, 2}) {
        for (bool rle : {false, true}) {
            PsdSpec spec;
            spec.version = version;
            spec.mode = 4;
            spec.rle = rle;
            spec.width = 6;
            spec.height = 3;
            for (int c = 0; c < 4; ++c)
                spec.channels.push_back(Channel(spec.width, spec.height, 10 + c));
            auto print = LoadFile(MakePsd(spec));
            ASSERT_TRUE(print) << version << rle;
            // The mode decides the colour space: four channels here are four inks, not RGB with an
            // alpha as in the test above.
            EXPECT_EQ(print->GetString("Colorspace"), "CMYK");
            // Photoshop stores 255 for no ink.
            EXPECT_EQ(Bytes(*print->GetPart(Part::Color)), Interleave(spec.channels, 4, true));
        }
    }
}

// The resolution resource stores pixels per inch whatever unit it is shown
// in: a 300 ppi file shown in centimetres is still 300 dpi.
TEST_F(PsdFiles, ResolutionIsPerInchWhateverTheDisplayUnit)
{
    struct Case {
        double ppi;
        int displayUnit;
    };
    // MakePsd stores the resolution multiplied by 65536, which holds 254.5 exactly as 16678912. A
    // reader that took the centimetre unit literally would multiply by 2.54 and turn 300 into 762.
    for (const Case& c : {Case{300, 1}, Case{300, 2}, Case{72, 2}, Case{254.5, 2}}) {
        PsdSpec spec;
        spec.width = 600;
        spec.height = 300;
        spec.resolution = c.ppi;
        spec.resolutionUnit = c.displayUnit;
        for (int ch = 0; ch < 3; ++ch)
            spec.channels.push_back(Channel(spec.width, spec.height, ch));
        auto print = LoadFile(MakePsd(spec));
        ASSERT_TRUE(print) << c.ppi << " " << c.displayUnit;
        auto color = print->GetPart(Part::Color);
        EXPECT_NEAR(color->GetDimension("Resolution").GetHorizontalValue(kDpi), c.ppi, 1e-6) << c.displayUnit;
        EXPECT_NEAR(color->GetDimension("Resolution").GetVerticalValue(kDpi), c.ppi, 1e-6) << c.displayUnit;
        // The physical size follows from pixels and resolution: 600 pixels at 300 per inch are 2
        // inches.
        EXPECT_NEAR(color->GetDimension("Size").GetHorizontalValue(Quantity::QUnit(Quantity::Inch)), 600 / c.ppi,
                    1e-6);
    }
}

// ReadInfo must give the dimensions without filling any pixels. The load then asks for 150 dpi
// from a 300 dpi file, which halves 400 x 300 to 200 x 150 and leaves the printed size as it was.
TEST_F(PsdFiles, ReadInfoAndRescale)
{
    PsdSpec spec;
    spec.width = 400;
    spec.height = 300;
    spec.resolution = 300;
    for (int c = 0; c < 3; ++c)
        spec.channels.push_back(Channel(spec.width, spec.height, c));
    std::string path = dir.Write("info.psd", MakePsd(spec));
    ImageAPI info;
    ASSERT_TRUE(info.ReadInfo(WidenPath(path)));
    auto print = info.GetImage(1)->GetClass(Class::Print);
    EXPECT_EQ(print->GetInt("PixWidth"), 400);
    EXPECT_FALSE(print->GetPart(Part::Color)->HasPixels());

    ImageAPI scaled;
    ASSERT_TRUE(scaled.Load(path, Dimension(150, kDpi)));
    auto color = scaled.GetImage(1)->GetClass(Class::Print)->GetPart(Part::Color);
    EXPECT_EQ(color->GetWidth(), 200);
    EXPECT_EQ(color->GetHeight(), 150);
    EXPECT_NEAR(color->GetDimension("Resolution").GetHorizontalValue(kDpi), 150, 1e-9);
}

TEST_F(PsdFiles, LayeredFileWithoutMergedImage)
{
    PsdSpec spec;
    spec.width = 4;
    spec.height = 4;
    spec.layerCount = 2;
    // The image data are still written here, so the refusal has to come from the resource that
    // says they are no real merged image.
    spec.realMergedData = 0;
    for (int c = 0; c < 3; ++c)
        spec.channels.push_back(std::vector<unsigned char>(16, 255));
    EXPECT_FALSE(LoadFile(MakePsd(spec), false));
    EXPECT_TRUE(log.Contains("has layers but no merged image")) << log.All();

    // Now the resource is left out and the file ends after its layer section, so the reader has
    // only the layer count and the missing data to go by.
    spec.realMergedData = -1;
    spec.withImageData = false;
    EXPECT_FALSE(LoadFile(MakePsd(spec), false));
    EXPECT_TRUE(log.Contains("has layers but no merged image")) << log.All();

    // With a merged image the layers do not matter.
    spec.realMergedData = 1;
    spec.withImageData = true;
    EXPECT_TRUE(LoadFile(MakePsd(spec)));
}

TEST_F(PsdFiles, DamagedFilesAreRefused)
{
    // This file has no resources and no layers, which fixes the offsets patched below: version at
    // 4, channel count at 12, width at 18, depth at 22, mode at 24, resource length at 30,
    // compression at 38 and the first row count at 40. Adding a profile or a resolution here would
    // move everything after byte 30.
    PsdSpec good;
    good.width = 20;
    good.height = 10;
    good.rle = true;
    for (int c = 0; c < 3; ++c)
        good.channels.push_back(Channel(good.width, good.height, c * 9));
    const std::string bytes = MakePsd(good);

    // Each call patches its own copy of the good file, so a case differs from a loadable file in
    // one field only.
    auto patched = [&](std::size_t offset, std::initializer_list<unsigned char> values) {
        std::string out = bytes;
        for (unsigned char v : values)
            out[offset++] = static_cast<char>(v);
        return out;
    };
    struct Case {
        const char* what;
        std::string content;
        const char* reason;
    } cases[] = {
        {"truncated", bytes.substr(0, bytes.size() - 7), "truncated"},
        {"header only", bytes.substr(0, 30), "truncated"},
        {"huge width", patched(18, {0x7f, 0xff, 0xff, 0xff}), "Bad image size"},
        {"no channels", patched(12, {0, 0}), "Bad channel count"},
        {"lab mode", patched(24, {0, 9}), "colour mode 9 is not supported"},
        {"32 bits", patched(22, {0, 32}), "32 bits"},
        {"version 3", patched(4, {0, 3}), "version 3"},
        {"lying resources", patched(30, {0x7f, 0, 0, 0}), "truncated"},
        {"zip", patched(38, {0, 2}), "compression 2"},
        {"row count too long", patched(40, {0xff, 0xff}), "damaged"},
    };
    for (const auto& c : cases) {
        // Several cases share the reason "truncated", so each needs its own capture; a message
        // from an earlier case could otherwise satisfy a later one.
        LogCapture caseLog;
        ImageAPI d;
        EXPECT_FALSE(d.Load(WidenPath(dir.Write("bad.psd", c.content)), {})) << c.what;
        EXPECT_TRUE(caseLog.Contains(c.reason)) << c.what << "\n" << caseLog.All();
    }
}

TEST_F(PsdFiles, PixelLimitComesBeforeAllocation)
{
    PsdSpec spec;
    spec.width = 300;
    spec.height = 300;
    for (int c = 0; c < 3; ++c)
        spec.channels.push_back(std::vector<unsigned char>(90000, 1));
    // The limit is not part of the document and would outlast this test. It is put back before the
    // log is checked, and LoadFile does not throw on a refusal, so the next tests see the old
    // value.
    const std::uint64_t saved = GetMaxImagePixels();
    SetMaxImagePixels(1000);
    EXPECT_FALSE(LoadFile(MakePsd(spec), false));
    SetMaxImagePixels(saved);
    EXPECT_TRUE(log.Contains("Image too large")) << log.All();
}

// Each channel holds 30000 x 160 = 4.8 million bytes. In grey mode the second channel is the
// alpha, and its other seed shows up any row that lands in the wrong channel.
TEST_F(PsdFiles, LongRowsSpanSeveralReadBatches)
{
    for (bool rle : {false, true}) {
        PsdSpec spec;
        spec.mode = 1;
        spec.rle = rle;
        spec.width = 30000;
        spec.height = 160;
        spec.channels.push_back(Channel(spec.width, spec.height, 5));
        spec.channels.push_back(Channel(spec.width, spec.height, 200));
        auto print = LoadFile(MakePsd(spec));
        ASSERT_TRUE(print) << rle;
        EXPECT_EQ(Bytes(*print->GetPart(Part::Color)), spec.channels[0]) << rle;
        EXPECT_EQ(Bytes(*print->GetPart(Part::Alpha)), spec.channels[1]) << rle;
    }
}

} // namespace psd_reader_test

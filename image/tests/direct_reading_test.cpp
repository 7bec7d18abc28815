// The direct roads against the roads through GraphicsMagick that they
// replace: 8-bit TIFF and PNG files read with libtiff and libpng give the
// same parts (pixels, alpha, metadata, profile) as through GraphicsMagick,
// for every layout the direct readers take and for some they leave to
// GraphicsMagick; ApplyICC with Little CMS directly gives results within one
// level of GraphicsMagick's profile operation, with the same metadata.

#include <gtest/gtest.h>

#include "image/conversions.h"
#include "image/formats.h"
#include "image/image_io.h"
#include "image/magick_loader.h"
#include "image/operations.h"
#include "image_test_util.h"
#include "png_test_files.h"

#include <Magick++.h>

#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <sstream>

// This file's own names: test files are compiled together in batches.
namespace direct_reading_test {

using namespace Velbrook;
using namespace Velbrook::Image;
using ImageTest::TempDir;
using ImageTest::Pattern;
using ImageTest::PngSpec;
using ImageTest::WritePng;

namespace {

const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;

// The test tables fill this by position and leave the rest at these defaults, so a new field
// belongs at the end; put in the middle, it would shift the values of the cases.
struct TiffSpec {
    int photometric = PHOTOMETRIC_RGB;
    int samples = 3;
    int bits = 8;
    int extra = -1; // extra sample type, -1 none
    int planar = PLANARCONFIG_CONTIG;
    int compression = COMPRESSION_NONE;
    // A value above the height gives a single strip.
    int rowsPerStrip = 5;
    int unit = RESUNIT_INCH; // -1: no resolution
    bool icc = false;
    int pages = 1;
};

// Returns void because ASSERT macros need that. A failed one ends only this function; the calling
// test goes on.
void WriteTiff(const std::string& path, int w, int h, const TiffSpec& spec)
{
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    for (int page = 0; page < spec.pages; ++page) {
        // TIFFSetField takes variable arguments and cannot convert them, so each value is cast to
        // the type its tag expects.
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(spec.bits));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spec.samples));
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, std::uint16_t(spec.photometric));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, std::uint16_t(spec.planar));
        TIFFSetField(tif, TIFFTAG_COMPRESSION, std::uint16_t(spec.compression));
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(spec.rowsPerStrip));
        if (spec.extra >= 0) {
            std::uint16_t type = std::uint16_t(spec.extra);
            // This tag takes a count and a pointer. One extra sample is described, and it has to
            // be included in samples already.
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &type);
        }
        // -1 leaves out all three tags. RESUNIT_NONE is different: the numbers are written, but
        // without a unit.
        if (spec.unit >= 0) {
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, std::uint16_t(spec.unit));
            // Different values across and down, so that a reader that swaps them is noticed.
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 150.0f);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 118.0f);
        }
        if (spec.icc) {
            // The profile has to fit the channels, so separated files get the CMYK one and the
            // others sRGB.
            const std::shared_ptr<ICC> profile = spec.photometric == PHOTOMETRIC_SEPARATED ? BuiltinCMYK() : BuiltinSRGB();
            TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(profile->GetSize()), profile->GetData());
        }
        if (spec.photometric == PHOTOMETRIC_PALETTE) {
            // TIFF colour maps have 16 bits a channel; times 257 stretches 255 to the full 65535.
            // The three curves differ, so mixed-up channels show: entry 1 has red 257, green 65278
            // and blue 1799.
            std::vector<std::uint16_t> r(256), g(256), b(256);
            for (int i = 0; i < 256; ++i)
                r[std::size_t(i)] = std::uint16_t(i * 257), g[std::size_t(i)] = std::uint16_t((255 - i) * 257),
                b[std::size_t(i)] = std::uint16_t(((i * 7) & 255) * 257);
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        // In separate layout each sample has a plane of its own and a row holds one sample a
        // pixel; otherwise there is one plane with all samples side by side.
        const int planes = spec.planar == PLANARCONFIG_SEPARATE ? spec.samples : 1;
        const int perRow = spec.planar == PLANARCONFIG_SEPARATE ? 1 : spec.samples;
        // Rounded up to whole bytes: 37 pixels of one bit take (37 + 7) / 8 = 5 bytes, 37 RGB
        // pixels of 8 bits take 111.
        const std::size_t rowBytes = (std::size_t(w) * perRow * spec.bits + 7) / 8;
        // The planes lie one after the other in a single buffer, so row y of plane p starts at row
        // p * h + y.
        std::vector<unsigned char> pixels = Pattern(int(rowBytes), h * planes, 1, page);
        // Plane by plane and from the top down, as libtiff wants the rows of a compressed strip in
        // sequence.
        for (int p = 0; p < planes; ++p)
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(TIFFWriteScanline(tif, pixels.data() + (std::size_t(p) * h + y) * rowBytes, std::uint32_t(y),
                                            std::uint16_t(p)),
                          1);
        // Ends the page and starts an empty directory, which is why all tags are set again inside
        // the loop.
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
}

// Turns metadata into text, so that two readings can be compared with one EXPECT_EQ and a
// difference can be read in the failure message.
std::string Describe(const Metadata& m)
{
    std::ostringstream out;
    for (const auto& entry : m.GetEntries()) {
        const std::string& key = entry.first;
        out << key << "=";
        // Dimensions are printed in their own unit together with whether that unit is metric. The
        // same length given in another unit therefore counts as a difference.
        if (key == "Resolution" || key == "Size") {
            const Dimension d = m.GetDimension(key);
            // Twelve digits hide differences in the last bits of a double, which two ways of
            // computing the same value may leave.
            out.precision(12);
            out << d.GetHorizontal().GetValue() << "," << d.GetVertical().GetValue() << ","
                << d.GetHorizontal().GetUnit().IsMetric() << "/" << d.GetHorizontalValue(kDpi);
        } else if (key == "PixWidth" || key == "PixHeight" || key == "SamplesPerPixel") {
            out << m.GetInt(key);
        } else if (key == "Colorspace") {
            out << m.GetString(key);
        } else {
            // For other keys only their presence is compared, not their value.
            out << "(set)";
        }
        out << "; ";
    }
    return out.str();
}

// A missing part gives "none", and a part without pixels leaves out type, size and hash, so these
// states differ in the text too.
std::string DescribePart(const std::shared_ptr<Part>& part)
{
    if (!part)
        return "none";
    std::ostringstream out;
    out << "kind " << part->GetKind() << " " << Describe(*part);
    if (part->HasPixels()) {
        out << " type " << part->GetPixelType() << " " << part->GetWidth() << "x" << part->GetHeight();
        const unsigned char* data = PixelData(part->GetPixels());
        const std::size_t n = RowBytes(part->GetPixels()) * std::size_t(part->GetHeight());
        // Every byte is xored in and then multiplied, so the order of the bytes counts as well as
        // their values. The product wraps round in 64 bits, which is well defined for unsigned
        // numbers.
        std::uint64_t hash = 1469598103934665603ull;
        for (std::size_t i = 0; i < n; ++i)
            hash = (hash ^ data[i]) * 1099511628211ull;
        out << " hash " << hash;
    }
    // The profile enters with its size only.
    if (part->GetICC())
        out << " icc " << part->GetICC()->GetSize();
    return out.str();
}

// The document after Load (or ReadInfo) of the file by one road.
std::string DescribeRead(const std::string& file, bool direct, bool infoOnly)
{
    // The switch is global, so it is turned on again right after the read, before the early return
    // for a failed one. Later tests rely on finding it on.
    SetDirectReading(direct);
    ImageAPI doc;
    const bool ok = infoOnly ? doc.ReadInfo(WidenPath(file)) : doc.Load(WidenPath(file), {});
    SetDirectReading(true);
    if (!ok)
        return "failed";
    // Looks at the last state, where the page just read is found.
    auto cls = doc.GetImage(kLastState)->GetClass(Class::Print);
    return "class " + Describe(*cls) + "\ncolor " + DescribePart(cls->GetPart(Part::Color)) + "\nalpha " +
           DescribePart(cls->GetPart(Part::Alpha));
}

// Both roads read the file alike.
void ExpectSameRoads(const std::string& file)
{
    // The two descriptions would also be equal if both roads failed, so the direct one is first
    // required to have worked.
    const std::string direct = DescribeRead(file, true, false);
    EXPECT_NE(direct, "failed");
    EXPECT_EQ(direct, DescribeRead(file, false, false));
    // The same comparison for ReadInfo, where only agreement is asked for.
    EXPECT_EQ(DescribeRead(file, true, true), DescribeRead(file, false, true));
}

// Every test gets a fresh fixture with its own TempDir, so equal file names in different tests do
// not meet.
struct DirectReading : ::testing::Test {
    void SetUp() override { RegisterImageFormats(); }
    TempDir dir;
};

} // namespace

TEST_F(DirectReading, TiffPartsEqualGraphicsMagicks)
{
    // Sizes that leave remainders: 23 rows in strips of 5 end with a strip of 3, and 37 one-bit
    // pixels end inside a byte.
    const int w = 37, h = 23;
    // An empty spec means the defaults: RGB, 8 bits, contiguous, uncompressed, 5 rows a strip and
    // 150 x 118 dots per inch.
    struct Case {
        const char* name;
        TiffSpec spec;
    } cases[] = {
        {"rgb", {}},
        {"rgb-one-strip", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 1000}},
        {"rgb-lzw-cm", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 4, RESUNIT_CENTIMETER}},
        {"rgb-deflate-nounit",
         {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_ADOBE_DEFLATE, 6, RESUNIT_NONE}},
        {"rgb-packbits-nores", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 3, -1}},
        {"rgb-planar", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_SEPARATE, COMPRESSION_LZW, 7}},
        {"rgb-icc", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 5, RESUNIT_INCH, true}},
        {"rgba", {PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_UNASSALPHA}},
        {"rgba-planar", {PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_UNASSALPHA, PLANARCONFIG_SEPARATE}},
        {"rgba-associated", {PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_ASSOCALPHA}},
        {"grey", {PHOTOMETRIC_MINISBLACK, 1, 8}},
        {"grey-alpha", {PHOTOMETRIC_MINISBLACK, 2, 8, EXTRASAMPLE_UNASSALPHA}},
        {"grey-white", {PHOTOMETRIC_MINISWHITE, 1, 8}},
        {"grey-1bit", {PHOTOMETRIC_MINISBLACK, 1, 1}},
        {"cmyk", {PHOTOMETRIC_SEPARATED, 4, 8}},
        {"cmyk-icc-planar",
         {PHOTOMETRIC_SEPARATED, 4, 8, -1, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 5, RESUNIT_INCH, true}},
        {"cmyk-alpha", {PHOTOMETRIC_SEPARATED, 5, 8, EXTRASAMPLE_UNASSALPHA}},
        {"rgb16", {PHOTOMETRIC_RGB, 3, 16}},
        {"palette", {PHOTOMETRIC_PALETTE, 1, 8}},
        {"rgb-pages", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 5, RESUNIT_INCH, false, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Named after the case, so no case overwrites the file of another.
        const std::string file = dir.File(std::string(c.name) + ".tif");
        WriteTiff(file, w, h, c.spec);
        ExpectSameRoads(file);
    }
}

// TIFF files saved straight from the part read back (by either reading
// road) as the files GraphicsMagick writes of the same document do; with
// transparency to write, the save still goes through GraphicsMagick.
TEST_F(DirectReading, SavedTiffPartsEqualGraphicsMagicks)
{
    const int w = 41, h = 2900; // several strips of the direct writer
    struct Case {
        const char* name;
        TiffSpec spec;
    } cases[] = {
        {"rgb", {}},
        {"rgb-cm", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_LZW, 4, RESUNIT_CENTIMETER}},
        {"rgb-nounit", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 6, RESUNIT_NONE}},
        {"rgb-nores", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_PACKBITS, 3, -1}},
        {"rgb-icc", {PHOTOMETRIC_RGB, 3, 8, -1, PLANARCONFIG_CONTIG, COMPRESSION_NONE, 5, RESUNIT_INCH, true}},
        {"rgba", {PHOTOMETRIC_RGB, 4, 8, EXTRASAMPLE_UNASSALPHA}},
        {"grey", {PHOTOMETRIC_MINISBLACK, 1, 8}},
        {"cmyk", {PHOTOMETRIC_SEPARATED, 4, 8}},
        {"cmyk-icc", {PHOTOMETRIC_SEPARATED, 4, 8, -1, PLANARCONFIG_SEPARATE, COMPRESSION_NONE, 5, RESUNIT_INCH, true}},
    };
    // Loads the source and saves it again by the chosen road. Reading stays at its default, so
    // only the writer differs between the two files.
    auto save = [&](const std::string& source, const std::string& target, std::int32_t layers, bool direct) {
        ImageAPI doc;
        if (!doc.Load(WidenPath(source), {}))
            return false;
        // The format to write is set explicitly on the document here.
        doc.SetOutputMimeType("image/tiff");
        // Switched after the early return above, so a failed load leaves the setting alone, and
        // put back before the result is returned.
        SetDirectWriting(direct);
        const bool ok = doc.Save(WidenPath(target), Metadata(), Class::Print, layers);
        SetDirectWriting(true);
        return ok;
    };
    // Tells the writer of a file by its Software tag. A file without the tag counts as not written
    // by GraphicsMagick.
    auto writtenByGraphicsMagick = [](const std::string& file) {
        TIFF* tif = TIFFOpen(file.c_str(), "r");
        if (!tif)
            return false;
        char* software = nullptr;
        // The string belongs to the open file, so it is searched before TIFFClose and only the
        // answer is kept.
        const bool found = TIFFGetField(tif, TIFFTAG_SOFTWARE, &software) && software &&
                           std::string(software).find("GraphicsMagick") != std::string::npos;
        TIFFClose(tif);
        return found;
    };
    for (const auto& c : cases) {
        // Each source is saved with the colour alone and with the transparency asked for as well.
        for (std::int32_t layers : {std::int32_t(Part::Color), std::int32_t(Part::Color | Part::Alpha)}) {
            SCOPED_TRACE(std::string(c.name) + " layers " + std::to_string(layers));
            const std::string source = dir.File(std::string(c.name) + ".tif");
            WriteTiff(source, w, h, c.spec);
            const std::string direct = dir.File(std::string(c.name) + "-direct.tif");
            const std::string gm = dir.File(std::string(c.name) + "-gm.tif");
            ASSERT_TRUE(save(source, direct, layers, true));
            ASSERT_TRUE(save(source, gm, layers, false));
            // Both are needed: a source with an extra sample and a request for Alpha. The rgba
            // file saved with Color only, or a plain rgb file saved with both layers, still takes
            // the direct writer.
            const bool transparency = c.spec.extra >= 0 && (layers & Part::Alpha);
            // Without this check, a direct save that quietly fell back would have GraphicsMagick
            // compared with itself.
            EXPECT_EQ(writtenByGraphicsMagick(direct), transparency);
            EXPECT_TRUE(writtenByGraphicsMagick(gm));
            // Each file is read by both roads, so a peculiarity that only one reader notices still
            // comes out.
            for (bool directReading : {true, false}) {
                const std::string back = DescribeRead(direct, directReading, false);
                EXPECT_NE(back, "failed");
                EXPECT_EQ(back, DescribeRead(gm, directReading, false));
            }
            // The source's colour pixels, read back unchanged.
            auto colorHash = [](const std::string& description) {
                // Finds the first hash, which is the colour's, as the colour comes before the
                // alpha in the description. The end is searched from at + 5, because the blank
                // inside "hash " would otherwise be taken for it.
                const std::size_t at = description.find("hash ");
                return at == std::string::npos ? std::string() : description.substr(at, description.find_first_of(" \n", at + 5) - at);
            };
            // Only the pixels are compared with the source.
            EXPECT_EQ(colorHash(DescribeRead(direct, true, false)), colorHash(DescribeRead(source, true, false)));
        }
    }
}

// A save that cannot write its file fails and leaves nothing behind.
TEST_F(DirectReading, SavedTiffFailureLeavesNoFile)
{
    const std::string source = dir.File("rgb.tif");
    WriteTiff(source, 40, 30, TiffSpec{});
    ImageAPI doc;
    ASSERT_TRUE(doc.Load(WidenPath(source), {}));
    doc.SetOutputMimeType("image/tiff");
    // The source loads normally; it is the folder of the target that does not exist, so the
    // failure comes from opening the output. Save reports it by returning false.
    const std::string target = dir.File("missing-folder/out.tif");
    EXPECT_FALSE(doc.Save(WidenPath(target), Metadata(), Class::Print, Part::Color));
    EXPECT_FALSE(std::ifstream(target).good());
}

TEST_F(DirectReading, PngPartsEqualGraphicsMagicks)
{
    // Widths that end inside a byte at low depths: 29 pixels of one bit take 4 bytes with 3 bits
    // spare. Neither side is a multiple of 8, so the interlaced files have incomplete blocks at
    // the edges.
    const int w = 29, h = 19;
    // The values are again given by position, with the rest left at the defaults of PngSpec.
    struct Case {
        const char* name;
        PngSpec spec;
    } cases[] = {
        {"rgb", {}},
        {"rgba", {PNG_COLOR_TYPE_RGB_ALPHA}},
        {"grey", {PNG_COLOR_TYPE_GRAY}},
        {"grey-alpha", {PNG_COLOR_TYPE_GRAY_ALPHA}},
        {"grey1", {PNG_COLOR_TYPE_GRAY, 1}},
        {"grey2", {PNG_COLOR_TYPE_GRAY, 2}},
        {"grey4-transparent", {PNG_COLOR_TYPE_GRAY, 4, false, true}},
        {"grey-transparent", {PNG_COLOR_TYPE_GRAY, 8, false, true}},
        {"rgb-transparent", {PNG_COLOR_TYPE_RGB, 8, false, true}},
        {"rgb-interlaced", {PNG_COLOR_TYPE_RGB, 8, true}},
        {"rgba-interlaced", {PNG_COLOR_TYPE_RGB_ALPHA, 8, true}},
        {"grey1-interlaced", {PNG_COLOR_TYPE_GRAY, 1, true}},
        {"rgb-metre", {PNG_COLOR_TYPE_RGB, 8, false, false, PNG_RESOLUTION_METER}},
        {"rgb-unknown-unit", {PNG_COLOR_TYPE_RGB, 8, false, false, PNG_RESOLUTION_UNKNOWN}},
        {"rgb-srgb", {PNG_COLOR_TYPE_RGB, 8, false, false, -1, true}},
        {"rgb-icc", {PNG_COLOR_TYPE_RGB, 8, false, false, -1, false, true}},
        {"rgb16", {PNG_COLOR_TYPE_RGB, 16}},
        {"palette", {PNG_COLOR_TYPE_PALETTE, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string(c.name) + ".png");
        WritePng(file, w, h, c.spec);
        ExpectSameRoads(file);
    }
}

namespace {

// A class whose Color part holds every 17th level of each channel in all
// combinations followed by pseudo-random pixels.
std::shared_ptr<Class> ColourClass(PixelType type, const std::shared_ptr<ICC>& profile, bool metricResolution,
                                   bool resolution = true)
{
    // 331 * 97 = 32107 pixels, well over the 4913 = 17 * 17 * 17 that the grid of levels takes.
    const int w = 331, h = 97;
    auto part = std::make_shared<Part>();
    part->SetKind(Part::Color);
    Allocate(part->GetPixels(), type, w, h);
    const int channels = ChannelCount(part->GetPixels());
    unsigned char* data = PixelData(part->GetPixels());
    // A fixed start value makes every run, and every call for the same type, produce the same
    // pixels.
    std::uint32_t seed = 99;
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < channels; ++c) {
            int value;
            // The grid covers three channels. The black of a CMYK pixel is pseudo-random from the
            // first pixel on.
            if (i < 4913 && c < 3) {
                // The digits of i in base 17: i = 300 gives 11, 0 and 1, which the next line turns
                // into the levels 175, 0 and 15. Step 16 gives exactly 255, so both ends of the
                // range occur.
                const int steps[] = {i % 17, (i / 17) % 17, (i / 289) % 17};
                value = steps[c] * 255 / 16;
            } else {
                // The multiplication wraps round in 32 bits, as intended for such a generator. The
                // top byte is used because the low bits repeat after short periods.
                seed = seed * 1664525u + 1013904223u;
                value = int(seed >> 24);
            }
            data[std::size_t(i) * std::size_t(channels) + std::size_t(c)] = static_cast<unsigned char>(value);
        }
    }
    auto cls = std::make_shared<Class>(Class::Print);
    // The part and the class get the same values, since both are described and compared later.
    for (Metadata* m : {static_cast<Metadata*>(part.get()), static_cast<Metadata*>(cls.get())}) {
        (*m)["PixWidth"] = w;
        (*m)["PixHeight"] = h;
        // Leaves the Resolution key out altogether instead of setting it to zero.
        if (!resolution)
            continue;
        // The same numbers in either unit; they differ across and down, so a swap would be seen.
        const Quantity::QUnit unit =
            metricResolution ? Quantity::QUnit(Quantity::Pixels, Quantity::Centimetre) : kDpi;
        (*m)["Resolution"].SetDimension(Dimension(Quantity(118.11, unit), Quantity(59.0, unit)));
    }
    // May be null, which stands for a colour without a profile of its own.
    part->SetICC(profile);
    cls->SetPart(Part::Color, part, 0);
    return cls;
}

// What is compared between two conversions: the metadata as text, and pixels, type and profile as
// they are, so that the pixels can be given a tolerance.
struct Converted {
    std::string description;
    std::vector<unsigned char> pixels;
    PixelType type = kCmyk32;
    // Stays empty when the result has no profile.
    std::vector<unsigned char> profile;
};

Converted Convert(const std::shared_ptr<Class>& source, const std::shared_ptr<ICC>& output, std::int32_t intent,
                  bool direct)
{
    ImageAPI doc;
    // The document gets a class object of its own, because the caller passes the same source again
    // for other intents and for the other road.
    doc.PushClass(std::make_shared<Class>(*source));
    SetDirectColorTransforms(direct);
    // The null stands for the input profile, so the part's own profile or a default has to serve.
    // The push makes a new state, which is why the result is looked up under the current id.
    ImageOperations(&doc).ApplyICC(Class::Print, nullptr, output, intent, true);
    SetDirectColorTransforms(true);
    auto cls = doc.GetImage(doc.GetCurrentId())->GetClass(Class::Print);
    auto color = cls->GetPart(Part::Color);
    Converted c;
    c.description = "class " + Describe(*cls) + "\ncolor " + Describe(*color);
    c.type = color->GetPixelType();
    const unsigned char* data = PixelData(color->GetPixels());
    // Copied out, because doc goes away when this function returns.
    c.pixels.assign(data, data + RowBytes(color->GetPixels()) * std::size_t(color->GetHeight()));
    if (color->GetICC())
        c.profile.assign(color->GetICC()->GetData(), color->GetICC()->GetData() + color->GetICC()->GetSize());
    return c;
}

} // namespace

// Metadata, pixel type and profile bytes must be identical; only the samples may differ, by one
// level at most, as the two roads round in different places.
TEST(DirectColorTransforms, WithinOneLevelOfGraphicsMagicksProfileOperation)
{
    // These tests do without the fixture, so they start the library themselves.
    InitializeGraphicsMagick();
    const std::shared_ptr<ICC> none;
    struct Case {
        const char* name;
        PixelType type;
        std::shared_ptr<ICC> own;
        std::shared_ptr<ICC> output;
        bool metric;
        bool resolution;
    } cases[] = {
        {"rgb to CMYK", kRgb8, none, BuiltinCMYK(), false, true},
        {"rgb with sRGB to CMYK, metric", kRgb8, BuiltinSRGB(), BuiltinCMYK(), true, true},
        {"rgb without resolution", kRgb8, none, BuiltinCMYK(), false, false},
        {"rgb to sRGB", kRgb8, none, BuiltinSRGB(), false, true},
        {"cmyk to sRGB", kCmyk8, none, BuiltinSRGB(), false, true},
        {"cmyk to the same CMYK", kCmyk8, none, BuiltinCMYK(), false, true},
    };
    for (const auto& c : cases) {
        const auto source = ColourClass(c.type, c.own, c.metric, c.resolution);
        // ICC defines the rendering intents 0 to 3. The 7 lies outside them, and both roads have
        // to treat it alike.
        for (std::int32_t intent : {0, 1, 2, 3, 7}) {
            SCOPED_TRACE(std::string(c.name) + ", intent " + std::to_string(intent));
            const Converted direct = Convert(source, c.output, intent, true);
            const Converted magick = Convert(source, c.output, intent, false);
            EXPECT_EQ(direct.description, magick.description);
            EXPECT_EQ(direct.type, magick.type);
            EXPECT_EQ(direct.profile, magick.profile);
            // Has to stop the test on a mismatch, since the loop below indexes both vectors with
            // one size.
            ASSERT_EQ(direct.pixels.size(), magick.pixels.size());
            int largest = 0;
            // Only counted for the failure message; any number of samples may be one level off.
            std::size_t differing = 0;
            for (std::size_t i = 0; i < direct.pixels.size(); ++i) {
                const int d = std::abs(int(direct.pixels[i]) - int(magick.pixels[i]));
                largest = std::max(largest, d);
                differing += d != 0;
            }
            EXPECT_LE(largest, 1) << differing << " of " << direct.pixels.size() << " samples differ";
        }
    }
}

// Unlike the comparison with GraphicsMagick, this one allows no tolerance: one thread and three
// must give the same bytes.
TEST(DirectColorTransforms, BandsDoNotChangeTheResult)
{
    InitializeGraphicsMagick();
    const auto source = ColourClass(kRgb8, nullptr, false);
    // The limit holds for the whole process, so it is remembered here and put back before the
    // results are compared.
    const auto saved = MagickLib::GetMagickResourceLimit(MagickLib::ThreadsResource);
    std::vector<std::vector<unsigned char>> results;
    // The 97 rows of the image do not divide evenly by three, so equal shares of whole rows are
    // not possible.
    for (int threads : {1, 3}) {
        MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, threads);
        results.push_back(Convert(source, BuiltinCMYK(), 1, true).pixels);
    }
    MagickLib::SetMagickResourceLimit(MagickLib::ThreadsResource, saved);
    EXPECT_EQ(results[0], results[1]);
}

} // namespace direct_reading_test

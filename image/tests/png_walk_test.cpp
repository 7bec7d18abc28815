// The chunk walk over PNG bytes: what it keeps of files of every layout,
// and the bound each hostile file is held to (the bytes kept, the bytes
// inflated). The hostile files are small: their cost lies in what they
// state or inflate to.

#include <gtest/gtest.h>

#include "image/png_walk.h"
#include "image_test_util.h"
#include "made_png.h"
#include "png_test_files.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace png_walk_test {

using namespace Velbrook::Image;
using namespace MadePng;

namespace {

// The chunk types of a PNG file in order, one IDAT for consecutive ones.
std::vector<std::string> ChunkTypes(const std::string& png)
{
    std::vector<std::string> types;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
        const std::size_t length = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
        const std::string type = png.substr(at + 4, 4);
        if (type != "IDAT" || types.empty() || types.back() != "IDAT")
            types.push_back(type);
        at += 12 + length;
    }
    return types;
}

} // namespace

TEST(PngWalk, HostileFilesAreCutOrRefusedWithinTheirBounds)
{
    const std::string plain = Png(64, 64);
    const std::string rows = Rows(64, 64);
    const std::string text = CompressedText();
    std::string texts;
    for (int i = 0; i < 100; ++i)
        texts += text;
    const std::string idat = Deflated(rows);
    const std::size_t half = idat.size() / 2;
    const std::string twoParts = Signature() + Header(64, 64) + Chunk("IDAT", idat.substr(0, half)) +
                                 Chunk("IDAT", idat.substr(half)) + Chunk("IEND", "");
    std::string badCrc = plain;
    badCrc[plain.size() - 17] ^= 1;   // the last byte of the IDAT data
    std::string lying = plain;
    lying[8 + 25] = char(0x7f);   // the IDAT chunk's length, beyond the bytes
    const std::uint64_t data = PngDataSize(64, 64, 8, 2, 0);
    ASSERT_EQ(data, 64u * (1 + 64 * 3));
    // A 64 x 64 picture of 16-bit RGBA stored uncompressed: about 33 KB,
    // within what a PNG of its header may take but more than the program
    // writes at 64 pixels a side (an 8-bit RGBA picture deflated at worst).
    const std::string wide = Signature() + Header(64, 64, 16, 6) + Chunk("IDAT", Stored(RowsOf(64, 64, 8))) +
                             Chunk("IEND", "");
    ASSERT_GT(wide.size(), MaxPngBytes(64, 64, 8, 6, 0));
    ASSERT_LT(wide.size(), MaxPngBytes(64, 64, 16, 6, 0));
    const std::string flatWide =
        Signature() + Header(64, 64, 16, 6) + Chunk("IDAT", Deflated(RowsOf(64, 64, 8))) + Chunk("IEND", "");

    struct Case {
        const char* what;
        std::string bytes;
        std::string kept;   // empty: refused
    };
    const Case cases[] = {
        {"a plain 64 x 64 image", plain, plain},
        {"its data in two IDAT chunks", twoParts, twoParts},
        {"80 KiB after IEND", plain + std::string(80 << 10, 'x'), plain},
        {"100 compressed texts of 1 MiB each", Png(64, 64, texts), plain},
        {"texts after the data", Png(64, 64, "", texts), plain},
        {"an unknown ancillary chunk", Png(64, 64, Chunk("vpAg", std::string(9, '\1'))), plain},
        {"256 MiB of zeros in the data of a 64 x 64 header", WithData(64, 64, DeflatedZeros(256)), ""},
        {"1 MiB of zeros in the data (within the bytes a 64 x 64 PNG takes)", WithData(64, 64, DeflatedZeros(1)),
         ""},
        {"a row short", WithData(64, 64, Deflated(rows.substr(193))), ""},
        {"the data cut before their stream ends", WithData(64, 64, idat.substr(0, idat.size() - 5)), ""},
        {"bytes after the data's stream", WithData(64, 64, idat + "zz"), ""},
        {"a lying chunk length", lying, ""},
        {"a wrong CRC", badCrc, ""},
        {"no IEND", plain.substr(0, plain.size() - 12), ""},
        {"no IDAT", Signature() + Header(64, 64) + Chunk("IEND", ""), ""},
        {"IDAT chunks apart",
         Signature() + Header(64, 64) + Chunk("IDAT", idat.substr(0, half)) + Chunk("tEXt", "ab") +
             Chunk("IDAT", idat.substr(half)) + Chunk("IEND", ""),
         ""},
        {"an unknown critical chunk", Png(64, 64, Chunk("QUUX", "1")), ""},
        {"65 pixels wide", Png(65, 10), ""},
        {"16-bit RGBA of 33 KB, more than the program writes at this side", wide, ""},
        {"16-bit RGBA deflated", flatWide, flatWide},
        {"no pixels", Signature() + Header(0, 64) + Chunk("IDAT", idat) + Chunk("IEND", ""), ""},
        {"a bit depth no PNG has", Signature() + Header(64, 64, 3) + Chunk("IDAT", idat) + Chunk("IEND", ""), ""},
        {"no signature", plain.substr(8), ""},
        {"a palette image without PLTE",
         Signature() + Header(64, 64, 8, 3) + Chunk("IDAT", Deflated(std::string(64 * 65, '\0'))) + Chunk("IEND", ""),
         ""},
    };
    PngLimits limits;
    limits.maxSide = 64;
    for (const Case& c : cases) {
        PngWalk walk;
        const bool taken = WalkPng(c.bytes.data(), c.bytes.size(), limits, walk);
        EXPECT_EQ(taken, !c.kept.empty()) << c.what << ": " << walk.error;
        EXPECT_EQ(walk.png, c.kept) << c.what;
        EXPECT_EQ(walk.error.empty(), taken) << c.what;
        if (c.bytes == wide) {
            EXPECT_NE(walk.error.find("the program writes at 64 pixels a side"), std::string::npos) << walk.error;
        }
        // The bounds every file is held to: the bytes kept are at most the
        // PNG's own and the most the program writes at this side, and the
        // data are inflated to at most one byte beyond the header's rows.
        EXPECT_LE(walk.png.size(), c.bytes.size()) << c.what;
        EXPECT_LE(walk.png.size(), MaxPngBytes(64, 64, 8, 6, 0)) << c.what;
        const std::uint64_t rows = c.bytes == flatWide ? PngDataSize(64, 64, 16, 6, 0) : data;
        EXPECT_LE(walk.inflated, rows + 1) << c.what;
        // The chunks walked alone (as a loaded preview is) keep no more
        // and inflate nothing.
        PngLimits chunksOnly = limits;
        chunksOnly.inflate = false;
        PngWalk quick;
        if (WalkPng(c.bytes.data(), c.bytes.size(), chunksOnly, quick)) {
            EXPECT_EQ(quick.inflated, 0u) << c.what;
            EXPECT_LE(quick.png.size(), c.bytes.size()) << c.what;
        }
    }
}

// Every layout libpng writes is taken, without its compressed profile; its
// data inflate to what the header states.
TEST(PngWalk, FilesOfEveryLayoutAreTakenWithoutTheirCompressedChunks)
{
    ImageTest::TempDir dir;
    std::vector<ImageTest::PngSpec> cases;
    for (const int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_PALETTE, PNG_COLOR_TYPE_GRAY_ALPHA,
                           PNG_COLOR_TYPE_RGB_ALPHA})
        for (const int depth : {1, 2, 4, 8, 16})
            for (const bool interlace : {false, true}) {
                ImageTest::PngSpec spec;
                spec.colorType = type;
                spec.depth = depth;
                spec.interlace = interlace;
                spec.transparent = type == PNG_COLOR_TYPE_RGB && depth == 8;
                spec.physUnit = interlace ? PNG_RESOLUTION_METER : -1;
                spec.srgb = type == PNG_COLOR_TYPE_RGB_ALPHA;
                spec.icc = type == PNG_COLOR_TYPE_RGB && depth == 16;
                if (PngDataSize(1, 1, depth, type, 0) != 0)
                    cases.push_back(spec);
            }
    ASSERT_EQ(cases.size(), 2u * (5 + 2 + 4 + 2 + 2));
    for (const ImageTest::PngSpec& spec : cases) {
        const std::string what = "type " + std::to_string(spec.colorType) + ", depth " +
                                 std::to_string(spec.depth) + (spec.interlace ? ", interlaced" : "");
        // Sides that leave some interlace passes short or empty.
        const std::string path = dir.File("layout.png");
        ImageTest::WritePng(path, 13, 7, spec);
        const std::string bytes = ImageTest::ReadFile(path);
        PngLimits limits;
        limits.maxSide = 13;
        PngWalk walk;
        ASSERT_TRUE(WalkPng(bytes.data(), bytes.size(), limits, walk)) << what << ": " << walk.error;
        EXPECT_EQ(walk.width, 13u);
        EXPECT_EQ(walk.height, 7u);
        EXPECT_EQ(walk.inflated, PngDataSize(13, 7, spec.depth, spec.colorType, spec.interlace ? 1 : 0));
        // The kept chunks: the file's own in order (its data maybe in
        // several IDAT chunks), without the compressed profile.
        std::vector<std::string> expected = ChunkTypes(bytes), kept = ChunkTypes(walk.png);
        expected.erase(std::remove(expected.begin(), expected.end(), "iCCP"), expected.end());
        EXPECT_EQ(kept, expected) << what;
        EXPECT_EQ(walk.png.size() < bytes.size(), spec.icc) << what;
    }
}

} // namespace png_walk_test

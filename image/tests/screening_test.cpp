// Halftone screening kernels against a plain reference loop.
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <vector>

#include "image/halftone.h"
#include "image/image_error.h"

#include <fstream>
#include <boost/filesystem.hpp>
#include "image/image.h"

// This file's own names: test files are compiled together in batches.
namespace screening_test {

using namespace Velbrook::Image;

namespace {

// Takes the generator by reference, so each array continues the caller's sequence. Filling w * h
// bytes from the first pixel relies on rows that follow each other without padding, as Reference
// does when it indexes by the array's width.
ThresholdArray RandomArray(int w, int h, std::mt19937& random) {
    ThresholdArray a(w, h);
    std::uint8_t* p = &boost::gil::view(a)(0, 0)[0];
    for (int i = 0; i < w * h; ++i)
        p[i] = static_cast<std::uint8_t>(random());
    return a;
}

// With one threshold everywhere, the result no longer depends on offsets or tiling, so a test can
// work out its bytes by hand.
ThresholdArray FlatArray(int w, int h, int value) {
    ThresholdArray a(w, h);
    std::uint8_t* p = &boost::gil::view(a)(0, 0)[0];
    for (int i = 0; i < w * h; ++i)
        p[i] = static_cast<std::uint8_t>(value);
    return a;
}

// The plain loop: one pixel at a time, with modulo and the rule function.
std::vector<std::uint8_t> Reference(const ThresholdArray& array, const PlaneSource& src, int channel,
                                    std::size_t ox, std::size_t oy, int scale, int bits,
                                    DotCounts& counts) {
    const std::size_t w = src.width * scale, h = src.height * scale;
    // Rounds up to whole bytes: 10 pixels take 2 bytes at one bit and 3 bytes at two bits.
    const std::size_t rowBytes = (w * bits + 7) / 8;
    std::vector<std::uint8_t> out(rowBytes * h, 0);
    const std::uint8_t* t = ThresholdData(array);
    const std::size_t aw = array.width(), ah = array.height();
    for (std::size_t r = 0; r < h; ++r)
        for (std::size_t x = 0; x < w; ++x) {
            // The integer divisions repeat each source pixel scale times in both directions;
            // channel picks the byte within the pixel.
            const int v = src.data[(r / scale) * src.rowBytes + (x / scale) * src.pixelBytes + channel];
            // The array is tiled over the output, not over the source, so the copies of one source
            // pixel meet different thresholds. The offset is added before the modulo and may
            // therefore exceed the array's size.
            const int th = t[((oy + r) % ah) * aw + (ox + x) % aw];
            const int level = DropLevel(v, th, bits);
            // Level 0 is not counted here, so callers can compare only levels 1 to 3 with these
            // counts.
            if (level == 1) ++counts.Level1;
            if (level == 2) ++counts.Level2;
            if (level == 3) ++counts.Level3;
            // The leftmost pixel goes into the highest bits. At two bits, pixel 5 lands in byte 1,
            // shifted left by 6 - 2 * 1 = 4. The OR relies on out starting as zeros, which also
            // leaves the padding bits at 0.
            if (bits == 1)
                out[r * rowBytes + x / 8] |= static_cast<std::uint8_t>(level << (7 - x % 8));
            else
                out[r * rowBytes + x / 4] |= static_cast<std::uint8_t>(level << (6 - 2 * (x % 4)));
        }
    return out;
}

// Describes tightly packed rows of pb bytes per pixel. It only points into the vector, which must
// outlive the result and must not be resized meanwhile.
PlaneSource Source(const std::vector<std::uint8_t>& pixels, std::size_t w, std::size_t h, int pb) {
    PlaneSource s;
    s.data = pixels.data();
    s.rowBytes = static_cast<std::ptrdiff_t>(w * pb);
    s.pixelBytes = pb;
    s.width = w;
    s.height = h;
    return s;
}

// Undoes the packing: at two bits, x = 5 reads byte 5 * 2 / 8 = 1 and shifts it right by 4. The
// plane's own x coordinate counts bytes, not printed pixels.
int LevelAt(const Gray8Image& plane, std::size_t x, std::size_t y, int bits) {
    const std::uint8_t byte = boost::gil::const_view(plane)(x * bits / 8, y)[0];
    return bits == 1 ? (byte >> (7 - x % 8)) & 1 : (byte >> (6 - 2 * (x % 4))) & 3;
}

} // namespace

TEST(DropRule, TwoBitEdgeCases) {
    struct Case {
        int v, t, level;
    };
    // Most cases sit on either side of a change of level. For threshold 100, value 99 gives 0, 100
    // and 118 give 1, 119 and 176 give 2, and 177 gives 3. A value equal to its threshold prints,
    // except 0, which stays at level 0 even for threshold 0.
    const Case cases[] = {
        {0, 100, 0},  {99, 100, 0}, {100, 100, 1}, {118, 100, 1}, {119, 100, 2}, {176, 100, 2},
        {177, 100, 3}, {38, 20, 1},  {39, 20, 2},   {40, 20, 2},   {71, 20, 2},   {72, 20, 3},
        {137, 20, 3}, {0, 0, 0},    {1, 0, 1},     {18, 0, 1},    {19, 0, 2},    {51, 0, 2},
        {52, 0, 3},   {126, 0, 3},  {127, 0, 3},   {255, 255, 3}, {254, 255, 0}, {255, 0, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DropLevel(c.v, c.t, 2), c.level) << "v " << c.v << " t " << c.t;
        // The kernel agrees on a one-pixel plane.
        ThresholdArray a = FlatArray(1, 1, c.t);
        std::vector<std::uint8_t> px{static_cast<std::uint8_t>(c.v)};
        // Starts with all bits set, so the check of the lower six bits proves that the kernel
        // clears the padding and does not merely OR its level in.
        std::uint8_t out = 0xFF;
        DotCounts counts;
        ScreenPlane(a, Source(px, 1, 1, 1), 0, 0, 0, 1, 2, PlaneBitmap{&out, 1, 1}, counts);
        EXPECT_EQ(out >> 6, c.level);
        EXPECT_EQ(out & 0x3F, 0);
    }
}

TEST(DropRule, KernelMatchesTheRuleForEveryValueAndThreshold) {
    // Row t of the array holds threshold t; every source row holds 0..255.
    ThresholdArray a(1, 256);
    for (int t = 0; t < 256; ++t)
        boost::gil::view(a)(0, t)[0] = static_cast<std::uint8_t>(t);
    std::vector<std::uint8_t> px(256 * 256);
    for (int i = 0; i < 256 * 256; ++i)
        px[i] = static_cast<std::uint8_t>(i % 256);
    // Runs both settings of the kernel switch against the same rule, since they must give
    // identical bits and counts.
    for (bool wide : {true, false})
    for (int bits : {1, 2}) {
        std::vector<std::uint8_t> out(256 * 256 * bits / 8);
        DotCounts counts;
        const bool previous = SetWideScreeningKernels(wide);
        ScreenPlane(a, Source(px, 256, 256, 1), 0, 0, 0, 1, bits,
                    PlaneBitmap{out.data(), 256 * bits / 8, 256}, counts);
        // Put back before the checks, because a failing ASSERT_EQ leaves the test at once and
        // later tests would otherwise run with the changed setting.
        SetWideScreeningKernels(previous);
        std::uint64_t want[4] = {0, 0, 0, 0};
        for (int t = 0; t < 256; ++t)
            for (int v = 0; v < 256; ++v) {
                const int level = DropLevel(v, t, bits);
                // Slot 0 only keeps the level a valid index; the checks below compare levels 1 to
                // 3.
                ++want[level];
                // At two bits a row takes 64 bytes, so threshold 1 and value 5 are found in byte
                // 64 + 1 = 65.
                const std::uint8_t byte = out[t * 256 * bits / 8 + v * bits / 8];
                const int got = bits == 1 ? (byte >> (7 - v % 8)) & 1 : (byte >> (6 - 2 * (v % 4))) & 3;
                ASSERT_EQ(got, level) << "bits " << bits << " v " << v << " t " << t;
            }
        EXPECT_EQ(counts.Level1, want[1]);
        EXPECT_EQ(counts.Level2, want[2]);
        EXPECT_EQ(counts.Level3, want[3]);
    }
}

TEST(DropRule, ZeroInkNeverPrintsWithOneBitEvenAtThresholdZero) {
    ThresholdArray a = FlatArray(1, 1, 0);
    std::vector<std::uint8_t> px(16, 0);
    // The only pixel with ink. Its value 1 reaches threshold 0 and sets the fourth bit from the
    // left, 0x80 >> 3 = 0x10, while the zeros beside it equal the threshold and still stay blank.
    px[3] = 1;
    std::vector<std::uint8_t> out(2, 0xFF);
    DotCounts counts;
    ScreenPlane(a, Source(px, 16, 1, 1), 0, 0, 0, 1, 1, PlaneBitmap{out.data(), 2, 1}, counts);
    EXPECT_EQ(out[0], 0x10);
    EXPECT_EQ(out[1], 0x00);
    EXPECT_EQ(counts.Level1, 1u);
}

// The fixed seed makes a failing combination repeatable. Widths such as 3, 37 and 101 end inside
// an output byte at scale 1, and the pixel sizes cover both neighbouring and spaced samples.
TEST(Screening, MatchesThePlainLoopForEveryScaleDepthAndOddWidth) {
    std::mt19937 random(42);
    for (bool wide : {true, false})
    for (int bits : {1, 2})
        for (int scale : {1, 2, 4, 8})
            for (std::size_t width : {1u, 3u, 10u, 37u, 64u, 101u})
                for (int pb : {1, 3, 4}) {
                    SCOPED_TRACE(::testing::Message() << "bits " << bits << " scale " << scale << " width "
                                                      << width << " pixel bytes " << pb << " wide " << wide);
                    const bool previous = SetWideScreeningKernels(wide);
                    const std::size_t height = 5;
                    std::vector<std::uint8_t> pixels(width * height * pb);
                    // Raises the share of zeros to at least a quarter, because zero has a rule of
                    // its own and would be rare among plain random bytes.
                    for (auto& p : pixels)
                        p = static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : random());
                    // A 7 x 5 array lines up with neither bytes nor wider blocks, so the tiling
                    // wraps at changing places within a row.
                    const ThresholdArray array = RandomArray(7, 5, random);
                    // Takes the last channel, so with 3 or 4 bytes per pixel the offset into the
                    // pixel is not 0.
                    const int channel = pb - 1;
                    // Offsets go up to 19, beyond the array's 7 x 5, so the kernel has to wrap
                    // them itself.
                    const std::size_t ox = random() % 20, oy = random() % 20;
                    const PlaneSource src = Source(pixels, width, height, pb);
                    DotCounts want;
                    const auto expected = Reference(array, src, channel, ox, oy, scale, bits, want);
                    // Must agree with the row size inside Reference, since out is sized from the
                    // reference's result: 101 pixels at one bit take 13 bytes.
                    const std::size_t rowBytes = HalftoneRowBytes(width * scale, bits);
                    // The pattern shows up in the comparison if a byte or a padding bit is left
                    // unwritten.
                    std::vector<std::uint8_t> out(expected.size(), 0xA5);
                    DotCounts got;
                    ASSERT_TRUE(ScreenPlane(array, src, channel, ox, oy, scale, bits,
                                            PlaneBitmap{out.data(), static_cast<std::ptrdiff_t>(rowBytes),
                                                        height * scale},
                                            got));
                    SetWideScreeningKernels(previous);
                    EXPECT_EQ(out, expected);
                    EXPECT_EQ(got.Level1, want.Level1);
                    EXPECT_EQ(got.Level2, want.Level2);
                    EXPECT_EQ(got.Level3, want.Level3);
                }
}

TEST(Screening, PartialLastByteIsZeroPadded) {
    ThresholdArray a = FlatArray(4, 4, 1);
    // Ten printed pixels fill the first byte and the top two bits of the second, 0xC0. The other
    // six bits begin as ones and must be cleared.
    std::vector<std::uint8_t> px(10, 255);
    std::vector<std::uint8_t> out(2, 0xFF);
    DotCounts counts;
    ScreenPlane(a, Source(px, 10, 1, 1), 0, 0, 0, 1, 1, PlaneBitmap{out.data(), 2, 1}, counts);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xC0);
}

TEST(Screening, ScaleTwoComparesEachSourcePixelWithFourThresholds) {
    // 3 x 2 source at scale 2: 6 x 4 output. Thresholds 10, 20 / 30, 40
    // tiled; every source value is 25: only thresholds 10 and 20 fire.
    ThresholdArray a(2, 2);
    auto v = boost::gil::view(a);
    v(0, 0)[0] = 10; v(1, 0)[0] = 20; v(0, 1)[0] = 30; v(1, 1)[0] = 40;
    std::vector<std::uint8_t> px(6, 25);
    std::vector<Gray8Image> planes;
    std::vector<DotCounts> counts;
    ScreenPlanes(Source(px, 3, 2, 1), 1, ThresholdList{a}, planes, 2, 1, counts);
    ASSERT_EQ(planes.size(), 1u);
    // The width of a finished plane counts bytes: 6 pixels at one bit fit in 1.
    EXPECT_EQ(planes[0].width(), 1);
    EXPECT_EQ(planes[0].height(), 4);
    for (std::size_t y = 0; y < 4; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            EXPECT_EQ(LevelAt(planes[0], x, y, 1), y % 2 == 0 ? 1 : 0) << x << "," << y;
    // Rows 0 and 2 print 6 dots each, and the other 12 of the 24 pixels are blank. ScreenPlanes
    // fills in Level0 as well.
    EXPECT_EQ(counts[0].Level1, 12u);
    EXPECT_EQ(counts[0].Level0, 12u);
}

TEST(Screening, ReusedArraysAreShiftedAndCountsAddUp) {
    std::mt19937 random(7);
    const ThresholdArray array = RandomArray(9, 6, random);
    const std::size_t w = 23, h = 11;
    std::vector<std::uint8_t> pixels(w * h * 4);
    for (auto& p : pixels)
        p = static_cast<std::uint8_t>(random());
    const PlaneSource src = Source(pixels, w, h, 4);
    for (int bits : {1, 2}) {
        std::vector<Gray8Image> planes;
        planes.emplace_back(1, 1); // an earlier plane stays first
        // Nine stale entries: the call must leave one count per channel, whereas planes are added
        // behind those already there.
        std::vector<DotCounts> counts(9);
        ScreenPlanes(src, 4, ThresholdList{array}, planes, 2, bits, counts);
        ASSERT_EQ(planes.size(), 5u);
        ASSERT_EQ(counts.size(), 4u);
        for (int c = 0; c < 4; ++c) {
            // One array, four channels: k = 3, channels 1 to 3 shifted by (3, 2).
            DotCounts want;
            const auto expected =
                Reference(array, src, c, c == 0 ? 0 : 3, c == 0 ? 0 : 2, 2, bits, want);
            const auto& plane = planes[1 + c];
            const std::uint8_t* p = &boost::gil::const_view(plane)(0, 0)[0];
            EXPECT_EQ(std::vector<std::uint8_t>(p, p + expected.size()), expected) << "channel " << c;
            const DotCounts& got = counts[c];
            // The 4 is the scale squared, not the number of channels: 46 x 22 = 1012 output
            // pixels, which is 23 * 11 * 4.
            EXPECT_EQ(got.Level0 + got.Level1 + got.Level2 + got.Level3, w * h * 4);
            EXPECT_EQ(got.Level1, want.Level1);
        }
    }
}

TEST(Screening, AStopAtRowZeroWritesNothingAndCountsEveryPixelAsNoDrop) {
    const ThresholdArray array = FlatArray(2, 2, 1);
    // A value of 200 over threshold 1 would print, so the zero counts below come from the stop
    // alone.
    std::vector<std::uint8_t> pixels(5 * 3 * 4, 200);
    std::vector<Gray8Image> planes;
    std::vector<DotCounts> counts;
    int calls = 0;
    ScreenPlanes(Source(pixels, 5, 3, 4), 4, ThresholdList{array}, planes, 1, 2, counts,
                 [&](std::int64_t row, std::uint64_t) {
                     ++calls;
                     EXPECT_EQ(row, 0);
                     return false;
                 });
    // A stop ends only the plane in hand: each of the four channels still asks once. The 5 x 3 =
    // 15 pixels that were not screened count as Level0, so the levels still add up to the whole
    // plane.
    EXPECT_EQ(calls, 4);
    ASSERT_EQ(counts.size(), 4u);
    for (const auto& c : counts) {
        EXPECT_EQ(c.Level0, 15u);
        EXPECT_EQ(c.Level1 + c.Level2 + c.Level3, 0u);
    }
}

TEST(Screening, ProgressEveryTenthRowAndStopMidway) {
    const ThresholdArray array = FlatArray(2, 2, 1);
    std::vector<std::uint8_t> pixels(4 * 25, 200);
    std::vector<std::uint8_t> out(25, 0xEE);
    DotCounts counts;
    std::vector<std::int64_t> rows;
    const bool done = ScreenPlane(array, Source(pixels, 4, 25, 1), 0, 0, 0, 1, 1,
                                  PlaneBitmap{out.data(), 1, 25}, counts,
                                  [&](std::int64_t row, std::uint64_t span) {
                                      EXPECT_EQ(span, 25u);
                                      rows.push_back(row);
                                      // The answer at row 20 comes before that row is screened, so
                                      // rows 0 to 19 are written and row 20 keeps its 0xEE. Four
                                      // pixels per row give 0xF0 and 20 * 4 = 80 dots.
                                      return row < 20;
                                  });
    EXPECT_FALSE(done);
    EXPECT_EQ(rows, (std::vector<std::int64_t>{0, 10, 20}));
    EXPECT_EQ(out[19], 0xF0);
    EXPECT_EQ(out[20], 0xEE);
    EXPECT_EQ(counts.Level1, 20u * 4);
}

TEST(Screening, EmptyListAndBadArgumentsAreErrors) {
    std::vector<std::uint8_t> pixels(4, 10);
    std::vector<Gray8Image> planes;
    std::vector<DotCounts> counts;
    // No array at all, and below a list with one array that has no thresholds, are both refused.
    // Planes must stay empty, so the caller never receives part of a set.
    EXPECT_THROW(ScreenPlanes(Source(pixels, 2, 2, 1), 1, ThresholdList{}, planes, 1, 1, counts), ImageError);
    EXPECT_TRUE(planes.empty());
    EXPECT_THROW(ScreenPlanes(Source(pixels, 2, 2, 1), 1, ThresholdList(1), planes, 1, 1, counts), ImageError);
    EXPECT_TRUE(planes.empty());
    // Scale, depth and channel count are checked before any plane is made.
    const ThresholdList one{FlatArray(1, 1, 1)};
    // In turn: scale 3, depth 3, two channels from one-byte pixels, and no channels.
    for (auto [scale, bits, channels] : {std::tuple<int, int, int>{3, 1, 1}, {1, 3, 1}, {1, 1, 2}, {1, 1, 0}}) {
        EXPECT_THROW(ScreenPlanes(Source(pixels, 2, 2, 1), channels, one, planes, scale, bits, counts), ImageError);
        EXPECT_TRUE(planes.empty());
    }
    // A plane beyond the image size limit is refused before it is allocated.
    const auto limit = GetMaxImagePixels();
    SetMaxImagePixels(10);
    // At scale 8 and two bits the plane would be 4 bytes wide and 16 rows high, 64 in all against
    // a limit of 10.
    EXPECT_THROW(ScreenPlanes(Source(pixels, 2, 2, 1), 1, one, planes, 8, 2, counts), ImageError);
    SetMaxImagePixels(limit);
    EXPECT_TRUE(planes.empty());
    std::uint8_t out[8];
    DotCounts c;
    const ThresholdArray a = FlatArray(1, 1, 1);
    // ScreenPlane reports bad arguments as std::invalid_argument, while ScreenPlanes above reports
    // them as ImageError.
    for (auto [scale, bits] : {std::pair<int, int>{3, 1}, {1, 4}, {0, 1}})
        EXPECT_THROW(ScreenPlane(a, Source(pixels, 2, 2, 1), 0, 0, 0, scale, bits, PlaneBitmap{out, 1, 2}, c),
                     std::invalid_argument);
    // More rows than the source has.
    EXPECT_THROW(ScreenPlane(a, Source(pixels, 2, 2, 1), 0, 0, 0, 1, 1, PlaneBitmap{out, 1, 3}, c),
                 std::invalid_argument);
    EXPECT_THROW(ScreenPlane(ThresholdArray(), Source(pixels, 2, 2, 1), 0, 0, 0, 1, 1, PlaneBitmap{out, 1, 2}, c),
                 std::invalid_argument);
}

TEST(ScreenImage, EachPrinterDataFolderScreensWithItsOwnArrays) {
    namespace fs = boost::filesystem;
    // The random part of the name keeps test runs on the same machine apart.
    const fs::path root = fs::temp_directory_path() / fs::unique_path("screen-image-%%%%-%%%%");
    const fs::path modelA = root / "modelA", modelB = root / "modelB", none = root / "none";
    fs::create_directories(modelA);
    fs::create_directories(modelB);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before ScreenImage reads it. Thresholds are hexadecimal: 01 lets the value 128 print, FF in
    // the other folder is 255 and does not.
    std::ofstream((modelA / "halftones.data").string()) << "/Width 1\n/Height 1\n/Thresholds [\n01\n]\n";
    std::ofstream((modelB / "halftones.data").string()) << "/Width 1\n/Height 1\n/Thresholds [\nFF\n]\n";

    PixelImage pixels = MakeImage<Gray8Image>(5, 2);
    std::fill(PixelData(pixels), PixelData(pixels) + 10, 128);
    // Going back to modelA after modelB shows that arrays read for one folder are not used for
    // another, in either direction. All 10 pixels print or none do.
    for (const auto& [folder, drops] : {std::pair<fs::path, std::uint64_t>{modelA, 10}, {modelB, 0}, {modelA, 10}}) {
        std::vector<Gray8Image> planes;
        std::vector<DotCounts> counts;
        ScreenImage(pixels, planes, 1, 1, counts, folder);
        ASSERT_EQ(planes.size(), 1u);
        EXPECT_EQ(counts[0].Level1, drops) << folder;
        EXPECT_EQ(counts[0].Level0, 10 - drops);
    }
    // A folder without the file: the system's error, nothing appended.
    std::vector<Gray8Image> planes(2);
    std::vector<DotCounts> counts;
    // A try block instead of EXPECT_THROW, because the error's code has to be read too.
    try {
        ScreenImage(pixels, planes, 1, 1, counts, none);
        ADD_FAILURE() << "no error";
    } catch (const ImageError& e) {
        EXPECT_EQ(e.GetCode(), ENOENT);
    }
    EXPECT_EQ(planes.size(), 2u);
    fs::remove_all(root);
}

TEST(ScreenImage, ReportsToTheThreadsImageProgress) {
    namespace fs = boost::filesystem;
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("screen-progress-%%%%-%%%%");
    fs::create_directories(folder);
    std::ofstream((folder / "halftones.data").string()) << "/Width 1\n/Height 1\n/Thresholds [\n80\n]\n";
    // Not named again below, but it has to stay alive until the fraction is read.
    ImageAPI document; // makes its progress the thread's current one
    ReportProgress("SetSpans", 1, 1, nullptr);
    PixelImage pixels = MakeImage<Gray8Image>(4, 100);
    std::vector<Gray8Image> planes;
    std::vector<DotCounts> counts;
    ScreenImage(pixels, planes, 1, 1, counts, folder);
    // With 100 output rows and a report at every tenth, the last one comes at row 90. Nothing is
    // reported on completion, so the fraction stays at 90 / 100.
    EXPECT_NEAR(GetThreadProgress()->GetLastFraction(), 0.9, 1e-9);
    fs::remove_all(folder);
}

} // namespace screening_test

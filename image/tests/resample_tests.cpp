// Bilinear resampling of pixel planes against a direct evaluation of the
// corner-aligned formula.
#include "image/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <typeinfo>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace resample_tests {

using namespace Velbrook::Image;

namespace {

// Sample storage for the tests. The vector holds one byte more than the samples need, and that
// last byte keeps the fill value, so a test can look at data.back() to see whether a write ran
// past the end. Comparisons of the samples alone stop at data.end() - 1.
struct Buffer {
    int width, height, channels, bytes;
    std::vector<std::uint8_t> data;

    Buffer(int w, int h, int ch, int b, std::uint8_t fill = 0)
        : width(w), height(h), channels(ch), bytes(b), data(std::size_t(w) * h * ch * b + 1, fill) {}

    // Gives out a pointer into data, so the Buffer has to outlive the plane.
    PixelPlane Plane() { return PixelPlane::Packed(data.data(), width, height, channels, bytes); }

    double Get(int x, int y, int c) const {
        // The index counts samples, not bytes; four-byte samples multiply it by 4.
        std::size_t i = (std::size_t(y) * width + x) * channels + c;
        if (bytes == 4) {
            std::uint32_t v;
            // memcpy reads the four bytes without needing alignment. A double holds any 32-bit
            // value exactly, so the return loses nothing.
            std::memcpy(&v, &data[i * 4], 4);
            return v;
        }
        return data[i];
    }
    void Set(int x, int y, int c, std::uint32_t v) {
        std::size_t i = (std::size_t(y) * width + x) * channels + c;
        if (bytes == 4)
            std::memcpy(&data.at(i * 4 + 3) - 3, &v, 4);
        else
            data[i] = std::uint8_t(v);
    }
};

// Draws one number per sample in row, column, channel order. The standard fixes the sequence of
// mt19937, so a seed gives the same picture on any platform. The extra last byte stays 0.
Buffer Random(int w, int h, int ch, int b, unsigned seed) {
    Buffer buf(w, h, ch, b);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < ch; ++c)
                buf.Set(x, y, c, b == 4 ? std::uint32_t(rng()) : std::uint32_t(rng() & 255));
    return buf;
}

// The corner-aligned bilinear formula in double precision, sample points
// clamped to the source.
double Reference(const Buffer& s, int dw, int dh, int x, int y, int c) {
    // Both ends of a row map onto each other: 17 columns to 41 gives a step of 16 / 40 = 0.4, and
    // column 40 lands on 16. The inner max avoids dividing by zero for one destination column,
    // where x is 0 anyway.
    double px = x * (std::max(s.width - 1, 1) / double(std::max(dw - 1, 1)));
    double py = y * (std::max(s.height - 1, 1) / double(std::max(dh - 1, 1)));
    // Matters for a source one pixel wide: the step is then at least 1 / (dw - 1) instead of 0,
    // and the positions up to 1 are pulled back to column 0.
    px = std::clamp(px, 0.0, double(s.width - 1));
    py = std::clamp(py, 0.0, double(s.height - 1));
    int x0 = int(std::floor(px)), y0 = int(std::floor(py));
    double fx = px - x0, fy = py - y0;
    // On the last column or row the neighbour would lie outside the source; it becomes the pixel
    // itself, with a weight of 0.
    int x1 = std::min(x0 + 1, s.width - 1), y1 = std::min(y0 + 1, s.height - 1);
    return s.Get(x0, y0, c) * (1 - fx) * (1 - fy) + s.Get(x1, y0, c) * fx * (1 - fy) +
           s.Get(x0, y1, c) * (1 - fx) * fy + s.Get(x1, y1, c) * fx * fy;
}

ResampleOptions Quiet(int threads = 1) {
    ResampleOptions o;
    o.threads = threads;
    o.report = false;
    return o;
}

// The bytes field is the size of one sample, not of a pixel: cmyk32 takes 4 x 4 = 16 bytes per
// pixel.
struct PixelType {
    const char* name;
    int channels;
    int bytes;
};
const PixelType kTypes[] = {{"gray8", 1, 1}, {"rgb8", 3, 1}, {"cmyk8", 4, 1}, {"cmyk32", 4, 4}};

struct SizeCase {
    int sw, sh, dw, dh;
};
const SizeCase kSizes[] = {
    {17, 13, 41, 29},   // up, odd sizes
    {64, 48, 23, 19},   // down
    {100, 7, 37, 60},   // down across, up down
    {1, 1, 5, 3},       // one source pixel
    {9, 1, 4, 6},       // one source row
    {1, 9, 6, 4},       // one source column
    {5, 5, 1, 1},       // one destination pixel
    {3, 2, 250, 3},     // extreme upscale
    {300, 200, 2, 3},   // extreme downscale
    {33, 21, 33, 21},   // same size
};

} // namespace

TEST(Resample, MatchesTheDirectFormulaWithinOneLevel) {
    unsigned seed = 1;
    for (const PixelType& type : kTypes) {
        for (const SizeCase& sc : kSizes) {
            SCOPED_TRACE(std::string(type.name) + " " + std::to_string(sc.sw) + "x" + std::to_string(sc.sh) + " -> " +
                         std::to_string(sc.dw) + "x" + std::to_string(sc.dh));
            // Each pair of type and size gets its own seed, so no two cases share a random
            // sequence.
            Buffer src = Random(sc.sw, sc.sh, type.channels, type.bytes, seed++);
            Buffer dst(sc.dw, sc.dh, type.channels, type.bytes, 0xab);
            // The return value is the number of rows finished, here all of them.
            EXPECT_EQ(sc.dh, ResampleToFit(src.Plane(), dst.Plane(), Quiet()));
            double worst = 0;
            for (int y = 0; y < sc.dh; ++y)
                for (int x = 0; x < sc.dw; ++x)
                    for (int c = 0; c < type.channels; ++c) {
                        // The kernel drops the fraction, so the reference is floored too. The
                        // limit of one level below leaves room for rounding in the kernel's own
                        // arithmetic, also for 32-bit samples.
                        double want = std::floor(Reference(src, sc.dw, sc.dh, x, y, c));
                        worst = std::max(worst, std::fabs(dst.Get(x, y, c) - want));
                    }
            EXPECT_LE(worst, 1.0);
            EXPECT_EQ(0xab, dst.data.back()) << "wrote past the destination";
        }
    }
}

// Splitting the rows among threads must not change a single byte, so there is no tolerance here.
// One size enlarges and the other shrinks.
TEST(Resample, ThreadsGiveTheSameBytes) {
    for (const PixelType& type : kTypes) {
        SCOPED_TRACE(type.name);
        Buffer src = Random(211, 157, type.channels, type.bytes, 7);
        for (auto size : {std::pair<int, int>{503, 389}, std::pair<int, int>{78, 61}}) {
            Buffer one(size.first, size.second, type.channels, type.bytes);
            Buffer four(size.first, size.second, type.channels, type.bytes);
            ResampleToFit(src.Plane(), one.Plane(), Quiet(1));
            ResampleToFit(src.Plane(), four.Plane(), Quiet(4));
            EXPECT_EQ(one.data, four.data);
        }
    }
}

TEST(Resample, KnownPixels) {
    {
        // The step is 1 / 2, so the middle pixel is 127.5, which is cut to 127.
        Buffer src(2, 1, 1, 1);
        src.Set(1, 0, 0, 255);
        Buffer dst(3, 1, 1, 1);
        ResampleToFit(src.Plane(), dst.Plane(), Quiet());
        EXPECT_EQ((std::vector<std::uint8_t>{0, 127, 255}), std::vector<std::uint8_t>(dst.data.begin(), dst.data.end() - 1));
    }
    {
        // The step is 3 / 1, so the four results are the corners of the source: samples 0, 3, 12
        // and 15, times 10.
        Buffer src(4, 4, 1, 1);
        for (int i = 0; i < 16; ++i)
            src.data[i] = std::uint8_t(i * 10);
        Buffer dst(2, 2, 1, 1);
        ResampleToFit(src.Plane(), dst.Plane(), Quiet());
        EXPECT_EQ((std::vector<std::uint8_t>{0, 30, 120, 150}), std::vector<std::uint8_t>(dst.data.begin(), dst.data.end() - 1));
    }
    {
        // One destination pixel takes source pixel (0, 0).
        Buffer src = Random(7, 5, 3, 1, 3);
        Buffer dst(1, 1, 3, 1);
        ResampleToFit(src.Plane(), dst.Plane(), Quiet());
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(src.Get(0, 0, c), dst.Get(0, 0, c));
    }
    {
        // A single source pixel fills the whole destination, the far end included.
        Buffer src(1, 1, 4, 1);
        for (int c = 0; c < 4; ++c)
            src.Set(0, 0, c, 10 + c);
        // The step is 1 / 2 and column 2 maps to position 1, past the only source column. A pixel
        // left unwritten would still show 0xee.
        Buffer dst(3, 1, 4, 1, 0xee);
        ResampleToFit(src.Plane(), dst.Plane(), Quiet());
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(10 + c, dst.Get(x, 0, c)) << x;
    }
    {
        // The same size copies exactly.
        for (const PixelType& type : kTypes) {
            // The step is 30 / 30 = 1, so the weights of the neighbours are 0 and no rounding may
            // show.
            Buffer src = Random(31, 22, type.channels, type.bytes, 11);
            Buffer dst(31, 22, type.channels, type.bytes);
            ResampleToFit(src.Plane(), dst.Plane(), Quiet(3));
            EXPECT_TRUE(std::equal(src.data.begin(), src.data.end() - 1, dst.data.begin())) << type.name;
        }
    }
}

TEST(Resample, StopRequestLeavesTheRemainingRows) {
    for (int threads : {1, 4}) {
        SCOPED_TRACE(threads);
        Buffer src = Random(50, 40, 3, 1, 5);
        Buffer dst(300, 240, 3, 1, 0x5a);
        std::vector<int> asked;
        ResampleOptions o = Quiet(threads);
        // The monitor is asked before rows 0, 20, 40 and 60 and refuses at 60, so rows 0 to 59 are
        // complete and the call returns 60. The vector asked has no lock, so the calls must not
        // overlap, even with four threads.
        o.monitor = [&](int row, int height) {
            asked.push_back(row);
            EXPECT_EQ(240, height);
            return row < 60;
        };
        EXPECT_EQ(60, ResampleToFit(src.Plane(), dst.Plane(), o));
        EXPECT_EQ((std::vector<int>{0, 20, 40, 60}), asked);
        Buffer full(300, 240, 3, 1);
        ResampleToFit(src.Plane(), full.Plane(), Quiet());
        const std::size_t split = std::size_t(60) * 300 * 3;
        EXPECT_TRUE(std::equal(full.data.begin(), full.data.begin() + split, dst.data.begin()));
        // Runs up to data.end(), so it covers the extra last byte as well as rows 60 to 239.
        EXPECT_TRUE(std::all_of(dst.data.begin() + split, dst.data.end(), [](std::uint8_t v) { return v == 0x5a; }));
    }
}

TEST(Resample, ReportsEveryTwentyRows) {
    Buffer src = Random(10, 10, 1, 1, 9);
    Buffer dst(10, 45, 1, 1);
    std::vector<int> asked;
    ResampleOptions o = Quiet();
    o.monitor = [&](int row, int) {
        asked.push_back(row);
        return true;
    };
    EXPECT_EQ(45, ResampleToFit(src.Plane(), dst.Plane(), o));
    // 45 rows give no extra call at the end: the last one is at row 40.
    EXPECT_EQ((std::vector<int>{0, 20, 40}), asked);
}

TEST(Resample, RefusesMismatchedAndEmptyPlanes) {
    // The buffer of size 0 x 0 still has its extra byte and so a real address; it is the size that
    // decides.
    Buffer g(4, 4, 1, 1), rgb(4, 4, 3, 1), wide(4, 4, 4, 4), cmyk(4, 4, 4, 1), none(0, 0, 1, 1);
    EXPECT_THROW(ResampleToFit(g.Plane(), rgb.Plane(), Quiet()), std::bad_cast);
    EXPECT_THROW(ResampleToFit(cmyk.Plane(), wide.Plane(), Quiet()), std::bad_cast);
    EXPECT_THROW(ResampleToFit(none.Plane(), g.Plane(), Quiet()), std::invalid_argument);
    // An empty destination is no error but zero rows of work, unlike an empty source.
    EXPECT_EQ(0, ResampleToFit(g.Plane(), none.Plane(), Quiet()));
    PixelPlane bad = g.Plane();
    // Four one-byte pixels need 4 bytes per row.
    bad.rowBytes = 2;
    EXPECT_THROW(ResampleToFit(bad, g.Plane(), Quiet()), std::invalid_argument);
    bad = g.Plane();
    bad.data = nullptr;
    EXPECT_THROW(ResampleToFit(g.Plane(), bad, Quiet()), std::invalid_argument);
}

TEST(Resample, MappingSnapsTinyElements) {
    ResampleRect r;
    r.x1 = 1001;
    r.y1 = 11;
    // The far edges are exclusive: (1001 - 1) / (3 - 1) = 500 across. With one destination row the
    // divisor is 1, which gives 11 - 1 = 10 down.
    ResampleMatrix m = ResampleMapping(r, 3, 1);
    EXPECT_DOUBLE_EQ(500.0, m.a);
    EXPECT_EQ(0.0, m.b);
    EXPECT_EQ(0.0, m.c);
    EXPECT_DOUBLE_EQ(10.0, m.d);
    EXPECT_EQ(0.0, m.e);
    EXPECT_EQ(0.0, m.f);
    // A scale too small to matter is snapped to 0: every column samples column 0.
    r.x1 = 2;
    // The scale would be 1 / 200000 = 0.000005.
    m = ResampleMapping(r, 200001, 2);
    EXPECT_EQ(0.0, m.a);
    // A quarter turn has no a and d left.
    r.x1 = 11;
    r.angle = 90;
    // The cosine of 90 degrees comes out near 6e-17 in doubles, so an exact 0 needs the snapping.
    m = ResampleMapping(r, 11, 11);
    EXPECT_EQ(0.0, m.a);
    EXPECT_EQ(0.0, m.d);
    EXPECT_NE(0.0, m.b);
}

TEST(Resample, TurnedRectangleStaysInsideTheSource) {
    Buffer src = Random(12, 9, 4, 1, 21);
    Buffer dst(15, 15, 4, 1, 0xcd);
    ResampleRect r;
    r.x0 = 2;
    r.y0 = 1;
    r.x1 = 12;
    r.y1 = 9;
    // The rectangle already touches the right and bottom edges of the 12 x 9 source, so turning it
    // puts sample points outside, and these must be brought back in.
    r.angle = 30;
    EXPECT_EQ(15, ResamplePixels(src.Plane(), dst.Plane(), r, Quiet(2)));
    EXPECT_EQ(0xcd, dst.data.back());
    // A quarter turn of a square swaps the axes.
    Buffer sq = Random(5, 5, 1, 1, 4);
    Buffer out(5, 5, 1, 1);
    r = ResampleRect();
    r.x1 = r.y1 = 5;
    r.angle = 90;
    ResamplePixels(sq.Plane(), out.Plane(), r, Quiet());
    // Destination (0, 0) takes source (0, 4) and destination (4, 0) takes source (0, 0).
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_NEAR(sq.Get(y, 4 - x, 0), out.Get(x, y, 0), 1.0) << x << "," << y;
}

TEST(Resample, ThrowingMonitorLeavesNoThreadBehind)
{
    Buffer src = Random(40, 40, 4, 1, 8);
    Buffer dst(400, 400, 4, 1);
    ResampleOptions o = Quiet(4);
    // Row 100 is a multiple of 20, so the monitor does see it. The exception has to reach the
    // caller with its type intact while other threads may be at work; a std::thread destroyed
    // while still joinable would end the whole process.
    o.monitor = [](int row, int) {
        if (row == 100)
            throw std::runtime_error("cancelled");
        return true;
    };
    EXPECT_THROW(ResampleToFit(src.Plane(), dst.Plane(), o), std::runtime_error);
}

} // namespace resample_tests

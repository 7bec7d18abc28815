/*
 * Checks the pure arithmetic behind the viewer: hit testing, rotation, placing, resizing, picking,
 * ruler ticks, grid lines and contrast colours. No window is needed, because the functions take
 * plain numbers and give back rectangles, positions or codes. The Resize object is the exception
 * in keeping state: Begin fixes the start rectangle and the handle, and To then works out a new
 * rectangle for each pointer position.
 */
#include <gtest/gtest.h>

#include "widgets/viewer_geometry.h"

// This file's own names: test files are compiled together in batches.
namespace viewer_geometry_test {

using namespace Velbrook::ViewerGeometry;

TEST(ViewerGeometry, HitTestHandles)
{
    const Rect r{100, 100, 50, 40};  // right 149, bottom 139
    struct Case { int x, y, code; };
    // Handles reach 5 pixels to either side of an edge: x = 95 and x = 105 still hit the left one,
    // while 94 misses and 106 is plain inside, code 1. Codes 2 to 9 stand for the corners and
    // edges, and 0 is a miss.
    const Case cases[] = {
        {95, 95, 4},   {94, 100, 1 - 1}, {100, 139, 6}, {100, 120, 5}, {149, 100, 2}, {149, 139, 8},
        {149, 120, 9}, {120, 100, 3},    {120, 139, 7}, {120, 120, 1}, {200, 200, 0}, {106, 120, 1},
        {105, 120, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HitTest(r, c.x, c.y, true), c.code) << c.x << "," << c.y;
    // Without handles there is no margin: the corner pixel counts as inside and the pixel next to
    // it as outside.
    EXPECT_EQ(HitTest(r, 100, 100, false), 1);
    EXPECT_EQ(HitTest(r, 99, 100, false), 0);
    // A thin item answers the top handle.
    EXPECT_EQ(HitTest(Rect{0, 0, 50, 4}, 20, 2, true), 3);
}

TEST(ViewerGeometry, Rotations)
{
    int out = -1;
    EXPECT_TRUE(NormaliseDegrees(-90, out));
    EXPECT_EQ(out, 270);
    EXPECT_TRUE(NormaliseDegrees(450, out));
    EXPECT_EQ(out, 90);
    EXPECT_TRUE(NormaliseDegrees(-360, out));
    EXPECT_EQ(out, 0);
    // A refused angle must leave the caller's value alone, and 7 is a value that no accepted angle
    // could give.
    out = 7;
    EXPECT_FALSE(NormaliseDegrees(45, out));
    EXPECT_EQ(out, 7);
}

TEST(ViewerGeometry, PlacementShrinksByTheFirstFittingFactor)
{
    double w, h;
    PlaceSize(10, 10, 14, 18, w, h);
    EXPECT_DOUBLE_EQ(w, 10);
    PlaceSize(20, 20, 14, 18, w, h);  // 0.75 -> 15 too wide; 2/3 -> 13.3 fits
    EXPECT_NEAR(w, 40.0 / 3, 1e-9);
    // When no factor helps, the item takes the medium's size on both sides and its aspect is lost.
    PlaceSize(1000, 10, 14, 18, w, h);  // nothing fits
    EXPECT_DOUBLE_EQ(w, 14);
    EXPECT_DOUBLE_EQ(h, 18);
}

TEST(ViewerGeometry, ResizeKeepsAspectWithShiftAndStopsAtTwo)
{
    Resize resize;
    const Rect start{10, 10, 101, 51};
    resize.Begin(8, start, 10 + 110 + 25, 10 + 60 + 25, 25, 25);
    // Constrained: the point is projected on the diagonal.
    const Rect r = resize.To(210, 60, true, 0);
    // The aspect comes from the distances between edge pixels, 110 - 10 and 60 - 10, not from the
    // pixel counts 101 and 51.
    EXPECT_NEAR(double(r.w) / r.h, 100.0 / 50.0, 0.05);
    // Unconstrained below the anchor: the start rectangle is kept.
    const Rect kept = resize.To(5, 5, false, 0);
    EXPECT_EQ(kept.w, 100);
    // Tiny: at least 2 x 2.
    Resize small;
    small.Begin(8, start, 110, 60, 0, 0);
    const Rect tiny = small.To(11, 11, false, 0);
    EXPECT_EQ(tiny.w, 2);
    EXPECT_EQ(tiny.h, 2);
    // The right edge dragged past the left edge keeps the start size.
    Resize edge;
    edge.Begin(9, start, 110, 30, 0, 0);
    EXPECT_EQ(edge.To(0, 30, false, 0).w, 100);
}

TEST(ViewerGeometry, PickPosition)
{
    // The pixel's centre is divided by the size less one: 50.5 / 100 = 0.505 and 25.5 / 50 = 0.51.
    const PointD p = PickPosition(50, 25, 101, 51);
    EXPECT_DOUBLE_EQ(p.x, 0.505);
    EXPECT_DOUBLE_EQ(p.y, 0.51);
}

TEST(ViewerGeometry, TicksAt30PixelsPerInchAnd35PerCentimetre)
{
    // Four subdivisions leave three minor ticks, 7.5 pixels apart. The middle one, at 15, is the
    // longest. The longer side of 18 inches gives majors 0 to 18, which makes 19.
    const Ticks inch = ComputeTicks(30, false, 14, 18, 25);
    EXPECT_EQ(inch.subdivisions, 4);
    EXPECT_EQ(inch.labelStep, 1);
    ASSERT_EQ(inch.minor.size(), 3u);
    EXPECT_EQ(inch.minor[0].second, 9);
    EXPECT_EQ(inch.minor[1].second, 15);
    EXPECT_DOUBLE_EQ(inch.minor[1].first, 15.0);
    EXPECT_EQ(inch.major.size(), 19u);

    const Ticks cm = ComputeTicks(35, true, 35.56, 45.72, 25);
    // With a label every 10 centimetres, the second major lies at 10 * 35 = 350 pixels.
    EXPECT_EQ(cm.labelStep, 10);
    EXPECT_EQ(cm.subdivisions, 10);
    ASSERT_EQ(cm.minor.size(), 9u);
    EXPECT_EQ(cm.minor[4].second, 18);
    EXPECT_EQ(cm.minor[0].second, 10);
    EXPECT_DOUBLE_EQ(cm.minor[0].first, 35.5);
    EXPECT_DOUBLE_EQ(cm.major[1], 350.0);

    std::string a, b;
    SplitLabel(10, 10, a, b);
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "0");
    // The label is split after its first digit, so a single digit leaves the second part empty.
    SplitLabel(0, 10, a, b);
    EXPECT_EQ(a, "0");
    EXPECT_EQ(b, "");
    SplitLabel(12, 1, a, b);
    EXPECT_EQ(a, "1");
    EXPECT_EQ(b, "2");
    EXPECT_TRUE(ComputeTicks(0, false, 14, 18, 25).major.empty());
    // Extreme sizes must not exhaust memory, so the number of majors is capped.
    EXPECT_LE(ComputeTicks(1e-300, true, 1e300, 1e300, 25).major.size(), 100000u);
}

TEST(ViewerGeometry, GridColumnsAndContrast)
{
    const std::vector<int> lines = GridLines(20, 1, 30);
    ASSERT_EQ(lines.size(), 20u);
    // The lines run from 30 to 600 in steps of 30; the medium's own edge at 0 gets none.
    EXPECT_EQ(lines.back(), 600);
    EXPECT_TRUE(GridLines(0, 1, 30).empty());
    EXPECT_TRUE(GridLines(20, 0, 30).empty());
    EXPECT_EQ(ColumnSearch(3, 900, 300, 1.0), 3);
    const Rgb outline = MostContrasting({255, 255, 255}, OutlineCandidates());
    EXPECT_EQ(outline.g, 255);
    EXPECT_EQ(outline.r, 0);
    const Rgb grid = MostContrasting({255, 255, 255}, GridCandidates());
    EXPECT_EQ(grid.r, 255);
    EXPECT_EQ(grid.g, 0);
}

} // namespace viewer_geometry_test

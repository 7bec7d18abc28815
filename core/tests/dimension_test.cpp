/*
 * Checks Dimension, a pair of Quantity axes, for its values, unit conversion, validity flag and
 * notifications. A dimension watches its own two axes, so a change made on an axis reaches the
 * dimension's watchers through it, while an operation that touches both axes is expected to reach
 * them as a single notice. The counting watchers below turn this into numbers that the tests
 * compare after each step, so the order of the steps within a test matters.
 */
#include "core/dimension.h"

#include <gtest/gtest.h>

// This file's own names: test files are compiled together in batches.
namespace dimension_test {

using namespace Velbrook;
typedef Quantity::QUnit QUnit;

namespace {

const QUnit kNone(Quantity::None);
const QUnit kMm(Quantity::Millimetre);
const QUnit kIn(Quantity::Inch);
const QUnit kPx(Quantity::Pixels);
const QUnit kDpi(QUnit::DotsPerInch);

// Notices of destruction are counted apart, so that the number of changes stays a count of real
// changes.
struct DimCounter : Watcher<Dimension> {
    int changes = 0;
    int goingAway = 0;
    void Update(Watched<Dimension>*, bool away) override
    {
        if (away)
            ++goingAway;
        else
            ++changes;
    }
};

struct AxisCounter : Watcher<Quantity> {
    int changes = 0;
    void Update(Watched<Quantity>*, bool away) override
    {
        if (!away)
            ++changes;
    }
};

} // namespace

TEST(Dimension, DefaultIsZeroWithoutUnitsAndValid)
{
    Dimension d;
    EXPECT_TRUE(d.IsZero());
    EXPECT_TRUE(d.GetHorizontal().GetUnit().IsNone());
    EXPECT_TRUE(d.GetVertical().GetUnit().IsNone());
    EXPECT_TRUE(d.IsValid());
    EXPECT_TRUE(d.GetHorizontal().HasWatcher(&d));
    EXPECT_TRUE(d.GetVertical().HasWatcher(&d));
}

TEST(Dimension, Constructors)
{
    Dimension a(10, 20, kMm);
    EXPECT_EQ(a.GetHorizontal().GetValue(), 10);
    EXPECT_EQ(a.GetVertical().GetValue(), 20);
    Dimension b(150, kDpi);
    EXPECT_EQ(b.GetVert(kDpi), 150);
    // The sides may be given in different units; the getters convert, so 1 in reads as 25.4 mm and
    // the reverse.
    Dimension c(1, kIn, 25.4, kMm);
    EXPECT_DOUBLE_EQ(c.GetVert(kIn), 1);
    EXPECT_DOUBLE_EQ(c.GetHorizontalValue(kMm), 25.4);
    Dimension d(Quantity(3, kIn));
    EXPECT_EQ(d.GetVertical().GetValue(), 3);
    Dimension e(Quantity(1, kIn), Quantity(2, kIn));
    Dimension f(e);
    EXPECT_TRUE(f == e);
    // A copy has to watch its own axes. Were the source still the watcher, a change to the copy
    // would be reported by the wrong dimension.
    EXPECT_TRUE(f.GetHorizontal().HasWatcher(&f));
    EXPECT_FALSE(f.GetHorizontal().HasWatcher(&e));
}

TEST(Dimension, FirstSideGivesItsUnitToTheEmptySide)
{
    Dimension d;
    DimCounter c;
    d.AddWatcher(&c);
    d.SetHorizontal(Quantity(5, kIn));
    EXPECT_EQ(d.GetVertical().GetValue(), 0);
    // The empty side stays 0 but takes over inches; a side without a unit would otherwise stand
    // beside one in inches.
    EXPECT_EQ(d.GetVertical().GetUnit(), kIn);
    // Both sides may change here, so the test leaves the exact number of notices open.
    EXPECT_GE(c.changes, 1);
    EXPECT_TRUE(d.IsValid());
}

TEST(Dimension, SetSendsOneNotification)
{
    Dimension d;
    DimCounter c;
    d.AddWatcher(&c);
    EXPECT_TRUE(d.Set(10, 20, kMm));
    EXPECT_EQ(c.changes, 1);
    // A lock count left above 0 would hold back later notifications, so both must return to 0.
    EXPECT_EQ(d.GetLockCount(), 0);
    EXPECT_EQ(d.GetHorizontal().GetLockCount(), 0);
    EXPECT_TRUE(d.SetUniform(7, kIn));
    EXPECT_EQ(c.changes, 2);
    EXPECT_EQ(d.GetVert(kIn), 7);
}

TEST(Dimension, AxisWatchersHearEachAxisOnce)
{
    Dimension d(1, 1, kMm);
    AxisCounter h, v;
    d.GetHorizontal().AddWatcher(&h);
    d.GetVertical().AddWatcher(&v);
    d.Set(2, 3, kMm);
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(v.changes, 1);
}

TEST(Dimension, Validity)
{
    Dimension mixed(Quantity(300, kDpi), Quantity(2, kIn));
    EXPECT_FALSE(mixed.IsValid());
    Dimension res(300, 300, kDpi);
    EXPECT_TRUE(res.IsValid());
    // Equal units on both sides are not enough: the unit itself must be one that a dimension
    // accepts.
    Dimension bad(1, 1, QUnit(6, 6));
    EXPECT_FALSE(bad.IsValid());
    // a change made on the axis directly does not recompute
    res.GetVertical().Set(2, kIn);
    EXPECT_TRUE(res.IsValid());
    // The stored flag still said valid above; UpdateValid compares 300 dpi with 2 in anew and
    // returns the new result.
    EXPECT_FALSE(res.UpdateValid());
}

TEST(Dimension, SizeTimesResolutionGivesPixels)
{
    Dimension size(2, 3, kIn);
    // Units multiply along with values: 2 in times 300 dpi is 600 px, and 3 in gives 900 px.
    Dimension px = size * Dimension(300, 300, kDpi);
    EXPECT_EQ(px.GetHorizontal().GetValue(), 600);
    EXPECT_EQ(px.GetVertical().GetValue(), 900);
    EXPECT_EQ(px.GetHorizontal().GetUnit(), kPx);
    EXPECT_TRUE(px.IsValid());
    Dimension back = px / Dimension(300, 300, kDpi);
    EXPECT_TRUE(back == size);
    Dimension byQuantity = size * Quantity(300, kDpi);
    EXPECT_TRUE(byQuantity == px);
    // Dividing pixels by a length leads to a resolution: 600 px over 2 in is 300 dpi.
    Dimension res = px / Quantity(2, kIn);
    EXPECT_EQ(res.GetHorizontal().GetValue(), 300);
    EXPECT_EQ(res.GetHorizontal().GetUnit(), kDpi);
}

TEST(Dimension, ArithmeticNotifiesOnce)
{
    Dimension d(1, 2, kIn);
    DimCounter c;
    d.AddWatcher(&c);
    d += Dimension(1, 1, kIn);
    EXPECT_EQ(c.changes, 1);
    EXPECT_EQ(d.GetVert(kIn), 3);
    // 25.4 mm is taken off as 1 in, so 2 x 3 in becomes 1 x 2 in and the unit stays inches.
    d -= Dimension(25.4, 25.4, kMm);
    EXPECT_EQ(c.changes, 2);
    EXPECT_DOUBLE_EQ(d.GetHorizontalValue(kIn), 1);
    d *= Quantity(2, kNone);
    EXPECT_EQ(c.changes, 3);
    d /= Quantity(2, kNone);
    EXPECT_EQ(c.changes, 4);
    // A plain number counts in the axis's own unit. Doubling and halving left 1 x 2 in, so this
    // gives 0.5 x 1.5 in.
    d -= 0.5;
    EXPECT_EQ(c.changes, 5);
    EXPECT_DOUBLE_EQ(d.GetVert(kIn), 1.5);
    // Nothing changes, so no notice may go out and the count stays at 5.
    d -= 0.0;
    EXPECT_EQ(c.changes, 5);
}

TEST(Dimension, DivideByOneAndScaleByOneSendNothing)
{
    Dimension d(4, 6, kMm);
    DimCounter c;
    d.AddWatcher(&c);
    d /= 1.0;
    d.Scale(1);
    EXPECT_EQ(c.changes, 0);
    d /= 2.0;
    EXPECT_EQ(c.changes, 1);
    EXPECT_EQ(d.GetVert(kMm), 3);
    d.Scale(2);
    EXPECT_EQ(c.changes, 2);
    EXPECT_EQ(d.GetHorizontal().GetValue(), 4);
}

TEST(Dimension, ScaleKeepsUnitsAndValidFlag)
{
    // A resolution beside a length is invalid from the start; scaling must work on it all the same
    // and must not reset the flag.
    Dimension d(Quantity(300, kDpi), Quantity(2, kIn));
    d.Scale(2);
    EXPECT_FALSE(d.IsValid());
    EXPECT_EQ(d.GetHorizontal().GetUnit(), kDpi);
    EXPECT_EQ(d.GetHorizontal().GetValue(), 600);
}

TEST(Dimension, RoundNotifiesEachChangedAxis)
{
    // A half goes up, 2.5 to 3, while 3.49 goes down to 3. Both axes are whole after that, so the
    // second Round is silent.
    Dimension d(2.5, 3.49, kMm);
    AxisCounter h, v;
    d.GetHorizontal().AddWatcher(&h);
    d.GetVertical().AddWatcher(&v);
    d.Round();
    EXPECT_EQ(d.GetHorizontal().GetValue(), 3);
    EXPECT_EQ(d.GetVertical().GetValue(), 3);
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(v.changes, 1);
    d.Round();
    EXPECT_EQ(h.changes, 1);
    EXPECT_EQ(v.changes, 1);
}

TEST(Dimension, Comparisons)
{
    Dimension a(10, 20, kMm), b(10, 21, kMm);
    // The horizontal sides are equal, so the vertical ones, 20 and 21, decide.
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(a < a);
    EXPECT_TRUE(a >= a);
    EXPECT_FALSE(a >= b);
    EXPECT_TRUE(b >= a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(Dimension(1, 1, kIn) == Dimension(25.4, 25.4, kMm));
}

TEST(Dimension, AssignmentNotifiesOnceAndCopiesValidFlag)
{
    Dimension d(1, 1, kIn);
    DimCounter c;
    d.AddWatcher(&c);
    Dimension other(Quantity(300, kDpi), Quantity(2, kIn));
    d = other;
    EXPECT_EQ(c.changes, 1);
    EXPECT_FALSE(d.IsValid());
    EXPECT_EQ(d.GetHorizontal().GetUnit(), kDpi);
    EXPECT_TRUE(d.GetHorizontal().HasWatcher(&d));
    // Assigning equal values again is no change and sends nothing.
    d = other;
    EXPECT_EQ(c.changes, 1);
}

TEST(Dimension, IgnoreFlagHoldsBackAxisChanges)
{
    Dimension d(1, 1, kIn);
    DimCounter c;
    d.AddWatcher(&c);
    d.SetIgnore(true);
    d.SetHorizontal(Quantity(3, kIn));
    EXPECT_EQ(c.changes, 0);
    d.SetIgnore(false);
    // One notice and not two: the change made while the flag was set is not sent afterwards.
    d.SetHorizontal(Quantity(4, kIn));
    EXPECT_EQ(c.changes, 1);
}

TEST(Dimension, SetXAndSetY)
{
    Dimension d(1, 1, kIn);
    DimCounter c;
    d.AddWatcher(&c);
    EXPECT_TRUE(d.SetX(2, kIn));
    EXPECT_TRUE(d.SetY(3, kIn));
    EXPECT_EQ(c.changes, 2);
    // The return value tells whether the value was accepted, not whether it changed: setting 2 in
    // again succeeds silently.
    EXPECT_TRUE(d.SetX(2, kIn));
    EXPECT_EQ(c.changes, 2);
    // A resolution cannot stand beside the 2 in of the other side, so it is refused.
    EXPECT_FALSE(d.SetY(300, kDpi));
}

TEST(Dimension, DestroyedDimensionTellsItsWatchers)
{
    DimCounter c;
    {
        Dimension d(1, 1, kIn);
        d.AddWatcher(&c);
    }
    EXPECT_EQ(c.goingAway, 1);
    // The dying dimension also unlinks itself, so the counter keeps no pointer to it.
    EXPECT_EQ(c.GetWatchedCount(), 0u);
}

TEST(Dimension, ExternalLockHoldsBothAxes)
{
    Dimension d(1, 1, kIn);
    DimCounter c;
    d.AddWatcher(&c);
    {
        // Locking the dimension locks its axes too. The three changes below stay silent until the
        // scope ends and then arrive as one notice.
        auto lock = d.AcquireLock();
        EXPECT_EQ(d.GetHorizontal().GetLockCount(), 1);
        d.GetHorizontal().Set(2, kIn);
        d.GetVertical().Set(2, kIn);
        d.SetX(5, kIn);
        EXPECT_EQ(c.changes, 0);
    }
    EXPECT_EQ(c.changes, 1);
}

TEST(Dimension, Constants)
{
    EXPECT_TRUE(ZeroDimension().IsZero());
    // Unlike a default dimension, whose sides have no unit, this zero is in inches.
    EXPECT_EQ(ZeroDimension().GetHorizontal().GetUnit(), kIn);
    EXPECT_EQ(&ZeroDimension(), &ZeroDimension());
    EXPECT_EQ(Resolution::Dpi150().GetValue(), 150);
    EXPECT_EQ(Resolution::Dpi1200().GetUnit(), kDpi);

    const auto& modes = PrintModeResolutions();
    ASSERT_EQ(modes.size(), 8u);
    EXPECT_EQ(modes[0].m_nMode, 0);
    EXPECT_TRUE(modes[0].m_resolution == Dimension(300, 150, kDpi));
    // A mode number is not an index into the table: entry 5 holds mode 4.
    EXPECT_EQ(modes[5].m_nMode, 4);
    EXPECT_TRUE(modes[5].m_resolution == Dimension(600, 1200, kDpi));
    EXPECT_EQ(modes[7].m_nSecondCount, 32);
    EXPECT_EQ(FindPrintMode(4, Dimension(600, 600, kDpi)), 2);
    // The resolution is the same as in the line above, so the first argument alone makes the
    // difference between modes 2 and 3.
    EXPECT_EQ(FindPrintMode(8, Dimension(600, 600, kDpi)), 3);
    EXPECT_EQ(FindPrintMode(8, Dimension(600, 1200, kDpi)), 4);
    EXPECT_EQ(FindPrintMode(0, Dimension(300, 300, kDpi)), 0);
    EXPECT_EQ(FindPrintMode(3, Dimension(300, 300, kDpi)), -1);

    const auto& presets = PlatenPresets();
    ASSERT_EQ(presets.size(), 3u);
    EXPECT_TRUE(presets.at("Medium") == Dimension(3200, 4572, kMm));
    EXPECT_EQ(FindPlatenPreset(2667, 3302), "Small");
    EXPECT_EQ(FindPlatenPreset(3203, 4569), "Medium");
    EXPECT_EQ(FindPlatenPreset(3204, 4572), "Large");
    EXPECT_EQ(FindPlatenPreset(1000, 1000), "Large");
}

} // namespace dimension_test

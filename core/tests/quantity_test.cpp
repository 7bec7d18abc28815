/*
 * Pins down the arithmetic of quantities: which units are valid, how values convert, how far two
 * values may differ and still be equal, and which unit each operator yields. A unit is a pair, so
 * pixels over inches is a resolution, and multiplying or dividing can cancel one part against a
 * length. Operators that have no meaningful result mark the quantity invalid and keep its value.
 * Counter, attached as a watcher, shows which changes are announced and which are not. The last
 * test covers Fraction, which refuses numbers outside its range.
 */
#include "core/quantity.h"
#include "test_case_name.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

// This file's own names: test files are compiled together in batches.
namespace quantity_test {

using namespace Velbrook;
typedef Quantity::QUnit QUnit;

namespace {

const QUnit kNone(Quantity::None);
const QUnit kPercent(Quantity::Percent);
const QUnit kPx(Quantity::Pixels);
const QUnit kLines(Quantity::Lines);
const QUnit kM(Quantity::Metre);
const QUnit kCm(Quantity::Centimetre);
const QUnit kMm(Quantity::Millimetre);
const QUnit kIn(Quantity::Inch);
const QUnit kFt(Quantity::Foot);
const QUnit kPica(Quantity::Pica);
const QUnit kPt(Quantity::Point);
// The first part is what is counted, the second the length it is counted over.
const QUnit kDpi(Quantity::Pixels, Quantity::Inch);
const QUnit kDpcm(Quantity::Pixels, Quantity::Centimetre);
const QUnit kDpmm(Quantity::Pixels, Quantity::Millimetre);
const QUnit kDpm(Quantity::Pixels, Quantity::Metre);
const QUnit kDpft(Quantity::Pixels, Quantity::Foot);
const QUnit kDppt(Quantity::Pixels, Quantity::Point);
const QUnit kLpi(Quantity::Lines, Quantity::Inch);

// Counts announced changes. The notice that the quantity is going away is left out, as it is no
// change of value.
struct Counter : Watcher<Quantity> {
    int changes = 0;
    void Update(Watched<Quantity>*, bool goingAway) override
    {
        if (!goingAway)
            ++changes;
    }
};

} // namespace

TEST(QUnit, Classification)
{
    EXPECT_TRUE(kNone.IsValid());
    EXPECT_TRUE(kNone.IsNone());
    EXPECT_TRUE(QUnit(0, 7).IsValid());
    // Equal parts are valid for some units but not for others, as (4, 4) below shows.
    EXPECT_TRUE(QUnit(2, 2).IsValid());
    EXPECT_FALSE(QUnit(7, 6).IsValid());
    EXPECT_FALSE(QUnit(4, 4).IsValid());
    EXPECT_TRUE(kPercent.IsPercent());
    EXPECT_TRUE(kPercent.IsCount());
    EXPECT_TRUE(kLines.IsCount());
    EXPECT_FALSE(kIn.IsCount());
    EXPECT_TRUE(kIn.IsLength());
    EXPECT_TRUE(kDpi.IsResolution());
    EXPECT_TRUE(QUnit(1, 6).IsResolution());
    // A valid unit with a second part is not yet a resolution; the first part must be a count.
    EXPECT_FALSE(QUnit(0, 7).IsResolution());
    EXPECT_TRUE(kMm.IsMetric());
    EXPECT_FALSE(kIn.IsMetric());
    EXPECT_TRUE(kDpcm.IsMetric());
    EXPECT_FALSE(kDpi.IsMetric());
    // For a resolution this gives the length in the second part, for a plain length the unit
    // itself.
    EXPECT_EQ(kDpcm.LengthKind(), Quantity::Centimetre);
    EXPECT_EQ(kFt.LengthKind(), Quantity::Foot);
    EXPECT_EQ(QUnit::DotsPerInch, kDpi);
    EXPECT_FALSE(kIn.IsNot(Quantity::Inch));
    // The whole pair is compared: dots per inch is not plain pixels, although its first part is
    // pixels.
    EXPECT_TRUE(kDpi.IsNot(Quantity::Pixels));
    EXPECT_TRUE(kMm.IsNot(Quantity::Inch));
    // Order goes by the first part, and the second decides only between equal first parts. So (2,
    // 7) comes before (3, 0) although 7 is greater than 0.
    EXPECT_TRUE(QUnit(2, 7) < QUnit(3, 0));
    EXPECT_TRUE(QUnit(2, 5) < QUnit(2, 7));
}

TEST(Quantity, Constructors)
{
    Quantity q;
    EXPECT_EQ(q.GetValue(), 0);
    EXPECT_TRUE(q.GetUnit().IsNone());
    EXPECT_TRUE(q.IsValid());
    Quantity bad(2.0, QUnit(7, 7));
    // The flag alone doesn't tell whether a quantity is valid. It is still set here, and IsValid
    // is false because of the unit.
    EXPECT_TRUE(bad.GetValidFlag());
    EXPECT_FALSE(bad.IsValid());
    Quantity i(3, kMm);
    EXPECT_EQ(i.GetValue(), 3);
    EXPECT_EQ(i.GetUnit(), kMm);
}

// One conversion: the value in its source unit, the target unit, and the number expected there.
struct ConversionCase {
    double value;
    QUnit from;
    QUnit to;
    double expected;
};

class Conversion : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, ValueIn)
{
    const ConversionCase& c = GetParam();
    Quantity q(c.value, c.from);
    // The allowance grows with the expected number, about 0.00001 for 10000, and the fixed part
    // keeps it above zero for small ones.
    EXPECT_NEAR(q.ValueIn(c.to), c.expected, std::fabs(c.expected) * 1e-9 + 1e-9);
    EXPECT_EQ(q.GetValue(), c.value); // unchanged
}

// Percentages become plain fractions whatever the target, so 50 gives 0.5, and unitless values
// pass unchanged except into percent. Lengths go by 25.4 mm, 72 points or 6 picas to the inch and
// 12 inches to the foot: 2 ft is 24 in, or 144 picas. Resolutions convert the other way round, as
// a shorter length holds fewer dots: 300 per inch is 300 / 2.54, about 118.11 per centimetre.
INSTANTIATE_TEST_SUITE_P(
    UnitFamilies, Conversion,
    ::testing::Values(
        // identity
        ConversionCase{5, kMm, kMm, 5},
        // percent and none
        ConversionCase{50, kPercent, kIn, 0.5}, ConversionCase{50, kPercent, kNone, 0.5},
        ConversionCase{0.5, kNone, kPercent, 50}, ConversionCase{0.5, kIn, kPercent, 50},
        ConversionCase{7, kNone, kMm, 7}, ConversionCase{7, kNone, kDpi, 7},
        // resolution against non-resolution: unconverted
        ConversionCase{300, kDpi, kIn, 300}, ConversionCase{2, kIn, kDpi, 2},
        // metric lengths
        ConversionCase{1, kM, kCm, 100}, ConversionCase{1, kM, kMm, 1000}, ConversionCase{25, kMm, kCm, 2.5},
        ConversionCase{3, kCm, kM, 0.03},
        // imperial lengths
        ConversionCase{1, kIn, kPt, 72}, ConversionCase{72, kPt, kIn, 1}, ConversionCase{1, kFt, kIn, 12},
        ConversionCase{1, kIn, kPica, 6}, ConversionCase{1, kPica, kPt, 12}, ConversionCase{2, kFt, kPica, 144},
        ConversionCase{36, kIn, kFt, 3},
        // metric <-> imperial lengths
        ConversionCase{1, kIn, kMm, 25.4}, ConversionCase{25.4, kMm, kIn, 1}, ConversionCase{1, kIn, kCm, 2.54},
        ConversionCase{1, kM, kIn, 39.37007874015748}, ConversionCase{1, kFt, kMm, 304.8},
        ConversionCase{72, kPt, kMm, 25.4}, ConversionCase{6, kPica, kCm, 2.54}, ConversionCase{1, kM, kFt, 3.280839895013123},
        // metric resolutions
        ConversionCase{100, kDpcm, kDpm, 10000}, ConversionCase{10, kDpmm, kDpcm, 100},
        ConversionCase{1000, kDpm, kDpmm, 1},
        // imperial resolutions
        ConversionCase{72, kDpi, kDppt, 1}, ConversionCase{1, kDpi, kDpft, 12}, ConversionCase{300, kDpi, kLpi, 300},
        // metric <-> imperial resolutions
        ConversionCase{300, kDpi, kDpcm, 118.11023622047244}, ConversionCase{118.11023622047244, kDpcm, kDpi, 300},
        ConversionCase{254, kDpi, kDpmm, 10}, ConversionCase{1, kDpmm, kDpi, 25.4},
        // counts
        ConversionCase{10, kPx, kLines, 10}, ConversionCase{10, kPx, kPx, 10}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) {
        // Test names must be unique, and this text isn't: two cases read "7 to 7". That is why the
        // index is passed along.
        std::ostringstream text;
        text << info.param.value << " to " << info.param.expected;
        return TestCaseName(info.index, text.str());
    });

TEST(Quantity, EqualityWithinTolerances)
{
    EXPECT_TRUE(Quantity(1, kIn) == Quantity(25.4, kMm));
    EXPECT_TRUE(Quantity(72, kPt) == Quantity(1, kIn));
    // 118.11 per centimetre is 299.9994 per inch, well inside the resolution tolerance of 0.1.
    EXPECT_TRUE(Quantity(300, kDpi) == Quantity(118.11, kDpcm));
    // counts: 1e-7
    EXPECT_TRUE(Quantity(10, kPx) == Quantity(10.00000005, kPx));
    EXPECT_FALSE(Quantity(10, kPx) == Quantity(10.0000002, kPx));
    // unitless: converted unchanged, length tolerance 0.01
    EXPECT_TRUE(Quantity(1, kNone) == Quantity(1.005, kNone));
    EXPECT_FALSE(Quantity(1, kNone) == Quantity(1.02, kNone));
    // a length never equals a unitless value, nor a resolution a length
    EXPECT_FALSE(Quantity(1, kIn) == Quantity(1, kNone));
    EXPECT_FALSE(Quantity(300, kDpi) == Quantity(300, kPx));
    EXPECT_TRUE(Quantity(1, kIn) != Quantity(1, kNone));
}

TEST(Quantity, ToleranceAtTheEdges)
{
    // lengths: 0.01 point
    EXPECT_TRUE(Quantity(72, kPt) == Quantity(72.0099, kPt));
    EXPECT_FALSE(Quantity(72, kPt) == Quantity(72.0101, kPt));
    // The tolerance is measured in points even for values in inches: 0.0099 / 72 in is 0.0099
    // point.
    EXPECT_TRUE(Quantity(1, kIn) == Quantity(1 + 0.0099 / 72, kIn));
    EXPECT_FALSE(Quantity(1, kIn) == Quantity(1 + 0.0101 / 72, kIn));
    // resolutions: 0.1 dots per inch
    EXPECT_TRUE(Quantity(300, kDpi) == Quantity(300.099, kDpi));
    EXPECT_FALSE(Quantity(300, kDpi) == Quantity(300.101, kDpi));
    // order at the edges
    EXPECT_FALSE(Quantity(72, kPt) < Quantity(72.0099, kPt));
    // Less-than needs a gap wider than the tolerance. 72.0099 still counts as equal to 72, and
    // 72.02 does not.
    EXPECT_TRUE(Quantity(72, kPt) < Quantity(72.02, kPt));
    // The left value is the larger one, but within the tolerance the two are equal, so
    // less-or-equal holds in both directions.
    EXPECT_TRUE(Quantity(72.0099, kPt) <= Quantity(72, kPt));
    EXPECT_FALSE(Quantity(72.02, kPt) <= Quantity(72, kPt));
    EXPECT_TRUE(Quantity(72.02, kPt) > Quantity(72, kPt));
    EXPECT_TRUE(Quantity(72, kPt) >= Quantity(72.0099, kPt));
    EXPECT_TRUE(Quantity(10, kPx) <= Quantity(10.00000005, kPx));
    EXPECT_TRUE(Quantity(10.00000005, kPx) <= Quantity(10, kPx));
    EXPECT_FALSE(Quantity(10.0000002, kPx) <= Quantity(10, kPx));
    // Compared after conversion: 1 in is 25.4 mm, less than 30 mm.
    EXPECT_TRUE(Quantity(1, kIn) < Quantity(30, kMm));
    EXPECT_TRUE(Quantity(30, kMm) > Quantity(1, kIn));
    EXPECT_TRUE(Quantity(150, kDpi) < Quantity(300, kDpi));
}

TEST(Quantity, ProcessWideConstants)
{
    EXPECT_EQ(Quantity::LengthTolerance().GetValue(), 0.01);
    EXPECT_EQ(Quantity::LengthTolerance().GetUnit(), kPt);
    EXPECT_EQ(Quantity::ResolutionTolerance().GetValue(), 0.1);
    EXPECT_EQ(Quantity::ResolutionTolerance().GetUnit(), kDpi);
    // Each call returns the same object, so a reference to it can be kept.
    EXPECT_EQ(&Quantity::LengthTolerance(), &Quantity::LengthTolerance());
    EXPECT_EQ(Quantity::Zero().GetValue(), 0);
    EXPECT_EQ(Quantity::Zero().GetUnit(), kIn);
    EXPECT_EQ(Quantity::DisplayDefault().GetUnit(), kIn);
}

TEST(Quantity, SetNotifiesOnlyOnChange)
{
    Quantity q(5, kMm);
    Counter c;
    q.AddWatcher(&c);
    // The result tells whether the quantity is valid, not whether it changed: setting the same
    // value returns true without a notice.
    EXPECT_TRUE(q.Set(5, kMm));
    EXPECT_EQ(c.changes, 0);
    EXPECT_TRUE(q.Set(6.0, kMm));
    EXPECT_EQ(c.changes, 1);
    // An invalid unit is stored all the same. Watchers are told, and the quantity stays invalid.
    EXPECT_FALSE(q.Set(6.0, QUnit(7, 6)));
    EXPECT_EQ(c.changes, 2);
    EXPECT_FALSE(q.IsValid());
}

// SetUnit only relabels the number: 5 mm becomes 5 in, without conversion. Watchers hear nothing,
// so a display is not refreshed by this call.
TEST(Quantity, SetUnitDoesNotNotify)
{
    Quantity q(5, kMm);
    Counter c;
    q.AddWatcher(&c);
    EXPECT_TRUE(q.SetUnit(kIn));
    EXPECT_EQ(q.GetUnit(), kIn);
    EXPECT_EQ(q.GetValue(), 5);
    EXPECT_FALSE(q.SetUnit(QUnit(6, 6)));
    EXPECT_EQ(c.changes, 0);
}

TEST(Quantity, AssignmentNotifiesWhenDifferent)
{
    Quantity q(5, kMm);
    Counter c;
    q.AddWatcher(&c);
    Quantity same(5, kMm);
    q = same;
    EXPECT_EQ(c.changes, 0);
    q = Quantity(2, kIn);
    EXPECT_EQ(c.changes, 1);
    EXPECT_EQ(q.GetUnit(), kIn);
    // the copy has no watchers
    Quantity copy(q);
    // Watchers belong to the object, not to its value, so a copy starts with none and the original
    // keeps its own.
    EXPECT_EQ(copy.GetWatcherCount(), 0u);
    EXPECT_EQ(q.GetWatcherCount(), 1u);
}

TEST(Quantity, SwapNotifiesChangedSidesOnly)
{
    Quantity a(5, kMm), b(5, kMm), c(3, kIn);
    Counter ca, cb, cc;
    a.AddWatcher(&ca);
    b.AddWatcher(&cb);
    c.AddWatcher(&cc);
    // Both hold 5 mm, so the exchange changes neither side and nobody is notified.
    Quantity::Swap(a, b);
    EXPECT_EQ(ca.changes, 0);
    EXPECT_EQ(cb.changes, 0);
    Quantity::Swap(a, c);
    EXPECT_EQ(a.GetUnit(), kIn);
    EXPECT_EQ(c.GetValue(), 5);
    EXPECT_EQ(ca.changes, 1);
    EXPECT_EQ(cc.changes, 1);
}

TEST(Quantity, Addition)
{
    // 0 mm + 5 in gives 5 in
    Quantity a(0, kMm);
    // A zero on the left takes over the value and unit of the right side, so the result isn't
    // converted to millimetres.
    a += Quantity(5, kIn);
    EXPECT_EQ(a.GetValue(), 5);
    EXPECT_EQ(a.GetUnit(), kIn);
    // 5 mm + 0 in leaves 5 mm without notifying
    Quantity b(5, kMm);
    Counter c;
    b.AddWatcher(&c);
    b += Quantity(0, kIn);
    EXPECT_EQ(b.GetValue(), 5);
    EXPECT_EQ(b.GetUnit(), kMm);
    EXPECT_EQ(c.changes, 0);
    // converted into the left unit
    b += Quantity(1, kIn);
    // 1 in is 25.4 mm, and 5 + 25.4 = 30.4.
    EXPECT_DOUBLE_EQ(b.GetValue(), 30.4);
    EXPECT_EQ(c.changes, 1);
    // percent
    Quantity p(10, kPercent);
    // A percentage applies to the other operand, on whichever side it stands: 5 mm plus 10 % of it
    // is 5.5 mm.
    p += Quantity(5, kMm);
    EXPECT_DOUBLE_EQ(p.GetValue(), 5.5);
    EXPECT_EQ(p.GetUnit(), kMm);
    Quantity m(5, kMm);
    m += Quantity(10, kPercent);
    EXPECT_DOUBLE_EQ(m.GetValue(), 5.5);
    // a resolution and a length cannot be added
    Quantity r(300, kDpi);
    r += Quantity(1, kIn);
    // No exception is thrown. The failure shows only in IsValid, and the old value of 300 stays.
    EXPECT_FALSE(r.IsValid());
    EXPECT_EQ(r.GetValue(), 300);
    Quantity s = Quantity(1, kIn) + Quantity(25.4, kMm);
    EXPECT_DOUBLE_EQ(s.GetValue(), 2);
    EXPECT_EQ(s.GetUnit(), kIn);
}

TEST(Quantity, Subtraction)
{
    Quantity m(5, kMm);
    m -= Quantity(10, kPercent);
    EXPECT_DOUBLE_EQ(m.GetValue(), 4.5);
    EXPECT_EQ(m.GetUnit(), kMm);
    Quantity p(10, kPercent);
    // The percentage is again taken from the length, even from the left: 5 mm less 10 % is 4.5 mm,
    // not a negative length.
    p -= Quantity(5, kMm);
    EXPECT_DOUBLE_EQ(p.GetValue(), 4.5);
    EXPECT_EQ(p.GetUnit(), kMm);
    Quantity z(0, kNone);
    // Zero takes the other side's unit as in addition, but the value is negated.
    z -= Quantity(2, kIn);
    EXPECT_EQ(z.GetValue(), -2);
    EXPECT_EQ(z.GetUnit(), kIn);
    Quantity i(2, kIn);
    i -= Quantity(25.4, kMm);
    EXPECT_DOUBLE_EQ(i.GetValue(), 1);
    Quantity d = Quantity(2, kIn) - Quantity(1, kIn);
    EXPECT_EQ(d.GetValue(), 1);
}

TEST(Quantity, Multiplication)
{
    // 0 without unit stays 0 without unit, valid
    Quantity z;
    // The zero does not take the unit of the other factor, unlike the plain factor 3 below.
    z *= Quantity(5, kMm);
    EXPECT_EQ(z.GetValue(), 0);
    EXPECT_TRUE(z.GetUnit().IsNone());
    EXPECT_TRUE(z.IsValid());
    // percentages
    Quantity m(5, kMm);
    m *= Quantity(10, kPercent);
    EXPECT_DOUBLE_EQ(m.GetValue(), 0.5);
    EXPECT_EQ(m.GetUnit(), kMm);
    Quantity p(10, kPercent);
    p *= Quantity(5, kMm);
    EXPECT_DOUBLE_EQ(p.GetValue(), 0.5);
    EXPECT_EQ(p.GetUnit(), kMm);
    Quantity pp(10, kPercent);
    // 10 % of 10 % is 1 %: the product 100 is divided by 100 once, and the unit stays percent.
    pp *= Quantity(10, kPercent);
    EXPECT_DOUBLE_EQ(pp.GetValue(), 1);
    EXPECT_EQ(pp.GetUnit(), kPercent);
    // plain factor
    Quantity f(3, kNone);
    f *= Quantity(2, kIn);
    EXPECT_EQ(f.GetValue(), 6);
    EXPECT_EQ(f.GetUnit(), kIn);
    Quantity g(2, kIn);
    g *= Quantity(3, kNone);
    EXPECT_EQ(g.GetValue(), 6);
    EXPECT_EQ(g.GetUnit(), kIn);
    // resolution times length is a count
    Quantity r(300, kDpi);
    // The inches cancel: 300 per inch times 2 in leaves 600 pixels.
    r *= Quantity(2, kIn);
    EXPECT_DOUBLE_EQ(r.GetValue(), 600);
    EXPECT_EQ(r.GetUnit(), kPx);
    Quantity l(2, kCm);
    // The length is first brought to the unit of the resolution: 2 cm is about 0.787 in, times 300
    // gives 236.22 pixels.
    l *= Quantity(300, kDpi);
    EXPECT_NEAR(l.GetValue(), 236.22, 0.01);
    EXPECT_EQ(l.GetUnit(), kPx);
    // two lengths cannot be multiplied
    Quantity x(2, kIn);
    x *= Quantity(3, kIn);
    // Areas have no unit here, so the product is refused and the left operand keeps its value and
    // unit.
    EXPECT_FALSE(x.IsValid());
    EXPECT_EQ(x.GetValue(), 2);
    EXPECT_EQ(x.GetUnit(), kIn);
    Quantity y(300, kDpi);
    y *= Quantity(300, kDpi);
    EXPECT_FALSE(y.IsValid());
}

TEST(Quantity, Division)
{
    Quantity px(600, kPx);
    // Equal units cancel, leaving a plain ratio that is still valid.
    px /= Quantity(600, kPx);
    EXPECT_EQ(px.GetValue(), 1);
    EXPECT_TRUE(px.GetUnit().IsNone());
    EXPECT_TRUE(px.IsValid());
    // pixels by dots per inch: inches
    Quantity size(600, kPx);
    // The pixels cancel and the length of the resolution is left: 600 / 300 per inch is 2 in.
    size /= Quantity(300, kDpi);
    EXPECT_EQ(size.GetValue(), 2);
    EXPECT_EQ(size.GetUnit(), kIn);
    // pixels by inches: dots per inch
    Quantity res(600, kPx);
    res /= Quantity(2, kIn);
    EXPECT_EQ(res.GetValue(), 300);
    EXPECT_EQ(res.GetUnit(), kDpi);
    // length by length: plain ratio
    Quantity ratio(10, kMm);
    // The divisor is converted to the left unit before dividing: 10 / 25.4 is about 0.3937.
    ratio /= Quantity(1, kIn);
    EXPECT_NEAR(ratio.GetValue(), 0.3937, 1e-4);
    EXPECT_TRUE(ratio.GetUnit().IsNone());
    EXPECT_TRUE(ratio.IsValid());
    // resolution by resolution
    Quantity rr(600, kDpi);
    // 118.11 per centimetre is 300 per inch, so the ratio is 600 / 300 = 2.
    rr /= Quantity(118.11023622047244, kDpcm);
    EXPECT_NEAR(rr.GetValue(), 2, 1e-9);
    EXPECT_TRUE(rr.GetUnit().IsNone());
    // resolution by length is invalid
    Quantity rl(600, kDpi);
    rl /= Quantity(2, kIn);
    EXPECT_FALSE(rl.IsValid());
    EXPECT_EQ(rl.GetValue(), 600);
    // unitless over a unit takes the inverse unit
    Quantity inv(4, kNone);
    inv /= Quantity(2, kIn);
    EXPECT_EQ(inv.GetValue(), 2);
    EXPECT_EQ(inv.GetUnit(), QUnit(0, 7));
    Quantity n(4, kMm);
    n /= Quantity(2, kNone);
    EXPECT_EQ(n.GetValue(), 2);
    EXPECT_EQ(n.GetUnit(), kMm);
    // percent
    Quantity bp(5, kMm);
    // Dividing by 50 % divides by 0.5, so the 5 mm doubles to 10 mm.
    bp /= Quantity(50, kPercent);
    EXPECT_EQ(bp.GetValue(), 10);
    Quantity ap(50, kPercent);
    // The percentage is first made a fraction, 0.5 / 2 = 0.25. The result takes the divisor's unit
    // as it is, not its inverse as a unitless dividend does.
    ap /= Quantity(2, kMm);
    EXPECT_DOUBLE_EQ(ap.GetValue(), 0.25);
    EXPECT_EQ(ap.GetUnit(), kMm);
    // by a double
    Quantity h = Quantity(5, kMm) / 2.0;
    EXPECT_EQ(h.GetValue(), 2.5);
    EXPECT_EQ(h.GetUnit(), kMm);
    // division by zero follows IEEE
    Quantity inf = Quantity(5, kMm) / Quantity(0, kNone);
    // No exception and no special case: callers that may divide by zero have to test for infinity
    // themselves.
    EXPECT_TRUE(std::isinf(inf.GetValue()));
    Quantity q2 = Quantity(600, kPx) / Quantity(300, kDpi);
    EXPECT_EQ(q2.GetValue(), 2);
}

TEST(Quantity, OperatorsNotifyWatchers)
{
    Quantity q(5, kMm);
    Counter c;
    q.AddWatcher(&c);
    // The four steps give 10, 5, 6 and 5. Each differs from the one before, so each is announced.
    q *= Quantity(2, kNone);
    q /= Quantity(2, kNone);
    q += Quantity(1, kMm);
    q -= Quantity(1, kMm);
    EXPECT_EQ(c.changes, 4);
    {
        // While the lock is held, notices are held back. Its release at the end of the block sends
        // a single one for both additions. The lock needs a name, since a temporary would be
        // released at once.
        auto lock = q.AcquireLock();
        q += Quantity(1, kMm);
        q += Quantity(1, kMm);
    }
    EXPECT_EQ(c.changes, 5);
}

TEST(Quantity, IsZeroWhateverTheUnit)
{
    EXPECT_TRUE(Quantity(0, kMm).IsZero());
    EXPECT_TRUE(Quantity().IsZero());
    EXPECT_FALSE(Quantity(0.1, kNone).IsZero());
}

TEST(Fraction, Range)
{
    EXPECT_EQ(double(Fraction(0)), 0);
    EXPECT_EQ(double(Fraction(1)), 1);
    // There is a small margin above 1, which ends before 1.00002. Below 0 even -0.0001 is refused.
    EXPECT_EQ(double(Fraction(1.000005)), 1.000005); // kept, not clamped
    EXPECT_THROW(Fraction(-0.0001), std::logic_error);
    EXPECT_THROW(Fraction(1.00002), std::logic_error);
    // NaN fails every ordered comparison, so a test for "below 0 or above 1" alone would let it
    // through.
    EXPECT_THROW(Fraction(std::nan("")), std::logic_error);
    try {
        Fraction f(1.5);
        // Reached only if the constructor failed to throw.
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "1.5 is not in the range 0-1");
    }
}

} // namespace quantity_test

/*
 * Converts, compares and calculates with numbers that carry a unit, and notifies watchers when an
 * object's value changes. Conversion uses direct factors within the metric or the imperial system
 * and goes through inches between the two. Addition, subtraction and the comparisons work on plain
 * copies through one shared routine, so a comparison notifies nobody, while += and -= store the
 * whole result before they notify. Multiplication and division pick a rule from the operands'
 * units and can turn one sort of unit into another. Sums and products of units that do not fit
 * clear the valid flag instead of throwing.
 */
#include "core/quantity.h"

#include <cmath>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace Velbrook {

namespace {

typedef Quantity::QUnit QUnit;

// Factor of a metric kind relative to the metre.
double MetricFactor(int32_t kind)
{
    switch (kind) {
    case Quantity::Centimetre: return 100.0;
    case Quantity::Millimetre: return 1000.0;
    default: return 1.0;
    }
}

// Inches in one unit of an imperial kind.
double ImperialInches(int32_t kind)
{
    switch (kind) {
    case Quantity::Foot: return 12.0;
    case Quantity::Pica: return 1.0 / 6.0;
    case Quantity::Point: return 1.0 / 72.0;
    default: return 1.0;
    }
}

// Inches in one unit of any kind.
double AnyInches(int32_t kind)
{
    switch (kind) {
    case Quantity::Metre: return 39.37007874015748;
    case Quantity::Centimetre: return 0.39370078740157477;
    case Quantity::Millimetre: return 0.03937007874015748;
    case Quantity::Inch: return 1.0;
    case Quantity::Foot: return 12.0;
    case Quantity::Pica: return 0.16666666666666666;
    case Quantity::Point: return 0.013888888888888888;
    default: return 1.0;
    }
}

// Takes a number of inches to any kind.
double InchesTo(double x, int32_t kind)
{
    switch (kind) {
    case Quantity::Metre: return x * 0.0254;
    case Quantity::Centimetre: return x * 2.54;
    case Quantity::Millimetre: return x * 25.4;
    case Quantity::Foot: return x / 12.0;
    case Quantity::Pica: return x * 6.0;
    case Quantity::Point: return x * 72.0;
    default: return x;
    }
}

} // namespace

const Quantity& Quantity::LengthTolerance()
{
    // Built on first use, so other static objects can call this during their own start-up. 0.01
    // point is 1/7200 inch.
    static const Quantity q(0.01, QUnit(Point, None));
    return q;
}

const Quantity& Quantity::ResolutionTolerance()
{
    static const Quantity q(0.1, QUnit::DotsPerInch);
    return q;
}

const Quantity& Quantity::Zero()
{
    static const Quantity q(0, QUnit(Inch, None));
    return q;
}

Quantity& Quantity::DisplayDefault()
{
    // Handed out as a mutable reference, unlike the constants above: a change made by one caller
    // is seen by every later one.
    static Quantity q(0, QUnit(Inch, None));
    return q;
}

Quantity::Quantity() : m_value(0), m_unit(), m_bValid(true) {}

Quantity::Quantity(int value, const QUnit& unit) : m_value(value), m_unit(unit), m_bValid(true) {}

Quantity::Quantity(double value, const QUnit& unit) : m_value(value), m_unit(unit), m_bValid(true) {}

// The base is built afresh instead of being copied, so the copy does not take over the other
// object's observable state.
Quantity::Quantity(const Quantity& other)
    : Watched<Quantity>(), m_value(other.m_value), m_unit(other.m_unit), m_bValid(other.m_bValid)
{
}

Quantity& Quantity::operator=(const Quantity& other)
{
    if (this == &other || (m_value == other.m_value && m_unit == other.m_unit))
        return *this;
    m_value = other.m_value;
    m_unit = other.m_unit;
    m_bValid = other.m_bValid;
    Changed();
    return *this;
}

bool Quantity::SetUnit(const QUnit& unit)
{
    m_unit = unit;
    return unit.IsValid();
}

bool Quantity::Set(double value, const QUnit& unit)
{
    if (value == m_value && unit == m_unit)
        return m_bValid;
    m_value = value;
    m_unit = unit;
    m_bValid = unit.IsValid();
    Changed();
    return m_bValid;
}

void Quantity::ScaleValue(double newValue)
{
    m_value = newValue;
    Changed();
}

void Quantity::NotifyIfChanged(double oldValue, const QUnit& oldUnit)
{
    if (oldValue != m_value || oldUnit != m_unit)
        Changed();
}

namespace {

// The conversion of a value from one unit to another.
double Convert(double v, const QUnit& source, const QUnit& target)
{
    if (source == target)
        return v;
    // A percentage becomes a plain factor whatever the target: 50 % gives 0.5, and 0.5 gives 50 on
    // the way back.
    if (source.IsPercent())
        return v / 100.0;
    if (target.IsPercent())
        return v * 100.0;
    if (source.IsNone())
        return v;
    if (source.IsResolution() != target.IsResolution())
        return v;

    const bool resolution = source.IsResolution();
    const int32_t s = source.LengthKind();
    const int32_t t = target.LengthKind();
    const bool sMetric = source.IsMetric();
    const bool tMetric = target.IsMetric();

    // A resolution counts per length, so its factor is inverted: 2 metres are 2 * 100 / 1 = 200
    // centimetres, but 200 dots per metre are 200 * 1 / 100 = 2 dots per centimetre.
    if (sMetric && tMetric) {
        return resolution ? v * MetricFactor(s) / MetricFactor(t) : v * MetricFactor(t) / MetricFactor(s);
    }
    double x;
    if (!sMetric && !tMetric) {
        x = ImperialInches(s);
        switch (t) {
        case Quantity::Foot: x /= 12.0; break;
        case Quantity::Pica: x *= 6.0; break;
        case Quantity::Point: x *= 72.0; break;
        default: break;
        }
    } else {
        // x is how many target lengths fit in one source length. Inch to centimetre gives 2.54, so
        // 300 dots per inch become 300 / 2.54, about 118.11 dots per centimetre.
        x = InchesTo(AnyInches(s), t);
    }
    return resolution ? v / x : v * x;
}

// Value, unit and valid flag without the observable part, for the
// arithmetic shared by the operators and the comparisons.
struct Plain {
    double value;
    QUnit unit;
    bool valid;
};

// a += b (or a -= b); answers whether a notification is due.
bool AddPlain(Plain& a, const Plain& b, bool subtract)
{
    const bool ap = a.unit.IsPercent(), bp = b.unit.IsPercent();
    // A percentage on one side scales the other operand: 10 % + 50 in is (0.1 + 1) * 50 = 55 in,
    // and 50 in + 10 % is 50 + 50 * 10 / 100 = 55 in.
    if (ap != bp) {
        if (ap) {
            a.value = subtract ? (1.0 - a.value / 100.0) * b.value : (a.value / 100.0 + 1.0) * b.value;
            a.unit = b.unit;
        } else {
            a.value = subtract ? a.value - b.value * a.value / 100.0 : a.value + a.value * b.value / 100.0;
        }
        return true;
    }
    // A resolution cannot be added to another sort of unit; value and unit stay as they were and
    // only the flag records it.
    if (a.unit.IsResolution() != b.unit.IsResolution()) {
        a.valid = false;
        return false;
    }
    bool notify = false;
    // A zero takes over the unit of a nonzero operand, so 0 in + 5 mm is 5 mm. Otherwise the left
    // unit wins: 1 in + 25.4 mm is 2 in.
    if (a.value == 0) {
        if (b.value != 0) {
            a.value = subtract ? -b.value : b.value;
            a.unit = b.unit;
            notify = true;
        }
    } else {
        const double e = Convert(b.value, b.unit, a.unit);
        if (e != 0) {
            a.value = subtract ? a.value - e : a.value + e;
            notify = true;
        }
    }
    a.valid = a.unit.IsValid();
    return notify;
}

// Whether a difference d = a - b is within the tolerance chosen by a's unit.
// `signedCompare` asks for d < tolerance instead of |d| < tolerance.
bool DifferenceWithin(const QUnit& aUnit, const Plain& d, bool signedCompare)
{
    double value;
    double tolerance;
    // The tolerance follows a's unit, but d may carry another one, so lengths and resolutions are
    // first converted from d's own unit.
    if (aUnit.IsCount()) {
        value = d.value;
        tolerance = Quantity::CountTolerance;
    } else if (aUnit.IsResolution()) {
        const Quantity& t = Quantity::ResolutionTolerance();
        value = Convert(d.value, d.unit, t.GetUnit());
        tolerance = t.GetValue();
    } else {
        const Quantity& t = Quantity::LengthTolerance();
        value = Convert(d.value, d.unit, t.GetUnit());
        tolerance = t.GetValue();
    }
    if (!signedCompare)
        value = std::fabs(value);
    return value < tolerance;
}

// The result normally has a's unit, but takes b's when a is zero and b is not, or when a alone is
// a percentage.
Plain Difference(const Quantity& a, const Quantity& b)
{
    Plain d{a.GetValue(), a.GetUnit(), a.GetValidFlag()};
    AddPlain(d, Plain{b.GetValue(), b.GetUnit(), b.GetValidFlag()}, true);
    return d;
}

} // namespace

double Quantity::ValueIn(const QUnit& target) const
{
    return Convert(m_value, m_unit, target);
}

void Quantity::Swap(Quantity& a, Quantity& b)
{
    if (&a == &b)
        return;
    // Both objects get their complete new state before either notifies, so a watcher cannot find
    // the pair half swapped.
    const double av = a.m_value, bv = b.m_value;
    const QUnit au = a.m_unit, bu = b.m_unit;
    const bool avalid = a.m_bValid, bvalid = b.m_bValid;
    a.m_value = bv;
    a.m_unit = bu;
    a.m_bValid = bvalid;
    b.m_value = av;
    b.m_unit = au;
    b.m_bValid = avalid;
    a.NotifyIfChanged(av, au);
    b.NotifyIfChanged(bv, bu);
}

Quantity& Quantity::operator+=(const Quantity& b)
{
    Plain a{m_value, m_unit, m_bValid};
    const bool notify = AddPlain(a, Plain{b.m_value, b.m_unit, b.m_bValid}, false);
    m_value = a.value;
    m_unit = a.unit;
    m_bValid = a.valid;
    if (notify)
        Changed();
    return *this;
}

Quantity& Quantity::operator-=(const Quantity& b)
{
    Plain a{m_value, m_unit, m_bValid};
    const bool notify = AddPlain(a, Plain{b.m_value, b.m_unit, b.m_bValid}, true);
    m_value = a.value;
    m_unit = a.unit;
    m_bValid = a.valid;
    if (notify)
        Changed();
    return *this;
}

Quantity& Quantity::operator*=(const Quantity& b)
{
    if (m_value == 0 && m_unit.IsNone()) {
        m_bValid = true;
        return *this;
    }
    const bool ap = IsPercent(), bp = b.IsPercent();
    // 8 in * 50 % is 50 / 100 * 8 = 4 in. With the percentage on the left the number is the same,
    // but the unit must come from b.
    if (ap || bp) {
        m_value = b.m_value / 100.0 * m_value;
        if (ap)
            m_unit = b.m_unit;
        Changed();
        return *this;
    }
    if (m_unit.IsNone() || b.m_unit.IsNone()) {
        m_value *= b.m_value;
        if (m_unit.IsNone())
            m_unit = b.m_unit;
        m_bValid = m_unit.IsValid();
        Changed();
        return *this;
    }
    const bool ar = IsResolution(), br = b.IsResolution();
    // Two resolutions, or two operands of which neither is one, have no product unit here, so the
    // value is left alone.
    if (ar == br) {
        m_bValid = false;
        return *this;
    }
    // Resolution times length is a count: for 300 dots per inch * 2.54 cm, the length becomes 1 in
    // and the result 300 dots.
    if (ar) {
        m_value *= b.ValueIn(QUnit(m_unit.LengthKind(), None));
        m_unit = QUnit(m_unit.numerator, None);
    } else {
        // With the length first, the resolution is converted to that length instead. This needs
        // the old m_unit, so the new unit is assigned afterwards.
        m_value *= b.ValueIn(QUnit(b.m_unit.numerator, m_unit.numerator));
        m_unit = QUnit(b.m_unit.numerator, None);
    }
    m_bValid = m_unit.IsValid();
    Changed();
    return *this;
}

Quantity& Quantity::operator/=(const Quantity& b)
{
    const bool ap = IsPercent(), bp = b.IsPercent();
    if (ap) {
        m_value = m_value / (b.m_value * 100.0);
        m_unit = b.m_unit;
        Changed();
    } else if (bp) {
        m_value = m_value / (b.m_value / 100.0);
        Changed();
    } else if (m_unit.IsNone() || b.m_unit.IsNone()) {
        m_value /= b.m_value;
        if (m_unit.IsNone()) {
            // A plain number over a unit calls for the inverse unit; if that is not valid, the
            // result stays without one.
            const QUnit inverse(b.m_unit.denominator, b.m_unit.numerator);
            if (inverse.IsValid())
                m_unit = inverse;
        }
        Changed();
    } else if (IsResolution()) {
        if (!b.IsResolution()) {
            m_bValid = false;
            return *this;
        }
        m_value /= b.ValueIn(m_unit);
        m_unit = QUnit();
        Changed();
    } else if (b.IsResolution()) {
        // A count over a resolution is a length: 600 dots / 300 dots per inch is 2 in.
        m_value /= b.m_value;
        m_unit = QUnit(b.m_unit.LengthKind(), None);
        Changed();
    } else if (m_unit.IsCount() || m_unit.numerator == None) {
        // A count over a length is a resolution: 600 dots / 2 in is 300 dots per inch.
        m_value /= b.m_value;
        const QUnit unit(m_unit.numerator == None ? static_cast<int32_t>(Pixels) : m_unit.numerator,
                         b.m_unit.numerator);
        if (unit.IsValid())
            m_unit = unit;
        m_bValid = m_unit.IsValid();
        Changed();
    } else {
        // Length over length is a bare ratio: for 1 ft / 3 in, b becomes 0.25 ft and the result is
        // 4.
        m_value /= b.ValueIn(m_unit);
        m_unit = QUnit();
        m_bValid = true;
        Changed();
    }
    if (m_bValid && m_unit.numerator == m_unit.denominator)
        m_unit = QUnit();
    return *this;
}

bool operator==(const Quantity& a, const Quantity& b)
{
    // Different sorts of unit are unequal whatever their numbers. The rest goes by tolerance, so
    // equality does not chain: 0 equals 0.006 pt and that equals 0.012 pt, but 0 does not equal
    // 0.012 pt.
    if (a.IsResolution() != b.IsResolution() || a.IsLength() != b.IsLength())
        return false;
    return DifferenceWithin(a.GetUnit(), Difference(a, b), false);
}

bool operator<(const Quantity& a, const Quantity& b)
{
    // Ruled out first, so that a tiny negative difference within the tolerance does not count as
    // less.
    if (a == b)
        return false;
    return Difference(a, b).value < 0;
}

bool operator<=(const Quantity& a, const Quantity& b)
{
    // The signed test lets a exceed b slightly: 1.005 pt <= 1 pt holds, as 0.005 is below 0.01.
    return DifferenceWithin(a.GetUnit(), Difference(a, b), true);
}

Quantity operator+(const Quantity& a, const Quantity& b)
{
    Quantity r(a);
    r += b;
    return r;
}

Quantity operator-(const Quantity& a, const Quantity& b)
{
    Quantity r(a);
    r -= b;
    return r;
}

Quantity operator*(const Quantity& a, const Quantity& b)
{
    Quantity r(a);
    r *= b;
    return r;
}

Quantity operator/(const Quantity& a, const Quantity& b)
{
    Quantity r(a);
    r /= b;
    return r;
}

Quantity operator/(const Quantity& a, double x)
{
    return Quantity(a.GetValue() / x, a.GetUnit());
}

Fraction::Fraction(double value) : m_value(value)
{
    // Written as a negated >= so that NaN fails too. The upper end has slack for rounding:
    // 1.000005 passes and is stored unclamped, while the lower end has none.
    if (!(value >= 0.0) || value - 1.0 > 1e-5) {
        std::ostringstream os;
        // The classic locale keeps the decimal point a dot whatever the global locale is, and 15
        // digits show a value such as 1.000012 in full.
        os.imbue(std::locale::classic());
        os.precision(15);
        os << value << " is not in the range 0-1";
        throw std::logic_error(os.str());
    }
}

} // namespace Velbrook

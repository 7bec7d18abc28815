/*
 * Joins a horizontal and a vertical Quantity into one value that watches its own two axes and can
 * be watched in turn. A change to an axis arrives in Update, which may lend the unit of that axis
 * to the other one and then passes the change on as its own. The compound operators hold a lock
 * while they work on both axes, and the setters refresh m_bValid through UpdateValid. The tables
 * of print resolutions and platen sizes at the end are built on first use and searched row by row.
 */
#include "core/dimension.h"

#include <cmath>

namespace Velbrook {

// Raises the count of the dimension through the base first and only then locks the axes, so that
// anything an axis reports is already held back here.
Dimension::MyLock::MyLock(Dimension* target)
    : Watched<Dimension>::Lock(target),
      m_horizontalLock(target->m_horizontal.AcquireLock()),
      m_verticalLock(target->m_vertical.AcquireLock())
{
}

Dimension::MyLock::~MyLock()
{
    // Each axis may notify now (the dimension only marks itself as changed,
    // its own count is still raised); the base then lowers the count.
    m_verticalLock.reset();
    m_horizontalLock.reset();
}

Dimension::Dimension() : m_horizontal(), m_vertical(), m_bValid(true)
{
    Register();
}

// The bases are built anew instead of being copied, so those who watch other do not become
// watchers of the copy. Register then ties the copy to its own axes.
Dimension::Dimension(const Dimension& other)
    : Watcher<Quantity>(), Watched<Dimension>(), m_horizontal(other.m_horizontal), m_vertical(other.m_vertical),
      m_bValid(true)
{
    Register();
}

Dimension::Dimension(const Quantity& horizontal, const Quantity& vertical)
    : m_horizontal(horizontal), m_vertical(vertical), m_bValid(true)
{
    Register();
}

Dimension::Dimension(const Quantity& both) : m_horizontal(both), m_vertical(both), m_bValid(true)
{
    Register();
}

Dimension::Dimension(double value, const QUnit& unit)
    : m_horizontal(value, unit), m_vertical(value, unit), m_bValid(true)
{
    Register();
}

Dimension::Dimension(double horizontal, double vertical, const QUnit& unit)
    : m_horizontal(horizontal, unit), m_vertical(vertical, unit), m_bValid(true)
{
    Register();
}

Dimension::Dimension(double horizontal, const QUnit& horizontalUnit, double vertical, const QUnit& verticalUnit)
    : m_horizontal(horizontal, horizontalUnit), m_vertical(vertical, verticalUnit), m_bValid(true)
{
    Register();
}

Dimension::~Dimension()
{
    // Stop watching the axes before they go away.
    StopWatchingAll();
}

// Each constructor has to end with this call. Without it changes to the axes would never reach
// Update, and m_bValid would keep the plain true of the initialiser list.
void Dimension::Register()
{
    m_horizontal.AddWatcher(this);
    m_vertical.AddWatcher(this);
    UpdateValid();
}

Dimension& Dimension::operator=(const Dimension& other)
{
    if (this == &other)
        return *this;
    // Held until the return, so that watchers are not told while one axis is new and the other
    // still old.
    LockPtr lock = AcquireLock();
    m_horizontal = other.m_horizontal;
    m_vertical = other.m_vertical;
    // Both axes were just taken from other, so its validity is taken along instead of being worked
    // out again.
    m_bValid = other.m_bValid;
    return *this;
}

// Two valid axes are not enough: they must also be of one kind. A resolution across with a length
// down gives false, two resolutions or two lengths can give true.
bool Dimension::UpdateValid()
{
    m_bValid = m_horizontal.IsValid() && m_vertical.IsValid() &&
               m_horizontal.IsResolution() == m_vertical.IsResolution();
    return m_bValid;
}

// The answer is about the whole dimension, not the new axis alone. Going from lengths to
// resolutions one axis at a time gives false after the first call and can give true only after the
// second.
bool Dimension::SetHorizontal(const Quantity& quantity)
{
    m_horizontal = quantity;
    return UpdateValid();
}

bool Dimension::SetVertical(const Quantity& quantity)
{
    m_vertical = quantity;
    return UpdateValid();
}

bool Dimension::SetX(double value, const QUnit& unit)
{
    return SetHorizontal(Quantity(value, unit));
}

bool Dimension::SetY(double value, const QUnit& unit)
{
    return SetVertical(Quantity(value, unit));
}

// Sets both axes under one lock and checks validity once, when both are new, so a change of kind
// does not pass through a mixed state that watchers could see.
bool Dimension::Set(double horizontal, double vertical, const QUnit& unit)
{
    LockPtr lock = AcquireLock();
    m_horizontal.Set(horizontal, unit);
    m_vertical.Set(vertical, unit);
    return UpdateValid();
}

bool Dimension::SetUniform(double value, const QUnit& unit)
{
    return Set(value, value, unit);
}

bool Dimension::operator==(const Dimension& other) const
{
    return m_horizontal == other.m_horizontal && m_vertical == other.m_vertical;
}

// True when neither axis is larger and at least one differs. This is only a partial order: for 2
// by 5 against 3 by 4 both this and operator>= are false, so neither may stand in for the negation
// of the other, and sorting by it is not meaningful.
bool Dimension::operator<(const Dimension& other) const
{
    return other.m_horizontal >= m_horizontal && other.m_vertical >= m_vertical && !(*this == other);
}

bool Dimension::operator>=(const Dimension& other) const
{
    return m_horizontal >= other.m_horizontal && m_vertical >= other.m_vertical;
}

Dimension& Dimension::operator+=(const Dimension& other)
{
    LockPtr lock = AcquireLock();
    m_horizontal += other.m_horizontal;
    m_vertical += other.m_vertical;
    // Done while the lock is still held, so that watchers told on its release find m_bValid up to
    // date. The other compound operators with an UpdateValid call keep the same order.
    UpdateValid();
    return *this;
}

Dimension& Dimension::operator-=(const Dimension& other)
{
    LockPtr lock = AcquireLock();
    m_horizontal -= other.m_horizontal;
    m_vertical -= other.m_vertical;
    UpdateValid();
    return *this;
}

Dimension& Dimension::operator*=(const Dimension& other)
{
    LockPtr lock = AcquireLock();
    m_horizontal *= other.m_horizontal;
    m_vertical *= other.m_vertical;
    UpdateValid();
    return *this;
}

Dimension& Dimension::operator/=(const Dimension& other)
{
    LockPtr lock = AcquireLock();
    m_horizontal /= other.m_horizontal;
    m_vertical /= other.m_vertical;
    UpdateValid();
    return *this;
}

Dimension& Dimension::operator*=(const Quantity& q)
{
    LockPtr lock = AcquireLock();
    m_horizontal *= q;
    m_vertical *= q;
    UpdateValid();
    return *this;
}

Dimension& Dimension::operator/=(const Quantity& q)
{
    LockPtr lock = AcquireLock();
    m_horizontal /= q;
    m_vertical /= q;
    UpdateValid();
    return *this;
}

Dimension& Dimension::operator/=(double divisor)
{
    // Dividing by one returns without a lock or a write, so it causes no notice.
    if (divisor != 1.0) {
        LockPtr lock = AcquireLock();
        // ScaleValue is handed the finished value, not a factor: 10 divided by 4 passes 2.5.
        m_horizontal.ScaleValue(m_horizontal.GetValue() / divisor);
        m_vertical.ScaleValue(m_vertical.GetValue() / divisor);
    }
    return *this;
}

// Takes the bare number from the value of each axis without converting it, so with axes in
// different units it stands for a different length on each.
Dimension& Dimension::operator-=(double amount)
{
    if (amount != 0.0) {
        LockPtr lock = AcquireLock();
        m_horizontal.ScaleValue(m_horizontal.GetValue() - amount);
        m_vertical.ScaleValue(m_vertical.GetValue() - amount);
    }
    return *this;
}

void Dimension::Scale(double factor)
{
    if (factor != 1.0) {
        LockPtr lock = AcquireLock();
        m_horizontal.ScaleValue(m_horizontal.GetValue() * factor);
        m_vertical.ScaleValue(m_vertical.GetValue() * factor);
    }
}

// Adds a half and cuts off the fraction: 2.4 becomes 2 and 2.5 becomes 3. An axis that is already
// whole is not written, which spares its watchers a notice.
void Dimension::Round()
{
    const double h = std::trunc(m_horizontal.GetValue() + 0.5);
    if (h != m_horizontal.GetValue())
        m_horizontal.ScaleValue(h);
    const double v = std::trunc(m_vertical.GetValue() + 0.5);
    if (v != m_vertical.GetValue())
        m_vertical.ScaleValue(v);
}

// Compares addresses to find out which axis spoke. When the axis is going away its unit is not
// read, but the change is still passed on unless GetIgnore says otherwise.
void Dimension::Update(Watched<Quantity>* source, bool sourceGoingAway)
{
    if (!sourceGoingAway) {
        Quantity* changed = nullptr;
        Quantity* other = nullptr;
        if (source == &m_horizontal) {
            changed = &m_horizontal;
            other = &m_vertical;
        } else if (source == &m_vertical) {
            changed = &m_vertical;
            other = &m_horizontal;
        }
        // A side entered first gives its unit to the side still empty.
        if (changed && other->GetValue() == 0 && other->GetUnit().IsNone() && !changed->GetUnit().IsNone()) {
            // Writing the other axis makes it report here as well. That nested call finds a unit
            // on both sides and does not lend again, so the exchange ends.
            LockPtr lock = AcquireLock();
            other->Set(0.0, changed->GetUnit());
        }
    }
    if (!GetIgnore())
        Changed();
}

// Supplies the kind of lock that also holds both axes. The new object is not kept here, so it
// belongs to the caller.
Watched<Dimension>::Lock* Dimension::NewLock()
{
    return new MyLock(this);
}

// Works on a copy, which has its own axes and registration, so neither operand changes and their
// watchers hear nothing.
Dimension operator*(const Dimension& a, const Dimension& b)
{
    Dimension r(a);
    r *= b;
    return r;
}

Dimension operator/(const Dimension& a, const Dimension& b)
{
    Dimension r(a);
    r /= b;
    return r;
}

Dimension operator*(const Dimension& a, const Quantity& b)
{
    Dimension r(a);
    r *= b;
    return r;
}

Dimension operator/(const Dimension& a, const Quantity& b)
{
    Dimension r(a);
    r /= b;
    return r;
}

// Built on the first call and shared from then on, which also makes it usable while other static
// objects are still being set up. The same holds for the resolutions and tables below.
const Dimension& ZeroDimension()
{
    static const Dimension zero(Quantity::Zero());
    return zero;
}

namespace Resolution {

const Quantity& Dpi150()
{
    static const Quantity q(150, Quantity::QUnit::DotsPerInch);
    return q;
}

const Quantity& Dpi300()
{
    static const Quantity q(300, Quantity::QUnit::DotsPerInch);
    return q;
}

const Quantity& Dpi600()
{
    static const Quantity q(600, Quantity::QUnit::DotsPerInch);
    return q;
}

const Quantity& Dpi1200()
{
    static const Quantity q(1200, Quantity::QUnit::DotsPerInch);
    return q;
}

} // namespace Resolution

const std::vector<PrintModeResolution>& PrintModeResolutions()
{
    static const std::vector<PrintModeResolution> table = [] {
        const Quantity& r150 = Resolution::Dpi150();
        const Quantity& r300 = Resolution::Dpi300();
        const Quantity& r600 = Resolution::Dpi600();
        const Quantity& r1200 = Resolution::Dpi1200();
        std::vector<PrintModeResolution> rows;
        // Room for all eight rows, so that adding one does not copy the earlier dimensions, each
        // of which would have to register with its axes again.
        rows.reserve(8);
        rows.push_back({0, Dimension(r300, r150), 0, 1});
        rows.push_back({0, Dimension(r300, r300), 1, 0});
        rows.push_back({1, Dimension(r600, r300), 1, 2});
        // The resolution alone does not single out a row: 600 by 600 stands here and in the next
        // row, and 1200 by 1200 also comes twice. Only the counts tell them apart.
        rows.push_back({2, Dimension(r600, r600), 2, 4});
        rows.push_back({3, Dimension(r600, r600), 4, 8});
        rows.push_back({4, Dimension(r600, r1200), 4, 8});
        rows.push_back({5, Dimension(r1200, r1200), 8, 16});
        rows.push_back({6, Dimension(r1200, r1200), 16, 32});
        return rows;
    }();
    return table;
}

// Needs an exact match of both count and resolution and takes the first such row. The table holds
// no negative number, so -1 can only mean that nothing matched.
int32_t FindPrintMode(int32_t secondCount, const Dimension& resolution)
{
    for (const PrintModeResolution& row : PrintModeResolutions()) {
        if (row.m_nSecondCount == secondCount && row.m_resolution == resolution)
            return row.m_nMode;
    }
    return -1;
}

const std::map<std::string, Dimension>& PlatenPresets()
{
    static const std::map<std::string, Dimension> presets = [] {
        const Quantity::QUnit mm(Quantity::Millimetre, Quantity::None);
        std::map<std::string, Dimension> m;
        m.emplace("Small", Dimension(2667, 3302, mm));
        m.emplace("Medium", Dimension(3200, 4572, mm));
        m.emplace("Large", Dimension(4064, 4980, mm));
        return m;
    }();
    return presets;
}

// Both sides must lie within closeness, the limit included. With 2660, 3310 and a closeness of 10
// the differences to Small are 7 and 8, so Small is returned. The map runs in name order, so with
// a wide closeness Large is tried before Medium and Small.
std::string FindPlatenPreset(double horizontal, double vertical, double closeness)
{
    for (const auto& preset : PlatenPresets()) {
        // The unit the table was filled in, so the arguments and closeness must be given in it
        // too.
        const Quantity::QUnit mm(Quantity::Millimetre, Quantity::None);
        if (std::fabs(preset.second.GetHorizontalValue(mm) - horizontal) <= closeness &&
            std::fabs(preset.second.GetVert(mm) - vertical) <= closeness)
            return preset.first;
    }
    // Also the answer when nothing is close, so a caller cannot tell a real match from this
    // fallback.
    return "Large";
}

} // namespace Velbrook

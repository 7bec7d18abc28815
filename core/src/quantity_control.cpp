/*
 * Ties a control to a value held elsewhere: a quantity, one axis of a dimension, a whole
 * dimension, or a set of callbacks. Attaching drops the old binding, sets the lock state, stores
 * the new source and then calls Update or Refresh so that the display starts out current. Direct
 * sources are watched and must report their end, upon which the binding is forgotten; input goes
 * back through SetQuantity or SetDimension. Unit, precision and unit display are read through
 * pointers, which lets many controls follow one shared set of attributes.
 */
#include "core/quantity_control.h"

#include "core/quantity_text.h"

namespace Velbrook {

// ---------------------------------------------------------------------------
// Attributes

QuantityControlAttributes::QuantityControlAttributes()
    : m_unit(Quantity::Inch, Quantity::None), m_nPrecision(4), m_nShowUnit(0), m_pUnit(&m_unit),
      m_pPrecision(&m_nPrecision), m_pShowUnit(&m_nShowUnit)
{
}

// A pointer to the other object's own field is aimed at this object's copy of it, so that the copy
// does not depend on the other's lifetime. A pointer to some third object is kept and goes on
// following it.
QuantityControlAttributes::QuantityControlAttributes(const QuantityControlAttributes& other)
    : Watched<QuantityControlAttributes>(), m_unit(other.m_unit), m_nPrecision(other.m_nPrecision),
      m_nShowUnit(other.m_nShowUnit),
      m_pUnit(other.m_pUnit == &other.m_unit ? &m_unit : other.m_pUnit),
      m_pPrecision(other.m_pPrecision == &other.m_nPrecision ? &m_nPrecision : other.m_pPrecision),
      m_pShowUnit(other.m_pShowUnit == &other.m_nShowUnit ? &m_nShowUnit : other.m_pShowUnit)
{
}

QuantityControlAttributes& QuantityControlAttributes::operator=(const QuantityControlAttributes& other)
{
    if (this == &other)
        return *this;
    m_unit = other.m_unit;
    m_nPrecision = other.m_nPrecision;
    m_nShowUnit = other.m_nShowUnit;
    m_pUnit = other.m_pUnit == &other.m_unit ? &m_unit : other.m_pUnit;
    m_pPrecision = other.m_pPrecision == &other.m_nPrecision ? &m_nPrecision : other.m_pPrecision;
    m_pShowUnit = other.m_pShowUnit == &other.m_nShowUnit ? &m_nShowUnit : other.m_pShowUnit;
    Changed();
    return *this;
}

QuantityControlAttributes& QuantityControlAttributes::Default()
{
    // Never deleted, so pointers that controls hold into it stay usable even while static objects
    // are being destroyed.
    static QuantityControlAttributes* defaults = new QuantityControlAttributes(); // lives until exit
    return *defaults;
}

bool QuantityControlAttributes::SetUnit(int32_t numerator, int32_t denominator, int32_t precision)
{
    const QUnit unit(numerator, denominator);
    bool changed = false;
    if (unit != m_unit) {
        m_unit = unit;
        changed = true;
    }
    // A negative precision means "leave it as it is". Unit and precision share one notification
    // below.
    if (precision >= 0 && precision != m_nPrecision) {
        m_nPrecision = precision;
        changed = true;
    }
    if (changed)
        Changed();
    return changed;
}

void QuantityControlAttributes::UseOwnUnit(const QUnit& unit)
{
    // Compared before the assignment, because m_pUnit may already point at m_unit and the old
    // value would then be lost.
    const bool differs = *m_pUnit != unit;
    m_unit = unit;
    m_pUnit = &m_unit;
    if (differs)
        Changed();
}

void QuantityControlAttributes::UseOwnPrecision(int32_t precision)
{
    const bool differs = *m_pPrecision != precision;
    m_nPrecision = precision;
    m_pPrecision = &m_nPrecision;
    if (differs)
        Changed();
}

void QuantityControlAttributes::UseOwnShowUnit(bool show)
{
    const int32_t value = show ? 1 : 0;
    // Compared as truth values, since the field is an integer and any nonzero number means show.
    const bool differs = (*m_pShowUnit != 0) != show;
    m_nShowUnit = value;
    m_pShowUnit = &m_nShowUnit;
    if (differs)
        Changed();
}

void QuantityControlAttributes::FollowUnit(const QuantityControlAttributes& source)
{
    const bool differs = *m_pUnit != *source.m_pUnit;
    // Copies the source's pointer, not the address of its field. If B follows A and this object
    // follows B, it reads A's field directly and stays with A when B later takes a unit of its
    // own. The owner of that field must outlive this object.
    m_pUnit = source.m_pUnit;
    if (differs)
        Changed();
}

void QuantityControlAttributes::FollowPrecision(const QuantityControlAttributes& source)
{
    const bool differs = *m_pPrecision != *source.m_pPrecision;
    m_pPrecision = source.m_pPrecision;
    if (differs)
        Changed();
}

void QuantityControlAttributes::FollowShowUnit(const QuantityControlAttributes& source)
{
    const bool differs = (*m_pShowUnit != 0) != (*source.m_pShowUnit != 0);
    m_pShowUnit = source.m_pShowUnit;
    if (differs)
        Changed();
}

// ---------------------------------------------------------------------------
// Control

QuantityControl::QuantityControl() : m_attributes(QuantityControlAttributes::Default())
{
    // The copy of the defaults refers to the defaults' values.
    const QuantityControlAttributes& defaults = QuantityControlAttributes::Default();
    // Copying re-aimed pointers to the defaults' own fields at the copy, so they are set back
    // here; later changes to the defaults then reach this control.
    m_attributes.m_pUnit = defaults.m_pUnit;
    m_attributes.m_pPrecision = defaults.m_pPrecision;
    m_attributes.m_pShowUnit = defaults.m_pShowUnit;
    m_attributes.AddWatcher(this);
    // Both objects are watched: a change to the shared defaults is announced by the defaults, not
    // by m_attributes.
    QuantityControlAttributes::Default().AddWatcher(this);
}

QuantityControl::~QuantityControl()
{
    // Done in the body, while the members still exist, so that no update arrives once they are
    // being destroyed.
    Watcher<Quantity>::StopWatchingAll();
    Watcher<Dimension>::StopWatchingAll();
    Watcher<QuantityControlAttributes>::StopWatchingAll();
}

// Handles only the end of a source. The address is compared with the bound quantity or axis, so
// the end of an unrelated one leaves the binding alone.
void QuantityControl::Update(Watched<Quantity>* quantity, bool sourceGoingAway)
{
    if (!sourceGoingAway || !quantity)
        return;
    // The bound quantity or axis goes away: forget it (it cannot be
    // unregistered from any more).
    if (quantity == m_pQuantity || (m_pDimension && m_axisGetter && quantity == &m_axisGetter(*m_pDimension)))
        Detach(false);
}

void QuantityControl::Update(Watched<Dimension>* dimension, bool sourceGoingAway)
{
    if (sourceGoingAway && dimension && dimension == m_pDimension)
        Detach(false);
}

// The sender is unnamed because the control's own attributes and the defaults both call for the
// same full refresh.
void QuantityControl::Update(Watched<QuantityControlAttributes>*, bool sourceGoingAway)
{
    if (!sourceGoingAway)
        Refresh();
}

void QuantityControl::Attach(Quantity* quantity, bool locked)
{
    if (quantity && quantity == m_pQuantity)
        return;
    Detach(true);
    // Comes between dropping the old source and storing the new one, so a refresh set off by the
    // lock change finds nothing bound.
    SetLocked(locked);
    m_pQuantity = quantity;
    if (quantity)
        quantity->AddWatcher(static_cast<Watcher<Quantity>*>(this));
    Update(static_cast<Watched<Quantity>*>(quantity), false);
}

void QuantityControl::Attach(Dimension* dimension, int which, bool locked)
{
    if (dimension && dimension == m_pDimension)
        return;
    Detach(true);
    SetLocked(locked);
    m_pDimension = dimension;
    m_axisGetter = nullptr;
    m_axisSetter = nullptr;
    if (!dimension) {
        Update(static_cast<Watched<Dimension>*>(nullptr), false);
        return;
    }
    // 0 binds the horizontal axis and 1 the vertical one, watching that axis' quantity. Any other
    // number binds the whole dimension and leaves both accessors empty, which marks this case
    // elsewhere.
    switch (which) {
    case 0:
        m_axisGetter = [](Dimension& d) -> Quantity& { return d.GetHorizontal(); };
        m_axisSetter = [](Dimension& d, const Quantity& q) { return d.SetHorizontal(q); };
        break;
    case 1:
        m_axisGetter = [](Dimension& d) -> Quantity& { return d.GetVertical(); };
        m_axisSetter = [](Dimension& d, const Quantity& q) { return d.SetVertical(q); };
        break;
    default:
        dimension->AddWatcher(static_cast<Watcher<Dimension>*>(this));
        Update(static_cast<Watched<Dimension>*>(dimension), false);
        return;
    }
    Quantity& axis = m_axisGetter(*dimension);
    axis.AddWatcher(static_cast<Watcher<Quantity>*>(this));
    Update(static_cast<Watched<Quantity>*>(&axis), false);
}

void QuantityControl::Attach(const GeneralBinding& binding, bool locked)
{
    Detach(true);
    SetLocked(locked);
    // No watcher is registered for callbacks, so a change behind them shows at the next Refresh.
    m_general = binding;
    Refresh();
}

void QuantityControl::Detach(bool unregister)
{
    // The binding is dropped before the display hears of it: whatever the
    // emptied display sets off (a text control applying its new text) must
    // find nothing bound, as the value may be in the middle of its destructor.
    Quantity* quantity = m_pQuantity;
    Dimension* dimension = m_pDimension;
    m_pQuantity = nullptr;
    m_pDimension = nullptr;
    m_axisGetter = nullptr;
    m_axisSetter = nullptr;
    m_general = GeneralBinding();
    if (quantity) {
        if (unregister)
            quantity->RemoveWatcher(static_cast<Watcher<Quantity>*>(this));
        // The cast picks the overload; a bare nullptr would be ambiguous.
        Update(static_cast<Watched<Quantity>*>(nullptr), false);
    } else if (dimension) {
        // The axis choice is already cleared here, so the control unregisters from the dimension
        // and from both axes.
        if (unregister) {
            dimension->RemoveWatcher(static_cast<Watcher<Dimension>*>(this));
            dimension->GetHorizontal().RemoveWatcher(static_cast<Watcher<Quantity>*>(this));
            dimension->GetVertical().RemoveWatcher(static_cast<Watcher<Quantity>*>(this));
        }
        Update(static_cast<Watched<Dimension>*>(nullptr), false);
    }
}

// Null means that no single quantity is bound, which includes a binding to a whole dimension.
Quantity* QuantityControl::GetQuantity() const
{
    if (m_pQuantity)
        return m_pQuantity;
    if (m_pDimension && m_axisGetter)
        return &m_axisGetter(*m_pDimension);
    if (m_general.getQuantity)
        return m_general.getQuantity();
    return nullptr;
}

bool QuantityControl::SetDimension(const Dimension& dimension)
{
    if (!IsBoundToWholeDimension())
        return false;
    *m_pDimension = dimension;
    // The dimension is written even if it is not valid, so false can mean either "not bound" or
    // "stored but invalid".
    return dimension.IsValid();
}

namespace {

std::string LimitMessage(const char* pattern, const Quantity& value, const Quantity& limit)
{
    std::string v, l;
    value.Format(v, true, false);
    limit.Format(l, true, false);
    std::string text = pattern;
    const std::string::size_type p1 = text.find("%1%");
    if (p1 != std::string::npos)
        text.replace(p1, 3, v);
    const std::string::size_type p2 = text.find("%2%");
    if (p2 != std::string::npos)
        text.replace(p2, 3, l);
    return text;
}

} // namespace

bool QuantityControl::SetQuantity(const Quantity& value, bool report)
{
    // A limit without a unit counts as no limit. A value out of range is refused, not clamped, and
    // nothing is written.
    if (!m_minimum.GetUnit().IsNone() && value < m_minimum) {
        if (report)
            m_strError = LimitMessage("%1% is less than the minimum (%2%)", value, m_minimum);
        return false;
    }
    // The comparison has a tolerance: with a maximum of 10 pt, 10.005 pt passes and 10.02 pt is
    // refused.
    if (!m_maximum.GetUnit().IsNone() && !(value <= m_maximum)) {
        if (report)
            m_strError = LimitMessage("%1% is greater than the maximum (%2%)", value, m_maximum);
        return false;
    }
    if (m_pQuantity) {
        *m_pQuantity = value;
        return m_pQuantity->IsValid();
    }
    if (m_pDimension && m_axisSetter)
        return m_axisSetter(*m_pDimension, value);
    if (m_general.setQuantity)
        return m_general.setQuantity(value);
    // Also reached for a whole dimension, which is written through SetDimension instead.
    return false;
}

void QuantityControl::Refresh()
{
    if (Quantity* quantity = GetQuantity()) {
        Update(static_cast<Watched<Quantity>*>(quantity), false);
        return;
    }
    // The result may be null, and passing that on tells the display that nothing is bound.
    Dimension* dimension = m_general.getDimension ? m_general.getDimension() : m_pDimension;
    Update(static_cast<Watched<Dimension>*>(dimension), false);
}

bool QuantityControl::SetLocked(bool locked)
{
    const bool previous = m_bLocked;
    // Stored before the refresh so that the display sees the new state. The old state is returned,
    // which lets a caller restore it.
    m_bLocked = locked;
    if (previous != locked)
        Refresh();
    return previous;
}

} // namespace Velbrook

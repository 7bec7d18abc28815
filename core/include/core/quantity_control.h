// The toolkit-independent half of every control that shows or edits a
// quantity: binding to a quantity, to one axis of a dimension or to a whole
// dimension, following the bound value as a watcher, range checks with their
// messages, and the display attributes (unit, precision, unit name shown),
// which by default follow process-wide defaults.
//
// The toolkit side derives from QuantityControl together with its window
// class, writes the text in Update and parses typed text (ParseQuantity)
// before calling SetQuantity.
#pragma once

#include "core/dimension.h"
#include "core/quantity.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Velbrook {

class QuantityControlAttributes : public Watched<QuantityControlAttributes> {
public:
    typedef Quantity::QUnit QUnit;

    // Inch, precision 4, no unit names; the references point at the own
    // values.
    QuantityControlAttributes();
    // Copies the values and the references (references to the other's own
    // values are pointed at this object's own values).
    QuantityControlAttributes(const QuantityControlAttributes& other);
    QuantityControlAttributes& operator=(const QuantityControlAttributes& other);

    // The process-wide default attributes, which every control follows
    // until it uses a value of its own.
    static QuantityControlAttributes& Default();

    // The effective values (through the references).
    const QUnit& GetUnit() const { return *m_pUnit; }
    int32_t GetPrecision() const { return *m_pPrecision; }
    bool GetShowUnit() const { return *m_pShowUnit != 0; }

    // Stores unit and precision (-1 keeps the precision) in the own values
    // and calls Changed when either changed.  Used on the defaults when the
    // user picks another display unit.
    bool SetUnit(int32_t numerator, int32_t denominator, int32_t precision = -1);
    bool SetUnit(const QUnit& unit, int32_t precision = -1)
    {
        return SetUnit(unit.numerator, unit.denominator, precision);
    }

    // Use a value of one's own: store it, point the reference at it and call
    // Changed when the effective value differs.
    void UseOwnUnit(const QUnit& unit);
    void UseOwnPrecision(int32_t precision);
    void UseOwnShowUnit(bool show);
    // Follow another attributes object (normally the defaults) again.
    void FollowUnit(const QuantityControlAttributes& source);
    void FollowPrecision(const QuantityControlAttributes& source);
    void FollowShowUnit(const QuantityControlAttributes& source);

    // Own values.
    QUnit m_unit;
    int32_t m_nPrecision;
    int32_t m_nShowUnit;
    // References to the effective values.
    const QUnit* m_pUnit;
    const int32_t* m_pPrecision;
    const int32_t* m_pShowUnit;
};

class QuantityControl : public Watcher<Quantity>,
                        public Watcher<Dimension>,
                        public Watcher<QuantityControlAttributes> {
public:
    typedef Quantity::QUnit QUnit;

    // Binding to members of other objects.
    struct GeneralBinding {
        std::function<Quantity*()> getQuantity;
        std::function<bool(const Quantity&)> setQuantity;
        std::function<Dimension*()> getDimension;
    };

    QuantityControl();
    ~QuantityControl() override;
    QuantityControl(const QuantityControl&) = delete;
    QuantityControl& operator=(const QuantityControl&) = delete;

    // The display of a quantity (null: no quantity).  The base only forgets
    // a bound value that goes away; overrides call it for that.
    void Update(Watched<Quantity>* quantity, bool sourceGoingAway) override;
    // Displays the current value.
    virtual void Refresh();
    // Stores the locked flag and answers the previous one; redisplays when it
    // changed.  The toolkit side keeps its window disabled while it is set.
    virtual bool SetLocked(bool locked);
    // Unbinds, unregistering from the bound values when asked.
    virtual void Detach(bool unregister = true);

    // The display of a whole dimension (null: no dimension).  The base only
    // forgets a bound dimension that goes away.
    void Update(Watched<Dimension>* dimension, bool sourceGoingAway) override;
    // The attributes changed: redisplay.
    void Update(Watched<QuantityControlAttributes>* attributes, bool sourceGoingAway) override;

    // Binds a quantity (null: unbound).  Nothing happens for the quantity
    // already bound.
    void Attach(Quantity* quantity, bool locked = false);
    // Binds an axis (0 horizontal, 1 vertical) or the whole dimension (2).
    void Attach(Dimension* dimension, int which, bool locked = false);
    // Binds members of another object through callables.
    void Attach(const GeneralBinding& binding, bool locked = false);

    Quantity* GetQuantity() const;
    Dimension* GetDimension() const { return m_pDimension; }
    bool IsBoundToWholeDimension() const { return m_pDimension && !m_axisGetter; }

    // Assigns a whole bound dimension; answers the given dimension's valid
    // flag, or false when no whole dimension is bound.
    bool SetDimension(const Dimension& dimension);
    // Checks the range and stores an accepted value into the binding.
    bool SetQuantity(const Quantity& value, bool report = true);
    bool CheckRange(const Quantity& value, bool report = true) { return SetQuantity(value, report); }

    bool IsLocked() const { return m_bLocked; }
    bool SetReadOnly(bool readOnly) { return SetLocked(readOnly); }

    // A limit without unit is no limit.
    void SetMinimum(const Quantity& minimum) { m_minimum = minimum; }
    void SetMaximum(const Quantity& maximum) { m_maximum = maximum; }
    const Quantity& GetMinimum() const { return m_minimum; }
    const Quantity& GetMaximum() const { return m_maximum; }
    const std::string& GetErrorText() const { return m_strError; }
    void ClearErrorText() { m_strError.clear(); }

    QuantityControlAttributes& GetAttributes() { return m_attributes; }
    const QUnit& GetDisplayUnit() const { return m_attributes.GetUnit(); }
    int32_t GetPrecision() const { return m_attributes.GetPrecision(); }
    bool GetShowUnit() const { return m_attributes.GetShowUnit(); }

protected:
    Quantity* m_pQuantity = nullptr;
    Dimension* m_pDimension = nullptr;
    std::function<Quantity&(Dimension&)> m_axisGetter;
    std::function<bool(Dimension&, const Quantity&)> m_axisSetter;
    GeneralBinding m_general;
    bool m_bLocked = false;
    Quantity m_minimum;
    Quantity m_maximum;
    std::string m_strError;
    QuantityControlAttributes m_attributes;
};

} // namespace Velbrook

/*
 * Carries a bound quantity or dimension to the text of a control and typed text back to the bound
 * value. The Update methods format a changed value and set the text; Apply parses the text, checks
 * the range and stores the result. Both sides share m_strLastText, the text last shown or applied:
 * equal text ends the work, which stops the two directions from setting each other off in a
 * circle. While the user types, out-of-range values are passed over silently, and Enter or focus
 * loss runs the same step with errors reported.
 */
#include "widgets/quantity_control_model.h"

#include "core/quantity_text.h"

#include <exception>

namespace Velbrook {

// The untranslated separator, which is also the key for its translation. Parsing tries the
// translated form first and then this one, so English input works in any language.
const char* const QuantityControlModel::kBy = " by ";

namespace {

// The unit a quantity is shown in for a display unit: lengths in the display
// length, resolutions per the display length; counts, percentages and plain
// numbers in their own unit (none: always the own unit).
Quantity::QUnit ShownUnit(const Quantity& q, const Quantity::QUnit& display)
{
    const Quantity::QUnit own = q.GetUnit();
    if (display.IsNone() || display == own)
        return own;
    // A resolution as display unit lends its denominator: with dots per cm, a length is shown in
    // cm.
    if (own.IsLength())
        return display.IsLength() ? display : display.IsResolution() ? Quantity::QUnit(display.denominator) : own;
    if (own.IsResolution()) {
        if (display.IsLength())
            return Quantity::QUnit(own.numerator, display.numerator);
        if (display.IsResolution())
            return Quantity::QUnit(own.numerator, display.denominator);
    }
    return own;
}

// The display unit as the default of typed numbers.
Quantity::QUnit DefaultUnitFor(const QuantityControl& control)
{
    return control.GetDisplayUnit();
}

// A limit whose unit is none counts as not set. Both limits belong to the range: from 1 mm to 10
// mm, both 1 mm and 10 mm pass.
bool InRange(const QuantityControl& control, const Quantity& value)
{
    const Quantity& minimum = control.GetMinimum();
    const Quantity& maximum = control.GetMaximum();
    if (!minimum.GetUnit().IsNone() && value < minimum)
        return false;
    if (!maximum.GetUnit().IsNone() && !(value <= maximum))
        return false;
    return true;
}

} // namespace

QuantityControlModel::QuantityControlModel(EnableRule rule) : m_rule(rule) {}

QuantityControlModel::~QuantityControlModel()
{
    m_strLastText.clear();
}

bool QuantityControlModel::IsBound() const
{
    // A general setter alone is enough to count as bound, even without a getter.
    return m_pQuantity || m_pDimension || m_general.getQuantity || m_general.getDimension || m_general.setQuantity;
}

bool QuantityControlModel::EffectiveEnable(bool asked) const
{
    switch (m_rule) {
    case EnableRule::kField:
        // A read-only field stays enabled even when asked to be disabled; only the lock overrides
        // that.
        return (asked || !m_bEditable) && !IsLocked();
    case EnableRule::kLabel:
        return asked;
    case EnableRule::kLocked:
    default:
        return asked && !IsLocked();
    }
}

void QuantityControlModel::SetFieldEditable(bool editable)
{
    if (editable == m_bEditable)
        return;
    // The state has to be stored before the window is told, as SetWindowEditable may lead back
    // here and must then find nothing to change.
    m_bEditable = editable;
    SetWindowEditable(editable);
    QuantityControl::Refresh();
}

// For a text field the result tells whether it was read-only before, so a caller can restore that
// state later.
bool QuantityControlModel::SetLocked(bool locked)
{
    if (m_rule != EnableRule::kField)
        return QuantityControl::SetLocked(locked);
    // A text field is read-only by its editable state.
    const bool previous = !m_bEditable;
    SetFieldEditable(!locked);
    return previous;
}

void QuantityControlModel::Detach(bool unregister)
{
    // Detaching can call Update, which would detach again; the flag breaks that circle. It is
    // reset on an exception as well, since otherwise no later call could detach.
    if (m_bDetaching)
        return;
    m_bDetaching = true;
    try {
        QuantityControl::Detach(unregister);
    } catch (...) {
        m_bDetaching = false;
        throw;
    }
    m_bDetaching = false;
    // With the old text forgotten, the next bound value is shown even if it reads the same as the
    // last one.
    m_strLastText.clear();
}

// ---------------------------------------------------------------------------
// Showing the bound value

void QuantityControlModel::Update(Watched<Quantity>* quantity, bool sourceGoingAway)
{
    if (!quantity || sourceGoingAway) {
        // Unregisters only from a source that stays alive; one that is going away is just let go.
        if (!m_bDetaching && (sourceGoingAway || IsBound()))
            Detach(!sourceGoingAway);
        SetControlText(std::string());
        EnableControl(false);
        return;
    }
    EnableControl(true);
    if (Watcher<Quantity>::GetIgnore())
        return; // the echo of our own write
    const std::string text = FormatQuantityText(*static_cast<Quantity*>(quantity));
    // Setting the text only on a real difference leaves caret and selection in the field alone
    // when the value reads the same.
    if (text != m_strLastText) {
        m_strLastText = text;
        SetControlText(m_strLastText);
    }
}

void QuantityControlModel::Update(Watched<Dimension>* dimension, bool sourceGoingAway)
{
    // Unlike the quantity case, a null dimension only disables the control; its text and binding
    // stay.
    if (!dimension || sourceGoingAway) {
        if (!m_bDetaching && sourceGoingAway)
            Detach(false);
        EnableControl(false);
        return;
    }
    EnableControl(true);
    if (Watcher<Dimension>::GetIgnore())
        return;
    const std::string text = FormatDimensionText(*static_cast<Dimension*>(dimension));
    if (text != m_strLastText) {
        m_strLastText = text;
        SetControlText(m_strLastText);
    }
}

void QuantityControlModel::Update(Watched<QuantityControlAttributes>*, bool sourceGoingAway)
{
    if (sourceGoingAway)
        return;
    // Unit or precision may have changed, so the same value can need a new text and another width.
    QuantityControl::Refresh();
    TextWidthChanged();
}

// ---------------------------------------------------------------------------
// Formatting

std::string QuantityControlModel::FormatQuantityText(const Quantity& quantity) const
{
    std::string out;
    FormatQuantity(quantity, out, true, ShownUnit(quantity, GetDisplayUnit()), GetShowUnit(), GetPrecision(), false);
    return out;
}

std::string QuantityControlModel::FormatDimensionText(const Dimension& dimension) const
{
    const std::string separator = Translate(kBy);
    std::string h, v;
    // Only the vertical part is given the unit setting, so a size reads "210 by 297 mm" and not
    // "210 mm by 297 mm".
    FormatQuantity(dimension.GetHorizontal(), h, true, ShownUnit(dimension.GetHorizontal(), GetDisplayUnit()),
                   false, GetPrecision(), false);
    FormatQuantity(dimension.GetVertical(), v, true, ShownUnit(dimension.GetVertical(), GetDisplayUnit()),
                   GetShowUnit(), GetPrecision(), false);
    return h + separator + v;
}

// Accepts an empty text, a single quantity or a dimension with either separator. The parsed values
// are thrown away.
bool QuantityControlModel::IsShowableText(const std::string& text) const
{
    if (text.empty())
        return true;
    double value = 0;
    Quantity::QUnit unit;
    if (ParseQuantity(text, value, unit) && unit.IsValid())
        return true;
    Dimension dimension;
    return dimension.Parse(text, Translate(kBy)) || dimension.Parse(text, kBy);
}

// ---------------------------------------------------------------------------
// Applying text

bool QuantityControlModel::ParseText(const std::string& text, Quantity& out) const
{
    double value = 0;
    Quantity::QUnit unit = DefaultUnitFor(*this);
    if (!ParseQuantity(text, value, unit, DefaultUnitFor(*this)) || !unit.IsValid())
        return false;
    out = Quantity(value, unit);
    return out.IsValid();
}

void QuantityControlModel::ReportRangeError()
{
    // Without an error text for the control, nothing is said.
    if (!GetErrorText().empty())
        ReportError(GetErrorText());
}

void QuantityControlModel::ChangedDimension(const std::string& text, bool report)
{
    Dimension parsed;
    if (!parsed.Parse(text, DefaultUnitFor(*this), Translate(kBy)) &&
        !parsed.Parse(text, DefaultUnitFor(*this), kBy))
        return;
    if (!parsed.IsValid())
        return;
    const Quantity* axes[2] = {&parsed.GetHorizontal(), &parsed.GetVertical()};
    // Both axes are checked before anything is stored, so a size is never applied by half.
    for (const Quantity* axis : axes) {
        if (!InRange(*this, *axis)) {
            // Returning without remembering the text lets the later pass with report treat it as
            // new and word the error.
            if (!report)
                return;
            m_strLastText = text;
            // No single-axis setter exists for a whole dimension: this only
            // checks and words the error.
            SetQuantity(*axis, true);
            ReportRangeError();
            return;
        }
    }
    m_strLastText = text;
    SetDimension(parsed);
}

void QuantityControlModel::Apply(bool report)
{
    const std::string text = GetControlText();
    if (text == m_strLastText)
        return;
    // The second case has a dimension getter but no way to store a quantity, so the text is
    // dropped without effect.
    if (IsBoundToWholeDimension() || (!GetQuantity() && m_general.getDimension && !m_general.setQuantity)) {
        if (IsBoundToWholeDimension())
            ChangedDimension(text, report);
        return;
    }
    Quantity value;
    if (!ParseText(text, value))
        return; // kept as typed; nothing applied, nothing said
    // With a minimum of 10, typing "15" passes "1" first: that is skipped here, and "15" is
    // applied with the next key.
    if (!report && !InRange(*this, value))
        return; // reported once the user has finished (Enter, focus loss)
    // Remembered before the value is written, so the same text is not applied or reported twice.
    m_strLastText = text;
    if (!CheckRange(value, report) && report)
        ReportRangeError();
}

void QuantityControlModel::Changed()
{
    Apply(true);
}

void QuantityControlModel::ShowBoundValue()
{
    if (IsBound())
        QuantityControl::Refresh();
}

// Runs for each text event, typed or set by code. The guards cover both kinds of binding and end
// with this method, so later changes from elsewhere are shown again.
void QuantityControlModel::OnTextChanged()
{
    // Our own writes must not rewrite the text the user is typing.
    IgnoreGuard<Quantity> quiet(static_cast<Watcher<Quantity>&>(*this));
    IgnoreGuard<Dimension> quietDimension(static_cast<Watcher<Dimension>&>(*this));
    Apply(false);
}

void QuantityControlModel::OnEnter()
{
    Changed();
    // Replaces the typed text with the formatted bound value, which Update held back during
    // typing; after a refused input this is the value still in force.
    ShowBoundValue();
}

void QuantityControlModel::OnFocusLost()
{
    // Just leaving an unbound control applies and reports nothing, whereas Enter always runs
    // Changed().
    if (!IsBound())
        return;
    Changed();
    ShowBoundValue();
}

} // namespace Velbrook

#pragma once
// The text side of a quantity control without its window: what a field or
// label shows for its bound quantity or dimension, what typed text does to
// the bound value, when the window is enabled, and what is reported.
//
// QuantityControlModel adds to QuantityControl (core/quantity_control.h)
// the memory of the text already applied (m_strLastText), formatting in the
// display unit, applying text with its range check, the echo suppression
// while the user types, and the enable rules of the three kinds of control
// (text field, label, list). The window class derives from it together with
// its toolkit control and supplies the few view operations below; the tests
// supply a fake view instead.
//
// Typing: each text change that forms a valid value in range is applied at
// once and the field keeps what the user typed; text that is out of range
// is not reported while typing but once, when the user presses Enter or the
// field loses the focus, after which the field shows the bound value again.
// Text that does not parse (letters, "1e400", "nan", "1/0") is left as typed
// and changes nothing.
//
// Threads: main thread only, like the window it belongs to.

#include <string>

#include "core/quantity_control.h"

namespace Velbrook {

class QuantityControlModel : public QuantityControl {
public:
    // How the window's enabled state follows Enable requests and the
    // read-only flag.
    enum class EnableRule {
        kLocked,  // enabled when asked and not read-only (lists, combos)
        kField,   // text fields: (asked, or not editable) and not read-only
        kLabel,   // labels: exactly as asked
    };

    explicit QuantityControlModel(EnableRule rule = EnableRule::kLocked);
    ~QuantityControlModel() override;

    // ---- view operations (supplied by the window or a test) -------------
    // The control's current text (UTF-8).
    virtual std::string GetControlText() const = 0;
    // Shows a text; false (and nothing shown) when the control refuses it.
    virtual bool SetControlText(const std::string& text) = 0;
    // Enables or disables the window itself.
    virtual void EnableWindow(bool enable) = 0;
    // Sets the field editable or read-only (text fields only).
    virtual void SetWindowEditable(bool /*editable*/) {}
    // Reports a range error to the user.
    virtual void ReportError(const std::string& text) = 0;
    // Translates a fixed text of the control (" by ").
    virtual std::string Translate(const std::string& text) const { return text; }
    // The text width changed: layouts should ask for the size again.
    virtual void TextWidthChanged() {}

    // ---- formatting ------------------------------------------------------
    virtual std::string DimensionToText(const Dimension& dimension) const { return FormatDimensionText(dimension); }
    virtual std::string FormatDimensionText(const Dimension& dimension) const;
    virtual std::string QuantityToText(const Quantity& quantity) const { return FormatQuantityText(quantity); }
    virtual std::string FormatQuantityText(const Quantity& quantity) const;

    // ---- applying text ---------------------------------------------------
    // Applies the control's text to the bound value; out-of-range text is
    // reported through ReportError.
    virtual void Changed();

    // Window events: a text change (typing or pasting), Enter (Return or
    // keypad Enter) and focus loss.
    void OnTextChanged();
    void OnEnter();
    void OnFocusLost();

    // ---- state -----------------------------------------------------------
    const std::string& GetLastText() const { return m_strLastText; }
    EnableRule GetEnableRule() const { return m_rule; }
    bool IsFieldEditable() const { return m_bEditable; }
    // Text fields: editable or read-only; the read-only flag of a field is
    // its editable state (QuantityControl's locked flag stays clear).
    void SetFieldEditable(bool editable);
    // True when bound to a quantity, an axis, a dimension or accessors.
    bool IsBound() const;

    // The enabled state the window should take for an Enable request.
    bool EffectiveEnable(bool asked) const;
    // Enables or disables the window by the control's rule.
    void EnableControl(bool enable) { EnableWindow(EffectiveEnable(enable)); }

    // ---- QuantityControl -------------------------------------------------
    void Update(Watched<Quantity>* quantity, bool sourceGoingAway) override;
    void Update(Watched<Dimension>* dimension, bool sourceGoingAway) override;
    void Update(Watched<QuantityControlAttributes>* attributes, bool sourceGoingAway) override;
    bool SetLocked(bool locked) override;
    void Detach(bool unregister = true) override;

    // True when `text` is empty or reads as a valid quantity with a valid
    // unit (no default unit), or as a dimension "a by b": the texts a text
    // field or label agrees to show.
    bool IsShowableText(const std::string& text) const;

protected:
    // Parses a text in the display unit; false for text that is no finite
    // value with a valid unit.
    bool ParseText(const std::string& text, Quantity& out) const;
    // Applies a whole-dimension text ("a by b") to a whole bound dimension.
    void ChangedDimension(const std::string& text, bool report);
    // Applies the text; range errors are reported only when `report` is set,
    // and text out of range is remembered only then (so that the report
    // comes once, when the user has finished).
    void Apply(bool report);
    // Refreshes the shown text from the bound value after Enter or focus loss.
    void ShowBoundValue();
    // Reports the error text of the last failed range check.
    void ReportRangeError();

    std::string m_strLastText;
    EnableRule m_rule;
    bool m_bEditable = true;
    bool m_bDetaching = false;
    // The separator between the axes of a dimension text, untranslated.
    static const char* const kBy;
};

} // namespace Velbrook

// Fuzz target: the text model of the quantity fields, driven by sequences
// of typed texts, Enter, focus loss, display-unit changes and outside
// writes against a bound length with limits.
//
// Input: lines; the first character of a line is the action, the rest its
// argument: 'T' types (replaces the text), 'E' Enter, 'F' focus loss, 'U'
// display unit (argument byte: unit code, precision, unit names), 'B' an
// outside write of a number (argument text, clamped into the limits), 'R'
// read-only on/off, 'D' detach and bind again.
//
// Checked: the bound value stays finite and within the limits, a range
// error is reported only on Enter or focus loss and at most once each.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/quantity_control.h"
#include "widgets/quantity_control_model.h"

namespace {

using Velbrook::Quantity;

class Field : public Velbrook::QuantityControlModel {
public:
    Field() : QuantityControlModel(EnableRule::kField) {}
    ~Field() override { Detach(); }
    std::string GetControlText() const override { return text; }
    bool SetControlText(const std::string& t) override
    {
        if (!IsShowableText(t))
            return false;
        text = t;
        OnTextChanged();
        return true;
    }
    void EnableWindow(bool) override {}
    void ReportError(const std::string&) override { ++errors; }
    std::string text;
    int errors = 0;
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Velbrook::QuantityControlAttributes& defaults = Velbrook::QuantityControlAttributes::Default();
    defaults.SetUnit(Quantity::Inch, Quantity::None, 4);
    const Quantity minimum(-10.0, Quantity::QUnit(Quantity::Inch));
    const Quantity maximum(100.0, Quantity::QUnit(Quantity::Millimetre));
    Quantity bound(1.0, Quantity::QUnit(Quantity::Inch));
    {
        Field field;
        field.SetMinimum(minimum);
        field.SetMaximum(maximum);
        field.Attach(&bound);
        const std::string input(reinterpret_cast<const char*>(data), size);
        std::size_t start = 0;
        while (start <= input.size()) {
            std::size_t end = input.find('\n', start);
            if (end == std::string::npos)
                end = input.size();
            const std::string line = input.substr(start, end - start);
            start = end + 1;
            if (line.empty())
                continue;
            const std::string argument = line.substr(1);
            const int before = field.errors;
            switch (line[0]) {
            case 'T':
                field.text = argument;
                field.OnTextChanged();
                Check(field.errors == before);
                break;
            case 'E':
                field.OnEnter();
                Check(field.errors <= before + 1);
                break;
            case 'F':
                field.OnFocusLost();
                Check(field.errors <= before + 1);
                break;
            case 'U': {
                const unsigned char b = argument.empty() ? 0 : static_cast<unsigned char>(argument[0]);
                const int units[] = {Quantity::Inch, Quantity::Millimetre, Quantity::Centimetre, Quantity::Point,
                                     Quantity::Pica, Quantity::Foot, Quantity::Metre, Quantity::None};
                defaults.m_nShowUnit = (b >> 7) & 1;
                if (!defaults.SetUnit(units[b & 7], Quantity::None, (b >> 3) & 15))
                    defaults.Changed();
                break;
            }
            case 'B': {
                double v = std::atof(argument.c_str());
                if (!std::isfinite(v) || v < -10.0 || v > 3.9)
                    v = 0;
                bound = Quantity(v, Quantity::QUnit(Quantity::Inch));
                break;
            }
            case 'R':
                field.SetReadOnly(!argument.empty() && argument[0] == '1');
                break;
            case 'D':
                field.Detach();
                field.Attach(&bound);
                break;
            default:
                break;
            }
            Check(std::isfinite(bound.GetValue()));
            Check(bound.IsValid());
            Check(!(bound < minimum) && bound <= maximum);
        }
    }
    defaults.m_nShowUnit = 0;
    defaults.SetUnit(Quantity::Inch, Quantity::None, 4);
    return 0;
}

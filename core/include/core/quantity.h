// A number with a unit of measure: a length, a count, a percentage or a
// resolution (a count per length).  Quantities are observable: every change
// of value or unit notifies their watchers.
#pragma once

#include "core/watched.h"

#include <cstdint>
#include <locale>
#include <string>

namespace Velbrook {

class Quantity : public Watched<Quantity> {
public:
    // Kind codes of a unit's numerator and denominator.
    enum Kind : int32_t {
        None = 0,
        Percent = 1,
        Pixels = 2,
        Lines = 3,
        Metre = 4,
        Centimetre = 5,
        Millimetre = 6,
        Inch = 7,
        Foot = 8,
        Pica = 9,
        Point = 10,
    };

    // A unit: numerator kind over denominator kind (0: nothing divides).
    struct QUnit {
        int32_t numerator;
        int32_t denominator;

        constexpr QUnit() : numerator(None), denominator(None) {}
        constexpr QUnit(int32_t n, int32_t d = None) : numerator(n), denominator(d) {}

        // Every pair except a length over a length.
        constexpr bool IsValid() const { return !(numerator >= Metre && denominator >= Metre); }
        constexpr bool IsNone() const { return numerator == None && denominator == None; }
        constexpr bool IsPercent() const { return numerator == Percent && denominator == None; }
        constexpr bool IsCount() const {
            return numerator >= Percent && numerator <= Lines && denominator == None;
        }
        constexpr bool IsLength() const { return numerator >= Metre && denominator == None; }
        constexpr bool IsResolution() const {
            return numerator >= Percent && numerator <= Lines && denominator >= Metre;
        }
        constexpr bool IsMetric() const {
            return IsResolution() ? (denominator >= Metre && denominator <= Millimetre)
                                  : (numerator >= Metre && numerator <= Millimetre);
        }
        // The length kind: the denominator of a resolution, else the numerator.
        constexpr int32_t LengthKind() const { return IsResolution() ? denominator : numerator; }
        // True when this is not the plain unit `code` (numerator differs or
        // something divides it).
        constexpr bool IsNot(int32_t code) const { return numerator != code || denominator != None; }

        // The count-free (translated) plural name, for unit lists and
        // captions; false when it is empty.
        bool GetName(std::wstring& out, bool longName) const;

        constexpr bool operator==(const QUnit& o) const {
            return numerator == o.numerator && denominator == o.denominator;
        }
        constexpr bool operator!=(const QUnit& o) const { return !(*this == o); }
        constexpr bool operator<(const QUnit& o) const {
            return numerator < o.numerator || (numerator == o.numerator && denominator < o.denominator);
        }

        static const QUnit DotsPerInch;
    };

    // Comparisons of counts are made within this absolute difference.
    static constexpr double CountTolerance = 1e-7;
    // 0.01 point: lengths (and everything but counts and resolutions) closer
    // than this are equal.
    static const Quantity& LengthTolerance();
    // 0.1 dots per inch: resolutions closer than this are equal.
    static const Quantity& ResolutionTolerance();
    // The process-wide zero length (0 inches).
    static const Quantity& Zero();
    // The process-wide default display quantity: 0 inches until changed; its
    // unit is the display unit the user chose.
    static Quantity& DisplayDefault();

    Quantity();
    Quantity(int value, const QUnit& unit);
    Quantity(double value, const QUnit& unit);
    // Parse a text; the valid flag records whether it parsed.
    Quantity(const char* text, const QUnit& defaultUnit);
    Quantity(const std::string& text, const QUnit& defaultUnit);
    Quantity(const wchar_t* text, const QUnit& defaultUnit);
    Quantity(const std::wstring& text, const QUnit& defaultUnit);
    // Copies value, unit and valid flag; watchers and locks are not copied.
    Quantity(const Quantity& other);
    ~Quantity() override = default;

    // Changes nothing when value and unit are equal; otherwise copies value,
    // unit and valid flag and notifies.
    Quantity& operator=(const Quantity& other);

    double GetValue() const { return m_value; }
    const QUnit& GetUnit() const { return m_unit; }

    // Stores the unit only (no notification); answers whether it is valid.
    bool SetUnit(const QUnit& unit);
    bool Set(int value, const QUnit& unit) { return Set(static_cast<double>(value), unit); }
    bool Set(double value, const QUnit& unit);

    bool Parse(const char* text);
    bool Parse(const std::string& text) { return Parse(text.c_str()); }
    bool Parse(const char* text, const QUnit& defaultUnit);
    bool Parse(const std::string& text, const QUnit& defaultUnit) { return Parse(text.c_str(), defaultUnit); }
    bool Parse(const wchar_t* text);
    bool Parse(const std::wstring& text) { return Parse(text.c_str()); }
    bool Parse(const wchar_t* text, const QUnit& defaultUnit);
    bool Parse(const std::wstring& text, const QUnit& defaultUnit) { return Parse(text.c_str(), defaultUnit); }

    // The value expressed in another unit.
    double ValueIn(const QUnit& unit) const;

    bool IsValid() const { return m_bValid && m_unit.IsValid(); }
    bool GetValidFlag() const { return m_bValid; }
    bool IsResolution() const { return m_unit.IsResolution(); }
    bool IsMetric() const { return m_unit.IsMetric(); }
    bool IsCount() const { return m_unit.IsCount(); }
    bool IsLength() const { return m_unit.IsLength(); }
    bool IsPercent() const { return m_unit.IsPercent(); }
    bool IsZero() const { return m_value == 0; }

    // Exchanges value, unit and valid flag; each side notifies only when its
    // own value or unit changed.
    static void Swap(Quantity& a, Quantity& b);
    void Swap(Quantity& other) { Swap(*this, other); }

    Quantity& operator+=(const Quantity& b);
    Quantity& operator-=(const Quantity& b);
    Quantity& operator*=(const Quantity& b);
    Quantity& operator/=(const Quantity& b);

    // Texts (see quantity_text.h for the parser and formatter).
    // English names, in `unit` (none: own unit), default precision.
    std::string ToString(const QUnit& unit, bool withUnit = true) const;
    std::string ToString(bool withUnit = true) const;
    // Translated names, own unit, default precision.
    bool Format(std::string& out, bool withUnit = true, bool longNames = false) const;
    bool FormatWide(std::wstring& out, const QUnit& unit, int precision, bool withUnit = true,
                    bool longNames = false) const;

    // The quantity locale (classic "C" until the program sets another) and
    // the translator of unit names.
    static void SetLocale(const std::locale& locale);
    static std::locale GetLocale();
    class Translator;
    static void SetTranslator(const boost::shared_ptr<Translator>& translator);
    static boost::shared_ptr<Translator> GetTranslator();

private:
    friend class Dimension;
    // Changes the value alone, keeping unit and valid flag, and notifies.
    void ScaleValue(double newValue);
    void NotifyIfChanged(double oldValue, const QUnit& oldUnit);

    double m_value;
    QUnit m_unit;
    bool m_bValid;
};

inline const Quantity::QUnit Quantity::QUnit::DotsPerInch{Quantity::Pixels, Quantity::Inch};

// Units that readers, writers and layouts name often.
namespace Units {
inline constexpr Quantity::QUnit kDpi{Quantity::Pixels, Quantity::Inch};
inline constexpr Quantity::QUnit kInch{Quantity::Inch};
inline constexpr Quantity::QUnit kPixelsPerCm{Quantity::Pixels, Quantity::Centimetre};
} // namespace Units

bool operator==(const Quantity& a, const Quantity& b);
inline bool operator!=(const Quantity& a, const Quantity& b) { return !(a == b); }
bool operator<(const Quantity& a, const Quantity& b);
bool operator<=(const Quantity& a, const Quantity& b);
inline bool operator>(const Quantity& a, const Quantity& b) { return !(a <= b); }
inline bool operator>=(const Quantity& a, const Quantity& b) { return !(a < b); }

Quantity operator+(const Quantity& a, const Quantity& b);
Quantity operator-(const Quantity& a, const Quantity& b);
Quantity operator*(const Quantity& a, const Quantity& b);
Quantity operator/(const Quantity& a, const Quantity& b);
Quantity operator/(const Quantity& a, double x);

// A number from 0 to 1 (up to 0.00001 above 1 is accepted unchanged); other
// values throw std::logic_error.
class Fraction {
public:
    Fraction(double value);
    operator double() const { return m_value; }
    double GetValue() const { return m_value; }

private:
    double m_value;
};

} // namespace Velbrook

// A pair of quantities, horizontal and vertical: a size, a position, a
// resolution such as 1200 x 600 dots per inch.  A dimension watches its two
// axes and is watched itself; operations that change both axes take its lock
// so that its watchers hear of the change once.
#pragma once

#include "core/quantity.h"

#include <map>
#include <string>
#include <vector>

namespace Velbrook {

class Dimension : public Watcher<Quantity>, public Watched<Dimension> {
public:
    typedef Quantity::QUnit QUnit;

    // Holds the dimension's notifications and the shared locks of both axes.
    class MyLock : public Watched<Dimension>::Lock {
    public:
        explicit MyLock(Dimension* target);
        ~MyLock() override;

    private:
        Watched<Quantity>::LockPtr m_horizontalLock;
        Watched<Quantity>::LockPtr m_verticalLock;
    };

    Dimension();
    Dimension(const Dimension& other);
    Dimension(const Quantity& horizontal, const Quantity& vertical);
    explicit Dimension(const Quantity& both);
    Dimension(double value, const QUnit& unit);
    Dimension(double horizontal, double vertical, const QUnit& unit);
    Dimension(double horizontal, const QUnit& horizontalUnit, double vertical, const QUnit& verticalUnit);
    ~Dimension() override;

    // Under the dimension's lock: assigns each axis (each notifies when its
    // value or unit changes), then copies the other's valid flag.
    Dimension& operator=(const Dimension& other);

    Quantity& GetHorizontal() { return m_horizontal; }
    const Quantity& GetHorizontal() const { return m_horizontal; }
    Quantity& GetVertical() { return m_vertical; }
    const Quantity& GetVertical() const { return m_vertical; }
    double GetHorizontalValue(const QUnit& unit) const { return m_horizontal.ValueIn(unit); }
    double GetVert(const QUnit& unit) const { return m_vertical.ValueIn(unit); }
    double GetVerticalValue(const QUnit& unit) const { return m_vertical.ValueIn(unit); }
    bool IsZero() const { return m_horizontal.GetValue() == 0 && m_vertical.GetValue() == 0; }
    bool IsValid() const { return m_bValid; }

    bool SetHorizontal(const Quantity& quantity);
    bool SetVertical(const Quantity& quantity);
    bool SetX(double value, const QUnit& unit);
    bool SetY(double value, const QUnit& unit);
    bool Set(double horizontal, double vertical, const QUnit& unit);
    bool SetUniform(double value, const QUnit& unit);

    // Both axes valid, and either both resolutions or neither.
    bool UpdateValid();

    bool operator==(const Dimension& other) const;
    bool operator!=(const Dimension& other) const { return !(*this == other); }
    // Both axes less than or equal, and not equal.
    bool operator<(const Dimension& other) const;
    // Both axes greater than or equal.
    bool operator>=(const Dimension& other) const;

    Dimension& operator+=(const Dimension& other);
    Dimension& operator-=(const Dimension& other);
    Dimension& operator*=(const Dimension& other);
    Dimension& operator/=(const Dimension& other);
    Dimension& operator*=(const Quantity& q);
    Dimension& operator/=(const Quantity& q);
    // Divides both values (units kept); nothing happens for 1.
    Dimension& operator/=(double divisor);
    // Subtracts a number from both values (units kept); nothing for 0.
    Dimension& operator-=(double amount);
    // Multiplies both values (units and valid flag kept); nothing for 1.
    void Scale(double factor);
    // Each value becomes its whole part after adding 0.5.
    void Round();

    // Texts (see quantity_text.h).
    bool Format(std::string& out, const std::string& separator, bool withUnit = true) const;
    bool FormatAs(std::string& out, const QUnit& unit, int precision, const std::string& separator,
                  bool withUnit = true) const;
    bool FormatAs(std::wstring& out, const QUnit& unit, int precision, const std::wstring& separator,
                  bool withUnit = true) const;
    std::string ToString(const std::string& separator = "x", bool withUnit = true) const;
    std::string ToString(const QUnit& unit, const std::string& separator, int precision, bool withUnit = true) const;
    bool Parse(const std::string& text, const std::string& separator = "x");
    bool Parse(const std::string& text, const QUnit& defaultUnit, const std::string& separator = "x");

    // Watcher<Quantity>: an axis changed.
    void Update(Watched<Quantity>* source, bool sourceGoingAway) override;

    Watched<Dimension>::Lock* NewLock() override;

private:
    void Register();

    Quantity m_horizontal;
    Quantity m_vertical;
    bool m_bValid;
};

Dimension operator*(const Dimension& a, const Dimension& b);
Dimension operator/(const Dimension& a, const Dimension& b);
Dimension operator*(const Dimension& a, const Quantity& b);
Dimension operator/(const Dimension& a, const Quantity& b);

// The process-wide 0 x 0 inches, made on first use.
const Dimension& ZeroDimension();

// Process-wide resolutions in dots per inch.
namespace Resolution {
const Quantity& Dpi150();
const Quantity& Dpi300();
const Quantity& Dpi600();
const Quantity& Dpi1200();
} // namespace Resolution

// One row of the print-mode table that the raster print-file loader reads.
struct PrintModeResolution {
    int32_t m_nMode;
    Dimension m_resolution;
    int32_t m_nFirstCount;
    int32_t m_nSecondCount;
};

// The eight rows, in order.
const std::vector<PrintModeResolution>& PrintModeResolutions();
// The mode number of the first row whose second count and resolution match;
// -1 when none does.
int32_t FindPrintMode(int32_t secondCount, const Dimension& resolution);

// Named platen sizes, in millimetre units, ten times the size in millimetres.
const std::map<std::string, Dimension>& PlatenPresets();
// The name of the preset within `closeness` units of a size given in tenths
// of millimetres on both axes, or "Large" when none is.
std::string FindPlatenPreset(double horizontal, double vertical, double closeness = 3.0);

} // namespace Velbrook

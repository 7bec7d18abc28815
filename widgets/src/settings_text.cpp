/*
 * Converts settings items to configuration text and back. ToText chooses the form by the item's
 * kind; FromText parses by the kind that the item already holds, and leaves the item unchanged
 * when it returns false. The small parsers share that rule: they write their output on success
 * alone and refuse text with something left over. Real numbers use the classic locale, so a file
 * reads the same under another language setting, and integers are limited to 32 signed bits in
 * both directions.
 */
#include "widgets/settings_text.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "core/blob.h"
#include "core/dimension.h"
#include "core/quantity.h"

namespace Velbrook {
namespace SettingsText {
namespace {

// Relies on the order of the enumerators: the length units must lie together between Metre and
// Point.
bool IsLengthKind(int32_t kind) { return kind >= Quantity::Metre && kind <= Quantity::Point; }

template <class List>
std::string JoinNumbers(const List& list)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // Seventeen significant digits are enough to restore a double exactly. The list 1, 2.5 gives
    // "1,2.5", and an empty list gives empty text.
    out.precision(17);
    bool first = true;
    for (const auto& v : list) {
        if (!first)
            out << ',';
        first = false;
        out << v;
    }
    return out.str();
}

std::string FormatReal(double value)
{
    // The "%g" form (six significant digits) with the "C" locale's decimal
    // point whatever the process locale.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    // 0.1234567 becomes "0.123457", and 1234567 becomes "1.23457e+06".
    out.precision(6);
    out << value;
    return out.str();
}

} // namespace

bool ParseReal(const std::string& text, double& out)
{
    if (text.empty() || text.size() > 512)
        return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail())
        return false;
    // Peeking forces the end-of-input flag when nothing is left. "1.5x" and "1.5 " are refused
    // here, while leading white space was already skipped by the extraction.
    in.peek();
    if (!in.eof())
        return false;
    if (!std::isfinite(value))
        return false;
    out = value;
    return true;
}

bool ParseInt32(const std::string& text, long long& out)
{
    if (text.empty() || text.size() > 64)
        return false;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // An unmoved end pointer means no digits were found; a remaining character refuses text such
    // as "12px".
    if (errno != 0 || end == text.c_str() || *end != '\0')
        return false;
    // The range is tested on the wider type, so 2147483648 is refused rather than wrapped.
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    out = value;
    return true;
}

// Accepts exactly these four spellings, with case and spaces significant: "True" is refused.
bool ParseBool(const std::string& text, bool& out)
{
    if (text == "1" || text == "true") {
        out = true;
        return true;
    }
    if (text == "0" || text == "false") {
        out = false;
        return true;
    }
    return false;
}

// Returns false for blobs, for integers outside the 32-bit range and for kinds not listed;
// Settings::Save reports that as an error.
bool ToText(const LogInfo::Item& item, std::string& out)
{
    using Kind = LogInfo::Item::Kind;
    switch (item.Which()) {
    case Kind::kBool:
        out = *item.GetIf<bool>() ? "1" : "0";
        return true;
    case Kind::kInt: {
        const std::int64_t v = *item.GetIf<std::int64_t>();
        if (v < INT32_MIN || v > INT32_MAX)
            return false;
        out = std::to_string(v);
        return true;
    }
    case Kind::kUInt: {
        const std::uint64_t v = *item.GetIf<std::uint64_t>();
        // Unsigned values stop at INT32_MAX too, since FromText reads them through ParseInt32,
        // which accepts no more.
        if (v > static_cast<std::uint64_t>(INT32_MAX))
            return false;
        out = std::to_string(v);
        return true;
    }
    case Kind::kReal:
        out = FormatReal(*item.GetIf<double>());
        return true;
    case Kind::kText:
        out = item.AsString().c_str();
        return true;
    case Kind::kQuantity:
        out = item.GetQuantityPtr()->ToString(true);
        return true;
    case Kind::kDimension:
        out = item.GetDimensionPtr()->ToString("x", true);
        return true;
    case Kind::kTime:
        // Minutes are the smallest unit in this pattern, so seconds are not stored.
        out = LogInfo::TimeText(*item.GetIf<LogInfo::Item::Time>(), "UTC%Y-%m-%dT%H:%MZ");
        return true;
    case Kind::kDuration:
        out = LogInfo::DurationText(*item.GetIf<LogInfo::Item::Duration>());
        return true;
    case Kind::kBlob:
        return false;
    case Kind::kPath:
        out = item.GetIf<LogInfo::Item::Path>()->string();
        return true;
    case Kind::kIntList:
        out = JoinNumbers(*item.GetIf<LogInfo::Item::IntList>());
        return true;
    case Kind::kUIntList:
        out = JoinNumbers(*item.GetIf<LogInfo::Item::UIntList>());
        return true;
    case Kind::kRealList:
        out = JoinNumbers(*item.GetIf<LogInfo::Item::RealList>());
        return true;
    case Kind::kTextList: {
        out.clear();
        bool first = true;
        for (const auto& s : *item.GetIf<LogInfo::Item::TextList>()) {
            if (!first)
                out += ',';
            first = false;
            out += s;
        }
        return true;
    }
    default:
        return false;
    }
}

bool FromText(LogInfo::Item& item, const std::string& text, bool hadDefault)
{
    using Kind = LogInfo::Item::Kind;
    // Without a default there is no kind to follow, so "42" stays the text "42" and is not turned
    // into a number.
    if (!hadDefault) {
        item.SetString(text);
        return true;
    }
    switch (item.Which()) {
    case Kind::kBool: {
        bool v = false;
        if (!ParseBool(text, v))
            return false;
        item = v;
        return true;
    }
    case Kind::kInt: {
        long long v = 0;
        if (!ParseInt32(text, v))
            return false;
        item = static_cast<std::int64_t>(v);
        return true;
    }
    case Kind::kUInt: {
        long long v = 0;
        // ParseInt32 accepts a minus sign, so negative numbers have to be refused before the cast
        // to unsigned.
        if (!ParseInt32(text, v) || v < 0)
            return false;
        item = static_cast<std::uint64_t>(v);
        return true;
    }
    case Kind::kReal: {
        double v = 0;
        if (!ParseReal(text, v))
            return false;
        item = v;
        return true;
    }
    case Kind::kQuantity: {
        if (text.size() > 512)
            return false;
        Quantity q(text, Quantity::QUnit());
        const Quantity::QUnit& unit = q.GetUnit();
        // A length divided by a length, such as metre per metre, is refused even when the quantity
        // itself is valid.
        if (!q.IsValid() || !std::isfinite(q.GetValue()) ||
            (IsLengthKind(unit.numerator) && IsLengthKind(unit.denominator)))
            return false;
        item.SetQuantity(q);
        return true;
    }
    case Kind::kDimension: {
        if (text.size() > 1024)
            return false;
        // Parsed into a local object, so a failure halfway cannot leave the item partly changed.
        Dimension d;
        if (!d.Parse(text, "x"))
            return false;
        item.SetDimension(d);
        return true;
    }
    // Text takes this way, and so do the kinds without a parser above, such as lists, times and
    // paths: the item then holds plain text.
    default:
        item.SetString(text);
        return true;
    }
}

} // namespace SettingsText
} // namespace Velbrook

/*
 * Stores one log value of varying kind per item and turns it into text when asked. Assignments
 * pass through Store, which replaces the value and drops the cached text; AsString later runs
 * TextVisitor over the value and keeps the result together with the format and separator that
 * produced it. Times and durations are held as plain tick counts and become date-time library
 * objects only when they are read, compared or printed. The map functions look items up by key and
 * have a fallback for a missing one.
 */
#include "jobs/loginfo.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <locale>
#include <mutex>
#include <sstream>

#include <boost/date_time/local_time/posix_time_zone.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/date_time/posix_time/posix_time_io.hpp>
#include <boost/format.hpp>

#include "core/blob.h"
#include "core/dimension.h"
#include "core/number_format.h"
#include "core/quantity.h"
#include "core/serialization.h"

namespace Velbrook {
namespace LogInfo {

namespace {

// Used when AsString gets a null separator; an empty separator is kept as given and joins the
// elements directly.
const char kDefaultSeparator[] = ",";
const char kDefaultTimePattern[] = "%Y-%m-%dT%H:%MZ";

std::string Utf8(const std::wstring& text) { return SerializationHelper::NarrowPath(text); }

// Times and durations are kept as tick counts (microseconds); the special
// values have the markers the date-time library uses in its own counts.
constexpr std::int64_t kNegInfinity = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kPosInfinity = std::numeric_limits<std::int64_t>::max();
// The three markers take the lowest and the two highest counts, so no ordinary time or duration
// may use these values.
constexpr std::int64_t kNotADateTime = kPosInfinity - 1;

// The zero point of the stored time counts; TicksOf subtracts it and TimeOf adds it back.
const boost::posix_time::ptime& Epoch() {
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  return epoch;
}

// Call this only for a special value: whatever is not an infinity comes out as not-a-date-time,
// even an ordinary time.
template <class T> std::int64_t SpecialTicks(const T& value) {
  if (value.is_neg_infinity())
    return kNegInfinity;
  if (value.is_pos_infinity())
    return kPosInfinity;
  return kNotADateTime;
}

// One and a half seconds become 1500000.
std::int64_t TicksOf(const boost::posix_time::time_duration& d) {
  return d.is_special() ? SpecialTicks(d) : d.ticks();
}

// The special test comes first because the distance from the epoch has a meaning only for ordinary
// times. One second past the epoch gives 1000000.
std::int64_t TicksOf(const boost::posix_time::ptime& t) {
  return t.is_special() ? SpecialTicks(t) : (t - Epoch()).ticks();
}

// The reverse of SpecialTicks; not_special tells the caller that the number is a real count.
boost::date_time::special_values SpecialOf(std::int64_t ticks) {
  switch (ticks) {
  case kNegInfinity: return boost::date_time::neg_infin;
  case kPosInfinity: return boost::date_time::pos_infin;
  case kNotADateTime: return boost::date_time::not_a_date_time;
  default: return boost::date_time::not_special;
  }
}

// The fourth constructor argument counts ticks, so the whole value can go there with hours,
// minutes and seconds at zero.
boost::posix_time::time_duration DurationOf(std::int64_t ticks) {
  const boost::date_time::special_values special = SpecialOf(ticks);
  if (special != boost::date_time::not_special)
    return boost::posix_time::time_duration(special);
  return boost::posix_time::time_duration(0, 0, 0, ticks);
}

boost::posix_time::ptime TimeOf(std::int64_t ticks) {
  const boost::date_time::special_values special = SpecialOf(ticks);
  if (special != boost::date_time::not_special)
    return boost::posix_time::ptime(special);
  return Epoch() + boost::posix_time::time_duration(0, 0, 0, ticks);
}

// C "%.*g" with 17 digits; "nan" and "inf" with the sign bit shown.
std::string RealText(double x) {
  // NaN and the infinities are spelled out here so that their text doesn't depend on how the C
  // library prints them.
  if (std::isnan(x))
    return std::signbit(x) ? "-nan" : "nan";
  if (std::isinf(x))
    return std::signbit(x) ? "-inf" : "inf";
  char buffer[64];
  // Seventeen significant digits are enough to read the same double back, at the price of texts
  // such as "0.10000000000000001" for 0.1. The longest result is about 24 characters, well within
  // the buffer.
  std::snprintf(buffer, sizeof buffer, "%.*g", 17, x);
  return buffer;
}

// The path in double quotes, with "&" before every '"' and every '&'.
std::string QuotedPath(const Item::Path& path) {
  const std::string text = path.string();
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    // The path a"b&c becomes "a&"b&&c" with its outer quotes. Escaping the "&" too lets a reader
    // tell an escape from a plain character.
    if (c == '"' || c == '&')
      out.push_back('&');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

template <class T>
std::string Formatted(const char* format, const T& value) {
  // Boost.Format throws by default when the format is malformed or doesn't take exactly one
  // argument, and that exception passes through AsString to the caller.
  boost::format f(format);
  f % value;
  return f.str();
}

std::string DurationFormatted(const Item::Duration& d, const char* format) {
  std::ostringstream out;
  // The locale takes ownership of the facet and deletes it with its last copy, so there is no
  // delete here.
  auto* facet = new boost::posix_time::time_facet();
  facet->time_duration_format(format);
  out.imbue(std::locale(std::locale::classic(), facet));
  out << d.Get();
  return out.str();
}

template <class List>
std::string JoinList(const List& list, const std::string& separator) {
  std::string out;
  bool first = true;
  for (const auto& element : list) {
    if (!first)
      out += separator;
    first = false;
    std::ostringstream s;
    // The classic locale keeps digit grouping out: under another global locale 1234567 could print
    // as "1,234,567" and be mistaken for three elements.
    s.imbue(std::locale::classic());
    s << element;
    out += s.str();
  }
  return out;
}

std::string JoinReals(const Item::RealList& list, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i)
      out += separator;
    // Uses the same text as a single real, so list elements keep their 17 digits and the same NaN
    // and infinity spellings.
    out += RealText(list[i]);
  }
  return out;
}

std::string JoinTexts(const Item::TextList& list, const std::string& separator) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i)
      out += separator;
    out += list[i];
  }
  return out;
}

// The text of a value; `format` null or empty gives the default text.
class TextVisitor : public boost::static_visitor<std::string> {
public:
  // An empty format is turned into null here, so the operators need just one test. The separator
  // is held by reference and must outlive the visitor.
  TextVisitor(const char* format, const std::string& separator)
      : m_format(format && *format ? format : nullptr), m_separator(separator) {}

  // The format is ignored for booleans, as it is for quantities, dimensions, blobs and lists.
  std::string operator()(bool v) const { return v ? "true" : "false"; }
  std::string operator()(std::int64_t v) const {
    return m_format ? Formatted(m_format, v) : std::to_string(v);
  }
  std::string operator()(std::uint64_t v) const {
    return m_format ? Formatted(m_format, v) : std::to_string(v);
  }
  std::string operator()(double v) const { return m_format ? Formatted(m_format, v) : RealText(v); }
  std::string operator()(const VarString& v) const {
    return m_format ? Formatted(m_format, v.str()) : v.str();
  }
  std::string operator()(const Owned<Quantity>& v) const {
    std::string out;
    v->Format(out, true, false);
    return out;
  }
  std::string operator()(const Owned<Dimension>& v) const {
    std::string out;
    v->Format(out, " x ", true);
    return out;
  }
  // For a time the format is a strftime pattern with an optional prefix, as TimeText reads it, and
  // not a Boost.Format string.
  std::string operator()(const Item::Time& v) const {
    return TimeText(v, m_format ? m_format : kDefaultTimePattern);
  }
  std::string operator()(const Item::Duration& v) const {
    return m_format ? DurationFormatted(v, m_format) : DurationText(v);
  }
  // Only the size is shown, so binary content does not reach the log text.
  std::string operator()(const Owned<Blob>& v) const {
    return "Buffer of size " + std::to_string(v->GetSize());
  }
  // Quoting happens before formatting, so the quotes and escapes are there with a custom format
  // too, and a field width counts them.
  std::string operator()(const Item::Path& v) const {
    return m_format ? Formatted(m_format, QuotedPath(v)) : QuotedPath(v);
  }
  std::string operator()(const Item::IntList& v) const { return JoinList(v, m_separator); }
  std::string operator()(const Item::UIntList& v) const { return JoinList(v, m_separator); }
  std::string operator()(const Item::RealList& v) const { return JoinReals(v, m_separator); }
  std::string operator()(const Item::TextList& v) const { return JoinTexts(v, m_separator); }

private:
  const char* m_format;
  const std::string& m_separator;
};

} // namespace

// One shared zone object for all times that are made in UTC.
const TimeZonePtr& UtcZone() {
  static const TimeZonePtr zone(new boost::local_time::posix_time_zone("UTC"));
  return zone;
}

// --- Time ----------------------------------------------------------------------

// --- Duration ------------------------------------------------------------------

Duration::Duration(const boost::posix_time::time_duration& duration) : m_ticks(TicksOf(duration)) {}

Duration::operator boost::posix_time::time_duration() const { return DurationOf(m_ticks); }

boost::posix_time::time_duration Duration::Get() const { return DurationOf(m_ticks); }

// Compares through the library type, so special values follow the library's own rules.
bool operator==(const Duration& a, const Duration& b) { return a.Get() == b.Get(); }

// --- Time ----------------------------------------------------------------------

Item::Time::Time() : m_utc(kNotADateTime) {}

// The time must already be in UTC; the zone is stored beside it and converts nothing.
Item::Time::Time(const boost::posix_time::ptime& utc, const TimeZonePtr& zone)
    : m_utc(TicksOf(utc)), m_zone(zone) {}

void Item::Time::SetNow() {
  m_utc = TicksOf(boost::posix_time::microsec_clock::universal_time());
  m_zone = UtcZone();
}

boost::posix_time::ptime Item::Time::GetUtc() const { return TimeOf(m_utc); }

bool Item::Time::IsSpecial() const { return SpecialOf(m_utc) != boost::date_time::not_special; }

// The zone takes no part: two times at the same UTC instant are equal even when their zones
// differ.
bool operator==(const Item::Time& a, const Item::Time& b) { return a.GetUtc() == b.GetUtc(); }

std::string TimeText(const Item::Time& time, const char* pattern) {
  if (!pattern)
    pattern = kDefaultTimePattern;
  std::string strftimePattern;
  bool utc = false;
  // A pattern that starts with "%" is used whole and shown in local time. Otherwise the text
  // before the first "%" is dropped and serves only as a switch: "UTC %H:%M" prints "%H:%M" in
  // UTC, while any other prefix leaves local time.
  if (pattern[0] == '%') {
    strftimePattern = pattern;
  } else {
    const char* percent = std::strchr(pattern, '%');
    // Without a "%" there is nothing to format with, so the C library's standard date and time
    // form is used.
    strftimePattern = percent ? percent : "%c";
    utc = std::strncmp(pattern, "UTC", 3) == 0;
  }
  if (time.IsSpecial())
    return "";

  // Whole seconds since 1970, rounded down (the fraction is not shown).
  static const boost::posix_time::ptime epoch(boost::gregorian::date(1970, 1, 1));
  const long long ticks = (time.GetUtc() - epoch).ticks();
  const long long perSecond = boost::posix_time::time_duration::ticks_per_second();
  long long secs = ticks / perSecond;
  // Division truncates toward zero, which is up for times before 1970. For -1500000 ticks it gives
  // -1 with remainder -500000, and the step down makes it -2.
  if (ticks % perSecond < 0)
    --secs;
  const std::time_t whole = static_cast<std::time_t>(secs);
  std::tm fields{};
  // The _r forms fill the local struct, so threads formatting times together don't share the C
  // library's static buffer.
  if (utc ? !gmtime_r(&whole, &fields) : !localtime_r(&whole, &fields))
    return "";

  std::wstring widePattern;
  widePattern.reserve(strftimePattern.size());
  // Going through unsigned char keeps bytes above 127 from being sign-extended into wrong wide
  // characters.
  for (unsigned char c : strftimePattern)
    widePattern.push_back(static_cast<wchar_t>(c));
  wchar_t buffer[128];
  const std::size_t n = std::wcsftime(buffer, 128, widePattern.c_str(), &fields);
  // Zero means that the text did not fit in 128 characters or was empty; the buffer can't be
  // relied on then.
  if (n == 0)
    return "";
  return Utf8(std::wstring(buffer, n));
}

std::string DurationText(const Item::Duration& wrapped) {
  const boost::posix_time::time_duration duration = wrapped;
  if (duration.is_special())
    return boost::posix_time::to_simple_string(duration);
  const long long u = duration.total_microseconds();
  // Hours are not wrapped into days: 25 hours print as "25:00:00".
  const long long hours = u / 3600000000LL;
  const long long minutes = (u / 60000000LL) % 60;
  const long long seconds = (u / 1000000LL) % 60;
  char buffer[64];
  // The largest unit that isn't zero picks the form: 3725 seconds give "1:02:05" and 65 seconds
  // give "1:05". Both forms drop the fraction of a second.
  if (hours != 0) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", hours, minutes, seconds);
  } else if (minutes != 0) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", minutes, seconds);
  } else {
    // Under a minute the fraction is kept: 5250000 microseconds become 5.25 before formatting.
    const double x = static_cast<double>(u % 1000000LL) / 1000000.0 + static_cast<double>(seconds);
    FormatDouble(buffer, sizeof buffer, x, 2);
  }
  return buffer;
}

// --- Item -------------------------------------------------------------------------

Item::Item() : m_value(false) {}
Item::Item(const Item& other) = default;
// The format and separator go along with the text, because AsString reuses a cached text only when
// both match the request.
Item::Item(Item&& other) noexcept
    : m_value(std::move(other.m_value)), m_text(std::move(other.m_text)),
      m_format(other.m_format), m_separator(other.m_separator) {}
Item& Item::operator=(const Item& other) {
  if (this != &other) {
    m_value = other.m_value;
    m_text = other.m_text;
    m_format = other.m_format;       // re-registered when the registries differ
    m_separator = other.m_separator;
  }
  return *this;
}
Item& Item::operator=(Item&& other) noexcept {
  if (this != &other) {
    m_value = std::move(other.m_value);
    m_text = std::move(other.m_text);
    m_format = other.m_format;
    m_separator = other.m_separator;
  }
  return *this;
}
Item::~Item() = default;

// An empty VarString marks the cache as unfilled for HasCachedText. The old format and separator
// may stay, since the next AsString overwrites them. Code that changes m_value without going
// through Store must call this, or readers get the old text.
void Item::Changed() { m_text = VarString(); }

// The one path for the assignments below. It takes no lock, so an item must not be assigned while
// another thread reads it.
template <class T> Item& Item::Store(T&& value) {
  m_value = std::forward<T>(value);
  Changed();
  return *this;
}

Item& Item::operator=(bool value) { return Store(value); }
// The signed types are all widened to the 64-bit alternative, so readers have one signed kind to
// deal with.
Item& Item::operator=(int value) { return Store(static_cast<std::int64_t>(value)); }
Item& Item::operator=(long value) { return Store(static_cast<std::int64_t>(value)); }
Item& Item::operator=(long long value) { return Store(static_cast<std::int64_t>(value)); }
// Unsigned values keep their own kind, so numbers above the signed 64-bit maximum are not turned
// negative.
Item& Item::operator=(unsigned int value) { return Store(static_cast<std::uint64_t>(value)); }
Item& Item::operator=(unsigned long value) { return Store(static_cast<std::uint64_t>(value)); }
Item& Item::operator=(unsigned long long value) { return Store(static_cast<std::uint64_t>(value)); }
Item& Item::operator=(double value) { return Store(value); }
// Null is stored as an empty text. Without this overload a string literal would convert to bool
// and be stored as true.
Item& Item::operator=(const char* text) {
  return Store(VarString(text ? text : "", VarString::COPY));
}
Item& Item::SetString(const std::string& text) { return Store(VarString(text, VarString::COPY)); }
Item& Item::operator=(const RegisteredString<char>& text) { return Store(VarString(text)); }
Item& Item::operator=(const VarString& text) { return Store(text); }
Item& Item::SetQuantity(const Quantity& quantity) {
  // A fresh copy: value, unit and valid flag, no watchers.
  return Store(Owned<Quantity>(quantity));
}
Item& Item::SetDimension(const Dimension& dimension) { return Store(Owned<Dimension>(dimension)); }
Item& Item::operator=(const Time& time) { return Store(time); }
Item& Item::SetTime(const boost::posix_time::ptime& utc, const TimeZonePtr& zone) {
  return Store(Time(utc, zone));
}
Item& Item::SetTimeNow() {
  Time now;
  now.SetNow();
  return Store(now);
}
Item& Item::operator=(const Duration& duration) { return Store(duration); }
Item& Item::operator=(const Blob& blob) { return Store(Owned<Blob>(blob)); }
Item& Item::SetPath(const Path& path) { return Store(path); }
Item& Item::operator=(const IntList& list) { return Store(list); }
Item& Item::operator=(const UIntList& list) { return Store(list); }
Item& Item::operator=(const RealList& list) { return Store(list); }
Item& Item::operator=(const TextList& list) { return Store(list); }

// The pointer form of boost::get gives null for another kind instead of throwing. The result
// points into the item, so don't use it after the item changes.
const Quantity* Item::GetQuantityPtr() const {
  const auto* p = boost::get<Owned<Quantity>>(&m_value);
  return p ? p->get() : nullptr;
}
const Dimension* Item::GetDimensionPtr() const {
  const auto* p = boost::get<Owned<Dimension>>(&m_value);
  return p ? p->get() : nullptr;
}
const Blob* Item::GetBlobPtr() const {
  const auto* p = boost::get<Owned<Blob>>(&m_value);
  return p ? p->get() : nullptr;
}

// False means that the item holds another kind, and `out` is then untouched. True says only that
// the kind matched, not that `out` changed.
bool Item::GetQuantity(Quantity& out) const {
  const Quantity* q = GetQuantityPtr();
  if (!q)
    return false;
  // Exact comparison: only a different value or unit changes `out`.
  if (out.GetValue() != q->GetValue() || out.GetUnit() != q->GetUnit())
    out = *q;
  return true;
}

bool Item::GetDimension(Dimension& out) const {
  const Dimension* d = GetDimensionPtr();
  if (!d)
    return false;
  out = *d;
  return true;
}

// Nothing is converted: a text that looks like a time still gives false.
bool Item::GetTime(Time& out) const {
  const Time* t = GetIf<Time>();
  if (!t)
    return false;
  out = *t;
  return true;
}

// These static forms treat a null item as a failed read, so a look-up result can be passed on
// untested.
bool Item::GetQuantity(const Item* item, Quantity& out) { return item && item->GetQuantity(out); }
bool Item::GetDimension(const Item* item, Dimension& out) {
  return item && item->GetDimension(out);
}
bool Item::GetTime(const Item* item, Time& out) { return item && item->GetTime(out); }
bool TryGetDimension(const Item* item, Dimension& out) { return Item::GetDimension(item, out); }

bool Item::HasCachedText() const { return !(m_text.IsRegistered() && m_text.GetRegistered().IsNull()); }

const VarString& Item::AsString(const char* format, const char* separator) const {
  // A job's log records are read by other threads while the job formats its
  // own log lines (the log window, the test of a running job): the cached
  // text is filled under one lock, and an existing one is replaced only when
  // the text itself differs (another format or list separator), so a text
  // handed out stays as it was.
  static std::mutex cacheLock;
  // One lock serves all items and is not recursive, so nothing the visitor calls may ask an item
  // for its text in turn.
  std::lock_guard<std::mutex> hold(cacheLock);
  const bool noFormat = !format || !*format;
  const char* sep = separator ? separator : kDefaultSeparator;
  const bool cached = HasCachedText();
  if (cached) {
    // An empty m_format stands for the default text, so null and "" as format hit the same cache
    // entry.
    const bool formatMatches = noFormat ? m_format.empty() : m_format == format;
    if (formatMatches && m_separator == sep)
      return m_text;
  }
  // Named so that it outlives the visitor, which holds only a reference to it.
  const std::string separatorText(sep);
  std::string text = boost::apply_visitor(TextVisitor(noFormat ? nullptr : format, separatorText), m_value);
  // Both are updated even when the text turns out the same, so that the next equal request hits
  // the cache. A list of 1 and 2 gives "1,2" by default and "1;2" for ";", but the integer 5 gives
  // "5" for both and keeps its old text.
  m_separator = sep;
  m_format = noFormat ? "" : format;
  if (!cached || text != m_text.c_str())
    m_text = VarString(text, VarString::COPY);
  return m_text;
}

// A default item holds the boolean false, so it reads as a real value and not as a missing one.
const Item& EmptyItem() {
  static const Item empty;
  return empty;
}

// --- Map --------------------------------------------------------------------------

const Item* Map::FindItem(const Key& key) const {
  const auto it = m_items.find(key);
  return it == m_items.end() ? nullptr : &it->second;
}

// A missing key can't be told from a stored false here; use FindItem where that matters.
const Item& Map::GetItem(const Key& key) const {
  const Item* item = FindItem(key);
  return item ? *item : EmptyItem();
}

// Tests for the missing key itself, since EmptyItem would not give "". Lists are joined with the
// default separator.
const char* Map::GetString(const Key& key, const char* format) const {
  const Item* item = FindItem(key);
  if (!item)
    return "";
  return item->AsString(format, nullptr).c_str();
}

} // namespace LogInfo
} // namespace Velbrook

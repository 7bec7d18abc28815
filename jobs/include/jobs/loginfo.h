#pragma once
// Typed log records.
//
// A LogInfo::Map is a record of named, typed fields: the body of every log
// record, the information block of every job, the tables of saved job files
// and the value store of the program settings. Each field is a LogInfo::Item
// holding one value of fifteen kinds, plus a cache of its last text form.
//
// Archive forms (any of the three archive kinds; job files use XML):
//   Map   (version 1) "map": count, item_version, then per field "item" with
//         "first" (the key, "String") and "second" (the item);
//   Item  (version 1) "item": "which" (0..14) and "value"; version 0 held a
//         bare UTC date-time as alternative 7;
//   Time  (version 1) "local_date_time": the UTC date-time as text
//         ("2017-Mar-09 14:03:27.500000").
// The serialize bodies are compiled once (loginfo_archive.cpp) for every
// archive the program uses; see "core/archives.h".

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/serialization/version.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/variant/get.hpp>
#include <boost/variant/variant.hpp>

#include "core/registered_string.h"

// The date-time types appear here only by name: a file that makes or reads
// times and durations includes <boost/date_time/posix_time/posix_time_types.hpp>
// (and the local_time headers for zones) itself.
namespace boost {
namespace posix_time {
class ptime;
class time_duration;
} // namespace posix_time
namespace date_time {
template <typename time_type, typename CharT> class time_zone_base;
} // namespace date_time
} // namespace boost

namespace Velbrook {

class Quantity;
class Dimension;
class Blob;

namespace LogInfo {

using TimeZone = boost::date_time::time_zone_base<boost::posix_time::ptime, char>;
using TimeZonePtr = boost::shared_ptr<TimeZone>;

// The process-wide zone of every time the program makes: the POSIX zone
// "UTC" (no offset, no daylight saving). Created on first use.
const TimeZonePtr& UtcZone();

// A span of time (boost::posix_time::time_duration, into which it converts
// and from which it is made implicitly), kept as its tick count.
class Duration {
public:
  // Zero.
  Duration() = default;
  Duration(const boost::posix_time::time_duration& duration);
  operator boost::posix_time::time_duration() const;
  boost::posix_time::time_duration Get() const;

  friend bool operator==(const Duration& a, const Duration& b);
  friend bool operator!=(const Duration& a, const Duration& b) { return !(a == b); }

private:
  std::int64_t m_ticks = 0; // microseconds, or a special value's marker
};

// A value held through an owning pointer, so that large alternatives do not
// make every item large. Copies are new objects assigned from the original
// (a blob's copy shares its immutable bytes and keeps its source).
template <class T>
class Owned {
public:
  Owned() : m_p(new T()) {}
  explicit Owned(const T& value) : m_p(new T()) { *m_p = value; }
  Owned(const Owned& other) : m_p(new T()) { *m_p = *other.m_p; }
  Owned(Owned&& other) noexcept = default;
  Owned& operator=(const Owned& other) {
    if (this != &other) {
      std::unique_ptr<T> copy(new T());
      *copy = *other.m_p;
      m_p = std::move(copy);
    }
    return *this;
  }
  Owned& operator=(Owned&& other) noexcept = default;
  ~Owned() = default;

  T& operator*() const { return *m_p; }
  T* operator->() const { return m_p.get(); }
  T* get() const { return m_p.get(); }

private:
  std::unique_ptr<T> m_p;
};

class Item {
public:
  // One moment: a UTC date and time of day (microseconds) and the zone it
  // belongs to.
  class Time {
  public:
    // Not a date-time, no zone.
    Time();
    Time(const boost::posix_time::ptime& utc, const TimeZonePtr& zone);

    // The present moment in UTC (microsecond clock), zone UtcZone().
    void SetNow();

    boost::posix_time::ptime GetUtc() const;
    const TimeZonePtr& GetZone() const { return m_zone; }
    bool IsSpecial() const;

    friend bool operator==(const Time& a, const Time& b);
    friend bool operator!=(const Time& a, const Time& b) { return !(a == b); }

    template <class Archive> void serialize(Archive& ar, const unsigned int version);

  private:
    std::int64_t m_utc; // microseconds since 1970 UTC, or a special value's marker
    TimeZonePtr m_zone;
  };

  using Duration = LogInfo::Duration;
  using Path = boost::filesystem::path;
  using IntList = std::vector<std::int64_t>;
  using UIntList = std::vector<std::uint64_t>;
  using RealList = std::vector<double>;
  using TextList = std::vector<std::string>;

  // The alternatives; the index is stored in archives and must not change.
  enum Kind {
    kBool = 0,
    kInt = 1,
    kUInt = 2,
    kReal = 3,
    kText = 4,
    kQuantity = 5,
    kDimension = 6,
    kTime = 7,
    kDuration = 8,
    kBlob = 9,
    kPath = 10,
    kIntList = 11,
    kUIntList = 12,
    kRealList = 13,
    kTextList = 14,
    kKindCount = 15
  };

  using Value = boost::variant<bool, std::int64_t, std::uint64_t, double, VarString, Owned<Quantity>,
                               Owned<Dimension>, Time, Duration, Owned<Blob>, Path, IntList,
                               UIntList, RealList, TextList>;

  // Alternative 0, false; no cached text.
  Item();
  Item(const Item& other);
  Item(Item&& other) noexcept;
  Item& operator=(const Item& other);
  Item& operator=(Item&& other) noexcept;
  ~Item();

  // Setters: each replaces the value and marks the cached text absent.
  Item& operator=(bool value);
  Item& operator=(int value);
  Item& operator=(long value);
  Item& operator=(long long value);
  Item& operator=(unsigned int value);
  Item& operator=(unsigned long value);
  Item& operator=(unsigned long long value);
  Item& operator=(double value);
  Item& operator=(const char* text);                     // plain text
  Item& SetString(const std::string& text);              // plain text
  Item& operator=(const RegisteredString<char>& text);   // registered text
  Item& operator=(const VarString& text);
  Item& SetQuantity(const Quantity& quantity);
  Item& SetDimension(const Dimension& dimension);
  Item& operator=(const Time& time);
  Item& SetTime(const boost::posix_time::ptime& utc, const TimeZonePtr& zone);
  Item& SetTimeNow();
  Item& operator=(const Duration& duration);
  Item& operator=(const Blob& blob);
  // Paths keep their own separators ("/" here).
  Item& SetPath(const Path& path);
  Item& operator=(const IntList& list);
  Item& operator=(const UIntList& list);
  Item& operator=(const RealList& list);
  Item& operator=(const TextList& list);

  // The alternative held (Kind).
  int Which() const { return m_value.which(); }
  const Value& GetValue() const { return m_value; }

  // Typed access: null when the item holds another alternative.
  template <class T> const T* GetIf() const { return boost::get<T>(&m_value); }
  const Quantity* GetQuantityPtr() const;
  const Dimension* GetDimensionPtr() const;
  const Blob* GetBlobPtr() const;

  // Getters: false (out untouched) when the item holds another kind.
  // GetQuantity changes `out` (and notifies its watchers) only when the
  // value or the unit differ.
  bool GetQuantity(Quantity& out) const;
  bool GetDimension(Dimension& out) const;
  bool GetTime(Time& out) const;
  // The same for an item that may be null.
  static bool GetQuantity(const Item* item, Quantity& out);
  static bool GetDimension(const Item* item, Dimension& out);
  static bool GetTime(const Item* item, Time& out);

  // The value's text: the default text, or with `format` the formatted text
  // (Boost.Format for numbers, texts and paths; a strftime pattern for
  // times; a duration pattern for durations). Lists are joined by
  // `separator` ("," when null). The result is cached: the reference stays
  // valid until the item changes or the next AsString call. A format the
  // format library rejects throws its error (nothing is cached then).
  const VarString& AsString(const char* format = nullptr, const char* separator = nullptr) const;

  // True when a cached text is present.
  bool HasCachedText() const;

  template <class Archive> void serialize(Archive& ar, const unsigned int version);

private:
  void Changed();
  template <class T> Item& Store(T&& value);

  Value m_value;
  mutable VarString m_text;                   // unset registered string: absent
  mutable RegisteredString<char> m_format;    // format of the cached text
  mutable RegisteredString<char> m_separator; // separator of the cached text
};

// GetDimension for an item that may be null.
bool TryGetDimension(const Item* item, Dimension& out);

// The process-wide empty item (alternative 0, false): what look-ups answer
// for a missing field.
const Item& EmptyItem();

class Map {
public:
  using Key = RegisteredString<char>;
  using Items = std::map<Key, Item, Key::PointerLess>;
  using iterator = Items::iterator;
  using const_iterator = Items::const_iterator;
  using value_type = Items::value_type;

  Map() = default;
  // A map holding the default fields with "_Level" set to `level` (defined
  // with the log records' default fields).
  explicit Map(int level);

  // The item under key, inserted as a default item when absent.
  Item& operator[](const Key& key) { return m_items[key]; }
  Item& operator[](const char* key) { return m_items[Key(key)]; }

  // The item, or EmptyItem() when absent; never inserts.
  const Item& GetItem(const Key& key) const;
  // Null when absent.
  const Item* FindItem(const Key& key) const;
  // The characters of the item's text with that format (no separator), or
  // "" when absent; never inserts. Valid as long as AsString says.
  const char* GetString(const Key& key, const char* format = nullptr) const;

  bool Has(const Key& key) const { return m_items.count(key) != 0; }
  std::size_t erase(const Key& key) { return m_items.erase(key); }
  iterator erase(const_iterator it) { return m_items.erase(it); }
  void clear() { m_items.clear(); }
  std::size_t size() const { return m_items.size(); }
  bool empty() const { return m_items.empty(); }
  iterator begin() { return m_items.begin(); }
  iterator end() { return m_items.end(); }
  const_iterator begin() const { return m_items.begin(); }
  const_iterator end() const { return m_items.end(); }
  iterator find(const Key& key) { return m_items.find(key); }
  const_iterator find(const Key& key) const { return m_items.find(key); }

  const Items& GetItems() const { return m_items; }

  template <class Archive> void serialize(Archive& ar, const unsigned int version);

private:
  Items m_items;
};

// Text of a time with a pattern: a pattern beginning with "%" is a strftime
// pattern shown in local time; otherwise the text before the first "%" names
// the zone ("UTC..." shows UTC, anything else local time) and the rest is the
// pattern ("%c" when there is no "%"). Local time uses the zone's offset at
// the time's own instant. Special times and texts longer than 127 characters
// give "".
std::string TimeText(const Item::Time& time, const char* pattern);

// Default text of a duration: "h:mm:ss", "m:ss", or the seconds with two
// significant digits ("5.3", ".5", "0").
std::string DurationText(const Item::Duration& duration);

} // namespace LogInfo
} // namespace Velbrook

BOOST_CLASS_VERSION(Velbrook::LogInfo::Map, 1)
BOOST_CLASS_VERSION(Velbrook::LogInfo::Item, 1)
BOOST_CLASS_VERSION(Velbrook::LogInfo::Item::Time, 1)

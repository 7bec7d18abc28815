/*
 * Checks log items and maps: which kind each assigned value becomes, how it prints with and
 * without a format, when its text is cached, and how it survives archiving. The archive tests wrap
 * a map in a small file type, save it in three archive kinds, load it into a fresh object and
 * compare kinds and texts. Others edit the saved XML before loading, to cover older forms and
 * damaged input, where a failed load must leave the target map as it was. Time tests change the
 * process-wide TZ variable through a guard, so they must not run beside other threads that use
 * local time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>
#include <boost/format.hpp>

#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "core/archives.h"
#include "core/blob.h"
#include "core/dimension.h"
#include "core/quantity.h"
#include "core/serialization.h"
#include "core/serialization_impl.h"
#include "jobs/loginfo.h"
#include "jobs/store_xml.h"

// This file's own names: test files are compiled together in batches.
namespace loginfo_test {

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;
using namespace Velbrook;
using LogInfo::Item;
using LogInfo::Map;
using Velbrook::SerializationHelper::ArchiveType;

namespace {

// A settings file holding one record, as job log files hold them.
struct RecordFile : public SerializationHelper::Mixin<RecordFile> {
  // "log" is the root element of the XML form; the hand-written archive and the direct LoadXml
  // calls below must use the same name.
  RecordFile() : SerializationHelper::Mixin<RecordFile>("log") {}
  Map map;
  template <class Archive> void serialize(Archive& ar, const unsigned int) {
    ar& boost::serialization::make_nvp("Attributes", map);
  }
};

} // namespace
} // namespace loginfo_test

// Stands at global scope with the type named in full, which is why the namespaces are closed
// before it and opened again after it.
VELBROOK_SERIALIZATION_INSTANTIATE(loginfo_test::RecordFile)

namespace loginfo_test {
namespace {

// Sets TZ for one test and restores it afterwards.
class ZoneGuard {
public:
  // The old value is copied before setenv runs, because the pointer from getenv may be invalid
  // once the variable changes.
  explicit ZoneGuard(const char* zone) {
    const char* old = std::getenv("TZ");
    m_had = old != nullptr;
    if (old)
      m_old = old;
    setenv("TZ", zone, 1);
    // Makes the C library take up the new TZ at once, for functions that need not read it
    // themselves.
    tzset();
  }
  ~ZoneGuard() {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  // Tells a TZ that was set but empty apart from one that was not set, so that the destructor
  // restores the right state.
  bool m_had = false;
  std::string m_old;
};

// Returns a copy, because the item caches its text and a later call with another format or
// separator replaces it.
std::string Text(const Item& item, const char* format = nullptr, const char* sep = nullptr) {
  return item.AsString(format, sep).str();
}

// The text is read as UTC, whatever TZ says.
Item::Time TimeAt(const char* text) { return Item::Time(pt::time_from_string(text), LogInfo::UtcZone()); }

fs::path TempDir() {
  // Each percent sign becomes a random hexadecimal digit, so runs side by side get different
  // directories.
  fs::path dir = fs::temp_directory_path() / fs::unique_path("velbrook-log-%%%%%%%%");
  fs::create_directories(dir);
  return dir;
}

// Opened as binary so that archive bytes come back unchanged. A missing or empty file gives an
// empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p.string(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  // Truncation matters because tests reuse a path: a shorter text must not keep the tail of the
  // longer one. The stream closes on return, so the bytes are flushed before a load opens the
  // file.
  std::ofstream out(p.string(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

// One item of every kind.
Map EveryKind() {
  // Sixteen fields cover the fifteen kinds, 0 to 14; text appears twice, once plain and once
  // registered, since both are the same kind. Tests rely on details here, such as the count of 16
  // and the two lists of three elements.
  Map m;
  m["bool"] = true;
  m["int"] = -42;
  // Too large for a signed 64-bit integer, so it would be lost if unsigned values were archived as
  // signed.
  m["uint"] = std::numeric_limits<std::uint64_t>::max();
  m["real"] = 0.1;
  m["plain"] = "plain <text> & \"quotes\"";
  m["registered"] = RegisteredString<char>("registered text");
  m["quantity"].SetQuantity(Quantity(12.5, Quantity::QUnit(Quantity::Millimetre)));
  m["dimension"].SetDimension(Dimension(300, 600, Quantity::QUnit(Quantity::Pixels, Quantity::Inch)));
  m["time"] = TimeAt("2017-03-09 14:03:27.5");
  m["duration"] = pt::hours(1) + pt::minutes(2) + pt::seconds(5) + pt::microseconds(7);
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the \x02 escape. The size leaves out the terminator: 3 + 6 + 1 = 10 bytes.
  const char bytes[] = "\x00\x01\x02" "binary\xff";
  m["blob"] = Blob(sizeof bytes - 1, bytes, "thumb.png");
  m["path"].SetPath(fs::path("/work/caf\xC3\xA9/a&b.txt"));
  m["ints"] = Item::IntList{1, -2, 3};
  m["uints"] = Item::UIntList{7, 8};
  m["reals"] = Item::RealList{1.5, -0.25};
  m["texts"] = Item::TextList{"a", "", "c d"};
  return m;
}

// Equal sizes plus a successful lookup of each key of the first map mean that both maps have the
// same keys. A failed ASSERT leaves only this helper, not the calling test.
void ExpectSameValues(const Map& a, const Map& b) {
  ASSERT_EQ(a.size(), b.size());
  for (const auto& field : a) {
    SCOPED_TRACE(field.first.c_str());
    const Item* other = b.FindItem(field.first);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->Which(), field.second.Which());
    // Must come before the text comparison, as Text() fills the cache.
    EXPECT_FALSE(other->HasCachedText());
    EXPECT_EQ(Text(*other), Text(field.second));
  }
}

TEST(LogItem, DefaultTexts) {
  struct Case {
    Item item;
    int which;
    std::string text;
  };
  // Shows which kind each C++ type lands in: a 32-bit integer becomes kInt, and an item given no
  // value is a kBool holding false.
  Item minusOne;
  minusOne = static_cast<std::int32_t>(-1);
  Item maxU;
  maxU = std::numeric_limits<std::uint64_t>::max();
  // Reals print with up to 17 significant digits, enough to restore a double exactly, hence
  // 0.10000000000000001; trailing zeros are dropped, so 1.0 prints as "1".
  Item tenth;
  tenth = 0.1;
  Item one;
  one = 1.0;
  Item nan;
  nan = std::nan("");
  Item negInf;
  negInf = -std::numeric_limits<double>::infinity();
  Item text;
  text = "some text";
  Item ints;
  ints = Item::IntList{1, 2, 3};
  Item empty;
  empty = Item::TextList{};
  const Case cases[] = {
      {Item(), Item::kBool, "false"},
      {minusOne, Item::kInt, "-1"},
      {maxU, Item::kUInt, "18446744073709551615"},
      {tenth, Item::kReal, "0.10000000000000001"},
      {one, Item::kReal, "1"},
      {nan, Item::kReal, "nan"},
      {negInf, Item::kReal, "-inf"},
      {text, Item::kText, "some text"},
      {ints, Item::kIntList, "1,2,3"},
      {empty, Item::kTextList, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.item.Which(), c.which) << c.text;
    EXPECT_EQ(Text(c.item), c.text);
  }
}

TEST(LogItem, TextsOfValueTypes) {
  Item blob;
  blob = Blob(1024, std::string(1024, 'x').data(), "file");
  // The text gives only the byte count, not the source name or the contents.
  EXPECT_EQ(Text(blob), "Buffer of size 1024");
  blob = Blob();
  EXPECT_EQ(Text(blob), "Buffer of size 0");

  Item path;
  path.SetPath(fs::path("/work/a&b\"c.txt"));
  EXPECT_EQ(path.Which(), Item::kPath);
  EXPECT_EQ(path.GetIf<Item::Path>()->string(), "/work/a&b\"c.txt");
  // The text form is quoted, with "&" as the escape character: a&b"c becomes a&&b&"c. GetIf
  // returns the path without quotes or escapes.
  EXPECT_EQ(Text(path), "\"/work/a&&b&\"c.txt\"");

  Item quantity;
  quantity.SetQuantity(Quantity(12.5, Quantity::QUnit(Quantity::Millimetre)));
  std::string expected;
  // The item's text must match what the value type itself prints, and the literal below pins that
  // form down as well.
  Quantity(12.5, Quantity::QUnit(Quantity::Millimetre)).Format(expected, true, false);
  EXPECT_EQ(Text(quantity), expected);
  EXPECT_EQ(Text(quantity), "12.5 mm");

  Item dimension;
  const Dimension d(16, 20, Quantity::QUnit(Quantity::Inch));
  dimension.SetDimension(d);
  d.Format(expected, " x ", true);
  EXPECT_EQ(Text(dimension), expected);
}

// Items keep times and durations as tick counts: ordinary, negative and
// special values come back as they went in.
TEST(LogItem, TimesAndDurationsKeepTheirValues) {
  // Covers zero, negative and special values. 2000000 hours are 7.2e15 microseconds, far beyond 32
  // bits.
  const pt::time_duration durations[] = {
      pt::time_duration(0, 0, 0),          pt::microseconds(1),
      pt::seconds(-90),                    pt::hours(-30) - pt::microseconds(7),
      pt::hours(2000000),                  pt::time_duration(pt::not_a_date_time),
      pt::time_duration(pt::pos_infin),    pt::time_duration(pt::neg_infin),
  };
  for (const auto& d : durations) {
    Item item;
    item = d;
    ASSERT_EQ(item.Which(), Item::kDuration);
    const pt::time_duration back = *item.GetIf<Item::Duration>();
    EXPECT_EQ(back.is_special(), d.is_special()) << pt::to_simple_string(d);
    EXPECT_EQ(pt::to_simple_string(back), pt::to_simple_string(d));
  }
  // 1400-01-01 and 9999-12-31 are the ends of the date range Boost supports; the 1969 value lies
  // before the Unix epoch, so a count from there is negative.
  const pt::ptime times[] = {
      pt::time_from_string("2017-03-09 14:03:27.000001"), pt::time_from_string("1969-12-31 23:59:59.5"),
      pt::time_from_string("1400-01-01 00:00:00"),         pt::time_from_string("9999-12-31 23:59:59.999999"),
      pt::ptime(pt::not_a_date_time),                      pt::ptime(pt::pos_infin),
      pt::ptime(pt::neg_infin),
  };
  for (const auto& t : times) {
    const Item::Time time(t, LogInfo::UtcZone());
    EXPECT_EQ(time.IsSpecial(), t.is_special());
    EXPECT_EQ(pt::to_simple_string(time.GetUtc()), pt::to_simple_string(t));
  }
  // A time given no value is not_a_date_time, not the epoch.
  EXPECT_TRUE(Item::Time().IsSpecial());
  EXPECT_TRUE(Item::Time().GetUtc().is_not_a_date_time());
  EXPECT_EQ(TimeAt("2017-03-09 14:03:27.5"), TimeAt("2017-03-09 14:03:27.5"));
  // One microsecond is enough to make two times differ.
  EXPECT_NE(TimeAt("2017-03-09 14:03:27.5"), TimeAt("2017-03-09 14:03:27.500001"));
}

// Leading zero parts are dropped, so 65 seconds print as "1:05". Below a minute one decimal is
// kept and rounded: 5250 ms give "5.3" and 500 ms give ".5". Each negative part carries its own
// sign, so -90 seconds give "-1:-30", and hours run past 24.
TEST(LogItem, Durations) {
  const struct {
    pt::time_duration d;
    const char* text;
  } cases[] = {
      {pt::hours(1) + pt::minutes(2) + pt::seconds(5), "1:02:05"},
      {pt::seconds(65), "1:05"},
      {pt::milliseconds(5250), "5.3"},
      {pt::milliseconds(500), ".5"},
      {pt::seconds(0), "0"},
      {pt::seconds(-90), "-1:-30"},
      {pt::hours(30), "30:00:00"},
  };
  for (const auto& c : cases) {
    Item item;
    item = c.d;
    EXPECT_EQ(Text(item), c.text);
  }
  Item item;
  item = pt::hours(1) + pt::minutes(2) + pt::seconds(5);
  // With a format the parts are padded to two digits instead.
  EXPECT_EQ(Text(item, "%H-%M-%S"), "01-02-05");
}

TEST(LogItem, TimeTexts) {
  ZoneGuard zone("XYZ-3"); // three hours east of UTC, no daylight saving
  Item item;
  item = TimeAt("2021-06-01 14:03:00");
  // A leading "UTC" is removed and selects UTC. Without it the text is in local time, 14:03 + 3
  // hours = 17:03, and a leading "Local " is removed too.
  EXPECT_EQ(Text(item, "UTC%H:%M"), "14:03");
  EXPECT_EQ(Text(item, "%H:%M"), "17:03");
  EXPECT_EQ(Text(item, "Local %H:%M"), "17:03");
  EXPECT_EQ(Text(item), "2021-06-01T17:03Z");

  // The expected text is built with strftime because %c depends on the C locale. A format of only
  // "UTC" has nothing left after the prefix and falls back to %c.
  std::time_t t = 1622556180; // 2021-06-01 14:03:00 UTC
  std::tm fields{};
  gmtime_r(&t, &fields);
  char c[128];
  std::strftime(c, sizeof c, "%c", &fields);
  EXPECT_EQ(Text(item, "UTC"), c);

  // A result too long for the formatter, here 204 characters, gives an empty text and not a
  // shortened one.
  EXPECT_EQ(Text(item, ("UTC%Y" + std::string(200, 'x')).c_str()), "");
  Item special;
  special = Item::Time();
  // A special time has no calendar fields to print, so its text is empty.
  EXPECT_EQ(Text(special, "UTC%H"), "");
}

TEST(LogItem, LocalTimeUsesTheOffsetOfTheTimesOwnInstant) {
  // Central European time: +1 in winter, +2 in summer, whatever today is.
  ZoneGuard zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // The two dates lie on either side of the switches on the last Sundays of March and October, so
  // one item must get +1 and the other +2 in the same run: 12:00 UTC becomes 13:00 and 14:00.
  Item winter;
  winter = TimeAt("2020-01-15 12:00:00");
  Item summer;
  summer = TimeAt("2020-07-15 12:00:00");
  EXPECT_EQ(Text(winter, "%H:%M"), "13:00");
  EXPECT_EQ(Text(summer, "%H:%M"), "14:00");
}

// Formats follow Boost.Format, so both printf style and positional %1% work.
TEST(LogItem, FormattedTexts) {
  Item i;
  i = 42;
  EXPECT_EQ(Text(i, "%05d"), "00042");
  EXPECT_EQ(Text(i, "[%1%]"), "[42]");
  Item r;
  r = 3.14159;
  EXPECT_EQ(Text(r, "%.2f"), "3.14");
  Item s;
  s = "abc";
  EXPECT_EQ(Text(s, "<%s>"), "<abc>");
  Item p;
  p.SetPath(fs::path("/a/b"));
  // The directive receives the path's quoted default text, not the bare path.
  EXPECT_EQ(Text(p, "path %s"), "path \"/a/b\"");
  Item list;
  list = Item::RealList{1.5, 2};
  // The %d does not truncate 1.5; the separator is what changes the result.
  EXPECT_EQ(Text(list, "%d", ";"), "1.5;2");
  Item b;
  b = true;
  // A boolean keeps its word form even under %d.
  EXPECT_EQ(Text(b, "%d"), "true");
}

// One value is supplied, so two directives are too few arguments and none is too many. Boost
// throws a different type for each, both derived from format_error.
TEST(LogItem, RejectedFormatsThrowAndCacheNothing) {
  Item i;
  i = 42;
  EXPECT_THROW(i.AsString("%d %d"), boost::io::format_error);
  EXPECT_FALSE(i.HasCachedText());
  EXPECT_THROW(i.AsString("no directive"), boost::io::format_error);
  EXPECT_FALSE(i.HasCachedText());
  // The item stays usable after the failures.
  EXPECT_EQ(Text(i), "42");
}

TEST(LogItem, CachedTexts) {
  Item i;
  i = 7;
  EXPECT_FALSE(i.HasCachedText());
  const char* first = i.AsString().c_str();
  EXPECT_TRUE(i.HasCachedText());
  // Equal pointers show that the second call returned the cached text without building it again.
  EXPECT_EQ(i.AsString().c_str(), first);
  // Naming the default separator "," counts as the same request as passing none.
  EXPECT_EQ(i.AsString(nullptr, ",").c_str(), first);
  // A different format must not return the cached "7", and the default request after it must not
  // return "007".
  EXPECT_EQ(Text(i, "%03d"), "007");
  EXPECT_EQ(Text(i), "7");
  // Assigning a value drops the cache; otherwise the item would still print "7".
  i = 8;
  EXPECT_FALSE(i.HasCachedText());
  EXPECT_EQ(Text(i), "8");

  Item list;
  list = Item::IntList{1, 2};
  EXPECT_EQ(Text(list), "1,2");
  // The separator is part of the request too, so the list is joined again when it changes and when
  // it changes back.
  EXPECT_EQ(Text(list, nullptr, " / "), "1 / 2");
  EXPECT_EQ(Text(list), "1,2");

  // Copies carry the cache along.
  Item copy(i);
  EXPECT_TRUE(copy.HasCachedText());
  EXPECT_EQ(Text(copy), "8");
}

TEST(LogItem, Getters) {
  Item q;
  q.SetQuantity(Quantity(2.0, Quantity::QUnit(Quantity::Inch)));
  Quantity out;
  // Getters fill their argument and return true only when the item holds that kind. They do not
  // convert, so a quantity is neither a dimension nor a time.
  EXPECT_TRUE(q.GetQuantity(out));
  EXPECT_EQ(out.GetValue(), 2.0);
  EXPECT_EQ(out.GetUnit(), Quantity::QUnit(Quantity::Inch));
  Dimension dim;
  EXPECT_FALSE(q.GetDimension(dim));
  Item::Time time;
  EXPECT_FALSE(q.GetTime(time));
  // The forms that take an item pointer accept null and report false.
  EXPECT_FALSE(Item::GetQuantity(nullptr, out));
  EXPECT_FALSE(LogInfo::TryGetDimension(nullptr, dim));

  Item t;
  t.SetTimeNow();
  ASSERT_TRUE(t.GetTime(time));
  // The current time is stored in UTC, not in the local zone.
  EXPECT_EQ(time.GetZone(), LogInfo::UtcZone());
  EXPECT_FALSE(time.IsSpecial());

  Item d;
  d.SetDimension(Dimension(3, 4, Quantity::QUnit(Quantity::Centimetre)));
  ASSERT_TRUE(LogInfo::TryGetDimension(&d, dim));
  EXPECT_EQ(dim.GetHorizontal().GetValue(), 3);
  EXPECT_EQ(dim.GetVertical().GetUnit(), Quantity::QUnit(Quantity::Centimetre));

  // Items copy their values deeply.
  Item copy(d);
  // Each copy owns its own value: the pointers differ while the values are equal.
  ASSERT_NE(copy.GetDimensionPtr(), d.GetDimensionPtr());
  EXPECT_TRUE(*copy.GetDimensionPtr() == *d.GetDimensionPtr());
}

TEST(LogMap, LookUps) {
  Map m;
  EXPECT_STREQ(m.GetString("absent"), "");
  EXPECT_EQ(m.size(), 0u);
  // A failed GetItem returns one shared empty item, while FindItem returns null; neither inserts a
  // field.
  EXPECT_EQ(&m.GetItem("absent"), &LogInfo::EmptyItem());
  EXPECT_EQ(m.FindItem("absent"), nullptr);
  // Indexing does insert: the new item is a default boolean, so its text is "false" and the map
  // grows to one field.
  EXPECT_STREQ(m["absent"].AsString().c_str(), "false");
  EXPECT_EQ(m.size(), 1u);
  m["n"] = 12;
  EXPECT_STREQ(m.GetString("n", "%04d"), "0012");
  EXPECT_EQ(m.erase(Map::Key("n")), 1u);
  EXPECT_EQ(m.size(), 1u);

  // Changing the copy must not reach the map it came from.
  Map copy(m);
  copy["absent"] = 5;
  EXPECT_STREQ(m.GetString("absent"), "false");
}

// --- archives --------------------------------------------------------------------

class LogArchiveTest : public ::testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so each gets its own directory.
  void SetUp() override { dir = TempDir(); }
  void TearDown() override {
    // With an error code the clean-up cannot throw on a file system error, so a leftover file does
    // not fail the test.
    boost::system::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(LogArchiveTest, EveryKindRoundTripsThroughEveryArchiveKind) {
  RecordFile record;
  record.map = EveryKind();
  // Filling the caches first gives the HasCachedText check in ExpectSameValues something to prove.
  for (const auto& field : record.map)
    field.second.AsString(); // caches are not archived
  // Kind 2 is the XML form, the one the later tests edit as text.
  for (ArchiveType kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    const std::string path = (dir / ("record" + std::to_string(kind))).string();
    ASSERT_TRUE(record.Save(path, kind));
    RecordFile loaded;
    ArchiveType got = 0;
    // The kind is not passed in: Load works it out from the file and reports it through the second
    // argument.
    ASSERT_TRUE(loaded.Load(path, &got));
    EXPECT_EQ(got, kind);
    ExpectSameValues(record.map, loaded.map);

    Item::Time time;
    ASSERT_TRUE(loaded.map.GetItem("time").GetTime(time));
    EXPECT_EQ(time.GetZone(), LogInfo::UtcZone());
    EXPECT_EQ(time.GetUtc(), pt::time_from_string("2017-03-09 14:03:27.5"));
    const Blob* blob = loaded.map.GetItem("blob").GetBlobPtr();
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(blob->GetSource(), "thumb.png");
    EXPECT_EQ(blob->GetSize(), 10u);
    // The length is given explicitly because the data starts with a zero byte.
    EXPECT_EQ(std::string(blob->GetData(), 10), std::string("\x00\x01\x02" "binary\xff", 10));
    // Whether a text was registered is archived along with it.
    EXPECT_TRUE(loaded.map.GetItem("registered").GetIf<VarString>()->IsRegistered());
    EXPECT_FALSE(loaded.map.GetItem("plain").GetIf<VarString>()->IsRegistered());
    EXPECT_EQ(loaded.map.GetItem("path").GetIf<Item::Path>()->string(), "/work/caf\xC3\xA9/a&b.txt");
    Quantity q;
    ASSERT_TRUE(loaded.map.GetItem("quantity").GetQuantity(q));
    EXPECT_EQ(q.GetValue(), 12.5);
    EXPECT_EQ(q.GetUnit(), Quantity::QUnit(Quantity::Millimetre));
  }
}

// A NaN is unequal to itself, so the values are compared by their texts.
TEST_F(LogArchiveTest, NonFiniteRealsRoundTrip) {
  RecordFile record;
  record.map["nan"] = std::nan("");
  record.map["-nan"] = -std::nan("");
  record.map["inf"] = std::numeric_limits<double>::infinity();
  record.map["-inf"] = -std::numeric_limits<double>::infinity();
  record.map["reals"] = Item::RealList{1.0, std::nan(""), -std::numeric_limits<double>::infinity(), 1e-300};
  for (ArchiveType kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    const std::string path = (dir / ("reals" + std::to_string(kind))).string();
    ASSERT_TRUE(record.Save(path, kind));
    RecordFile loaded;
    ASSERT_TRUE(loaded.Load(path));
    for (const char* key : {"nan", "-nan", "inf", "-inf", "reals"})
      EXPECT_EQ(Text(loaded.map.GetItem(key)), Text(record.map.GetItem(key))) << key;
  }
}

TEST_F(LogArchiveTest, XmlFormIsValidXmlWithTheExpectedElements) {
  RecordFile record;
  record.map = EveryKind();
  const fs::path path = dir / "record.xml";
  ASSERT_TRUE(record.Save(path.string(), 2));
  const std::string text = ReadFile(path);

  // The text is converted from UTF-8 and read by wxWidgets, a parser independent of the archive
  // that wrote it.
  wxStringInputStream in(wxString::FromUTF8(text.c_str()));
  wxXmlDocument doc;
  ASSERT_TRUE(doc.Load(in));
  EXPECT_EQ(doc.GetRoot()->GetName(), "boost_serialization");

  // Items are ordered by key identity, so which item first writes a class's
  // attributes (class_id=...) differs between runs: match element openings.
  for (const char* element :
       {"<Attributes class_id=", "<map class_id=", "<count>16</count>", "<first class_id=",
        "<String>bool</String>", "<second class_id=", "<item class_id=", "<which>7</which>",
        "<local_date_time>2017-Mar-09 14:03:27.500000</local_date_time>",
        "<Unit>millimeters</Unit>", "<Horiz", "<Vert", "<is_special>0</is_special>",
        "<time_duration_hours>1</time_duration_hours>", "<source>thumb.png</source>",
        "<size>10</size>", "<path>/work/caf\xC3\xA9/a&amp;b.txt</path>", "<Registered>1</Registered>",
        "<item_version>0</item_version>"})
    EXPECT_NE(text.find(element), std::string::npos) << element;
  // Class ids are handed out in the order the classes are first met: log 0, Attributes 1, map 2,
  // map entry 3, key 4, item 5. All of these come before any item's value, so the id holds
  // whichever field is written first.
  EXPECT_NE(text.find("<second class_id=\"5\" tracking_level=\"0\" version=\"1\">"), std::string::npos)
      << "items are class version 1";
}

TEST_F(LogArchiveTest, ItemsOfClassVersionZeroHoldBareDateTimes) {
  // An item of class version 0 held a bare UTC date-time as alternative 7.
  const std::string v0 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
      "<!DOCTYPE boost_serialization>\n"
      "<boost_serialization signature=\"serialization::archive\" version=\"18\">\n"
      "<log class_id=\"0\" tracking_level=\"0\" version=\"0\">\n"
      "\t<Attributes class_id=\"1\" tracking_level=\"0\" version=\"1\">\n"
      "\t\t<map class_id=\"2\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t<count>2</count>\n"
      "\t\t\t<item_version>0</item_version>\n"
      "\t\t\t<item class_id=\"3\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t<first class_id=\"4\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t\t<String>when</String>\n"
      "\t\t\t\t</first>\n"
      "\t\t\t\t<second class_id=\"5\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t\t<item class_id=\"6\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t\t\t<which>7</which>\n"
      "\t\t\t\t\t\t<value class_id=\"7\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t\t\t\t<ptime_date class_id=\"8\" tracking_level=\"0\" version=\"0\">\n"
      "\t\t\t\t\t\t\t\t<date>20170309</date>\n"
      "\t\t\t\t\t\t\t</ptime_date>\n"
      "\t\t\t\t\t\t\t<ptime_time_duration class_id=\"9\" tracking_level=\"0\" version=\"1\">\n"
      "\t\t\t\t\t\t\t\t<is_special>0</is_special>\n"
      "\t\t\t\t\t\t\t\t<time_duration_hours>14</time_duration_hours>\n"
      "\t\t\t\t\t\t\t\t<time_duration_minutes>3</time_duration_minutes>\n"
      "\t\t\t\t\t\t\t\t<time_duration_seconds>27</time_duration_seconds>\n"
      "\t\t\t\t\t\t\t\t<time_duration_fractional_seconds>500000</time_duration_fractional_seconds>\n"
      "\t\t\t\t\t\t\t</ptime_time_duration>\n"
      "\t\t\t\t\t\t</value>\n"
      "\t\t\t\t\t</item>\n"
      "\t\t\t\t</second>\n"
      "\t\t\t</item>\n"
      "\t\t\t<item>\n"
      "\t\t\t\t<first>\n"
      "\t\t\t\t\t<String>count</String>\n"
      "\t\t\t\t</first>\n"
      "\t\t\t\t<second>\n"
      "\t\t\t\t\t<item>\n"
      "\t\t\t\t\t\t<which>1</which>\n"
      "\t\t\t\t\t\t<value>12</value>\n"
      "\t\t\t\t\t</item>\n"
      "\t\t\t\t</second>\n"
      "\t\t\t</item>\n"
      "\t\t</map>\n"
      "\t</Attributes>\n"
      "</log>\n"
      "</boost_serialization>\n";
  const fs::path path = dir / "v0.xml";
  WriteFile(path, v0);
  RecordFile record;
  ArchiveType kind = 0;
  // Load must still accept alternative 7 without a zone and supply UTC itself. The date 20170309,
  // the time 14:03:27 and the fraction of 500000 microseconds combine to 14:03:27.5.
  ASSERT_TRUE(record.Load(path.string(), &kind));
  EXPECT_EQ(kind, 2);
  ASSERT_EQ(record.map.size(), 2u);
  const Item& when = record.map.GetItem("when");
  ASSERT_EQ(when.Which(), Item::kTime);
  Item::Time time;
  ASSERT_TRUE(when.GetTime(time));
  EXPECT_EQ(time.GetUtc(), pt::time_from_string("2017-03-09 14:03:27.5"));
  EXPECT_EQ(time.GetZone(), LogInfo::UtcZone());
  EXPECT_EQ(Text(record.map.GetItem("count")), "12");

  // Saved again it is written in the current form.
  ASSERT_TRUE(record.Save((dir / "v1.xml").string(), 2));
  EXPECT_NE(ReadFile(dir / "v1.xml").find("<local_date_time>2017-Mar-09 14:03:27.500000</local_date_time>"),
            std::string::npos);
}

TEST_F(LogArchiveTest, TimesParseWithMonthNamesOrNumbers) {
  RecordFile record;
  record.map["t"] = TimeAt("2017-03-09 14:03:27");
  record.map["nadt"] = Item::Time();
  const fs::path path = dir / "times.xml";
  ASSERT_TRUE(record.Save(path.string(), 2));
  std::string text = ReadFile(path);
  // The "<" straight after the seconds makes the search fail if a fraction was written.
  const std::size_t at = text.find("2017-Mar-09 14:03:27<");
  ASSERT_NE(at, std::string::npos) << "no fraction when the microseconds are 0";
  // Replaces the 11 characters of "2017-Mar-09" with the numeric form, which must load to the same
  // time.
  text.replace(at, 11, "2017-03-09");
  WriteFile(path, text);
  RecordFile loaded;
  ASSERT_TRUE(loaded.Load(path.string()));
  Item::Time time;
  ASSERT_TRUE(loaded.map.GetItem("t").GetTime(time));
  EXPECT_EQ(time.GetUtc(), pt::time_from_string("2017-03-09 14:03:27"));
  ASSERT_TRUE(loaded.map.GetItem("nadt").GetTime(time));
  EXPECT_TRUE(time.IsSpecial());

  // An unparsable time fails the load.
  text.replace(text.find("2017-03-09"), 10, "2017-Foo-09");
  WriteFile(path, text);
  EXPECT_FALSE(loaded.Load(path.string()));
  // The two fields are from the earlier successful load; the failed one must not clear or change
  // them.
  EXPECT_EQ(loaded.map.size(), 2u);
}

TEST_F(LogArchiveTest, UnknownAlternativesFailTheLoad) {
  RecordFile record;
  record.map["x"] = 5;
  const fs::path path = dir / "which.xml";
  ASSERT_TRUE(record.Save(path.string(), 2));
  std::string text = ReadFile(path);
  // Valid alternatives run from 0 to 14, so 15 is the first one past the end; the others are
  // negative and far out of range.
  for (const char* which : {"15", "-1", "1000"}) {
    std::string bad = text;
    bad.replace(bad.find("<which>1</which>"), 16, std::string("<which>") + which + "</which>");
    WriteFile(path, bad);
    RecordFile loaded;
    // A field set beforehand shows that a failed load leaves the target untouched.
    loaded.map["kept"] = 1;
    EXPECT_FALSE(loaded.Load(path.string())) << which;
    EXPECT_EQ(Text(loaded.map.GetItem("kept")), "1");
  }
  // Load turns the exception into false, so the archive is read directly here to see its code.
  std::stringstream stream(text.replace(text.find("<which>1</which>"), 16, "<which>15</which>"));
  RecordFile r;
  try {
    SerializationHelper::XmlIArchive in(stream);
    in >> boost::serialization::make_nvp("log", r);
    FAIL() << "no exception";
  } catch (const boost::archive::archive_exception& e) {
    EXPECT_EQ(e.code, boost::archive::archive_exception::unsupported_version);
  }
}

TEST_F(LogArchiveTest, TruncatedAndHostileArchivesFailCleanly) {
  RecordFile record;
  record.map = EveryKind();
  for (ArchiveType kind : {1, 2, 3}) {
    SCOPED_TRACE(kind);
    const fs::path whole = dir / "whole";
    ASSERT_TRUE(record.Save(whole.string(), kind));
    const std::string bytes = ReadFile(whole);
    const fs::path cut = dir / "cut";
    // Cuts stop where a shortened file could still load. In XML the map is complete once
    // </Attributes> has been read, and for kind 1 the cuts end before the last space; kind 3 is
    // cut over its whole length.
    const std::size_t end = kind == 2 ? bytes.rfind("</Attributes>") : kind == 1 ? bytes.rfind(' ') : bytes.size();
    for (std::size_t len = 0; len < end; len += 53) {
      WriteFile(cut, bytes.substr(0, len));
      RecordFile loaded;
      ASSERT_FALSE(loaded.Load(cut.string())) << len;
      // Fields read before the cut must not show up in the map.
      ASSERT_EQ(loaded.map.size(), 0u);
    }
    // Every byte flipped in turn: loads or fails, never crashes.
    for (std::size_t i = 0; i < bytes.size(); i += 41) {
      // Each round changes one byte in a fresh copy, stepping 41 bytes at a time. The result of
      // Load is not checked, since a changed byte may still form a valid archive.
      std::string bad = bytes;
      bad[i] = static_cast<char>(bad[i] ^ 0x5a);
      WriteFile(cut, bad);
      RecordFile loaded;
      loaded.Load(cut.string());
    }
  }
  // A list count far beyond the data.
  const fs::path path = dir / "count.xml";
  ASSERT_TRUE(record.Save(path.string(), 2));
  std::string text = ReadFile(path);
  // Both the integer list and the text list have three elements, and key order varies between
  // runs, so either may be the one found.
  const std::size_t at = text.find("<count>3</count>");
  ASSERT_NE(at, std::string::npos);
  // The new count is 2^61 - 1. Reserving memory for it up front could not succeed, so the load has
  // to fail without trusting the count.
  text.replace(at, 16, "<count>2305843009213693951</count>");
  WriteFile(path, text);
  RecordFile loaded;
  EXPECT_EQ(SerializationHelper::LoadXml(SerializationHelper::WidePath(path.string()), loaded, "log"),
            SerializationHelper::kLoadFailed);

  // A blob size far beyond the data.
  ASSERT_TRUE(record.Save(path.string(), 2));
  text = ReadFile(path);
  const std::size_t size = text.find("<size>10</size>");
  ASSERT_NE(size, std::string::npos);
  // 4000000000 still fits an unsigned 32-bit size, so the number itself parses and only the
  // missing data can stop the load.
  text.replace(size, 15, "<size>4000000000</size>");
  WriteFile(path, text);
  EXPECT_EQ(SerializationHelper::LoadXml(SerializationHelper::WidePath(path.string()), loaded, "log"),
            SerializationHelper::kLoadFailed);
  // The same target went through both failed loads and must still be empty.
  EXPECT_EQ(loaded.map.size(), 0u);
}

TEST(StoreXml, WritesACompleteArchiveUnderTheKey) {
  Map info;
  Map settings;
  settings["copies"] = 3;
  settings["name"] = "shirt";
  // The key serves twice: as the field name in the map and as the root element of the XML stored
  // there.
  SerializationHelper::StoreXml(info, "settings", settings);
  const Item& stored = info.GetItem("settings");
  ASSERT_EQ(stored.Which(), Item::kText);
  EXPECT_FALSE(stored.GetIf<VarString>()->IsRegistered());
  const std::string text = Text(stored);
  // An XML declaration is only allowed at the very start of a document, hence position 0.
  EXPECT_EQ(text.find("<?xml"), 0u);
  EXPECT_NE(text.find("<!DOCTYPE boost_serialization>"), std::string::npos);
  EXPECT_NE(text.find("<settings class_id="), std::string::npos);

  wxStringInputStream in(wxString::FromUTF8(text.c_str()));
  wxXmlDocument doc;
  ASSERT_TRUE(doc.Load(in));

  Map back;
  ASSERT_TRUE(SerializationHelper::RestoreXml(info, "settings", back));
  EXPECT_STREQ(back.GetString("copies"), "3");
  EXPECT_STREQ(back.GetString("name"), "shirt");
  // A missing key and a text that is not XML both return false and leave the two restored fields
  // in place.
  EXPECT_FALSE(SerializationHelper::RestoreXml(info, "missing", back));
  info["settings"] = "not xml";
  EXPECT_FALSE(SerializationHelper::RestoreXml(info, "settings", back));
  EXPECT_EQ(back.size(), 2u);
}

} // namespace

} // namespace loginfo_test

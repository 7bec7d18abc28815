/*
 * Checks how a Metadata entry converts to an integer, an integer list, a dimension and text, and
 * how whole containers merge, copy and sort. A table of entries is run through the same getters,
 * each on a fresh container, and the remaining tests build small cases by hand. Getters that throw
 * are checked by the exception's type and text, the TryGet ones by their answer and by the output
 * they leave alone on failure.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "core/blob.h"
#include "core/dimension.h"
#include "core/quantity.h"
#include "jobs/metadata.h"

// This file's own names: test files are compiled together in batches.
namespace metadata_test {

using namespace Velbrook;
using LogInfo::Item;

namespace {

using Setter = std::function<void(Item&)>;

// One row of the conversion table: how to fill the entry, and what GetInt,
// TryGetIntList and GetDimension give for it.
struct Row {
  const char* what;
  // Fills the entry in place, because some values go in by assignment and others through a Set
  // method.
  Setter set;
  int asInt;
  bool hasList;
  std::vector<std::int64_t> list;
  bool hasDimension;
};

// A default-constructed unit, which a dimension made from a plain number has to carry.
const Quantity::QUnit kNone;

std::vector<Row> Rows() {
  return {
      {"truth value", [](Item& i) { i = true; }, 0, false, {}, false},
      {"signed", [](Item& i) { i = std::int64_t(0x100000005LL); }, 5, true, {0x100000005LL}, true},
      {"negative", [](Item& i) { i = -7; }, -7, true, {-7}, true},
      {"unsigned", [](Item& i) { i = std::uint64_t(0xFFFFFFFFFFFFFFFFULL); }, -1, true, {-1}, true},
      {"real 2.5", [](Item& i) { i = 2.5; }, 3, true, {3}, true},
      {"real -2.5", [](Item& i) { i = -2.5; }, -2, true, {-2}, true},
      {"real -2.7", [](Item& i) { i = -2.7; }, -2, true, {-2}, true},
      {"text", [](Item& i) { i = "42"; }, 0, false, {}, false},
      {"quantity", [](Item& i) { i.SetQuantity(Quantity(3.0, Quantity::QUnit(Quantity::Inch))); }, 0, false, {}, false},
      {"dimension", [](Item& i) { i.SetDimension(Dimension(2, 3, Quantity::QUnit(Quantity::Inch))); }, 0, true, {}, true},
      {"time", [](Item& i) { i.SetTimeNow(); }, 0, false, {}, false},
      {"duration", [](Item& i) { i = boost::posix_time::seconds(9); }, 0, false, {}, false},
      {"blob", [](Item& i) { i = Blob(3, "abc"); }, 0, false, {}, false},
      {"path", [](Item& i) { i.SetPath("/a/b"); }, 0, false, {}, false},
      {"signed list", [](Item& i) { i = Item::IntList{1, 2, 0x100000000LL}; }, 3, true, {1, 2, 0x100000000LL}, false},
      {"unsigned list", [](Item& i) { i = Item::UIntList{1, 2}; }, 0, false, {}, false},
      {"real list", [](Item& i) { i = Item::RealList{1.2, 1.4}; }, 3, true, {1, 1}, false},
      {"text list", [](Item& i) { i = Item::TextList{"12", "7x", " -3", "x"}; }, 16, true, {12, 7, -3, 0}, false},
  };
}

TEST(Metadata, ConversionTable) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    Metadata m;
    row.set(m["k"]);
    EXPECT_EQ(m.GetInt("k"), row.asInt);

    // The 99 must survive a failed call and be gone after a successful one, even for the dimension
    // row, whose list comes back empty.
    std::vector<std::int64_t> list{99};
    EXPECT_EQ(m.TryGetIntList("k", list), row.hasList);
    if (row.hasList)
      EXPECT_EQ(list, row.list);
    else
      EXPECT_EQ(list, std::vector<std::int64_t>{99});

    if (row.hasDimension) {
      EXPECT_NO_THROW(m.GetDimension("k"));
    } else {
      // The key is present here, yet GetDimension reports InvalidKey, while ToDimension on the
      // same entry throws InvalidData with its own text.
      try {
        m.GetDimension("k");
        ADD_FAILURE() << "no exception";
      } catch (const Metadata::InvalidKey& e) {
        EXPECT_EQ(e.GetKey(), "k");
        EXPECT_STREQ(e.what(), "Key does not exist");
      }
      try {
        Metadata::ToDimension(m["k"]);
        ADD_FAILURE() << "no exception";
      } catch (const InvalidData& e) {
        EXPECT_STREQ(e.what(), "Can not convert to Dimension");
      }
    }
  }
}

TEST(Metadata, DimensionsFromNumbers) {
  Metadata m;
  m["n"] = 300;
  const Dimension d = m.GetDimension("n");
  EXPECT_EQ(d.GetHorizontal().GetValue(), 300);
  EXPECT_EQ(d.GetVertical().GetValue(), 300);
  EXPECT_EQ(d.GetHorizontal().GetUnit(), kNone);
  EXPECT_EQ(d.GetVertical().GetUnit(), kNone);

  m["d"].SetDimension(Dimension(2, 3, Quantity::QUnit(Quantity::Inch)));
  const Dimension copy = m.GetDimension("d");
  EXPECT_EQ(copy.GetVertical().GetValue(), 3);
  EXPECT_EQ(copy.GetVertical().GetUnit(), Quantity::QUnit(Quantity::Inch));

  Dimension out;
  EXPECT_TRUE(m.TryGetDimension("d", out));
  EXPECT_EQ(out.GetHorizontal().GetValue(), 2);
  // TryGetDimension does not convert: the number that GetDimension turned into 300 by 300 gives
  // false here, just as a missing key does, and the 7 stays.
  Dimension untouched(7, 7, kNone);
  EXPECT_FALSE(m.TryGetDimension("n", untouched));
  EXPECT_FALSE(m.TryGetDimension("missing", untouched));
  EXPECT_EQ(untouched.GetHorizontal().GetValue(), 7);
}

TEST(Metadata, MissingKeys) {
  const Metadata m;
  try {
    m.GetInt("PixWidth");
    ADD_FAILURE();
  } catch (const InvalidData& e) {
    EXPECT_STREQ(e.what(), "Undefined Element");
  }
  try {
    m.GetDimension("PixWidth");
    ADD_FAILURE();
  } catch (const InvalidData& e) {
    EXPECT_STREQ(e.what(), "Undefined Element");
  }
  try {
    m.GetString("PixWidth");
    ADD_FAILURE();
  } catch (const Metadata::InvalidKey& e) {
    EXPECT_EQ(e.GetKey(), "PixWidth");
    Metadata::InvalidKey copy(e);
    EXPECT_EQ(copy.GetKey(), "PixWidth");
  }
  std::string out = "kept";
  EXPECT_FALSE(m.TryGetString("PixWidth", out));
  EXPECT_EQ(out, "kept");
  std::vector<std::int64_t> list;
  EXPECT_FALSE(m.TryGetIntList("PixWidth", list));
  EXPECT_FALSE(m.IsDefined("PixWidth"));
  EXPECT_EQ(m.size(), 0u);
}

TEST(Metadata, StringsAndDefinedness) {
  Metadata m;
  m["list"] = Item::IntList{1, 2, 3};
  EXPECT_EQ(m.GetString("list"), "1,2,3");
  // The separator is applied when the text is made, so it also changes how an entry stored earlier
  // reads.
  m.SetSeparator(";");
  EXPECT_EQ(m.GetString("list"), "1;2;3");
  std::string out;
  EXPECT_TRUE(m.TryGetString("list", out));
  EXPECT_EQ(out, "1;2;3");

  m["flag"] = true;
  // A truth value counts as undefined whether it is true or false, while the number 0 counts as
  // defined.
  EXPECT_FALSE(m.IsDefined("flag"));
  m["flag"] = false;
  EXPECT_FALSE(m.IsDefined("flag"));
  m["number"] = 0;
  EXPECT_TRUE(m.IsDefined("number"));
  // Indexing alone creates the entry, which then reads as "false".
  m["created"];
  EXPECT_FALSE(m.IsDefined("created"));
  EXPECT_EQ(m.GetString("created"), "false");
}

TEST(Metadata, MergeAndCopies) {
  Metadata target;
  target["keep"] = 1;
  target["shared"] = 2;
  Metadata source;
  source["shared"] = "replaced";
  source["new"] = 3.5;
  source.SetSeparator("|");
  target.Merge(source);
  EXPECT_EQ(target.size(), 3u);
  EXPECT_EQ(target.GetString("keep"), "1");
  EXPECT_EQ(target.GetString("shared"), "replaced");
  EXPECT_EQ(target.GetString("new"), "3.5");

  const Metadata copy(source);
  // Copying takes the two entries but not the "|", so the copy starts with the default separator.
  EXPECT_EQ(copy.GetSeparator(), ",");
  EXPECT_EQ(copy.size(), 2u);

  Metadata assigned;
  assigned.SetSeparator("/");
  assigned["gone"] = 1;
  assigned = source;
  // Assignment drops the old entries but keeps the separator the target already had.
  EXPECT_EQ(assigned.GetSeparator(), "/");
  EXPECT_EQ(assigned.size(), 2u);
  EXPECT_FALSE(assigned.IsDefined("gone"));

  // Keys are ordered by their bytes.
  Metadata order;
  // 'B' is 0x42, 'a' is 0x61 and 'b' is 0x62, which gives "Bab" whatever the order of insertion.
  order["b"] = 1;
  order["B"] = 1;
  order["a"] = 1;
  std::string keys;
  for (const auto& e : order.GetEntries())
    keys += e.first;
  EXPECT_EQ(keys, "Bab");
}

} // namespace

} // namespace metadata_test

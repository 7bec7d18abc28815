/*
 * Checks the colour map's lookup and identity rules, and how the head row buffer pads, flattens
 * and clears its rows. The buffer cases fill a fresh buffer, pad it and look at the last row. Each
 * test builds its own objects, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "color_map.h"
#include "head_row_buffer.h"

// This file's own names: test files are compiled together in batches.
namespace color_map_and_rows_test {

using Brevik::Image::ColorMap;

TEST(ColorMap, RefusesARepeatedColourInAnyCase) {
  try {
    ColorMap map({"Cyan", "Magenta", "cyan"});
    FAIL() << "no error";
  } catch (const std::invalid_argument& e) {
    // The message quotes the repeated entry as it was spelled, "cyan", not the earlier "Cyan".
    EXPECT_STREQ(e.what(), "The map has duplicate colors.  Color = cyan");
  }
  ColorMap ok({"Cyan", "Magenta", "Yellow", "Black", "White"});
  EXPECT_EQ(ok.size(), 5u);
  EXPECT_EQ(ok[4], "White");
  EXPECT_EQ(ok.Find("WHITE"), 4);
  // Letter case is ignored but the whole name must match, so a mere prefix finds nothing.
  EXPECT_EQ(ok.Find("whit"), -1);
}

TEST(ColorMap, CopiesKeepWhatTheyAreGivenAndAreNotTheSameMap) {
  ColorMap a({"cyan"});
  ColorMap b(a);
  EXPECT_TRUE(a.IsSame(a));
  // IsSame tells objects apart, not contents: the copy has equal colours and is still another map.
  EXPECT_FALSE(a.IsSame(b));
  EXPECT_EQ(b.Colors(), a.Colors());
}

namespace {
HeadRow Row(int length, std::uint8_t fill) {
  HeadRow r;
  r.length = length;
  std::fill(r.data, r.data + length, fill);
  return r;
}
} // namespace

TEST(HeadRowBuffer, PadsWithTheFirstRowsLengthOrTheDefault) {
  struct Case {
    const char* what;
    HeadRowList start;
    int count;
    int defaultLength;
    std::size_t rows;
    int length;
  };
  const std::vector<Case> cases = {
      {"empty buffer", {}, 3, 20, 3, 20},
      {"first row decides", {Row(12, 1)}, 3, 20, 4, 12},
      {"default above 48", {}, 2, 60, 2, 48},
      {"count 0", {Row(5, 1)}, 0, 20, 1, 5},
      {"negative count", {}, -4, 20, 0, 0},
  };
  for (const Case& c : cases) {
    HeadRowBuffer buffer;
    buffer.AppendRows(c.start);
    buffer.PadRows(c.count, c.defaultLength);
    ASSERT_EQ(buffer.Rows().size(), c.rows) << c.what;
    // With a count of 0 or below no row is added, so there is no padding to look at.
    if (c.rows > c.start.size()) {
      const HeadRow& last = buffer.Rows().back();
      EXPECT_EQ(last.length, c.length) << c.what;
      // The whole array must be zero, not only the part within the row's length.
      EXPECT_EQ(std::count(last.data, last.data + HeadRow::kMaxLength, 0), HeadRow::kMaxLength);
    }
  }
}

TEST(HeadRowBuffer, FlattensPrefixAndRowsAndClears) {
  HeadRowBuffer buffer;
  buffer.Prefix() = {7, 8, 9};
  buffer.AppendRows({Row(12, 1), Row(12, 2)});
  const auto flat = buffer.Flatten();
  // 3 prefix bytes and two rows of 12 make 27, so index 3 starts the first row and 26 ends the
  // second.
  ASSERT_EQ(flat.size(), 27u);
  EXPECT_EQ(flat[0], 7);
  EXPECT_EQ(flat[3], 1);
  EXPECT_EQ(flat[26], 2);
  // Clear drops the prefix and the rows but leaves the direction as it was set.
  buffer.SetReversed(true);
  buffer.Clear();
  EXPECT_TRUE(buffer.Flatten().empty());
  EXPECT_TRUE(buffer.IsReversed());
}

} // namespace color_map_and_rows_test

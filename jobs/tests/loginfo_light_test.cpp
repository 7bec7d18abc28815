// Records are usable with nothing but their own header (the value types
// behind quantities, dimensions and blobs stay out of it).
#include <gtest/gtest.h>

#include "jobs/loginfo.h"

// This file's own names: test files are compiled together in batches.
namespace loginfo_light_test {

namespace {

using Velbrook::LogInfo::Item;
using Velbrook::LogInfo::Map;

TEST(LogMapLight, CopiesAndTextsWithTheRecordHeaderAlone) {
  Map a;
  a["level"] = 3;
  a["message"] = "hello";
  a["when"].SetTimeNow();
  Map b(a);
  b["level"] = 4;
  EXPECT_STREQ(a.GetString("level"), "3");
  EXPECT_STREQ(b.GetString("level"), "4");
  EXPECT_STREQ(b.GetString("message"), "hello");
  EXPECT_EQ(b.GetItem("when").Which(), Item::kTime);
  Map c;
  c = std::move(b);
  EXPECT_EQ(c.size(), 3u);
}

} // namespace

} // namespace loginfo_light_test

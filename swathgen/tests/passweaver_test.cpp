#include <gtest/gtest.h>

#include <stdexcept>

#include "job_file_builder.h"
#include "passweaver_base.h"

using Quorvan::PassweaverBase;
using Quorvan::WideToUtf8;

TEST(WideToUtf8, EncodesUnitByUnit) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {u"", ""},
      {u"/tmp/a.hif", "/tmp/a.hif"},
      {u"T\u00e9", "T\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      // A character beyond the basic plane: two three-byte sequences.
      {u"\U0001F600", "\xed\xa0\xbd\xed\xb8\x80"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WideToUtf8(c.in.c_str()), c.out);
  EXPECT_EQ(WideToUtf8(nullptr), "");
}

TEST(PassweaverBase, FolderGetsItsSeparatorAndInputIsSet) {
  SwathgenTest::TempDir dir;
  PassweaverBase generator(nullptr, dir.Path().string().c_str());
  EXPECT_EQ(generator.GetConfigurationFolder(), dir.Path().string() + "/");
  generator.SetInput(u"/x/\u00e9.hif", true);
  EXPECT_EQ(generator.GetInputPath(), "/x/\xc3\xa9.hif");
  EXPECT_TRUE(generator.GetSendJobRecords());
  EXPECT_FALSE(generator.IsAborted());
  EXPECT_THROW(generator.SetInput(static_cast<const char*>(nullptr), false), std::invalid_argument);
}

TEST(PassweaverBase, FolderWithSeparatorOrEmptyIsTakenAsItIs) {
  PassweaverBase withSeparator(nullptr, "/no/such/folder/");
  EXPECT_EQ(withSeparator.GetConfigurationFolder(), "/no/such/folder/");
  PassweaverBase empty(nullptr, "");
  EXPECT_EQ(empty.GetConfigurationFolder(), "");
  EXPECT_THROW(PassweaverBase(nullptr, "/no/such/folder"), std::runtime_error);
}

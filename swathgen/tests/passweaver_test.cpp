/*
 * Checks the conversion of UTF-16 text to UTF-8 and the state of a PassweaverBase before it runs a
 * job: how the configuration folder is stored, how a wide input path is kept as UTF-8, and which
 * arguments throw. No job is generated here, so the generators get a null first argument.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "job_file_builder.h"
#include "passweaver_base.h"

// This file's own names: test files are compiled together in batches.
namespace passweaver_test {

using Quorvan::PassweaverBase;
using Quorvan::WideToUtf8;

TEST(WideToUtf8, EncodesCharacters) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {u"", ""},
      {u"/tmp/a.hif", "/tmp/a.hif"},
      {u"T\u00e9", "T\xc3\xa9"},
      {u"\u20ac", "\xe2\x82\xac"},
      // A character beyond the basic plane: one four-byte sequence.
      {u"\U0001F600", "\xf0\x9f\x98\x80"},
      {u"a\U00010000z", "a\xf0\x90\x80\x80z"},
      // A surrogate without its partner becomes U+FFFD.
      {std::u16string(1, char16_t(0xD83D)), "\xef\xbf\xbd"},
      {std::u16string{char16_t(0xDE00), u'x'}, "\xef\xbf\xbdx"},
      {std::u16string{char16_t(0xD83D), char16_t(0xD83D), char16_t(0xDE00)}, "\xef\xbf\xbd\xf0\x9f\x98\x80"},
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
  // The cast chooses the narrow-text overload, as a bare nullptr could also mean the wide one. A
  // null path throws here, while WideToUtf8 above turns null into an empty string.
  EXPECT_THROW(generator.SetInput(static_cast<const char*>(nullptr), false), std::invalid_argument);
}

TEST(PassweaverBase, FolderWithSeparatorOrEmptyIsTakenAsItIs) {
  PassweaverBase withSeparator(nullptr, "/no/such/folder/");
  EXPECT_EQ(withSeparator.GetConfigurationFolder(), "/no/such/folder/");
  PassweaverBase empty(nullptr, "");
  EXPECT_EQ(empty.GetConfigurationFolder(), "");
  // The same missing folder is accepted above when it ends in a separator; without one it throws.
  EXPECT_THROW(PassweaverBase(nullptr, "/no/such/folder"), std::runtime_error);
}

} // namespace passweaver_test

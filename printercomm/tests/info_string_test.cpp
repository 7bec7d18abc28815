// The owned string and the discovered-printer record.
#include <gtest/gtest.h>

#include "printercomm/linkwell.h"

// This file's own names: test files are compiled together in batches.
namespace info_string_test {

using String = Velbrook::PrinterCommBase::Info::String;
using Info = Velbrook::PrinterCommBase::Info;

// An unset string holds a null pointer, while empty() still reports true, so empty() alone cannot
// tell an unset string from one set to an empty text.
TEST(LinkwellString, DefaultIsUnsetAndReadsEmpty) {
  String s;
  EXPECT_EQ(s.c_str(), nullptr);
  EXPECT_EQ(static_cast<const char*>(s), nullptr);
  EXPECT_TRUE(s.empty());
}

// The range form copies up to its end pointer or the first NUL, whichever comes first: seven
// characters of the array give "abc", two give "ab". An empty range gives a set, empty text and
// not an unset string.
TEST(LinkwellString, RangeConstructionStopsAtNul) {
  const char text[] = "abc\0def";
  String s(text, text + 7);
  EXPECT_STREQ(s.c_str(), "abc");
  String t(text, text + 2);
  EXPECT_STREQ(t.c_str(), "ab");
  String z("zero terminated");
  EXPECT_STREQ(z.c_str(), "zero terminated");
  String empty(text, text);
  ASSERT_NE(empty.c_str(), nullptr);
  EXPECT_TRUE(empty.empty());
}

// Different pointers prove that each copy has its own buffer. Copying an unset string must keep it
// unset, not turn it into an empty text.
TEST(LinkwellString, CopiesOwnTheirText) {
  String a("one");
  String b(a);
  EXPECT_NE(a.c_str(), b.c_str());
  EXPECT_STREQ(b.c_str(), "one");
  String unset;
  String c(unset);
  EXPECT_EQ(c.c_str(), nullptr);
}

TEST(LinkwellString, Assignments) {
  String s("x");
  s = std::string("standard");
  EXPECT_STREQ(s.c_str(), "standard");
  s = std::string();
  ASSERT_NE(s.c_str(), nullptr);  // a standard string always gives a text
  EXPECT_TRUE(s.empty());
  s = "plain";
  EXPECT_STREQ(s.c_str(), "plain");
  s = static_cast<const char*>(nullptr);
  EXPECT_EQ(s.c_str(), nullptr);
  String other("other");
  s = other;
  EXPECT_STREQ(s.c_str(), "other");
  s = s;  // self-assignment keeps the text
  EXPECT_STREQ(s.c_str(), "other");
  String unset;
  s = unset;
  EXPECT_EQ(s.c_str(), nullptr);
}

// The source lies inside the string's own buffer, so assign must have copied it before the old
// text is released. Offsets 2 to 4 of "abcdef" leave "cd", and offset 1 of that leaves "d".
TEST(LinkwellString, AssignFromOwnText) {
  String s("abcdef");
  s.assign(s.c_str() + 2, s.c_str() + 4);
  EXPECT_STREQ(s.c_str(), "cd");
  s.assign(s.c_str() + 1);
  EXPECT_STREQ(s.c_str(), "d");
  s.assign(nullptr);
  EXPECT_EQ(s.c_str(), nullptr);
}

TEST(LinkwellString, AppendAndPlusEquals) {
  String s;
  s.append(nullptr);
  EXPECT_EQ(s.c_str(), nullptr);
  s.append("ab");
  EXPECT_STREQ(s.c_str(), "ab");
  const char more[] = "cdef";
  s.append(more, more + 2);
  EXPECT_STREQ(s.c_str(), "abcd");
  s += String("-");
  s += std::string("std");
  s += "-cstr";
  EXPECT_STREQ(s.c_str(), "abcd-std-cstr");
  // The source is the buffer being extended: 13 characters must become 26 without reading text
  // already freed or overwritten.
  s += s;
  EXPECT_STREQ(s.c_str(), "abcd-std-cstrabcd-std-cstr");
  String u;
  // Unlike append(nullptr) above, which leaves an unset string unset, adding an empty standard
  // string makes it set.
  u += std::string();
  ASSERT_NE(u.c_str(), nullptr);
  EXPECT_TRUE(u.empty());
}

TEST(LinkwellString, Swap) {
  String a("a"), b;
  a.swap(b);
  EXPECT_EQ(a.c_str(), nullptr);
  EXPECT_STREQ(b.c_str(), "a");
}

TEST(LinkwellInfo, DefaultUnsetCopyAndAssignMemberByMember) {
  Info info;
  for (const String* s : {&info.name, &info.usbInstance, &info.model, &info.address, &info.id,
                          &info.status})
    EXPECT_EQ(s->c_str(), nullptr);
  info.name = "N";
  info.usbInstance = "U";
  info.model = "M";
  info.address = "A";
  info.id = "I";
  info.status = "S";
  Info copy(info);
  Info assigned;
  assigned = info;
  for (const Info* i : {&copy, &assigned}) {
    EXPECT_STREQ(i->name.c_str(), "N");
    EXPECT_STREQ(i->usbInstance.c_str(), "U");
    EXPECT_STREQ(i->model.c_str(), "M");
    EXPECT_STREQ(i->address.c_str(), "A");
    EXPECT_STREQ(i->id.c_str(), "I");
    EXPECT_STREQ(i->status.c_str(), "S");
    // Equal texts at different addresses show that the copied record does not share its text with
    // the source.
    EXPECT_NE(i->name.c_str(), info.name.c_str());
  }
}

} // namespace info_string_test

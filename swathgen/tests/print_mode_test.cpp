/*
 * Builds small print mode texts as XML and hands them to ReadPrintModes, first to check the values
 * that come back and then to check that unusable modes are refused. Each block names the index of
 * the block that follows it, so a test can lay out a chain or a loop. A refusal must arrive as
 * std::runtime_error with a telling part in its message.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "print_mode.h"

// This file's own names: test files are compiled together in batches.
namespace print_mode_test {

using Brevik::Global::PrintMode;
using Brevik::Global::ReadPrintModes;

namespace {

// The defaults make a valid mode from a single empty block: next is 0, so the block follows
// itself, and the advances of 100 keep that loop moving.
struct Block {
  int prepended = 0;
  bool reverse = false;
  int imageAdvance = 100;
  int mediaAdvance = 100;
  int next = 0;
};

std::string BlockXml(const Block& b) {
  return "<PrintPassControlBlock><PrePrintMediaAdvance>0</PrePrintMediaAdvance>"
         "<PrependedBlankLineCount>" + std::to_string(b.prepended) + "</PrependedBlankLineCount>"
         "<TopLine>0</TopLine><BottomLine>191</BottomLine>"
         "<PrintReverseFlag>" + std::string(b.reverse ? "true" : "false") + "</PrintReverseFlag>"
         "<PostPrintImageAdvance>" + std::to_string(b.imageAdvance) + "</PostPrintImageAdvance>"
         "<PostPrintMediaAdvance>" + std::to_string(b.mediaAdvance) + "</PostPrintMediaAdvance>"
         "<NextControlBlockIndex>" + std::to_string(b.next) + "</NextControlBlockIndex>"
         "</PrintPassControlBlock>";
}

std::string ModeXml(const std::string& name, const std::vector<Block>& blocks,
                    const std::string& direction = "Bidirectional", const std::string& dpi = "600",
                    const std::string& passes = "2", const std::string& editable = "TRUE") {
  // Values are pasted in as raw text without escaping, so a case can pass "600dpi" or "0" passes,
  // but a name must not hold markup characters.
  std::string x = "<PrintMode><Name>" + name + "</Name><ImageVerticalDPI>" + dpi +
                  "</ImageVerticalDPI><NumberOfPasses>" + passes + "</NumberOfPasses><Editable>" +
                  editable + "</Editable><Direction>" + direction + "</Direction><ControlBlockList>";
  for (const Block& b : blocks)
    x += BlockXml(b);
  return x + "</ControlBlockList></PrintMode>";
}

} // namespace

TEST(PrintModes, ReadsModesAndTheirBlocksInOrder) {
  const std::string text = "<PrintModes>" +
                           ModeXml("Two", {{50, false, 100, 96, 1}, {0, true, 200, 96, 2}, {0, false, 30, 96, 0}}) +
                           ModeXml("Four", {{0, false, 48, 48, 0}}, "bi-directional", "600dpi", "4", "yes") +
                           "</PrintModes>";
  const auto modes = ReadPrintModes(text);
  ASSERT_EQ(modes.size(), 2u);
  const PrintMode& two = *modes[0];
  EXPECT_EQ(two.GetName(), "Two");
  EXPECT_EQ(two.m_direction, 1);
  EXPECT_TRUE(two.m_editable);
  EXPECT_EQ(two.m_passes, 2);
  EXPECT_EQ(two.m_interleave, 1);
  EXPECT_DOUBLE_EQ(two.m_imageVerticalDpi, 600);
  // The chain runs from 0 to 1 to 2 and back to 0. The indexes refer to the order in the text, so
  // the blocks must keep it.
  ASSERT_EQ(two.m_controlBlocks.size(), 3u);
  EXPECT_EQ(two.m_controlBlocks[0].PrependedBlankLineCount, 50);
  EXPECT_TRUE(two.m_controlBlocks[1].PrintReverseFlag);
  EXPECT_EQ(two.m_controlBlocks[1].PostPrintImageAdvance, 200);
  EXPECT_EQ(two.m_controlBlocks[2].NextControlBlockIndex, 0);
  EXPECT_EQ(two.m_controlBlocks[0].BottomLine, 191);
  const PrintMode& four = *modes[1];
  // The hyphenated spelling gives 0 where "Bidirectional" gave 1, and "yes" does not count as
  // editable where "TRUE" did. The "600dpi" still reads 600, so text after the number is passed
  // over.
  EXPECT_EQ(four.m_direction, 0);
  EXPECT_FALSE(four.m_editable);
  EXPECT_DOUBLE_EQ(four.m_imageVerticalDpi, 600);

  // Modes may also stand at the top level; an empty text has none.
  EXPECT_EQ(ReadPrintModes(ModeXml("A", {{}}) + ModeXml("B", {{}})).size(), 2u);
  EXPECT_TRUE(ReadPrintModes("").empty());
  EXPECT_TRUE(ReadPrintModes("<PrintModes/>").empty());
}

TEST(PrintModes, ModesThatCannotPrintAreRefusedByName) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  // In "Stuck" block 0 has an image advance of 100, but the path then circles between 1 and 2,
  // where both advances are 0. An advance made before the loop is entered does not save the mode.
  const std::vector<Case> cases = {
      {"next block out of range", ModeXml("Far", {{0, false, 100, 100, 1}}), "Far"},
      {"negative next block", ModeXml("Neg", {{0, false, 100, 100, -1}}), "does not exist"},
      {"loop without advance", ModeXml("Still", {{0, false, 0, 0, 0}}), "never advances"},
      {"loop of two without advance",
       ModeXml("Stuck", {{0, false, 100, 0, 1}, {0, false, 0, 0, 2}, {0, false, 0, 0, 1}}), "Stuck"},
      {"negative image advance", ModeXml("Back", {{0, false, -5, 0, 0}}), "negative advance"},
      {"negative media advance", ModeXml("Back", {{0, false, 5, -1, 0}}), "negative advance"},
      {"negative blank lines", ModeXml("Blank", {{-3, false, 5, 1, 0}}), "blank lines"},
      {"no blocks", ModeXml("Empty", {}), "no control block"},
      {"zero passes", ModeXml("Zero", {{}}, "bidirectional", "600", "0"), "fewer than one pass"},
      {"missing element",
       "<PrintModes><PrintMode><Name>Half</Name><ImageVerticalDPI>600</ImageVerticalDPI></PrintMode></PrintModes>",
       "NumberOfPasses"},
      {"element without text",
       "<PrintModes><PrintMode><Name>Mute</Name><ImageVerticalDPI/></PrintMode></PrintModes>",
       "ImageVerticalDPI"},
      {"not XML", "<PrintModes><PrintMode>", "not XML"},
  };
  for (const Case& c : cases) {
    try {
      // The rfind at position 0 is a starts-with test. A bare "<PrintMode>" does not match it and
      // gets the outer element, while the broken XML goes in unchanged.
      ReadPrintModes(c.text.rfind("<PrintModes", 0) == 0 ? c.text : "<PrintModes>" + c.text + "</PrintModes>");
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

} // namespace print_mode_test

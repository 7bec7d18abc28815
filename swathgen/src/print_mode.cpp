/*
 * Builds print modes from XML text and refuses the ones that could not print a layer.
 * ReadPrintModes parses the text and constructs one PrintMode per element; the constructor reads
 * the values by element name and ends with Check, which tests the ranges and follows the links
 * between control blocks. A mode that leaves the constructor can therefore be walked from block to
 * block without index tests. Errors travel as exceptions, so one bad mode discards the whole list.
 */
#include "print_mode.h"

#include <tinyxml2.h>

#include <stdexcept>
#include <vector>

#include "color_map.h"
#include "text_values.h"

namespace Brevik {
namespace Global {

namespace {

// The text of the first child node of `name`, which must be a text node.
std::string ChildText(const tinyxml2::XMLElement& parent, const char* name, const std::string& mode) {
  const tinyxml2::XMLElement* e = parent.FirstChildElement(name);
  if (!e)
    throw std::runtime_error("the print mode \"" + mode + "\" has no element \"" + name + "\"");
  // Only the first child node counts: an XML comment in front of the text makes the element read
  // as having no value.
  const tinyxml2::XMLNode* first = e->FirstChild();
  if (!first || !first->ToText())
    throw std::runtime_error("the element \"" + std::string(name) + "\" of the print mode \"" + mode +
                             "\" has no value");
  return first->Value();
}

std::int32_t Int(const tinyxml2::XMLElement& parent, const char* name, const std::string& mode) {
  return Image::LenientInt32(ChildText(parent, name, mode).c_str());
}

bool Is(const std::string& text, const char* word) { return Image::EqualsNoCase(text, word); }

} // namespace

PrintMode::PrintMode(const tinyxml2::XMLElement& element) {
  const tinyxml2::XMLElement* nameElement = element.FirstChildElement("Name");
  const char* nameText = nameElement ? nameElement->GetText() : nullptr;
  m_name = nameText ? nameText : "";
  // The name is read twice. This first reading may fail quietly and only supplies a label for
  // error messages; the ChildText call below then throws for a missing name, with "(without name)"
  // as the label.
  const std::string mode = m_name.empty() ? "(without name)" : m_name;
  m_name = ChildText(element, "Name", mode);
  m_imageVerticalDpi = Image::LenientDouble(ChildText(element, "ImageVerticalDPI", mode).c_str());
  m_passes = Int(element, "NumberOfPasses", mode);
  m_editable = Is(ChildText(element, "Editable", mode), "true");
  // Any text other than "bidirectional" gives 0 instead of an error.
  m_direction = Is(ChildText(element, "Direction", mode), "bidirectional") ? 1 : 0;
  const tinyxml2::XMLElement* list = element.FirstChildElement("ControlBlockList");
  if (!list)
    throw std::runtime_error("the print mode \"" + mode + "\" has no element \"ControlBlockList\"");
  for (const tinyxml2::XMLElement* b = list->FirstChildElement("PrintPassControlBlock"); b;
       b = b->NextSiblingElement("PrintPassControlBlock")) {
    PrintPassControlBlock block;
    block.PrePrintMediaAdvance = Int(*b, "PrePrintMediaAdvance", mode);
    block.PrependedBlankLineCount = Int(*b, "PrependedBlankLineCount", mode);
    block.TopLine = Int(*b, "TopLine", mode);
    block.BottomLine = Int(*b, "BottomLine", mode);
    block.PrintReverseFlag = Is(ChildText(*b, "PrintReverseFlag", mode), "true");
    block.PostPrintImageAdvance = Int(*b, "PostPrintImageAdvance", mode);
    block.PostPrintMediaAdvance = Int(*b, "PostPrintMediaAdvance", mode);
    block.NextControlBlockIndex = Int(*b, "NextControlBlockIndex", mode);
    m_controlBlocks.push_back(block);
  }
  m_interleave = 1;
  Check();
}

PrintMode::~PrintMode() = default;

void PrintMode::Check() const {
  const std::string where = "the print mode \"" + m_name + "\"";
  if (m_passes < 1)
    throw std::runtime_error(where + " has fewer than one pass");
  if (m_controlBlocks.empty())
    throw std::runtime_error(where + " has no control block");
  const std::size_t count = m_controlBlocks.size();
  for (std::size_t i = 0; i < count; ++i) {
    const PrintPassControlBlock& b = m_controlBlocks[i];
    const std::string block = where + ", control block " + std::to_string(i);
    // The sign is tested before the cast, which would turn a negative index into a huge one. The
    // walk below indexes the blocks without a test and relies on this check.
    if (b.NextControlBlockIndex < 0 || static_cast<std::size_t>(b.NextControlBlockIndex) >= count)
      throw std::runtime_error(block + ", names the next block " + std::to_string(b.NextControlBlockIndex) +
                               ", which does not exist");
    if (b.PostPrintImageAdvance < 0 || b.PostPrintMediaAdvance < 0)
      throw std::runtime_error(block + ", has a negative advance");
    if (b.PrependedBlankLineCount < 0)
      throw std::runtime_error(block + ", has a negative count of blank lines");
  }
  // Follow the chain from block 0 into the loop it ends in: the loop must
  // move the image on, or a layer would never end.
  std::vector<int> seen(count, -1);
  std::size_t at = 0;
  int step = 0;
  // Each block has one successor, so the walk meets a visited block after at most `count` steps,
  // and `at` is then a block inside the loop. With the links 0 to 1, 1 to 2 and 2 to 1 it stops at
  // block 1; block 0 is only the way in and does not count towards the period.
  while (seen[at] < 0) {
    seen[at] = step++;
    at = static_cast<std::size_t>(m_controlBlocks[at].NextControlBlockIndex);
  }
  // 64 bits wide, so that adding up many 32-bit advances cannot overflow.
  std::int64_t period = 0;
  std::size_t i = at;
  // The test comes last because a block may name itself as the next one; its own advance must
  // still be counted once.
  do {
    period += m_controlBlocks[i].PostPrintImageAdvance;
    i = static_cast<std::size_t>(m_controlBlocks[i].NextControlBlockIndex);
  } while (i != at);
  if (period <= 0)
    throw std::runtime_error(where + " has a chain of control blocks that never advances the image");
}

std::vector<std::unique_ptr<PrintMode>> ReadPrintModes(const std::string& text) {
  std::vector<std::unique_ptr<PrintMode>> modes;
  if (text.find_first_not_of(" \t\r\n") == std::string::npos)
    return modes; // no file, or an empty one: no modes
  tinyxml2::XMLDocument doc;
  doc.Parse(text.data(), text.size());
  if (doc.Error())
    throw std::runtime_error(std::string("the file is not XML: ") + doc.ErrorStr());
  const tinyxml2::XMLElement* first = nullptr;
  if (const tinyxml2::XMLElement* root = doc.FirstChildElement("PrintModes"))
    first = root->FirstChildElement("PrintMode");
  else
    first = doc.FirstChildElement("PrintMode");
  // The elements belong to `doc`, which ends with this function; the modes keep copies of the
  // values and no pointers into it.
  for (const tinyxml2::XMLElement* e = first; e; e = e->NextSiblingElement("PrintMode")) {
    auto mode = std::make_unique<PrintMode>(*e);
    if (mode->m_interleave == 0)
      mode->m_interleave = 1;
    modes.push_back(std::move(mode));
  }
  return modes;
}

} // namespace Global
} // namespace Brevik

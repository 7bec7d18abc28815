#pragma once
// Print modes of "PrintModes.xml": how a layer is printed pass by pass.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tinyxml2 {
class XMLElement;
}

namespace Brevik {
namespace Global {

struct PrintPassControlBlock {
  std::int32_t PrePrintMediaAdvance = 0;
  std::int32_t PrependedBlankLineCount = 0;
  std::int32_t TopLine = 0;
  std::int32_t BottomLine = 0;
  bool PrintReverseFlag = false;
  std::int32_t PostPrintImageAdvance = 0;
  std::int32_t PostPrintMediaAdvance = 0;
  std::int32_t NextControlBlockIndex = 0;
};

class PrintMode {
public:
  // Builds the mode from a "PrintMode" element. Throws std::runtime_error
  // naming the mode when an element is missing or has no text, and when the
  // mode could not print a layer: no control block, a next block out of
  // range, a negative advance or blank-line count, fewer than one pass, or a
  // chain of blocks whose loop advances the image by nothing (it would never
  // end a layer).
  explicit PrintMode(const tinyxml2::XMLElement& element);
  virtual ~PrintMode();
  virtual std::string GetName() const { return m_name; }

  std::int32_t m_direction = 0;
  std::vector<PrintPassControlBlock> m_controlBlocks;
  std::int32_t m_interleave = 1;
  std::int32_t m_passes = 0;
  double m_imageVerticalDpi = 0;
  std::string m_name;
  bool m_editable = false;

private:
  void Check() const;
};

// The modes of a "PrintModes.xml" text, in file order: the "PrintMode"
// children of "PrintModes", or top-level "PrintMode" elements. Empty text
// gives no mode; text that is not XML, and a mode that cannot be built (see
// PrintMode), throw std::runtime_error.
std::vector<std::unique_ptr<PrintMode>> ReadPrintModes(const std::string& text);

} // namespace Global
} // namespace Brevik

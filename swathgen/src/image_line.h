#pragma once
// Image lines: the bytes of one line of a layer for each of its colour
// planes, each tagged with its colour name.

#include <cstdint>
#include <string>
#include <vector>

#include "color_map.h"

namespace Brevik {
namespace Image {

// One colour's part of one image line: pixels packed most significant bit
// first at the source's bits per pixel.
class ColorLine {
public:
  ColorLine() = default;
  ColorLine(const std::string& color, std::size_t length) : m_color(color), m_data(length, 0) {}
  ColorLine(const std::string& color, const std::vector<std::uint8_t>& data)
      : m_color(color), m_data(data) {}

  // Shifts the line right by n bits: n zero bits in front, the line grows
  // to whole bytes. Nothing happens for n <= 0 or an empty line.
  void InsertLeadingBits(int n);
  // Shifts the line left by n bits, keeping its length; zero bits fill the
  // end. Nothing happens for n <= 0 or an empty line.
  void RemoveLeadingBits(int n);

  std::string& Color() { return m_color; }
  const std::string& Color() const { return m_color; }
  std::vector<std::uint8_t>& Data() { return m_data; }
  const std::vector<std::uint8_t>& Data() const { return m_data; }

private:
  std::string m_color;
  std::vector<std::uint8_t> m_data;
};

// All colour planes of one line of a source.
class ImageLine {
public:
  ImageLine() = default;
  // One empty line per colour, named after it; the map is filled by the
  // read that follows.
  explicit ImageLine(const ColorMap& colors);
  // The map copied and one single zero byte per colour.
  static ImageLine Blank(const ColorMap& colors);

  // Throws std::invalid_argument "Color list and line list must have the
  // same number of elements." when the counts differ (the line is unchanged).
  void Assign(std::int64_t index, const ColorMap& colors,
              const std::vector<std::vector<std::uint8_t>>& planes, const std::string& name);
  // Readies the line for a read straight into its planes: the map, index
  // and name set, one plane per colour named after it. Planes keep their
  // memory (the caches recycle their lines); the caller fills each plane
  // with `length` bytes.
  void Reuse(std::int64_t index, const ColorMap& colors, const std::string& name, std::int32_t length);
  // The colour map is rebuilt from the lines' names (duplicates refused).
  void AssignLines(std::int64_t index, const std::vector<ColorLine>& lines, const std::string& name);
  ImageLine Clone() const;
  // A copy of the first line of `color` (without regard to case); a zero
  // line of the line length named `color` when there is none.
  ColorLine GetLine(const std::string& color) const;
  // The first line of `color` (without regard to case), or null when there
  // is none (GetLine then gives `Length()` zero bytes). `hint` is tried
  // first: the index the colour had in another line of the same source.
  const ColorLine* FindLine(const std::string& color, std::size_t hint = 0) const;

  std::int64_t Index() const { return m_index; }
  void SetIndex(std::int64_t index) { m_index = index; }
  std::int32_t Length() const { return m_length; }
  void SetLength(std::int32_t length) { m_length = length; }
  std::vector<ColorLine>& Lines() { return m_lines; }
  const std::vector<ColorLine>& Lines() const { return m_lines; }
  ColorMap& Colors() { return m_colors; }
  const ColorMap& Colors() const { return m_colors; }
  const std::string& Name() const { return m_name; }

private:
  std::int64_t m_index = 0;
  std::int32_t m_length = 0;
  std::vector<ColorLine> m_lines;
  ColorMap m_colors;
  std::string m_name;
};

} // namespace Image
} // namespace Brevik

/*
 * Holds the bytes of one image line, one packed plane per colour, and shifts planes by single
 * bits. A line is filled in one of three ways: Assign copies finished planes in, Reuse prepares
 * names and length so that a reader can write the planes itself, and AssignLines takes over whole
 * ColorLine objects. Planes and colour map run in the same order, so an index into one serves the
 * other. Lookups by colour name ignore case.
 */
#include "image_line.h"

#include <stdexcept>

namespace Brevik {
namespace Image {

// Splits n into q whole bytes and r bits; the bits pushed out of one byte are carried into the
// next. With n = 11, q is 1 and r is 3, so the single byte FF becomes 00 1F E0.
void ColorLine::InsertLeadingBits(int n) {
  if (n <= 0 || m_data.empty())
    return;
  const std::size_t q = static_cast<std::size_t>(n) / 8;
  const unsigned r = static_cast<unsigned>(n) % 8;
  std::vector<std::uint8_t> out(m_data.size() + q + (r > 0 ? 1 : 0), 0);
  if (r == 0) {
    std::copy(m_data.begin(), m_data.end(), out.begin() + static_cast<std::ptrdiff_t>(q));
  } else {
    unsigned carry = 0;
    for (std::size_t i = 0; i < m_data.size(); ++i) {
      out[q + i] = static_cast<std::uint8_t>((m_data[i] >> r) | carry);
      carry = static_cast<std::uint8_t>(m_data[i] << (8 - r));
    }
    out[q + m_data.size()] = static_cast<std::uint8_t>(carry);
  }
  m_data.swap(out);
}

// Works in place because it reads at or ahead of the byte it writes. With n = 11, 00 1F E0 becomes
// FF 00 00: still three bytes, with zeros behind.
void ColorLine::RemoveLeadingBits(int n) {
  if (n <= 0 || m_data.empty())
    return;
  const std::size_t size = m_data.size();
  const std::size_t q = static_cast<std::size_t>(n) / 8;
  const unsigned r = static_cast<unsigned>(n) % 8;
  for (std::size_t i = 0; i < size; ++i) {
    if (q + i >= size) {
      m_data[i] = 0;
      continue;
    }
    unsigned v = static_cast<unsigned>(m_data[q + i] << r) & 0xFF;
    if (r != 0 && q + i + 1 < size)
      v |= m_data[q + i + 1] >> (8 - r);
    m_data[i] = static_cast<std::uint8_t>(v);
  }
}

ImageLine::ImageLine(const ColorMap& colors) {
  for (const std::string& c : colors.Colors())
    m_lines.emplace_back(c, std::size_t(0));
}

ImageLine ImageLine::Blank(const ColorMap& colors) {
  ImageLine line;
  line.m_colors = colors;
  for (const std::string& c : colors.Colors())
    line.m_lines.emplace_back(c, std::size_t(1));
  return line;
}

void ImageLine::Assign(std::int64_t index, const ColorMap& colors,
                       const std::vector<std::vector<std::uint8_t>>& planes, const std::string& name) {
  if (colors.size() != planes.size())
    throw std::invalid_argument("Color list and line list must have the same number of elements.");
  m_colors = colors;
  // A line read again (the caches recycle theirs) keeps its planes' memory.
  m_lines.resize(planes.size());
  for (std::size_t i = 0; i < planes.size(); ++i) {
    m_lines[i].Color() = colors[i];
    m_lines[i].Data().assign(planes[i].begin(), planes[i].end());
  }
  m_length = planes.empty() ? 0 : static_cast<std::int32_t>(planes[0].size());
  m_index = index;
  m_name = name;
}

void ImageLine::Reuse(std::int64_t index, const ColorMap& colors, const std::string& name,
                      std::int32_t length) {
  m_colors = colors;
  m_lines.resize(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i)
    m_lines[i].Color() = colors[i];
  m_length = length;
  m_index = index;
  m_name = name;
}

void ImageLine::AssignLines(std::int64_t index, const std::vector<ColorLine>& lines,
                            const std::string& name) {
  std::vector<std::string> names;
  for (const ColorLine& l : lines)
    names.push_back(l.Color());
  // Built before any member changes, so a refused duplicate name leaves the line as it was.
  ColorMap colors(names);
  m_lines = lines;
  m_colors = colors;
  m_length = lines.empty() ? 0 : static_cast<std::int32_t>(lines[0].Data().size());
  m_index = index;
  m_name = name;
}

// The copy's length is taken again from its first plane, not from m_length.
ImageLine ImageLine::Clone() const {
  ImageLine copy;
  copy.AssignLines(m_index, m_lines, m_name);
  return copy;
}

ColorLine ImageLine::GetLine(const std::string& color) const {
  for (const ColorLine& l : m_lines) {
    if (EqualsNoCase(l.Color(), color))
      return l;
  }
  return ColorLine(color, static_cast<std::size_t>(m_length > 0 ? m_length : 0));
}

// A wrong or out-of-range hint only costs the scan below.
const ColorLine* ImageLine::FindLine(const std::string& color, std::size_t hint) const {
  if (hint < m_lines.size() && (m_lines[hint].Color() == color || EqualsNoCase(m_lines[hint].Color(), color)))
    return &m_lines[hint];
  for (const ColorLine& l : m_lines)
    if (EqualsNoCase(l.Color(), color))
      return &l;
  return nullptr;
}

} // namespace Image
} // namespace Brevik

#pragma once
// The colour names of a layer's planes, in plane order.

#include <string>
#include <vector>

namespace Brevik {
namespace Image {

// Equal without regard to letter case (byte by byte, equal lengths).
bool EqualsNoCase(const std::string& a, const std::string& b);

class ColorMap {
public:
  ColorMap() = default;
  // Throws std::invalid_argument "The map has duplicate colors.  Color = "
  // + name when a name repeats (in any letter case).
  explicit ColorMap(const std::vector<std::string>& colors);
  // A copy checks nothing.
  ColorMap(const ColorMap&) = default;
  ColorMap& operator=(const ColorMap&) = default;
  // Moves never throw, so lines kept in vectors move when those grow.
  ColorMap(ColorMap&&) noexcept = default;
  ColorMap& operator=(ColorMap&&) noexcept = default;
  virtual ~ColorMap() = default;

  // True only for this very object.
  virtual bool IsSame(const ColorMap& other) const { return this == &other; }

  std::size_t size() const { return m_colors.size(); }
  bool empty() const { return m_colors.empty(); }
  const std::string& operator[](std::size_t i) const { return m_colors[i]; }
  const std::vector<std::string>& Colors() const { return m_colors; }
  // Index of the first colour equal to `name` without regard to case; -1
  // when there is none.
  int Find(const std::string& name) const;

private:
  std::vector<std::string> m_colors;
};

} // namespace Image
} // namespace Brevik

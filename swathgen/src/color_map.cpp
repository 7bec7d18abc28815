/*
 * Keeps plane names in order and looks them up without regard to case. The constructor runs Find
 * on each name before storing it, so "Cyan" followed by "CYAN" throws and a later Find has at most
 * one match.
 */
#include "color_map.h"

#include <cctype>
#include <stdexcept>

namespace Brevik {
namespace Image {

bool EqualsNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // toupper is undefined for negative values other than EOF, so bytes from 0x80 up go through
    // unsigned char.
    if (a[i] != b[i] && std::toupper(static_cast<unsigned char>(a[i])) !=
                            std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

ColorMap::ColorMap(const std::vector<std::string>& colors) {
  m_colors.reserve(colors.size());
  for (const std::string& name : colors) {
    if (Find(name) >= 0)
      throw std::invalid_argument("The map has duplicate colors.  Color = " + name);
    m_colors.push_back(name);
  }
}

int ColorMap::Find(const std::string& name) const {
  for (std::size_t i = 0; i < m_colors.size(); ++i) {
    if (EqualsNoCase(m_colors[i], name))
      return static_cast<int>(i);
  }
  return -1;
}

} // namespace Image
} // namespace Brevik

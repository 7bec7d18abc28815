#pragma once
// The PNG files of the print settings panel's icons (print_settings_icons.cpp).

#include <cstddef>

namespace Velbrook {
namespace PanelIcons {

extern const unsigned char kLockPng[];
extern const std::size_t kLockPngSize;
extern const unsigned char kCenterHorizontalPng[];
extern const std::size_t kCenterHorizontalPngSize;
extern const unsigned char kCenterVerticalPng[];
extern const std::size_t kCenterVerticalPngSize;
extern const unsigned char kEyeDropperPng[];
extern const std::size_t kEyeDropperPngSize;

} // namespace PanelIcons
} // namespace Velbrook

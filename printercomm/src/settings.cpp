/*
 * Holds the library's one set of settings, shared by all threads behind a mutex. Readers get a
 * copy, so a later change does not affect work already under way with it; writers replace the
 * whole set after it passes the checks.
 */
#include <mutex>
#include <stdexcept>

#include "printercomm/linkwell.h"

namespace Velbrook {

namespace {
// Created on first use, so settings can be read even while other static objects are being
// initialised.
std::mutex& SettingsMutex() {
  static std::mutex mutex;
  return mutex;
}
LinkwellSettings& CurrentSettings() {
  static LinkwellSettings settings;
  return settings;
}
} // namespace

LinkwellSettings GetLinkwellSettings() {
  std::lock_guard<std::mutex> lock(SettingsMutex());
  return CurrentSettings();
}

void SetLinkwellSettings(const LinkwellSettings& settings) {
  // All checks run before the lock is taken and anything is stored, so a refused set leaves the
  // current one untouched.
  if (settings.resetToken.size() != 14)
    throw std::invalid_argument("The reset token must have 14 characters");
  for (unsigned char c : settings.resetToken)
    if (c < 0x20 || c > 0x7e)
      throw std::invalid_argument("The reset token must be printable ASCII");
  if (settings.discoveryWaitMs < 0 || settings.discoveryListenLimitMs < 0 ||
      settings.tcpDefaultTimeoutMs < 0 || settings.usbDefaultTimeoutMs < 0 ||
      settings.usbClearTimeoutMs < 0 || settings.tcpSendTimeoutMs < 0 ||
      settings.tcpUserTimeoutMs < 0 || settings.replyDeadlineMs < 0 ||
      settings.tcpConnectTimeoutMs < 0)
    throw std::invalid_argument("Time-outs of the printer library cannot be negative");
  if (settings.discoveryMaxReplies < 1 || settings.discoveryMaxRepliesPerAddress < 1)
    throw std::invalid_argument("A search must keep at least one reply");
  if (settings.maxReplyLength == 0 || settings.maxReplyLength > 0x7fffffffu)
    throw std::invalid_argument("The largest reply length must lie between 1 and 2^31-1");
  std::lock_guard<std::mutex> lock(SettingsMutex());
  CurrentSettings() = settings;
}

} // namespace Velbrook

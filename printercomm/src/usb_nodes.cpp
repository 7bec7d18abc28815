/*
 * Lists the printer nodes that Linux shows in sysfs and pairs each with the identity of its USB
 * device. The names come from the usbmisc class folder and are sorted; from each node's interface
 * the code then climbs towards the folder that holds idVendor and idProduct. The small helpers
 * read one-line attribute files and judge names and serials. The device nodes themselves are not
 * opened here, only their paths are built.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <limits.h>
#include <sys/stat.h>

#include "internal.h"

namespace Velbrook {
namespace LinkwellInternal {

namespace {

bool ReadLine(const std::string& path, std::string& text) {
  std::ifstream file(path);
  if (!file)
    return false;
  // An empty file also counts as read and gives an empty text, which ReadHex16 and
  // PrintableInstance both refuse.
  std::getline(file, text);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return true;
}

bool ReadHex16(const std::string& path, std::uint16_t& value) {
  std::string text;
  if (!ReadLine(path, text) || text.empty() || text.size() > 4)
    return false;
  char* end = nullptr;
  unsigned long number = std::strtoul(text.c_str(), &end, 16);
  // The whole text must be a number: "1a2b" gives 6699, while "1a2g" stops at the g and is
  // refused.
  if (!end || *end || number > 0xffff)
    return false;
  value = static_cast<std::uint16_t>(number);
  return true;
}

bool IsPrinterNodeName(const std::string& name) {
  if (name.size() < 3 || name.compare(0, 2, "lp") != 0)
    return false;
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Parent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  // Above a top folder such as "/sys" comes an empty text, which ends the climb in
  // ListUsbPrinterNodes.
  return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Accepts 1 to 126 visible ASCII characters other than # and {; spaces, control characters and
// bytes above 0x7e are refused.
bool PrintableInstance(const std::string& text) {
  if (text.empty() || text.size() > 126)
    return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c > 0x20 && c < 0x7f && c != '#' && c != '{'; });
}

} // namespace

// 0x1a2b and 0x3c give "vid_1a2b&pid_003c". Lowercase and zero padding matter because Discover
// compares these texts exactly.
std::string UsbIdText(std::uint16_t vendor, std::uint16_t product) {
  char text[32];
  std::snprintf(text, sizeof text, "vid_%.4x&pid_%.4x", vendor, product);
  return text;
}

std::vector<UsbPrinterNode> ListUsbPrinterNodes(const std::string& sysfsRoot,
                                                const std::string& devRoot, bool& ok) {
  std::vector<UsbPrinterNode> nodes;
  const std::string classFolder = sysfsRoot + "/class/usbmisc";
  DIR* folder = opendir(classFolder.c_str());
  // Tells a class folder that cannot be opened from one without printers, since both give an empty
  // list.
  ok = folder != nullptr;
  if (!folder)
    return nodes;
  std::vector<std::string> names;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (IsPrinterNodeName(name))
      names.push_back(name);
  }
  closedir(folder);
  // Printer number order: lp2 before lp10.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });

  for (const std::string& name : names) {
    UsbPrinterNode node;
    node.name = name;
    node.devicePath = devRoot + "/usb/" + name;
    // The interface the node belongs to; the USB device with its identifiers
    // is the interface itself or one of its parents.
    char resolved[PATH_MAX];
    std::string device;
    if (realpath((classFolder + "/" + name + "/device").c_str(), resolved))
      device = resolved;
    // Looks at the interface and at most three folders above it. If the link did not resolve or no
    // identifiers turn up, the node is still listed, with idText left unset.
    for (int level = 0; level < 4 && !device.empty(); ++level, device = Parent(device)) {
      std::uint16_t vendor = 0, product = 0;
      if (ReadHex16(device + "/idVendor", vendor) && ReadHex16(device + "/idProduct", product)) {
        node.idText = UsbIdText(vendor, product);
        std::string serial;
        // Without a usable serial, the device's folder name, such as "1-2", serves as the
        // instance.
        if (ReadLine(device + "/serial", serial) && PrintableInstance(serial))
          node.instance = serial;
        else
          node.instance = BaseName(device);
        break;
      }
    }
    nodes.push_back(node);
  }
  return nodes;
}

} // namespace LinkwellInternal
} // namespace Velbrook

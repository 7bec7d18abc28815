#pragma once
// Helpers of the library that are not part of its interface.

#include <cstdint>
#include <string>
#include <vector>

#include "printercomm/linkwell.h"

namespace Velbrook {
namespace LinkwellInternal {

// One IPv4 address of a network adapter.
struct AdapterAddress {
  std::string name;
  std::uint32_t address = 0;  // host byte order
  std::uint32_t mask = 0;     // host byte order
  bool loopback = false;
};

// Where one search datagram goes and where it is sent from.
struct SearchTarget {
  std::string address;       // destination (dotted, possibly broadcast)
  std::string localAddress;  // empty: the system chooses
};

// The first IPv4 address of every adapter that is up, in the system's order.
// Sets `ok` to false when the list cannot be read.
std::vector<AdapterAddress> ListAdapters(bool& ok);

// One target per distinct broadcast address, from the first adapter that
// yields it; loopback adapters are skipped, or are the only ones used when
// `loopbackOnly` is set. No target gives the global broadcast target.
std::vector<SearchTarget> BuildSearchTargets(const std::vector<AdapterAddress>& adapters,
                                             bool loopbackOnly);

std::string DottedAddress(std::uint32_t hostOrder);

// Looks `address` up in a neighbour table in the format of /proc/net/arp;
// true with the six bytes of a complete entry.
bool LookupHardwareAddress(const std::string& tablePath, const std::string& address,
                           unsigned char hardware[6]);
// "MAC:" and the six bytes as upper-case hexadecimal pairs joined by "-".
std::string HardwareId(const unsigned char hardware[6]);

// Largest field of a search reply that is taken.
const std::size_t kMaxReplyField = 255;

// Checks a search reply of `length` bytes and cuts it to its text: trailing
// NUL, CR and LF bytes are dropped; what remains must be non-empty, hold only
// TAB and printable characters (UTF-8 bytes included) and fields of at most
// kMaxReplyField bytes. Returns the usable length, or -1 to refuse.
int CheckSearchReply(const char* data, int length);

// The request a printer answers with its search reply, over the network as
// over USB.
inline constexpr char kSearch[] = "stellan search";

// A USB printer-class device as the system lists it.
struct UsbPrinterNode {
  std::string name;        // "lp0"
  std::string devicePath;  // device node to open
  std::string instance;    // the device's serial, or its bus position
  std::string idText;      // "vid_xxxx&pid_xxxx", empty when unknown
};

// Lists <sysfsRoot>/class/usbmisc/lp* with their device nodes under
// <devRoot>/usb; `ok` is false when the class folder cannot be read.
std::vector<UsbPrinterNode> ListUsbPrinterNodes(const std::string& sysfsRoot,
                                                const std::string& devRoot, bool& ok);

// "vid_%.4x&pid_%.4x".
std::string UsbIdText(std::uint16_t vendor, std::uint16_t product);

// A new array holding copies of `found`, released with DeleteInfos.
PrinterCommBase::Info* NewInfoArray(const std::vector<PrinterCommBase::Info>& found);
void DeleteInfos(PrinterCommBase::Info* infos);
// Destroys any connection made by the library.
void DeleteConnection(PrinterCommBase* printer);

} // namespace LinkwellInternal
} // namespace Velbrook

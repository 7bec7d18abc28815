/*
 * Supplies the address work behind a printer search over IPv4. The adapter list is turned into
 * broadcast targets, each with the local address to send from; a reply is then checked as text,
 * and its source address is looked up in the neighbour table to form a hardware id. The functions
 * share no state, so their order is set by the caller.
 */
#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sstream>

#include "internal.h"

namespace Velbrook {
namespace LinkwellInternal {

std::vector<AdapterAddress> ListAdapters(bool& ok) {
  std::vector<AdapterAddress> adapters;
  ifaddrs* list = nullptr;
  ok = getifaddrs(&list) == 0;
  if (!ok)
    return adapters;
  std::set<std::string> seen;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // The system also lists entries without an address, and the mask is needed later to work out
    // the broadcast address.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_netmask)
      continue;
    if (!(entry->ifa_flags & IFF_UP))
      continue;
    const std::string name = entry->ifa_name ? entry->ifa_name : "";
    // Names are recorded after the filters above, so an IPv6 entry does not use up the adapter's
    // name.
    if (!seen.insert(name).second)
      continue;  // only the first IPv4 address of an adapter
    AdapterAddress adapter;
    adapter.name = name;
    adapter.address = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
    adapter.mask = ntohl(reinterpret_cast<sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr);
    adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
    adapters.push_back(adapter);
  }
  freeifaddrs(list);
  return adapters;
}

std::string DottedAddress(std::uint32_t hostOrder) {
  in_addr address{};
  address.s_addr = htonl(hostOrder);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

std::vector<SearchTarget> BuildSearchTargets(const std::vector<AdapterAddress>& adapters,
                                             bool loopbackOnly) {
  std::vector<SearchTarget> targets;
  std::set<std::uint32_t> broadcasts;
  for (const AdapterAddress& adapter : adapters) {
    if (adapter.loopback != loopbackOnly)
      continue;
    std::uint32_t broadcast = adapter.address | ~adapter.mask;
    if (!broadcasts.insert(broadcast).second)
      continue;
    targets.push_back({DottedAddress(broadcast), DottedAddress(adapter.address)});
  }
  if (targets.empty()) {
    // Never let the loopback-only mode reach the real network.
    targets.push_back({loopbackOnly ? "127.255.255.255" : "255.255.255.255", ""});
  }
  return targets;
}

bool LookupHardwareAddress(const std::string& tablePath, const std::string& address,
                           unsigned char hardware[6]) {
  std::ifstream table(tablePath);
  if (!table)
    return false;
  std::string line;
  std::getline(table, line);  // column titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string ip, type, flags, mac;
    // Compared as text, so address must be in the dotted form the table uses.
    if (!(fields >> ip >> type >> flags >> mac) || ip != address)
      continue;
    unsigned long flagBits = std::strtoul(flags.c_str(), nullptr, 16);
    if (!(flagBits & 0x2))  // ATF_COM: the entry is complete
      continue;
    unsigned int bytes[6];
    char tail = 0;
    // The trailing %c catches leftovers: exactly six pairs convert 6 items, while one more
    // character makes it 7 and the entry is passed over.
    if (std::sscanf(mac.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x%c", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5], &tail) != 6)
      continue;
    // An all-zero address does not count and the search goes on, so hardware may have been written
    // to even when the result is false.
    bool zero = true;
    for (int i = 0; i < 6; ++i) {
      hardware[i] = static_cast<unsigned char>(bytes[i]);
      zero = zero && bytes[i] == 0;
    }
    if (!zero)
      return true;
  }
  return false;
}

std::string HardwareId(const unsigned char hardware[6]) {
  std::string id = "MAC:";
  char pair[4];
  for (int i = 0; i < 6; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", hardware[i]);
    if (i)
      id += '-';
    id += pair;
  }
  return id;
}

int CheckSearchReply(const char* data, int length) {
  if (!data || length <= 0)
    return -1;
  while (length > 0 && (data[length - 1] == '\0' || data[length - 1] == '\r' ||
                        data[length - 1] == '\n'))
    --length;
  if (length == 0)
    return -1;
  std::size_t field = 0;
  for (int i = 0; i < length; ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up pass the control test below instead of comparing
    // as negative.
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '\t') {
      field = 0;
      continue;
    }
    if (c < 0x20 || c == 0x7f)
      return -1;
    // A field of 255 bytes passes; its 256th byte refuses the whole reply.
    if (++field > kMaxReplyField)
      return -1;
  }
  return length;
}

} // namespace LinkwellInternal
} // namespace Velbrook

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <vector>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "internal.h"
#include "printercomm/linkwell.h"
#include "socket.h"

namespace Velbrook {

using namespace LinkwellInternal;

namespace {

const int kDatagramSize = 512;
// Longest single wait of a read or a blocked send between two looks at the
// caller's abort callback.
const int kWaitSliceMs = 1000;

} // namespace

namespace LinkwellInternal {

PrinterCommBase::Info* NewInfoArray(const std::vector<PrinterCommBase::Info>& found) {
  PrinterCommBase::Info* array = new PrinterCommBase::Info[found.size()];
  for (size_t i = 0; i < found.size(); ++i)
    array[i] = found[i];
  return array;
}

void DeleteConnection(PrinterCommBase* printer) { delete printer; }

void DeleteInfos(PrinterCommBase::Info* infos) { delete[] infos; }

} // namespace LinkwellInternal

CIPPrinter::CIPPrinter() = default;

CIPPrinter::CIPPrinter(const Info& info) : PrinterCommBase(info) {}

CIPPrinter::~CIPPrinter() = default;

void CIPPrinter::Delete(PrinterCommBase* printer) { DeleteConnection(printer); }

void CIPPrinter::DeleteInfoArray(Info* infos) { DeleteInfos(infos); }

int CIPPrinter::Discover(Info*& infos, const char* address) {
  std::vector<Info> found;
  try {
    const LinkwellSettings settings = GetLinkwellSettings();
    std::vector<SearchTarget> targets;
    // A search of one address takes only the replies that come from it: a
    // host name is resolved first, as replies carry the numeric source.
    std::string asked;
    if (address) {
      asked = ResolveToDotted(address);
      targets.push_back({asked, ""});
    } else {
      bool ok = false;
      std::vector<AdapterAddress> adapters = ListAdapters(ok);
      targets = BuildSearchTargets(ok ? adapters : std::vector<AdapterAddress>(),
                                   settings.loopbackSearchOnly);
    }
    // Replies kept from each address: a search keeps a bounded number from
    // one address and in all, whatever a peer sends.
    std::map<std::string, int> keptFrom;
    std::unique_ptr<UDPSocket> socket;
    for (const SearchTarget& target : targets) {
      std::unique_ptr<UDPSocket> next(target.localAddress.empty()
                                          ? new UDPSocket()
                                          : new UDPSocket(target.localAddress, 0));
      socket = std::move(next);
      socket->SendTo(kSearch, static_cast<int>(sizeof kSearch - 1), target.address, settings.port);

      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(settings.discoveryListenLimitMs);
      bool done = false;
      while (!done) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0)
          break;
        int wait = static_cast<int>(std::min<long long>(left, settings.discoveryWaitMs));
        if (!socket->WaitReadableMs(wait))
          break;
        char datagram[kDatagramSize + 1];
        std::string source;
        std::uint16_t sourcePort = 0;
        int length = 0;
        try {
          length = socket->ReceiveFrom(datagram, kDatagramSize, source, sourcePort);
        } catch (const SocketException& error) {
          if (error.GetCode() == EMSGSIZE)
            continue;  // an oversized datagram is no reply: skip it
          throw;
        }
        if (length <= 0)
          continue;
        if (address && source != asked)
          continue;
        const auto kept = keptFrom.find(source);
        if (kept != keptFrom.end() && kept->second >= settings.discoveryMaxRepliesPerAddress)
          continue;
        // A reply that is no text (controls, overlong fields) is skipped.
        int text = CheckSearchReply(datagram, length);
        if (text < 0)
          continue;
        datagram[text] = '\0';

        Info info;
        info.address = source;
        unsigned char hardware[6];
        if (LookupHardwareAddress(settings.arpTablePath, source, hardware))
          info.id = HardwareId(hardware);
        else
          info.id = "IP:" + source;
        int result = GetInfoFromSearch(datagram, info);
        if (result > 2) {
          Info::String prefixed("IP_");
          prefixed += info.id;
          info.id.swap(prefixed);
        }
        if (result > 1) {
          found.push_back(info);
          ++keptFrom[source];
        }
        // The search ends with the first reply of the one address asked, or
        // when it holds all the replies it keeps.
        if (address || found.size() >= static_cast<std::size_t>(settings.discoveryMaxReplies))
          done = true;
      }
      if (done)
        break;
    }
  } catch (...) {
    // A failure of the network ends the search with what was found.
  }
  if (found.empty())
    return 0;
  try {
    infos = NewInfoArray(found);
  } catch (...) {
    return 0;
  }
  return static_cast<int>(found.size());
}

CIPPrinter* CIPPrinter::GetFromInfo(const Info& info) {
  try {
    return new StellanIPPrinter(info);
  } catch (...) {
    return nullptr;
  }
}

StellanIPPrinter::StellanIPPrinter(const Info& info) : CIPPrinter(info), m_socket(nullptr) {
  const LinkwellSettings settings = GetLinkwellSettings();
  m_socket = new TCPSocket(info.address.c_str() ? info.address.c_str() : "", settings.port,
                           settings.tcpConnectTimeoutMs);
  if (settings.tcpSendTimeoutMs > 0) {
    timeval limit{};
    limit.tv_sec = settings.tcpSendTimeoutMs / 1000;
    limit.tv_usec = (settings.tcpSendTimeoutMs % 1000) * 1000;
    setsockopt(m_socket->Descriptor(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  }
  // No user time-out unless one is configured: it would also end a send to
  // a printer that only stopped reading while it prints.
  if (settings.tcpUserTimeoutMs > 0) {
    unsigned int ms = static_cast<unsigned int>(settings.tcpUserTimeoutMs);
    setsockopt(m_socket->Descriptor(), IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
  }
}

StellanIPPrinter::~StellanIPPrinter() { delete m_socket; }

bool StellanIPPrinter::GetStatus() {
  try {
    return !m_socket->GetForeignAddress().empty();
  } catch (...) {
    return false;
  }
}

int StellanIPPrinter::ReadData(unsigned char* buffer, int size, AbortCallback abort, void* context,
                               int timeoutMs, int retries) {
  if (retries <= 0 || !buffer || size <= 0)
    return 0;
  int waitMs;
  if (timeoutMs == -1) {
    waitMs = GetLinkwellSettings().tcpDefaultTimeoutMs;
  } else if (timeoutMs <= 0) {
    waitMs = 0;
  } else {
    // Whole seconds, rounded up.
    long long seconds = (static_cast<long long>(timeoutMs) + 999) / 1000;
    waitMs = static_cast<int>(std::min<long long>(seconds * 1000, INT_MAX));
  }
  for (int attempt = 0; attempt < retries; ++attempt) {
    // Waited in slices of a second at most, so that an abort is seen.
    int left = waitMs;
    do {
      const int slice = std::min(left, kWaitSliceMs);
      if (m_socket->WaitReadableMs(slice))
        return m_socket->Receive(buffer, size);
      left -= slice;
      if (abort && abort(context))
        return 0;
    } while (left > 0);
  }
  return 0;
}

int StellanIPPrinter::DoSendData(const unsigned char* data, int length, AbortCallback abort,
                                 void* context, int timeoutMs, int) {
  // The caller's limit of a blocked send, else the library's (0: none).
  const int limitMs = timeoutMs > 0 ? timeoutMs : GetLinkwellSettings().tcpSendTimeoutMs;
  using Clock = std::chrono::steady_clock;
  Clock::time_point blockedSince = Clock::now();
  int total = 0;
  while (total < length) {
    const int sent = m_socket->SendNoWait(data + total, length - total);
    if (sent > 0) {
      total += sent;
      blockedSince = Clock::now();
      continue;
    }
    // The printer reads nothing for now: waited in slices of a second at
    // most, looking at the abort callback and the limit between them.
    if (abort && abort(context))
      break;
    int slice = kWaitSliceMs;
    if (limitMs > 0) {
      const long long waited =
          std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - blockedSince).count();
      if (waited >= limitMs)
        break;
      slice = static_cast<int>(std::min<long long>(slice, limitMs - waited));
    }
    m_socket->WaitWritableMs(slice);
  }
  return total;
}

void StellanIPPrinter::ClearReadData() {}

int StellanIPPrinter::GetResponseBuffer(std::unique_ptr<unsigned char[]>& buffer) {
  buffer.reset(new unsigned char[128]);
  return 128;
}

} // namespace Velbrook

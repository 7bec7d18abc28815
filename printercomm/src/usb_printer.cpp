/*
 * Talks to USB printers through their device nodes: finds the matching ones, opens them and moves
 * bytes with bounded waits. Discover lists the nodes, opens those with the configured identifiers,
 * sends each a search query and turns the reply into an Info. GetFromInfo makes a connection and
 * stores the buffer size, flags, timeout and retries that later transfers rely on. Descriptors are
 * non-blocking, so ReadOnce and DoSendData try the call first and poll only when the device has no
 * data or no room. Device failures during a transfer show as 0 or a short count, not as
 * exceptions.
 */
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include "internal.h"
#include "printercomm/linkwell.h"

namespace Velbrook {

using namespace LinkwellInternal;

namespace {

// One less than the reply array in Discover, which leaves room for the terminator.
const int kSearchReplySize = 1023;
const int kClearBuffer = 128;
// Bound of the discarding of pending input, so that a device that keeps
// talking cannot hold a query forever.
const int kMaxClearReads = 4096;

// Opens a device node for reading and writing. Never creates a file: a node
// that is not there is no printer.
int OpenDevice(const char* path) {
  for (;;) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 || errno != EINTR)
      return fd;
  }
}

// Errors by which the device tells that it is gone or failed.
bool DeviceFailed(int error) {
  return error == EIO || error == ENODEV || error == ENXIO || error == EPIPE ||
         error == ESHUTDOWN || error == EPROTO;
}

// These errors mean that nothing has failed and the same call can be made again.
bool Pending(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// Waits for `events` at most `timeoutMs`; true when the device is ready (or
// reports an error condition, which the next I/O call then shows).
bool WaitDevice(int fd, short events, int timeoutMs) {
  pollfd entry{fd, events, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, timeoutMs);
    if (ready >= 0)
      return ready > 0;
    // A failing poll looks like a timeout to the callers, so their retry limits still bound it.
    if (errno != EINTR)
      return false;
  }
}

} // namespace

// Takes over `fd`, which the destructor closes.
CUSBPrinter::CUSBPrinter(const Info& info, int fd) : PrinterCommBase(info) { m_device.fd = fd; }

CUSBPrinter::~CUSBPrinter() {
  if (m_device.fd >= 0)
    ::close(m_device.fd);
  m_device.fd = -1;
}

void CUSBPrinter::Delete(PrinterCommBase* printer) { DeleteConnection(printer); }

void CUSBPrinter::DeleteInfoArray(Info* infos) { DeleteInfos(infos); }

bool CUSBPrinter::CancelAll() { return false; }

const CUSBPrinter::Tracking& CUSBPrinter::GetTracking() const { return m_device.tracking; }

// Returns null for an empty address or a node that cannot be opened. The limits are brought into
// range: a bufferSize of 0 becomes 128 and one of 5 becomes 8; a timeoutMs of -1 picks the
// configured default, and other negative values become 0.
CUSBPrinter* CUSBPrinter::GetFromInfo(const Info& info, bool overlapped, int bufferSize, int flags,
                                      int timeoutMs, int retries) {
  if (info.address.empty())
    return nullptr;
  int fd = OpenDevice(info.address.c_str());
  if (fd < 0)
    return nullptr;
  CUSBPrinter* printer = nullptr;
  try {
    // If construction throws, the destructor of this class does not run, so the descriptor is
    // closed by hand. Once construction succeeds, the object owns it.
    printer = new CUSBPrinter(info, fd);
  } catch (...) {
    ::close(fd);
    return nullptr;
  }
  Device& device = printer->m_device;
  device.overlapped = overlapped;
  // A reply's first read must hold at least a frame header.
  device.bufferSize = bufferSize <= 0 ? 128 : std::max(bufferSize, 8);
  device.flags = flags;
  device.retries = retries;
  device.timeoutMs = timeoutMs == -1 ? GetLinkwellSettings().usbDefaultTimeoutMs
                                     : std::max(timeoutMs, 0);
  return printer;
}

// `info.usbInstance` must be set before the call, because result 2 builds the id from it: name
// "LX" and instance "1-2" give "USB:LX@1-2". From 3 up, the id already in `info` gets the prefix
// "USB_". Lower results leave the id as GetInfoFromSearch left it.
int CUSBPrinter::GetUSBInfo(const char* reply, Info& info) {
  int result = GetInfoFromSearch(reply, info);
  if (result == 2) {
    Info::String id("USB:");
    id += info.name;
    id += "@";
    id += info.usbInstance;
    info.id.swap(id);
  } else if (result >= 3) {
    Info::String id("USB_");
    id += info.id;
    info.id.swap(id);
  }
  return result;
}

// Returns the number of printers found. `infos` is set only when that number is above 0.
int CUSBPrinter::Discover(Info*& infos, bool, bool overlapped, int bufferSize, int flags,
                          int timeoutMs, int) {
  std::vector<Info> found;
  PrinterCommBase* probe = nullptr;
  try {
    const LinkwellSettings settings = GetLinkwellSettings();
    const std::string wanted = UsbIdText(settings.usbVendorId, settings.usbProductId);
    bool ok = false;
    std::vector<UsbPrinterNode> nodes = ListUsbPrinterNodes(settings.sysfsRoot, settings.devRoot, ok);
    if (!ok)
      return 0;
    for (const UsbPrinterNode& node : nodes) {
      if (node.idText != wanted)
        continue;  // not the printer maker's device: never opened
      // A trial open sorts out nodes that cannot be used. It is closed again before GetFromInfo
      // opens its own descriptor, since a driver may allow just one opener at a time.
      int fd = OpenDevice(node.devicePath.c_str());
      if (fd < 0)
        continue;
      ::close(fd);

      Info info;
      info.address = node.devicePath;
      CUSBPrinter* connection =
          GetFromInfo(info, overlapped, bufferSize, flags, timeoutMs, 1);
      if (connection) {
        // `probe` owns the current connection. It is released when the next one takes its place,
        // or after the loop, also when an exception ends the loop early.
        DeleteConnection(probe);
        probe = connection;
      }
      char reply[kSearchReplySize + 1];
      // Zero-filled so that the reply is a defined, empty text when there is no connection to
      // query.
      std::memset(reply, 0, sizeof reply);
      // GetInformation can report a longer reply than it copied, so this length is capped at 1023
      // before the reply is checked.
      int length = 0;
      if (connection)
        length = connection->GetInformation(kSearch, static_cast<int>(sizeof kSearch - 1), reply,
                                            kSearchReplySize, nullptr, nullptr);
      if (length < 0)
        continue;
      info.usbInstance = node.instance;
      // Always terminated, whatever the printer sent.
      int text = CheckSearchReply(reply, std::min(length, kSearchReplySize));
      if (text < 0)
        continue;
      reply[text] = '\0';
      int result = GetUSBInfo(reply, info);
      if (result <= 1)
        continue;
      // Result 2 gave an id made from the name and instance. If the status can be loaded and
      // yields a serial, "USB_" plus that serial replaces it, matching the prefix used for higher
      // results; otherwise the first id stays.
      if (result == 2 && connection && connection->LoadStatus(nullptr, nullptr)) {
        info.status = connection->GetInfo().status;
        Info::String serial;
        if (GetIDFromStatus(info.status, serial)) {
          Info::String id("USB_");
          id += serial;
          info.id.swap(id);
        }
      }
      found.push_back(info);
    }
  } catch (...) {
    // Discovery never throws: what was found so far is returned.
  }
  // Closes the last device before returning, so that the caller can open the printers found.
  DeleteConnection(probe);
  if (found.empty())
    return 0;
  try {
    infos = NewInfoArray(found);
  } catch (...) {
    return 0;
  }
  return static_cast<int>(found.size());
}

// Tells whether the driver answers the request, not whether the printer is ready: the status bits
// are not looked at.
bool CUSBPrinter::GetStatus() {
  int status = 0;
  return m_device.fd >= 0 && ::ioctl(m_device.fd, LPGETSTATUS, &status) == 0;
}

// With flag 0x100 the whole query is repeated until something arrives, at most `retries` times;
// otherwise it goes out once. Negative results are turned into 0.
int CUSBPrinter::GetInformation(const char* query, int queryLength, char* buffer, int size,
                                AbortCallback abort, void* context) {
  int length = 0;
  if (m_device.flags & 0x100) {
    for (int attempt = 0; attempt < m_device.retries && length <= 0; ++attempt)
      length = PrinterCommBase::GetInformation(query, queryLength, buffer, size, abort, context);
  } else {
    length = PrinterCommBase::GetInformation(query, queryLength, buffer, size, abort, context);
  }
  if (length > 0)
    m_device.tracking.answered = true;
  return std::max(length, 0);
}

// `buffer` must have room for the connection's full buffer size, whatever size ReadData was asked
// for. Silence, abort and failure all return 0; the tracking record tells abort and device failure
// apart from silence. At least one wait is made, and with 3 retries of 200 ms a silent device
// costs about 600 ms.
int CUSBPrinter::ReadOnce(unsigned char* buffer, AbortCallback abort, void* context, int timeoutMs,
                          int retries) {
  const int strategy = m_device.flags & 0xff;
  const int fd = m_device.fd;
  const size_t want = static_cast<size_t>(m_device.bufferSize);
  const int waits = std::max(retries, 1);
  Tracking& tracking = m_device.tracking;

  if (strategy == 0) {
    // One read, waited for up to the retry count.
    ssize_t got = ::read(fd, buffer, want);
    if (got > 0)
      return static_cast<int>(got);
    // A real error on this first read ends the strategy at once; a read of 0 bytes or a pending
    // one goes on to the waits.
    if (got < 0 && !Pending(errno)) {
      if (DeviceFailed(errno))
        ++tracking.completionFailures;
      return 0;
    }
    for (int wait = 0; wait < waits; ++wait) {
      // The callback is asked before each wait, so an abort may take effect up to one timeout
      // late.
      if (abort && abort(context)) {
        tracking.aborted = true;
        return 0;
      }
      if (!WaitDevice(fd, POLLIN, timeoutMs))
        continue;
      got = ::read(fd, buffer, want);
      if (got > 0)
        return static_cast<int>(got);
      if (got < 0 && DeviceFailed(errno))
        ++tracking.completionFailures;  // keeps waiting until the waits run out
      else if (got < 0 && !Pending(errno))
        return 0;
    }
    return 0;
  }

  // Strategy B: the read is issued again after a failed completion; each
  // attempt waits once.
  for (int attempt = 0; attempt < waits; ++attempt) {
    ssize_t got = ::read(fd, buffer, want);
    if (got > 0)
      return static_cast<int>(got);
    // A failed read goes to the next attempt without waiting. A device that is gone thus adds 3 to
    // completionFailures with 3 retries, where strategy 0 adds 1.
    if (got < 0 && DeviceFailed(errno)) {
      ++tracking.completionFailures;
      continue;
    }
    if (got < 0 && !Pending(errno))
      return 0;
    if (abort && abort(context)) {
      tracking.aborted = true;
      return 0;
    }
    if (!WaitDevice(fd, POLLIN, timeoutMs))
      continue;
    got = ::read(fd, buffer, want);
    if (got > 0)
      return static_cast<int>(got);
    if (got < 0 && DeviceFailed(errno))
      ++tracking.completionFailures;
    else if (got < 0 && !Pending(errno))
      return 0;
  }
  return 0;
}

int CUSBPrinter::ReadData(unsigned char* buffer, int size, AbortCallback abort, void* context,
                          int timeoutMs, int retries) {
  const int strategy = m_device.flags & 0xff;
  // Only strategies 0 and 1 exist; with another value in the low flag byte nothing is read.
  if (strategy != 0 && strategy != 1)
    return 0;
  if (!buffer || size <= 0 || m_device.fd < 0)
    return 0;
  const int timeout = timeoutMs == -1 ? m_device.timeoutMs : std::max(timeoutMs, 0);
  // Every read asks for the connection's buffer size.
  if (size >= m_device.bufferSize)
    return ReadOnce(buffer, abort, context, timeout, retries);
  // A smaller request goes through a full-size temporary buffer. With a connection size of 128, a
  // request for 40 and 100 bytes received, the first 40 are handed on.
  std::unique_ptr<unsigned char[]> temporary(new unsigned char[m_device.bufferSize]);
  int got = ReadOnce(temporary.get(), abort, context, timeout, retries);
  int copy = std::min(got, size);
  if (copy > 0)
    std::memcpy(buffer, temporary.get(), static_cast<size_t>(copy));
  // A terminator is added only where there is room: 10 bytes in a buffer of 40 put a zero at index
  // 10, while 40 bytes leave none, so the count is what callers must go by.
  if (copy >= 0 && copy < size)
    buffer[copy] = 0;
  return copy;
}

// Returns the bytes written, which is less than `length` after a failure, an abort or too many
// timeouts; the caller has to compare the two.
int CUSBPrinter::DoSendData(const unsigned char* data, int length, AbortCallback abort,
                            void* context, int timeoutMs, int retries) {
  if (!data || length <= 0 || m_device.fd < 0)
    return 0;
  const int timeout = timeoutMs == -1 ? m_device.timeoutMs : std::max(timeoutMs, 0);
  const int limit = std::max(retries, 1);
  int written = 0;
  int timeouts = 0;
  while (written < length) {
    ssize_t done = ::write(m_device.fd, data + written, static_cast<size_t>(length - written));
    if (done > 0) {
      written += static_cast<int>(done);
      // Only timeouts in a row count: with 5 retries, a device that takes data after 4 timeouts
      // gets 5 new ones.
      timeouts = 0;
      continue;
    }
    if (done < 0 && !Pending(errno))
      return written;  // device gone (0 when nothing went out) or another failure
    // The device takes no more for now: wait for room.
    if (!WaitDevice(m_device.fd, POLLOUT, timeout)) {
      if (++timeouts >= limit)
        return written;
    }
    // Abort is looked at only after a wait, so a device that keeps taking data is not interrupted.
    if (abort && abort(context))
      return written;
  }
  return written;
}

void CUSBPrinter::ClearReadData() {
  if (!m_device.overlapped)
    return;  // a plain read would block
  const int timeout = GetLinkwellSettings().usbClearTimeoutMs;
  unsigned char buffer[kClearBuffer];
  // The first read that brings nothing ends the loop, so an idle device costs about one clear
  // timeout.
  for (int read = 0; read < kMaxClearReads; ++read) {
    if (ReadData(buffer, kClearBuffer, nullptr, nullptr, timeout, 1) <= 0)
      break;
  }
}

// A buffer of this size takes the direct path in ReadData, where nothing received is cut off.
int CUSBPrinter::GetResponseBuffer(std::unique_ptr<unsigned char[]>& buffer) {
  buffer.reset(new unsigned char[m_device.bufferSize]);
  return m_device.bufferSize;
}

} // namespace Velbrook

/*
 * Opens, connects, waits on and moves data over IPv4 TCP and UDP sockets, reporting failures to
 * connect, wait or transfer as SocketException. A socket object owns one descriptor from its base
 * constructor until Close or destruction, and the derived constructors connect or bind it. Host
 * texts go through Resolve, and sends and receives start again after a signal interrupts them.
 * Waiting is separate from transferring: a caller asks a Wait method for readiness and then issues
 * one send or receive. errno has to be captured before another call can overwrite it, so a failed
 * system call goes straight to ThrowSystem.
 */
#include "socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Velbrook {

namespace {

std::string SystemText(int code) {
  char buffer[256];
  buffer[0] = '\0';
  // GNU strerror_r returns the text, possibly not in `buffer`.
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

[[noreturn]] void ThrowSystem(const char* message) {
  // errno is read first because building the exception allocates strings, which may change it.
  int code = errno;
  throw SocketException(message, true, code);
}

// Resolves an IPv4 host text (a dotted address resolves to itself).
sockaddr_in Resolve(const std::string& host, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1)
    return address;
  addrinfo hints{};
  // Limiting the lookup to IPv4 is what makes the cast to sockaddr_in below valid.
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0 || !result)
    throw SocketException("Failed to resolve name (gethostbyname())");
  // Only the first address found is taken, and it is copied out before the list that holds it is
  // freed.
  address.sin_addr = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
  freeaddrinfo(result);
  return address;
}

// 1 when the socket is ready for `events` within the time (a negative time
// does not wait), 0 when not; a failed poll throws.
int WaitFor(int fd, short events, int milliseconds) {
  if (milliseconds < 0)
    milliseconds = 0;
  pollfd entry{fd, events, 0};
  for (;;) {
    int ready = ::poll(&entry, 1, milliseconds);
    // Error and hang-up conditions count as ready too, so the send or receive that follows brings
    // the failure out.
    if (ready >= 0)
      return ready > 0 ? 1 : 0;
    if (errno != EINTR)
      ThrowSystem("Select failed (select())");
  }
}

// Connects without blocking and waits for the outcome at most `milliseconds`;
// the socket is blocking again afterwards.
void ConnectWithin(int fd, const sockaddr_in& address, int milliseconds) {
  // The flags are kept so that the last step can put back exactly what was set before O_NONBLOCK.
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    ThrowSystem("Connect failed (connect())");
  // A connect that succeeds at once skips the waiting and goes straight to restoring the flags.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // EINTR: the attempt goes on in the background, like EINPROGRESS.
    if (errno != EINPROGRESS && errno != EINTR)
      ThrowSystem("Connect failed (connect())");
    // A fixed end time keeps interruptions from lengthening the wait: with 500 ms allowed and a
    // signal after 200, the next poll gets about 300.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
      const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now())
                                 .count();
      // The remainder is cut to whole milliseconds, so less than one millisecond left already
      // counts as timed out.
      if (left <= 0)
        throw SocketException("Connect failed (connect())", true, ETIMEDOUT);
      pollfd entry{fd, POLLOUT, 0};
      // poll takes an int; a very long remainder is capped at 2^30 ms, about 12 days, and the loop
      // polls again for the rest.
      const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
      if (ready > 0)
        break;
      if (ready < 0 && errno != EINTR)
        ThrowSystem("Connect failed (connect())");
    }
    // Being writable only says that the attempt has ended. SO_ERROR tells how: 0 means connected,
    // otherwise it is the error number, such as ECONNREFUSED, which is passed on explicitly
    // because errno does not hold it.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
      ThrowSystem("Connect failed (connect())");
    if (error != 0)
      throw SocketException("Connect failed (connect())", true, error);
  }
  // The failure paths above leave O_NONBLOCK set; the TCPSocket constructor closes the descriptor
  // then, so it is not used in that state.
  if (::fcntl(fd, F_SETFL, flags) != 0)
    ThrowSystem("Connect failed (connect())");
}

std::string DottedText(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

} // namespace

// The port plays no part in the lookup, so 0 is passed and only the address is used.
std::string ResolveToDotted(const std::string& host) {
  return DottedText(Resolve(host, 0).sin_addr);
}

SocketException::SocketException(const std::string& message, bool systemText)
    : SocketException(message, systemText, errno) {}

SocketException::SocketException(const std::string& message, bool systemText, int code)
    : m_message(message) {
  // The number is both stored and appended to the message, for example "Send failed (send()):
  // Broken pipe (32)". Without systemText the message stays as given.
  if (systemText) {
    m_code = code;
    std::string text = SystemText(code);
    if (!text.empty())
      m_message += ": " + text + " (" + std::to_string(code) + ")";
  }
}

SocketException::~SocketException() noexcept = default;

const char* SocketException::what() const noexcept { return m_message.c_str(); }

SocketBase::SocketBase(int type, int protocol) {
  // SOCK_CLOEXEC is set in the same call, so a program started from another thread cannot inherit
  // the descriptor in between.
  m_fd = ::socket(AF_INET, type | SOCK_CLOEXEC, protocol);
  if (m_fd < 0)
    ThrowSystem("Socket creation failed (socket())");
  if (type == SOCK_STREAM) {
    // Keep-alive: first probe after 3 s of silence, then every 3 s. Failures
    // are of no consequence.
    int on = 1;
    int seconds = 3;
    setsockopt(m_fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
    setsockopt(m_fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
  }
}

SocketBase::~SocketBase() { Close(); }

// May be called repeatedly. Resetting the descriptor to -1 keeps the destructor from closing a
// number that the system may have handed out again.
void SocketBase::Close() {
  if (m_fd >= 0)
    ::close(m_fd);
  m_fd = -1;
}

int SocketBase::WaitReadable(int seconds) {
  if (seconds < 0)
    seconds = 0;
  // 2000000 seconds are 2000000000 ms, still below the int limit of 2147483647; longer waits are
  // held at that value instead of overflowing.
  return WaitReadableMs(seconds > 2000000 ? 2000000000 : seconds * 1000);
}

int SocketBase::WaitReadableMs(int milliseconds) {
  return WaitFor(m_fd, POLLIN, milliseconds);
}

int SocketBase::WaitWritableMs(int milliseconds) {
  return WaitFor(m_fd, POLLOUT, milliseconds);
}

// The descriptor is already open when the body runs, so a failed lookup or connect closes it
// before the exception goes on. With a timeout of 0 or less, the plain connect waits as long as
// the system does.
TCPSocket::TCPSocket(const std::string& host, std::uint16_t port, int connectTimeoutMs)
    : SocketBase(SOCK_STREAM, 0) {
  try {
    sockaddr_in address = Resolve(host, port);
    if (connectTimeoutMs > 0)
      ConnectWithin(m_fd, address, connectTimeoutMs);
    else if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ThrowSystem("Connect failed (connect())");
  } catch (...) {
    Close();
    throw;
  }
}

// The count can be below `length`, so a caller with more to send goes on from `data` plus the
// count.
int TCPSocket::Send(const void* data, int length) {
  for (;;) {
    ssize_t sent = ::send(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
    if (sent >= 0)
      return static_cast<int>(sent);
    if (errno != EINTR)
      ThrowSystem("Send failed (send())");
  }
}

int TCPSocket::SendNoWait(const void* data, int length) {
  for (;;) {
    ssize_t sent = ::send(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent >= 0)
      return static_cast<int>(sent);
    // A full buffer is an ordinary result here, not an exception; WaitWritableMs can then wait for
    // room.
    if (errno == EAGAIN || errno == EWOULDBLOCK)
      return 0;
    if (errno != EINTR)
      ThrowSystem("Send failed (send())");
  }
}

int TCPSocket::Receive(void* buffer, int size) {
  for (;;) {
    ssize_t got = ::recv(m_fd, buffer, static_cast<size_t>(size), 0);
    if (got >= 0)
      return static_cast<int>(got);
    if (errno != EINTR)
      ThrowSystem("Received failed (recv())");
  }
}

// Asks the system for the peer, so the result is the numeric address even when the constructor was
// given a name.
std::string TCPSocket::GetForeignAddress() {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    ThrowSystem("Fetch of foreign address failed (getpeername())");
  return DottedText(address.sin_addr);
}

UDPSocket::UDPSocket() : SocketBase(SOCK_DGRAM, IPPROTO_UDP) {
  int on = 1;
  // Without this option the system refuses to send to a broadcast address.
  setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

// Binds to one local address, or to all interfaces when the text is empty. With port 0 the system
// picks a free port, which LocalPort then tells.
UDPSocket::UDPSocket(const std::string& localAddress, std::uint16_t localPort)
    : SocketBase(SOCK_DGRAM, IPPROTO_UDP) {
  try {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(localPort);
    if (localAddress.empty())
      address.sin_addr.s_addr = htonl(INADDR_ANY);
    else
      address = Resolve(localAddress, localPort);
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      ThrowSystem("Set of local address and port failed (bind())");
  } catch (...) {
    Close();
    throw;
  }
  int on = 1;
  setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
}

// The host is resolved on each call, so a name costs a lookup per datagram while a dotted address
// is only parsed.
void UDPSocket::SendTo(const void* data, int length, const std::string& host, std::uint16_t port) {
  sockaddr_in address = Resolve(host, port);
  for (;;) {
    ssize_t sent = ::sendto(m_fd, data, static_cast<size_t>(length), MSG_NOSIGNAL,
                            reinterpret_cast<sockaddr*>(&address), sizeof address);
    if (sent >= 0) {
      if (sent != length) {
        // No system call has failed at this point, so errno is set by hand for ThrowSystem to pick
        // up.
        errno = EMSGSIZE;
        ThrowSystem("Send failed (sendto())");
      }
      return;
    }
    if (errno != EINTR)
      ThrowSystem("Send failed (sendto())");
  }
}

int UDPSocket::ReceiveFrom(void* buffer, int size, std::string& sourceAddress,
                           std::uint16_t& sourcePort) {
  sockaddr_in address{};
  for (;;) {
    // recvfrom overwrites the length, so it is set afresh for each try.
    socklen_t length = sizeof address;
    // MSG_TRUNC reports the datagram's real length, so that one longer than
    // the buffer is an error rather than a silently cut text.
    ssize_t got = ::recvfrom(m_fd, buffer, static_cast<size_t>(size), MSG_TRUNC,
                             reinterpret_cast<sockaddr*>(&address), &length);
    if (got >= 0) {
      if (got > size) {
        errno = EMSGSIZE;
        ThrowSystem("Receive failed (recvfrom())");
      }
      // The source outputs are written only for a datagram that fitted the buffer.
      sourceAddress = DottedText(address.sin_addr);
      sourcePort = ntohs(address.sin_port);
      return static_cast<int>(got);
    }
    if (errno != EINTR)
      ThrowSystem("Receive failed (recvfrom())");
  }
}

// Gives the port in host byte order. 0 stands for a failed query as well as for a socket that is
// not bound yet.
std::uint16_t UDPSocket::LocalPort() {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 0;
  return ntohs(address.sin_port);
}

} // namespace Velbrook

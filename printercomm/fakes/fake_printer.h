#pragma once
// A fake network printer for the tests: answers the UDP search and serves
// TCP connections on one port of 127.0.0.1, chosen free at start.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace FakeNet {

inline sockaddr_in Address(const std::string& dotted, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  inet_pton(AF_INET, dotted.c_str(), &address.sin_addr);
  return address;
}

// One accepted TCP connection, seen from the fake printer.
class Connection {
public:
  explicit Connection(int fd) : m_fd(fd) {}
  int fd() const { return m_fd; }

  // Reads exactly `count` bytes; false on close, error or time-out (the
  // time-outs here are safety nets for a busy machine: a minute of silence).
  bool ReadExact(void* buffer, size_t count, int timeoutMs = 60000) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    size_t have = 0;
    while (have < count) {
      pollfd entry{m_fd, POLLIN, 0};
      if (::poll(&entry, 1, timeoutMs) <= 0)
        return false;
      ssize_t got = ::recv(m_fd, bytes + have, count - have, 0);
      if (got <= 0)
        return false;
      have += static_cast<size_t>(got);
    }
    return true;
  }

  // Reads one frame (opcode, 32-bit little-endian length, payload).
  bool ReadFrame(unsigned char& opcode, std::string& payload, int timeoutMs = 60000) {
    unsigned char header[5];
    if (!ReadExact(header, 5, timeoutMs))
      return false;
    opcode = header[0];
    std::uint32_t length = header[1] | (header[2] << 8) | (header[3] << 16) |
                           (static_cast<std::uint32_t>(header[4]) << 24);
    payload.assign(length, '\0');
    return length == 0 || ReadExact(&payload[0], length, timeoutMs);
  }

  // Everything until the peer closes (or `timeoutMs` of silence).
  std::string ReadAll(int timeoutMs = 60000) {
    std::string all;
    std::vector<char> buffer(1 << 16);
    for (;;) {
      pollfd entry{m_fd, POLLIN, 0};
      if (::poll(&entry, 1, timeoutMs) <= 0)
        return all;
      ssize_t got = ::recv(m_fd, buffer.data(), buffer.size(), 0);
      if (got <= 0)
        return all;
      all.append(buffer.data(), static_cast<size_t>(got));
    }
  }

  void Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t sent = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (sent <= 0)
        return;
      done += static_cast<size_t>(sent);
    }
  }

  void Close() {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = -1;
  }

private:
  int m_fd;
};

inline std::string Frame(unsigned char opcode, const std::string& payload) {
  std::string frame(5, '\0');
  std::uint32_t length = static_cast<std::uint32_t>(payload.size());
  frame[0] = static_cast<char>(opcode);
  for (int i = 0; i < 4; ++i)
    frame[1 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return frame + payload;
}

inline std::string Header(unsigned char opcode, std::uint32_t length) {
  std::string frame(5, '\0');
  frame[0] = static_cast<char>(opcode);
  for (int i = 0; i < 4; ++i)
    frame[1 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  return frame;
}

// A TCP port that drops connection requests, like a printer whose network
// side has hung: its listener's queue (length 1) holds one connection that
// is never accepted, so the system drops every further SYN and a client's
// connect() waits for its SYN retries (about two minutes) unless it has a
// limit of its own. Needs no privileges and no firewall.
class SynDropper {
public:
  SynDropper(const std::string& address, std::uint16_t port) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = Address(address, port);
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(m_listener, 0) != 0)
      throw std::runtime_error("cannot listen on " + address);
    socklen_t length = sizeof a;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
    m_port = ntohs(a.sin_port);
    m_filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(m_filler, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("cannot fill the queue of " + address);
    // The queue is full once the filler waits in it (the listener reads
    // as readable).
    pollfd entry{m_listener, POLLIN, 0};
    if (::poll(&entry, 1, 30000) != 1)
      throw std::runtime_error("the queue of " + address + " did not fill");
  }
  ~SynDropper() {
    ::close(m_filler);
    ::close(m_listener);
  }
  SynDropper(const SynDropper&) = delete;
  SynDropper& operator=(const SynDropper&) = delete;

  std::uint16_t Port() const { return m_port; }

private:
  int m_listener = -1;
  int m_filler = -1;
  std::uint16_t m_port = 0;
};

class FakePrinter {
public:
  using Handler = std::function<void(Connection&)>;

  // udpBind: the address the search socket listens on ("0.0.0.0" to hear
  // loopback broadcasts too).
  explicit FakePrinter(const std::string& udpBind = "127.0.0.1") {
    for (int attempt = 0; attempt < 50 && m_udp < 0; ++attempt) {
      m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      int on = 1;
      setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in address = Address("127.0.0.1", 0);
      if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
          ::listen(m_listener, 8) != 0) {
        ::close(m_listener);
        m_listener = -1;
        continue;
      }
      socklen_t length = sizeof address;
      getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
      m_port = ntohs(address.sin_port);
      m_udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in udpAddress = Address(udpBind, m_port);
      if (::bind(m_udp, reinterpret_cast<sockaddr*>(&udpAddress), sizeof udpAddress) != 0) {
        ::close(m_udp);
        m_udp = -1;
        ::close(m_listener);
        m_listener = -1;
      }
    }
    if (m_udp < 0)
      throw std::runtime_error("no free port for the fake printer");
    m_tcpThread = std::thread([this] { ServeTcp(); });
    m_udpThread = std::thread([this] { ServeUdp(); });
  }

  ~FakePrinter() {
    m_stop = true;
    m_tcpThread.join();
    m_udpThread.join();
    ::close(m_listener);
    ::close(m_udp);
  }

  std::uint16_t Port() const { return m_port; }

  // What each accepted connection gets; default: read all and close.
  void SetHandler(Handler handler) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_handler = std::move(handler);
  }

  // Datagrams sent back for every search datagram, each from `from` (an
  // address of 127.0.0.0/8; empty: the search socket itself).
  struct Reply {
    std::string bytes;
    std::string from;
  };
  void SetSearchReplies(std::vector<Reply> replies) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_replies = std::move(replies);
  }

  std::vector<std::string> SearchesReceived() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searches;
  }

  int Connections() const { return m_connections; }

private:
  void ServeTcp() {
    while (!m_stop) {
      pollfd entry{m_listener, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0)
        continue;
      int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0)
        continue;
      ++m_connections;
      Handler handler;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        handler = m_handler;
      }
      Connection connection(fd);
      if (handler)
        handler(connection);
      else
        connection.ReadAll(2000);
      connection.Close();
    }
  }

  void ServeUdp() {
    while (!m_stop) {
      pollfd entry{m_udp, POLLIN, 0};
      if (::poll(&entry, 1, 50) <= 0)
        continue;
      char buffer[2048];
      sockaddr_in source{};
      socklen_t length = sizeof source;
      ssize_t got = ::recvfrom(m_udp, buffer, sizeof buffer, 0,
                               reinterpret_cast<sockaddr*>(&source), &length);
      if (got < 0)
        continue;
      std::vector<Reply> replies;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_searches.emplace_back(buffer, static_cast<size_t>(got));
        replies = m_replies;
      }
      for (const Reply& reply : replies) {
        int fd = m_udp;
        int own = -1;
        if (!reply.from.empty()) {
          own = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
          sockaddr_in from = Address(reply.from, 0);
          if (::bind(own, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(own);
            continue;
          }
          fd = own;
        }
        ::sendto(fd, reply.bytes.data(), reply.bytes.size(), 0,
                 reinterpret_cast<sockaddr*>(&source), sizeof source);
        if (own >= 0)
          ::close(own);
      }
    }
  }

  int m_listener = -1;
  int m_udp = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::mutex m_mutex;
  Handler m_handler;
  std::vector<Reply> m_replies;
  std::vector<std::string> m_searches;
  std::thread m_tcpThread;
  std::thread m_udpThread;
};

} // namespace FakeNet

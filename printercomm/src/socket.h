#pragma once
// Thin layer over BSD sockets used by the network discovery and the TCP
// connection. Every failing call throws SocketException.

#include <cstdint>
#include <string>

#include "printercomm/linkwell.h"

namespace Velbrook {

// The dotted IPv4 address that a host text (a name or a dotted address)
// resolves to; a text that does not resolve throws SocketException.
std::string ResolveToDotted(const std::string& host);

class SocketBase {
public:
  SocketBase(const SocketBase&) = delete;
  SocketBase& operator=(const SocketBase&) = delete;
  ~SocketBase();

  void Close();
  // Waits at most `seconds` whole seconds; returns 1 when readable, else 0.
  int WaitReadable(int seconds);
  // The same with a wait in milliseconds (0 polls).
  int WaitReadableMs(int milliseconds);
  // 1 when a send can go on within the time, 0 when not.
  int WaitWritableMs(int milliseconds);
  int Descriptor() const { return m_fd; }

protected:
  SocketBase(int type, int protocol);

  int m_fd = -1;
};

class TCPSocket : public SocketBase {
public:
  // Connects; with `connectTimeoutMs` above 0 a connection not made within
  // that time fails as "Connect failed (connect())" with ETIMEDOUT.
  TCPSocket(const std::string& host, std::uint16_t port, int connectTimeoutMs = 0);
  // One send; returns the count sent. Never raises SIGPIPE.
  int Send(const void* data, int length);
  // One send that does not wait: the count sent, 0 when the connection's
  // buffer is full. Never raises SIGPIPE.
  int SendNoWait(const void* data, int length);
  // One receive; returns the count, 0 when the peer closed.
  int Receive(void* buffer, int size);
  std::string GetForeignAddress();
};

class UDPSocket : public SocketBase {
public:
  UDPSocket();
  UDPSocket(const std::string& localAddress, std::uint16_t localPort);
  void SendTo(const void* data, int length, const std::string& address, std::uint16_t port);
  // One datagram; a datagram longer than `size` throws (EMSGSIZE).
  int ReceiveFrom(void* buffer, int size, std::string& sourceAddress, std::uint16_t& sourcePort);
  std::uint16_t LocalPort();
};

} // namespace Velbrook

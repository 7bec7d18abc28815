// The socket layer over BSD sockets, on loopback only.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_printer.h"
#include "socket.h"

// This file's own names: test files are compiled together in batches.
namespace socket_test {

using Velbrook::SocketException;
using Velbrook::TCPSocket;
using Velbrook::UDPSocket;

namespace {

// A loopback port on which nothing listens.
std::uint16_t ClosedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free port, which getsockname then reports. Closing the socket
  // without ever listening leaves a port that refuses connections.
  sockaddr_in address = FakeNet::Address("127.0.0.1", 0);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // getsockname reads the size of the buffer from this variable and writes the size of the address
  // back to it.
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  // The port is stored in network byte order and must be turned round before it is used as a
  // number.
  return ntohs(address.sin_port);
}

} // namespace

TEST(LinkwellSocket, RefusedConnectionNamesTheCallAndTheSystemError) {
  try {
    // The constructor itself connects, so the failure arrives as an exception and the line after
    // it is reached only when the connection succeeded.
    TCPSocket socket("127.0.0.1", ClosedPort());
    FAIL() << "connected";
  } catch (const SocketException& error) {
    const std::string text = error.what();
    // The wording of the system's message is left out of the comparison. The fixed start, the code
    // and the number in brackets are checked one by one.
    const std::string prefix = "Connect failed (connect()): ";
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_EQ(error.GetCode(), ECONNREFUSED);
    EXPECT_NE(text.find(" (" + std::to_string(ECONNREFUSED) + ")"), std::string::npos) << text;
  }
}

TEST(LinkwellSocket, ARefusedConnectionWithALimitIsRefusedAtOnce) {
  try {
    // The limit of a minute must not change the kind of error: a refusal stays ECONNREFUSED and
    // does not turn into a time-out.
    TCPSocket socket("127.0.0.1", ClosedPort(), 60000);
    FAIL() << "connected";
  } catch (const SocketException& error) {
    EXPECT_EQ(error.GetCode(), ECONNREFUSED) << error.what();
    EXPECT_EQ(std::string(error.what()).rfind("Connect failed (connect()): ", 0), 0u) << error.what();
  }
}

TEST(LinkwellSocket, ADroppedConnectionRequestFailsAtTheLimit) {
  FakeNet::SynDropper printer("127.0.0.1", 0);
  const auto start = std::chrono::steady_clock::now();
  try {
    // The request gets no answer, so the limit of 300 ms is what ends the attempt. It is reported
    // as ETIMEDOUT under the same leading text as a refusal, and callers have to tell the two
    // apart by the code.
    TCPSocket socket("127.0.0.1", printer.Port(), 300);
    FAIL() << "connected";
  } catch (const SocketException& error) {
    EXPECT_EQ(error.GetCode(), ETIMEDOUT) << error.what();
    EXPECT_EQ(std::string(error.what()).rfind("Connect failed (connect()): ", 0), 0u) << error.what();
  }
  // Without the limit the system retries its SYN for about two minutes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

  // A printer that answers is connected with the limit, and the socket
  // blocks again afterwards.
  FakeNet::FakePrinter fake;
  TCPSocket socket("127.0.0.1", fake.Port(), 30000);
  EXPECT_EQ(socket.GetForeignAddress(), "127.0.0.1");
  EXPECT_EQ(::fcntl(socket.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(LinkwellSocket, UnresolvableHostHasNoSystemPart) {
  try {
    // An empty host name fails before any connection is tried. This error carries no system code,
    // so the text ends without a number and GetCode gives 0.
    TCPSocket socket("", 1);
    FAIL() << "resolved";
  } catch (const SocketException& error) {
    EXPECT_STREQ(error.what(), "Failed to resolve name (gethostbyname())");
    EXPECT_EQ(error.GetCode(), 0);
  }
}

TEST(LinkwellSocket, ExceptionTextFormat) {
  SocketException plain("Message");
  EXPECT_STREQ(plain.what(), "Message");
  EXPECT_EQ(plain.GetCode(), 0);
  // With the flag set, the system's text and number are appended. On Linux, where EPIPE is 32,
  // this reads "Send failed (send()): Broken pipe (32)".
  SocketException system("Send failed (send())", true, EPIPE);
  EXPECT_EQ(std::string(system.what()),
            "Send failed (send()): " + std::string(strerror(EPIPE)) + " (" +
                std::to_string(EPIPE) + ")");
}

TEST(LinkwellSocket, WaitReadableWithZeroPollsAtOnce) {
  UDPSocket socket("127.0.0.1", 0);
  auto start = std::chrono::steady_clock::now();
  // Nothing was sent to this socket, so 0 means that no data is waiting. The bound below is wide
  // because it only has to tell a poll from a call that blocks.
  EXPECT_EQ(socket.WaitReadable(0), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(LinkwellSocket, DatagramRoundTripAndOversizedDatagram) {
  UDPSocket receiver("127.0.0.1", 0);
  // The sender is not bound to a chosen port. The system gives it one at the first send, so the
  // test can only ask that the reported port is not zero.
  UDPSocket sender;
  const std::uint16_t port = receiver.LocalPort();
  sender.SendTo("hello", 5, "127.0.0.1", port);
  // Waiting first makes a lost datagram fail the test here instead of leaving ReceiveFrom blocked.
  ASSERT_EQ(receiver.WaitReadableMs(5000), 1);
  char buffer[16];
  std::string from;
  std::uint16_t fromPort = 0;
  EXPECT_EQ(receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(from, "127.0.0.1");
  EXPECT_NE(fromPort, 0);

  // A datagram of 100 bytes does not fit the buffer of 16. A plain recvfrom would cut it short
  // without an error, while ReceiveFrom must throw with EMSGSIZE so that a truncated reply is not
  // taken for a whole one.
  std::string big(100, 'b');
  sender.SendTo(big.data(), static_cast<int>(big.size()), "127.0.0.1", port);
  ASSERT_EQ(receiver.WaitReadableMs(5000), 1);
  try {
    receiver.ReceiveFrom(buffer, sizeof buffer, from, fromPort);
    FAIL() << "oversized datagram accepted";
  } catch (const SocketException& error) {
    const std::string prefix = "Receive failed (recvfrom()): ";
    EXPECT_EQ(std::string(error.what()).compare(0, prefix.size(), prefix), 0) << error.what();
    EXPECT_EQ(error.GetCode(), EMSGSIZE);
  }
}

TEST(LinkwellSocket, BindFailureClosesAndThrows) {
  UDPSocket first("127.0.0.1", 0);
  try {
    // The port is still held by the first socket, so the bind must fail. On Linux this depends on
    // the sockets not sharing addresses through SO_REUSEADDR.
    UDPSocket second("127.0.0.1", first.LocalPort());
    FAIL() << "bound twice";
  } catch (const SocketException& error) {
    const std::string prefix = "Set of local address and port failed (bind()): ";
    EXPECT_EQ(std::string(error.what()).compare(0, prefix.size(), prefix), 0) << error.what();
  }
}

TEST(LinkwellSocket, SendToAClosedPeerThrowsInsteadOfRaisingSigpipe) {
  // Make sure a SIGPIPE would end the test program.
  struct sigaction previous {};
  struct sigaction fatal {};
  // The default action of SIGPIPE ends the process, so a send that raised it would stop the whole
  // run. The earlier action is kept in previous and put back at the end.
  fatal.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &fatal, &previous);
  {
    FakeNet::FakePrinter fake;
    // The peer closes as soon as it has accepted, which leaves the client writing to a connection
    // nobody reads.
    fake.SetHandler([](FakeNet::Connection& connection) { connection.Close(); });
    TCPSocket socket("127.0.0.1", fake.Port());
    EXPECT_EQ(socket.GetForeignAddress(), "127.0.0.1");
    std::string block(64 * 1024, 'x');
    bool thrown = false;
    // The first sends may succeed, because the system buffers data until the peer's reset arrives.
    // The loop therefore repeats with short pauses until a send throws, and the count keeps it
    // from running for ever.
    for (int i = 0; i < 2000 && !thrown; ++i) {
      try {
        socket.Send(block.data(), static_cast<int>(block.size()));
      } catch (const SocketException& error) {
        thrown = true;
        EXPECT_EQ(std::string(error.what()).rfind("Send failed (send()): ", 0), 0u);
      }
      if (!thrown)
        usleep(1000);
    }
    EXPECT_TRUE(thrown);
  }
  sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace socket_test

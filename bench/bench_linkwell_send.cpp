// Bytes per second of Linkwell's data send (StellanIPPrinter::SendData over
// TCP) to a loopback sink, against a plain send() loop with the same buffer
// sizes. Both measure from the first send until the sink has received the
// last byte.  Each side runs in a forked child with a sink of its own; the
// sides alternate in pairs (bench_pairs.h).
#include "bench_args.h"
#include "bench_pairs.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "printercomm/linkwell.h"

using Clock = std::chrono::steady_clock;

namespace {

// A multiple of each buffer size main uses, so the send loops end exactly on it: 65,536 sends of 4
// KiB, 4,096 of 64 KiB or 256 of 1 MiB.
const long long kTotal = 256LL * 1024 * 1024;

// Accepts connections one after the other and counts what each delivers.
class Sink {
public:
  // Binding with port 0 lets the system pick a free port, which getsockname then reads back. The
  // socket listens before the thread starts, so a client can connect even before accept is
  // reached.
  Sink() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 4);
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { Run(); });
  }
  // The flag is set first, then the shutdown wakes a blocked accept so that Run returns and the
  // join can finish. A recv in progress is not woken by this: the join then waits until the sender
  // closes its connection.
  ~Sink() {
    m_stop = true;
    ::shutdown(m_listener, SHUT_RDWR);
    ::close(m_listener);
    m_thread.join();
  }
  std::uint16_t Port() const { return m_port; }

  // Waits until `bytes` arrived on the current connection; returns when.
  Clock::time_point WaitFor(long long bytes) {
    // Returns the time the sink thread noted at its last recv, not the time this thread woke up,
    // so scheduling delay stays out of the result. Clearing the count readies the sink for another
    // transfer. Waiters are notified only from kTotal on, so a smaller `bytes` may not wake them.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_done.wait(lock, [&] { return m_received >= bytes; });
    Clock::time_point when = m_when;
    m_received = 0;
    return when;
  }

private:
  void Run() {
    std::vector<char> buffer(1 << 20);
    while (!m_stop) {
      int fd = ::accept(m_listener, nullptr, nullptr);
      if (fd < 0)
        return;
      for (;;) {
        ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero means the peer has closed and a negative value an error; both end this connection
        // and lead back to accept.
        if (got <= 0)
          break;
        // The lock is taken after recv, so a waiting thread can check the count while the sink
        // blocks for data.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received += got;
        m_when = Clock::now();
        if (m_received >= kTotal)
          m_done.notify_all();
      }
      ::close(fd);
    }
  }

  int m_listener = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_mutex;
  std::condition_variable m_done;
  long long m_received = 0;
  Clock::time_point m_when;
  std::thread m_thread;
};

// The port is not passed here: it comes from the Linkwell settings, which must be set before the
// printer is obtained. That step is outside the measured time.
double Linkwell(Sink& sink, const std::vector<unsigned char>& buffer) {
  Velbrook::PrinterCommBase::Info info;
  info.address = "127.0.0.1";
  Velbrook::CIPPrinter* printer = Velbrook::CIPPrinter::GetFromInfo(info);
  if (!printer) {
    std::fprintf(stderr, "cannot connect to the sink\n");
    std::exit(1);
  }
  const int size = static_cast<int>(buffer.size());
  auto start = Clock::now();
  for (long long sent = 0; sent < kTotal; sent += size)
    printer->SendData(buffer.data(), size, nullptr, nullptr, -1, 5);
  auto end = sink.WaitFor(kTotal);
  Velbrook::CIPPrinter::Delete(printer);
  return std::chrono::duration<double>(end - start).count();
}

double Plain(Sink& sink, const std::vector<unsigned char>& buffer) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(sink.Port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("connect");
    std::exit(1);
  }
  const size_t size = buffer.size();
  auto start = Clock::now();
  for (long long sent = 0; sent < kTotal; sent += static_cast<long long>(size)) {
    size_t done = 0;
    // send may take only part of the buffer. If it takes 400,000 of 1,048,576 bytes, the next call
    // offers the remaining 648,576.
    while (done < size) {
      // With MSG_NOSIGNAL a closed connection comes back as an error to report instead of ending
      // the process with SIGPIPE.
      ssize_t n = ::send(fd, buffer.data() + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) {
        std::perror("send");
        std::exit(1);
      }
      done += static_cast<size_t>(n);
    }
  }
  // The last send returns once the kernel has the data, so the clock stops on the sink's receipt
  // instead.
  auto end = sink.WaitFor(kTotal);
  ::close(fd);
  return std::chrono::duration<double>(end - start).count();
}

} // namespace

const char kUsage[] =
    "usage: bench_linkwell_send [pairs]\n"
    "Linkwell's data send over TCP to a loopback sink against a plain send() loop,\n"
    "256 MiB with 4 KiB, 64 KiB and 1 MiB buffers.\n"
    "  pairs  alternating pairs of child runs per buffer size (default 5, at least 1)\n";

int main(int argc, char** argv) {
  const BenchArgs args(argc, argv, kUsage, 1);
  const int pairs = int(args.Int(0, 5, 1, 1000));
  bool ok = true;
  for (size_t size : {4096u, 65536u, 1048576u}) {
    std::vector<unsigned char> buffer(size);
    // The factor is odd, so each run of 256 bytes holds every value once: 7, 138, 13 and so on.
    for (size_t i = 0; i < size; ++i)
      buffer[i] = static_cast<unsigned char>(i * 131 + 7);
    const std::string name = "SendData, " + std::to_string(size) + "-byte buffers";
    // After a failed size, the short circuit skips the runs of the remaining ones.
    ok = ok && BenchPairs::Run(
                   name.c_str(), "send() loop", pairs,
                   [&] {
                     return BenchPairs::InChild([&] {
                       // The sink is made after the fork because a thread started in the parent
                       // would not exist in the child.
                       Sink sink;
                       Velbrook::LinkwellSettings settings = Velbrook::GetLinkwellSettings();
                       settings.port = sink.Port();
                       // This changes the settings of the child process only, so each run can
                       // point to its own sink's port.
                       Velbrook::SetLinkwellSettings(settings);
                       return BenchPairs::Tell({Linkwell(sink, buffer)});
                     });
                   },
                   [&] {
                     return BenchPairs::InChild([&] {
                       Sink sink;
                       return BenchPairs::Tell({Plain(sink, buffer)});
                     });
                   });
  }
  std::printf("(seconds for 256 MiB to a loopback sink)\n");
  return ok ? 0 : 1;
}

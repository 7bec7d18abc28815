#pragma once
// A fake USB printer for the tests: a sysfs-like tree with usbmisc lp
// entries, and device nodes that are pseudo-terminals driven by a thread
// that plays the printer.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace FakeUsb {

inline void WriteFile(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  if (!file)
    throw std::runtime_error("cannot write " + path);
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

inline void MakeFolders(const std::string& path) {
  for (size_t slash = 1; slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  ::mkdir(path.c_str(), 0755);
}

// A temporary tree with sys/ and dev/ below it.
class Tree {
public:
  Tree() {
    std::string pattern = "/tmp/linkwell_usb_XXXXXX";
    if (!::mkdtemp(&pattern[0]))
      throw std::runtime_error("mkdtemp");
    root = pattern;
    sys = root + "/sys";
    dev = root + "/dev";
    MakeFolders(sys + "/class/usbmisc");
    MakeFolders(dev + "/usb");
  }
  ~Tree() { std::system(("rm -rf '" + root + "'").c_str()); }

  // Adds lpN of a USB device at bus position `position` with the given ids
  // (and serial, unless empty); returns the device node path to create.
  std::string AddPrinter(int number, const std::string& position, const char* vendor,
                         const char* product, const std::string& serial) {
    const std::string device = sys + "/devices/pci0000:00/usb1/" + position;
    const std::string interface = device + "/" + position + ":1.0";
    const std::string name = "lp" + std::to_string(number);
    MakeFolders(interface + "/usbmisc/" + name);
    WriteFile(device + "/idVendor", std::string(vendor) + "\n");
    WriteFile(device + "/idProduct", std::string(product) + "\n");
    if (!serial.empty())
      WriteFile(device + "/serial", serial + "\n");
    ::symlink(interface.c_str(), (interface + "/usbmisc/" + name + "/device").c_str());
    ::symlink((interface + "/usbmisc/" + name).c_str(), (sys + "/class/usbmisc/" + name).c_str());
    return dev + "/usb/" + name;
  }

  std::string root, sys, dev;
};

// A pseudo-terminal in raw mode whose slave is the printer's device node;
// the thread on the master side records what the library writes and
// answers information queries.
class Printer {
public:
  // Returns the reply payload for a query, or nullptr-like (answered=false)
  // for silence.
  using Answer = std::function<bool(const std::string& query, std::string& reply)>;

  explicit Printer(const std::string& nodePath, Answer answer = nullptr)
      : m_answer(std::move(answer)) {
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
      throw std::runtime_error("no pseudo-terminal");
    char name[128];
    if (::ptsname_r(m_master, name, sizeof name) != 0)
      throw std::runtime_error("ptsname");
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
      throw std::runtime_error("slave");
    termios mode{};
    ::tcgetattr(m_slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(m_slave, TCSANOW, &mode);
    if (::symlink(name, nodePath.c_str()) != 0)
      throw std::runtime_error("symlink " + nodePath);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_thread = std::thread([this] { Run(); });
  }

  ~Printer() { Unplug(); }

  // The device goes away: the library's I/O fails from now on.
  void Unplug() {
    m_stop = true;
    if (m_thread.joinable())
      m_thread.join();
    if (m_master >= 0)
      ::close(m_master);
    if (m_slave >= 0)
      ::close(m_slave);
    m_master = m_slave = -1;
  }

  std::string Received() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
  }

  // Waits until `count` bytes arrived (or 30 s passed).
  std::string WaitFor(size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_received.size() >= count)
          return m_received;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return Received();
  }

  int Queries() const { return m_queries; }

  // A printer that stops taking data: what the library writes stays queued.
  void SetReading(bool reading) { m_reading = reading; }

private:
  void Run() {
    std::string pending;
    char buffer[65536];
    while (!m_stop) {
      if (!m_reading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      pollfd entry{m_master, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0)
        continue;
      ssize_t got = ::read(m_master, buffer, sizeof buffer);
      if (got <= 0)
        continue;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(buffer, static_cast<size_t>(got));
      }
      if (!m_answer)
        continue;
      pending.append(buffer, static_cast<size_t>(got));
      while (pending.size() >= 5) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(pending.data());
        std::uint32_t length = bytes[1] | (bytes[2] << 8) | (bytes[3] << 16) |
                               (static_cast<std::uint32_t>(bytes[4]) << 24);
        if (pending.size() < 5 + length)
          break;
        const unsigned char opcode = bytes[0];
        std::string payload = pending.substr(5, length);
        pending.erase(0, 5 + length);
        if (opcode != 128)
          continue;
        ++m_queries;
        std::string reply;
        if (!m_answer(payload, reply))
          continue;
        std::string frame(5, '\0');
        frame[0] = static_cast<char>(129);
        for (int i = 0; i < 4; ++i)
          frame[1 + i] = static_cast<char>((reply.size() >> (8 * i)) & 0xff);
        WriteAll(frame + reply);
      }
    }
  }

  void WriteAll(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !m_stop) {
      ssize_t wrote = ::write(m_master, bytes.data() + done, bytes.size() - done);
      if (wrote > 0) {
        done += static_cast<size_t>(wrote);
        continue;
      }
      pollfd entry{m_master, POLLOUT, 0};
      ::poll(&entry, 1, 20);
    }
  }

  int m_master = -1;
  int m_slave = -1;
  Answer m_answer;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_reading{true};
  std::atomic<int> m_queries{0};
  std::mutex m_mutex;
  std::string m_received;
  std::thread m_thread;
};

} // namespace FakeUsb

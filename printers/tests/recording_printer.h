#pragma once
// A fake network printer on loopback for the back-end tests that keeps,
// per connection, every byte it received until the connection closed (or
// stayed silent for a minute, a safety net: on a busy machine a job may be
// quiet for seconds between its records). A test can also wait for bytes
// of the connection that is still open (keep-alives while a job idles).

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "fake_printer.h"

namespace Velbrook {
namespace Zentro {
namespace Testing {

class RecordingPrinter {
public:
    RecordingPrinter()
    {
        m_printer.SetHandler([this](FakeNet::Connection& c) {
            std::vector<char> piece(1 << 16);
            for (;;) {
                pollfd entry{c.fd(), POLLIN, 0};
                if (::poll(&entry, 1, 60000) <= 0)
                    break;
                const ssize_t got = ::recv(c.fd(), piece.data(), piece.size(), 0);
                if (got <= 0)
                    break;
                {
                    std::lock_guard<std::mutex> hold(m_lock);
                    m_live.append(piece.data(), static_cast<std::size_t>(got));
                }
                m_changed.notify_all();
            }
            {
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.push_back(m_live);
                m_live.clear();
            }
            m_changed.notify_all();
        });
    }

    std::uint16_t Port() const { return m_printer.Port(); }

    // The bytes of the connection with this index (0 first), once it has
    // ended; empty when it has not within `waitMs`.
    std::string Connection(std::size_t index, int waitMs = 60000)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] { return m_received.size() > index; });
        return m_received.size() > index ? m_received[index] : std::string();
    }

    // Waits until the bytes received so far on the connection with this
    // index (ended or still open) satisfy `done`; false when they have not
    // within `waitMs`.
    bool WaitForBytes(std::size_t index, const std::function<bool(const std::string&)>& done, int waitMs = 60000)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::milliseconds(waitMs), [&] {
            if (m_received.size() > index)
                return done(m_received[index]);
            return m_received.size() == index && done(m_live);
        });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_received;
    std::string m_live;   // the connection being read
    // Last, so that it goes first: its network thread, which calls the
    // handler, ends before the list and its lock do.
    FakeNet::FakePrinter m_printer;
};

} // namespace Testing
} // namespace Zentro
} // namespace Velbrook

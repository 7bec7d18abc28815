#pragma once
// A fake network printer on loopback for the back-end tests that keeps,
// per connection, every byte it received until the connection closed (or
// stayed silent for 3 s).

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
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
            std::string all = c.ReadAll(3000);
            std::lock_guard<std::mutex> hold(m_lock);
            m_received.push_back(all);
        });
    }

    std::uint16_t Port() const { return m_printer.Port(); }

    // The bytes of the connection with this index (0 first), once it has
    // ended; empty when it has not within `waitMs`.
    std::string Connection(std::size_t index, int waitMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(m_lock);
                if (m_received.size() > index)
                    return m_received[index];
            }
            if (std::chrono::steady_clock::now() >= end)
                return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_received;
    // Last, so that it goes first: its network thread, which calls the
    // handler, ends before the list and its lock do.
    FakeNet::FakePrinter m_printer;
};

} // namespace Testing
} // namespace Zentro
} // namespace Velbrook

#pragma once
// A printer on the loopback for the tests of the windows and the program:
// it answers the search for its address and takes whatever a job sends
// (each connection read to its end), counting the bytes.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "fake_printer.h"

namespace GuiTest {

class TakingPrinter {
public:
    explicit TakingPrinter(const std::string& reply)
    {
        m_fake.SetSearchReplies({{reply, ""}});
        m_fake.SetHandler([this](FakeNet::Connection& c) {
            const std::string all = c.ReadAll(20000);
            std::lock_guard<std::mutex> hold(m_lock);
            m_bytes += all.size();
        });
    }
    std::uint16_t Port() const { return m_fake.Port(); }
    std::size_t Bytes()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_bytes;
    }

private:
    std::mutex m_lock;
    std::size_t m_bytes = 0;
    FakeNet::FakePrinter m_fake;   // last: its thread ends before the count goes
};

} // namespace GuiTest

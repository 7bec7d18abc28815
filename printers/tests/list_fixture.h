#pragma once
// A fresh printer list for each test: store, registries and discovery
// thread reset; Linkwell's searches limited to loopback and to an empty
// fake USB tree; fake network printers on 127.0.0.0/8.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <boost/any.hpp>

#include "core/messaging.h"
#include "fake_printer.h"
#include "fake_usb.h"
#include "printercomm/linkwell.h"
#include "printers/backend_registry.h"
#include "printers/printer_list.h"
#include "printers/printer_store.h"

namespace Velbrook {
namespace Printer {

// A TCP port that accepts connections (and closes them): a network printer
// that answers a status check. Destroyed, the printer is silent.
class TcpPrinter {
public:
    TcpPrinter(const std::string& address, std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = FakeNet::Address(address, port);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_fd, 8) != 0)
            throw std::runtime_error("cannot listen on " + address);
        m_thread = std::thread([this] {
            while (!m_stop) {
                pollfd entry{m_fd, POLLIN, 0};
                if (::poll(&entry, 1, 20) <= 0)
                    continue;
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0)
                    ::close(c);
            }
        });
    }
    ~TcpPrinter()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Collects the printer-list messages.
class ListReceiver : public Messaging::Receiver {
public:
    bool Receive(const std::shared_ptr<Messaging::Sender>&, const boost::any& message) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_messages.push_back(boost::any_cast<PrinterListMessage>(message));
        return true;
    }
    std::vector<PrinterListMessage> Messages()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_messages;
    }

private:
    std::mutex m_lock;
    std::vector<PrinterListMessage> m_messages;
};

// Answers the USB search ("<name>\t<type>\t<serial>") and the status query.
inline FakeUsb::Printer::Answer UsbAnswers(std::string search)
{
    return [search](const std::string& query, std::string& reply) {
        if (query == "stellan search")
            reply = search;
        else if (query == "get status")
            reply = "<s>ok</s>";
        else
            return false;
        return true;
    };
}

class ListFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = GetLinkwellSettings();
        LinkwellSettings settings = m_saved;
        settings.loopbackSearchOnly = true;
        // A search listens until 2 s of silence: the fakes' replies come
        // within it however busy the machine, and so do the fake USB
        // printers' answers within the five reads of 1 s each. The fakes
        // that never answer a status query cost 1 s each (five reads).
        settings.discoveryWaitMs = 2000;
        settings.tcpDefaultTimeoutMs = 200;
        settings.sysfsRoot = m_usb.sys;
        settings.devRoot = m_usb.dev;
        settings.usbDefaultTimeoutMs = 1000;
        settings.usbClearTimeoutMs = 20;
        settings.arpTablePath = "/nonexistent/arp";
        SetLinkwellSettings(settings);
        Reset();
        UseSupportedTypes();
    }
    // The types the tests' program supports (a Reset forgets them).
    static void UseSupportedTypes()
    {
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().SupportedTypes() = {"KT40", "KT40e", "KT20", "KT20e", "Zu 7600", "Zu 7200", "Zu 7400"};
    }
    void TearDown() override
    {
        Reset();
        SetLinkwellSettings(m_saved);
    }
    static void Reset()
    {
        Info::CloseList();
        Zentro::PrinterEnumerator::Reset();
        Info::Saver::SetHook(Info::Saver::Hook());
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().Reset();
    }

    // Network searches go to this fake's port.
    void UsePort(std::uint16_t port)
    {
        LinkwellSettings settings = GetLinkwellSettings();
        settings.port = port;
        SetLinkwellSettings(settings);
    }

    static void Save(const InfoBase& entry)
    {
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().Saved()[entry.GetIDText()] = entry;
    }
    static InfoBase Network(const std::string& name, const std::string& id, const std::string& type,
                            const std::string& address)
    {
        InfoBase e(name, id, type, kEthernet, -1);
        e.SetConnection(kEthernet, address);
        e.SetNickName(name);
        return e;
    }
    // Waits until the discovery thread finished its first pass.
    static void WaitForPasses(std::uint64_t count)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Info::Getter::PassesDone() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    static InfoPtr Find(const Info::Map& list, const std::string& key)
    {
        auto it = list.find(key);
        return it == list.end() ? nullptr : it->second;
    }

    LinkwellSettings m_saved;
    FakeUsb::Tree m_usb;
};

} // namespace Printer
} // namespace Velbrook

// The printer list against hostile or hung peers: network printers that
// drop connection requests, presence checks stopped by CloseList, and a
// flood of search replies.
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "list_fixture.h"
#include "log_lines.h"
#include "printers/backend_settings.h"
#include "printers/swath_backend.h"

namespace Velbrook {
namespace Printer {
namespace list_bounds_test {

using Clock = std::chrono::steady_clock;

// Waits until the clock's whole second has passed the time a search marked
// the entries' back-ends found, so that a pass starting now asks them
// instead of taking the search's word.
void WaitPastFoundStamps(const Info::Map& list)
{
    boost::posix_time::ptime latest;
    for (const auto& item : list)
        if (auto* swath = dynamic_cast<Zentro::SwathFilePrinter*>(item.second->GetPrinter().get())) {
            PrinterStatus status;
            swath->GetCachedStatus(status);
            if (!status.Time.is_special() && (latest.is_special() || status.Time > latest))
                latest = status.Time;
        }
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!latest.is_special() && boost::posix_time::second_clock::universal_time() <= latest && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST_F(ListFixture, PrintersThatDropConnectionRequestsCostOneConnectLimitTogether)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    TcpPrinter press("127.0.0.2", fake.Port());
    std::vector<std::unique_ptr<FakeNet::SynDropper>> hung;
    std::vector<FakeNet::FakePrinter::Reply> replies{{"Press:P\tKT40", "127.0.0.2"}};
    for (int host = 3; host < 6; ++host) {
        const std::string address = "127.0.0." + std::to_string(host);
        hung.push_back(std::make_unique<FakeNet::SynDropper>(address, fake.Port()));
        replies.push_back({"Hung:" + std::to_string(host) + "\tKT40", address});
    }
    fake.SetSearchReplies(replies);
    Info::GetList(0);
    WaitForPasses(1);
    const Info::Map found = Info::GetList(3);
    for (const char* id : {"IP_SN:P", "IP_SN:3", "IP_SN:4", "IP_SN:5"})
        ASSERT_TRUE(found.count(id)) << id;
    // The search's pass may have asked the printers already (it takes the
    // search's word only when the search's stamp lies in a later second than
    // the pass start): the list sees them present again, as after a search.
    WaitPastFoundStamps(found);
    for (const auto& item : found)
        if (item.second->GetConnectionTypeValue() == kEthernet)
            item.second->SetPresent(true);

    // A pass without search asks each printer; the three hung ones are
    // given up together at the connect limit (a few seconds) instead of
    // after the system's two minutes each. Run here on the test thread to
    // see its log lines.
    Zentro::Testing::LogLines log;
    auto start = Clock::now();
    Info::Getter::Get()->Discover(1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(found.at("IP_SN:P")->IsPresent());
    for (const char* id : {"IP_SN:3", "IP_SN:4", "IP_SN:5"}) {
        EXPECT_FALSE(found.at(id)->IsPresent()) << id;
        EXPECT_TRUE(log.Contains(std::string("The printer ") + id + " (127.0.0." + (id + 6) +
                                 ") did not answer the presence check"))
            << log.All();
    }

    // The same through the list, as a job waiting for its printer asks.
    start = Clock::now();
    const Info::Map after = Info::GetList(1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_EQ(after.size(), found.size());
    EXPECT_TRUE(after.at("IP_SN:P")->IsPresent());
    EXPECT_FALSE(after.at("IP_SN:3")->IsPresent());
}

// Lets the tests hold status queries until they open it.
class Gate {
public:
    void Enter()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait_for(hold, std::chrono::seconds(60), [this] { return m_open; });
    }
    bool WaitForEntries(int count)
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(30), [&] { return m_entered >= count; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    int Entered()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_entered;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

// A network printer whose status query waits at the gate (a connection
// attempt under way) and then finds the printer unreachable.
class HeldBackEnd final : public Zentro::ZentroPrinter {
public:
    HeldBackEnd(int n, Gate& gate)
        : ZentroPrinter("IP_SN:H" + std::to_string(n), "Held " + std::to_string(n), "KT40", 0x7e57, kEthernet,
                        "127.0.1." + std::to_string(n)),
          m_gate(gate)
    {
    }
    int32_t GetStatus(PrinterStatus& status) override
    {
        m_gate.Enter();
        status.State = PrinterStatus::kUnreachable;
        return 0;
    }

private:
    Gate& m_gate;
};

TEST_F(ListFixture, CloseListStopsAPassThatChecksPresence)
{
    Info::GetList(0);
    WaitForPasses(1);
    Gate gate;
    const int count = 40;
    for (int n = 1; n <= count; ++n)
        Zentro::RegisterBackEnd(std::make_shared<HeldBackEnd>(n, gate));

    auto waiter = std::async(std::launch::async, [] { return Info::GetList(1).size(); });
    ASSERT_TRUE(gate.WaitForEntries(1));   // the pass checks presence
    auto closer = std::async(std::launch::async, [] { Info::CloseList(); });
    // The waiter wakes when CloseList has asked the pass to stop.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The checks under way end (their connection attempts reach the limit):
    // CloseList returns without asking the other printers (each checking
    // thread was held by its first query until now).
    gate.Open();
    ASSERT_EQ(closer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_LT(gate.Entered(), count);
    EXPECT_FALSE(Info::Getter::Get());
}

TEST_F(ListFixture, AFloodOfSearchRepliesAddsABoundedNumberOfPrinters)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    LinkwellSettings settings = GetLinkwellSettings();
    settings.discoveryMaxReplies = 100;   // reached whatever the system's buffers drop
    SetLinkwellSettings(settings);
    const int maxNew = Zentro::GetBackendSettings().maxNewNetworkPrinters;
    ASSERT_LT(maxNew, 90);

    InfoBase press = Network("Press", "IP_SN:P", "KT40", "127.0.0.2");
    press.SetPlaten("Youth");
    Save(press);
    // One address with ever new serials, then 200 addresses with three
    // serials each.
    std::vector<FakeNet::FakePrinter::Reply> replies{{"Press:P\tKT40", "127.0.0.2"}};
    for (int n = 0; n < 20; ++n)
        replies.push_back({"Same:S" + std::to_string(n) + "\tKT40", "127.0.21.1"});
    for (int round = 0; round < 3; ++round)
        for (int host = 1; host <= 200; ++host)
            replies.push_back({"Flood:F" + std::to_string(round * 1000 + host) + "\tKT40",
                               "127.0.20." + std::to_string(host)});
    fake.SetSearchReplies(replies);
    Info::GetList(0);
    WaitForPasses(1);

    {
        // The search and the registries' update, on the test thread to see
        // their log lines.
        Zentro::Testing::LogLines log;
        Zentro::SwathFilePrinter::Discover(3);
        EXPECT_TRUE(log.Contains("The network search ended at its limit of 100 replies")) << log.All();
        EXPECT_TRUE(log.Contains("The network search kept 8 replies from 127.0.21.1, its limit for one address"))
            << log.All();
        EXPECT_TRUE(log.Contains("The network search found more new printers than one search adds (" +
                                 std::to_string(maxNew) + ")"))
            << log.All();
    }

    const Info::Map list = Info::GetList(1);
    int network = 0;
    for (const auto& item : list)
        if (item.second->GetConnectionTypeValue() == kEthernet)
            ++network;
    EXPECT_EQ(network, 1 + maxNew);
    const InfoPtr kept = Find(list, "IP_SN:P");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->GetPlaten(), "Youth");
    EXPECT_EQ(kept->GetConnection(), "127.0.0.2");

    // The store takes the bounded list.
    const boost::filesystem::path folder = boost::filesystem::path(m_usb.root) / "settings";
    boost::filesystem::create_directories(folder);
    {
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().SetPath(SerializationHelper::WidePath((folder / "PrinterInfo").string()));
    }
    ASSERT_TRUE(Info::SaveList());
    std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
    int saved = 0;
    for (const auto& item : Info::Saver::Get().Saved())
        if (item.second.GetConnectionTypeValue() == kEthernet)
            ++saved;
    EXPECT_EQ(saved, 1 + maxNew);
}

} // namespace list_bounds_test
} // namespace Printer
} // namespace Velbrook

// The printer list and its discovery thread, on real back-ends and fake
// printers.
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>

#include <boost/filesystem.hpp>
#include <stdexcept>
#include <set>

#include "list_fixture.h"
#include "printers/swath_backend.h"

namespace Velbrook {
namespace Printer {
namespace printer_list_test {

TEST_F(ListFixture, FirstGetListBuildsFromTheStoreAndStartsOneThread)
{
    InfoBase net = Network("Press", "MAC:01", "KT40", "10.9.9.9");
    net.SetPresent(true);
    Save(net);
    InfoBase file("Zu 7600 file", "Zu 7600 file", "Zu 7600", File, -1);
    Save(file);
    InfoBase odd = Network("Odd", "MAC:02", "Unheard", "10.9.9.8");
    Save(odd);
    Info::AddFilePrinter("Zu 7600 file", "Zu 7600 file", "Zu 7600", 0);
    Info::AddFilePrinter("PBM file printer", "PBM file printer", "PBM", 2);

    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto call = [start] {
        start.wait();
        Info::GetList(0);
        return Info::Getter::Get();
    };
    auto a = std::async(std::launch::async, call), b = std::async(std::launch::async, call);
    go.set_value();
    const auto getterA = a.get(), getterB = b.get();
    ASSERT_TRUE(getterA);
    EXPECT_EQ(getterA, getterB);

    const Info::Map list = Info::GetList(0);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_FALSE(list.at("MAC:01")->IsPresent());     // a saved network printer waits for a check
    EXPECT_TRUE(list.at("MAC:01")->IsSupported());
    EXPECT_FALSE(list.at("MAC:02")->IsSupported());
    EXPECT_TRUE(list.at("Zu 7600 file")->IsPresent());
    EXPECT_EQ(list.at("Zu 7600 file")->GetSortIndex(), 0);
    // A built-in printer without a saved entry takes place and presence from
    // the built-in table.
    EXPECT_EQ(list.at("PBM file printer")->GetSortIndex(), 2);
    EXPECT_TRUE(list.at("PBM file printer")->IsPresent());
    EXPECT_EQ(list.at("PBM file printer")->GetConnectionTypeValue(), File);

    // The first pass gives the saved printers their back-ends; the PGM dump
    // printer gets the process's PGM dump back-end.
    WaitForPasses(1);
    const Info::Map after = Info::GetList(0);
    ASSERT_TRUE(after.at("MAC:01")->GetPrinter());
    EXPECT_EQ(after.at("MAC:01")->GetPrinter()->GetID(), "MAC:01");
    ASSERT_TRUE(after.at("PBM file printer")->GetPrinter());
    EXPECT_EQ(after.at("PBM file printer")->GetPrinter()->GetType(), "PBM");
}

TEST_F(ListFixture, GetListWithALevelWaitsForACompletePassAndSubscribersGetOneSnapshotEach)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    fake.SetSearchReplies({{"Press:7\tKT40", ""}});
    UsePort(fake.Port());

    auto receiver = std::make_shared<ListReceiver>();
    receiver->SetSelf(receiver);
    Info::Subscribe(receiver);
    WaitForPasses(1);
    Messaging::WaitUntilIdle();
    const std::size_t messagesBefore = receiver->Messages().size();
    const std::uint64_t passesBefore = Info::Getter::PassesDone();

    const Info::Map list = Info::GetList(4);
    const InfoPtr press = Find(list, "IP_SN:7");
    ASSERT_TRUE(press);
    EXPECT_TRUE(press->IsPresent());
    EXPECT_FALSE(press->GetLastAccessed().is_special());
    EXPECT_EQ(press->GetConnection(), "127.0.0.1");
    EXPECT_TRUE(press->IsEnabled());
    ASSERT_TRUE(press->GetPrinter());
    EXPECT_EQ(press->GetPrinter()->GetID(), "IP_SN:7");
    EXPECT_GE(Info::Getter::PassesDone(), 2u);

    Messaging::WaitUntilIdle();
    const auto messages = receiver->Messages();
    EXPECT_EQ(messages.size() - messagesBefore, Info::Getter::PassesDone() - passesBefore);
    ASSERT_FALSE(messages.empty());
    // Each message is a snapshot: a later change of the list does not reach it.
    const PrinterListMessage last = messages.back();
    EXPECT_TRUE(last->count("IP_SN:7"));
    Info::RemovePrinters({"IP_SN:7"});
    EXPECT_TRUE(last->count("IP_SN:7"));
    EXPECT_FALSE(Info::GetList(0).count("IP_SN:7"));
}

// A network printer whose status check waits until the test lets it go on:
// it holds a discovery pass for as long as the test needs.
class GatedBackEnd final : public Zentro::ZentroPrinter {
public:
    GatedBackEnd() : ZentroPrinter("IP_SN:G", "Gated", "KT40", 0x7e58, kEthernet, "127.0.0.8") {}
    ~GatedBackEnd() override { Open(); }
    int32_t GetStatus(PrinterStatus& status) override
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_entered = true;
        m_changed.notify_all();
        m_changed.wait(hold, [this] { return m_open; });
        status.State = PrinterStatus::kReady;
        return 0;
    }
    // Waits until a pass is inside the status check.
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        return m_changed.wait_for(hold, std::chrono::seconds(60), [this] { return m_entered; });
    }
    void Open()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_open = true;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false, m_open = false;
};

TEST_F(ListFixture, APendingRequestOfTheSameLevelDoesNotWait)
{
    Info::GetList(0);
    WaitForPasses(1);
    // A pass held in a status check: a level-3 request made meanwhile is
    // pending, and further requests of that level or a lower one return at
    // once instead of waiting for a pass of their own.
    auto backEnd = std::make_shared<GatedBackEnd>();
    Zentro::RegisterBackEnd(backEnd);
    struct Opener {
        GatedBackEnd& b;
        ~Opener() { b.Open(); }   // before the fixture closes the list
    } opener{*backEnd};
    Info::Getter::RequestDiscovery(1, false);
    ASSERT_TRUE(backEnd->WaitEntered());
    Info::Getter::RequestDiscovery(3, false);
    auto requests = std::async(std::launch::async, [] {
        Info::Getter::RequestDiscovery(3, true);
        Info::Getter::RequestDiscovery(1, true);
    });
    EXPECT_EQ(requests.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    backEnd->Open();
    requests.wait();
}

TEST_F(ListFixture, ANetworkPrinterWithANewIdKeepsWhatTheUserChose)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    TcpPrinter printer("127.0.0.2", fake.Port());
    InfoBase old = Network("Press", "IP_SN:OLD", "KT40", "127.0.0.2");
    old.SetPlaten("Youth");
    old.SetEnabled(false);
    Save(old);
    Info::GetList(0);
    WaitForPasses(1);
    {
        // The user names the printer.
        auto copy = Info::CopyList(Info::GetList(0));
        copy->at("IP_SN:OLD")->SetNickName("Left press");
        Info::ApplyChanges(*copy);
    }

    fake.SetSearchReplies({{"Press:NEW\tKT40", "127.0.0.2"}});
    const Info::Map list = Info::GetList(3);
    EXPECT_FALSE(list.count("IP_SN:OLD"));
    const InfoPtr entry = Find(list, "IP_SN:NEW");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetIDText(), "IP_SN:NEW");
    EXPECT_EQ(entry->GetPlaten(), "Youth");
    EXPECT_FALSE(entry->IsEnabled());
    EXPECT_EQ(entry->GetNickName(), "Left press");
    EXPECT_TRUE(entry->IsPresent());
    // The entry holds the back-end the registry holds, not the dropped one.
    ASSERT_TRUE(entry->GetPrinter());
    EXPECT_EQ(entry->GetPrinter()->GetID(), "IP_SN:NEW");
    const auto backEnds = Zentro::PrinterEnumerator().Enumerate(1);
    int atAddress = 0;
    for (const auto& b : backEnds)
        if (b->GetConnection() == "127.0.0.2") {
            ++atAddress;
            EXPECT_EQ(b, entry->GetPrinter());
        }
    EXPECT_EQ(atAddress, 1);
    std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
    EXPECT_FALSE(Info::Saver::Get().Saved().count("IP_SN:OLD"));
}

TEST_F(ListFixture, NetworkNickNamesAreToldApartByAddressOnce)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    TcpPrinter a("127.0.0.2", fake.Port()), b("127.0.0.3", fake.Port());
    fake.SetSearchReplies({{"Press:A\tKT40", "127.0.0.2"}, {"Press:B\tKT20", "127.0.0.3"}, {"Solo:C\tMystery", "127.0.0.4"}});
    Info::GetList(0);
    WaitForPasses(1);
    for (int pass = 0; pass < 2; ++pass) {
        const Info::Map list = Info::GetList(3);
        ASSERT_TRUE(list.count("IP_SN:A") && list.count("IP_SN:B"));
        EXPECT_EQ(list.at("IP_SN:A")->GetNickName(), "Press (127.0.0.2)");
        EXPECT_EQ(list.at("IP_SN:B")->GetNickName(), "Press (127.0.0.3)");
        // A model no table knows gets no back-end, so no entry.
        EXPECT_FALSE(list.count("IP_SN:C"));
    }
}

TEST_F(ListFixture, PresenceFollowsThePrinterAndLevelZeroNeverChangesIt)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    auto printer = std::make_unique<TcpPrinter>("127.0.0.2", fake.Port());
    fake.SetSearchReplies({{"Press:P\tKT40", "127.0.0.2"}});
    Info::GetList(0);
    WaitForPasses(1);
    InfoPtr entry = Find(Info::GetList(3), "IP_SN:P");
    ASSERT_TRUE(entry);
    EXPECT_TRUE(entry->IsPresent());

    // The printer goes silent: a level-0 pass leaves Present alone, a
    // level-1 pass notices.
    printer.reset();
    fake.SetSearchReplies({});
    std::uint64_t passes = Info::Getter::PassesDone();
    Info::ApplyChanges(Info::Map());   // requests a level-0 pass
    WaitForPasses(passes + 1);
    EXPECT_TRUE(entry->IsPresent());
    Info::GetList(1);
    EXPECT_FALSE(entry->IsPresent());
    entry->SetLastAccessed(boost::posix_time::ptime());

    // It answers again.
    printer = std::make_unique<TcpPrinter>("127.0.0.2", fake.Port());
    Info::GetList(1);
    EXPECT_TRUE(entry->IsPresent());
    EXPECT_FALSE(entry->GetLastAccessed().is_special());
}

TEST_F(ListFixture, NewPrintersOfUnsupportedTypesAreDisabled)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    {
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().SupportedTypes() = {"KT20"};
    }
    fake.SetSearchReplies({{"Big:1\tKT40", "127.0.0.2"}, {"Small:2\tKT20", "127.0.0.3"}});
    Info::GetList(0);
    WaitForPasses(1);
    const Info::Map list = Info::GetList(3);
    ASSERT_TRUE(list.count("IP_SN:1") && list.count("IP_SN:2"));
    EXPECT_FALSE(list.at("IP_SN:1")->IsSupported());
    EXPECT_FALSE(list.at("IP_SN:1")->IsEnabled());
    EXPECT_TRUE(list.at("IP_SN:2")->IsSupported());
    EXPECT_TRUE(list.at("IP_SN:2")->IsEnabled());
}

TEST_F(ListFixture, TwoUsbPrintersOfOneNameStayTwoWithOneSuffixEach)
{
    const std::string lp0 = m_usb.AddPrinter(0, "1-1", "3a5c", "7400", "AAA");
    const std::string lp1 = m_usb.AddPrinter(1, "1-2", "3a5c", "7400", "BBB");
    FakeUsb::Printer first(lp0, UsbAnswers("Twin\tKT40")), second(lp1, UsbAnswers("Twin\tKT40"));
    Info::GetList(0);
    WaitForPasses(1);
    for (int pass = 0; pass < 2; ++pass) {
        const Info::Map list = Info::GetList(2);
        std::vector<InfoPtr> usb;
        for (const auto& item : list)
            if (item.second->GetConnectionTypeValue() == USB)
                usb.push_back(item.second);
        ASSERT_EQ(usb.size(), 2u) << "pass " << pass;
        EXPECT_NE(usb[0]->GetIDText(), usb[1]->GetIDText());
        EXPECT_NE(usb[0]->GetPrinter(), usb[1]->GetPrinter());
        for (const auto& e : usb) {
            EXPECT_EQ(e->GetNickName(), "Twin (USB)");
            EXPECT_EQ(e->GetPrinter()->GetID(), e->GetIDText());
        }
    }
}

TEST_F(ListFixture, AUsbPrinterThatReportsNoTypeIsSupported)
{
    const std::string lp0 = m_usb.AddPrinter(0, "1-1", "3a5c", "7400", "AAA");
    FakeUsb::Printer printer(lp0, UsbAnswers("Bare\t\tS1"));
    Info::GetList(0);
    WaitForPasses(1);
    const Info::Map list = Info::GetList(2);
    InfoPtr bare;
    for (const auto& item : list)
        if (item.second->GetConnectionTypeValue() == USB)
            bare = item.second;
    ASSERT_TRUE(bare);
    EXPECT_TRUE(bare->GetTypeName().empty());
    EXPECT_TRUE(bare->IsSupported());
    EXPECT_TRUE(bare->IsEnabled());
}

TEST_F(ListFixture, APassThatFindsNothingStillPostsTheListOnce)
{
    auto receiver = std::make_shared<ListReceiver>();
    receiver->SetSelf(receiver);
    Info::Subscribe(receiver);
    WaitForPasses(1);
    Messaging::WaitUntilIdle();
    const std::size_t before = receiver->Messages().size();
    Info::GetList(1);
    Messaging::WaitUntilIdle();
    EXPECT_EQ(receiver->Messages().size(), before + 1);
}

TEST_F(ListFixture, CloseListWakesWaitersAndJoinsTheThread)
{
    Info::GetList(0);
    WaitForPasses(1);
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    // A waiter's pass (its network search, then a status check that holds
    // it), and a close while it runs: the waiter is woken before the pass
    // ends, and the close joins the thread once it has.
    auto backEnd = std::make_shared<GatedBackEnd>();
    Zentro::RegisterBackEnd(backEnd);
    struct Opener {
        GatedBackEnd& b;
        ~Opener() { b.Open(); }
    } opener{*backEnd};
    auto waiter = std::async(std::launch::async, [] { return Info::GetList(3).size(); });
    ASSERT_TRUE(backEnd->WaitEntered());
    ASSERT_FALSE(fake.SearchesReceived().empty());   // the waiter's level-3 pass
    auto closer = std::async(std::launch::async, [] { Info::CloseList(); });
    EXPECT_EQ(waiter.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(closer.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);   // joining
    backEnd->Open();
    EXPECT_EQ(closer.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(Info::Getter::Get());
}


// A network printer whose status check asks the list for a pass and waits
// for it: on the discovery thread that must fail at once.
class WaitingBackEnd final : public Zentro::ZentroPrinter {
public:
    WaitingBackEnd() : ZentroPrinter("IP_SN:W", "Waiter", "KT40", 0x7e57, kEthernet, "127.0.0.9") {}
    int32_t GetStatus(PrinterStatus& status) override
    {
        try {
            Info::GetList(4);
            outcome = "returned";
        } catch (const std::logic_error&) {
            outcome = "logic error";
        }
        status.State = PrinterStatus::kReady;
        return 0;
    }
    std::string outcome;
};

TEST_F(ListFixture, WaitingForAPassOnTheDiscoveryThreadIsALogicError)
{
    auto backEnd = std::make_shared<WaitingBackEnd>();
    Info::GetList(0);
    WaitForPasses(1);
    Zentro::RegisterBackEnd(backEnd);
    const Info::Map list = Info::GetList(1);
    EXPECT_EQ(backEnd->outcome, "logic error");
    ASSERT_TRUE(list.count("IP_SN:W"));
    EXPECT_TRUE(list.at("IP_SN:W")->IsPresent());
}

// Run by BroadcastSearchOnAllAdapters inside a network namespace of its own.
TEST_F(ListFixture, BroadcastSearchInsideANamespace)
{
    const char* marker = std::getenv("PRINTER_LIST_NETNS_MARKER");
    if (!marker)
        GTEST_SKIP() << "run by BroadcastSearchOnAllAdapters";
    LinkwellSettings settings = GetLinkwellSettings();
    settings.loopbackSearchOnly = false;   // the default: every adapter but loopback
    SetLinkwellSettings(settings);
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    TcpPrinter printer("10.77.0.2", fake.Port());
    fake.SetSearchReplies({{"Wide:5\tKT40", "10.77.0.2"}});
    Info::GetList(0);
    WaitForPasses(1);
    const Info::Map list = Info::GetList(3);
    ASSERT_TRUE(list.count("IP_SN:5"));
    EXPECT_EQ(list.at("IP_SN:5")->GetConnection(), "10.77.0.2");
    EXPECT_TRUE(list.at("IP_SN:5")->IsPresent());
    ASSERT_FALSE(fake.SearchesReceived().empty());
    EXPECT_EQ(fake.SearchesReceived()[0], "stellan search");
    if (!::testing::Test::HasFailure())
        FakeUsb::WriteFile(marker, "ok");
}

// The default search of every adapter, in a network namespace with a veth
// pair (nothing leaves the namespace); skipped where user namespaces are
// not allowed.
TEST_F(ListFixture, BroadcastSearchOnAllAdapters)
{
    if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "user and network namespaces are not available here (unshare -rn)";
    const std::string marker = m_usb.root + "/netns-ok";
    const std::string script =
        "ip link add veth0 type veth peer name veth1 && ip addr add 10.77.0.1/24 dev veth0 && "
        "ip addr add 10.77.0.2/24 dev veth1 && ip link set veth0 up && ip link set veth1 up && "
        "ip link set lo up && PRINTER_LIST_NETNS_MARKER=" + marker + " " + boost::filesystem::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=ListFixture.BroadcastSearchInsideANamespace";
    const std::string command = "unshare -rn sh -c '" + script + "' >/dev/null 2>&1";
    if (std::system(("unshare -rn sh -c 'ip link add veth0 type veth peer name veth1' >/dev/null 2>&1")) != 0)
        GTEST_SKIP() << "no veth pair can be made in a network namespace here";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(marker);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "ok");
}

} // namespace printer_list_test
} // namespace Printer
} // namespace Velbrook

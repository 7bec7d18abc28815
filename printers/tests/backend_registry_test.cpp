// The back-end registries, the discovery functions and the enumerator.
#include <algorithm>
#include <set>

#include "list_fixture.h"
#include "printers/converter_backend.h"
#include "printers/pgm_backend.h"
#include "printers/swath_backend.h"

namespace Velbrook {
namespace Printer {
namespace backend_registry_test {

using Zentro::DiscoveryRecord;
using Zentro::PrinterEnumerator;

// Linear search that returns the first back-end with this ID, or null when none has it. Tests use
// the null result to show that a printer was not registered, so a caller that dereferences the
// result relies on the ID being present.
std::shared_ptr<Zentro::ZentroPrinter> ById(const Zentro::BackEndList& list, const std::string& id)
{
    for (const auto& b : list)
        if (b->GetID() == id)
            return b;
    return nullptr;
}

// The fake printer has a search reply ready, so an empty list of received searches shows that
// level 1 sent none, not that nobody could have answered. With nothing registered, the PGM dump
// back-end is the whole result.
TEST_F(ListFixture, LevelOneSearchesNothingAndAddsThePgmDumpBackEnd)
{
    FakeNet::FakePrinter fake("0.0.0.0");
    fake.SetSearchReplies({{"Press:1\tKT40", ""}});
    UsePort(fake.Port());
    const Zentro::BackEndList list = PrinterEnumerator().Enumerate(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(dynamic_cast<Zentro::PBMPrinter*>(list[0].get()));
    EXPECT_TRUE(fake.SearchesReceived().empty());
    // The same PGM dump back-end every time.
    EXPECT_EQ(PrinterEnumerator().Enumerate(7).at(0), list[0]);
}

// Saved entries of three kinds are turned into back-ends by one level-0 pass. The printer list
// must then point at those same objects, and a second pass must return them again instead of
// building new ones.
TEST_F(ListFixture, LevelZeroMakesTheSavedPrintersBackEndsOnce)
{
    Save(Network("Press", "MAC:01", "KT40", "10.0.0.1"));
    Save(Network("Converter", "MAC:02", "Zu 7400", "10.0.0.2"));
    InfoBase pgm("Dump", "Dump", "PBM", File, -1);
    Save(pgm);
    const Zentro::BackEndList first = PrinterEnumerator().Enumerate(0);
    // Swath registry first, then converter registry, then the PGM dump.
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]->GetID(), "MAC:01");
    EXPECT_TRUE(dynamic_cast<Zentro::SwathFilePrinter*>(first[0].get()));
    EXPECT_EQ(first[1]->GetID(), "MAC:02");
    EXPECT_TRUE(dynamic_cast<Zentro::PelltreeFilePrinter*>(first[1].get()));
    EXPECT_EQ(first[2]->GetID(), "Dump");
    EXPECT_TRUE(dynamic_cast<Zentro::PBMPrinter*>(first[2].get()));
    const Info::Map list = Info::GetList(0);
    EXPECT_EQ(list.at("MAC:01")->GetPrinter(), first[0]);
    EXPECT_EQ(list.at("MAC:02")->GetPrinter(), first[1]);
    EXPECT_EQ(list.at("Dump")->GetPrinter(), first[2]);

    // The elements are shared pointers, so equality here means the same objects in the same order,
    // not merely back-ends with equal IDs.
    const Zentro::BackEndList second = PrinterEnumerator().Enumerate(0);
    EXPECT_EQ(second, first);
}

// The model in the record picks the class: KT40 gives a swath back-end and Zu 7400 a converter
// back-end, while the unknown model Mystery gets none. The second batch then covers a changed ID
// at one address and a changed address for one ID.
TEST_F(ListFixture, NetworkRecordsReplaceByAddressAndChooseTheBackEndByModel)
{
    Zentro::UpdateFromNetworkRecords({{"Press", "", "KT40", "10.0.0.1", "IP_SN:1"},
                                      {"Conv", "", "Zu 7400", "10.0.0.2", "IP_SN:2"},
                                      {"Odd", "", "Mystery", "10.0.0.3", "IP_SN:3"}});
    Zentro::BackEndList list = Zentro::SwathFilePrinter::Discover(1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(dynamic_cast<Zentro::SwathFilePrinter*>(ById(list, "IP_SN:1").get()));
    EXPECT_TRUE(dynamic_cast<Zentro::PelltreeFilePrinter*>(ById(list, "IP_SN:2").get()));
    EXPECT_FALSE(ById(list, "IP_SN:3"));

    // A new ID at a registered address replaces that back-end; a known ID
    // from another address moves there.
    Zentro::UpdateFromNetworkRecords({{"Press", "", "KT40", "10.0.0.1", "IP_SN:9"},
                                      {"Conv", "", "Zu 7400", "10.0.0.5", "IP_SN:2"}});
    list = Zentro::SwathFilePrinter::Discover(1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(ById(list, "IP_SN:1"));
    ASSERT_TRUE(ById(list, "IP_SN:9"));
    EXPECT_EQ(ById(list, "IP_SN:9")->GetConnection(), "10.0.0.1");
    EXPECT_EQ(ById(list, "IP_SN:2")->GetConnection(), "10.0.0.5");
    EXPECT_TRUE(dynamic_cast<Zentro::PelltreeFilePrinter*>(ById(list, "IP_SN:2").get()));

    // A found swath printer is ready as of now.
    PrinterStatus status;
    auto* swath = dynamic_cast<Zentro::SwathFilePrinter*>(ById(list, "IP_SN:9").get());
    EXPECT_EQ(swath->GetCachedStatus(status), 0);
    EXPECT_EQ(status.State, PrinterStatus::kReady);
    // A default-constructed time is a special value (not a date-time), so this shows that a real
    // time was stored along with the ready state.
    EXPECT_FALSE(status.Time.is_special());
}

// Instance A becoming C on the same device path must leave one back-end, now under the new ID.
// When C and D are reported together on different paths, the shared name and type must not make
// one record take over the other's back-end.
TEST_F(ListFixture, UsbRecordsRefileANewInstanceButNotAnotherPrintersBackEnd)
{
    Zentro::UpdateFromUsbRecords({{"Twin", "A", "KT40", "/dev/usb/lp0", "USB:Twin@A"}});
    // The same printer under a new instance: re-filed, its ID follows.
    Zentro::UpdateFromUsbRecords({{"Twin", "C", "KT40", "/dev/usb/lp0", "USB:Twin@C"}});
    Zentro::BackEndList list = Zentro::SwathFilePrinter::Discover(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetID(), "USB:Twin@C");
    // Two printers of one name: each keeps its own back-end, search after search.
    for (int i = 0; i < 2; ++i)
        Zentro::UpdateFromUsbRecords({{"Twin", "C", "KT40", "/dev/usb/lp0", "USB:Twin@C"},
                                      {"Twin", "D", "KT40", "/dev/usb/lp1", "USB:Twin@D"}});
    list = Zentro::SwathFilePrinter::Discover(1);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(ById(list, "USB:Twin@C")->GetConnection(), "/dev/usb/lp0");
    EXPECT_EQ(ById(list, "USB:Twin@D")->GetConnection(), "/dev/usb/lp1");
}

// Each case registers a printer under an old name, then reports the same ID again with the name
// Real. An empty name, the ID itself or the instance I1 gives way to Real; a name such as Mine is
// kept.
TEST_F(ListFixture, UsbNamesAreReplacedOnlyWhenTheyWereStandIns)
{
    struct Case {
        const char* oldName;
        DiscoveryRecord record;
        const char* name;
    };
    const Case cases[] = {
        {"", {"Real", "I1", "KT40", "/dev/a", "USB_SN:1"}, "Real"},
        {"USB_SN:1", {"Real", "I1", "KT40", "/dev/a", "USB_SN:1"}, "Real"},
        {"I1", {"Real", "I1", "KT40", "/dev/a", "USB_SN:1"}, "Real"},
        {"Mine", {"Real", "I1", "KT40", "/dev/a", "USB_SN:1"}, "Mine"},
    };
    for (const Case& c : cases) {
        // All cases share one ID and device path, so without the reset a name left by the previous
        // case would affect the next one.
        PrinterEnumerator::Reset();
        Zentro::UpdateFromUsbRecords({{c.oldName, "I1", "KT40", "/dev/a", "USB_SN:1"}});
        Zentro::UpdateFromUsbRecords({c.record});
        const Zentro::BackEndList list = Zentro::SwathFilePrinter::Discover(1);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0]->GetName(), c.name) << c.oldName;
    }
}

// KT40e-rev2 keeps its fifth character because it is an e and becomes KT40e, while KT4000 becomes
// KT40. KT5 is shorter than four characters and Zu 7600 does not start with KT, so both stay
// whole.
TEST_F(ListFixture, KtTypesAreCutAfterFourCharactersKeepingAnE)
{
    struct Case {
        const char* type;
        const char* cut;
    };
    const Case cases[] = {{"KT40e-rev2", "KT40e"}, {"KT40e", "KT40e"}, {"KT20x", "KT20"}, {"KT20", "KT20"},
                          {"KT4000", "KT40"},     {"KT30e", "KT30e"}, {"KT5", "KT5"},   {"Zu 7600", "Zu 7600"}};
    std::vector<DiscoveryRecord> records;
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        // A device path and ID of its own for each record keeps the cases from replacing one
        // another in the registry.
        records.push_back({"P" + std::to_string(n), "", c.type, "/dev/usb/lp" + std::to_string(n),
                           "USB_SN:" + std::to_string(n)});
    }
    Zentro::UpdateFromUsbRecords(records);
    Zentro::TrimRegisteredTypes();
    const Zentro::BackEndList list = Zentro::SwathFilePrinter::Discover(1);
    // Counting restarts so that each ID lines up again with the case that produced it.
    n = 0;
    for (const Case& c : cases) {
        ++n;
        EXPECT_EQ(ById(list, "USB_SN:" + std::to_string(n))->GetType(), c.cut) << c.type;
    }
}

TEST_F(ListFixture, RemoveDropsBackEndsButNeverThePgmDump)
{
    Zentro::UpdateFromNetworkRecords({{"Press", "", "KT40", "10.0.0.1", "IP_SN:1"}});
    Zentro::BackEndList list = PrinterEnumerator().Enumerate(1);
    ASSERT_EQ(list.size(), 2u);
    // Both IDs are passed, the second being that of the PGM dump, which comes after the registered
    // printers. The next enumeration must still contain it.
    PrinterEnumerator().Remove({"IP_SN:1", list[1]->GetID()});
    list = PrinterEnumerator().Enumerate(1);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(dynamic_cast<Zentro::PBMPrinter*>(list[0].get()));
}

TEST_F(ListFixture, EnumerateReportsItsSteps)
{
    auto worker = std::make_shared<Progress::Worker>("enumerate");
    worker->SetSelf(worker);
    PrinterEnumerator enumerator;
    enumerator.worker = worker;
    enumerator.Enumerate(1);
    EXPECT_DOUBLE_EQ(worker->GetProgress(), 1.0);
}


// Odd replies end as one entry per printer with their names kept as data;
// a level-0 pass (no status query, so no address is contacted).
TEST_F(ListFixture, OddRepliesGiveOneEntryPerPrinter)
{
    const std::string longName(300, 'n');
    // Lets a first pass finish before the odd records are registered, so that the pass requested
    // below is the one that picks them up.
    Info::GetList(0);
    WaitForPasses(1);
    Zentro::UpdateFromNetworkRecords({{"", "", "KT40", "127.0.3.1", "IP_SN:empty"},
                                      {longName, "", "KT40", "127.0.3.2", "IP_SN:long"},
                                      {"Ctl\x01\x7f", "", "KT20", "127.0.3.3", "IP_SN:ctl"},
                                      {"Twice", "", "KT40", "127.0.3.4", "IP_SN:twice"},
                                      {"Twice", "", "KT40", "127.0.3.5", "IP_SN:twice"},
                                      {"Nobody", "", "Unknown 9", "127.0.3.6", "IP_SN:unknown"}});
    Zentro::UpdateFromUsbRecords({{"Slow", "S", "KT99", "/nonexistent/lp9", "USB_SN:slow"}});
    Info::Getter::RequestDiscovery(0, true);
    const Info::Map list = Info::GetList(0);
    ASSERT_TRUE(list.count("IP_SN:empty") && list.count("IP_SN:long") && list.count("IP_SN:ctl"));
    EXPECT_EQ(list.at("IP_SN:empty")->GetName(), "IP_SN:empty");   // no name: the ID stands in
    EXPECT_EQ(list.at("IP_SN:long")->GetNickName(), longName);
    EXPECT_EQ(list.at("IP_SN:ctl")->GetName(), "Ctl\x01\x7f");
    ASSERT_TRUE(list.count("IP_SN:twice"));
    // Two records with one ID leave a single entry, and the later address wins.
    EXPECT_EQ(list.at("IP_SN:twice")->GetConnection(), "127.0.3.5");
    EXPECT_FALSE(list.count("IP_SN:unknown"));
    // Unlike the network record with an unknown model, which gets no entry, a USB printer of
    // unknown type is listed but neither supported nor enabled.
    ASSERT_TRUE(list.count("USB_SN:slow"));
    EXPECT_FALSE(list.at("USB_SN:slow")->IsSupported());
    EXPECT_FALSE(list.at("USB_SN:slow")->IsEnabled());
    std::set<const Zentro::ZentroPrinter*> backEnds;
    for (const auto& item : list)
        if (item.second->GetPrinter()) {
            // The insertion fails for a pointer already in the set, so two entries sharing one
            // back-end are caught. Entries without a back-end are skipped, as several of those
            // would be legitimate.
            EXPECT_TRUE(backEnds.insert(item.second->GetPrinter().get()).second) << item.first;
        }
}

// A USB printer unplugged after it was found is not present at the next
// status check.
TEST_F(ListFixture, AnUnpluggedUsbPrinterIsNotPresent)
{
    const std::string lp0 = m_usb.AddPrinter(0, "1-1", "3a5c", "7400", "AAA");
    // A search query is answered with name, tab and type; every other query gets an ok status, so
    // the printer counts as working until it is unplugged.
    auto printer = std::make_unique<FakeUsb::Printer>(lp0, [](const std::string& query, std::string& reply) {
        reply = query == "stellan search" ? "Gone\tKT40" : "<s>ok</s>";
        return true;
    });
    Info::GetList(0);
    WaitForPasses(1);
    // Holding the entry itself, not the map it came from, lets the last check see what the later
    // status pass changed on the same object.
    InfoPtr entry;
    for (const auto& item : Info::GetList(2))
        if (item.second->GetConnectionTypeValue() == USB)
            entry = item.second;
    ASSERT_TRUE(entry);
    printer->Unplug();
    ::unlink(lp0.c_str());
    Info::GetList(1);
    EXPECT_FALSE(entry->IsPresent());
}

} // namespace backend_registry_test
} // namespace Printer
} // namespace Velbrook

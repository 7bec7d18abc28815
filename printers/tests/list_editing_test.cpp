// The printer list's editing operations, and the list saved and opened
// again by a second process.
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

#include "config/inkset.h"
#include "core/serialization.h"
#include "list_fixture.h"
#include "printers/converter_backend.h"
#include "printers/swath_backend.h"
#include "printjob/print_services.h"

namespace Velbrook {
namespace Printer {
namespace list_editing_test {

namespace fs = boost::filesystem;

TEST_F(ListFixture, CopyListMakesDistinctEqualEntriesWithNegatedInstances)
{
    Save(Network("Press", "MAC:01", "KT40", "10.0.0.1"));
    Save(Network("Other", "MAC:02", "KT20", "10.0.0.2"));
    const Info::Map list = Info::GetList(0);
    WaitForPasses(1);
    const auto copy = Info::CopyList(list);
    ASSERT_EQ(copy->size(), list.size());
    for (const auto& item : list) {
        const InfoPtr& c = copy->at(item.first);
        EXPECT_NE(c, item.second);
        EXPECT_TRUE(*c == *item.second);
        EXPECT_LT(c->GetInstance(), 0);
        EXPECT_EQ(-c->GetInstance(), item.second->GetInstance());
        EXPECT_EQ(c->GetPrinter(), item.second->GetPrinter());
    }
    const auto again = Info::CopyList(*copy);
    for (const auto& item : *copy)
        EXPECT_EQ(again->at(item.first)->GetInstance(), item.second->GetInstance());
}

TEST_F(ListFixture, ApplyChangesTakesUserEditsOfListedEntriesOnly)
{
    Save(Network("Press", "MAC:01", "KT40", "10.0.0.1"));
    Info::GetList(0);
    WaitForPasses(1);
    auto copy = Info::CopyList(Info::GetList(0));
    copy->at("MAC:01")->SetNickName("Front");
    copy->at("MAC:01")->SetPlaten("Youth");
    copy->at("MAC:01")->SetEnabled(false);
    (*copy)["MAC:99"] = std::make_shared<Info>(Network("Ghost", "MAC:99", "KT40", "10.0.0.9"));
    const std::uint64_t passes = Info::Getter::PassesDone();
    Info::ApplyChanges(*copy);
    WaitForPasses(passes + 1);

    const Info::Map list = Info::GetList(0);
    EXPECT_FALSE(list.count("MAC:99"));
    const InfoPtr press = list.at("MAC:01");
    EXPECT_EQ(press->GetNickName(), "Front");
    EXPECT_TRUE(press->IsNickNameFromUser());
    EXPECT_EQ(press->GetPlaten(), "Youth");
    EXPECT_FALSE(press->IsEnabled());
    // A later pass keeps the typed nickname.
    Info::GetList(1);
    EXPECT_EQ(press->GetNickName(), "Front");
}

TEST_F(ListFixture, AddToListCreatesTheListAndReplacesAnEntryUnderItsId)
{
    auto first = std::make_shared<Info>(Network("Press", "MAC:05", "KT40", "10.0.0.5"));
    Info::AddToList(first);
    EXPECT_EQ(Info::GetList(0).at("MAC:05"), first);
    auto second = std::make_shared<Info>(Network("Press 2", "MAC:05", "KT40", "10.0.0.5"));
    Info::AddToList(second);
    EXPECT_EQ(Info::GetList(0).at("MAC:05"), second);
}

TEST_F(ListFixture, RemovePrintersClearsListTablesAndRegistries)
{
    Info::AddFilePrinter("Zu 7600 file", "Zu 7600 file", "Zu 7600", 0);
    Save(Network("Press", "MAC:01", "KT40", "10.0.0.1"));
    {
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().Imported()["MAC:01"] = Network("Press", "MAC:01", "KT40", "10.0.0.1");
    }
    Info::GetList(0);
    WaitForPasses(1);
    Info::RemovePrinters({"MAC:01", "Zu 7600 file", "MAC:unknown"});
    const Info::Map list = Info::GetList(0);
    EXPECT_FALSE(list.count("MAC:01"));
    EXPECT_FALSE(list.count("Zu 7600 file"));
    {
        std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        EXPECT_FALSE(Info::Saver::Get().Saved().count("MAC:01"));
        EXPECT_FALSE(Info::Saver::Get().Imported().count("MAC:01"));
        EXPECT_TRUE(Info::Saver::Get().BuiltIn().count("Zu 7600 file"));
    }
    for (const auto& b : Zentro::PrinterEnumerator().Enumerate(1))
        EXPECT_NE(b->GetID(), "MAC:01");
    // The built-in printer is back when the list is built again (next start).
    Info::CloseList();
    EXPECT_TRUE(Info::GetList(0).count("Zu 7600 file"));
}

TEST_F(ListFixture, FindOrAddByAddress)
{
    FakeNet::FakePrinter fake;   // answers on 127.0.0.1
    UsePort(fake.Port());
    Save(Network("Known", "MAC:01", "KT40", "10.0.0.1"));
    Info::GetList(0);
    WaitForPasses(1);

    // A listed address: that entry, without any network traffic.
    const InfoPtr known = Info::FindOrAddByAddress("10.0.0.1", "KT20", true);
    ASSERT_TRUE(known);
    EXPECT_EQ(known->GetIDText(), "MAC:01");
    EXPECT_TRUE(fake.SearchesReceived().empty());

    // Nobody answers: null, nothing added.
    const std::size_t before = Info::GetList(0).size();
    EXPECT_FALSE(Info::FindOrAddByAddress("127.0.0.1", "KT40", true));
    EXPECT_EQ(Info::GetList(0).size(), before);

    struct Case {
        const char* reply;
        const char* type;
        bool add;
        const char* id;
        const char* typeName;
        bool supported;
        bool converter;
    };
    const Case cases[] = {
        {"Press:7\tKT40", "KT20", false, "IP_SN:7", "KT40", true, false},
        {"Press:8\tQYRA-8", "", true, "IP_SN:8", "Zu 7400", true, true},
        {"Press:9\t\t9", "KT20", true, "IP_SN:9", "KT20", true, false},
        {"Press:10\tOdd", "", true, "IP_SN:10", "Odd", false, false},
    };
    for (const Case& c : cases) {
        fake.SetSearchReplies({{c.reply, ""}});
        const InfoPtr entry = Info::FindOrAddByAddress("127.0.0.1", c.type, c.add);
        ASSERT_TRUE(entry) << c.reply;
        EXPECT_EQ(entry->GetIDText(), c.id) << c.reply;
        EXPECT_EQ(entry->GetTypeName(), c.typeName) << c.reply;
        EXPECT_EQ(entry->IsSupported(), c.supported) << c.reply;
        EXPECT_TRUE(entry->IsPresent());
        EXPECT_FALSE(entry->GetLastAccessed().is_special());
        EXPECT_EQ(entry->GetConnection(), "127.0.0.1");
        ASSERT_TRUE(entry->GetPrinter());
        EXPECT_EQ(dynamic_cast<Zentro::PelltreeFilePrinter*>(entry->GetPrinter().get()) != nullptr, c.converter)
            << c.reply;
        const Info::Map list = Info::GetList(0);
        EXPECT_EQ(list.count(c.id) == 1, c.add) << c.reply;
        if (c.add)
            Info::RemovePrinters({c.id});
    }
}

TEST_F(ListFixture, APrinterFoundByItsHostNameCarriesItsDottedAddress)
{
    FakeNet::FakePrinter fake;   // answers on 127.0.0.1
    UsePort(fake.Port());
    Info::GetList(0);
    WaitForPasses(1);
    fake.SetSearchReplies({{"Press:7\tKT40", ""}});
    const InfoPtr entry = Info::FindOrAddByAddress("localhost", "", false);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->GetIDText(), "IP_SN:7");
    EXPECT_EQ(entry->GetConnection(), "127.0.0.1");
    EXPECT_TRUE(entry->IsSupported());
}

TEST_F(ListFixture, AnEntryAddedAgainKeepsWhatTheOperatorChose)
{
    // The listed printer, found once more by another address text: the new
    // entry takes the hardware's view and keeps the operator's fields.
    // What the operator typed and chose, as the printer dialog hands it
    // over: a discovery pass between the two additions keeps it.
    auto listed = std::make_shared<Info>(Network("Press", "IP_SN:7", "KT40", "127.0.0.1"));
    InfoBase typed(*listed);
    typed.SetNickName("Front press");
    typed.SetPlaten("Small");
    typed.SetEnabled(false);
    listed->ApplyUserEdits(typed);
    ASSERT_TRUE(listed->IsNickNameFromUser());
    Info::AddToList(listed);
    auto found = std::make_shared<Info>(Network("Press", "IP_SN:7", "KT40e", "localhost"));
    found->SetPresent(true);
    Info::AddToList(found);
    const InfoPtr now = Info::GetList(0).at("IP_SN:7");
    EXPECT_EQ(now, found);
    EXPECT_EQ(now->GetNickName(), "Front press");
    EXPECT_EQ(now->GetPlaten(), "Small");
    EXPECT_FALSE(now->IsEnabled());
    EXPECT_EQ(now->GetTypeName(), "KT40e");
    EXPECT_EQ(now->GetConnection(), "localhost");
    EXPECT_TRUE(now->IsPresent());
    // Adding the listed entry itself changes nothing.
    Info::AddToList(now);
    EXPECT_EQ(Info::GetList(0).at("IP_SN:7")->GetNickName(), "Front press");
}

TEST_F(ListFixture, ThePrinterListIsTheJobsDirectoryAndServices)
{
    InstallPrinterList();
    Save(Network("Press", "MAC:01", "KT40", "10.0.0.1"));
    const auto snapshot = PrinterDirectory::Get()->GetSnapshot();
    ASSERT_TRUE(snapshot.count("MAC:01"));
    WaitForPasses(1);
    const auto& entry = *snapshot.at("MAC:01");
    EXPECT_EQ(entry.GetType(), "Zentro");
    const auto services = PrinterServices::Get();
    EXPECT_EQ(services->GetConnection(entry), "10.0.0.1");
    ASSERT_TRUE(services->GetModelInfo(entry));
    EXPECT_EQ(services->GetModelInfo(entry)->GetTypeName(), "KT40");
    ASSERT_TRUE(services->GetPrinter(entry));
    EXPECT_EQ(services->GetPrinter(entry)->GetID(), "MAC:01");
    EXPECT_FALSE(Info::GetList(0).at("MAC:01")->IsPresent());
    services->MarkPresent("MAC:01");
    EXPECT_TRUE(Info::GetList(0).at("MAC:01")->IsPresent());
    // The job's request waits for the pass it asked for.
    const std::uint64_t passes = Info::Getter::PassesDone();
    services->RequestDiscovery(1);
    EXPECT_GT(Info::Getter::PassesDone(), passes);
    PrinterDirectory::Install(nullptr);
    PrinterServices::Install(nullptr);
}

// One line per entry: what a second start must find again.
std::string Describe(const Info::Map& list)
{
    std::ostringstream out;
    for (const auto& item : list) {
        const Info& e = *item.second;
        if (e.GetTypeName() == "PBM")
            continue;   // the PGM dump printer is not saved
        out << item.first << "|" << e.GetIDText() << "|" << e.InfoBase::GetName() << "|" << e.GetNickName() << "|"
            << e.IsNickNameFromUser() << "|" << e.GetTypeName() << "|" << e.GetPlaten() << "|" << e.IsEnabled() << "|"
            << e.GetConnectionTypeValue() << "|" << e.GetConnection() << "\n";
    }
    return out.str();
}

// Run by SavedListOpensInASecondProcess in a process of its own.
TEST_F(ListFixture, SecondProcessOpensTheList)
{
    const char* folder = std::getenv("PRINTER_LIST_TEST_FOLDER");
    if (!folder)
        GTEST_SKIP() << "run by SavedListOpensInASecondProcess";
    InstallPrinterList();
    ASSERT_TRUE(Info::OpenList(SerializationHelper::WidePath(folder)));
    std::ofstream out((fs::path(folder) / "second.txt").string());
    out << Describe(Info::GetList(0));
}

TEST_F(ListFixture, SavedListOpensInASecondProcess)
{
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("printer-list-%%%%-%%%%");
    InstallPrinterList();
    Info::OpenList(SerializationHelper::WidePath(folder.string()));
    FakeNet::FakePrinter fake("0.0.0.0");
    UsePort(fake.Port());
    fake.SetSearchReplies({{"Press:7\tKT40", "127.0.0.2"}, {"Small:8\tKT20", "127.0.0.3"}});
    Info::GetList(0);
    WaitForPasses(1);
    Info::GetList(3);
    auto copy = Info::CopyList(Info::GetList(0));
    ASSERT_TRUE(copy->count("IP_SN:7"));
    copy->at("IP_SN:7")->SetNickName("Front");
    copy->at("IP_SN:7")->SetPlaten("Youth");
    copy->at("IP_SN:8")->SetEnabled(false);
    Info::ApplyChanges(*copy);
    ASSERT_TRUE(Info::SaveList());
    const std::string first = Describe(Info::GetList(0));

    const std::string command = "PRINTER_LIST_TEST_FOLDER='" + folder.string() +
                                "' " + fs::read_symlink("/proc/self/exe").string() +
                                " --gtest_filter=ListFixture.SecondProcessOpensTheList >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in((folder / "second.txt").string());
    const std::string second((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(second, first);
    EXPECT_NE(first.find("IP_SN:7|IP_SN:7|Press|Front|1|KT40|Youth|1|2|127.0.0.2"), std::string::npos) << first;
    PrinterDirectory::Install(nullptr);
    PrinterServices::Install(nullptr);
    boost::system::error_code ec;
    fs::remove_all(folder, ec);
}

// What the operator chose for a printer (through an edited copy, as the
// printer dialog's OK applies it) stays through USB searches, a save and a
// reload of the store from disk, and the searches after the reload: the
// type chosen for a USB printer that reports none (also chosen before the
// printer answered), and the ink set, under the name it has at the save.
TEST_F(ListFixture, TypeAndInkSetChosenByTheOperatorSurviveSearchesAndAReload)
{
    auto shirts = std::make_shared<InkSet>();
    shirts->SetName("Shirts");
    ASSERT_TRUE(InkSet::RegisterObject(shirts));
    struct Unregister {
        InkSetPtr& inkSet;
        ~Unregister()
        {
            IndexedClassPtr object = inkSet;
            inkSet.reset();
            IndexedClassBase::Unregister(object, InkSet::TypeKey());
        }
    } unregister{shirts};

    struct Case {
        const char* what;
        bool answersFirst;                      // the printer answered before the edit
        std::function<void(Info&)> edit;        // on the dialog's copy
        std::function<void()> afterOk;          // before the save
        std::string type;
        std::string inkSet;
    };
    const Case cases[] = {
        {"a type chosen for a USB printer that reports none", true,
         [](Info& e) {
             e.SetType("KT20", false);
             e.SetSupported(true);
         },
         [] {}, "KT20", ""},
        {"the same chosen after a restart, before the printer answered", false,
         [](Info& e) {
             e.SetType("KT20", false);
             e.SetSupported(true);
         },
         [] {}, "KT20", ""},
        {"an ink set", true, [&shirts](Info& e) { e.SetInkSet(shirts); }, [] {}, "", "Shirts"},
        {"an ink set renamed after it was chosen", true, [&shirts](Info& e) { e.SetInkSet(shirts); },
         [&shirts] { ASSERT_TRUE(shirts->SetName("Cotton")); }, "", "Cotton"},
    };
    const std::string lp0 = m_usb.AddPrinter(0, "1-1", "3a5c", "7400", "AAA");
    // The printer plugged in (its device node made anew: an unplugged
    // printer leaves a dead one), and taken off the bus (its class entry
    // gone, so no search of the list can find it meanwhile).
    const std::string classEntry = m_usb.sys + "/class/usbmisc/lp0";
    const std::string classTarget = fs::read_symlink(classEntry).string();
    auto plug = [&lp0, &classEntry, &classTarget] {
        ::unlink(lp0.c_str());
        ::unlink(classEntry.c_str());
        EXPECT_EQ(::symlink(classTarget.c_str(), classEntry.c_str()), 0);
        return std::make_unique<FakeUsb::Printer>(lp0, UsbAnswers("Bare\t\tS1"));
    };
    auto takeOff = [&classEntry](std::unique_ptr<FakeUsb::Printer>& printer) {
        printer.reset();
        ::unlink(classEntry.c_str());
    };
    auto restart = [] {
        Reset();
        UseSupportedTypes();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(shirts->SetName("Shirts"));
        restart();
        const fs::path folder = fs::temp_directory_path() / fs::unique_path("printer-choices-%%%%-%%%%");
        // (OpenList makes the folder and answers false: no store file yet.)
        Info::OpenList(SerializationHelper::WidePath(folder.string()));
        auto bare = plug();
        auto usbKey = [] {
            for (const auto& item : Info::GetList(0))
                if (item.second->GetConnectionTypeValue() == USB)
                    return item.first;
            return std::string();
        };
        Info::GetList(0);   // the first call builds the list and waits for nothing
        if (!c.answersFirst) {
            // A restart: the saved entry, not answered yet.
            Info::GetList(2);
            const std::string key = usbKey();
            ASSERT_FALSE(key.empty());
            ASSERT_TRUE(Info::SaveList());
            // Off the bus until the edit is applied: the reloaded entry
            // stays unanswered whenever the list's own search runs.
            takeOff(bare);
            restart();
            ASSERT_TRUE(Info::OpenList(SerializationHelper::WidePath(folder.string())));
            ASSERT_EQ(Info::GetList(0).count(key), 1u);
        }
        Info::GetList(c.answersFirst ? 2 : 0);
        const std::string key = usbKey();
        ASSERT_FALSE(key.empty());

        auto copy = Info::CopyList(Info::GetList(0));
        c.edit(*copy->at(key));
        Info::ApplyChanges(*copy);
        c.afterOk();
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            const InfoPtr entry = Info::GetList(0).at(key);
            const bool typed = !c.type.empty();
            EXPECT_EQ(entry->GetTypeName(), c.type);
            EXPECT_FALSE(entry->IsTypeFromHardware());
            if (typed) {
                EXPECT_TRUE(entry->IsSupported());
            }
            EXPECT_EQ(entry->GetModelKey().empty(), !typed);
            if (!c.inkSet.empty()) {
                EXPECT_EQ(entry->GetInkSet(), shirts);
                EXPECT_EQ(shirts->GetName(), c.inkSet);
            }
        };
        check("after OK");
        if (!bare)
            bare = plug();
        Info::GetList(2);
        check("after a USB search");
        Info::GetList(4);
        check("after a search of every printer");
        ASSERT_TRUE(Info::SaveList());
        restart();
        ASSERT_TRUE(Info::OpenList(SerializationHelper::WidePath(folder.string())));
        check("after the reload");
        EXPECT_EQ(Info::GetList(0).at(key)->GetInkSetName(), c.inkSet);
        Info::GetList(2);
        check("after a USB search of the reloaded list");
        bare.reset();
        restart();
        boost::system::error_code ec;
        fs::remove_all(folder, ec);
    }
}

} // namespace list_editing_test
} // namespace Printer
} // namespace Velbrook

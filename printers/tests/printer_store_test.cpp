// The saved printer store: archives of the three kinds, store files of
// every entry version, the tidying after a load, import, save rules and
// damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "log_lines.h"
#include "printers/printer_store.h"
#include "store_fixture.h"

namespace Velbrook {
namespace Printer {
namespace printer_store_test {

namespace fs = boost::filesystem;
using SerializationHelper::WidePath;

// The live list and the saved table are merged on a save, and the kind of entry decides what
// reaches the file. Both connected printers and the "Zu 7400" file printer are added. The PBM file
// printer and the entry with connection Invalid and no type are left out.
TEST_F(StoreFixture, SaveListKeepsConnectedAndNamedFilePrinters)
{
    InfoMap live;
    auto add = [&](const std::string& id, const std::string& type, int32_t conn) {
        live[id] = std::make_shared<Info>(InfoBase(id + " name", id, type, conn, -1));
    };
    add("MAC:1", "KT40", kEthernet);
    add("USB:KT20@A1", "KT20", USB);
    add("Zu 7400 file", "Zu 7400", File);
    add("PGM dump", "PBM", File);
    add("nothing", "", Invalid);
    // The store gets the address of a local map, so the map must outlive each SaveList that reads
    // it.
    SetLive(&live);
    // Opening comes before saving even though there is nothing to load, because it tells the store
    // which folder SaveList writes to. False here means only that nothing was loaded.
    ASSERT_FALSE(Info::OpenList(WidePath(dir_.string())));   // no file yet
    {
        // The inner block gives the exclusive lock back before SaveList runs. A std::shared_mutex
        // must not be locked again by the thread that already owns it.
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        // This key also stands in the live list and is missing from the expected result, so a save
        // removes an old PBM entry from the table as well as not adding a new one. "kept" has no
        // live counterpart and must survive: absence from the live list is no reason to drop a
        // saved printer.
        Info::Saver::Get().Saved()["PGM dump"] = InfoBase("old", "PGM dump", "PBM", File, -1);
        Info::Saver::Get().Saved()["kept"] = InfoBase("kept", "kept", "KT40", kEthernet, -1);
    }
    ASSERT_TRUE(Info::SaveList());
    const auto saved = Keys();
    // The comparison depends on order. Keys sort by character code, so upper-case initials come
    // before the lower-case "kept".
    EXPECT_EQ(saved, (std::vector<std::string>{"MAC:1", "USB:KT20@A1", "Zu 7400 file", "kept"}));
    const std::string first = Read(dir_ / "PrinterInfo");
    EXPECT_NE(first.find("<PrinterInfo class_id=\"0\" tracking_level=\"0\" version=\"1\">"), std::string::npos);
    ASSERT_TRUE(Info::SaveList());
    EXPECT_EQ(Read(dir_ / "PrinterInfo"), first);   // saving twice writes the same file
}

// Each archive kind goes through save, load and save again. The entries are compared in memory
// first, then the two files byte for byte, which also shows up differences in order or in fields
// the comparisons leave out.
TEST_F(StoreFixture, SaveLoadSaveIsByteIdenticalPerKind)
{
    FillSaved();
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        const fs::path a = dir_ / ("a" + std::to_string(kind)), b = dir_ / ("b" + std::to_string(kind));
        // A copy is saved rather than the process's own store, so nothing Save does to its object
        // carries over to the next kind.
        Info::Saver copy = Info::Saver::Get();
        ASSERT_TRUE(copy.Save(WidePath(a.string()), kind));
        Info::Saver loaded;
        // Zero is none of the three kinds tested, so the check below passes only if Load really
        // reports what it found.
        SerializationHelper::ArchiveType got = 0;
        ASSERT_TRUE(loaded.Load(WidePath(a.string()), &got));
        EXPECT_EQ(got, kind);
        ASSERT_EQ(loaded.Saved().size(), copy.Saved().size());
        for (const auto& e : copy.Saved()) {
            const InfoBase& l = loaded.Saved().at(e.first);
            EXPECT_TRUE(l == e.second) << e.first;
            // These fields are compared one by one so that the test does not rest on operator==
            // covering them.
            EXPECT_EQ(l.IsPresent(), e.second.IsPresent());
            EXPECT_EQ(l.GetLastAccessed(), e.second.GetLastAccessed());
            EXPECT_EQ(l.IsNickNameFromUser(), e.second.IsNickNameFromUser());
            EXPECT_EQ(l.IsTypeFromHardware(), e.second.IsTypeFromHardware());
            EXPECT_EQ(l.GetModelKey(), e.second.GetModelKey());
            // Place and support are checked against fixed values, not against the copy: a freshly
            // loaded entry has no place in the list and counts as unsupported until something else
            // sets them.
            EXPECT_EQ(l.GetSortIndex(), -1);
            EXPECT_FALSE(l.IsSupported());
        }
        ASSERT_TRUE(loaded.Save(WidePath(b.string()), kind));
        EXPECT_EQ(Read(a), Read(b));
    }
}

// Store files of every entry version, written by hand.
TEST_F(StoreFixture, EveryEntryVersionLoads)
{
    // The entry is what gets written to the file; the members after it are what the loaded entry
    // must show.
    struct Case {
        unsigned version;
        OldEntry entry;
        const char* id;
        int32_t connection;
        bool present;
        const char* modelKey;
    };
    // Older entries lack fields, which the load derives. In version 1 the name "USB" gives a USB
    // connection, type "Zu 7400" a file printer, and "Press" with KT40 a network printer. Version
    // 4 holds the connection as a number, where "2" means kEthernet. Version 5 may hold a bare
    // hardware address, which gains the prefix "MAC:", while "IP_SN:9" stays. Version 6 may hold a
    // USB device path, from which type and serial make "USB:KT40@A1B2". Model keys are derived
    // too: KT40e gives KT40.
    const Case cases[] = {
        {0, {"Zu 7400 file"}, "", File, true, ""},
        {1, {"Zu 7400 file", "", "Zu 7400"}, "", File, true, "Z7400"},
        {1, {"USB", "", "KT40"}, "", USB, false, "KT40"},
        {1, {"Press", "", "KT40"}, "", kEthernet, false, "KT40"},
        {2, {"Press", "", "KT20", "kEthernet", "10.0.0.2"}, "", kEthernet, false, "KT20"},
        {3, {"Press", "", "KT20", "USB", "/dev/usb/lp0"}, "", USB, false, "KT20"},
        {4, {"Press", "", "KT20", "2", "10.0.0.2"}, "", kEthernet, false, "KT20"},
        {5, {"Press", "00:11:22:33:44:55", "KT40e", "kEthernet", "10.0.0.2"}, "MAC:00:11:22:33:44:55", kEthernet,
         false, "KT40"},
        {5, {"Press", "IP_SN:9", "KT40e", "kEthernet", "10.0.0.2"}, "IP_SN:9", kEthernet, false, "KT40"},
        {6, {"KT40", "\\\\?\\usb#vid_1&pid_2#A1B2#{28d78fad-5a12}", "KT40", "USB",
             "\\\\?\\usb#vid_1&pid_2#A1B2#{28d78fad-5a12}"},
         "USB:KT40@A1B2", USB, false, "KT40"},
        {7, {"Press", "MAC:1", "Zu 7400", "kEthernet", "10.0.0.3", true, "20240305T101112"}, "MAC:1", kEthernet,
         true, "Z7400"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.entry.name);
        const fs::path path = dir_ / "old";
        // The key in the file matches none of the expected IDs, so the load has to replace it.
        // Each file holds a single entry because the older versions yield an empty ID, and several
        // of those would share one key.
        Write(path, StoreXml(c.version, {{"key", c.entry}}));
        Info::Saver store;
        ASSERT_TRUE(store.Load(WidePath(path.string())));
        ASSERT_EQ(store.Saved().size(), 1u);
        const InfoBase& e = store.Saved().begin()->second;
        EXPECT_EQ(store.Saved().begin()->first, c.id);   // re-keyed by ID
        EXPECT_EQ(e.GetIDText(), c.id);
        EXPECT_EQ(e.GetConnectionTypeValue(), c.connection);
        EXPECT_EQ(e.IsPresent(), c.present);
        EXPECT_EQ(e.GetModelKey(), c.modelKey);
        EXPECT_EQ(e.GetNickName(), c.entry.name);
        // Version 7 is the first tested here with a stored time; entries of earlier versions must
        // come back with no time rather than an invented one.
        if (c.version >= 7)
            EXPECT_EQ(boost::posix_time::to_iso_string(e.GetLastAccessed()), c.entry.lastAccessed);
        else
            EXPECT_TRUE(e.GetLastAccessed().is_not_a_date_time());
    }
}

// A load is all or nothing: one bad entry or header fails the whole file and leaves the table as
// it was.
TEST_F(StoreFixture, BadStoreFilesFailWhole)
{
    OldEntry good{"Press", "MAC:1", "KT40", "kEthernet", "10.0.0.3", true, "20240305T101112"};
    struct Case {
        const char* what;
        std::string text;
    };
    std::vector<Case> cases;
    // Two entries are needed so that the text contains the count of 2 that the last case replaces.
    const std::string valid = StoreXml(7, {{"MAC:1", good}, {"MAC:2", good}});
    cases.push_back({"truncated", valid.substr(0, valid.size() / 2)});
    // The newest versions that load are 7 for an entry and 1 for the store, so this case and the
    // next are each one step too new.
    cases.push_back({"entry version 8", StoreXml(8, {{"MAC:1", good}})});
    cases.push_back({"store version 2", StoreXml(7, {{"MAC:1", good}}, 2)});
    OldEntry badType = good;
    // A number can be a valid connection type, as "2" in version 4 shows, so an out-of-range
    // number is tested apart from an unknown word.
    badType.connectionType = "7";
    cases.push_back({"connection type 7", StoreXml(7, {{"MAC:1", badType}})});
    badType.connectionType = "Serial";
    cases.push_back({"connection type text", StoreXml(7, {{"MAC:1", badType}})});
    OldEntry badDate = good;
    // Month 13 and day 45: the right shape for a time, but no real date.
    badDate.lastAccessed = "20241345T101112";
    cases.push_back({"damaged date", StoreXml(7, {{"MAC:1", badDate}})});
    std::string lying = valid;
    // The replaced text is exactly 16 characters long. The new count promises four billion entries
    // where two follow, so the load must fail on the missing data. If the count were written
    // differently, find would return npos and replace would throw, so the case cannot silently
    // test the unchanged text.
    lying.replace(lying.find("<count>2</count>"), 16, "<count>4000000000</count>");
    cases.push_back({"lying count", lying});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = dir_ / "bad";
        Write(path, c.text);
        Info::Saver store;
        // This entry stands for what the store held earlier; a load that cleared or filled the
        // table before failing would lose it or add to it.
        store.Saved()["before"] = InfoBase("before", "before", "", File, -1);
        EXPECT_FALSE(store.Load(WidePath(path.string())));
        ASSERT_EQ(store.Saved().size(), 1u);   // as before the load
        EXPECT_EQ(store.Saved().begin()->first, "before");
    }
}

TEST_F(StoreFixture, DamagedStoreIsKeptAsideAndNeverOverwritten)
{
    // The XML is well formed; only the connection type "Serial" makes it unreadable.
    const std::string garbage = StoreXml(7, {{"MAC:1", OldEntry{"P", "MAC:1", "KT40", "Serial", ""}}});
    Write(dir_ / "PrinterInfo", garbage);
    {
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        Info::Saver::Get().Saved()["kept"] = InfoBase("kept", "kept", "KT40", kEthernet, -1);
    }
    // A failed open changes neither the table in memory nor the file. The file is moved aside only
    // by the next save, which is why its contents are checked before and after SaveList.
    EXPECT_FALSE(Info::OpenList(WidePath(dir_.string())));
    EXPECT_EQ(Keys(), std::vector<std::string>{"kept"});
    EXPECT_EQ(Read(dir_ / "PrinterInfo"), garbage);   // kept as it was
    ASSERT_TRUE(Info::SaveList());
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir_))
        if (e.path().filename().string().rfind("PrinterInfo.unreadable-", 0) == 0)
            aside.push_back(e.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(Read(aside[0]), garbage);
    EXPECT_NE(Read(dir_ / "PrinterInfo"), garbage);
    // A second save does not move the new, good file aside.
    ASSERT_TRUE(Info::SaveList());
    size_t count = 0;
    // Adds one for each file name that starts with the prefix, since rfind from position 0 can
    // match only at the start.
    for (const auto& e : fs::directory_iterator(dir_))
        count += e.path().filename().string().rfind("PrinterInfo.unreadable-", 0) == 0;
    EXPECT_EQ(count, 1u);
    // The replacement file must load, which shows that the save left a complete store behind.
    EXPECT_TRUE(Info::OpenList(WidePath(dir_.string())));
}

TEST_F(StoreFixture, AfterLoadRekeysAndDropsColonDuplicates)
{
    // Six entries go in and four remain. The one under "wrong" moves to its own ID and replaces
    // "Other". "P:" on the network is dropped because a network printer "P" exists. "P:" on USB
    // stays, as its connection differs from that of "P", and "Z:" stays because there is no "Z".
    OldEntry a{"Press", "MAC:A", "KT40", "kEthernet", "10.0.0.1"};
    OldEntry b{"Other", "MAC:A", "KT20", "kEthernet", "10.0.0.9"};
    OldEntry p{"P", "MAC:P", "KT40", "kEthernet", "10.0.0.2"};
    OldEntry pColon{"P:", "MAC:Q", "KT40", "kEthernet", "10.0.0.3"};
    OldEntry pColonUsb{"P:", "USB:P@1", "KT40", "USB", "/dev/usb/lp1"};
    OldEntry lone{"Z:", "MAC:Z", "KT40", "kEthernet", "10.0.0.4"};
    // "MAC:A" already holds b; the entry stored under "wrong" has ID MAC:A
    // and overwrites it.
    Write(dir_ / "PrinterInfo",
          StoreXml(7, {{"MAC:A", b}, {"MAC:P", p}, {"MAC:Q", pColon}, {"USB:P@1", pColonUsb}, {"MAC:Z", lone},
                       {"wrong", a}}));
    // The trailing slash checks that a folder given this way leads to the same file.
    ASSERT_TRUE(Info::OpenList(WidePath(dir_.string() + "/")));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"MAC:A", "MAC:P", "MAC:Z", "USB:P@1"}));
    std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
    EXPECT_EQ(Info::Saver::Get().Saved().at("MAC:A").GetName(), "Press");
}

TEST_F(StoreFixture, ImportTakesOnlyConnectedPrinters)
{
    const fs::path old = dir_ / "old settings";
    fs::create_directories(old);
    Write(old / "PrinterInfo", StoreXml(7, {{"MAC:1", OldEntry{"Press", "MAC:1", "KT40", "kEthernet", "10.0.0.1"}},
                                            {"f", OldEntry{"Zu 7400 file", "f", "Zu 7400", "File", ""}}}));
    int discoveries = 0;
    Info::Saver::Hook hook;
    // The hook refers to a local counter, so it must not be called after this test returns.
    hook.DiscoverSaved = [&] { ++discoveries; };
    Info::Saver::SetHook(hook);
    EXPECT_TRUE(Info::ImportList(WidePath(old.string()), true));
    // Importing asks for discovery once, and the printer waits in the imported table, apart from
    // the saved one. The file printer "f" is not taken.
    EXPECT_EQ(discoveries, 1);
    {
        std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        EXPECT_TRUE(Info::Saver::Get().Saved().empty());
        ASSERT_EQ(Info::Saver::Get().Imported().size(), 1u);
        EXPECT_EQ(Info::Saver::Get().Imported().begin()->first, "MAC:1");
    }
    // The next load moves the imported printer into the saved table.
    Write(dir_ / "PrinterInfo", StoreXml(7, {}));
    // The store file just written has no entries, so the key found below can have come only from
    // the import. The second discovery call belongs to this load.
    EXPECT_TRUE(Info::OpenList(WidePath(dir_.string())));
    EXPECT_EQ(discoveries, 2);
    EXPECT_EQ(Keys(), std::vector<std::string>{"MAC:1"});
}

TEST_F(StoreFixture, FilePrintersAreBuiltIn)
{
    // Adding the same ID twice leaves one entry, with the later sort index: 0 is replaced by 2.
    Info::AddFilePrinter("Zu 7400 file", "Zu 7400 file", "Zu 7400", 0);
    Info::AddFilePrinter("Zu 7400 file", "Zu 7400 file", "Zu 7400", 2);
    std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
    const auto& builtIn = Info::Saver::Get().BuiltIn();
    ASSERT_EQ(builtIn.size(), 1u);
    const InfoBase& e = builtIn.begin()->second;
    EXPECT_EQ(e.GetSortIndex(), 2);
    EXPECT_TRUE(e.IsSupported());
    EXPECT_TRUE(e.IsPresent());
    EXPECT_FALSE(e.GetLastAccessed().is_not_a_date_time());
    EXPECT_EQ(e.GetModelKey(), "Z7400");
}

TEST_F(StoreFixture, ATimeThatCannotBeWrittenBackIsClearedAtLoad)
{
    Write(dir_ / "PrinterInfo", StoreXmlWithFarTimes());
    // The log capture has to exist before the store is opened, because the warning is written
    // during the load.
    Zentro::Testing::LogLines log;
    ASSERT_TRUE(Info::OpenList(WidePath(dir_.string())));
    EXPECT_TRUE(log.Contains("last-access time outside the years 1400 to 9999")) << log.All();
    // One message names both affected printers, so a user can tell which entries lost their time.
    EXPECT_TRUE(log.Contains("\"MAC:E\", \"MAC:L\"")) << log.All();
    {
        std::shared_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        const Info::Saver::Table& saved = Info::Saver::Get().Saved();
        ASSERT_EQ(saved.size(), 3u);
        EXPECT_TRUE(saved.at("MAC:L").GetLastAccessed().is_not_a_date_time());
        EXPECT_TRUE(saved.at("MAC:E").GetLastAccessed().is_not_a_date_time());
        // Only the times outside the range are cleared. MAC:F keeps its own, and MAC:L keeps its
        // presence although its time is gone.
        EXPECT_EQ(saved.at("MAC:F").GetLastAccessed(), boost::posix_time::from_iso_string("20240305T121314"));
        EXPECT_TRUE(saved.at("MAC:L").IsPresent());
    }
    // The store is written again, and later changes reach the file.
    InfoMap live;
    live["MAC:N"] = std::make_shared<Info>(InfoBase("New", "MAC:N", "KT40", kEthernet, -1));
    SetLive(&live);
    ASSERT_TRUE(Info::SaveList()) << log.All();
    // Emptying the store in memory makes the second load the only source of the keys below, so
    // they prove what the file holds.
    ResetStore();
    ASSERT_TRUE(Info::OpenList(WidePath(dir_.string())));
    EXPECT_EQ(Keys(), (std::vector<std::string>{"MAC:E", "MAC:F", "MAC:L", "MAC:N"}));
}

TEST_F(StoreFixture, AFailedSaveIsLoggedAndReported)
{
    const fs::path folder = dir_ / "settings";
    ASSERT_FALSE(Info::OpenList(WidePath(folder.string())));   // made, no file yet
    FillSaved();
    // Opening the store creates the folder, but saving does not make it again, so removing it here
    // forces the write to fail.
    fs::remove_all(folder);   // the folder is gone: nothing can be written there
    Zentro::Testing::LogLines log;
    EXPECT_FALSE(Info::SaveList());
    // The message must give the full path of the store file, not just the folder.
    EXPECT_TRUE(log.Contains("The printer store " + (folder / "PrinterInfo").string() + " could not be written"))
        << log.All();
}

} // namespace printer_store_test
} // namespace Printer
} // namespace Velbrook

namespace Velbrook {
namespace Printer {
namespace printer_store_test {

// The hand-written form is the form the store writes.
TEST_F(StoreFixture, HandWrittenFormIsTheWrittenForm)
{
    // The three entries cover both connection kinds and, in the second, an absent printer with no
    // time. Types are empty throughout.
    const OldEntry a("A", "MAC:A", "", "kEthernet", "10.0.0.1", true, "20240305T101112");
    const OldEntry b("B", "USB:B@1", "", "USB", "/dev/usb/lp1", false, "");
    const OldEntry c("C", "MAC:C", "", "kEthernet", "10.0.0.3", true, "20240306T000001");
    {
        std::unique_lock<std::shared_mutex> hold(Info::Saver::ListLock());
        for (const OldEntry* e : {&a, &b, &c}) {
            int32_t type = Invalid;
            ParseConnectionType(e->connectionType, type);
            InfoBase entry(e->name, e->id, "", type, -1);
            entry.SetType("", true);
            entry.SetNickName(e->name);
            entry.SetConnection(type, e->connection);
            if (!e->lastAccessed.empty())
                entry.SetLastAccessed(boost::posix_time::from_iso_string(e->lastAccessed));
            Info::Saver::Get().Saved().emplace(e->id, entry);
            // The reference leads to the entry inside the table; changing the local entry after
            // the emplace would not reach the file.
            InfoBase& stored = Info::Saver::Get().Saved().at(e->id);
            // Present without touching the time.
            const auto time = stored.GetLastAccessed();
            stored.SetPresent(e->present);
            // Puts back the time read before SetPresent, so that a time set by that call does not
            // get into the file. For the second entry this restores "no time".
            stored.SetLastAccessed(time);
        }
    }
    const boost::filesystem::path path = dir_ / "written";
    // Kind 2 is the XML form, the one the expected text is written in.
    ASSERT_TRUE(Info::Saver::Get().Save(SerializationHelper::WidePath(path.string()), 2));
    // Entries are expected in key order, so MAC:C comes before USB:B@1 although it was added last.
    // This match is what lets the hand-written files in the other tests stand in for real version
    // 7 stores; a change to the written form has to be made in StoreXml too.
    EXPECT_EQ(Read(path), StoreXml(7, {{"MAC:A", a}, {"MAC:C", c}, {"USB:B@1", b}}));
}

} // namespace printer_store_test
} // namespace Printer
} // namespace Velbrook

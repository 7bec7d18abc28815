/*
 * Tests a hot folder record, QVHFConfig, from its defaults and printer lookup through saving and
 * loading to reading its template. The tests share one fixture, which installs a process-wide
 * printer list before each test and removes it afterwards, so IDs and names resolve to known
 * entries. Round trips save a record to a temporary folder and load it into a fresh one, while
 * older class versions come from fixture files. Several tests of failing loads also check that the
 * target keeps the name it had before.
 */
#include "jobsettings/qvhf_config.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <unistd.h>

#include "jobs/loginfo.h"
#include "settings_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace qvhf_config_test {

using namespace SettingsTest;
using Velbrook::DesignSettings;
using Velbrook::PrinterDirectory;
using Velbrook::QVHFConfig;
using Velbrook::StaticPrinterDirectory;
using Velbrook::Queue::HFConfig;
namespace FM = Velbrook::FileManager;

namespace {

// Installs a printer list for one test and removes it afterwards.
class PrinterListFixture : public ::testing::Test {
protected:
    // Lists one Ethernet and two USB printers. The mix matters: the default printer test expects a
    // USB printer to be picked although the Ethernet one is added first.
    void SetUp() override
    {
        m_list = std::make_shared<StaticPrinterDirectory>();
        m_list->Add("192.168.0.20", "Garage", "Zentro", PrinterDirectory::kEthernet);
        m_list->Add("SN:0042", "Front desk", "KVX", PrinterDirectory::kUSB);
        m_list->Add("SN:0050", "Back room", "Zentro", PrinterDirectory::kUSB);
        PrinterDirectory::Install(m_list);
    }
    void TearDown() override
    {
        // The installed list is global and would outlive the test object, so it has to be taken
        // out here.
        PrinterDirectory::Install(nullptr);
        // A reader set by one test would otherwise answer ReadTemplate calls in the tests that
        // follow in the same process.
        QVHFConfig::SetTemplateReader(nullptr);
    }

    // The same object that is installed, so a test can add or remove printers while the record is
    // looking them up.
    std::shared_ptr<StaticPrinterDirectory> m_list;
    TempFolder m_tmp;
};

// Fills a record with paths below base but creates none of the folders or the template, and leaves
// the printer unset so that each test picks its own.
QVHFConfig SampleFolder(const fs::path& base)
{
    QVHFConfig c;
    c.Root = base / "in";
    // Letters outside ASCII make the round trips cover the encoding of wide strings too.
    c.Name = L"Shirts \u00e9t\u00e9";
    c.Paths[HFConfig::Done] = FM::Directory(base / "done");
    c.Paths[HFConfig::Failure] = FM::Directory(base / "failed");
    c.Handling[HFConfig::Done] = HFConfig::MoveInput;
    c.Handling[HFConfig::Failure] = HFConfig::DeleteInput;
    c.Template = FM::File(base / "t.qvt");
    c.SetPositioning(QVHFConfig::FitTop);
    return c;
}

// Binary mode keeps every byte as stored, which matters for patching archives. A file that cannot
// be opened gives an empty string.
std::string ReadAll(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces the whole content. The stream is closed on return, so a load that follows sees all the
// bytes.
void WriteAll(const std::string& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary);
    out << text;
}

TEST_F(PrinterListFixture, DefaultsCloneAndNames)
{
    QVHFConfig c;
    EXPECT_EQ(c.GetRootName(), "QuorvanHotFolder");
    // The same object gives another root name through its base type: the name follows the static
    // type of the call, not the object.
    EXPECT_EQ(static_cast<HFConfig&>(c).GetRootName(), "Queue_HFConfig");
    EXPECT_EQ(c.GetPositioning(), QVHFConfig::TopNoScale);
    EXPECT_TRUE(c.PrinterID.empty());
    EXPECT_EQ(c.GetPrinter(), nullptr);
    EXPECT_TRUE(c.SetPrinterByID("SN:0042"));
    std::unique_ptr<Velbrook::FileWatcher::Config> clone(c.Clone());
    // Clone returns a pointer to a base type, so the cast proves that the copy is a full
    // QVHFConfig and not a sliced one.
    auto* copy = dynamic_cast<QVHFConfig*>(clone.get());
    ASSERT_NE(copy, nullptr);
    // The clone refers to the same printer object as the source, not to a copy of it.
    EXPECT_EQ(copy->GetPrinter(), c.GetPrinter());
    EXPECT_EQ(copy->PrinterID, "SN:0042");
    EXPECT_STREQ(QVHFConfig::PositioningName(QVHFConfig::Fit), "Fit");
    EXPECT_STREQ(QVHFConfig::PositioningLabel(QVHFConfig::TopNoScale), "Align to top position offset");
    EXPECT_EQ(QVHFConfig::PositioningName(3), nullptr);
}

// The two lookups fail differently. An unknown ID drops the bound printer but keeps the previous
// ID, whereas an unknown name empties the ID and keeps the new name as pending.
TEST_F(PrinterListFixture, PrinterBindingByIdAndName)
{
    QVHFConfig c;
    EXPECT_TRUE(c.SetPrinterByID("SN:0050"));
    EXPECT_EQ(c.GetPrinter()->GetName(), "Back room");
    EXPECT_FALSE(c.SetPrinterByID("SN:9999"));
    EXPECT_EQ(c.GetPrinter(), nullptr);
    EXPECT_EQ(c.PrinterID, "SN:0050") << "the ID stays when nothing is found";

    EXPECT_TRUE(c.SetPrinterByName("Garage"));
    EXPECT_EQ(c.PrinterID, "192.168.0.20");
    EXPECT_FALSE(c.SetPrinterByName("Attic"));
    EXPECT_TRUE(c.PrinterID.empty());
    EXPECT_EQ(c.PrinterName, "Attic");

    // The result tells whether a printer was bound: false here, as the lookup of "Attic" had
    // failed, and true after SN:0042 is bound below.
    EXPECT_FALSE(c.ClearPrinter());
    c.SetPrinterByID("SN:0042");
    EXPECT_TRUE(c.ClearPrinter());
    EXPECT_TRUE(c.PrinterID.empty());
    EXPECT_EQ(QVHFConfig::GetDefaultPrinterName(), "Front desk");
    m_list->Remove("SN:0042");
    m_list->Remove("SN:0050");
    // "Garage" is still listed at this point, but as an Ethernet printer it is not offered as the
    // default.
    EXPECT_EQ(QVHFConfig::GetDefaultPrinterName(), "");
    PrinterDirectory::Install(nullptr);
    // This ID was listed a moment ago; with no directory installed the lookup must simply return
    // false.
    EXPECT_FALSE(c.SetPrinterByID("192.168.0.20"));
}

TEST_F(PrinterListFixture, RoundTripsThroughEachArchiveKindAndEitherBase)
{
    QVHFConfig original = SampleFolder(m_tmp.path());
    original.SetPrinterByID("SN:0042");
    // The kinds are the archive formats: 1 is text, 2 is XML and 3 is binary.
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        const std::wstring file = Velbrook::SerializationHelper::WidePath(m_tmp.file("f" + std::to_string(kind) + ".qvhf"));
        // Saving and loading by wide path through the base reference must still handle the derived
        // fields. The narrow path overload behaves differently, as a later test shows.
        HFConfig& asBase = original;
        ASSERT_TRUE(asBase.Save(file, kind));   // the whole record, through the queue's base
        QVHFConfig back;
        HFConfig& backBase = back;
        // Starts at a value that is no archive kind, so the check below passes only if Load
        // reports the one it found.
        int loaded = 0;
        ASSERT_TRUE(backBase.Load(file, &loaded));
        EXPECT_EQ(loaded, kind);
        EXPECT_EQ(back.Root, original.Root);
        EXPECT_EQ(back.Name, original.Name);
        EXPECT_EQ(back.Paths.at(HFConfig::Done).GetPath(), m_tmp.path() / "done");
        EXPECT_EQ(back.Handling, original.Handling);
        EXPECT_EQ(back.Template.GetPath(), m_tmp.path() / "t.qvt");
        EXPECT_EQ(back.GetPositioning(), QVHFConfig::FitTop);
        EXPECT_EQ(back.PrinterID, "SN:0042");
        // The archive stores the printer's ID, not the printer, so Load has to find it in the
        // installed list again. The assertion stops the test before a null printer is used.
        ASSERT_NE(back.GetPrinter(), nullptr);
        EXPECT_EQ(back.GetPrinter()->GetName(), "Front desk");
    }
}

TEST_F(PrinterListFixture, XmlFormHasTheRootsAndElements)
{
    QVHFConfig c = SampleFolder(m_tmp.path());
    // Assigned directly, without a lookup, because the file needs just the ID.
    c.PrinterID = "SN:0042";
    ASSERT_TRUE(c.Save(m_tmp.file("x.qvhf"), 2));
    const auto root = ReadXml(m_tmp.file("x.qvhf")).get_child("boost_serialization.QuorvanHotFolder");
    EXPECT_EQ(root.get<std::string>("<xmlattr>.version"), "6");
    // Comparing whole vectors fixes the order of the elements as well as their names.
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"HotFolder", "Template", "PrinterID", "Positioning"}));
    // The base part is nested in its own element with its own class version, 1, independent of the
    // outer record's 6.
    EXPECT_EQ(root.get<std::string>("HotFolder.<xmlattr>.version"), "1");
    EXPECT_EQ(ChildNames(root.get_child("HotFolder")), (std::vector<std::string>{"Watcher", "Name", "Paths", "Handling"}));
    EXPECT_EQ(root.get<std::string>("Positioning"), "FitTop");
    EXPECT_EQ(root.get<std::string>("PrinterID"), "SN:0042");
    EXPECT_EQ(root.get<std::string>("Template.Path.path"), (m_tmp.path() / "t.qvt").string());
}

TEST_F(PrinterListFixture, ABadPositioningFailsTheSave)
{
    QVHFConfig c;
    // The setter takes the number without complaint; it is Save that refuses it, and no partial
    // file may stay behind.
    c.SetPositioning(7);
    EXPECT_FALSE(c.Save(m_tmp.file("bad.qvhf"), 2));
    EXPECT_FALSE(fs::exists(m_tmp.file("bad.qvhf")));
}

// Older class versions: one hand-written file each.
struct OldFile {
    const char* file;
    // When false, the remaining expectations of the row are not looked at.
    bool loads;
    int32_t positioning;
    // Expected PrinterID after the load; empty when the file leads to no ID.
    const char* printerId;
    // Expected PrinterName: a name that matched no listed printer and waits for a later lookup.
    const char* pendingName;
};

TEST_F(PrinterListFixture, OlderVersionsLoadWithTheirUpgrades)
{
    const OldFile cases[] = {
        {"v1_usb_default.qvhf", true, QVHFConfig::TopNoScale, "SN:0042", ""},
        {"v2_number.qvhf", true, QVHFConfig::FitTop, "", ""},
        {"v3_print_to_file.qvhf", true, QVHFConfig::Fit, "", ""},
        {"v4_name.qvhf", true, QVHFConfig::TopNoScale, "192.168.0.20", ""},
        {"v5_unlisted_name.qvhf", true, QVHFConfig::Fit, "", "Attic"},
        {"v6_number_as_name.qvhf", true, QVHFConfig::TopNoScale, "SN:0050", ""},
        {"v6_unknown_id.qvhf", true, QVHFConfig::FitTop, "SN:7777", ""},
        {"v6_centered.qvhf", false, 0, "", ""},
        {"v6_out_of_range.qvhf", false, 0, "", ""},
        {"v4_old_path_elements.qvhf", true, QVHFConfig::FitTop, "SN:0050", ""},
        {"v7_newer.qvhf", false, 0, "", ""},
    };
    for (const OldFile& c : cases) {
        SCOPED_TRACE(c.file);
        QVHFConfig folder;
        // A marker that shows whether a failed load has touched the record.
        folder.Name = L"unchanged";
        const bool loaded = folder.Load(Velbrook::SerializationHelper::WidePath(
            (FixtureFolder() / "feedwell" / c.file).string()));
        ASSERT_EQ(loaded, c.loads);
        if (!c.loads) {
            EXPECT_EQ(folder.Name, L"unchanged");
            continue;
        }
        EXPECT_EQ(folder.Name, L"Shirts");
        EXPECT_EQ(folder.Root, "/srv/feedwell/in");
        EXPECT_EQ(folder.Template.GetPath(), "/srv/feedwell/t.qvt");
        EXPECT_EQ(folder.GetPositioning(), c.positioning);
        EXPECT_EQ(folder.PrinterID, c.printerId);
        EXPECT_EQ(folder.PrinterName, c.pendingName);
        // A printer is bound for each expected ID except SN:7777, which is kept in the record
        // although the list has no such printer.
        EXPECT_EQ(folder.GetPrinter() != nullptr, std::string(c.printerId) != "" && std::string(c.printerId) != "SN:7777");
    }
}

TEST_F(PrinterListFixture, APendingNameIsBoundOnceThePrinterIsListed)
{
    QVHFConfig c;
    ASSERT_TRUE(c.Load(Velbrook::SerializationHelper::WidePath((FixtureFolder() / "feedwell" / "v5_unlisted_name.qvhf").string())));
    ASSERT_EQ(c.PrinterName, "Attic");
    // Uses a folder that exists and drops the handling and template, so the printer is the one
    // thing left for Check to object to.
    c.Root = m_tmp.path();
    c.Handling.clear();
    c.Template = FM::File();
    std::string message;
    EXPECT_FALSE(c.Check(&message, nullptr));
    EXPECT_EQ(message, "Printer not found");
    EXPECT_EQ(c.PrinterName, "Attic");
    m_list->Add("SN:0099", "Attic", "Zentro");
    message = "untouched";
    // Check changes the record: it looks the pending name up again, and on success fills in the ID
    // and clears the name. The message must stay as it was when nothing is wrong.
    EXPECT_TRUE(c.Check(&message, nullptr));
    EXPECT_EQ(message, "untouched");
    EXPECT_EQ(c.PrinterID, "SN:0099");
    EXPECT_TRUE(c.PrinterName.empty());
}

TEST_F(PrinterListFixture, RepairedLoadsDeleteTheirTemporaryCopy)
{
    // The repaired copies are made in the temporary folder. Other tests of a
    // parallel run make files there too, so the check runs again in a child
    // process whose temporary folder is a private one, and counts there.
    if (!std::getenv("VELBROOK_REPAIR_CHILD")) {
        const fs::path privateTmp = fs::path(m_tmp.file("private-tmp"));
        fs::create_directories(privateTmp);
        char self[4096];
        // readlink adds no terminating zero, so one byte of the buffer is held back for it and set
        // below.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = 0;
        // TMPDIR moves the child's temporary folder, the second variable keeps the child from
        // starting another child, and the filter limits it to this test.
        const std::string command = "TMPDIR='" + privateTmp.string() + "' VELBROOK_REPAIR_CHILD=1 '" +
                                    std::string(self) +
                                    "' --gtest_filter=PrinterListFixture.RepairedLoadsDeleteTheirTemporaryCopy "
                                    ">/dev/null 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << "the child's check failed";
        return;
    }
    // Counts entries whose names begin with "velbrook". The fixture's own folder begins with
    // "printjob-settings-" and is not counted.
    auto count = [] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
            if (e.path().filename().string().rfind("velbrook", 0) == 0)
                ++n;
        return n;
    };
    const std::wstring file = Velbrook::SerializationHelper::WidePath(
        (FixtureFolder() / "feedwell" / "v4_old_path_elements.qvhf").string());
    const std::wstring broken = Velbrook::SerializationHelper::WidePath(m_tmp.file("broken.qvhf"));
    WriteAll(m_tmp.file("broken.qvhf"), ReadAll((FixtureFolder() / "feedwell" / "v6_centered.qvhf").string()));
    const int before = count();
    // Several rounds of one successful and one failing load, since both ways out must leave the
    // count unchanged.
    for (int i = 0; i < 3; ++i) {
        QVHFConfig c;
        int kind = 0;
        EXPECT_TRUE(c.Load(file, &kind));
        EXPECT_EQ(kind, 2);
        EXPECT_FALSE(c.Load(broken));
    }
    EXPECT_EQ(count(), before);
}

TEST_F(PrinterListFixture, ReadTemplateNeedsAFileAndAPlacementBox)
{
    QVHFConfig c;
    DesignSettings design;
    Velbrook::LogInfo::Map error;
    EXPECT_FALSE(c.ReadTemplate(design, error));
    EXPECT_STREQ(error.GetString(Velbrook::LogInfo::Map::Key("_Format")), "No template specified");

    c.Template = FM::File(m_tmp.path() / "missing.qvt");
    // Cleared before each attempt, so that a message left from the previous one cannot satisfy the
    // check.
    error.clear();
    EXPECT_FALSE(c.ReadTemplate(design, error));
    EXPECT_STREQ(error.GetString(Velbrook::LogInfo::Map::Key("_Format")), "Error reading %[file]: %[error]");

    DesignSettings noBox;
    ASSERT_TRUE(noBox.Save(m_tmp.file("nobox.qvt"), 2));
    c.Template = FM::File(m_tmp.path() / "nobox.qvt");
    error.clear();
    EXPECT_FALSE(c.ReadTemplate(design, error));
    EXPECT_STREQ(error.GetString(Velbrook::LogInfo::Map::Key("_Format")), "File %[file] does not have a placement box");

    DesignSettings box;
    // With an output size set, here 10 by 12 inches, the design passes where the untouched one did
    // not. The model name is a value to recognise in the result.
    box.JobSettings.OutputSize.Set(10, 12, Velbrook::Quantity::QUnit(Velbrook::Quantity::Inch));
    box.JobSettings.BaseModel = "KT40";
    ASSERT_TRUE(box.Save(m_tmp.file("box.qvt"), 2));
    c.Template = FM::File(m_tmp.path() / "box.qvt");
    EXPECT_TRUE(c.ReadTemplate(design, error));
    EXPECT_EQ(design.JobSettings.BaseModel, "KT40");

    // The application's reader replaces the plain one.
    QVHFConfig::SetTemplateReader([](const QVHFConfig&, const fs::path&, DesignSettings&, std::string& e) {
        e = "image missing";
        return false;
    });
    error.clear();
    EXPECT_FALSE(c.ReadTemplate(design, error));
    // The template itself is still valid, so the failure and its text come from the installed
    // reader.
    EXPECT_STREQ(error.GetString(Velbrook::LogInfo::Map::Key("error")), "image missing");
}

} // namespace

namespace {

TEST_F(PrinterListFixture, NarrowPathsThroughTheQueueBaseKeepToTheBasePart)
{
    QVHFConfig c = SampleFolder(m_tmp.path());
    c.PrinterID = "SN:0050";
    HFConfig& base = c;
    // By narrow path, the type of the reference decides what is written: through the base, only
    // the base part under its own root.
    ASSERT_TRUE(base.Save(m_tmp.file("base.xml"), 2));
    const auto tree = ReadXml(m_tmp.file("base.xml"));
    EXPECT_EQ(ChildNames(tree.get_child("boost_serialization")), std::vector<std::string>{"Queue_HFConfig"});
    // Through the record's own narrow path: the whole record.
    ASSERT_TRUE(c.Save(m_tmp.file("whole.xml"), 2));
    QVHFConfig back;
    ASSERT_TRUE(back.Load(m_tmp.file("whole.xml")));
    EXPECT_EQ(back.PrinterID, "SN:0050");
    QVHFConfig fromBase;
    // A file with just the base part must not load as a whole record.
    EXPECT_FALSE(fromBase.Load(m_tmp.file("base.xml")));
}

} // namespace

namespace {

// The folder's name is a wide string: its length in a text or binary file
// must not be believed beyond the file's size.
TEST_F(PrinterListFixture, ALyingNameLengthFailsTheLoadCleanly)
{
    QVHFConfig c = SampleFolder(m_tmp.path());
    // Three letters give a known length to look for in the bytes, and a known pattern for the
    // binary form.
    c.Name = L"abc";
    for (int kind : {1, 3}) {
        SCOPED_TRACE(kind);
        const std::string file = m_tmp.file("lying" + std::to_string(kind));
        ASSERT_TRUE(c.Save(file, kind));
        std::string bytes = ReadAll(file);
        // In text the length stands as digits between spaces, so " 3 " can be swapped for a longer
        // number.
        if (kind == 1) {
            const std::size_t at = bytes.find(" 3 ");
            ASSERT_NE(at, std::string::npos);
            bytes.replace(at, 3, " 900000000000 ");
        } else {
            const std::string wide(reinterpret_cast<const char*>(L"abc"), 3 * sizeof(wchar_t));
            const std::size_t at = bytes.find(wide);
            ASSERT_NE(at, std::string::npos);
            // In binary the length is the eight bytes just before the characters. All bytes of the
            // new value are equal, so byte order does not matter, and the file keeps its size.
            const unsigned long long huge = 0x2020202020202020ull;
            std::memcpy(&bytes[at - 8], &huge, 8);
        }
        WriteAll(file, bytes);
        QVHFConfig back;
        back.Name = L"kept";
        EXPECT_FALSE(back.Load(file));
        EXPECT_EQ(back.Name, L"kept");
    }
}

} // namespace

} // namespace qvhf_config_test

// The start-up load of the Feedwell folders on real save files (XML, text,
// binary, old nested paths, damaged ones), the real queue and folder
// watcher: checks, registration, the fallback folder's migration, and files
// dropped into a loaded folder reaching the PGM dump printer and a fake
// swath printer on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <thread>

#include "config/inkset.h"
#include "config/profile.h"
#include "image/headimage.h"
#include "fake_printer.h"
#include "jobs/queue_manager.h"
#include "jobsettings/qvhf_config.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/pgm_backend.h"
#include "printers/printer_info.h"
#include "printers/swath_backend.h"
#include "road_test_support.h"
#include "test_paths.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_load_test {

namespace {

using namespace RoadTest;
using Job = Queue::Job;
using namespace std::chrono_literals;

// A printer list of printer entries (with their ink sets).
class EntriesDirectory : public PrinterDirectory {
public:
    // The copy is made while the lock is held, so a caller can go through its snapshot while Add
    // changes the list.
    Snapshot GetSnapshot() const override
    {
        std::lock_guard<std::mutex> hold(lock);
        return entries;
    }
    // Entries are keyed by printer ID, so adding an ID a second time replaces the earlier entry.
    void Add(const EntryPtr& entry)
    {
        std::lock_guard<std::mutex> hold(lock);
        entries[entry->GetID()] = entry;
    }
    mutable std::mutex lock;
    Snapshot entries;
};

// Formats the messages in their given order, so a test can compare whole texts, names and line
// breaks included, with a plain vector of strings.
std::vector<std::string> Texts(const std::vector<HotFolderMessage>& messages)
{
    std::vector<std::string> texts;
    for (const auto& m : messages)
        texts.push_back(FormatHotFolderMessage(m));
    return texts;
}

class FeedwellLoadTest : public RoadFixture {
protected:
    // Gives the test an empty store, a running queue and an empty printer list, all below `dir`.
    // The queue gets its job folder before it starts. The template is written last and with
    // ASSERT, since the records built by Folder point to it.
    void SetUp() override
    {
        RoadFixture::SetUp();
        ResetHotFolderStore();
        // The second path is not the fallback folder itself: for `old/data` the fallback becomes
        // `old/Feedwell Folders`, beside `data`, as the migration test checks.
        SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
        fs::create_directories(dir / "queue jobs");
        Queue::GetManager().SetJobFolder(dir / "queue jobs", false);
        Queue::GetManager().Start();
        list = std::make_shared<EntriesDirectory>();
        PrinterDirectory::Install(list);
        // Both settings are shared by the whole process. They are kept here so that TearDown can
        // put them back after a test has pointed them at its fake printer.
        linkwell = GetLinkwellSettings();
        backend = Zentro::GetBackendSettings();

        // The template: a 2 x 1 inch placement box, with underbase.
        DesignSettings design;
        design.JobSettings = SwathSettings(profile, Dimension(2, 1, kInch));
        design.JobSettings.GenerateUnderbase = true;
        templ = dir / "shirt.qvt";
        ASSERT_TRUE(design.Save(Image::WidenPath(templ.string()), SerializationHelper::kXmlArchive));
    }
    // Undoes SetUp while the queue still runs: the folders are taken out by the ids in the store's
    // map, so this has to come before the store is reset. The prototype factory and the settings
    // are put back too, because a test may have replaced them and the next one shares the process.
    void TearDown() override
    {
        for (const auto& entry : GetHotFolderMap())
            Queue::GetManager().RemoveHotFolder(entry.first);
        ResetHotFolderStore();
        SetHotFolderPrototypeFactory(nullptr);
        Queue::GetManager().Shutdown();
        Queue::GetManager().SetMaxRunningJobs(1);
        SetLinkwellSettings(linkwell);
        Zentro::SetBackendSettings(backend);
        RoadFixture::TearDown();
    }

    // A listed printer of model "KT40" with an ink set of the test's
    // profile.
    Printer::InfoPtr AddPrinter(const std::string& id, const std::string& name, int32_t connection)
    {
        auto entry = std::make_shared<Printer::Info>(Printer::InfoBase(name, id, "KT40", connection, -1));
        auto inkSet = std::make_shared<Printer::InkSet>();
        Color::ProfilePtr press;
        // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and so does not
        // compile in a function that returns one. Write has the same limit.
        EXPECT_TRUE(Color::Profile::FindOrLoad(fs::path(profile), press));
        for (int role : {Printer::InkSet::kLight, Printer::InkSet::kDark, Printer::InkSet::kUnderbase})
            inkSet->SetDefaultCurveAndProfile(role, nullptr, press);
        // The ink set goes in before the entry is listed, so no reader of the list can meet the
        // printer without its profiles.
        entry->SetInkSet(inkSet);
        list->Add(entry);
        // Its model (and a PGM dump back-end until the test gives another).
        services->Add(id, "Stellan KT40 Printer", std::make_shared<Zentro::PBMPrinter>());
        return entry;
    }

    // A valid folder watching dir/<name>/in, moving its inputs to
    // dir/<name>/done and dir/<name>/failed.
    QVHFConfig Folder(const std::string& name, const std::string& printerID)
    {
        // The four folders are made on disk at once, so a test that wants an input to be missing
        // has to remove it after this call, as the one with "Gone" does.
        for (const char* sub : {"in", "done", "failed", "out"})
            fs::create_directories(dir / name / sub);
        QVHFConfig folder;
        folder.Root = dir / name / "in";
        folder.PollSeconds = 1;
        folder.StableSeconds = 1;
        folder.Name = SerializationHelper::WidePath(name);
        folder.Template = FileManager::File(templ);
        folder.Paths[Queue::HFConfig::Output] = FileManager::Directory(dir / name / "out");
        folder.Paths[Queue::HFConfig::Done] = FileManager::Directory(dir / name / "done");
        folder.Paths[Queue::HFConfig::Failure] = FileManager::Directory(dir / name / "failed");
        folder.Handling[Queue::HFConfig::Done] = Queue::HFConfig::MoveInput;
        folder.Handling[Queue::HFConfig::Failure] = Queue::HFConfig::MoveInput;
        folder.SetPositioning(QVHFConfig::Fit);
        folder.PrinterID = printerID;
        folder.SetPrinterByID(printerID);
        return folder;
    }
    // Takes the record by value, so the caller's own stays as it was whatever Save does to it.
    // Missing parent folders are made first, and the path is returned so that the test can compare
    // the file's bytes before and after a load.
    fs::path Write(QVHFConfig record, const fs::path& file, SerializationHelper::ArchiveType kind)
    {
        fs::create_directories(file.parent_path());
        EXPECT_TRUE(record.Save(SerializationHelper::WidePath(file.string()), kind)) << file;
        return file;
    }
    // Null means that no folder of this name is registered, so the tests assert the pointer before
    // they look through it.
    const QVHFConfig* Loaded(const std::wstring& name) { return FindHotFolderByName(name); }
    // Searches by the name inside the record, which can differ from the save file's name. Zero is
    // returned when nothing matches.
    std::uint32_t IdOf(const std::wstring& name)
    {
        for (const auto& entry : GetHotFolderMap())
            if (entry.second.Name == name)
                return entry.first;
        return 0;
    }

    std::shared_ptr<EntriesDirectory> list;
    fs::path templ;
    LinkwellSettings linkwell;
    Zentro::BackendSettings backend;
};

} // namespace

// Puts three kinds of file side by side in one folder: five that can be read, five that cannot,
// and four that are to be passed over without a message. One bad file must not keep the others
// from loading, so the seven expected errors are five unreadable files and two failed folder
// checks.
TEST_F(FeedwellLoadTest, EveryFormLoadsBadFilesAreReportedAndTheOthersStillLoad)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);
    const fs::path save = GetHotFolderDir(true);
    Write(Folder("Active", "USB_SN:5"), save / "Active.qvhf", SerializationHelper::kXmlArchive);
    QVHFConfig text = Folder("Text", "USB_SN:5");
    text.Active = false;
    Write(text, save / "Text.qvhf", SerializationHelper::kTextArchive);
    QVHFConfig binary = Folder("Binary", "USB_SN:5");
    binary.Active = false;
    Write(binary, save / "Binary.qvhf", SerializationHelper::kBinaryArchive);
    // An active folder whose input folder has gone: registered inactive,
    // its file left as it was.
    QVHFConfig gone = Folder("Gone", "USB_SN:5");
    const fs::path goneFile = Write(gone, save / "Gone.qvhf", SerializationHelper::kXmlArchive);
    fs::remove_all(dir / "Gone" / "in");
    // Read before the load, to show afterwards that registering the folder as inactive did not
    // write that state back to its file.
    const std::string goneBytes = ReadBytes(goneFile);
    // An old file whose paths sit one element too deep (active, no printer
    // listed under its name).
    const std::string old = ReadBytes(fs::path(VELBROOK_SOURCE_DIR) /
                                      "jobsettings/fuzz/corpus/settings_records/v4_old_path_elements.qvhf");
    // Without this, an unreadable sample would be written out as one more empty file and the
    // failures below would point to the wrong cause.
    ASSERT_FALSE(old.empty());
    WriteBytes(save / "Old.qvhf", old);

    // Bad files.
    const std::string good = ReadBytes(save / "Active.qvhf");
    WriteBytes(save / "Empty.qvhf", "");
    WriteBytes(save / "Truncated.qvhf", good.substr(0, good.size() / 2));
    // The length is given because the text starts with a zero byte, which would otherwise end it
    // at once. Nine bytes are the eight written here and the literal's closing zero.
    WriteBytes(save / "Junk.qvhf", std::string("\x00\x01junk\xff\xfe", 9));
    // The record in front is complete and spaces after the last XML element are legal, so the size
    // is what makes this file unacceptable: 2 << 20 adds 2,097,152 bytes.
    WriteBytes(save / "Huge.qvhf", good + std::string(2u << 20, ' '));
    std::string unknown = good;
    // The searched text is 30 characters long: 13 for the opening tag, 3 for `Fit` and 14 for the
    // closing tag. If the saved form ever changes and the text is not found, replace throws, so
    // the case cannot quietly turn into a second good file.
    unknown.replace(unknown.find("<Positioning>Fit</Positioning>"), 30, "<Positioning>Tilted</Positioning>");
    WriteBytes(save / "Unknown.qvhf", unknown);
    // Skipped unopened: a folder and a FIFO of that name, a hidden file,
    // another extension.
    Write(Folder("Nested", "USB_SN:5"), save / "Folder.qvhf" / "Nested.qvhf", SerializationHelper::kXmlArchive);
    // Opening a FIFO for reading normally blocks until a writer comes. A load that opened it would
    // hang here, so the file type has to be looked at first.
    ASSERT_EQ(::mkfifo((save / "Fifo.qvhf").c_str(), 0600), 0);
    WriteBytes(save / ".Hidden.qvhf", good);
    WriteBytes(save / "Notes.txt", good);

    const HotFolderLoadResult result = LoadHotFolders();
    EXPECT_FALSE(result.fromFallback);
    EXPECT_EQ(result.active, 1);
    // Inactive folders count as registered: Active, Text, Binary, Gone and Shirts make five, and
    // of these just Active is active.
    EXPECT_EQ(result.registered, 5);
    const std::vector<std::string> errors = Texts(result.errors);
    std::vector<std::string> expected;
    for (const char* name : {"Empty", "Huge", "Junk", "Truncated", "Unknown"})
        expected.push_back("Error reading Feedwell Folder save file \"" + (save / (std::string(name) + ".qvhf")).string() +
                           "\"");
    expected.push_back("Error in Feedwell Folder \"Gone\":\n\tThe Feedwell Folder input directory must exist.");
    // "Shirts" is the folder stored in Old.qvhf. Errors of a check name the folder, while errors
    // of reading name the file, as no folder name is known then.
    expected.push_back("Error in Feedwell Folder \"Shirts\":\n\tThe Feedwell Folder input directory must exist.");
    // Both lists are sorted, so the test fixes which errors are reported but not their order.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> sorted = errors;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected);

    ASSERT_TRUE(Loaded(L"Active"));
    EXPECT_TRUE(Loaded(L"Active")->Active);
    for (const wchar_t* name : {L"Text", L"Binary", L"Gone", L"Shirts"}) {
        ASSERT_TRUE(Loaded(name)) << SerializationHelper::NarrowPath(name);
        EXPECT_FALSE(Loaded(name)->Active);
    }
    // The plain path shows that the elements stored one level too deep were read into the right
    // place.
    EXPECT_EQ(Loaded(L"Shirts")->Root, fs::path("/srv/feedwell/in"));
    // The store keeps the file a folder came from, even where its name does not follow from the
    // folder's name.
    EXPECT_EQ(GetHotFolderFiles()[IdOf(L"Shirts")], save / "Old.qvhf");
    EXPECT_EQ(ReadBytes(goneFile), goneBytes);
    EXPECT_EQ(ReadBytes(save / "Old.qvhf"), old);
    EXPECT_FALSE(Loaded(L"Nested"));

    // The folder client holds the five folders; only one is active.
    std::vector<std::shared_ptr<Queue::HFConfig>> watched;
    // Asks the queue as well as the store: a folder shown as inactive in one but watched by the
    // other would still take in files.
    Queue::GetManager().GetHotFolders(watched);
    EXPECT_EQ(watched.size(), 5u);
    int active = 0;
    for (const auto& w : watched)
        active += w->Active ? 1 : 0;
    EXPECT_EQ(active, 1);
}

TEST_F(FeedwellLoadTest, FallbackFilesMigrateOnceIntoThePrimaryFolderAsXml)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);
    const fs::path fallback = GetHotFolderDir(false);
    EXPECT_EQ(fallback, dir / "old" / "Feedwell Folders");
    QVHFConfig shirts = Folder("Shirts", "USB_SN:5");
    // File name and folder name differ on purpose. The migrated file is named after the folder, so
    // "Old name.qvhf" arrives as "Shirts.qvhf".
    const fs::path oddName = Write(shirts, fallback / "Old name.qvhf", SerializationHelper::kBinaryArchive);
    QVHFConfig caps = Folder("Caps", "USB_SN:5");
    caps.Active = false;
    Write(caps, fallback / "Caps.qvhf", SerializationHelper::kTextArchive);
    const std::string fallbackBytes = ReadBytes(oddName);

    HotFolderLoadResult result = LoadHotFolders();
    EXPECT_TRUE(result.fromFallback);
    // gtest evaluates the streamed part only when the check fails, so `front()` is not reached on
    // an empty list. Other checks in these tests rely on this too.
    EXPECT_TRUE(result.errors.empty()) << FormatHotFolderMessage(result.errors.front());
    EXPECT_EQ(result.active, 1);
    const fs::path primary = GetHotFolderDir(true);
    ASSERT_TRUE(fs::exists(primary / "Shirts.qvhf"));
    ASSERT_TRUE(fs::exists(primary / "Caps.qvhf"));
    // The sources were a binary and a text archive, so an XML opening in both copies shows that
    // the records were written anew and not just copied as files.
    EXPECT_EQ(ReadBytes(primary / "Shirts.qvhf").substr(0, 5), "<?xml");
    EXPECT_EQ(ReadBytes(primary / "Caps.qvhf").substr(0, 5), "<?xml");
    EXPECT_EQ(GetHotFolderFiles()[IdOf(L"Shirts")], primary / "Shirts.qvhf");
    // The fallback files stay as they were.
    EXPECT_EQ(ReadBytes(oddName), fallbackBytes);

    // The next start reads the primary folder only.
    for (const auto& entry : GetHotFolderMap())
        Queue::GetManager().RemoveHotFolder(entry.first);
    // Emptying the queue and the store and then naming the same base folders again stands in for a
    // restart of the program. The files on disk are all that carries over.
    ResetHotFolderStore();
    SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
    // A valid record, so its absence after the load can only come from the fallback not being
    // read: the primary folder already has its two files.
    Write(Folder("Late", "USB_SN:5"), fallback / "Late.qvhf", SerializationHelper::kXmlArchive);
    result = LoadHotFolders();
    EXPECT_FALSE(result.fromFallback);
    EXPECT_EQ(result.registered, 2);
    EXPECT_FALSE(Loaded(L"Late"));
    QVHFConfig read;
    // Reads the migrated file directly, past the store, to show that the input folder and the
    // printer survived the change of form.
    ASSERT_TRUE(ReadHotFolderFile(primary / "Shirts.qvhf", read));
    EXPECT_EQ(read.Root, shirts.Root);
    EXPECT_EQ(read.PrinterID, "USB_SN:5");
}

TEST_F(FeedwellLoadTest, OddNamesReturnAfterARestartAndADeletedFolderDoesNot)
{
    // Names that a simple mapping to file names would lose: two that differ only after the dot,
    // one that would give a hidden file, one with a path separator, and one whose 100 characters
    // take 200 bytes in UTF-8. Each has to get a file of its own that the load will find.
    const std::vector<std::wstring> names = {L"Shirts.old", L"Shirts.new", L".x", L"a/b",
                                             std::wstring(100, L'\u00e9'), L"Gone"};
    for (const auto& name : names) {
        QVHFConfig folder;
        folder.Name = name;
        folder.Root = dir / "in";
        // Inactive folders load without a template or a printer, and all six can share one input
        // folder, which active ones could not.
        folder.Active = false;
        std::string error;
        ASSERT_TRUE(SaveHotFolder(folder, &error)) << error;
    }
    HotFolderLoadResult result = LoadHotFolders();
    ASSERT_TRUE(result.errors.empty()) << FormatHotFolderMessage(result.errors.front());
    EXPECT_EQ(result.registered, 6);
    // "Gone" is deleted: its file goes with it.
    const std::uint32_t gone = IdOf(L"Gone");
    // The file is looked up by the folder's id, so this comes before the folder is taken out of
    // the queue.
    ASSERT_TRUE(RemoveHotFolderFile(GetHotFolderFiles()[gone]));
    Queue::GetManager().RemoveHotFolder(gone);

    for (const auto& entry : GetHotFolderMap())
        Queue::GetManager().RemoveHotFolder(entry.first);
    ResetHotFolderStore();
    SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
    result = LoadHotFolders();
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.registered, 5);
    // The comparison covers both outcomes in one line: five names must be found again and "Gone"
    // must not.
    for (const auto& name : names)
        EXPECT_EQ(Loaded(name) != nullptr, name != L"Gone") << SerializationHelper::NarrowPath(name);
}

TEST_F(FeedwellLoadTest, AnInputFolderWhoseStateCannotBeReadFailsItsCheckAndTheOthersLoad)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);
    QVHFConfig odd = Folder("Odd", "USB_SN:5");
    // Looking at such a path gives an error and not the answer that nothing is there, and
    // filesystem calls without an error code throw in that case. The load has to turn this into
    // the folder's message and go on to "Fine".
    odd.Root = dir / std::string(5000, 'x') / "in";   // too long a name to look at
    Write(odd, GetHotFolderDir(true) / "Odd.qvhf", SerializationHelper::kXmlArchive);
    Write(Folder("Fine", "USB_SN:5"), GetHotFolderDir(true) / "Fine.qvhf", SerializationHelper::kXmlArchive);
    const HotFolderLoadResult result = LoadHotFolders();
    ASSERT_EQ(result.errors.size(), 1u);
    // `rfind` with position 0 matches only at the start, so the test fixes which folder is blamed
    // and leaves the rest of the text open.
    EXPECT_EQ(FormatHotFolderMessage(result.errors[0]).rfind("Error in Feedwell Folder \"Odd\"", 0), 0u)
        << FormatHotFolderMessage(result.errors[0]);
    EXPECT_EQ(result.active, 1);
    ASSERT_TRUE(Loaded(L"Odd"));
    EXPECT_FALSE(Loaded(L"Odd")->Active);
    ASSERT_TRUE(Loaded(L"Fine"));
    EXPECT_TRUE(Loaded(L"Fine")->Active);
}

// The load applies the editor's rules to an active folder: an input that
// is a folder, a template, one folder per input. A folder that fails them
// is registered inactive with its error, its file left as it was.
TEST_F(FeedwellLoadTest, AnActiveFolderTheEditorWouldRefuseLoadsInactiveWithItsError)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);
    struct Case {
        const char* label;
        std::function<void(QVHFConfig&)> change;
        std::string message;   // the check's message
    };
    const std::string mustExist = "The Feedwell Folder input directory must exist.";
    // Each case spoils one thing in a folder that is otherwise valid, so the message can be traced
    // to that change. The last two reach the input of "First" by another spelling, `in/.` and a
    // symbolic link, so comparing the paths as text would miss them.
    const Case cases[] = {
        {"ADevice", [](QVHFConfig& f) { f.Root = "/dev/zero"; }, mustExist},
        {"APlainFile",
         [this](QVHFConfig& f) {
             WriteBytes(dir / "plain", "x");
             f.Root = dir / "plain";
         },
         mustExist},
        {"NoTemplate", [](QVHFConfig& f) { f.Template = FileManager::File(); }, "No template specified"},
        {"TheInputOfAnother", [this](QVHFConfig& f) { f.Root = dir / "First" / "in" / "."; },
         "The \"First\" Feedwell Folder uses the same input directory."},
        {"TheInputOfAnotherThroughALink",
         [this](QVHFConfig& f) {
             fs::create_directory_symlink(dir / "First" / "in", dir / "link");
             f.Root = dir / "link";
         },
         "The \"First\" Feedwell Folder uses the same input directory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const auto& entry : GetHotFolderMap())
            Queue::GetManager().RemoveHotFolder(entry.first);
        ResetHotFolderStore();
        SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
        // Removes the save files of the case before, which would otherwise be loaded again and
        // upset the counts.
        fs::remove_all(dir / "user");
        // Removing a symbolic link this way deletes the link and not the folder it leads to.
        // Creating the link fails if one of that name is still there.
        fs::remove_all(dir / "link");
        // "First" sorts before "Second", so it keeps its input.
        Write(Folder("First", "USB_SN:5"), GetHotFolderDir(true) / "First.qvhf", SerializationHelper::kXmlArchive);
        QVHFConfig second = Folder("Second", "USB_SN:5");
        c.change(second);
        const fs::path file = Write(second, GetHotFolderDir(true) / "Second.qvhf", SerializationHelper::kXmlArchive);
        const std::string bytes = ReadBytes(file);

        const HotFolderLoadResult result = LoadHotFolders();
        EXPECT_EQ(Texts(result.errors),
                  std::vector<std::string>{"Error in Feedwell Folder \"Second\":\n\t" + c.message});
        // The refused folder still counts as registered, so it can be found and corrected, while
        // "First" stays active beside it.
        EXPECT_EQ(result.registered, 2);
        EXPECT_EQ(result.active, 1);
        ASSERT_TRUE(Loaded(L"First"));
        EXPECT_TRUE(Loaded(L"First")->Active);
        ASSERT_TRUE(Loaded(L"Second"));
        EXPECT_FALSE(Loaded(L"Second")->Active);
        // The input folder is kept as it was spelled, even where the check had to resolve it to
        // find the clash.
        EXPECT_EQ(Loaded(L"Second")->Root, second.Root);
        EXPECT_EQ(ReadBytes(file), bytes);
        std::vector<std::shared_ptr<Queue::HFConfig>> watched;
        Queue::GetManager().GetHotFolders(watched);
        int active = 0;
        for (const auto& w : watched)
            active += w->Active ? 1 : 0;
        EXPECT_EQ(active, 1);
    }
}

// A template whose settings the layer files of the folder's jobs could not
// hold fails the folder's check once the printer is bound: stored active,
// the folder is registered inactive at start with that error, its file left
// as it was. A template a byte within the room (for the shortest name a job
// of a folder has) loads active.
TEST_F(FeedwellLoadTest, AnActiveFolderWhoseTemplateTheHeadersCannotHoldLoadsInactiveWithItsError)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);
    // A file of a one-character name, then the print file's stamp.
    const std::string shortest = "__" + PrintFileStamp(std::time(nullptr));
    for (const bool fits : {true, false}) {
        SCOPED_TRACE(fits ? "a byte within" : "a byte over");
        for (const auto& entry : GetHotFolderMap())
            Queue::GetManager().RemoveHotFolder(entry.first);
        ResetHotFolderStore();
        SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
        fs::remove_all(dir / "user");
        DesignSettings design;
        design.JobSettings = SwathSettings(profile, Dimension(2, 1, kInch));
        design.JobSettings.GenerateUnderbase = true;
        // The header has to stay below the block size: the round that fits aims at
        // kLayerHeaderBlock - 1 bytes, the other at exactly kLayerHeaderBlock.
        const std::size_t target = Image::kLayerHeaderBlock - (fits ? 1 : 0);
        // Measures the header without the filler and makes up the difference with one-byte
        // characters. If 900 bytes were measured for a target of 1000, 100 would go in. The bare
        // settings have to measure less than the target for this to work.
        design.JobSettings.MediaType.assign(
            target - Image::MeasureHeaderRoom(design.JobSettings, shortest).headerBytes, 'x');
        const fs::path large = dir / "large.qvt";
        ASSERT_TRUE(design.Save(Image::WidenPath(large.string()), SerializationHelper::kXmlArchive));
        QVHFConfig folder = Folder("Large", "USB_SN:5");
        folder.Template = FileManager::File(large);
        folder.Active = true;
        std::string message;
        // The check runs on a copy, so the folder saved below is the one built here and the load
        // has to reach the same verdict by itself.
        QVHFConfig checked(folder);
        EXPECT_EQ(checked.Check(&message, QVHFConfig::AskFunction()), fits) << message;
        const fs::path file = Write(folder, GetHotFolderDir(true) / "Large.qvhf", SerializationHelper::kXmlArchive);
        const std::string bytes = ReadBytes(file);

        const HotFolderLoadResult result = LoadHotFolders();
        EXPECT_EQ(result.registered, 1);
        ASSERT_TRUE(Loaded(L"Large"));
        EXPECT_EQ(ReadBytes(file), bytes);
        if (fits) {
            EXPECT_TRUE(result.errors.empty()) << Texts(result.errors).front();
            EXPECT_EQ(result.active, 1);
            EXPECT_TRUE(Loaded(L"Large")->Active);
            continue;
        }
        // The expected text is taken straight from SettingsFitHeaders, which shows that both the
        // direct check and the load pass its message on unchanged.
        std::string expected;
        ASSERT_FALSE(Image::SettingsFitHeaders(design.JobSettings, shortest, expected));
        EXPECT_EQ(message, expected);
        EXPECT_EQ(Texts(result.errors), std::vector<std::string>{"Error in Feedwell Folder \"Large\":\n\t" + expected});
        EXPECT_EQ(result.active, 0);
        EXPECT_FALSE(Loaded(L"Large")->Active);
    }
}

TEST_F(FeedwellLoadTest, AFolderTheClientRefusesStaysOutAndIsReportedByItsFile)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);
    const fs::path file = Write(Folder("Shirts", "USB_SN:5"), GetHotFolderDir(true) / "Shirts.qvhf",
                                SerializationHelper::kXmlArchive);
    // A factory that yields no job makes the queue's client refuse the folder although its record
    // is valid. TearDown removes the factory again.
    SetHotFolderPrototypeFactory([] { return Queue::JobPtr(); });
    const HotFolderLoadResult result = LoadHotFolders();
    EXPECT_EQ(Texts(result.errors),
              std::vector<std::string>{"Error adding Feedwell Folder for \"" + file.string() + "\""});
    EXPECT_EQ(result.active, 0);
    // Unlike a folder that fails its check, a refused one is not kept as inactive. Its save file
    // stays, so a later start can try again.
    EXPECT_TRUE(GetHotFolderMap().empty());
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(FeedwellLoadTest, NoSaveFileNoFolderAndNoError)
{
    const HotFolderLoadResult result = LoadHotFolders();
    EXPECT_TRUE(result.errors.empty());
    EXPECT_EQ(result.active, 0);
    // Nothing in the set-up creates `old`, so finding it here would mean that merely looking for
    // fallback files had made the folder.
    EXPECT_FALSE(fs::exists(dir / "old"));
}

TEST_F(FeedwellLoadTest, TheSavedFolderOfACrashedJobsInputIsFoundThroughLinks)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);
    QVHFConfig folder = Folder("Shirts", "USB_SN:5");
    // `in/..` leads back to `Shirts`, so the watched folder is the one the link made below points
    // to.
    folder.Root = dir / "Shirts" / "in" / "..";   // stored loosely
    Write(Folder("Caps", "USB_SN:5"), GetHotFolderDir(true) / "Caps.qvhf", SerializationHelper::kXmlArchive);
    const fs::path file = Write(folder, GetHotFolderDir(true) / "Shirts.qvhf", SerializationHelper::kXmlArchive);
    fs::create_directory_symlink(dir / "Shirts", dir / "link");
    QVHFConfig found;
    fs::path from;
    // Works from the save files alone, as nothing has been loaded in this test. The image was
    // never written either, so a match has to come from resolving its folder and cannot depend on
    // the input still being there.
    ASSERT_TRUE(FindHotFolderOfInput(dir / "link" / "tee.png", found, &from));
    EXPECT_TRUE(found.Name == L"Shirts");
    EXPECT_EQ(from, file);
    EXPECT_FALSE(FindHotFolderOfInput(dir / "elsewhere" / "tee.png", found));
    EXPECT_TRUE(SameFolder(dir / "link/", dir / "Shirts" / "in" / ".."));
    EXPECT_FALSE(SameFolder(dir / "link", dir / "Caps"));
}

// Dropped files in two loaded folders: one printed by the PGM dump
// printer, one sent to a fake swath printer on loopback.
TEST_F(FeedwellLoadTest, DroppedFilesReachThePgmDumpPrinterAndTheFakeSwathPrinter)
{
    AddPrinter("USB_SN:5", "Dumps", PrinterDirectory::kUSB);

    std::mutex lock;
    std::vector<std::string> received;
    // Declared after the mutex and the list that its handler captures by reference, so it is
    // destroyed before them.
    FakeNet::FakePrinter fake;
    fake.SetHandler([&](FakeNet::Connection& c) {
        // The stream is read before the lock is taken, so a slow connection does not hold up the
        // test's own look at the list.
        std::string all = c.ReadAll(3000);
        std::lock_guard<std::mutex> hold(lock);
        received.push_back(all);
    });
    LinkwellSettings l = linkwell;
    l.port = fake.Port();
    SetLinkwellSettings(l);
    Zentro::BackendSettings b = backend;
    b.keepAliveIntervalMs = 100;
    Zentro::SetBackendSettings(b);
    AddPrinter("IP_SN:77", "Press", PrinterDirectory::kEthernet);
    // AddPrinter has just given this ID a PGM back-end. The swath printer on loopback takes its
    // place before the folders are loaded.
    services->Add("IP_SN:77", "Stellan KT40 Printer",
                  std::make_shared<Zentro::SwathFilePrinter>("Press", "IP_SN:77", Zentro::ZentroPrinter::kEthernet,
                                                             "127.0.0.1", "KT40"));
    Write(Folder("Dumps", "USB_SN:5"), GetHotFolderDir(true) / "Dumps.qvhf", SerializationHelper::kXmlArchive);
    Write(Folder("Press", "IP_SN:77"), GetHotFolderDir(true) / "Press.qvhf", SerializationHelper::kXmlArchive);

    // The dumps go beside the job's output (the bare job name).
    const fs::path dumps = dir / "dumps";
    // A named object, so that its effect lasts to the end of the test. A temporary would be gone
    // after this line, long before the first dump is written.
    const InFolder inDumps(dumps);

    auto seen = std::make_shared<AddedJobs>();
    seen->SetSelf(seen);
    // Added before the load, so that no job can enter the queue unseen.
    Queue::GetManager().AddReceiver(seen, 0xFF);
    const HotFolderLoadResult result = LoadHotFolders();
    ASSERT_TRUE(result.errors.empty()) << FormatHotFolderMessage(result.errors.front());
    ASSERT_EQ(result.active, 2);

    WriteImage(dir / "a.png", 200, 100, 100);
    WriteImage(dir / "b.png", 200, 100, 100);
    // The image is written in full outside the watched folder and then renamed into it. Within one
    // filesystem a rename is a single step, so the watcher cannot pick up half a file.
    fs::rename(dir / "a.png", dir / "Dumps" / "in" / "tee.png");
    fs::rename(dir / "b.png", dir / "Press" / "in" / "cap.png");

    EXPECT_TRUE(WaitUntil([&] {
        const auto jobs = seen->Jobs();
        // Without the count, the loop below would accept an empty list and the wait would end
        // before a job was added.
        if (jobs.size() < 2)
            return false;
        for (const auto& j : jobs)
            if (j->GetState() != Job::Finished)
                return false;
        return true;
    })) << seen->Jobs().size();
    Queue::GetManager().RemoveReceiver(seen);
    for (const auto& j : seen->Jobs()) {
        auto job = std::dynamic_pointer_cast<PrintJob>(j);
        ASSERT_TRUE(job);
        // Finished only says that a job has ended, so its result is checked separately, with the
        // job's log lines shown on failure.
        EXPECT_EQ(job->GetResult(), Job::Success) << AllLines(*job);
    }
    // The dump printer's planes and the swath printer's stream.
    bool dumped = false;
    for (fs::directory_iterator it(dumps), end; it != end; ++it)
        dumped = dumped || it->path().extension() == ".pgm";
    EXPECT_TRUE(dumped);
    // The start-job frame names the job after its input ("cap_<time>").
    const auto started = [](const std::string& r) {
        // The length is tested first, as `back()` needs a non-empty string and the name takes
        // bytes 5 to 8. The cast matters where char is signed: the byte 0xFF would then read as -1
        // and never equal 255.
        return r.size() > 8 && static_cast<unsigned char>(r[0]) == 255 && r.compare(5, 4, "cap_") == 0 &&
               r.back() == '\xFE';
    };
    // One matching stream is enough, and other connections to the fake printer are let pass. The
    // lock is taken anew on each try, so the handler can add streams in between.
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard<std::mutex> hold(lock);
        for (const auto& r : received)
            if (started(r))
                return true;
        return false;
    }, 30)) << [&] {
        // Runs only if the wait fails, and lists each stream's length with at most its first 16
        // bytes.
        std::lock_guard<std::mutex> hold(lock);
        std::string seenText;
        for (const auto& r : received)
            seenText += std::to_string(r.size()) + ":" + r.substr(0, 16) + " ";
        return seenText;
    }();
    // Waited for on its own, because a job can be finished before its input has been moved.
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "Dumps" / "done" / "tee.png"); }, 30));
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "Press" / "done" / "cap.png"); }, 30));
}

} // namespace feedwell_load_test

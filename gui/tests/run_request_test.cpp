/*
 * Drives SubmitRunRequest with real settings files in temporary folders and a host that records
 * calls instead of touching windows. The settings file decides whether the image is opened for
 * editing or queued as a job, and the tests compare the host's calls in order. What happens to the
 * files depends on the outcome and on whether they lie in one of the host's spool folders, so the
 * disk is checked as well.
 */
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "gui/design/run_request.h"
#include "image/headimage.h"

// This file's own names: test files are compiled together in batches.
namespace run_request_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

// Makes a uniquely named folder and removes it with its contents at the end of the scope, so files
// that a request leaves in place go too.
struct TempFolder {
    fs::path path;
    TempFolder() : path(fs::temp_directory_path() / fs::unique_path("run-request-%%%%-%%%%")) { fs::create_directories(path); }
    ~TempFolder() { fs::remove_all(path); }
};

// Answers the request's questions from fields a test sets beforehand, and logs its actions in
// calls as text, in the order made. Questions leave no entry there; the save prompt is counted in
// confirms instead.
struct FakeHost : RunRequestHost {
    bool fromRun = false, item = false, transfer = true, modified = false;
    // ConfirmSaveDesign returns confirm as it stands; SavePromptRules sets 5101 and gets a
    // cancelled request.
    int confirm = 5104, confirms = 0;
    std::vector<std::string> calls;
    std::vector<std::string> spool;
    bool queueOk = true;
    ZentroJobSettings applied;

    bool IsFromRunRequest() const override { return fromRun; }
    bool HasItem() const override { return item; }
    bool TransferDataFromWindow() override { return transfer; }
    bool IsDesignModified() const override { return modified; }
    int ConfirmSaveDesign() override
    {
        ++confirms;
        return confirm;
    }
    void NewDesign() override { calls.push_back("new"); }
    void SetFromRunRequest(bool on) override { calls.push_back(on ? "from run" : "not from run"); }
    void ApplySettings(const ZentroJobSettings& s) override
    {
        applied = s;
        calls.push_back("settings");
    }
    void SetPlaceFromSettings() override { calls.push_back("place from settings"); }
    bool OpenImage(const std::string& p) override
    {
        // Only the file name is logged: the folder's name is random and could not stand in a fixed
        // list of expected calls.
        calls.push_back("open " + fs::path(p).filename().string());
        return true;
    }
    void SelectImageBackground(int h) override { calls.push_back("background " + std::to_string(h)); }
    void Raise() override { calls.push_back("raise"); }
    void ShowQueueWindow() override { calls.push_back("queue window"); }
    bool QueueRunRequestJob(const std::string& p, const ZentroJobSettings&) override
    {
        calls.push_back("job " + fs::path(p).filename().string());
        return queueOk;
    }
    std::vector<std::string> SpoolFolders() const override { return spool; }
};

// Returns void because ASSERT_TRUE needs it. A failed save ends this helper only, and the test
// goes on to its own checks.
void WriteSettings(const fs::path& path, bool edit)
{
    // ImageBackground is the number that comes back as "background 1" in the editing test.
    ZentroJobSettings s;
    s.NeedsEditing = edit;
    s.ImageBackground = 1;
    ASSERT_TRUE(s.Save(path.string(), SerializationHelper::kXmlArchive));
}

// A settings file of exactly `size` bytes (its carried "MediaType" grown),
// for a converter printer (whose files hold no settings, so that any size
// prints).
void WriteSettingsOfSize(const fs::path& path, std::uint64_t size)
{
    ZentroJobSettings s;
    s.BaseModel = "Z7400";
    ASSERT_TRUE(s.Save(path.string(), SerializationHelper::kXmlArchive));
    // The first save measures the file, then each 'x' adds one byte: a file of 1000 bytes and a
    // size of 262144 need 261144 of them. The size must not be below the first measure, or the
    // unsigned difference wraps. The last assertion checks the sum.
    s.MediaType.assign(std::size_t(size - fs::file_size(path)), 'x');
    ASSERT_TRUE(s.Save(path.string(), SerializationHelper::kXmlArchive));
    ASSERT_EQ(fs::file_size(path), size);
}

} // namespace

TEST(RunRequest, EditingOpensTheImageAndRaises)
{
    TempFolder spool;
    FakeHost host;
    host.spool = {spool.path.string()};
    const fs::path image = spool.path / "in.png", settings = spool.path / "in.qvs";
    std::ofstream(image.string()) << "x";
    WriteSettings(settings, true);
    std::string error;
    EXPECT_EQ(SubmitRunRequest(host, image.string(), settings.string(), error), RunRequestStatus::Done);
    // The whole list is compared, so an added, missing or reordered step fails the test.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"new", "from run", "settings", "place from settings",
                                                   "open in.png", "background 1", "raise"}));
    EXPECT_FALSE(fs::exists(settings)) << "the spooled settings file is deleted";
    EXPECT_TRUE(fs::exists(image));
    // The host has no item, no changes and no earlier request on screen, so there is nothing to
    // ask about.
    EXPECT_EQ(host.confirms, 0);
}

TEST(RunRequest, PrintingQueuesAJob)
{
    TempFolder spool;
    FakeHost host;
    host.spool = {spool.path.string()};
    const fs::path image = spool.path / "in.png", settings = spool.path / "in.qvs";
    // The image is not created here: the fake host logs just its name, and the request is still
    // Done.
    WriteSettings(settings, false);
    std::string error;
    EXPECT_EQ(SubmitRunRequest(host, image.string(), settings.string(), error), RunRequestStatus::Done);
    EXPECT_EQ(host.calls, (std::vector<std::string>{"queue window", "job in.png"}));
}

TEST(RunRequest, UnreadableSettingsDeleteOnlySpooledFiles)
{
    // Only the first folder is listed as a spool folder. The same unreadable content is used in
    // both, so the place of the files alone decides whether they are deleted.
    TempFolder spool, user;
    FakeHost host;
    host.spool = {spool.path.string()};
    // Spooled: both files go.
    fs::path image = spool.path / "in.png", settings = spool.path / "bad.qvs";
    std::ofstream(image.string()) << "x";
    std::ofstream(settings.string()) << "not an archive";
    std::string error;
    EXPECT_EQ(SubmitRunRequest(host, image.string(), settings.string(), error), RunRequestStatus::Failed);
    EXPECT_EQ(error, "Error reading settings file");
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(settings));
    // A user's files named on a command line stay.
    image = user.path / "mine.png";
    settings = user.path / "mine.qvs";
    std::ofstream(image.string()) << "x";
    std::ofstream(settings.string()) << "not an archive";
    EXPECT_EQ(SubmitRunRequest(host, image.string(), settings.string(), error), RunRequestStatus::Failed);
    EXPECT_TRUE(fs::exists(image));
    EXPECT_TRUE(fs::exists(settings));
    // A folder as settings file fails without a hang.
    EXPECT_EQ(SubmitRunRequest(host, image.string(), user.path.string(), error), RunRequestStatus::Failed);
    // A settings file is read within its bound: at the bound it prints, a
    // byte beyond it is refused naming the file and the bound.
    const fs::path atBound = user.path / "at.qvs", beyond = user.path / "beyond.qvs";
    // The bound is 256 KiB, so the two files have 262144 and 262145 bytes.
    WriteSettingsOfSize(atBound, ZentroJobSettings::kMaxFileSize);
    WriteSettingsOfSize(beyond, ZentroJobSettings::kMaxFileSize + 1);
    EXPECT_EQ(SubmitRunRequest(host, image.string(), atBound.string(), error), RunRequestStatus::Done) << error;
    EXPECT_EQ(SubmitRunRequest(host, image.string(), beyond.string(), error), RunRequestStatus::Failed);
    EXPECT_EQ(error, "Error reading settings file \"" + beyond.string() + "\": the file is larger than 256 KiB");
}

// A request to print at once whose settings the headers of the job's layer
// files cannot hold fails before the queue window, with the message, its
// spooled files deleted; a byte within the room prints. Settings for a
// converter printer, a ready print file and a request to edit are not
// measured.
TEST(RunRequest, SettingsTheLayerHeadersCannotHoldFailBeforeTheQueueWindow)
{
    struct Case {
        const char* name;
        const char* model;
        const char* image;
        bool edit;
        std::size_t headerBytes;   // as measured with the job's name
        RunRequestStatus status;
    };
    // A count equal to the block already fails, so block - 1 is the largest that fits. The exempt
    // rows use twice the block, so that they can pass only by not being measured.
    const std::size_t block = Image::kLayerHeaderBlock;
    const Case cases[] = {
        {"a byte within", "KT40", "in.png", false, block - 1, RunRequestStatus::Done},
        {"a byte over", "KT40", "in.png", false, block, RunRequestStatus::Failed},
        {"for the converter printer", "Z7400", "in.png", false, 2 * block, RunRequestStatus::Done},
        {"a ready print file", "KT40", "in.prn", false, 2 * block, RunRequestStatus::Done},
        {"opened for editing", "KT40", "in.png", true, 2 * block, RunRequestStatus::Done},
    };
    // Each row gets its own folder and host, so the calls and files of one row cannot pass for
    // those of another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder spool;
        FakeHost host;
        host.spool = {spool.path.string()};
        const fs::path image = spool.path / c.image, settingsFile = spool.path / "in.qvs";
        std::ofstream(image.string()) << "x";
        ZentroJobSettings s;
        s.NeedsEditing = c.edit;
        s.BaseModel = c.model;
        // Measured as read back (a saved file carries the version of the
        // program that wrote it).
        ASSERT_TRUE(s.Save(settingsFile.string(), SerializationHelper::kXmlArchive));
        ASSERT_TRUE(s.LoadWithin(settingsFile.string()));
        // The padding is the wanted count less what the settings measure now: for 4000 wanted and
        // 900 measured, 3100 letters. The present count must not exceed the wanted one, or the
        // unsigned difference wraps.
        s.MediaType.assign(c.headerBytes - Image::MeasureHeaderRoom(s, kRunRequestJobName).headerBytes, 'x');
        // Saved and read once more so that the count asserted below is that of the file the
        // request will read, not only of the object in memory.
        ASSERT_TRUE(s.Save(settingsFile.string(), SerializationHelper::kXmlArchive));
        ASSERT_TRUE(s.LoadWithin(settingsFile.string()));
        ASSERT_EQ(Image::MeasureHeaderRoom(s, kRunRequestJobName).headerBytes, c.headerBytes);
        std::string error;
        EXPECT_EQ(SubmitRunRequest(host, image.string(), settingsFile.string(), error), c.status) << error;
        // Holds for each row, done or failed, because the settings file lies in the spool folder.
        EXPECT_FALSE(fs::exists(settingsFile));
        if (c.status == RunRequestStatus::Done) {
            EXPECT_TRUE(error.empty()) << error;
            EXPECT_TRUE(fs::exists(image));
            // The editing row makes other calls; their order is checked in
            // EditingOpensTheImageAndRaises.
            if (!c.edit) {
                EXPECT_EQ(host.calls, (std::vector<std::string>{"queue window", std::string("job ") + c.image}));
            }
            continue;
        }
        std::string expected;
        // The expected message is taken from the check itself, so its wording is not repeated
        // here.
        ASSERT_FALSE(Image::SettingsFitHeaders(s, kRunRequestJobName, expected));
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(host.calls.empty()) << "no queue window, no job";
        EXPECT_FALSE(fs::exists(image)) << "the spooled image is deleted";
    }
}

TEST(RunRequest, SpoolFolderChecks)
{
    TempFolder spool, other;
    // One folder deeper than the spool folder, to show that files in its subfolders count as
    // inside.
    const fs::path inside = spool.path / "sub" / "f";
    fs::create_directories(inside.parent_path());
    std::ofstream(inside.string()) << "x";
    const fs::path outside = other.path / "f";
    std::ofstream(outside.string()) << "x";
    const std::vector<std::string> folders{spool.path.string()};
    EXPECT_TRUE(IsInSpoolFolder(inside.string(), folders));
    EXPECT_FALSE(IsInSpoolFolder(outside.string(), folders));
    // This path begins with the spool folder's own text, yet ".." leads out of it to the other
    // folder's file. Comparing the text alone would accept it.
    EXPECT_FALSE(IsInSpoolFolder((spool.path / ".." / other.path.filename() / "f").string(), folders));
    const fs::path link = spool.path / "link";
    // The link itself lies in the spool folder and its target is a real file outside, so the
    // refusals below are not due to a missing file.
    fs::create_symlink(outside, link);
    EXPECT_FALSE(IsInSpoolFolder(link.string(), folders)) << "a link is never followed";
    EXPECT_FALSE(DeleteSpoolFile(link.string(), folders));
    EXPECT_TRUE(fs::exists(outside));
    // A sibling folder whose name starts like the spool folder is outside.
    const fs::path sibling = spool.path.string() + "x";
    // For a spool folder /tmp/a this is /tmp/ax: the text matches up to the end of the spool path,
    // but no separator follows.
    fs::create_directories(sibling);
    std::ofstream((sibling / "f").string()) << "x";
    EXPECT_FALSE(IsInSpoolFolder((sibling / "f").string(), folders));
    // The sibling lies beside the spool folder, so the destructor of TempFolder does not reach it.
    fs::remove_all(sibling);
}

TEST(RunRequest, SavePromptRules)
{
    TempFolder spool;
    FakeHost host;
    host.spool = {spool.path.string()};
    const fs::path settings = spool.path / "s.qvs";
    std::string error;
    // A second request while the first one's design is on screen asks.
    host.fromRun = true;
    host.confirm = 5101;
    // One settings file serves both requests: the cancelled one must leave it in place, or the
    // second would have nothing to read.
    WriteSettings(settings, true);
    EXPECT_EQ(SubmitRunRequest(host, "x.png", settings.string(), error), RunRequestStatus::Cancelled);
    EXPECT_EQ(host.confirms, 1);
    EXPECT_TRUE(fs::exists(settings)) << "a cancelled request leaves its files";
    // An unchanged design with an image asks nothing.
    host.fromRun = false;
    // The design now counts as the user's own, with an image but no changes, as modified is still
    // false.
    host.item = true;
    host.confirm = 5104;
    EXPECT_EQ(SubmitRunRequest(host, "x.png", settings.string(), error), RunRequestStatus::Done);
    // The count runs on over both requests, so 1 is the prompt of the first and the second added
    // none.
    EXPECT_EQ(host.confirms, 1);
}

} // namespace run_request_test

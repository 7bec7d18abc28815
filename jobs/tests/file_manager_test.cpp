/*
 * Exercises File and Directory handles against real files in a scratch folder that the fixture
 * makes before each test and deletes after it. A test puts files on disk, names them through
 * handles, and compares what a handle reports with what the disk holds. Holding and locking decide
 * much of the outcome: whether a rename reaches the disk, and whether a second handle on the same
 * path may open, create or overwrite it. Two handles on one path thus stand for two competing
 * users.
 */
#include "jobs/file_manager.h"

#include <fstream>
#include <sstream>
#include <vector>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/vector.hpp>
#include <gtest/gtest.h>

#include "core/archives.h"

// This file's own names: test files are compiled together in batches.
namespace file_manager_test {

namespace fs = boost::filesystem;
using namespace Velbrook::FileManager;

namespace {

class FileManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / fs::unique_path("fm-test-%%%%%%%%");
        fs::create_directories(root_);
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(root_, ec);
    }
    void Write(const fs::path& p, const std::string& text)
    {
        fs::create_directories(p.parent_path());
        std::ofstream(p.string(), std::ios::binary) << text;
    }
    std::string Read(const fs::path& p)
    {
        // A file that cannot be opened gives an empty string, so comparing with a non-empty text
        // also proves that the file exists.
        std::ifstream in(p.string(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path root_;
};

TEST_F(FileManagerTest, EmptyHandle)
{
    File f;
    EXPECT_TRUE(f.GetPath().empty());
    EXPECT_EQ(f.GetType(), EntryType::File);
    EXPECT_FALSE(f.Remove());
    EXPECT_FALSE(f.Open("rb"));
}

TEST_F(FileManagerTest, AccessorsAndRelativePath)
{
    const fs::path cwd = fs::current_path();
    // The handle is made while root_ is the working folder. The old folder is back before the
    // checks, so they pass only if the path became absolute at construction.
    fs::current_path(root_);
    File rel("sub/a.tar.gz");
    fs::current_path(cwd);
    EXPECT_EQ(rel.GetPath(), root_ / "sub/a.tar.gz");
    EXPECT_EQ(rel.GetFilename(), "a.tar.gz");
    // Only the last suffix is split off: a.tar.gz gives the stem a.tar and the extension gz,
    // without the dot that boost's own extension() keeps.
    EXPECT_EQ(rel.GetStem(), "a.tar");
    EXPECT_EQ(rel.GetExtension(), "gz");
    EXPECT_EQ(rel.GetParentPath(), root_ / "sub");
}

TEST_F(FileManagerTest, CaseSensitivePathsAreDistinctRecords)
{
    File a(root_ / "Name.txt");
    File b(root_ / "name.txt");
    ASSERT_TRUE(a.Open("w"));
    // Different records: the lock of one does not block the other.
    EXPECT_TRUE(b.Open("w"));
    EXPECT_NE(a.GetPath(), b.GetPath());
}

TEST_F(FileManagerTest, KindIsFixedByFirstNaming)
{
    Directory d(root_ / "k" / "folder");
    // The path is already named as a directory, so asking for a File does not change its type.
    // Below, k was named only as the parent of folder, and that too makes it a directory.
    File f(root_ / "k" / "folder");
    EXPECT_EQ(f.GetType(), EntryType::Directory);
    File parent(root_ / "k");
    EXPECT_EQ(parent.GetType(), EntryType::Directory);
}

TEST_F(FileManagerTest, OpenLocksAgainstOtherHandles)
{
    File a(root_ / "x" / "locked.txt");
    auto s = a.Open("w");
    ASSERT_TRUE(s);
    EXPECT_TRUE(fs::is_directory(root_ / "x"));
    EXPECT_TRUE(a.IsHeld());
    File b(root_ / "x" / "locked.txt");
    EXPECT_FALSE(b.Open("rb"));
    EXPECT_FALSE(b.Create());
    EXPECT_TRUE(a.SetLocked(false));
    EXPECT_TRUE(static_cast<bool>(b.Open("rb")));
    {
        File c(root_ / "x" / "other.txt");
        ASSERT_TRUE(c.Open("w"));
        // Copying takes over neither the hold nor the lock. d is refused like any other user of
        // the path, although the stream from c.Open is already gone: the lock belongs to the
        // handle.
        File d(c);
        EXPECT_FALSE(d.IsHeld());
        EXPECT_FALSE(d.Open("rb"));
    }
    File e(root_ / "x" / "other.txt");   // c was destroyed: the lock is free
    EXPECT_TRUE(static_cast<bool>(e.Open("rb")));
}

TEST_F(FileManagerTest, RenameWithinFolderOnly)
{
    Write(root_ / "r" / "a.txt", "A");
    File f(root_ / "r" / "a.txt");
    f.SetHeld(true);
    // A target in another folder is refused even with Overwrite. A bare name, as below, is taken
    // relative to the file's own folder.
    EXPECT_FALSE(f.Rename(root_ / "elsewhere" / "b.txt", Overwrite));
    EXPECT_TRUE(fs::exists(root_ / "r" / "a.txt"));
    EXPECT_TRUE(f.Rename("b.txt", FailIfExists));
    EXPECT_EQ(f.GetPath(), root_ / "r" / "b.txt");
    EXPECT_EQ(Read(root_ / "r" / "b.txt"), "A");
    EXPECT_FALSE(fs::exists(root_ / "r" / "a.txt"));
}

TEST_F(FileManagerTest, RenameModes)
{
    struct Case {
        RenameMode mode;
        bool expect;
        const char* result;   // the file's name afterwards
        const char* targetText;   // content of b.txt afterwards
    };
    // The target b.txt exists in each case. Overwrite replaces its B with A, Unique counts past
    // the taken b-1.txt to b-2.txt, and FailIfExists leaves both files alone.
    const Case cases[] = {
        {Overwrite, true, "b.txt", "A"},
        {Unique, true, "b-2.txt", "B"},
        {FailIfExists, false, "a.txt", "B"},
    };
    for (const Case& c : cases) {
        const fs::path dir = root_ / ("m" + std::to_string(int(c.mode)));
        Write(dir / "a.txt", "A");
        Write(dir / "b.txt", "B");
        Write(dir / "b-1.txt", "B1");
        File f(dir / "a.txt");
        f.SetHeld(true);
        EXPECT_EQ(f.Rename("b.txt", c.mode), c.expect) << int(c.mode);
        EXPECT_EQ(f.GetFilename(), c.result) << int(c.mode);
        EXPECT_EQ(Read(dir / "b.txt"), c.targetText) << int(c.mode);
        EXPECT_EQ(Read(dir / "b-1.txt"), "B1");
        EXPECT_EQ(Read(f.GetPath()), "A");
    }
}

TEST_F(FileManagerTest, OverwriteRefusedWhileTargetLocked)
{
    Write(root_ / "a.txt", "A");
    File target(root_ / "b.txt");
    // The lock outlives the returned stream, so target still guards b.txt when f tries to replace
    // it.
    ASSERT_TRUE(target.Open("w"));
    File f(root_ / "a.txt");
    f.SetHeld(true);
    EXPECT_FALSE(f.Rename("b.txt", Overwrite));
    EXPECT_EQ(f.GetFilename(), "a.txt");
    EXPECT_TRUE(fs::exists(root_ / "a.txt"));
    EXPECT_FALSE(f.IsLocked());
}

TEST_F(FileManagerTest, RenameOntoOwnPathKeepsFile)
{
    Write(root_ / "same.txt", "S");
    File f(root_ / "same.txt");
    f.SetHeld(true);
    // Source and target are the same file here. Overwrite must not delete it as the old target,
    // Unique must not turn it into same-1.txt, and FailIfExists must not take it for a clash.
    for (RenameMode m : {Overwrite, Unique, FailIfExists}) {
        EXPECT_TRUE(f.Rename("same.txt", m));
        EXPECT_EQ(Read(root_ / "same.txt"), "S");
        EXPECT_EQ(f.GetFilename(), "same.txt");
    }
}

TEST_F(FileManagerTest, RenameOfHandleNotHeldChangesOnlyTheDatabase)
{
    Write(root_ / "n.txt", "N");
    File f(root_ / "n.txt");
    // Without SetHeld(true) the call still succeeds and the handle takes the new name, but the
    // file on disk keeps the old one. The other rename tests hold the file first for this reason.
    EXPECT_TRUE(f.Rename("m.txt", Overwrite));
    EXPECT_EQ(f.GetFilename(), "m.txt");
    EXPECT_TRUE(fs::exists(root_ / "n.txt"));
    EXPECT_FALSE(fs::exists(root_ / "m.txt"));
}

TEST_F(FileManagerTest, ExtensionAndSuffixRenames)
{
    Write(root_ / "e" / "pic.jpg", "J");
    File f(root_ / "e" / "pic.jpg");
    f.SetHeld(true);
    EXPECT_TRUE(f.ReplaceExtension("png", Overwrite));
    EXPECT_EQ(f.GetFilename(), "pic.png");
    // The suffix goes in before the extension, so pic.png becomes pic_done.png.
    EXPECT_TRUE(f.AddNameSuffix("_done", Overwrite));
    EXPECT_EQ(f.GetFilename(), "pic_done.png");
    EXPECT_TRUE(f.RenameKeepingExtension("final", Overwrite));
    EXPECT_EQ(f.GetFilename(), "final.png");
    EXPECT_EQ(Read(root_ / "e" / "final.png"), "J");
}

TEST_F(FileManagerTest, MoveToKeepsPlaceBelowHomeAndRefusesSameHome)
{
    Write(root_ / "in" / "a.jpg", "A");
    Directory in(root_ / "in");
    Directory done(root_ / "done");
    File f(root_ / "in" / "a.jpg");
    f.SetHeld(true);
    ASSERT_TRUE(f.MoveTo(done, false, Overwrite));
    EXPECT_EQ(f.GetPath(), root_ / "done" / "a.jpg");
    EXPECT_EQ(Read(root_ / "done" / "a.jpg"), "A");
    EXPECT_EQ(f.GetHomeFolder(), root_ / "done");
    // The move made done the file's home, so a second move there is refused, even with Overwrite.
    EXPECT_FALSE(f.MoveTo(done, false, Overwrite));

    // A copy made from a handle with a home remembers it and its place.
    File copy(f);
    EXPECT_EQ(copy.GetRecordedHome(), root_ / "done");
    EXPECT_EQ(copy.GetRecordedName(), fs::path("a.jpg"));
    copy.SetHeld(true);
    f.SetHeld(false);
    Directory other(root_ / "other");
    ASSERT_TRUE(copy.MoveTo(other, true, Overwrite));
    EXPECT_TRUE(fs::exists(root_ / "other" / "a.jpg"));
    // Relocate takes no target: it brings the file back to the home recorded when the copy was
    // made, which is done and not other.
    EXPECT_TRUE(copy.Relocate(Overwrite));
    EXPECT_EQ(copy.GetPath(), root_ / "done" / "a.jpg");
    EXPECT_TRUE(fs::exists(root_ / "done" / "a.jpg"));
}

TEST_F(FileManagerTest, MovingAHeldFolderCarriesHeldHandles)
{
    Write(root_ / "tree" / "sub" / "deep" / "x.txt", "X");
    Write(root_ / "tree" / "y.txt", "Y");
    Directory folder(root_ / "tree");
    ASSERT_TRUE(folder.Create());
    File x(root_ / "tree" / "sub" / "deep" / "x.txt");
    x.SetHeld(true);
    ASSERT_TRUE(x.SetLocked(true));
    File y(root_ / "tree" / "y.txt");   // not held: keeps its old path
    ASSERT_TRUE(folder.Rename("moved", FailIfExists));
    EXPECT_EQ(folder.GetPath(), root_ / "moved");
    // Only the moved folder's part of the path is exchanged, so sub/deep below it survives, and x
    // keeps its lock across the move.
    EXPECT_EQ(x.GetPath(), root_ / "moved" / "sub" / "deep" / "x.txt");
    EXPECT_TRUE(x.IsLocked());
    EXPECT_EQ(y.GetPath(), root_ / "tree" / "y.txt");
    EXPECT_EQ(Read(x.GetPath()), "X");
}

TEST_F(FileManagerTest, RemoveFileAndFolders)
{
    Write(root_ / "d" / "f.txt", "F");
    Directory d(root_ / "d");
    File f(root_ / "d" / "f.txt");
    // A folder that still has content is not emptied: Remove throws. Removing the file first lets
    // the last call succeed.
    EXPECT_THROW(d.Remove(), fs::filesystem_error);
    EXPECT_TRUE(f.Remove());
    EXPECT_FALSE(f.Remove());
    EXPECT_TRUE(d.Remove());
}

TEST_F(FileManagerTest, DirectoryCreate)
{
    Directory d(root_ / "a" / "b" / "c");
    EXPECT_TRUE(d.Create());
    EXPECT_TRUE(fs::is_directory(root_ / "a" / "b" / "c"));
    EXPECT_TRUE(d.IsHeld());
    Directory other(root_ / "a" / "b" / "c");
    // d has the lock from its own Create, so other is refused. That the folder exists is not the
    // reason: MovingAHeldFolderCarriesHeldHandles calls Create on an existing one and succeeds.
    EXPECT_FALSE(other.Create());
}

TEST_F(FileManagerTest, ArchiveRoundTrip)
{
    std::vector<File> files{File(root_ / "one.txt"), File(root_ / "two.txt")};
    Directory dir(root_ / "folder");
    ASSERT_TRUE(dir.Create());
    std::ostringstream os;
    {
        boost::archive::xml_oarchive oa(os);
        oa << boost::serialization::make_nvp("files", files);
        oa << boost::serialization::make_nvp("dir", dir);
    }
    EXPECT_NE(os.str().find("<Type>File</Type>"), std::string::npos);
    EXPECT_NE(os.str().find("<Type>Directory</Type>"), std::string::npos);
    std::vector<File> back;
    Directory dback;
    {
        std::istringstream is(os.str());
        Velbrook::SerializationHelper::XmlIArchive ia(is);
        ia >> boost::serialization::make_nvp("files", back);
        ia >> boost::serialization::make_nvp("dir", dback);
    }
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].GetPath(), root_ / "one.txt");
    EXPECT_EQ(back[1].GetPath(), root_ / "two.txt");
    EXPECT_EQ(dback.GetPath(), root_ / "folder");
    // Loading restores the path but neither hold nor lock, even though dir was locked when it was
    // saved and still is.
    EXPECT_FALSE(dback.IsHeld());
    EXPECT_FALSE(dback.IsLocked());
    EXPECT_TRUE(dir.IsLocked());
}

} // namespace

} // namespace file_manager_test

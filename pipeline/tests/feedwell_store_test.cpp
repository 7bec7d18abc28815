// The Feedwell folder store: save folders, save file names, atomic saves,
// the exact name look-up and the one prototype job.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"
#include "pipeline_test_support.h"
#include "printjob/print_job.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_store_test {

using namespace Velbrook;
using namespace PipelineTest;

namespace {

// Store state is reached through free functions and outlives a test, so it is reset both before
// and after each one; a folder, map entry or prototype left by one test would otherwise decide the
// next.
class FeedwellStoreTest : public ScratchFixture {
protected:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        ResetHotFolderStore();
        SetHotFolderBaseFolders(dir / "user", fs::path());
    }
    void TearDown() override
    {
        ResetHotFolderStore();
        // A factory may capture a test's local variables by reference. Clearing it here also
        // covers a test that an ASSERT ended early, so no later call reaches a dead variable.
        SetHotFolderPrototypeFactory(nullptr);
        ScratchFixture::TearDown();
    }
};

struct NameCase {
    const char* label;
    std::wstring name;
    std::string file;   // empty: only the general rules are checked
};

// The index keeps test names unique even if two labels match; labels must stay letters, digits or
// underscores, as GoogleTest requires. The first case becomes "0_Plain".
std::string NameCaseName(const ::testing::TestParamInfo<NameCase>& info)
{
    return std::to_string(info.index) + "_" + info.param.label;
}

class FeedwellFileNames : public FeedwellStoreTest, public ::testing::WithParamInterface<NameCase> {};

} // namespace

TEST_P(FeedwellFileNames, OneVisibleFileDirectlyInTheSaveFolder)
{
    const NameCase& c = GetParam();
    const std::string file = HotFolderFileName(c.name);
    if (!c.file.empty()) {
        EXPECT_EQ(file, c.file);
    }
    // size() counts bytes, not characters. 300 x's plus the five of ".qvhf" would make 305, so
    // such a name has to be shortened.
    EXPECT_LE(file.size(), 245u);
    EXPECT_NE(file[0], '.');
    EXPECT_EQ(file.find('/'), std::string::npos);
    EXPECT_EQ(file.substr(file.size() - 5), ".qvhf");
    // The name is saved and read back from that very file.
    QVHFConfig record;
    record.Name = c.name;
    record.Active = false;
    const fs::path path = GetHotFolderFileName(record);
    EXPECT_EQ(path.parent_path(), dir / "user" / "Feedwell Folders");
    std::string error;
    ASSERT_TRUE(SaveHotFolder(record, &error)) << error;
    const std::vector<fs::path> listed = ListHotFolderFiles(GetHotFolderDir(true));
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], path);
    QVHFConfig back;
    ASSERT_TRUE(ReadHotFolderFile(path, back));
    // For a shortened name the file name no longer holds all of it, so the full name can only come
    // back from the file's contents.
    EXPECT_TRUE(back.Name == c.name);
}

// A dot is escaped only at the front, which is why ".." gives "%2E." before the extension. A
// percent sign in a name becomes "%25", so the lone "%" of the empty name cannot clash with a real
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedwellFileNames,
    ::testing::Values(NameCase{"Plain", L"Shirts", "Shirts.qvhf"},
                      NameCase{"ExtensionKeptOld", L"Shirts.old", "Shirts.old.qvhf"},
                      NameCase{"ExtensionKeptNew", L"Shirts.new", "Shirts.new.qvhf"},
                      NameCase{"LeadingDot", L".x", "%2Ex.qvhf"},
                      NameCase{"Slash", L"a/b", "a%2Fb.qvhf"},
                      NameCase{"Percent", L"50%", "50%25.qvhf"},
                      NameCase{"ControlCharacters", L"tab\there\n", "tab%09here%0A.qvhf"},
                      NameCase{"Empty", L"", "%.qvhf"},
                      NameCase{"NonAscii100", std::wstring(100, L'\u00e9'), ""},
                      NameCase{"Long300", std::wstring(300, L'x'), ""},
                      NameCase{"LongNonAscii", std::wstring(200, L'\u4e2d'), ""},
                      NameCase{"DotDot", L"..", "%2E..qvhf"}),
    NameCaseName);

TEST_F(FeedwellStoreTest, DistinctNamesGiveDistinctFiles)
{
    // Each group is a likely collision: "a/b" escapes to "a%2Fb", so the literal "a%2Fb" must come
    // out differently; the two 300-character names differ only in the last one, so cutting alone
    // would merge them. 240 x's plus ".qvhf" are exactly 245 bytes, 241 are one over.
    const std::vector<std::wstring> names = {L"Shirts.old", L"Shirts.new", L"Shirts", L"shirts", L"a/b", L"a%2Fb",
                                             L"%2Ex", L".x", L"", L"%",
                                             std::wstring(300, L'x'), std::wstring(299, L'x') + L"y",
                                             std::wstring(222, L'x') + L"%~0123456789abcdef",
                                             std::wstring(241, L'x'), std::wstring(240, L'x')};
    std::set<std::string> files;
    for (const auto& name : names)
        files.insert(HotFolderFileName(name));
    EXPECT_EQ(files.size(), names.size());
}

TEST_F(FeedwellStoreTest, SaveFoldersPrimaryMadeFallbackBesideTheOlderDataFolderNeverMade)
{
    // Without an older installation the fallback is the primary itself.
    EXPECT_EQ(GetHotFolderDir(false), dir / "user" / "Feedwell Folders");
    // This has to come before the call with true, which makes the folder; it shows that asking
    // with false only works out the path.
    EXPECT_FALSE(fs::exists(dir / "user" / "Feedwell Folders"));
    EXPECT_EQ(GetHotFolderDir(true), dir / "user" / "Feedwell Folders");
    EXPECT_TRUE(fs::is_directory(dir / "user" / "Feedwell Folders"));

    SetHotFolderBaseFolders(dir / "user2", dir / "old" / "Tintora" / "data");
    EXPECT_EQ(GetHotFolderDir(false), dir / "old" / "Tintora" / "Feedwell Folders");
    EXPECT_FALSE(fs::exists(dir / "old"));
    // With a trailing slash, Boost's parent_path() of "data/" is "data" itself, so simply taking
    // the parent would put the fallback inside the data folder instead of beside it.
    SetHotFolderBaseFolders(dir / "user2", dir / "old" / "Tintora" / "data/");
    EXPECT_EQ(GetHotFolderDir(false), dir / "old" / "Tintora" / "Feedwell Folders");
}

TEST_F(FeedwellStoreTest, AFailedSaveKeepsTheOldFileAndSaysWhichFile)
{
    QVHFConfig record;
    record.Name = L"Shirts";
    record.Active = false;
    ASSERT_TRUE(SaveHotFolder(record));
    const fs::path file = GetHotFolderFileName(record);
    const std::string before = ReadBytes(file);

    // An unsaveable record (a positioning no file may hold) fails whole.
    QVHFConfig bad = record;
    bad.SetPositioning(77);
    std::string error;
    EXPECT_FALSE(SaveHotFolder(bad, &error));
    EXPECT_EQ(error, "Error writing Feedwell Folder save file \"" + file.string() + "\"");
    EXPECT_EQ(ReadBytes(file), before);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A folder in the way of the file.
    const fs::path blocked = GetHotFolderDir(true) / "Blocked.qvhf";
    fs::create_directories(blocked);
    record.Name = L"Blocked";
    EXPECT_FALSE(SaveHotFolder(record, &error));
    EXPECT_NE(error.find("Blocked.qvhf"), std::string::npos);
    // Boost's remove() deletes an empty directory too, so the refusal has to come from the store.
    EXPECT_FALSE(RemoveHotFolderFile(blocked));
    EXPECT_TRUE(fs::is_directory(blocked));
}

TEST_F(FeedwellStoreTest, OnlyFilesOfThePrimaryFolderAreRemoved)
{
    SetHotFolderBaseFolders(dir / "user", dir / "old" / "data");
    // Made by hand because the store does not create the fallback folder.
    fs::create_directories(GetHotFolderDir(false));
    const fs::path fallback = GetHotFolderDir(false) / "Shirts.qvhf";
    WriteBytes(fallback, "x");
    const fs::path primary = GetHotFolderDir(true) / "Shirts.qvhf";
    WriteBytes(primary, "x");
    // Both files have the same name and content, so only the folder they lie in can decide the
    // answer.
    EXPECT_FALSE(RemoveHotFolderFile(fallback));
    EXPECT_TRUE(fs::exists(fallback));
    EXPECT_TRUE(RemoveHotFolderFile(primary));
    EXPECT_FALSE(fs::exists(primary));
    EXPECT_FALSE(RemoveHotFolderFile(primary));
}

TEST_F(FeedwellStoreTest, FindByNameIsExact)
{
    QVHFConfig a, b;
    a.Name = L"Shirts";
    b.Name = L"Caps";
    // "Shirts" is stored under 4 and 9; the look-up has to answer with the entry at 4. The
    // addresses compared below show that the result points into the map and is not a copy.
    GetHotFolderMap()[4] = a;
    GetHotFolderMap()[2] = b;
    GetHotFolderMap()[9] = a;
    ASSERT_TRUE(FindHotFolderByName(L"Shirts"));
    EXPECT_EQ(FindHotFolderByName(L"Shirts"), &GetHotFolderMap()[4]);
    EXPECT_EQ(FindHotFolderByName(L"Caps"), &GetHotFolderMap()[2]);
    EXPECT_EQ(FindHotFolderByName(L"shirts"), nullptr);
    EXPECT_EQ(FindHotFolderByName(L"Shirts "), nullptr);
    EXPECT_EQ(FindHotFolderByName(L""), nullptr);
}

TEST_F(FeedwellStoreTest, ThePrototypeIsMadeOnceByTheInstalledFactory)
{
    int made = 0;
    SetHotFolderPrototypeFactory([&made] {
        ++made;
        auto job = std::make_shared<PrintJob>();
        job->SetSelf(job);
        return Queue::JobPtr(job);
    });
    Queue::JobPtr first, second;
    // Either thread may ask first, so both the single factory call and the shared result are
    // checked under a race. The join must precede the checks, since first and possibly made are
    // written in the other thread.
    std::thread t([&] { first = GetHotFolderPrototypeJob(); });
    second = GetHotFolderPrototypeJob();
    t.join();
    ASSERT_TRUE(first);
    EXPECT_EQ(first, second);
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(std::dynamic_pointer_cast<PrintJob>(first));

    // Without a factory: a plain print job.
    ResetHotFolderStore();
    SetHotFolderPrototypeFactory(nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<PrintJob>(GetHotFolderPrototypeJob()));
}

} // namespace feedwell_store_test

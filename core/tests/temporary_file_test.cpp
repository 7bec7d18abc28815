/*
 * Checks how temporary files and numbered files are created, named, protected and removed on a
 * POSIX system. Nearly all tests run in a fresh folder of their own, so they can plant files or
 * dangling links under names the code will try, then look at the disk to see that nothing taken
 * was opened, followed or overwritten. Environment changes go through a guard that undoes them.
 * The name generator's seed is shared by the whole process, so a test that fixes it has to reseed
 * it afterwards.
 */
#include "core/temporary_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/random/mersenne_twister.hpp>
#include <boost/random/uniform_int_distribution.hpp>

// This file's own names: test files are compiled together in batches.
namespace temporary_file_test {

namespace fs = boost::filesystem;
using Velbrook::CreateTemporaryFile;
using Velbrook::IncrementalFileNamer;
using Velbrook::TemporaryFile;

namespace {

class TempFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each % becomes a random hex digit, so test processes running at the same time get
        // different folders.
        folder = fs::temp_directory_path() / fs::unique_path("tmpfile-%%%%-%%%%-%%%%");
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        // The error_code overload doesn't throw, so a failed removal can't fail a test that has
        // passed. Links are removed themselves, not what they point to.
        fs::remove_all(folder, ec);
    }
    void Touch(const std::string& name, const std::string& content = "old")
    {
        // The unnamed stream is destroyed at the end of the statement, so the content is written
        // out before the caller goes on.
        std::ofstream(( folder / name).string()) << content;
    }
    // A file that can't be opened reads as an empty string, the same as an empty file.
    std::string Read(const fs::path& p)
    {
        std::ifstream in(p.string());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path folder;
};

// Sets or clears environment variables for one test and restores them.
class EnvironmentGuard
{
public:
    // A null value unsets the variable, which differs from setting it to an empty string.
    void Set(const char* name, const char* value)
    {
        Remember(name);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentGuard()
    {
        for (const auto& saved : m_saved) {
            if (saved.second.first)
                ::setenv(saved.first.c_str(), saved.second.second.c_str(), 1);
            else
                ::unsetenv(saved.first.c_str());
        }
    }

private:
    void Remember(const char* name)
    {
        // Only the first call for a name saves its value. TMPDIR, for example, is set twice in one
        // test, and saving again would restore the test's own folder instead of the original.
        if (m_saved.count(name))
            return;
        const char* v = std::getenv(name);
        // The flag tells an unset variable from an empty one. The value is copied because a later
        // setenv may invalidate the pointer from getenv.
        m_saved[name] = std::make_pair(v != nullptr, v ? std::string(v) : std::string());
    }
    std::map<std::string, std::pair<bool, std::string>> m_saved;
};

const std::regex kTemporaryName("velbrook[0-9a-f]{6}");

} // namespace

TEST_F(TempFolder, NamesArePrefixAndSixHexDigits)
{
    // The files stay on disk during the loop, so a repeated name would meet an existing file. The
    // set drops duplicates, so 20 entries mean 20 different paths.
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string path, mode;
        std::FILE* f = CreateTemporaryFile(false, folder.c_str(), "velbrook", false, &path, &mode);
        ASSERT_NE(nullptr, f);
        std::fclose(f);
        EXPECT_EQ("w+b", mode);
        fs::path p(path);
        EXPECT_EQ(folder, p.parent_path());
        EXPECT_TRUE(std::regex_match(p.filename().string(), kTemporaryName)) << path;
        seen.insert(path);
        struct stat st;
        ASSERT_EQ(0, ::stat(path.c_str(), &st));
        // The mask drops the file type bits and leaves the permissions: read and write for the
        // owner, nothing for others.
        EXPECT_EQ(0600u, st.st_mode & 0777u);
    }
    EXPECT_EQ(20u, seen.size());
}

TEST_F(TempFolder, FolderAndPrefixJoinedWithTheFolderSeparator)
{
    std::string path;
    std::string withSlash = folder.string() + "/";
    std::FILE* f = CreateTemporaryFile(false, withSlash.c_str(), "velbrook", false, &path);
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    EXPECT_EQ(withSlash, path.substr(0, withSlash.size()));
    EXPECT_EQ(std::string::npos, path.find("//"));
}

TEST_F(TempFolder, TakenNameIsNeverOpened)
{
    // Foresee the first two names, and put a file under the first one.
    const std::uint32_t seed = 12345;
    // Engine, range and format must match those used for the real names, so that these two draws
    // are the names tried first. The range ends at 0xFFFFFF, the largest value that fits six hex
    // digits.
    boost::random::mt19937 engine(seed);
    boost::random::uniform_int_distribution<std::uint32_t> dist(0, 0xFFFFFF);
    char first[16], second[16];
    std::snprintf(first, sizeof(first), "%06x", static_cast<unsigned>(dist(engine)));
    std::snprintf(second, sizeof(second), "%06x", static_cast<unsigned>(dist(engine)));
    Touch(std::string("velbrook") + first, "precious");
    // A link under the second name must not be followed either.
    fs::path target = folder / "target";
    // The target doesn't exist, so an open that followed the link would create it. That is what
    // the check on the target detects.
    fs::create_symlink(target, folder / (std::string("velbrook") + second));

    // Restarts the sequence just before the call; any other draw in between would shift the
    // foreseen names.
    Velbrook::Detail::SeedTemporaryNames(seed);
    std::string path;
    std::FILE* f = CreateTemporaryFile(false, folder.c_str(), "velbrook", false, &path);
    ASSERT_NE(nullptr, f);
    std::fclose(f);
    EXPECT_NE(folder / (std::string("velbrook") + first), fs::path(path));
    EXPECT_NE(folder / (std::string("velbrook") + second), fs::path(path));
    EXPECT_EQ("precious", Read(folder / (std::string("velbrook") + first)));
    EXPECT_FALSE(fs::exists(target));
    // Back to unforeseeable names for the rest of the process.
    Velbrook::Detail::SeedTemporaryNames(static_cast<std::uint32_t>(::getpid() * 2654435761u));
}

TEST_F(TempFolder, MissingFolderGivesNull)
{
    std::string path = "untouched";
    EXPECT_EQ(nullptr, CreateTemporaryFile(false, (folder / "missing").c_str(), "velbrook", true, &path));
    // The output path is written only on success.
    EXPECT_EQ("untouched", path);
}

TEST_F(TempFolder, FindTemporaryDirectoryTakesTheFirstUsableCandidate)
{
    EnvironmentGuard env;
    // Clears the other candidates first, so that a value inherited from the caller's environment
    // can't be chosen.
    env.Set("TMP", nullptr);
    env.Set("TEMP", nullptr);
    env.Set("TEMPDIR", nullptr);
    env.Set("TMPDIR", folder.c_str());
    EXPECT_EQ(folder.string(), Velbrook::FindTemporaryDirectory());

    // The system's folder does not exist: TMP is next.
    fs::path other = folder / "other";
    fs::create_directory(other);
    env.Set("TMPDIR", (folder / "missing").c_str());
    env.Set("TMP", other.c_str());
    EXPECT_EQ(other.string(), Velbrook::FindTemporaryDirectory());

    // Nothing usable but /tmp.
    env.Set("TMP", (folder / "missing2").c_str());
    env.Set("TEMP", (folder / "missing3").c_str());
    EXPECT_EQ("/tmp", Velbrook::FindTemporaryDirectory());

    // The probes leave nothing behind.
    EXPECT_TRUE(fs::is_empty(other));
}

TEST(TemporaryDirectoryTest, DeterminedOnce)
{
    std::string first = Velbrook::GetTemporaryDirectory();
    EXPECT_FALSE(first.empty());
    EXPECT_EQ(first, Velbrook::GetTemporaryDirectory());
}

TEST_F(TempFolder, DeleteOnCloseFileHasNoNameAndWorks)
{
    TemporaryFile t(false, "velbrook", folder.c_str());
    ASSERT_NE(nullptr, t.GetFile());
    EXPECT_EQ("w+bD", t.GetMode());
    EXPECT_FALSE(t.IsByPath());
    EXPECT_TRUE(std::regex_match(fs::path(t.GetPath()).filename().string(), kTemporaryName));
    // The name is already gone while the stream is still open: POSIX keeps an unlinked file's data
    // until its last descriptor is closed. GetPath still reports the name it had.
    EXPECT_FALSE(fs::exists(t.GetPath()));
    EXPECT_TRUE(fs::is_empty(folder));

    std::FILE* f = t.GetFile();
    std::fputs("scratch", f);
    // An update stream needs a repositioning call between writing and reading.
    std::rewind(f);
    char buffer[16] = { 0 };
    ASSERT_NE(nullptr, std::fgets(buffer, sizeof(buffer), f));
    EXPECT_STREQ("scratch", buffer);
    t.Close();
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(TempFolder, ByPathFileIsRemovedByCloseOnly)
{
    std::string kept;
    {
        TemporaryFile t(true, "velbrook", folder.c_str());
        ASSERT_NE(nullptr, t.GetFile());
        EXPECT_EQ("w+b", t.GetMode());
        EXPECT_TRUE(fs::exists(t.GetPath()));
        std::fputs("data", t.GetFile());
        // Copied because the path is needed after the object is destroyed.
        kept = t.GetPath();
    }
    EXPECT_TRUE(fs::exists(kept)); // destructor leaves it
    EXPECT_EQ("data", Read(kept));

    TemporaryFile t(true, "velbrook", folder.c_str());
    std::string path = t.GetPath();
    ASSERT_TRUE(fs::exists(path));
    t.Close();
    EXPECT_FALSE(fs::exists(path));

    // GetFile after Close creates it anew, empty.
    ASSERT_NE(nullptr, t.GetFile());
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(0u, fs::file_size(path));
    t.Close();
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(TempFolder, TemporaryFileWithoutFolderHoldsNothing)
{
    TemporaryFile t(true, "velbrook", (folder / "missing").c_str());
    EXPECT_EQ(nullptr, t.GetFile());
    EXPECT_EQ("", t.GetPath());
    t.Close();
}

TEST_F(TempFolder, TemporaryFileInTheTemporaryFolder)
{
    TemporaryFile t(true);
    ASSERT_NE(nullptr, t.GetFile());
    EXPECT_EQ(fs::path(Velbrook::GetTemporaryDirectory()), fs::path(t.GetPath()).parent_path());
    // This file lies outside the test's folder, so TearDown wouldn't remove it; Close does, as it
    // was made by path.
    t.Close();
}

TEST_F(TempFolder, IncrementalNamerSkipsTakenNames)
{
    Touch("job_0.log");
    Touch("job_1.log");
    IncrementalFileNamer namer(folder, "job_%d.log", 0);
    ASSERT_TRUE(namer.CreateUniqueFile());
    EXPECT_EQ(folder / "job_2.log", namer.GetChosenPath());
    // The counter holds the next number to try: 0 and 1 were taken, 2 was used, so 3 remains.
    EXPECT_EQ(3, namer.GetCounter());
    ASSERT_NE(nullptr, namer.GetFile());
    std::fputs("new", namer.GetFile());
    namer.CloseFile();
    EXPECT_EQ("old", Read(folder / "job_0.log"));
    EXPECT_EQ("new", Read(folder / "job_2.log"));
    struct stat st;
    ASSERT_EQ(0, ::stat((folder / "job_2.log").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777u);
}

TEST_F(TempFolder, IncrementalNamerStopsWhereItCannotGoOn)
{
    // The expected counter shows how far the search got: 0 means the pattern was refused before a
    // number was used up, 1 means one name was tried. An error other than a taken name ends the
    // search at once, since further numbers would fail too.
    struct Case { const char* what; std::string pattern; fs::path where; bool created; std::int32_t counter; };
    const Case cases[] = {
        { "empty pattern", "", folder, false, 0 },
        { "missing folder", "job_%d.log", folder / "missing", false, 1 },
        { "name into a missing folder", "sub/job_%d.log", folder, false, 1 },
        { "name too long", std::string(300, 'n') + "%d", folder, false, 1 },
        { "no placeholder", "fixed.log", folder, false, 0 },
        { "two placeholders", "%d_%d.log", folder, false, 0 },
        { "plain", "run%03d.txt", folder, true, 1 },
    };
    for (const Case& c : cases) {
        IncrementalFileNamer namer(c.where, c.pattern, 0);
        EXPECT_EQ(c.created, namer.CreateUniqueFile()) << c.what;
        EXPECT_EQ(c.counter, namer.GetCounter()) << c.what;
    }
    EXPECT_TRUE(fs::exists(folder / "run000.txt"));
}

TEST_F(TempFolder, NumberedSearchIsBounded)
{
    for (int i = 0; i < 5; ++i)
        Touch("n" + std::to_string(i));
    // With a limit of 5 the search tries n0 to n4, all taken, and stops with the counter at 5. The
    // second call goes on from there and gets n5 without trying the earlier names again.
    IncrementalFileNamer namer(folder, "n%d", 0);
    namer.SetTryLimit(5);
    EXPECT_FALSE(namer.CreateUniqueFile());
    EXPECT_EQ(5, namer.GetCounter());
    namer.SetTryLimit(Velbrook::FileNamer::DefaultTryLimit);
    EXPECT_TRUE(namer.CreateUniqueFile());
    EXPECT_EQ(folder / "n5", namer.GetChosenPath());
}

TEST_F(TempFolder, NamerDoesNotFollowLinks)
{
    fs::path target = folder / "target";
    // A dangling link counts as a taken name, so the search moves on to log_1.
    fs::create_symlink(target, folder / "log_0");
    IncrementalFileNamer namer(folder, "log_%d", 0);
    ASSERT_TRUE(namer.CreateUniqueFile());
    EXPECT_EQ(folder / "log_1", namer.GetChosenPath());
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(TempFolder, CounterOverflowEndsTheNames)
{
    // At 2147483647 the counter can't be advanced without signed overflow, so NextName gives no
    // name even for this last value.
    IncrementalFileNamer namer(folder, "x%d", std::numeric_limits<std::int32_t>::max());
    std::string name;
    EXPECT_FALSE(namer.NextName(name));
}

} // namespace temporary_file_test

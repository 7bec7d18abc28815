// Replacement files: a save puts the whole new file in place or leaves the
// old one, and temporary files of interrupted saves do not pile up.

#include "core/replacement_file.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "platform/child_process.h"

// This file's own names: test files are compiled together in batches.
namespace replacement_file_test {

namespace fs = boost::filesystem;
using Velbrook::ReplacementFile;

namespace {

const char kChildFolder[] = "VELBROOK_REPLACEMENT_CHILD";
const std::size_t kPayload = 256 * 1024;

// A reader of a child's output that keeps its standard output in `out`.
Velbrook::Platform::ChildProcess::Handler OutputInto(std::string& out)
{
    return [&out](Velbrook::Platform::ChildProcess::Stream s, const char* data, std::size_t n) {
        if (s == Velbrook::Platform::ChildProcess::Output)
            out.append(data, n);
        return n;
    };
}

// Version `n` of the test file: a header, a payload of one repeated byte
// and a trailer, so that any mixture or truncation shows.
std::string Version(unsigned n)
{
    std::string text = "v" + std::to_string(n) + "\n";
    text.append(kPayload, static_cast<char>('a' + n % 26));
    text += "end\n";
    return text;
}

// The version a file's text is, or -1 when it is none.
long VersionOf(const std::string& text)
{
    const std::size_t eol = text.find('\n');
    if (text.empty() || text[0] != 'v' || eol == std::string::npos)
        return -1;
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str() + 1, &end, 10);
    if (end != text.c_str() + eol)
        return -1;
    return text == Version(static_cast<unsigned>(n)) ? static_cast<long>(n) : -1;
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p.string(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Saves `text` through a replacement file, in small writes.
bool Save(const std::string& target, const std::string& text)
{
    ReplacementFile file(target, 0644);
    const int fd = file.ReleaseFd();
    bool ok = fd >= 0;
    for (std::size_t at = 0; ok && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, std::min<std::size_t>(4096, text.size() - at));
        ok = n > 0;
        at += ok ? static_cast<std::size_t>(n) : 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok && file.Commit();
}

std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplacementFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / fs::unique_path("replacement-%%%%%%%%");
        fs::create_directories(folder);
        target = (folder / "settings.xml").string();
    }
    void TearDown() override
    {
        boost::system::error_code ec;
        fs::remove_all(folder, ec);
    }
    void Touch(const std::string& name) { std::ofstream((folder / name).string()) << "x"; }
    fs::path folder;
    std::string target;
};

TEST_F(ReplacementFileTest, StaleTemporaryFilesGoWhenTheNextSaveStarts)
{
    ASSERT_TRUE(Save(target, Version(1)));
    // Left by interrupted saves of this target, and names that only look alike.
    for (const char* name : {".settings.xml.a1B2c3", ".settings.xml.zzzzzz", ".settings.xml.abc", ".settings.xml.abcdefg",
                             ".other.xml.a1B2c3", "settings.xml.a1B2c3", ".settings.xml.ab-cd_"})
        Touch(name);
    // A save in progress keeps its file.
    ReplacementFile busy(target, 0644);
    const std::string busyName = fs::path(busy.Path()).filename().string();

    ASSERT_TRUE(Save(target, Version(2)));
    EXPECT_EQ(VersionOf(ReadAll(target)), 2);
    std::vector<std::string> expected = {".other.xml.a1B2c3", ".settings.xml.ab-cd_", ".settings.xml.abc",
                                         ".settings.xml.abcdefg", "settings.xml", "settings.xml.a1B2c3", busyName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(folder), expected);
    // A link of that pattern is neither followed nor removed.
    fs::create_symlink(folder / "settings.xml.a1B2c3", folder / ".settings.xml.Link00");
    EXPECT_EQ(ReplacementFile::RemoveStale(target), 0);
    EXPECT_TRUE(fs::exists(folder / "settings.xml.a1B2c3"));
}

TEST_F(ReplacementFileTest, ACommittedFileReplacesTheTargetAndAnUncommittedOneLeavesNoTrace)
{
    ASSERT_TRUE(Save(target, Version(1)));
    {
        ReplacementFile abandoned(target, 0644);
        const int fd = abandoned.ReleaseFd();
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "partial", 7), 7);
        ::close(fd);
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{"settings.xml"});
    EXPECT_EQ(VersionOf(ReadAll(target)), 1);
}

// A program started while a save is in progress (an outside program a job
// runs, in a process group of its own that may outlive this process) gets
// no descriptor of the temporary file: it would hold its lock, and the file
// left by a save cut short would count as in progress for good.
TEST_F(ReplacementFileTest, AProgramStartedDuringASaveDoesNotHoldTheTemporaryFile)
{
    ReplacementFile busy(target, 0644);
    Velbrook::Platform::ChildProcess child;
    int error = 0;
    ASSERT_TRUE(child.Start({"/bin/ls", {"-l", "/proc/self/fd/"}, ""}, error)) << error;
    std::string out;
    for (;;) {
        const auto status = child.ReadOutput(std::chrono::seconds(30), OutputInto(out), error);
        if (status == Velbrook::Platform::ChildProcess::ReadClosed)
            break;
        ASSERT_NE(status, Velbrook::Platform::ChildProcess::ReadFailed) << error;
        ASSERT_NE(status, Velbrook::Platform::ChildProcess::ReadIdle) << out;
    }
    uint32_t code = 1;
    ASSERT_TRUE(child.Wait(std::chrono::seconds(30), code));
    EXPECT_EQ(code, 0u) << out;
    EXPECT_NE(out.find(" -> "), std::string::npos) << out;
    EXPECT_EQ(out.find(busy.Path()), std::string::npos) << out;
}

// The child half of the kill test: saves new versions of the file named in
// the environment until it is killed.
TEST(ReplacementFileChild, SaveUntilKilled)
{
    const char* target = std::getenv(kChildFolder);
    if (!target)
        GTEST_SKIP() << "runs only as the child of the kill test";
    for (unsigned n = 1;; ++n) {
        if (!Save(target, Version(n)))
            _exit(3);
        if (n == 1) {
            std::fputs("saved\n", stdout);
            std::fflush(stdout);
        }
    }
}

// A process killed at random moments while saving leaves the old or the new
// file, never a mixture; the next save leaves no temporary file behind.
TEST_F(ReplacementFileTest, KilledSavesLeaveTheOldOrTheNewFileAndNoTemporaryFiles)
{
    ASSERT_TRUE(Save(target, Version(0)));
    char exe[4096];
    const ssize_t len = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(len, 0);
    exe[len] = 0;
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> delay(0, 40);
    int killedMidway = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        Velbrook::Platform::ChildProcess child;
        int error = 0;
        ::setenv(kChildFolder, target.c_str(), 1);
        const bool started = child.Start({exe, {"--gtest_filter=ReplacementFileChild.SaveUntilKilled"}, ""}, error);
        ::unsetenv(kChildFolder);
        ASSERT_TRUE(started) << error;
        // Killed once it saved at least once, a random moment later.
        std::string out;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (out.find("saved\n") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            const auto status = child.ReadOutput(std::chrono::milliseconds(100), OutputInto(out), error);
            ASSERT_NE(status, Velbrook::Platform::ChildProcess::ReadClosed) << out;
        }
        ASSERT_NE(out.find("saved\n"), std::string::npos);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        ASSERT_EQ(::kill(child.GetPid(), SIGKILL), 0);
        uint32_t code = 0;
        ASSERT_TRUE(child.Wait(std::chrono::seconds(30), code));
        EXPECT_EQ(code, 128u + SIGKILL);
        EXPECT_GE(VersionOf(ReadAll(target)), 1);
        killedMidway += Names(folder).size() > 1;
    }
    // Most kills land in the middle of a save (the child does nothing else).
    EXPECT_GT(killedMidway, 0);
    ASSERT_TRUE(Save(target, Version(7)));
    EXPECT_EQ(Names(folder), std::vector<std::string>{"settings.xml"});
    EXPECT_EQ(VersionOf(ReadAll(target)), 7);
}

} // namespace

} // namespace replacement_file_test

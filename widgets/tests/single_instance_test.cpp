/*
 * Checks how one copy of a program learns that another is already running, from the text of the
 * state file up to the dialog that a user sees. The parsing and file tests call InstanceState
 * directly. Tests that need a real first instance use StartHolder, which launches the helper
 * program and returns once that process has printed its pid. The two sides then meet through a
 * temporary folder made for the test, where the lock and the state file live. Closing the holder's
 * input is what lets it end in an orderly way.
 */
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gui_support.h"
#include "platform/child_process.h"
#include "scoped_env.h"
#include "widgets/already_running_dialog.h"
#include "widgets/single_instance.h"
#include "test_paths.h"

// This file's own names: test files are compiled together in batches.
namespace single_instance_test {

using namespace Velbrook;

namespace {

// The path has a second use besides starting processes: the kill checks take it as the program
// that a target pid is expected to be running.
std::string HelperExe()
{
    return std::string(VELBROOK_BINARY_DIR) + "/tests/widgets_instance_helper";
}

// Starts "hold" and waits for its "ready" line.
bool StartHolder(Platform::ChildProcess& child, const std::string& folder, const std::string& version, int ms,
                 unsigned long& pid)
{
    Platform::ChildProcess::Options options;
    options.executable = HelperExe();
    options.arguments = {"hold", folder, version, std::to_string(ms)};
    int error = 0;
    if (!child.Start(options, error))
        return false;
    std::string out;
    // The deadline keeps a helper that never prints from hanging the test. Each read waits up to
    // 100 ms, and output may arrive in pieces, so it is gathered until a newline shows that the
    // pid is complete.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        child.ReadOutput(std::chrono::milliseconds(100),
                         [&](Platform::ChildProcess::Stream, const char* d, std::size_t n) {
                             out.append(d, n);
                             return n;
                         },
                         error);
    }
    // This also catches the deadline and an early end of the child, since an empty or short text
    // does not equal the six characters "ready ".
    if (out.compare(0, 6, "ready ") != 0)
        return false;
    // stoul stops at the first character that is not a digit, so "ready 4321\n" gives 4321 and the
    // newline does no harm.
    pid = std::stoul(out.substr(6));
    return true;
}

using TestEnv::ScopedEnv;

// The names in a folder ("." and ".." left out).
std::vector<std::string> ListFolder(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that can't be opened gives an empty list, just like an empty folder, so callers
    // must know that the folder exists. The names are copied into strings because readdir may
    // reuse its entry on the next call.
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

} // namespace

TEST(InstanceState, ParsesTheStateFileExactly)
{
    struct Case {
        const char* text;
        int state;
        unsigned long pid;
    };
    // The state word must match to the last character: a trailing newline makes the whole text
    // Unknown and drops the pid as well. The part before the space is treated more loosely. If it
    // is empty or not a number, the state is kept and only the pid is unknown, but a number too
    // large for the pid type makes the state Unknown too.
    const Case cases[] = {
        {"4321 Running", InstanceState::Running, 4321},
        {"4321 Running\n", InstanceState::Unknown, InstanceState::kUnknownPid},
        {"Running", InstanceState::Unknown, InstanceState::kUnknownPid},
        {"12 Starting", InstanceState::Starting, 12},
        {"12 Reporting", InstanceState::Reporting, 12},
        {"12 Stopping", InstanceState::Stopping, 12},
        {"12 Sleeping", InstanceState::Unknown, InstanceState::kUnknownPid},
        {"1234567890123456789012345678901234567890 Running", InstanceState::Unknown, InstanceState::kUnknownPid},
        {" Running", InstanceState::Running, InstanceState::kUnknownPid},
        {"\x01\x02\xff Running", InstanceState::Running, InstanceState::kUnknownPid},
        {"\x01\x02\xff Stopping\n", InstanceState::Unknown, InstanceState::kUnknownPid},
        {"", InstanceState::Unknown, InstanceState::kUnknownPid},
    };
    for (const Case& c : cases) {
        // Starting from 0 shows that Parse itself stored the pid in the cases that expect a number
        // such as 4321.
        unsigned long pid = 0;
        EXPECT_EQ(InstanceState::Parse(c.text, pid), c.state) << c.text;
        EXPECT_EQ(pid, c.pid) << c.text;
    }
    // The text ends without a newline, which matters because Parse refuses "4321 Running\n".
    EXPECT_EQ(InstanceState::Format(77, InstanceState::Running), "77 Running");
}

TEST(InstanceState, StateFileIsPrivateAndRefusesLinksAndFifos)
{
    const std::string dir = WidgetsTest::MakeTempDir("statefile");
    const std::string file = dir + "/Tintora_5.2.state";
    ASSERT_TRUE(InstanceState::WriteFile(file, 99, InstanceState::Starting));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions: read and write
    // for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string content;
    ASSERT_TRUE(InstanceState::ReadFile(file, content));
    EXPECT_EQ(content, "99 Starting");

    const std::string target = dir + "/victim";
    { std::ofstream(target) << "precious"; }
    const std::string link = dir + "/link.state";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    // Following the link would overwrite a file elsewhere that the user can write, so both writing
    // and reading must fail on it.
    EXPECT_FALSE(InstanceState::WriteFile(link, 1, InstanceState::Running));
    EXPECT_FALSE(InstanceState::ReadFile(link, content));
    // A false return alone would not show that the target was left alone, as an open with
    // truncation could empty it before the failure. Reading the text back does.
    std::ifstream in(target);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "precious");

    const std::string fifo = dir + "/fifo.state";
    // Nobody holds the other end of this fifo, so an ordinary blocking open would wait here for
    // ever instead of failing.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(InstanceState::ReadFile(fifo, content));  // returns at once
    EXPECT_FALSE(InstanceState::WriteFile(fifo, 1, InstanceState::Running));
}

TEST(SingleInstance, SecondProcessSeesTheFirstsStateUntilItEnds)
{
    const std::string dir = WidgetsTest::MakeTempDir("instance");
    Platform::ChildProcess first;
    unsigned long firstPid = 0;
    ASSERT_TRUE(StartHolder(first, dir, "5.2", 0, firstPid));

    SingleInstanceHelper second;
    second.SetFolder(dir);
    // Init succeeds although the lock is taken; IsAnotherRunning carries that answer. The second
    // helper's own state stays NotRunning.
    ASSERT_TRUE(second.Init("Tintora", "5.2"));
    EXPECT_TRUE(second.IsAnotherRunning());
    EXPECT_EQ(second.GetState(), InstanceState::NotRunning);
    // The holder switches to Running right after its "ready" line.
    auto state = second.GetOtherProcessState(1);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polling is needed because the pid line is printed before the state changes, so the first
    // look may still find an earlier state.
    while (state.first != InstanceState::Running && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        state = second.GetOtherProcessState(1);
    }
    EXPECT_EQ(state.first, InstanceState::Running);
    EXPECT_EQ(state.second, firstPid);

    first.CloseInput();
    uint32_t code = 0;
    // The holder must be gone before the next checks, which expect its state to read as NotRunning
    // and its state file to be removed.
    ASSERT_TRUE(first.Wait(std::chrono::seconds(60), code));
    EXPECT_EQ(second.GetOtherProcessState(1).first, InstanceState::NotRunning);
    struct stat st;
    EXPECT_NE(::stat((dir + "/Tintora_5.2.state").c_str(), &st), 0);
}

// A run folder that is not this user's private folder (a link to a folder
// open to all, or with root rights another user's folder of mode 0777) is
// used for nothing: lock, state file and the socket beside them go to the
// private folder in the user data folder.
TEST(SingleInstance, ARunFolderNotOursIsRefusedForLockAndStateFile)
{
    const std::string dir = WidgetsTest::MakeTempDir("instance-runfolder");
    const std::string open = dir + "/open";
    ASSERT_EQ(0, ::mkdir(open.c_str(), 0777));
    // mkdir applies the umask, so with 022 the folder would come out as 0755. The chmod makes it
    // truly open to all.
    ASSERT_EQ(0, ::chmod(open.c_str(), 0777));
    struct Case {
        const char* name;
        bool foreignOwner;
    };
    for (const Case& c : {Case{"link", false}, Case{"foreign", true}}) {
        SCOPED_TRACE(c.name);
        const std::string runtime = dir + "/" + c.name + "-runtime";
        ASSERT_EQ(0, ::mkdir(runtime.c_str(), 0700));
        const std::string runFolder = runtime + "/Tintora";
        if (c.foreignOwner) {
            if (::geteuid() != 0)
                continue; // giving a folder away needs root
            ASSERT_EQ(0, ::mkdir(runFolder.c_str(), 0777));
            ASSERT_EQ(0, ::chmod(runFolder.c_str(), 0777));
            // The new owner differs from the effective user, which is root on this path, so the
            // folder fails on ownership as well as on its mode.
            ASSERT_EQ(0, ::chown(runFolder.c_str(), 65534, 65534));
        } else {
            ASSERT_EQ(0, ::symlink(open.c_str(), runFolder.c_str()));
        }
        const std::string data = dir + "/" + c.name + "-data";
        // Both variables must be set before Init, which picks the folder from them. Their values
        // differ per case, so the second case can't find files left by the first.
        ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
        ScopedEnv dataEnv("XDG_DATA_HOME", data);
        {
            SingleInstanceHelper helper;
            ASSERT_TRUE(helper.Init("Tintora", "5.2"));
            // The test never creates the data folder, so the helper has to make the whole path
            // down to "run" itself.
            EXPECT_EQ(data + "/Tintora/run", helper.GetFolder());
            EXPECT_EQ(data + "/Tintora/run/Tintora_5.2.state", helper.GetStateFile());
            struct stat st;
            EXPECT_EQ(0, ::stat(helper.GetStateFile().c_str(), &st));
            EXPECT_FALSE(helper.IsAnotherRunning());
        }
        // Nothing was put into the refused folder.
        EXPECT_TRUE(ListFolder(c.foreignOwner ? runFolder : open).empty());
    }
}

TEST(SingleInstance, UnreadableStateFileWaitsBetweenTries)
{
    const std::string dir = WidgetsTest::MakeTempDir("instance-wait");
    Platform::ChildProcess first;
    unsigned long firstPid = 0;
    // The holder keeps the lock while its state file is deleted below. The second helper therefore
    // knows that another process runs but finds no state to read, which gives Unknown rather than
    // NotRunning.
    ASSERT_TRUE(StartHolder(first, dir, "9", -1, firstPid));
    ::unlink((dir + "/Tintora_9.state").c_str());
    SingleInstanceHelper second;
    second.SetFolder(dir);
    ASSERT_TRUE(second.Init("Tintora", "9"));
    // The pauses are noted, not slept: the count does not depend on how fast
    // the file is read.
    std::vector<std::chrono::milliseconds> pauses;
    // The hook is static and so applies to all helpers in this process, not just to this one.
    SingleInstanceHelper::SetRetryPause([&](std::chrono::milliseconds length) { pauses.push_back(length); });
    EXPECT_EQ(second.GetOtherProcessState(1).first, InstanceState::Unknown);
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(second.GetOtherProcessState(3).first, InstanceState::Unknown);
    // Pauses fall between tries, not after the last one: one try gives none, and three tries give
    // two of one second each.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>(2, std::chrono::seconds(1)));
    // The hook refers to the local vector, so it must be removed before the test returns.
    SingleInstanceHelper::SetRetryPause(nullptr);
    // The real pause sleeps.
    const auto t0 = std::chrono::steady_clock::now();
    // Two tries mean one real pause of a second. Only a lower bound is checked, since a busy
    // machine may take longer.
    EXPECT_EQ(second.GetOtherProcessState(2).first, InstanceState::Unknown);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    first.CloseInput();
}

TEST(SingleInstance, KillRefusesAnotherProgram)
{
    Platform::ChildProcess sleeper;
    Platform::ChildProcess::Options options;
    options.executable = "/bin/sleep";
    options.arguments = {"30"};
    int error = 0;
    ASSERT_TRUE(sleeper.Start(options, error));
    const unsigned long pid = static_cast<unsigned long>(sleeper.GetPid());
    // The pid is alive but runs /bin/sleep and not the helper program, so it counts as foreign.
    // This guards against a state file whose pid has since passed to another program.
    EXPECT_EQ(InstanceState::CheckKillTarget(pid, HelperExe()), InstanceState::KillForeign);
    EXPECT_EQ(InstanceState::KillOtherProcess(pid, HelperExe()), InstanceState::KillRefused);
    // Signal 0 delivers nothing; the call only reports whether the pid can be signalled.
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), 0) << "the other program must survive";
    // The calling process is never a valid target, and neither is pid 1, even when a program path
    // is given.
    EXPECT_EQ(InstanceState::CheckKillTarget(static_cast<unsigned long>(::getpid())), InstanceState::KillForeign);
    EXPECT_EQ(InstanceState::CheckKillTarget(1, HelperExe()), InstanceState::KillForeign);
    sleeper.Terminate(std::chrono::milliseconds(100));
}

TEST(AlreadyRunning, StatusTable)
{
    EXPECT_TRUE(AlreadyRunningStatus::For(InstanceState::NotRunning).close);
    EXPECT_TRUE(AlreadyRunningStatus::For(InstanceState::Running).close);
    EXPECT_STREQ(AlreadyRunningStatus::For(InstanceState::Running).text, "Other process status running...opening.");
    // In these states the dialog stays open and offers the kill button, while NotRunning and
    // Running let it close.
    for (int s : {0, 2, 4, 5}) {
        EXPECT_FALSE(AlreadyRunningStatus::For(s).close);
        EXPECT_TRUE(AlreadyRunningStatus::For(s).showKill);
    }
    EXPECT_STREQ(AlreadyRunningStatus::For(4).text, "Other process writing crash report...waiting.");
}

TEST(AlreadyRunning, DialogClosesItselfWhenTheFirstRuns)
{
    REQUIRE_DISPLAY();
    const std::string dir = WidgetsTest::MakeTempDir("dialog-running");
    Platform::ChildProcess first;
    unsigned long firstPid = 0;
    ASSERT_TRUE(StartHolder(first, dir, "5.2", 2000, firstPid));
    std::string output;
    const auto t0 = std::chrono::steady_clock::now();
    // The dialog runs in a process of its own, and this call blocks until that process ends.
    const int code = WidgetsTest::RunProgram(HelperExe(), {"dialog", dir, "5.2"}, output);
    EXPECT_EQ(code, 0);
    EXPECT_NE(output.find("result 0"), std::string::npos) << output;
    // The holder was given 2000 ms, part of which may have passed before t0 was taken, so the
    // bound is only 1000 ms. A shorter run would mean that the dialog did not wait.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000));
    first.CloseInput();
}

TEST(AlreadyRunning, KillProcessEndsTheFirstInstance)
{
    REQUIRE_DISPLAY();
    const std::string dir = WidgetsTest::MakeTempDir("dialog-kill");
    Platform::ChildProcess first;
    unsigned long firstPid = 0;
    ASSERT_TRUE(StartHolder(first, dir, "5.2", -1, firstPid));
    std::string output;
    const std::string shot = WidgetsTest::ArtefactDir() + "/already_running_dialog.png";
    // Reap the first instance as soon as it ends: a zombie would still count
    // as the lock's holder.
    uint32_t exitCode = 0;
    bool ended = false;
    std::thread reaper([&] { ended = first.Wait(std::chrono::seconds(60), exitCode); });
    const int code = WidgetsTest::RunProgram(HelperExe(), {"dialog", dir, "5.2", "kill", shot}, output);
    // Joining makes the thread's writes to ended and exitCode visible here. It also comes before
    // the assertions, because an ASSERT that returned with the thread still joinable would end the
    // whole program.
    reaper.join();
    EXPECT_EQ(code, 0);
    EXPECT_NE(output.find("result 0 clicked 1"), std::string::npos) << output;
    ASSERT_TRUE(ended);
    // Death by a signal is reported as 128 plus its number, so SIGTERM, 15 on Linux, gives 143.
    // This shows that the holder was ended by the kill and did not exit by itself.
    EXPECT_EQ(exitCode, 128u + SIGTERM);
}

} // namespace single_instance_test

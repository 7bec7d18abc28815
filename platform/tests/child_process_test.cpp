/*
 * Runs ChildProcess against real system programs and checks their output, exit codes, errors and
 * what is left of the processes afterwards. The usual path is to start a child, collect its output
 * through Capture and Drain, and then ask for the exit code with Wait. Output is drained before
 * waiting, since a child blocked on a full pipe would not end. The limits of a minute or more are
 * there to bound a hang; a passing run does not wait them out.
 */
#include "platform/child_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

// This file's own names: test files are compiled together in batches.
namespace child_process_test {

using namespace Velbrook::Platform;
using namespace std::chrono_literals;

namespace {

struct Capture {
    std::string out, err;
    // The handler keeps a pointer to this Capture, which must therefore stay in place while the
    // handler is in use. It takes every byte it is given, so ReadOutput never answers ReadRefused
    // here.
    ChildProcess::Handler Handler()
    {
        return [this](ChildProcess::Stream s, const char* d, std::size_t n) {
            (s == ChildProcess::Error ? err : out).append(d, n);
            return n;
        };
    }
};

// Reads until both outputs end; false on a read problem or after `limit`.
bool Drain(ChildProcess& child, Capture& cap, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    int error = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Short waits let the loop look at the limit again; ReadIdle and ReadData both just go
        // round once more. The end comes only when no process holds the write ends, so a
        // background program that inherited them keeps this loop going.
        auto st = child.ReadOutput(100ms, cap.Handler(), error);
        if (st == ChildProcess::ReadClosed)
            return true;
        if (st == ChildProcess::ReadFailed || st == ChildProcess::ReadRefused)
            return false;
    }
    return false;
}

// Call this after the object has reaped the child. A child still running makes waitpid answer 0,
// and one left as a zombie makes it answer the pid, so both give false.
bool NoChildLeft(pid_t pid)
{
    // The pid was reaped by the object: waitpid knows it no longer.
    return ::waitpid(pid, nullptr, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ChildProcess, ArgumentsAreNotInterpretedByAShell)
{
    ChildProcess child;
    int error = 0;
    ASSERT_TRUE(child.Start({"/bin/echo", {"a b", "$HOME", "\"q\"", "; ls"}, ""}, error)) << error;
    child.CloseInput();
    Capture cap;
    ASSERT_TRUE(Drain(child, cap));
    uint32_t code = 99;
    ASSERT_TRUE(child.Wait(60s, code));
    EXPECT_EQ(code, 0u);
    // echo joins its arguments with single spaces. A shell would have expanded $HOME, removed the
    // quotes and run ls as a second command.
    EXPECT_EQ(cap.out, "a b $HOME \"q\" ; ls\n");
}

TEST(ChildProcess, ExitCodesAndWorkingDirectory)
{
    struct Case {
        std::vector<std::string> args;
        std::string dir;
        uint32_t code;
        std::string out;
    };
    // The third shell kills itself with signal 9, so it has no exit status and ExitCodeOf answers
    // 128 + 9 = 137.
    const Case cases[] = {
        {{"-c", "exit 3"}, "", 3, ""},
        {{"-c", "pwd"}, "/tmp", 0, "/tmp\n"},
        {{"-c", "kill -9 $$"}, "", 128 + 9, ""},
    };
    for (const Case& c : cases) {
        ChildProcess child;
        int error = 0;
        ASSERT_TRUE(child.Start({"/bin/sh", c.args, c.dir}, error));
        Capture cap;
        ASSERT_TRUE(Drain(child, cap));
        uint32_t code = 0;
        ASSERT_TRUE(child.Wait(60s, code));
        EXPECT_EQ(code, c.code) << c.args[1];
        EXPECT_EQ(cap.out, c.out) << c.args[1];
    }
}

TEST(ChildProcess, MissingProgramIsAnError)
{
    ChildProcess child;
    int error = 0;
    EXPECT_FALSE(child.Start({"/nonexistent/program", {}, ""}, error));
    EXPECT_EQ(error, ENOENT);
    // posix_spawn itself reports the missing file, so Start returns before it sets the pid.
    EXPECT_FALSE(child.IsStarted());
}

TEST(ChildProcess, InputIsFedAndClosed)
{
    ChildProcess child;
    int error = 0;
    ASSERT_TRUE(child.Start({"/bin/cat", {}, ""}, error));
    // This is more than the 65536 bytes a Linux pipe holds by default, so the write can finish
    // only after cat has read part of it.
    const std::string text(100000, 'x');
    Capture cap;
    std::thread writer([&] {
        std::size_t written = 0;
        int e = 0;
        EXPECT_TRUE(child.WriteInput(text.data(), text.size(), written, e));
        EXPECT_EQ(written, text.size());
        // cat ends only when it sees the end of its input; without this call Drain would run into
        // its limit.
        child.CloseInput();
    });
    const bool drained = Drain(child, cap);
    // Join before the assertion: a failed ASSERT leaves the function, and destroying a joinable
    // thread ends the whole program.
    writer.join();
    ASSERT_TRUE(drained);
    EXPECT_EQ(cap.out.size(), text.size());
    uint32_t code = 9;
    EXPECT_TRUE(child.Wait(60s, code));
    EXPECT_EQ(code, 0u);
    std::size_t written = 0;
    // CloseInput dropped the descriptor, so the write is turned down before it reaches the pipe.
    EXPECT_FALSE(child.WriteInput("y", 1, written, error));
    EXPECT_EQ(error, EBADF);
}

// One output ending while the other stays open is not a time limit that
// passed: the read goes on waiting for what the other output brings.
TEST(ChildProcess, OneOutputEndingIsNotReportedAsIdle)
{
    for (const int closed : {1, 2}) {
        SCOPED_TRACE(closed);
        ChildProcess child;
        int error = 0;
        // The shell closes one of its outputs first and then blocks in read until the feeder sends
        // a line.
        const std::string script = closed == 1 ? "exec >&-; read x; echo done >&2" : "exec 2>&-; read x; echo done";
        ASSERT_TRUE(child.Start({"/bin/sh", {"-c", script}, ""}, error)) << error;
        // The line the child waits for is written only once the one output
        // is gone, so that the read below sees that end on its own.
        std::thread feeder([&] {
            // This entry disappears once the shell has closed that descriptor, which makes the
            // close visible from outside.
            const std::string fd = "/proc/" + std::to_string(child.GetPid()) + "/fd/" + std::to_string(closed);
            const auto end = std::chrono::steady_clock::now() + 120s;
            while (::access(fd.c_str(), F_OK) == 0 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            std::size_t written = 0;
            int e = 0;
            EXPECT_TRUE(child.WriteInput("x\n", 2, written, e)) << e;
        });
        Capture cap;
        // A single call has to pass over the end of one output and still return with the data of
        // the other; a return at that first end would give ReadIdle here.
        const auto status = child.ReadOutput(120s, cap.Handler(), error);
        feeder.join();
        EXPECT_EQ(status, ChildProcess::ReadData) << error;
        ASSERT_TRUE(Drain(child, cap));
        // Each round prints on the output that stayed open, so adding both strings covers either
        // case.
        EXPECT_EQ(cap.out + cap.err, "done\n");
        uint32_t code = 9;
        ASSERT_TRUE(child.Wait(60s, code));
        EXPECT_EQ(code, 0u);
    }
}

TEST(ChildProcess, WritingToAProgramThatStoppedReadingGivesEpipe)
{
    ChildProcess child;
    int error = 0;
    ASSERT_TRUE(child.Start({"/bin/true", {}, ""}, error));
    uint32_t code = 1;
    // Waiting first makes sure the read end is gone. Wait does not close the input on this side,
    // so the error is EPIPE and not EBADF.
    ASSERT_TRUE(child.Wait(60s, code));
    std::string big(1 << 20, 'z');
    std::size_t written = 0;
    EXPECT_FALSE(child.WriteInput(big.data(), big.size(), written, error));
    EXPECT_EQ(error, EPIPE);
}

TEST(ChildProcess, LargeOutputOnBothStreamsIsCapturedCompletely)
{
    ChildProcess child;
    int error = 0;
    // Both pipelines write 8 MiB at the same time, far more than the pipes hold, so reading just
    // one output to its end could leave the other blocked. The different letters reveal bytes that
    // landed in the wrong stream.
    const std::string script =
        "head -c 8388608 /dev/zero | tr '\\0' o & head -c 8388608 /dev/zero | tr '\\0' e >&2; wait";
    ASSERT_TRUE(child.Start({"/bin/sh", {"-c", script}, ""}, error));
    child.CloseInput();
    Capture cap;
    ASSERT_TRUE(Drain(child, cap));
    EXPECT_EQ(cap.out.size(), 8u << 20);
    EXPECT_EQ(cap.err.size(), 8u << 20);
    EXPECT_EQ(cap.out.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(cap.err.find_first_not_of('e'), std::string::npos);
    uint32_t code = 1;
    EXPECT_TRUE(child.Wait(60s, code));
    EXPECT_EQ(code, 0u);
}

TEST(ChildProcess, TerminateEndsAndReapsQuickly)
{
    ChildProcess child;
    int error = 0;
    ASSERT_TRUE(child.Start({"/bin/sleep", {"100"}, ""}, error));
    const pid_t pid = child.GetPid();
    // A minute's grace before the kill: the program ends on the signal.
    const auto start = std::chrono::steady_clock::now();
    const uint32_t code = child.Terminate(60000ms);
    // The bound is half the grace period, which shows that Terminate returned on the child's end
    // and did not sit out the 60 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_EQ(code, 128u + SIGTERM);
    EXPECT_TRUE(child.HasExited());
    EXPECT_TRUE(NoChildLeft(pid));
}

TEST(ChildProcess, TerminateFallsBackToKill)
{
    ChildProcess child;
    int error = 0;
    // The shell prints its line after setting the trap, so once "ready" has arrived SIGTERM is
    // known to be ignored. A signal sent earlier could still end the shell and give 143 in place
    // of 137.
    ASSERT_TRUE(child.Start({"/bin/sh", {"-c", "trap '' TERM; echo ready; while :; do sleep 1; done"}, ""}, error));
    Capture cap;
    int e = 0;
    for (int i = 0; i < 600 && cap.out.empty(); ++i)
        child.ReadOutput(100ms, cap.Handler(), e);
    ASSERT_EQ(cap.out, "ready\n");
    const pid_t pid = child.GetPid();
    EXPECT_EQ(child.Terminate(200ms), 128u + SIGKILL);
    EXPECT_TRUE(NoChildLeft(pid));
}

TEST(ChildProcess, DestructorReapsARunningChild)
{
    pid_t pid = -1;
    {
        // Leaving this scope runs the destructor, which calls Terminate with a grace of 500 ms.
        ChildProcess child;
        int error = 0;
        ASSERT_TRUE(child.Start({"/bin/sleep", {"100"}, ""}, error));
        pid = child.GetPid();
    }
    EXPECT_TRUE(NoChildLeft(pid));
}

} // namespace

namespace {

// A program that stops reading while a large write is blocked on it: the
// write ends with EPIPE (after its first part went through), and the
// signal it raised does not end this process.
TEST(ChildProcess, AReaderThatLeavesDuringABlockedWriteGivesEpipe)
{
    for (int round = 0; round < 3; ++round) {
        ChildProcess child;
        int error = 0;
        ASSERT_TRUE(child.Start({"/bin/sh", {"-c", "head -c 1000 >/dev/null"}, ""}, error));
        const std::string big(4 << 20, 'z');
        std::size_t written = 0;
        EXPECT_FALSE(child.WriteInput(big.data(), big.size(), written, error));
        EXPECT_EQ(error, EPIPE);
        // The blocked write first answers the count of bytes that went through; WriteInput then
        // tries the rest and gets EPIPE, so the count stays below the full 4 MiB.
        EXPECT_LT(written, big.size());
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
        uint32_t code = 1;
        EXPECT_TRUE(child.Wait(60s, code));
    }
}

// A zombie counts as dead, because an orphan's new parent may be slow to reap it. The state letter
// stands two places after the last closing parenthesis: in "123 (sleep) S 1" that is S.
bool ProcessLives(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f)
        return false;
    char text[512] = {0};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(text, ')');
    return n > 0 && close && close[2] != 'Z' && close[2] != 'X';
}

// Programs the child started end with it on Terminate, also when the child
// itself has ended already.
TEST(ChildProcess, TerminateEndsWhatTheChildLeftRunning)
{
    for (const bool childEndedFirst : {true, false}) {
        SCOPED_TRACE(childEndedFirst);
        ChildProcess child;
        int error = 0;
        // The background sleep stays in the shell's process group. Without the final wait the
        // shell exits at once and leaves it behind; with it, both are alive when Terminate is
        // called.
        const std::string script = childEndedFirst ? "sleep 100 & echo $!" : "sleep 100 & echo $!; wait";
        ASSERT_TRUE(child.Start({"/bin/sh", {"-c", script}, ""}, error));
        Capture cap;
        int e = 0;
        // Drain would not do here: sleep inherited the outputs and holds them open, so reading
        // stops at the first full line.
        for (int i = 0; i < 600 && cap.out.find('\n') == std::string::npos; ++i)
            child.ReadOutput(100ms, cap.Handler(), e);
        const pid_t grandchild = static_cast<pid_t>(std::atoi(cap.out.c_str()));
        ASSERT_GT(grandchild, 0) << cap.out;
        EXPECT_TRUE(ProcessLives(grandchild));
        uint32_t code = 1;
        if (childEndedFirst) {
            // Reaping the shell first sends Terminate down the path where only GroupAlive can tell
            // that something is left to end.
            ASSERT_TRUE(child.Wait(60s, code));
        }
        child.Terminate(2000ms);
        const auto end = std::chrono::steady_clock::now() + 60s;
        // Terminate does not wait for the rest of the group after its SIGKILL, so the end of the
        // grandchild is polled for.
        while (ProcessLives(grandchild) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(ProcessLives(grandchild));
    }
}

} // namespace

} // namespace child_process_test

// Crash records: the handler's record of a fatal signal (in a child
// process, on the main thread and on a job thread), reading it back, and
// finding the records of ended processes.

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "gui/app/crash_handler.h"
#include "jobs/job.h"
#include "jobs/queue_manager.h"
#include "gui_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace crash_record_test {

using namespace Velbrook;

namespace {

// Crashes a child with the handler installed; answers the record's text.
std::string CrashChild(const std::string& userData, const std::string& stateFile, bool onThread, int& status)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        InstallCrashHandler();
        OpenCrashRecord(userData, stateFile);
        if (onThread) {
            std::thread t([] { ::raise(SIGSEGV); });
            t.join();
        } else {
            // A real access fault: a store to a page that allows no access
            // (a store through a null pointer is undefined behaviour, which
            // the undefined-behaviour sanitizer stops before it faults).
            void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
        }
        ::_exit(0);
    }
    ::waitpid(pid, &status, 0);
    std::string text;
    ReadCrashRecordFile(CrashFolder(userData) + "/crash-" + std::to_string(pid) + ".record", text);
    return text;
}

// A job that crashes on its runner thread.
class CrashingJob : public Queue::Job {
public:
    Result Run() override
    {
        ::raise(SIGSEGV);
        return Success;
    }
};

} // namespace

TEST(CrashRecord, CrashOnAJobThreadNamesTheJob)
{
    const std::string dir = GuiTest::MakeTempDir("crash-job");
    const pid_t pid = ::fork();
    if (pid == 0) {
        InstallCrashHandler();
        OpenCrashRecord(dir, dir + "/state");
        Queue::Manager& manager = Queue::GetManager();
        manager.Start();
        auto job = std::make_shared<CrashingJob>();
        manager.AddJob(job);
        ::sleep(20);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string text;
    ASSERT_TRUE(ReadCrashRecordFile(CrashFolder(dir) + "/crash-" + std::to_string(pid) + ".record", text));
    CrashRecord record;
    ASSERT_TRUE(ParseCrashRecord(text, record)) << text;
    EXPECT_EQ(SIGSEGV, record.signal);
    EXPECT_NE(0u, record.job); // the job running on the crashing thread
    EXPECT_NE(uint64_t(pid), record.thread);
}

TEST(CrashRecord, FatalSignalWritesRecordAndStateThenEndsBySignal)
{
    for (bool onThread : {false, true}) {
        const std::string dir = GuiTest::MakeTempDir(onThread ? "crash-thread" : "crash-main");
        const std::string state = dir + "/Tintora_5.2.state";
        GuiTest::WriteFile(state, "1 Running");
        int status = 0;
        const std::string text = CrashChild(dir + "/user", state, onThread, status);
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(SIGSEGV, WTERMSIG(status)); // re-raised: it ends as it would have
        CrashRecord record;
        ASSERT_TRUE(ParseCrashRecord(text, record)) << text;
        EXPECT_EQ(SIGSEGV, record.signal);
        EXPECT_EQ(0u, record.job);
        EXPECT_FALSE(record.frames.empty());
        EXPECT_NE(0u, record.thread);
        EXPECT_NE(std::string::npos, GuiTest::ReadFile(state).find(" Reporting"));
        // The next start finds it (the process has ended).
        const std::vector<std::string> found = FindCrashRecords(CrashFolder(dir + "/user"));
        ASSERT_EQ(1u, found.size());
    }
}

TEST(CrashRecord, CleanEndLeavesNothingAndEmptyRecordsOfEndedProcessesGo)
{
    const std::string dir = GuiTest::MakeTempDir("crash-clean");
    ASSERT_TRUE(OpenCrashRecord(dir, dir + "/state"));
    const std::string path = CrashRecordPath();
    EXPECT_FALSE(path.empty());
    EXPECT_TRUE(FindCrashRecords(CrashFolder(dir)).empty()); // our own, still running
    CloseCrashRecord();
    EXPECT_NE(0, ::access(path.c_str(), F_OK));

    // An empty record of a process that has gone (killed outright).
    const std::string stale = CrashFolder(dir) + "/crash-999999.record";
    GuiTest::WriteFile(stale, "");
    EXPECT_TRUE(FindCrashRecords(CrashFolder(dir)).empty());
    EXPECT_NE(0, ::access(stale.c_str(), F_OK));
    // Names that are not records are left alone.
    GuiTest::WriteFile(CrashFolder(dir) + "/crash-abc.record", "x");
    GuiTest::WriteFile(CrashFolder(dir) + "/other.txt", "x");
    EXPECT_TRUE(FindCrashRecords(CrashFolder(dir)).empty());
}

TEST(CrashRecord, HostileRecordsAreRefused)
{
    struct Case {
        const char* what;
        std::string text;
        bool ok;
    };
    const std::string head = "Tintora crash record 1\n";
    std::string manyFrames = head + "signal 11\n";
    for (int i = 0; i < 65; ++i)
        manyFrames += "frame 0x1\n";
    const std::vector<Case> cases = {
        {"complete", head + "signal 11\ncode 1\naddress 0xdeadbeef\nthread 42\njob 7\nframe 0x1\n", true},
        {"signal only", head + "signal 6\n", true},
        {"no signal", head + "code 1\n", false},
        {"wrong head", "Tintora crash record 2\nsignal 11\n", false},
        {"empty", "", false},
        {"unknown key", head + "signal 11\nshell rm -rf /\n", false},
        {"overflowing number", head + "signal 11\nthread 99999999999999999999999\n", false},
        {"signal out of range", head + "signal 1000\n", false},
        {"negative", head + "signal -11\n", false},
        {"bad hex", head + "signal 11\naddress 0xZZ\n", false},
        {"no blank", head + "signal11\n", false},
        {"65 frames", manyFrames, false},
        {"too long", head + "signal 11\n" + std::string(kMaxCrashRecord, 'x'), false},
    };
    for (const Case& c : cases) {
        CrashRecord r;
        EXPECT_EQ(c.ok, ParseCrashRecord(c.text, r)) << c.what;
    }
    CrashRecord r;
    ASSERT_TRUE(ParseCrashRecord(cases[0].text, r));
    EXPECT_EQ(0xdeadbeefu, r.address);
    EXPECT_EQ(7u, r.job);
    CrashRecord again;
    ASSERT_TRUE(ParseCrashRecord(FormatCrashRecord(r), again));
    EXPECT_EQ(r.frames, again.frames);
    EXPECT_NE(std::string::npos, DescribeCrash(r).find("SIGSEGV"));
}

TEST(CrashRecord, ReaderRefusesLinksAndFifos)
{
    const std::string dir = GuiTest::MakeTempDir("crash-read");
    GuiTest::WriteFile(dir + "/real", "Tintora crash record 1\nsignal 11\n");
    ASSERT_EQ(0, ::symlink((dir + "/real").c_str(), (dir + "/link").c_str()));
    ASSERT_EQ(0, ::mkfifo((dir + "/fifo").c_str(), 0600));
    std::string text;
    EXPECT_TRUE(ReadCrashRecordFile(dir + "/real", text));
    EXPECT_FALSE(ReadCrashRecordFile(dir + "/link", text));
    EXPECT_FALSE(ReadCrashRecordFile(dir + "/fifo", text));
}

} // namespace crash_record_test

/*
 * Runs real programs such as /bin/sh, /bin/cat and /bin/sleep as SubProgram jobs and checks exit
 * codes, captured streams, fed input, log entries and how a run is ended early. A typical test
 * fills Options, hands them to Create, blocks in WaitForExit and only then reads the captures.
 * WaitForExit yields an empty value when there is no exit code to report, which is kept apart from
 * a program that ended with a non-zero code. Job results are mostly polled, because the exit code
 * may be there before the result is.
 */
#include "jobs/sub_program.h"

#include <chrono>
#include <csignal>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "core/blob.h"
#include "jobs/job_impl.h"
#include "jobs/log_record.h"
#include "queue_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace sub_program_test {

using namespace Velbrook;
using namespace Velbrook::Queue;
using namespace std::chrono_literals;

namespace {

std::string BlobText(const Blob& b)
{
    return std::string(reinterpret_cast<const char*>(b.GetData()), b.GetSize());
}

// Compares the raw "_Format" text of each record, so placeholders such as %[exe] must be written
// literally and the path filled in for them plays no part. The match is exact, not a substring
// search.
bool HasFormat(Job& job, const std::string& text)
{
    const Job::LogListPtr log = job.GetLog();
    for (const auto& r : *log)
        if (std::string(r->GetString(RegisteredStringA("_Format"))) == text)
            return true;
    return false;
}

class SubProgramTest : public ::testing::Test {
protected:
    // Also runs when an ASSERT left the test early, so a job still running does not reach into the
    // next test. The manager has to accept new jobs after this, and a second Shutdown in the test
    // that already called it.
    void TearDown() override { GetManager().Shutdown(); }

    // The script travels as one argument after -c, so quotes, redirections and & are interpreted
    // by the shell alone.
    static SubProgram::Options Sh(const std::string& script, int mode = 0)
    {
        SubProgram::Options o(mode);
        o.executable = "/bin/sh";
        o.arguments = {"-c", script};
        return o;
    }
};

TEST_F(SubProgramTest, OptionModes)
{
    struct Case {
        int mode;
        uint32_t k0, k1, k2;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{1, 1, 0, 0}, Case{2, 1, 1, 1}}) {
        SubProgram::Options o(c.mode);
        EXPECT_EQ(o.flags[0], c.k0);
        EXPECT_EQ(o.flags[1], c.k1);
        EXPECT_EQ(o.flags[2], c.k2);
        EXPECT_FALSE(o.newConsole);
    }
}

TEST_F(SubProgramTest, QuietProgramSucceedsAndCapturesNothing)
{
    auto job = SubProgram::Create(Sh("exit 0"), 1);
    auto code = job->WaitForExit(30000);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    // Filled beforehand so that an untouched blob can be told from an emptied one. The true result
    // means the stream was captured, not that bytes arrived.
    Blob out(3, "abc");
    EXPECT_TRUE(job->ReadCapturedOutput(1, out));
    EXPECT_EQ(BlobText(out), "abc");   // an empty capture leaves the blob alone
    EXPECT_TRUE(job->ReadCapturedOutput(2, out));
    EXPECT_TRUE(JobTest::WaitUntil([&] { return job->GetResult() == Job::Success; }));
}

TEST_F(SubProgramTest, ExitCodeAndBothStreams)
{
    auto job = SubProgram::Create(Sh("echo out; echo err >&2; exit 3"), 1);
    auto code = job->WaitForExit(30000);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 3u);
    Blob out, err;
    ASSERT_TRUE(job->ReadCapturedOutput(1, out));
    ASSERT_TRUE(job->ReadCapturedOutput(2, err));
    EXPECT_EQ(BlobText(out), "out\n");
    EXPECT_EQ(BlobText(err), "err\n");
    // A non-zero exit code makes the job an Error although WaitForExit delivered the code.
    EXPECT_TRUE(JobTest::WaitUntil([&] { return job->GetResult() == Job::Error; }));
}

TEST_F(SubProgramTest, InputIsFedThenClosedWhenIdle)
{
    SubProgram::Options o(0);
    o.executable = "/bin/cat";
    auto job = SubProgram::Create(o, 1);
    std::error_code ec;
    std::size_t written = 0;
    // 20 pieces of 10240 bytes are 204800 bytes, more than the 65536 a Linux pipe holds by
    // default. cat echoes them all, so its output has to be drained while input is still being
    // written, or both sides would block.
    const std::string piece(10240, 'i');
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(job->WriteInput(ec, piece.data(), piece.size(), written)) << ec.message();
        EXPECT_EQ(written, piece.size());
    }
    EXPECT_FALSE(job->SetCanceled());
    auto code = job->WaitForExit(30000);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    Blob out;
    ASSERT_TRUE(job->ReadCapturedOutput(1, out));
    EXPECT_EQ(out.GetSize(), 20u * 10240u);
    // The test never closes the input itself, and cat ends only at end of input. This entry shows
    // that the job closed it.
    EXPECT_TRUE(HasFormat(*job, "No data read from program output -- closing input"));
}

TEST_F(SubProgramTest, MissingProgram)
{
    SubProgram::Options o(0);
    o.executable = "/nonexistent/program";
    auto job = SubProgram::Create(o, 1);
    std::error_code ec;
    std::size_t written = 0;
    // Must fail rather than wait for a program that will never start.
    EXPECT_FALSE(job->WriteInput(ec, "x", 1, written));
    EXPECT_FALSE(job->WaitForExit(30000));
    EXPECT_TRUE(JobTest::WaitUntil([&] { return job->GetResult() == Job::Error; }));
    EXPECT_TRUE(HasFormat(*job, "Error trying to access executable %[exe]: %[error]"));

    // A directory exists, so it gets past the access check and is turned down by a separate one
    // with its own log text.
    SubProgram::Options d(0);
    d.executable = "/tmp";
    auto dir = SubProgram::Create(d, 1);
    EXPECT_FALSE(dir->WaitForExit(30000));
    EXPECT_TRUE(JobTest::WaitUntil([&] { return dir->GetResult() == Job::Error; }));
    EXPECT_TRUE(HasFormat(*dir, "File %[exe] is not a file"));
}

TEST_F(SubProgramTest, ModeTwoCapturesNothing)
{
    auto job = SubProgram::Create(Sh("echo hidden; echo hidden >&2", 2), 1);
    ASSERT_TRUE(job->WaitForExit(30000));
    Blob b;
    // False here means not captured at all, unlike the true returned for a captured but empty
    // stream.
    EXPECT_FALSE(job->ReadCapturedOutput(1, b));
    EXPECT_FALSE(job->ReadCapturedOutput(2, b));
}

TEST_F(SubProgramTest, HandlerThatRefusesBytesFailsTheRunAndLeavesNoChild)
{
    SubProgram::Options o = Sh("while :; do echo data; done");
    // The handler returns how many bytes it took. Half is less than n for every non-empty chunk,
    // for example 2 of 5, so the first output already counts as refused. The script loops forever,
    // so only the job can end it.
    o.outputHandler = [](const char*, std::size_t n) { return n / 2; };
    auto job = SubProgram::Create(o, 1);
    EXPECT_FALSE(job->WaitForExit(30000));   // ended without an exit code
    EXPECT_TRUE(JobTest::WaitUntil([&] { return job->GetResult() == Job::Error; }));
    // waitpid returns a process id only for an ended child nobody has reaped yet, so this catches
    // a leftover zombie.
    EXPECT_TRUE(::waitpid(-1, nullptr, WNOHANG) <= 0);
}

TEST_F(SubProgramTest, LargeOutputOnBothStreamsIsCapturedCompletely)
{
    // Both pipelines write 8388608 bytes (8 << 20) at the same time. Reading one stream to its end
    // before the other would stall, since the shell waits for both writers. Each stream has its
    // own letter, so a byte that strayed into the wrong capture shows up below.
    auto job = SubProgram::Create(
        Sh("head -c 8388608 /dev/zero | tr '\\0' o & head -c 8388608 /dev/zero | tr '\\0' e >&2; wait"), 1);
    auto code = job->WaitForExit(60000);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0u);
    Blob out, err;
    ASSERT_TRUE(job->ReadCapturedOutput(1, out));
    ASSERT_TRUE(job->ReadCapturedOutput(2, err));
    ASSERT_EQ(out.GetSize(), 8u << 20);
    ASSERT_EQ(err.GetSize(), 8u << 20);
    EXPECT_EQ(BlobText(out).find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(BlobText(err).find_first_not_of('e'), std::string::npos);
}

TEST_F(SubProgramTest, CancelEndsASleepingProgramQuickly)
{
    SubProgram::Options o(0);
    o.executable = "/bin/sleep";
    o.arguments = {"100"};
    auto job = SubProgram::Create(o, 1);
    std::error_code ec;
    std::size_t written = 0;
    job->WriteInput(ec, "", 0, written);   // waits until it started
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(job->Cancel());
    // The limit is the largest int, so the wait returns because the job ended and the clock check
    // below measures that.
    job->WaitForExit(2147483647);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);   // not the 100 s of the program
    EXPECT_TRUE(JobTest::WaitUntil([&] { return job->GetState() == Job::Finished; }));
    EXPECT_EQ(job->GetResult(), Job::Canceled);
    // No child left, not even a zombie.
    EXPECT_TRUE(::waitpid(-1, nullptr, WNOHANG) <= 0);
}

TEST_F(SubProgramTest, ShutdownEndsARunningProgram)
{
    SubProgram::Options o(0);
    o.executable = "/bin/sleep";
    o.arguments = {"100"};
    auto job = SubProgram::Create(o, 1);
    std::error_code ec;
    std::size_t written = 0;
    // As in the cancel test, this holds until sleep runs, so Shutdown meets a live program and not
    // a job still waiting to start.
    job->WriteInput(ec, "", 0, written);
    const auto start = std::chrono::steady_clock::now();
    GetManager().Shutdown();
    job->WaitForExit(2147483647);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);   // not the 100 s of the program
    EXPECT_TRUE(::waitpid(-1, nullptr, WNOHANG) <= 0);
}

} // namespace

namespace {

// A program whose own background program keeps its output open: the job
// ends once the program ended and its output was read for a short while.
TEST_F(SubProgramTest, AProgramLeftRunningByTheChildDoesNotHoldTheJob)
{
    const auto start = std::chrono::steady_clock::now();
    // The background sleep inherits the output pipe, so no end of file arrives for 100 s. The job
    // has to go by the exit of the shell, and still deliver the code 4 and the text written before
    // it.
    auto job = SubProgram::Create(Sh("sleep 100 & echo started; exit 4"), 1);
    auto code = job->WaitForExit(90000);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 4u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);   // not the 100 s of the background program
    Blob out;
    ASSERT_TRUE(job->ReadCapturedOutput(1, out));
    EXPECT_EQ(BlobText(out), "started\n");
}

// A job cancelled before it started: every wait on it ends, and running it
// afterwards does not start the program.
TEST_F(SubProgramTest, WaitsEndWhenTheJobIsCancelledBeforeItStarts)
{
    // Created with 0 where the other tests pass 1; the job is still unstarted when Cancel comes,
    // and Execute is called by hand below.
    auto job = SubProgram::Create(Sh("echo never"), 0);
    job->Cancel();
    EXPECT_FALSE(job->WaitForExit(-1));
    std::error_code error;
    std::size_t written = 0;
    EXPECT_FALSE(job->WriteInput(error, "x", 1, written));
    EXPECT_TRUE(error);
    Blob out;
    EXPECT_FALSE(job->ReadCapturedOutput(1, out));
    EXPECT_EQ(job->Execute(), Job::Canceled);
    // Still no exit code after Execute, so the cancelled run did not produce one.
    EXPECT_FALSE(job->WaitForExit(0));
}

} // namespace

} // namespace sub_program_test

/*
 * Runs an external program as a queued job, feeding its input and passing its two output streams
 * to handlers or temporary files. Run drives the child process on the job's thread, while
 * WriteInput, WaitForExit and ReadCapturedOutput are meant for other threads and block on the run
 * state in Impl. That state moves from started to launched to finished under one mutex, and a
 * condition variable announces the last two steps. A job that ends without running is marked
 * finished as well, so waiters are released. Captured output can be read only once the run has
 * finished.
 */
#include "jobs/sub_program.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include <sys/stat.h>

#include "core/blob.h"
#include "core/paths.h"
#include "core/temporary_file.h"
#include "jobs/job_impl.h"
#include "jobs/log_client.h"
#include "jobs/log_record.h"
#include "jobs/queue_manager.h"
#include "platform/child_process.h"

namespace Velbrook {
namespace Queue {

namespace {

// Builds one structured record, with the format text under "_Format" and each field under the name
// its placeholder uses. Without a job the record goes to the current log client, and if there is
// none it is dropped.
void LogTo(Job* job, int level, const char* format,
           std::initializer_list<std::pair<const char*, std::string>> fields)
{
    LogInfo::Map record(level);
    record["_Format"].SetString(format);
    for (const auto& f : fields)
        record[f.first].SetString(f.second);
    if (job)
        job->Log(record);
    else if (CVLFClient* client = CVLFClient::GetCurrentClient())
        client->Log(record);
}

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

} // namespace

// The default handler: appends everything to a temporary capture file that
// disappears with its last holder.
class SubProgram::FileWriter {
public:
    // Copies of the writer share one open file through the shared pointer, so the copy stored in a
    // handler and the one ReadAll is called on see the same data and position.
    FileWriter(const std::string& path, const std::shared_ptr<std::FILE>& file) : path_(path), file_(file) {}

    std::size_t operator()(const char* data, std::size_t count)
    {
        if (!file_ || count == 0)
            return 0;
        std::size_t written = 0;
        // A short write is retried from where it stopped: with 10 bytes to write and 4 accepted,
        // the next call offers the remaining 6. Only a write of zero bytes ends the loop early,
        // and the caller then gets a count below the requested one.
        while (written < count) {
            const std::size_t n = std::fwrite(data + written, 1, count - written, file_.get());
            if (n == 0) {
                LogTo(nullptr, 3, "Error trying to write to file %[file]: %[error]",
                      {{"file", path_}, {"error", ErrorText(errno)}});
                break;
            }
            written += n;
        }
        return written;
    }

    // The whole file; false when it cannot be read or is too large.
    bool ReadAll(std::string& out)
    {
        if (!file_)
            return false;
        std::FILE* f = file_.get();
        // Buffered bytes must reach the file before its size is measured.
        std::fflush(f);
        if (fseeko(f, 0, SEEK_END) != 0)
            return false;
        const off_t size = ftello(f);
        // A size of exactly 0xFFFFFFFF bytes still passes; one byte more is refused before any
        // memory is reserved.
        if (size < 0 || static_cast<unsigned long long>(size) > 0xFFFFFFFFull)
            return false;
        out.resize(static_cast<std::size_t>(size));
        fseeko(f, 0, SEEK_SET);
        const std::size_t n = size ? std::fread(&out[0], 1, out.size(), f) : 0;
        // The position goes back to the end so that a later write appends instead of overwriting
        // what was captured.
        fseeko(f, 0, SEEK_END);
        return n == out.size();
    }

private:
    std::string path_;
    std::shared_ptr<std::FILE> file_;
};

class SubProgram::Impl {
public:
    explicit Impl(const Options& o) : options(o)
    {
        // An empty path stays empty and then fails the stat call in Run, which reports it as an
        // ordinary launch error.
        if (!options.executable.empty())
            options.executable = NormalizePath(boost::filesystem::path(options.executable)).string();
    }

    Options options;
    std::error_code lastError;

    // Guards the plain run-state fields below. inputFinished is atomic instead because Run polls
    // it without taking this lock.
    std::mutex stateLock;
    std::condition_variable stateCond;
    bool runStarted = false;
    // Means the launch attempt is over, not that it worked; launchSucceeded tells the two apart.
    bool launched = false;
    bool launchSucceeded = false;
    bool finished = false;
    std::atomic<bool> inputFinished{false};
    // Stays false when the run ends without a code, for example after a cancel or a failed launch,
    // so that exitCode's initial 0 is not taken for success.
    bool exitCodeKnown = false;
    uint32_t exitCode = 0;

    std::mutex outputLock;
    Handler outputHandler;
    std::mutex errorLock;
    Handler errorHandler;

    Platform::ChildProcess child;

    void SetLaunched(bool ok)
    {
        std::lock_guard<std::mutex> l(stateLock);
        launched = true;
        launchSucceeded = ok;
        stateCond.notify_all();
    }
    // Also sets launched, so a thread waiting in WriteInput wakes even if the launch step was
    // never reached. launchSucceeded is left as it was.
    void SetFinished(bool haveCode, uint32_t code)
    {
        std::lock_guard<std::mutex> l(stateLock);
        launched = true;
        finished = true;
        if (haveCode) {
            exitCode = code;
            exitCodeKnown = true;
        }
        stateCond.notify_all();
    }
};

// Run reads keys 1 and 2, for standard output and standard error, where a value of 1 turns the
// default capture off. Mode 2 therefore captures neither stream, while modes 0 and 1 capture both
// unless a handler is given.
SubProgram::Options::Options(int mode)
{
    flags[0] = mode != 0 ? 1 : 0;
    flags[1] = mode == 2 ? 1 : 0;
    flags[2] = mode == 2 ? 1 : 0;
}

std::shared_ptr<SubProgram> SubProgram::Create(const Options& options, uint32_t queueFlag)
{
    auto job = std::make_shared<SubProgram>(options);
    // The job gets its pointer to itself before it is queued, since the queue may start it as soon
    // as it is added.
    job->SetSelf(job);
    // With any other flag value the job is only created, and the caller has to get it run.
    if (queueFlag == 1)
        GetManager().AddJob(job, Manager::Dedicated, 0);
    return job;
}

SubProgram::SubProgram(const Options& options) : impl_(std::make_shared<Impl>(options)) {}

// Waits on the run's state until `ready` holds or the job is over without a
// run of its own (cancelled before it started, ended by the queue): the
// state is looked at again in slices, since the job's end is not announced
// here. False when the deadline passed first.
bool SubProgram::WaitForRun(std::unique_lock<std::mutex>& l, const std::function<bool()>& ready,
                            std::chrono::steady_clock::time_point deadline)
{
    // The caller must hold stateLock through l; it is released only during the timed wait. The
    // condition is tested before the deadline, so a timeout of 0 works as a poll. A true result
    // can also mean the run finished without ready holding, so callers check the state themselves.
    for (;;) {
        if (ready() || impl_->finished)
            return true;
        if (!impl_->runStarted && (IsCancelRequested() || GetResult() != Unknown)) {
            // Never going to run: whoever waits for the run is told it ended.
            impl_->launched = true;
            impl_->finished = true;
            impl_->stateCond.notify_all();
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return false;
        // Each sleep is cut to the time left: a 250 ms timeout waits at most 100, 100 and then 50
        // ms if nothing wakes it.
        impl_->stateCond.wait_for(l, std::min<std::chrono::steady_clock::duration>(deadline - now,
                                                                                   std::chrono::milliseconds(100)));
    }
}

SubProgram::~SubProgram()
{
    // A program still running here (the job was never run to its end) is
    // ended and reaped by the child's own destructor.
}

std::error_code SubProgram::GetLastError() const { return impl_->lastError; }

// Blocks until the launch attempt is over, so input may be offered before the job has started. If
// no program was launched it fails with no_such_process and written stays 0.
bool SubProgram::WriteInput(std::error_code& error, const void* data, std::size_t count, std::size_t& written)
{
    written = 0;
    {
        std::unique_lock<std::mutex> l(impl_->stateLock);
        WaitForRun(l, [&] { return impl_->launched; }, std::chrono::steady_clock::time_point::max());
        if (!impl_->launchSucceeded) {
            error = std::make_error_code(std::errc::no_such_process);
            return false;
        }
    }
    // The state lock is already released here, so a write that blocks on a full pipe does not stop
    // Run from updating the state.
    int e = 0;
    if (!impl_->child.WriteInput(data, count, written, e)) {
        error = std::error_code(e, std::generic_category());
        return false;
    }
    error.clear();
    return true;
}

// Does not stop the program: it asks Run to close the program's input once a read finds no output
// waiting. Returns whether such a request was already pending.
bool SubProgram::SetCanceled() { return impl_->inputFinished.exchange(true); }

// A negative value or 2147483647 waits without limit. An empty result means either that the time
// ran out or that the run ended without an exit code.
boost::optional<uint32_t> SubProgram::WaitForExit(int32_t milliseconds)
{
    std::unique_lock<std::mutex> l(impl_->stateLock);
    auto done = [&] { return impl_->finished; };
    if (milliseconds < 0 || milliseconds == 2147483647)
        WaitForRun(l, done, std::chrono::steady_clock::time_point::max());
    else
        WaitForRun(l, done, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds));
    if (impl_->exitCodeKnown)
        return impl_->exitCode;
    return boost::none;
}

bool SubProgram::ReadCapturedOutput(int stream, Blob& out)
{
    WaitForExit(2147483647);
    // Stream 2 selects standard error; any other number selects standard output.
    std::mutex& lock = stream == 2 ? impl_->errorLock : impl_->outputLock;
    std::lock_guard<std::mutex> l(lock);
    Handler& handler = stream == 2 ? impl_->errorHandler : impl_->outputHandler;
    // The target is null when the caller supplied its own handler, when capture was turned off or
    // when the program never started; there is then nothing to read back.
    FileWriter* writer = handler.target<FileWriter>();
    if (!writer)
        return false;
    std::string bytes;
    if (!writer->ReadAll(bytes))
        return false;
    // An empty capture still succeeds, but out keeps whatever it held before.
    if (!bytes.empty())
        out = Blob(bytes.size(), bytes.data(), "program output");
    return true;
}

bool SubProgram::Cancel()
{
    // Ends a read the program is blocked on: its input reaches its end.
    impl_->child.CloseInput();
    impl_->inputFinished = true;
    GetManager().CancelJob(GetID());
    // A job the queue does not know (never added) is cancelled directly.
    Progress::Worker::Cancel();
    return true;
}

Job::Result SubProgram::Run()
{
    Impl& d = *impl_;
    const std::string& exe = d.options.executable;
    {
        std::lock_guard<std::mutex> l(d.stateLock);
        // Tested under the same lock that sets runStarted, so either a waiter gives the job up or
        // the run begins, never both.
        if (d.finished)
            return Canceled;   // given up by its waiters before it started
        d.runStarted = true;
    }

    // Every way out of here marks the run finished, so that waiters return,
    // and leaves no program behind.
    struct Finish {
        Impl& d;
        bool haveCode = false;
        uint32_t code = 0;
        ~Finish()
        {
            // Termination comes before SetFinished, so waiters are not released while the program
            // is still being ended.
            if (d.child.IsStarted() && !d.child.HasExited())
                d.child.Terminate(std::chrono::milliseconds(kTerminateGraceMs));
            d.SetFinished(haveCode, code);
        }
    } finish{d};

    struct stat st;
    if (::stat(exe.c_str(), &st) != 0) {
        d.lastError = std::error_code(errno, std::generic_category());
        LogTo(this, 3, "Error trying to access executable %[exe]: %[error]", {{"exe", exe}, {"error", d.lastError.message()}});
        // The error is stored before this call wakes threads blocked in WriteInput.
        d.SetLaunched(false);
        return Error;
    }
    if (!S_ISREG(st.st_mode)) {
        LogTo(this, 3, "File %[exe] is not a file", {{"exe", exe}});
        d.SetLaunched(false);
        return Error;
    }
    LogTo(this, 6, "Setting up to execute %[exe]", {{"exe", exe}});
    LogTo(this, 6, "Executing %[exe]", {{"exe", exe}});
    int error = 0;
    Platform::ChildProcess::Options child;
    child.executable = exe;
    child.arguments = d.options.arguments;
    child.workingDirectory = d.options.workingFolder;
    if (!d.child.Start(child, error)) {
        d.lastError = std::error_code(error, std::generic_category());
        LogTo(this, 3, "Error trying to run program: %[error]", {{"error", d.lastError.message()}});
        d.SetLaunched(false);
        return Error;
    }

    // A handler given in the options wins. Otherwise a temporary file is used unless the flag is
    // 1; a missing flag counts as capture. If no stream can be opened, the slot stays empty and
    // the output is dropped.
    auto choose = [&](const Handler& given, uint32_t flagKey, std::mutex& lock, Handler& slot) {
        Handler h = given;
        auto f = d.options.flags.find(flagKey);
        const bool capture = f == d.options.flags.end() || f->second != 1;
        if (!h && capture) {
            TemporaryFile temp(false, "velbrook");
            if (std::shared_ptr<std::FILE> stream = temp.GetStream())
                h = FileWriter(temp.GetPath(), stream);
        }
        std::lock_guard<std::mutex> l(lock);
        slot = h;
    };
    choose(d.options.outputHandler, 1, d.outputLock, d.outputHandler);
    choose(d.options.errorHandler, 2, d.errorLock, d.errorHandler);
    // Announced only after both handlers are in place.
    d.SetLaunched(true);

    auto deliver = [&](Platform::ChildProcess::Stream stream, const char* data, std::size_t size) -> std::size_t {
        std::mutex& lock = stream == Platform::ChildProcess::Error ? d.errorLock : d.outputLock;
        Handler& handler = stream == Platform::ChildProcess::Error ? d.errorHandler : d.outputHandler;
        std::lock_guard<std::mutex> l(lock);
        // Reporting the full size for dropped data makes it count as consumed, so the program's
        // output keeps draining.
        return handler ? handler(data, size) : size;   // no handler: dropped
    };

    // Reading: both outputs from this thread, standard error first. Once
    // the program has ended, what it left in the pipes is read for a short
    // while only: a program it started may hold them open for ever.
    bool exited = false;
    uint32_t code = 0;
    std::chrono::steady_clock::time_point drainEnd;
    while (true) {
        // Checked on every pass; since a read is given 50 ms to wait, a cancel is noticed soon
        // even when the program is silent.
        if (ShouldCancel()) {
            d.child.Terminate(std::chrono::milliseconds(kTerminateGraceMs));
            return Canceled;
        }
        if (!exited && d.child.TryWait(code)) {
            exited = true;
            // The deadline is set once, when the exit is first seen, so steady output from a
            // surviving grandchild cannot extend it.
            drainEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOutputDrainMs);
        }
        if (exited && std::chrono::steady_clock::now() >= drainEnd) {
            d.child.CloseOutputs();
            break;
        }
        const auto status = d.child.ReadOutput(std::chrono::milliseconds(50), deliver, error);
        if (status == Platform::ChildProcess::ReadClosed)
            break;
        if (status == Platform::ChildProcess::ReadRefused)
            return Error;
        if (status == Platform::ChildProcess::ReadFailed) {
            d.lastError = std::error_code(error, std::generic_category());
            LogTo(this, 3, "Error trying to read from program: %[error]", {{"error", d.lastError.message()}});
            return Error;
        }
        // Waiting for an idle read lets pending output be taken first. The request is then
        // cleared, so the input is closed once per request.
        if (status == Platform::ChildProcess::ReadIdle && d.inputFinished.load() && d.child.IsInputOpen()) {
            LogTo(this, 6, "No data read from program output -- closing input", {});
            d.child.CloseInput();
            d.inputFinished = false;
        }
    }

    // Both outputs ended: wait for the program itself.
    bool said = false;
    // Skipped when the exit was already seen above, as code then holds its value. A program may
    // close both outputs and keep running, so this wait has no time limit but still obeys a
    // cancel.
    while (!exited && !d.child.TryWait(code)) {
        if (ShouldCancel()) {
            d.child.Terminate(std::chrono::milliseconds(kTerminateGraceMs));
            return Canceled;
        }
        if (!said) {
            LogTo(this, 6, "Waiting for program to finish", {});
            said = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    LogInfo::Map record(6);
    record["_Format"].SetString("Got program exit code %[return]");
    record["return"] = static_cast<uint64_t>(code);
    Log(record);
    // Set only on this path, so the Finish destructor publishes a code only for a program that
    // ended by itself. An exit code of 3 makes the job an Error, yet WaitForExit still returns 3.
    finish.haveCode = true;
    finish.code = code;
    return code == 0 ? Success : Error;
}

void SubProgram::OnPostRun(Result /*result*/, bool /*aborted*/)
{
    // Also when Run never ran (cancelled before it started): waiters return.
    {
        // The exit code fields are left alone, so a code published by Run survives this step.
        std::lock_guard<std::mutex> l(impl_->stateLock);
        impl_->launched = true;
        impl_->finished = true;
        impl_->stateCond.notify_all();
    }
    // Closing the pipes first gives a program that is still running the end of its input before it
    // is terminated.
    impl_->child.CloseInput();
    impl_->child.CloseOutputs();
    if (impl_->child.IsStarted() && !impl_->child.HasExited())
        impl_->child.Terminate(std::chrono::milliseconds(kTerminateGraceMs));
    GetManager().RemoveFinishedJob(GetID());
}

} // namespace Queue
} // namespace Velbrook

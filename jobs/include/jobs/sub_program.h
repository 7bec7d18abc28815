#pragma once
// An outside program run as a job: started from an argument vector (no
// shell), its standard input fed by the caller, its standard output and
// error handed to handlers (by default captured in temporary files), its
// exit code the job's outcome.  It runs on a runner thread of its own,
// outside the queue's limit, and is never saved.
//
// Cancelling (Cancel, or the queue cancelling the job, also at shutdown)
// closes the program's input, then ends it with SIGTERM and, after a grace
// period, SIGKILL; the program is always reaped.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <chrono>
#include <mutex>

#include <boost/optional.hpp>

#include "jobs/job.h"

namespace Velbrook {

class Blob;

namespace Queue {

class SubProgram : public Job {
public:
    class Impl;
    class FileWriter;

    // Receives bytes the program wrote; answers how many it took.
    using Handler = std::function<std::size_t(const char* data, std::size_t size)>;

    struct Options {
        // Mode 0 and 1 capture both streams, mode 2 neither.
        explicit Options(int mode = 0);

        std::string workingFolder;            // empty: the caller's
        std::string executable;               // path of the program file
        std::vector<std::string> arguments;   // passed as they are
        // Key 1: 1 = do not capture standard output; key 2: 1 = do not
        // capture standard error; key 0 is stored only.
        std::map<uint32_t, uint32_t> flags;
        Handler outputHandler;
        Handler errorHandler;
        bool newConsole = false;              // no consoles here: stored only
    };

    // How long a cancelled program gets between SIGTERM and SIGKILL.
    static constexpr int kTerminateGraceMs = 2000;
    // How long output is still read after the program ended (programs it
    // started may keep its output open).
    static constexpr int kOutputDrainMs = 500;

    // Makes the job; with queue flag 1 it is added to the process-wide
    // queue at once (runs on a runner of its own).
    static std::shared_ptr<SubProgram> Create(const Options& options, uint32_t queueFlag = 1);

    explicit SubProgram(const Options& options);
    ~SubProgram() override;

    // Every wait below also ends when the job ended without running the
    // program (cancelled before it started).
    // Waits until the program was started; writes all bytes to its input.
    bool WriteInput(std::error_code& error, const void* data, std::size_t count, std::size_t& written);
    // Asks the run to close the program's input once it is idle; answers
    // whether that was asked already.
    bool SetCanceled();
    // Waits until the run is over or the time passes (2147483647: no
    // practical limit); the exit code when known.
    boost::optional<uint32_t> WaitForExit(int32_t milliseconds);
    // Stream 2: standard error, anything else standard output.  Waits for
    // the end of the run; false when that stream was not captured to a file.
    bool ReadCapturedOutput(int stream, Blob& out);
    // Closes the program's input and cancels the job (which ends the
    // program).
    bool Cancel();

    bool IsPersistent() override { return false; }
    Result Run() override;
    void OnPostRun(Result result, bool aborted) override;

    // The last system error of the run (0 when none).
    std::error_code GetLastError() const;

private:
    bool WaitForRun(std::unique_lock<std::mutex>& l, const std::function<bool()>& ready,
                    std::chrono::steady_clock::time_point deadline);

    std::shared_ptr<Impl> impl_;
};

} // namespace Queue
} // namespace Velbrook

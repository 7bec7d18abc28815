#pragma once
// A child process with its standard input, output and error connected to
// pipes.  The program is started from an argument vector with posix_spawn
// (no shell, no quoting), in a process group of its own, with the default
// signal dispositions and an empty signal mask.
//
// One thread reads both outputs (ReadOutput); any thread may write the input
// and close it.  Terminate ends the whole process group: SIGTERM, then
// SIGKILL after a grace period, and reaps the child; programs that the child
// started (its process group) are ended too, also when the child itself has
// ended already.  The destructor does the same for a child that is still
// running, so no child outlives its object as a zombie.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

namespace Velbrook {
namespace Platform {

class ChildProcess {
public:
    struct Options {
        std::string executable;              // path of the program file
        std::vector<std::string> arguments;  // after argv[0] (the executable)
        std::string workingDirectory;        // empty: the caller's
    };

    // Which output a piece of data came from.
    enum Stream { Output = 1, Error = 2 };

    // Called with every piece read; answers how many bytes it took.
    using Handler = std::function<std::size_t(Stream stream, const char* data, std::size_t size)>;

    enum ReadStatus {
        ReadData,      // something was read (and handed over)
        ReadIdle,      // nothing arrived within the time limit
        ReadClosed,    // both outputs reached their end
        ReadFailed,    // a read error (the error code says which)
        ReadRefused,   // the handler took fewer bytes than it was given
    };

    ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    // Makes the pipes and starts the program.  False with an errno value.
    bool Start(const Options& options, int& error);
    bool IsStarted() const { return pid_ > 0; }
    pid_t GetPid() const { return pid_; }

    // Writes all bytes to the child's input, continuing after partial
    // writes.  False with an errno value (EPIPE when the child no longer
    // reads, EBADF when the input is closed); `written` says how far it came.
    bool WriteInput(const void* data, std::size_t size, std::size_t& written, int& error);
    // Releases this object's hold on the input; the pipe closes (and the
    // child sees the end of its input) once no write is in progress.
    void CloseInput();
    bool IsInputOpen() const;

    // Waits up to `timeout` for output, serving standard error before
    // standard output, and hands what came to the handler (4096 bytes per
    // read and stream).
    ReadStatus ReadOutput(std::chrono::milliseconds timeout, const Handler& handler, int& error);
    bool OutputsClosed() const { return outFd_ < 0 && errFd_ < 0; }
    // Closes both read ends (the child then gets SIGPIPE or EPIPE).
    void CloseOutputs();

    // Reaps the child when it has ended; true then, with its exit code
    // (the exit status, or 128 + the signal number).
    bool TryWait(uint32_t& exitCode);
    // Waits up to `timeout` (polling) for the child to end.
    bool Wait(std::chrono::milliseconds timeout, uint32_t& exitCode);
    bool HasExited() const { return reaped_; }

    // Ends the child: closes its input, sends SIGTERM to its process group,
    // waits up to `grace`, then SIGKILL, and reaps it.  Answers the exit
    // code.  For a child already reaped, ends what is left of its group.
    uint32_t Terminate(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

private:
    struct Fd;
    pid_t pid_ = -1;
    bool reaped_ = false;
    uint32_t exitCode_ = 0;
    mutable std::mutex inputMutex_;
    std::shared_ptr<Fd> input_;
    int outFd_ = -1;
    int errFd_ = -1;
};

} // namespace Platform
} // namespace Velbrook

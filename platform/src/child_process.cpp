#include "platform/child_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Velbrook {
namespace Platform {

struct ChildProcess::Fd {
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd;
};

namespace {

void CloseFd(int& fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

uint32_t ExitCodeOf(int status)
{
    if (WIFEXITED(status))
        return static_cast<uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<uint32_t>(WTERMSIG(status));
    return 255u;
}

// Writes with SIGPIPE blocked on this thread, so that a child that stopped
// reading gives EPIPE instead of ending the whole process.  A SIGPIPE that
// the write raised is taken off the thread's pending set again before the
// signal is unblocked, whatever the write answered: a write that got part of
// its bytes through before the child went away answers their count, and
// raised the signal all the same.
ssize_t WriteNoSigpipe(int fd, const void* data, std::size_t size)
{
    sigset_t pipeSet, oldSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldSet);
    // One that was pending before (raised elsewhere) is left for its owner.
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    ssize_t n;
    do {
        n = ::write(fd, data, size);
    } while (n < 0 && errno == EINTR);
    const int saved = errno;
    if (!wasPending) {
        sigemptyset(&pending);
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) == 1) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldSet, nullptr);
    errno = saved;
    return n;
}

// True while a live process of the group is left (a child's own children
// keep the group after the child itself ended).  Processes that ended but
// were not reaped yet do not count: their new parent may never reap them.
bool GroupAlive(pid_t group)
{
    if (group <= 0 || ::kill(-group, 0) != 0)
        return false;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return true;
    bool alive = false;
    while (const dirent* entry = ::readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[sizeof "/proc//stat" + sizeof entry->d_name];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        char text[512];
        const ssize_t n = ::read(fd, text, sizeof text - 1);
        ::close(fd);
        if (n <= 0)
            continue;
        text[n] = 0;
        // "pid (name) state ppid pgrp ...": the name may hold anything.
        const char* close = std::strrchr(text, ')');
        char state = 0;
        long ppid = 0, pgrp = 0;
        if (close && std::sscanf(close + 1, " %c %ld %ld", &state, &ppid, &pgrp) == 3 && pgrp == group &&
            state != 'Z' && state != 'X') {
            alive = true;
            break;
        }
    }
    ::closedir(proc);
    return alive;
}

} // namespace

ChildProcess::ChildProcess() = default;

ChildProcess::~ChildProcess()
{
    if (pid_ > 0 && !reaped_)
        Terminate(std::chrono::milliseconds(500));
    CloseOutputs();
}

bool ChildProcess::Start(const Options& options, int& error)
{
    error = 0;
    if (pid_ > 0) {
        error = EBUSY;
        return false;
    }
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    auto closeAll = [&] {
        for (int* p : {in, out, err}) {
            CloseFd(p[0]);
            CloseFd(p[1]);
        }
    };
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        error = errno;
        closeAll();
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // dup2 clears close-on-exec on the copies; every other pipe end closes.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.executable.c_str()));
    for (const auto& a : options.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, options.executable.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    CloseFd(in[0]);
    CloseFd(out[1]);
    CloseFd(err[1]);
    if (rc != 0) {
        error = rc;
        closeAll();
        return false;
    }
    pid_ = pid;
    reaped_ = false;
    {
        std::lock_guard<std::mutex> l(inputMutex_);
        input_ = std::make_shared<Fd>(in[1]);
    }
    outFd_ = out[0];
    errFd_ = err[0];
    return true;
}

bool ChildProcess::WriteInput(const void* data, std::size_t size, std::size_t& written, int& error)
{
    written = 0;
    error = 0;
    std::shared_ptr<Fd> fd;
    {
        std::lock_guard<std::mutex> l(inputMutex_);
        fd = input_;
    }
    if (!fd) {
        error = EBADF;
        return false;
    }
    const char* p = static_cast<const char*>(data);
    while (written < size) {
        const ssize_t n = WriteNoSigpipe(fd->fd, p + written, size - written);
        if (n < 0) {
            error = errno;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

void ChildProcess::CloseInput()
{
    std::shared_ptr<Fd> fd;
    {
        std::lock_guard<std::mutex> l(inputMutex_);
        fd.swap(input_);
    }
    // fd closes here unless a write still holds it.
}

bool ChildProcess::IsInputOpen() const
{
    std::lock_guard<std::mutex> l(inputMutex_);
    return static_cast<bool>(input_);
}

ChildProcess::ReadStatus ChildProcess::ReadOutput(std::chrono::milliseconds timeout, const Handler& handler,
                                                  int& error)
{
    error = 0;
    // One output reaching its end while the other stays open is no news
    // for the caller: the wait goes on for the rest of the time limit, so
    // that ReadIdle always means a time limit with nothing to hand over.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (OutputsClosed())
            return ReadClosed;
        pollfd fds[2];
        int* owners[2];
        Stream streams[2];
        int count = 0;
        if (errFd_ >= 0) {
            fds[count] = {errFd_, POLLIN, 0};
            owners[count] = &errFd_;
            streams[count++] = Error;
        }
        if (outFd_ >= 0) {
            fds[count] = {outFd_, POLLIN, 0};
            owners[count] = &outFd_;
            streams[count++] = Output;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int rc;
        do {
            rc = ::poll(fds, count, static_cast<int>(std::max<std::chrono::milliseconds::rep>(0, left.count())));
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) {
            error = errno;
            return ReadFailed;
        }
        if (rc == 0)
            return ReadIdle;
        bool data = false;
        char buffer[4096];
        for (int i = 0; i < count; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)))
                continue;
            ssize_t n;
            do {
                n = ::read(*owners[i], buffer, sizeof buffer);
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                if (errno == EAGAIN)
                    continue;
                error = errno;
                return ReadFailed;
            }
            if (n == 0) {
                CloseFd(*owners[i]);
                continue;
            }
            data = true;
            const std::size_t taken = handler ? handler(streams[i], buffer, static_cast<std::size_t>(n))
                                              : static_cast<std::size_t>(n);
            if (taken < static_cast<std::size_t>(n))
                return ReadRefused;
        }
        if (data)
            return ReadData;
        if (std::chrono::steady_clock::now() >= deadline)
            return OutputsClosed() ? ReadClosed : ReadIdle;
    }
}

void ChildProcess::CloseOutputs()
{
    CloseFd(outFd_);
    CloseFd(errFd_);
}

bool ChildProcess::TryWait(uint32_t& exitCode)
{
    if (pid_ <= 0)
        return false;
    if (reaped_) {
        exitCode = exitCode_;
        return true;
    }
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        reaped_ = true;
        exitCode_ = ExitCodeOf(status);
        exitCode = exitCode_;
        return true;
    }
    if (r < 0 && errno == ECHILD) {
        // Reaped elsewhere (a SIGCHLD handler set to ignore): the code is lost.
        reaped_ = true;
        exitCode_ = 255;
        exitCode = exitCode_;
        return true;
    }
    return false;
}

bool ChildProcess::Wait(std::chrono::milliseconds timeout, uint32_t& exitCode)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!TryWait(exitCode)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

uint32_t ChildProcess::Terminate(std::chrono::milliseconds grace)
{
    uint32_t code = 0;
    if (pid_ <= 0)
        return 0;
    CloseInput();
    // The group id stays ours while the leader is not reaped, and while any
    // process that the child started is left in it.
    bool exited = TryWait(code);
    if (exited && !GroupAlive(pid_))
        return code;
    ::kill(-pid_, SIGTERM);
    if (!exited)
        ::kill(pid_, SIGTERM);
    const auto end = std::chrono::steady_clock::now() + grace;
    for (;;) {
        if (!exited)
            exited = TryWait(code);
        if (exited && !GroupAlive(pid_))
            return code;
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(exited ? 20 : 2));
    }
    ::kill(-pid_, SIGKILL);
    if (exited)
        return code;
    ::kill(pid_, SIGKILL);
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    reaped_ = true;
    exitCode_ = (r == pid_) ? ExitCodeOf(status) : 255u;
    return exitCode_;
}

} // namespace Platform
} // namespace Velbrook

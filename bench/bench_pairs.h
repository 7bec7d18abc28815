// Alternating pairs of whole runs, shared by the benchmark programs: each
// side runs in a child process of its own (forked, this program started
// again, or another program started without a shell), so its peak resident
// size (wait4) is its own.  Pairs alternate and so does the side that goes
// first; min / median / max of each side, of the ratio and of both peak
// sizes are printed.
//
// A side's time is the whole child's, unless the child tells the time of
// the part it measured itself (Tell): micro benchmarks time their loop, not
// the fork and the set-up.  A child can tell more numbers and a sample of
// what it made, which a check compares side against side.
//
//   BenchPairs::Run("JPEG load", "djpeg", 5,
//                   [&] { return BenchPairs::InChild([&] { return LoadIt(); }); },
//                   [&] { return BenchPairs::Program({"djpeg", file}); });
//
//   BenchPairs::Run("find", "unordered_set", 5,
//                   [&] { return BenchPairs::InChild([&] {
//                       const auto t0 = BenchPairs::Now();
//                       Loop();
//                       return BenchPairs::Tell({BenchPairs::Since(t0)});
//                   }); }, ...);
#pragma once

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace BenchPairs {

struct Result {
    double seconds = 0; // the first number the child told, else the whole child's time
    double peakMiB = 0;
    bool ok = false;
    std::vector<double> told; // the numbers the child told (none when it told nothing)
    std::string sample;       // what the child told besides them
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// The descriptor on which a child tells the parent its numbers: in a child
// started again from this program (Self) it is 3; InChild sets it.
inline int& TellDescriptor()
{
    static int fd = 3;
    return fd;
}

// Starts `argv` with its standard output on /dev/null and its standard
// error on a pipe whose reading end goes to `errorFd`; neither the program
// nor anything it starts gets the descriptor on which this side tells.
// Returns the child's process id, or -1.
inline pid_t SpawnWithErrorPipe(char** argv, int& errorFd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0 || ::fcntl(TellDescriptor(), F_SETFD, FD_CLOEXEC) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(fds[1], 2) < 0)
            _exit(127);
        ::execvp(argv[0], argv);
        _exit(127);
    }
    ::close(fds[1]);
    errorFd = fds[0];
    return pid;
}

inline std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
inline double Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(Now() - start).count();
}

// The bytes of a file (a side's output, for the check); empty when it
// cannot be read.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// In a child: tells the parent the seconds of what it measured (the first
// number), any further numbers, and a sample of its result.  Once per
// child.  False when the parent cannot be told (the child should fail).
inline bool Tell(const std::vector<double>& numbers, const std::string& sample = {})
{
    std::string text = std::to_string(numbers.size());
    char buffer[64];
    for (double n : numbers) {
        std::snprintf(buffer, sizeof buffer, " %.17g", n);
        text += buffer;
    }
    text += " " + std::to_string(sample.size()) + "\n" + sample;
    const int fd = TellDescriptor();
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

namespace Detail {

// Reads what a child told until it closes the pipe; false when the text is
// not what Tell writes.
inline bool Hear(int fd, Result& result)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    ::close(fd);
    if (text.empty())
        return true;
    const std::size_t eol = text.find('\n');
    if (eol == std::string::npos)
        return false;
    const std::string head = text.substr(0, eol);
    const char* p = head.c_str();
    char* end = nullptr;
    const long count = std::strtol(p, &end, 10);
    if (end == p || count < 0 || count > 1000)
        return false;
    for (long i = 0; i < count; ++i) {
        p = end;
        const double value = std::strtod(p, &end);
        if (end == p)
            return false;
        result.told.push_back(value);
    }
    p = end;
    const unsigned long size = std::strtoul(p, &end, 10);
    if (end == p || *end != '\0' || size != text.size() - eol - 1)
        return false;
    result.sample = text.substr(eol + 1);
    return true;
}

// Waits for `pid`, started at `start`, after reading what it told on `fd`
// (-1: nothing to read).
inline Result Reap(pid_t pid, std::chrono::steady_clock::time_point start, int fd)
{
    Result result;
    const bool heard = fd < 0 || Hear(fd, result);
    int status = 0;
    struct rusage usage {};
    pid_t waited = -1;
    if (pid >= 0)
        do
            waited = ::wait4(pid, &status, 0, &usage);
        while (waited < 0 && errno == EINTR);
    if (waited != pid)
        return result;
    result.seconds = result.told.empty() ? Since(start) : result.told.front();
    result.peakMiB = usage.ru_maxrss / 1024.0;
    result.ok = heard && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// Programs are started by a small starter process forked while this
// program is still small (before main).  A process's peak resident size
// (wait4's ru_maxrss) never falls below the size it had when it was forked,
// and exec keeps that mark: a program forked from this process after it had
// read its inputs would show this process's size as its own peak.
namespace Starter {

// One request: the program's arguments, its whole environment, the folder
// it starts in and the file its standard output goes to, as NUL-ended
// strings; the descriptor it tells on goes along as a passed descriptor.
// The answer: the wait status and ru_maxrss (KiB) of the program.
struct Answer {
    int status = -1;
    long maxrssKiB = 0;
    int started = 0;
};

constexpr std::size_t kLargestRequest = 1 << 20;

inline void Append(std::string& to, const std::string& text)
{
    to += text;
    to += '\0';
}

// Puts `fd` on descriptor 3 for the program about to start, open across
// exec.  When it is 3 already, dup2 would leave it as it is, closed at exec
// (the starter receives the first passed descriptor as 3).
inline bool OnDescriptor3(int fd)
{
    return fd == 3 ? ::fcntl(3, F_SETFD, 0) == 0 : ::dup2(fd, 3) == 3;
}

// In a freshly forked child: standard output to `out`, `tell` (unless -1)
// on descriptor 3, the folder `folder` (unless null), then the program.
[[noreturn]] inline void Exec(const char* folder, const char* out, int tell, char* const* argv, char* const* envp)
{
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0 || (folder && ::chdir(folder) != 0))
        _exit(127);
    ::close(fd);
    if (tell >= 0 && !OnDescriptor3(tell))
        _exit(127);
    ::execvpe(argv[0], argv, envp);
    _exit(127);
}

// Runs in the starter: starts each request's program and answers when it
// ended, until this program closes its end.
[[noreturn]] inline void Serve(int socket)
{
    std::vector<char> buffer(kLargestRequest);
    for (;;) {
        struct iovec part {buffer.data(), buffer.size()};
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        struct msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(0);
        int tell = -1;
        for (struct cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                std::memcpy(&tell, CMSG_DATA(c), sizeof tell);
        Answer answer;
        std::vector<const char*> fields;
        for (const char *p = buffer.data(), *end = buffer.data() + n; p < end; p += std::strlen(p) + 1)
            fields.push_back(p);
        // folder, output, argument count, arguments..., environment...
        const std::size_t argc = fields.size() >= 3 ? std::strtoul(fields[2], nullptr, 10) : 0;
        if ((message.msg_flags & MSG_TRUNC) == 0 && argc > 0 && fields.size() >= 3 + argc) {
            std::vector<char*> argv, envp;
            for (std::size_t i = 3; i < 3 + argc; ++i)
                argv.push_back(const_cast<char*>(fields[i]));
            argv.push_back(nullptr);
            for (std::size_t i = 3 + argc; i < fields.size(); ++i)
                envp.push_back(const_cast<char*>(fields[i]));
            envp.push_back(nullptr);
            const pid_t pid = ::fork();
            if (pid == 0)
                Exec(fields[0], fields[1], tell, argv.data(), envp.data());
            if (tell >= 0)
                ::close(tell);
            if (pid > 0) {
                answer.started = 1;
                struct rusage usage {};
                pid_t waited;
                do
                    waited = ::wait4(pid, &answer.status, 0, &usage);
                while (waited < 0 && errno == EINTR);
                answer.maxrssKiB = usage.ru_maxrss;
            }
        } else if (tell >= 0) {
            ::close(tell);
        }
        while (::send(socket, &answer, sizeof answer, MSG_NOSIGNAL) < 0 && errno == EINTR) {
        }
    }
}

// This program's end of the starter's socket; -1 when there is no starter
// (programs are then forked from here).
inline int Socket()
{
    static const int socket = [] {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
            return -1;
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pair[0]);
            Serve(pair[1]);
        }
        ::close(pair[1]);
        if (pid < 0) {
            ::close(pair[0]);
            return -1;
        }
        return pair[0];
    }();
    return socket;
}

// Made during start-up, while this program holds little memory.
inline const int kStartedEarly = Socket();

} // namespace Starter

// Starts `arguments` directly (no shell) with `environment` added, its
// standard output to `out`; with `tell`, a pipe on descriptor 3 hears it.
inline Result Start(const std::vector<std::string>& arguments, const char* out, const Environment& environment,
                    bool tell)
{
    std::vector<std::string> variables;
    for (char** e = environ; e && *e; ++e)
        variables.emplace_back(*e);
    for (const auto& variable : environment) {
        const std::string prefix = variable.first + "=";
        auto same = std::find_if(variables.begin(), variables.end(),
                                 [&](const std::string& v) { return v.compare(0, prefix.size(), prefix) == 0; });
        if (same != variables.end())
            *same = prefix + variable.second;
        else
            variables.push_back(prefix + variable.second);
    }
    int fds[2] = {-1, -1};
    if (tell && ::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::fflush(nullptr);
    const int socket = Starter::Socket();
    if (socket >= 0) {
        char folder[4096];
        std::string request;
        Starter::Append(request, ::getcwd(folder, sizeof folder) ? folder : ".");
        Starter::Append(request, out);
        Starter::Append(request, std::to_string(arguments.size()));
        for (const std::string& a : arguments)
            Starter::Append(request, a);
        for (const std::string& v : variables)
            Starter::Append(request, v);
        if (request.size() > Starter::kLargestRequest) {
            ::close(fds[0]);
            ::close(fds[1]);
            return {};
        }
        struct iovec part {const_cast<char*>(request.data()), request.size()};
        alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        struct msghdr message {};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        if (tell) {
            message.msg_control = control;
            message.msg_controllen = sizeof control;
            struct cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int));
            std::memcpy(CMSG_DATA(c), &fds[1], sizeof(int));
        }
        const auto start = Now();
        ssize_t sent;
        do
            sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (tell)
            ::close(fds[1]);
        Result result;
        if (sent != ssize_t(request.size())) {
            if (tell)
                ::close(fds[0]);
            return result;
        }
        const bool heard = !tell || Hear(fds[0], result);
        Starter::Answer answer;
        ssize_t got;
        do
            got = ::recv(socket, &answer, sizeof answer, 0);
        while (got < 0 && errno == EINTR);
        if (got != ssize_t(sizeof answer) || !answer.started)
            return result;
        result.seconds = result.told.empty() ? Since(start) : result.told.front();
        result.peakMiB = answer.maxrssKiB / 1024.0;
        result.ok = heard && WIFEXITED(answer.status) && WEXITSTATUS(answer.status) == 0;
        return result;
    }

    // No starter: fork from here (the peak then has this process's size at
    // the fork as its floor).
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& v : variables)
        envp.push_back(&v[0]);
    envp.push_back(nullptr);
    const auto start = Now();
    const pid_t pid = ::fork();
    if (pid == 0)
        Starter::Exec(nullptr, out, tell ? fds[1] : -1, argv.data(), envp.data());
    if (tell)
        ::close(fds[1]);
    return Reap(pid, start, tell ? fds[0] : -1);
}

} // namespace Detail

// Runs `work` in a forked child; true from it means success.  The child may
// Tell the time of what it measured.  Fork from a process with one thread.
inline Result InChild(const std::function<bool()>& work)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return {};
    std::fflush(nullptr); // the child must not print the parent's buffer again
    const auto start = Now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        TellDescriptor() = fds[1];
        const bool ok = work();
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
    }
    ::close(fds[1]);
    return Detail::Reap(pid, start, fds[0]);
}

// Times `work` alone in a forked child (the fork and what the child did
// before are not counted); false from it means failure.
inline Result Timed(const std::function<bool()>& work)
{
    return InChild([&] {
        const auto start = Now();
        return work() && Tell({Since(start)});
    });
}

// Starts `arguments` directly (no shell), its standard output to `out`.
inline Result Program(const std::vector<std::string>& arguments, const char* out = "/dev/null",
                      const Environment& environment = {})
{
    return Detail::Start(arguments, out, environment, false);
}

// Starts this program again with `arguments` (after its own name) and
// `environment` added; it may Tell on descriptor 3.  For a side that must
// start in a fresh process (its own thread pools, libraries set up anew).
inline Result Self(const std::vector<std::string>& arguments, const Environment& environment = {},
                   const char* out = "/dev/null")
{
    std::vector<std::string> argv{"/proc/self/exe"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Detail::Start(argv, out, environment, true);
}

inline std::string Spread(std::vector<double> v, const char* format)
{
    if (v.empty())
        return "-";
    std::sort(v.begin(), v.end());
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, v.front(), v[v.size() / 2], v.back());
    return buffer;
}

// Looks at each pair (ours, reference) after both ran; false stops the runs
// as a failure (say why first).
using Check = std::function<bool(const Result& ours, const Result& reference)>;

// `rounds` alternating pairs of ours and the reference; prints the spread.
// False (with a line saying so) when a run or a check failed.
inline bool Run(const char* name, const char* reference, int rounds, const std::function<Result()>& ours,
                const std::function<Result()>& theirs, const Check& check = {})
{
    std::vector<double> a, b, ratio, peakA, peakB;
    for (int r = 0; r < rounds; ++r) {
        Result x, y;
        if (r % 2 == 0) {
            y = theirs();
            x = ours();
        } else {
            x = ours();
            y = theirs();
        }
        if (!x.ok || !y.ok) {
            std::printf("%s: a run failed (ours %d, reference %d)\n", name, int(x.ok), int(y.ok));
            return false;
        }
        if (check && !check(x, y)) {
            std::printf("%s: the results of the two sides differ\n", name);
            return false;
        }
        a.push_back(x.seconds);
        b.push_back(y.seconds);
        ratio.push_back(x.seconds / y.seconds);
        peakA.push_back(x.peakMiB);
        peakB.push_back(y.peakMiB);
    }
    std::printf("%s (min / median / max of %d pairs)\n", name, rounds);
    std::printf("  ours           %s s, peak %s MiB\n", Spread(a, "%.4g / %.4g / %.4g").c_str(),
                Spread(peakA, "%.0f / %.0f / %.0f").c_str());
    std::printf("  %-14s %s s, peak %s MiB\n", reference, Spread(b, "%.4g / %.4g / %.4g").c_str(),
                Spread(peakB, "%.0f / %.0f / %.0f").c_str());
    std::printf("  ratio          %s\n", Spread(ratio, "%.2f / %.2f / %.2f").c_str());
    std::fflush(stdout);
    return true;
}

} // namespace BenchPairs

// Alternating pairs of whole runs, shared by the benchmark programs: each
// side runs in a child process of its own (forked, or a program started
// without a shell), so its time includes everything the side does and its
// peak resident size (wait4) is its own.  Pairs alternate and so does the
// side that goes first; min / median / max of each side, of the ratio and
// of both peak sizes are printed.
//
//   BenchPairs::Run("JPEG load", "djpeg", 5,
//                   [&] { return BenchPairs::InChild([&] { return LoadIt(); }); },
//                   [&] { return BenchPairs::Program({"djpeg", file}); });
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace BenchPairs {

struct Result {
    double seconds = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Waits for `pid`, started at `start`.
inline Result Reap(pid_t pid, std::chrono::steady_clock::time_point start)
{
    Result result;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return result;
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.peakMiB = usage.ru_maxrss / 1024.0;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

// Runs `work` in a forked child; true from it means success.
inline Result InChild(const std::function<bool()>& work)
{
    std::fflush(nullptr); // the child must not print the parent's buffer again
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    return Reap(pid, start);
}

// Starts `argv` directly (no shell), its standard output to `out`.
inline Result Program(const std::vector<std::string>& arguments, const char* out = "/dev/null")
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0)
            _exit(127);
        ::close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return Reap(pid, start);
}

inline std::string Spread(std::vector<double> v, const char* format)
{
    std::sort(v.begin(), v.end());
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, format, v.front(), v[v.size() / 2], v.back());
    return buffer;
}

// `rounds` alternating pairs of ours and the reference; prints the spread.
// False (with a line saying so) when a run failed.
inline bool Run(const char* name, const char* reference, int rounds, const std::function<Result()>& ours,
                const std::function<Result()>& theirs)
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
        a.push_back(x.seconds);
        b.push_back(y.seconds);
        ratio.push_back(x.seconds / y.seconds);
        peakA.push_back(x.peakMiB);
        peakB.push_back(y.peakMiB);
    }
    std::printf("%s (min / median / max of %d pairs)\n", name, rounds);
    std::printf("  ours           %s s, peak %s MiB\n", Spread(a, "%.3f / %.3f / %.3f").c_str(),
                Spread(peakA, "%.0f / %.0f / %.0f").c_str());
    std::printf("  %-14s %s s, peak %s MiB\n", reference, Spread(b, "%.3f / %.3f / %.3f").c_str(),
                Spread(peakB, "%.0f / %.0f / %.0f").c_str());
    std::printf("  ratio          %s\n", Spread(ratio, "%.2f / %.2f / %.2f").c_str());
    return true;
}

} // namespace BenchPairs

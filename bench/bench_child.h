// A measured run in a child process of its own: its wall time, its peak
// RSS (the child's own, as wait4 reports it) and a number the work answers.
// A child that fails ends the benchmark with exit code 1.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace BenchChild {

inline double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Sample {
    double seconds = 0;
    double peakMb = 0;
    long result = 0;
};

inline Sample InChild(const std::function<long()>& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        std::exit(2);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const double t0 = Now();
        const long result = work();
        const double t = Now() - t0;
        double out[2] = {t, double(result)};
        (void)!::write(fds[1], out, sizeof out);
        ::_exit(0);
    }
    ::close(fds[1]);
    double in[2] = {0, 0};
    const bool ok = ::read(fds[0], in, sizeof in) == ssize_t(sizeof in);
    ::close(fds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    if (!ok || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a measured run failed\n");
        std::exit(1);
    }
    return {in[0], usage.ru_maxrss / 1024.0, long(in[1])};
}

} // namespace BenchChild

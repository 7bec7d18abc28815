// The benchmarks' reading of their own memory use.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

// A "/proc/self/status" value in KiB by its key ("VmRSS:", "VmHWM:"); 0
// when missing.
inline long StatusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0)
            return std::atol(line.c_str() + n);
    return 0;
}

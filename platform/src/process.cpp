#include "platform/process.h"

#include <limits.h>
#include <unistd.h>

#include <vector>

namespace Velbrook {
namespace Platform {

std::string ExecutablePath()
{
    std::vector<char> buf(PATH_MAX);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        if (static_cast<size_t>(n) < buf.size())
            return std::string(buf.data(), static_cast<size_t>(n));
        buf.resize(buf.size() * 2);
    }
    return std::string();
}

unsigned long ProcessId()
{
    return static_cast<unsigned long>(::getpid());
}

std::string ComputerName()
{
    char name[256] = {0};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return std::string(name);
}

} // namespace Platform
} // namespace Velbrook

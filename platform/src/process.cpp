/*
 * Asks the kernel and the environment about the running process; the functions share no state, and
 * the start time is fixed once during static initialisation and only read afterwards.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Velbrook {
namespace Platform {

namespace {

// Set while static data is initialised, before main.
const std::time_t g_processStart = std::time(nullptr);

} // namespace

std::string ExecutablePath()
{
    std::vector<char> buf(PATH_MAX);
    for (int attempt = 0; attempt < 4; ++attempt) {
        ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0)
            return std::string();
        // readlink cuts a long path silently and adds no terminator, so a result that fills the
        // buffer counts as cut and is retried with twice the room. A fourth full buffer gives an
        // empty string.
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
    // The byte held back stays zero, so the name is terminated even when it was cut.
    char name[256] = {0};
    if (::gethostname(name, sizeof(name) - 1) != 0)
        return std::string();
    return std::string(name);
}

std::time_t ProcessStartTime()
{
    return g_processStart;
}

void WaitForTestHold(const char* variable)
{
    const char* fifo = variable ? std::getenv(variable) : nullptr;
    if (!fifo || !*fifo)
        return;
    // Opening a FIFO for reading waits for a writer; anything else opens
    // (or fails) at once.
    int fd;
    do
        fd = ::open(fifo, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        ::close(fd);
}

bool TestHoldStands(const char* variable)
{
    const char* path = variable ? std::getenv(variable) : nullptr;
    if (!path || !*path)
        return false;
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return ::lstat(path, &st) == 0;
}

} // namespace Platform
} // namespace Velbrook

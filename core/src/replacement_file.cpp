#include "core/replacement_file.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velbrook {

namespace {

// The process's file-creation mask, read without changing it (setting and
// restoring it would briefly affect files other threads create).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 6, "Umask:") == 0)
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

} // namespace

ReplacementFile::ReplacementFile(const std::string& target, int mode) : m_target(target)
{
    if (m_target.empty())
        throw std::runtime_error("empty file name");
    const std::size_t slash = m_target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m_target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? m_target : m_target.substr(slash + 1);
    const std::string pattern = folder + "." + name + ".XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    m_fd = ::mkstemp(buf.data());
    if (m_fd < 0)
        throw std::runtime_error("cannot create a file beside " + m_target);
    m_temp = buf.data();

    if (mode < 0) {
        struct stat st;
        mode = ::stat(m_target.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777)
                                                  : static_cast<int>(0666 & ~CurrentUmask());
    }
    ::fchmod(m_fd, static_cast<mode_t>(mode));
}

ReplacementFile::~ReplacementFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_committed && !m_temp.empty())
        ::unlink(m_temp.c_str());
}

int ReplacementFile::ReleaseFd()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool ReplacementFile::Commit()
{
    if (m_committed || m_temp.empty())
        return false;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    bool ok = false;
    const int fd = ::open(m_temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ok = ::fsync(fd) == 0;
        ::close(fd);
    }
    ok = ok && ::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (!ok) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace Velbrook

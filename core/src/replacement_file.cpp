#include "core/replacement_file.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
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

void SplitTarget(const std::string& target, std::string& folder, std::string& name)
{
    const std::size_t slash = target.rfind('/');
    folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    name = slash == std::string::npos ? target : target.substr(slash + 1);
}

// mkstemp's six characters.
bool IsTemporarySuffix(const char* s)
{
    for (int i = 0; i < 6; ++i) {
        const char c = s[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return s[6] == '\0';
}

} // namespace

std::string ReplacementFile::TargetName(const std::string& leaf)
{
    // "." + at least one character + "." + six characters.
    if (leaf.size() < 9 || leaf[0] != '.' || leaf[leaf.size() - 7] != '.' ||
        !IsTemporarySuffix(leaf.c_str() + leaf.size() - 6) || leaf.find('\0') != std::string::npos)
        return std::string();
    return leaf.substr(1, leaf.size() - 8);
}

bool ReplacementFile::RemoveLeftOver(const std::string& path, std::time_t changedBefore)
{
    // A save in progress holds its file locked; a file nobody holds is
    // left over. Removed while locked, so that a save starting now cannot
    // take it meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    const bool removed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                         (changedBefore == 0 || st.st_mtime < changedBefore) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                         ::unlink(path.c_str()) == 0;
    ::close(fd);
    return removed;
}

int ReplacementFile::RemoveStale(const std::string& target)
{
    std::string folder, name;
    SplitTarget(target, folder, name);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string leaf = entry->d_name;
        if (!name.empty() && TargetName(leaf) == name && RemoveLeftOver(folder + leaf))
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

ReplacementFile::ReplacementFile(const std::string& target, int mode) : m_target(target)
{
    if (m_target.empty())
        throw std::runtime_error("empty file name");
    std::string folder, name;
    SplitTarget(m_target, folder, name);
    RemoveStale(m_target);
    const std::string pattern = folder + "." + name + ".XXXXXX";
    for (int attempt = 0;; ++attempt) {
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        // Close-on-exec: a program started meanwhile (in a process group of
        // its own, outliving this process) would otherwise hold the lock,
        // and the file of a save cut short would never count as left over.
        m_fd = ::mkostemp(buf.data(), O_CLOEXEC);
        if (m_fd < 0)
            throw std::runtime_error("cannot create a file beside " + m_target);
        m_temp = buf.data();
        // Locked, and still the file of that name: a concurrent clean-up of
        // stale files may have removed it between its creation and the lock.
        struct stat mine, named;
        if (::flock(m_fd, LOCK_EX) == 0 && ::fstat(m_fd, &mine) == 0 && ::lstat(m_temp.c_str(), &named) == 0 &&
            mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
            break;
        ::close(m_fd);
        m_fd = -1;
        m_temp.clear();
        if (attempt == 8)
            throw std::runtime_error("cannot create a file beside " + m_target);
    }

    if (mode < 0) {
        struct stat st;
        mode = ::stat(m_target.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777)
                                                  : static_cast<int>(0666 & ~CurrentUmask());
    }
    ::fchmod(m_fd, static_cast<mode_t>(mode));
}

ReplacementFile::~ReplacementFile()
{
    if (!m_committed && !m_temp.empty())
        ::unlink(m_temp.c_str());
    if (m_fd >= 0)
        ::close(m_fd);
}

int ReplacementFile::ReleaseFd()
{
    return m_fd < 0 ? -1 : ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
}

bool ReplacementFile::Commit()
{
    if (m_committed || m_temp.empty())
        return false;
    // Synced and renamed while still locked.
    bool ok = m_fd >= 0 && ::fsync(m_fd) == 0;
    ok = ok && ::rename(m_temp.c_str(), m_target.c_str()) == 0;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!ok) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
        return false;
    }
    m_committed = true;
    return true;
}

} // namespace Velbrook

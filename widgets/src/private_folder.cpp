/*
 * Creates and checks folders with access for the current user alone, replaces and reads whole
 * files, and works out where the per-user folders lie. EnsureFolder builds a missing path from the
 * top down, then puts new and existing folders through the same checks. ReplaceFile and
 * ReadSmallFile do not call it, so a caller that needs the folder must ensure it first.
 */
#include "widgets/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/replacement_file.h"
#include "platform/user_paths.h"

namespace Velbrook {
namespace PrivateFiles {
namespace {

void SetError(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
}

std::string Home()
{
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

} // namespace

// Returns true only for a real folder, not a link, that the effective user owns and whose mode is
// 0700. The reason for a failure goes to error, which may be null.
bool EnsureFolder(const std::string& path, std::string* error)
{
    if (path.empty()) {
        SetError(error, "no folder");
        return false;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            SetError(error, path + ": " + std::strerror(errno));
            return false;
        }
        // Only a missing parent goes through EnsureFolder; an existing one may be a link or have
        // another owner. For "/a/b" the parent is "/a"; for "/a" the slash is at 0 and the
        // recursion ends.
        const std::size_t slash = path.find_last_of('/');
        if (slash != std::string::npos && slash > 0) {
            const std::string parent = path.substr(0, slash);
            struct stat pst;
            if (::stat(parent.c_str(), &pst) != 0 && !EnsureFolder(parent, error))
                return false;
        }
        // Another process may create the folder after the first lstat, so EEXIST passes and the
        // second lstat fetches what is there for the checks below.
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
            SetError(error, path + ": " + std::strerror(errno));
            return false;
        }
        if (::lstat(path.c_str(), &st) != 0) {
            SetError(error, path + ": " + std::strerror(errno));
            return false;
        }
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        SetError(error, path + ": not a folder");
        return false;
    }
    if (st.st_uid != ::geteuid()) {
        SetError(error, path + ": owned by another user");
        return false;
    }
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
        SetError(error, path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool ReplaceFile(const std::string& path, const std::string& bytes)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return false;
    try {
        ReplacementFile file(path, 0600);
        const int fd = file.ReleaseFd();
        std::size_t done = 0;
        while (done < bytes.size()) {
            // write may take fewer bytes than offered: if 4 of 10 are taken, the next turn offers
            // the other 6 from offset 4.
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ::close(fd);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        // A write error can surface as late as close, so Commit is reached only after close has
        // succeeded.
        if (::close(fd) != 0)
            return false;
        return file.Commit();
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out)
{
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; fstat then rejects
    // whatever is not a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_size) > limit) {
        ::close(fd);
        return false;
    }
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(n));
        // The file can grow after fstat, so the limit is checked again here; a size equal to limit
        // still passes.
        if (data.size() > limit) {
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    out.swap(data);
    return true;
}

std::string UserConfigHome()
{
    // A relative path in the variable is ignored, as an empty one is.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    return Home() + "/.config";
}

std::string RunFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return std::string(runtime) + "/Tintora";
    return FallbackRunFolder();
}

std::string FallbackRunFolder()
{
    return Platform::UserDataDirectory() + "/run";
}

std::string CrashFolder()
{
    return Platform::UserDataDirectory() + "/crash reports";
}

} // namespace PrivateFiles
} // namespace Velbrook

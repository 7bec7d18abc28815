/*
 * Provides a folder under the temporary directory that only the current user can enter. The path
 * is built from a name and the user ID, then the folder is created or, if something already stands
 * there, accepted only after its type, owner and mode have been checked. Failures give false or an
 * empty path, with a reason in `error` when the caller passes one.
 */
#include "core/private_temp_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/temporary_file.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

// Always returns false, so that callers can report and fail in one statement.
bool Refuse(std::string* error, const fs::path& folder, const std::string& why)
{
    if (error)
        *error = folder.string() + ": " + why;
    return false;
}

} // namespace

fs::path PrivateTemporaryFolderPath(const std::string& name)
{
    const std::string temporary = GetTemporaryDirectory();
    if (temporary.empty())
        return fs::path();
    // The user ID keeps users of one shared temporary directory from claiming the same name.
    return fs::path(temporary) / (name + "-" + std::to_string(static_cast<unsigned long>(::getuid())));
}

bool EnsurePrivateFolder(const fs::path& folder, std::string* error)
{
    if (folder.empty())
        return Refuse(error, folder, "no temporary folder");
    const std::string path = folder.string();
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return Refuse(error, folder, std::strerror(errno));

    // Whatever stands there now (ours or someone else's) is checked through
    // a descriptor, so that it cannot be swapped between check and use.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved because the lstat call below may overwrite errno.
        const int e = errno;
        struct stat link {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return Refuse(error, folder, "is a symbolic link");
        if (e == ENOTDIR)
            return Refuse(error, folder, "is not a folder");
        return Refuse(error, folder, std::strerror(e));
    }
    struct stat st {};
    // The mode must be exactly 0700; a folder left with other bits, or created under an unusual
    // umask, is corrected through the descriptor.
    bool ok = true;
    if (::fstat(fd, &st) != 0) {
        ok = Refuse(error, folder, std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        ok = Refuse(error, folder, "is not a folder");
    } else if (st.st_uid != ::geteuid()) {
        ok = Refuse(error, folder, "belongs to another user");
    } else if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        ok = Refuse(error, folder, std::string("cannot be made private: ") + std::strerror(errno));
    }
    ::close(fd);
    return ok;
}

fs::path PrivateTemporaryFolder(const std::string& name, std::string* error)
{
    const fs::path folder = PrivateTemporaryFolderPath(name);
    if (!EnsurePrivateFolder(folder, error))
        return fs::path();
    return folder;
}

} // namespace Velbrook

/*
 * Stores the running program's version once per process, under a lock; later calls can only
 * confirm it.
 */
#include "jobsettings/program_version.h"

#include <mutex>

namespace Velbrook {

namespace {
std::mutex& VersionLock()
{
    static std::mutex lock;
    return lock;
}
std::string& StoredVersion()
{
    static std::string version;
    return version;
}
bool& VersionSet()
{
    static bool set = false;
    return set;
}
} // namespace

bool SetProgramVersion(const std::string& version)
{
    std::lock_guard<std::mutex> g(VersionLock());
    // A separate flag is needed because an empty text can be the version that was set.
    if (!VersionSet()) {
        StoredVersion() = version;
        VersionSet() = true;
        return true;
    }
    return StoredVersion() == version;
}

std::string GetProgramVersion()
{
    std::lock_guard<std::mutex> g(VersionLock());
    return StoredVersion();
}

} // namespace Velbrook

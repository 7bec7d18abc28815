#pragma once
// Folders and files that only this user may use: the configuration folder,
// the run folder with the instance lock and state file, the crash-report
// folder. Plain POSIX calls, no toolkit.

#include <string>

namespace Velbrook {
namespace PrivateFiles {

// Makes `path` (and missing parents, 0700) a folder of this user with mode
// 0700. Refuses (false, with a reason in `error`) a symbolic link, a
// non-folder, or a folder of another user.
bool EnsureFolder(const std::string& path, std::string* error = nullptr);

// Writes `bytes` as the whole new content of `path` (beside it, synced,
// renamed over it), mode 0600. Refuses a symbolic link or a non-regular
// file in its place.
bool ReplaceFile(const std::string& path, const std::string& bytes);

// Reads at most `limit` bytes of a regular file (no link followed, no FIFO
// opened for long). False when it is not a regular file, cannot be read or
// is larger than the limit.
bool ReadSmallFile(const std::string& path, std::size_t limit, std::string& out);

// The user's configuration folder: $XDG_CONFIG_HOME when absolute, else
// $HOME/.config.
std::string UserConfigHome();

// The folder of the instance lock, the state file and the socket between
// instances: $XDG_RUNTIME_DIR/Tintora when that is an absolute path, else
// "run" in the user data folder. Not created here.
std::string RunFolder();

// "run" in the user data folder: the run folder when $XDG_RUNTIME_DIR is
// not set, and the one used when that folder is refused. Not created here.
std::string FallbackRunFolder();

// "crash reports" in the user data folder. Not created here.
std::string CrashFolder();

} // namespace PrivateFiles
} // namespace Velbrook

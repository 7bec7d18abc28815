#pragma once

#include <string>

namespace Velbrook {

// A new version of a file, written beside it under a temporary name and put
// in its place in one step by Commit, after its bytes were synced: readers
// see either the old file or the whole new one, never a truncated one. The
// temporary file is removed unless it was committed.
class ReplacementFile {
public:
    // Creates the temporary file in `target`'s folder with `mode`, or with
    // the mode of the file it replaces (a new file: 0666 less the process's
    // creation mask) when `mode` is negative. Throws std::runtime_error when
    // the file cannot be created.
    explicit ReplacementFile(const std::string& target, int mode = -1);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const std::string& Path() const { return m_temp; }
    const std::string& Target() const { return m_target; }
    // Hands the open descriptor of the temporary file to the caller, who
    // closes it (directly or through fdopen) before Commit.
    int ReleaseFd();

    // Syncs the temporary file and renames it over the target. False when a
    // step failed: the target is unchanged and the temporary file removed.
    bool Commit();

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace Velbrook

#pragma once

#include <ctime>
#include <string>

namespace Velbrook {

// A new version of a file, written beside it under a temporary name and put
// in its place in one step by Commit, after its bytes were synced: readers
// see either the old file or the whole new one, never a truncated one. The
// temporary file is removed unless it was committed.
//
// The temporary file is named "." + the target's name + "." + six random
// characters, and held locked (flock) while this object lives. Temporary
// files of that pattern that nobody holds locked were left by saves that
// were interrupted (a process killed half-way): each new save of the same
// target removes them first, so they never pile up.
class ReplacementFile {
public:
    // Creates the temporary file in `target`'s folder (its descriptors are
    // never inherited by a program started meanwhile) with `mode`, or with
    // the mode of the file it replaces (a new file: 0666 less the process's
    // creation mask) when `mode` is negative. Throws std::runtime_error when
    // the file cannot be created.
    explicit ReplacementFile(const std::string& target, int mode = -1);
    ~ReplacementFile();
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    const std::string& Path() const { return m_temp; }
    const std::string& Target() const { return m_target; }
    // Hands an open descriptor of the temporary file to the caller, who
    // closes it (directly or through fdopen) before Commit. The object keeps
    // its own, which holds the lock until Commit or destruction.
    int ReleaseFd();

    // Syncs the temporary file and renames it over the target. False when a
    // step failed: the target is unchanged and the temporary file removed.
    bool Commit();

    // Removes the temporary files beside `target` that interrupted saves of
    // it left (none that a save in progress holds). Answers how many.
    static int RemoveStale(const std::string& target);

    // The name of the file that a temporary file named `leaf` stands in
    // for: "." + that name + "." + six characters of [A-Za-z0-9]. Empty when
    // `leaf` is not of that form.
    static std::string TargetName(const std::string& leaf);

    // Removes the temporary file `path` that an interrupted save left: only
    // a regular file of that name (never through a link) that no save in
    // progress holds and, when `changedBefore` is not 0, that was last
    // changed before that moment. True when it was removed.
    static bool RemoveLeftOver(const std::string& path, std::time_t changedBefore = 0);

private:
    std::string m_target;
    std::string m_temp;
    int m_fd = -1;
    bool m_committed = false;
};

} // namespace Velbrook

#pragma once
// Saved jobs: every persistent job is kept as one ZIP file named after its
// job id ("N.job") in the saved-jobs folder, with its text log "N.log"
// beside it until the job is finished.  At start-up the folder is reloaded
// into the queue.
//
// Reloading first moves every saved file of the folder into "_loaded", so
// that the files the reloaded jobs are saved under (their new ids) can never
// replace a file that has not been read yet; a "_loaded" folder left by an
// interrupted start is read again at the next one.  The program does this
// listing at start, before it takes any work, and leaves the reading of the
// files to a thread of its own (ListSavedJobs, LoadListedJobs).  A file
// that does not give a job moves to "_failed" and loading goes on.  A file or link named
// "_loaded" or "_failed" is neither removed nor followed (and is logged):
// without a usable "_loaded" no job is loaded, and a file that cannot be
// put aside stays where it is.
//
// Saved files that stay in the folder keep their names: the jobs of the run
// take ids that none of them holds (the ids go on above the highest, see
// Job::KeepIdsFree), and no job file or text log is ever written, moved or
// deleted in place of another job's.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "jobs/job.h"

namespace Velbrook {
namespace Queue {
namespace SavedJobs {

// "<per-user data folder>/queue jobs".
boost::filesystem::path DefaultJobFolder();

// The saved-jobs folder of the process-wide queue (the default when none
// was set).
boost::filesystem::path GetJobFolder();

// "N.job" in the saved-jobs folder, creating the folder first.
boost::filesystem::path GetJobFilePath(const Job& job);

// Writes the job's file (see the source for the entries); false when the
// job's Save answers false or the file cannot be written.
bool SaveJobFile(const JobPtr& job, boost::filesystem::path* path = nullptr);

// The most bytes of a saved file's "jobinfo" entry (a job's settings and
// its images in Base64): the largest job the program writes (a 512 x 512
// preview of RGBA noise and its thumbnail, with settings, names and paths
// whose every text is 4,095 characters the archives escape twice) takes
// 1.7 MiB, 2 MiB with its images at the most bytes a job takes back; an
// entry that holds more is inflated no further and the file counts as
// unreadable.
constexpr std::uint64_t kMaxJobInfoBytes = 3ull << 20;

// The most bytes of a "jobinfo" entry outside the Base64 text of binary
// items with a limit of their own (SetBinaryItemLimit; of each at most as
// many characters as the program writes for its bytes): the job's
// settings, names, paths and texts, which a loaded job keeps. The largest
// the program writes (every text 4,095 characters the archives escape
// twice) take about 310 KiB; an entry that holds more counts as
// unreadable, and its reading stops there.
constexpr std::uint64_t kMaxJobInfoTextBytes = 512ull << 10;

// The most bytes a binary item of a saved file's "jobinfo" may hold, by its
// key ("Section/item", e.g. "GUIPrintJob/preview"). A larger one is left
// out as the entry is read (its Base64 text checked and skipped, never
// decoded) and logged; the job loads without it. Under such a key only a
// binary item's text is taken for the image: anything else there (a text,
// numbers, lists, white space beyond the program's line breaks) counts
// against kMaxJobInfoTextBytes, and a text read there is never registered
// (kept as a copy even when marked "Registered"). Set at start-up, before
// jobs are loaded; an item without a limit is bounded by the entry's.
void SetBinaryItemLimit(const std::string& key, std::uint64_t most);

// The sections of a saved file, flattened into one map ("Section/key"),
// read from its "jobinfo" entry alone (within kMaxJobInfoBytes, binary
// items within their limits): the file is neither loaded into the queue
// nor moved. False (and an empty map) when it cannot be read.
bool ReadJobInfo(const boost::filesystem::path& path, LogInfo::Map& flat);

// Recreates a job from a saved file and files the file into "_loaded" or
// "_failed" beside it, under a free name (it stays where it is when that is
// no folder); empty when no job was made.
JobPtr LoadJob(const boost::filesystem::path& path);

// Reloads every saved job of the folder (the manager's folder when null)
// into the manager; the count of jobs loaded, -1 without a folder or when
// its "_loaded" is not a folder and cannot be made one (nothing is loaded).
// The same as ListSavedJobs, then LoadListedJobs.
int LoadJobs(Manager& manager, const boost::filesystem::path* folder = nullptr);

// What the listing of the saved-jobs folder at start found: the files the
// reading is to load, and the saved jobs that stay where they are.
struct SavedJobsListing {
    boost::filesystem::path folder;   // empty: no folder, nothing to load
    bool canLoad = false;             // its "_loaded" is a folder
    // The files moved into "_loaded" (and those an interrupted start left
    // there), in the order they are read.
    std::vector<boost::filesystem::path> files;
    // Saved jobs ("*.job") that stay in the folder, why, and the id the
    // next job takes (above every "N.job" and "N.log" that stays).
    std::size_t jobsLeft = 0;
    std::string why;
    std::string remedy;
    std::uint32_t nextId = 0;

    // The operator's warning when saved jobs stay: how many, where, why,
    // how new jobs are numbered and what to do; empty when none stays.
    std::string Warning() const;
};

// The quick half of the reload, for the start before any job is made:
// removes the temporary files that saves of job files cut short left in the
// folder (the manager's folder when null; see ReplacementFile: regular
// files ".N.job.XXXXXX" changed before this process started and held by no
// save in progress, nothing else), starts the queue, moves every saved file
// of the folder into "_loaded" and keeps the ids of what stays free
// (Job::KeepIdsFree). A start that leaves saved jobs in place logs the
// listing's Warning.
SavedJobsListing ListSavedJobs(Manager& manager, const boost::filesystem::path* folder = nullptr);

// The slow half: reads the listed files (only those: a job of this run saved
// meanwhile is never taken for a saved one) into the manager, each saved
// again under its new id. The count of jobs loaded; -1 when the listing
// found no folder or no usable "_loaded".
int LoadListedJobs(Manager& manager, const SavedJobsListing& listing);

// Moves the job's saved file (and its text log) to `target` and records it.
// Never in place of another file: false, and nothing moved, when the target
// (or, with a text log, the log's name beside it) is taken.
bool MoveWorkingDirectory(Job& job, const boost::filesystem::path& target);

// Renames that must never replace a file (the moves of saved files) take
// the target's name in one step, renameat2 with RENAME_NOREPLACE; where the
// file system refuses that (EINVAL or ENOSYS: older kernels, some network
// file systems) they look first and rename only when nothing, not even a
// link, has the name. Tests put a stand-in for the one-step call here (null:
// the system's own).
using RenameAt2Call = int (*)(int fromDir, const char* from, int toDir, const char* to, unsigned int flags);
void SetRenameAt2Call(RenameAt2Call call);

// The most log records a job takes back from its saved file: reading stops
// there, and a warning record "<n> more log records of this job were left
// out" (field "left_out") takes the place of the rest.
constexpr std::uint64_t kMaxLogRecords = 10000;
// The most bytes of a saved "log.xml" read for it (more than 10,000 records
// of the program's take): the records that come whole within them are kept,
// and the note counts the rest.
constexpr std::uint64_t kMaxLogBytes = 32ull << 20;

// What one text of a saved log may carry: a longer text (the characters
// between two tags of "log.xml") is cut to its first kMaxLogTextBytes bytes
// before the records are read, and a warning record "<n> texts of this
// job's log were cut to <m> bytes when read" (fields "cut" and "kept")
// says so. A log's text this long says nothing more to the operator, and
// the archive reads a long text far slower than the entry inflates.
constexpr std::uint64_t kMaxLogTextBytes = 64ull << 10;
// The most bytes of "log.xml" the archive reads, once long texts are cut
// and the white space between tags is dropped (10,000 records of the
// program's take hold about 9 MiB): the records that come whole within
// them are kept, and the note counts the rest.
constexpr std::uint64_t kMaxLogParsedBytes = 10ull << 20;

// The log records kept in a saved file's "log.xml" (at most kMaxLogRecords
// and the notes); empty on any failure.
Job::LogListPtr ReadLog(const boost::filesystem::path& jobFile);
// The log records of the bytes of a "log.xml" entry, bounded as ReadLog's;
// empty on any failure.
Job::LogListPtr ParseLogXml(const std::string& bytes);

} // namespace SavedJobs
} // namespace Queue
} // namespace Velbrook

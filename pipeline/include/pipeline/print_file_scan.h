#pragma once

// The scan of old print files in the print jobs folder. Print files that no
// known job refers to are grouped into jobs by their names
// ("<name>_<YYYYmmddHHMMSS>[__color|__white|__highlight].qvp"); the sets that
// can make a job come back as records (the completed-jobs loader rebuilds and
// saves them), the others are deleted.
//
// The scan is headless and in two halves: `ScanPrintFileNames` decides from a
// list of entries alone (no file system), `ScanPrintFiles` lists the folder,
// calls it and deletes what it discarded.
//
// A print file is written under a temporary name beside it
// ("." + its name + "." + six characters) and renamed into place once
// whole; a write cut short (the program killed, the power gone) leaves that
// file behind, and no job names it. The scan removes those left over:
// regular files of exactly that form, changed before this process started,
// whose print file is no file of a job that runs or waits. Other files that
// are not named like print files stay untouched.

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

namespace Velbrook {
namespace PrintFileScan {

// One print file set: the files of one base name.
struct Record {
    std::string base;                       // job name, "_", time stamp
    std::string name;                       // the job name
    boost::posix_time::ptime time;          // the stamp, in UTC
    boost::filesystem::path mainFile;       // the single print file or the white layer
    boost::filesystem::path colorFile;      // the "color" layer
    boost::filesystem::path highlightFile;  // the "highlight" layer

    // The files in the order main, colour, highlight, empty slots left out.
    std::vector<boost::filesystem::path> Files() const;
};

// What the scan needs to know about one folder entry.
struct Entry {
    std::string leaf;          // the file name (bytes as the file system has them)
    bool regular = true;       // a regular file (not a link, folder, FIFO...)
    bool measured = true;      // its size and time could be read
    std::uintmax_t size = 0;
    std::time_t changed = 0;   // last modification
};

// Files the scan must leave alone: those of known jobs (full paths, exact
// comparison) and every file of a known job's base name.
struct Known {
    std::set<std::string> paths;
    std::set<std::string> bases;
    // Files changed at or after this moment belong to a job that runs now;
    // their whole set is left alone. 0: no limit.
    std::time_t startedAt = 0;
    // The files of the jobs that run or wait now (full paths, exact
    // comparison): a temporary file of one of them, or of a print file of
    // one of their base names, is being written or will be.
    std::set<std::string> active;
    // Temporary files of print files are left over only when changed before
    // this moment (the start of this process). 0: none is.
    std::time_t processStartedAt = 0;
};

struct Result {
    // The sets that make a job, ascending by (time, base name): two sets
    // with the same stamp are both kept.
    std::vector<Record> records;
    // Files of the sets that cannot make a job (empty name, unreadable
    // stamp, an empty layer file): to be deleted.
    std::vector<boost::filesystem::path> discarded;
    // Temporary files that interrupted writes of print files left: to be
    // deleted.
    std::vector<boost::filesystem::path> leftOvers;
};

// Splits a print file name into base name, job name, stamp and layer ("" for
// a single print file). False when the whole name does not match.
bool ParsePrintFileName(const std::string& leaf, std::string& base, std::string& name,
                        std::string& stamp, std::string& layer);

// The stamp "%Y%m%d%H%M%S" as a time; not-a-date-time when it is not a
// real date and time. Stamps before 2019-03-01 13:00:00 were written in
// local time and are converted to UTC.
boost::posix_time::ptime PrintFileTime(const std::string& stamp);

// The decision from the entries of `folder` alone.
Result ScanPrintFileNames(const boost::filesystem::path& folder, const std::vector<Entry>& entries,
                          const Known& known);

// Lists `folder` (not its subfolders), decides and deletes the discarded
// files and the left-over temporary files. Errors (an entry that vanished, a
// file that cannot be removed) skip that entry; the scan goes on.
Result ScanPrintFiles(const boost::filesystem::path& folder, const Known& known);

// The left-over temporary files among the entries of `folder` whose print
// files are among `targets` (full paths, exact comparison), by the scan's
// rules: the files a deleted job leaves behind besides its own.
std::vector<boost::filesystem::path> LeftOverWritesOf(const boost::filesystem::path& folder,
                                                      const std::vector<Entry>& entries,
                                                      const std::set<std::string>& targets, const Known& known);

// Lists `folder` and deletes those files; answers how many went.
std::size_t RemoveLeftOverWrites(const boost::filesystem::path& folder, const std::set<std::string>& targets,
                                 const Known& known);

} // namespace PrintFileScan
} // namespace Velbrook

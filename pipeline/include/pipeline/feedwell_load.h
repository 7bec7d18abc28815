#pragma once
// Loading the Feedwell folders once at start-up: every save file of the
// primary save folder (or, when it holds none, of the fallback folder) is
// read, checked when active, registered with the queue's folder client and
// kept in the store (pipeline/feedwell_store.h). Headless: the program adds
// the busy cursor, shows the errors and opens the queue window when any
// folder is active.
//
// Save files: plain files named "*.qvhf" directly in the folder, not hidden,
// at most kMaxHotFolderFileSize bytes (a folder, a FIFO or anything else of
// that name is skipped and never opened), taken in name order.
//
// Per file: a file that does not load is reported ("Error reading ...") and
// left alone. An active record is checked without asking anything; a
// failure (also a check that throws) clears Active and is reported
// ("Error in Feedwell Folder ..."): the folder is still registered and kept,
// inactive, and its file is not rewritten. A record the folder client
// refuses is reported ("Error adding ...") and kept out of the store. A
// record from the fallback folder is written into the primary folder under
// its own name (a failed write is reported); the fallback file stays.
//
// Messages are untranslated patterns with their arguments, so that the
// program translates the pattern and fills it; FormatHotFolderMessage
// fills "%s" in order (the arguments are never read as patterns).
//
// Threads: main thread (the store's).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "jobsettings/qvhf_config.h"

namespace Velbrook {

// Save files larger than this are refused unread.
constexpr std::uintmax_t kMaxHotFolderFileSize = 1u << 20;

struct HotFolderMessage {
    std::string format;                  // e.g. "Error in Feedwell Folder \"%s\":\n\t%s"
    std::vector<std::string> arguments;  // filled into the "%s" in order
};

// The pattern (translated by `translate` when given) with its arguments.
std::string FormatHotFolderMessage(const HotFolderMessage& message,
                                   const std::function<std::string(const std::string&)>& translate = {});

struct HotFolderLoadResult {
    int active = 0;             // folders registered active
    int registered = 0;         // folders registered (kept in the store)
    bool fromFallback = false;  // the files came from the fallback folder
    std::vector<HotFolderMessage> errors;
};

// The save files of `folder` as above; a folder that cannot be listed adds
// an error and gives none.
std::vector<boost::filesystem::path> ListHotFolderFiles(const boost::filesystem::path& folder,
                                                        std::vector<HotFolderMessage>* errors = nullptr);

// Reads one save file into `record` (a fresh default record first); false
// for a file that is no plain readable save file or does not load.
bool ReadHotFolderFile(const boost::filesystem::path& file, QVHFConfig& record);

// Runs the record's check without a question; a check that throws fails
// with the exception's text.
bool CheckHotFolder(QVHFConfig& record, std::string& message);

// The start-up load (above).
HotFolderLoadResult LoadHotFolders();

// The saved Feedwell folder whose input folder holds `input` (compared as
// resolved paths), searched among the save files of the primary folder,
// else of the fallback folder; false when none does. For the crash report
// of a Feedwell job.
bool FindHotFolderOfInput(const boost::filesystem::path& input, QVHFConfig& record,
                          boost::filesystem::path* file = nullptr);

// Two folder paths name the same folder once links and ".." are resolved
// (as far as the folders exist); a trailing separator does not count.
bool SameFolder(const boost::filesystem::path& a, const boost::filesystem::path& b);

} // namespace Velbrook

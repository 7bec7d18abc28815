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
// Names: every file is read before any folder is registered. Loaded
// folders have distinct Names, so that saving or deleting one touches only
// the save file of its own Name: a folder read from the file of its Name
// keeps it; any other folder whose Name another loaded folder keeps, or
// whose Name's file another folder was read from, is given a free Name
// "<Name> (<n>)" and the rename is reported; no file is touched by that.
//
// Per file: a file that does not load is reported ("Error reading ...") and
// left alone. An active record goes through the editor's rules without
// asking anything: the record's check with the input read as a folder (a
// plain file or a device of that name is missing), a template, and no
// active folder loaded before it on the same input folder (the same folder
// once links, "." and ".." are resolved). A failure (also a check that
// throws) clears Active and is reported ("Error in Feedwell Folder ..."):
// the folder is still registered and kept, inactive, and its file is not
// rewritten. A record the folder client refuses is reported ("Error adding
// ...") and kept out of the store. A record from the fallback folder is
// written into the primary folder under its own name (a failed write is
// reported); the fallback file stays.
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

// The first folder of the store (in id order) other than `except`, and
// with `activeOnly` only an active one, whose input folder is the same
// folder as `input` (SameFolder); null when none.
const QVHFConfig* FindHotFolderOnInput(const boost::filesystem::path& input, const QVHFConfig* except,
                                       bool activeOnly);

// The rules an active folder meets at load (above), against the folders of
// the store; false with the message.
bool CheckLoadedHotFolder(QVHFConfig& record, std::string& message);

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

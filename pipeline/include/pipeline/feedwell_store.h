#pragma once
// The Feedwell folders the program knows: the process-wide map of their
// settings records (g_mHF), keyed by the watch id the queue's folder client
// gave each one; the save file each was loaded from; the two save folders;
// the save file names; the one prototype print job every folder is
// registered with.
//
// Save folders: the primary one is "Feedwell Folders" in the user data
// folder (made on first use); the fallback one is "Feedwell Folders" beside
// an older installation's data folder (its parent's), never made; without
// an older installation the fallback is the primary itself. The program
// gives the two base folders at start (SetHotFolderBaseFolders).
//
// Save files: one XML archive per folder ("QuorvanHotFolder"), named after
// the folder's Name with ".qvhf" appended (HotFolderFileName): "/", "%",
// control characters and a leading "." are escaped ("%2F"), and a name of
// more than 240 bytes is cut at a character boundary and given a digest of
// the whole name. Distinct names give distinct files directly in the save
// folder, of at most 245 bytes, never hidden. A save writes a new file beside the old one and puts
// it in place in one step (readers see the old or the whole new file).
//
// The prototype: made once by the installed factory (the program installs
// one that makes its GUI print job; without one a plain print job) and
// shared by every folder; the folder client clones it for every file.
//
// Threads: the map, the file table and the save folders belong to the main
// thread (no lock; no other thread may touch them). The prototype and the
// factory are guarded and may be reached from any thread.
// Errors: saves answer false with the error text; nothing throws.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <boost/filesystem/path.hpp>

#include "jobs/queue_manager.h"
#include "jobsettings/qvhf_config.h"

namespace Velbrook {

using HotFolderMap = std::map<std::uint32_t, QVHFConfig>;

// g_mHF: watch id to the folder's settings.
HotFolderMap& GetHotFolderMap();

// The save file a folder was loaded from (or last saved to): by watch id.
// A rename or a delete removes it as well when it lies in the primary save
// folder (a file of the fallback folder is never touched).
std::map<std::uint32_t, boost::filesystem::path>& GetHotFolderFiles();

// The user data folder and an older installation's data folder (empty:
// none); forgets the save folders computed so far (tests give new ones).
void SetHotFolderBaseFolders(const boost::filesystem::path& userDataFolder,
                             const boost::filesystem::path& olderDataFolder);
// The primary (made when missing) or the fallback save folder.
const boost::filesystem::path& GetHotFolderDir(bool primary);

// The save file's name (no folder) of a folder named `name`.
std::string HotFolderFileName(const std::wstring& name);
// The record's save file in the primary save folder.
boost::filesystem::path GetHotFolderFileName(const QVHFConfig& record);

// Writes `record` as an XML archive to `file` through a replacement file.
// False with "Error writing Feedwell Folder save file \"<file>\"" (the
// text untranslated: `format` gives the pattern and the path apart).
bool SaveHotFolder(const QVHFConfig& record, const boost::filesystem::path& file, std::string* error = nullptr);
// The same to the record's own save file.
bool SaveHotFolder(const QVHFConfig& record, std::string* error = nullptr);
// The pattern of a failed save's message.
extern const char* const kHotFolderWriteError;

// Removes a save file that lies directly in the primary save folder; false
// (nothing removed) for any other file or when nothing was there.
bool RemoveHotFolderFile(const boost::filesystem::path& file);

// The first record (by id) whose Name equals `name` exactly; null when none.
QVHFConfig* FindHotFolderByName(const std::wstring& name);

// The prototype job of every folder, made on the first call.
using HotFolderPrototypeFactory = std::function<Queue::JobPtr()>;
void SetHotFolderPrototypeFactory(HotFolderPrototypeFactory factory);
const Queue::JobPtr& GetHotFolderPrototypeJob();

// Forgets the map, the file table, the save folders and the prototype
// (tests; main thread).
void ResetHotFolderStore();

} // namespace Velbrook

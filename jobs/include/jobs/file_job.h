#pragma once
// The job over files: it owns the input files it works on and the output
// files it makes as managed files, and may come from a Feedwell folder,
// whose settings say what becomes of an input file once the job is done:
// moved into the folder of the outcome's role, or removed.  When the
// settings hold no handling for the outcome, the input file is kept.
//
// Only the file the job read is moved or removed: another file that took
// its name meanwhile (the operator dropped the design again) stays where it
// is, and the folder watcher is told to report the name anew, so that the
// other file becomes a job of its own.

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/optional.hpp>

#include "jobs/file_manager.h"
#include "jobs/file_watcher.h"
#include "jobs/hf_config.h"
#include "jobs/job.h"

namespace Velbrook {
namespace Queue {

class FileJob : public Job {
public:
    using FileList = std::list<FileManager::File>;

    // What tells a file from another that later takes its name: its device
    // and inode, its size and its modification time to the nanosecond.
    struct FileIdentity {
        uint64_t device = 0;
        uint64_t inode = 0;
        int64_t size = 0;
        int64_t modifiedSeconds = 0;
        int64_t modifiedNanoseconds = 0;

        bool operator==(const FileIdentity& other) const;
        bool operator!=(const FileIdentity& other) const { return !(*this == other); }
        // The file at `path`, links followed; none when nothing is there.
        static boost::optional<FileIdentity> Of(const boost::filesystem::path& path);
    };

    FileJob();
    explicit FileJob(const std::string& path);
    ~FileJob() override;

    Result Run() override;   // throws std::logic_error: subclasses do the work
    void PostProcess(bool aborted) override;
    bool Save(SectionTable& sections) override;
    bool Load(const SectionTable& sections) override;

    virtual void SetHotFolderConfig(const std::shared_ptr<HFConfig>& config);
    // Appends a held copy of the file to the input files.
    virtual Result AddFileEntry(const FileManager::File& file);

    // Adds a file through AddFileEntry; an exception becomes Error and an
    // ERROR record in the job's log.
    Result AddFile(const FileManager::File& file);

    // Records the file at the input file's path as the one the job reads:
    // called as the job opens its input for its work (AddFile records the
    // file it was given).  The job's end moves or removes that file only.
    // Not saved: a reloaded job moves nothing.
    void NoteInputRead(const FileManager::File& file);

    // The Feedwell folder's watch the job's file came from: the watcher's
    // client, the watch id and the path of the Stable event.  After the
    // input files were moved or removed, the watch forgets the path's entry
    // when the path holds nothing or another file, never while it still
    // holds the file the job read.
    void SetWatchOrigin(const std::weak_ptr<FileWatcher::Client>& client, uint32_t id,
                        const boost::filesystem::path& path);

    // The input and output files a saved job file names, read from its
    // "jobinfo" alone: the file is neither loaded as a job nor moved.
    // Empty when it names none or cannot be read.
    static std::vector<boost::filesystem::path> FilesOfSavedJob(const boost::filesystem::path& jobFile);

    Result GetAddOutcome() const { return addOutcome_; }
    const std::shared_ptr<HFConfig>& GetHotFolderConfig() const { return folderConfig_; }
    FileList& GetInputFiles() { return inputFiles_; }
    FileList& GetOutputFiles() { return outputFiles_; }
    const FileList& GetInputFiles() const { return inputFiles_; }
    const FileList& GetOutputFiles() const { return outputFiles_; }

protected:
    Result addOutcome_ = Unknown;
    FileList inputFiles_;
    FileList outputFiles_;
    std::shared_ptr<HFConfig> folderConfig_;

private:
    // Whether the file's path still holds the file the job read (or holds
    // nothing, or the job knows no file there).
    bool HoldsFileRead(const FileManager::File& file) const;
    // The last step of the post-processing: the watch forgets the origin's
    // path unless it still holds a file the job read.
    void ForgetOriginUnlessKept();

    mutable std::mutex readLock_;
    std::map<std::string, FileIdentity> inputsRead_;   // by the path the file was read at
    struct WatchOrigin {
        std::weak_ptr<FileWatcher::Client> client;
        uint32_t id = 0;
        boost::filesystem::path path;
    } origin_;
};

// Adds the paths of the input and output files of the file jobs among
// `jobs` to `files` (as the jobs name them); those of `except` are left out.
void AddFilesOfJobs(const std::deque<JobPtr>& jobs, std::set<std::string>& files, const Job* except = nullptr);

// Makes the job that cleans the managed files' work area (never saved).
JobPtr MakeWorkingDirCleanupJob();

} // namespace Queue
} // namespace Velbrook

#pragma once
// The job over files: it owns the input files it works on and the output
// files it makes as managed files, and may come from a Feedwell folder,
// whose settings say what becomes of an input file once the job is done:
// moved into the folder of the outcome's role, or removed.  When the
// settings hold no handling for the outcome, the input file is kept.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "jobs/file_manager.h"
#include "jobs/hf_config.h"
#include "jobs/job.h"

namespace Velbrook {
namespace Queue {

class FileJob : public Job {
public:
    using FileList = std::list<FileManager::File>;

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
};

// Makes the job that cleans the managed files' work area (never saved).
JobPtr MakeWorkingDirCleanupJob();

} // namespace Queue
} // namespace Velbrook

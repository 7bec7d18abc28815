#include "jobs/file_job.h"

#include <memory>
#include <sstream>
#include <stdexcept>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/list.hpp>
#include <boost/serialization/nvp.hpp>

#include "core/archives.h"
#include "core/serialization.h"
#include "jobs/job_impl.h"
#include "jobs/log_record.h"
#include "jobs/saved_jobs.h"

#include <sys/stat.h>

namespace Velbrook {
namespace Queue {

FileJob::FileJob() = default;

FileJob::FileJob(const std::string& path)
{
    AddFile(FileManager::File(boost::filesystem::path(path)));
}

FileJob::~FileJob() = default;

Job::Result FileJob::Run()
{
    throw std::logic_error("The method or operation is not implemented.");
}

void FileJob::SetHotFolderConfig(const std::shared_ptr<HFConfig>& config) { folderConfig_ = config; }

Job::Result FileJob::AddFileEntry(const FileManager::File& file)
{
    inputFiles_.push_back(file);
    inputFiles_.back().SetHeld(true);
    return Success;
}

bool FileJob::FileIdentity::operator==(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

boost::optional<FileJob::FileIdentity> FileJob::FileIdentity::Of(const boost::filesystem::path& path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return boost::none;
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<int64_t>(st.st_size);
    identity.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    identity.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
    return identity;
}

void FileJob::NoteInputRead(const FileManager::File& file)
{
    const boost::filesystem::path path = file.GetPath();
    const boost::optional<FileIdentity> identity = FileIdentity::Of(path);
    std::lock_guard<std::mutex> lock(readLock_);
    if (identity)
        inputsRead_[path.string()] = *identity;
    else
        inputsRead_.erase(path.string());
}

void FileJob::SetWatchOrigin(const std::weak_ptr<FileWatcher::Client>& client, uint32_t id,
                             const boost::filesystem::path& path)
{
    origin_.client = client;
    origin_.id = id;
    origin_.path = path;
}

bool FileJob::HoldsFileRead(const FileManager::File& file) const
{
    const boost::filesystem::path path = file.GetPath();
    const boost::optional<FileIdentity> now = FileIdentity::Of(path);
    std::lock_guard<std::mutex> lock(readLock_);
    const auto read = inputsRead_.find(path.string());
    return !now || read == inputsRead_.end() || read->second == *now;
}

void FileJob::ForgetOriginUnlessKept()
{
    std::shared_ptr<FileWatcher::Client> client = origin_.client.lock();
    if (!client)
        return;
    if (const boost::optional<FileIdentity> now = FileIdentity::Of(origin_.path)) {
        // A file the job read is still there (no handling for the outcome,
        // a move that failed or went nowhere): its entry stays, or it would
        // print again at every listing.  A file there while the job knows
        // none it read is kept alike.
        std::lock_guard<std::mutex> lock(readLock_);
        if (inputsRead_.empty())
            return;
        for (const auto& read : inputsRead_)
            if (read.second == *now)
                return;
    }
    client->ForgetStable(origin_.id, origin_.path);
}

Job::Result FileJob::AddFile(const FileManager::File& file)
{
    NoteInputRead(file);
    Result result;
    try {
        result = AddFileEntry(file);
    } catch (const std::exception&) {
        result = Error;
        LogInfo::Map record(3);
        record["_Format"].SetString("Job %[job_id] (%[job_name]) threw an exception adding the file %[file]");
        record["job_id"] = static_cast<uint64_t>(GetID());
        record["job_name"].SetString(GetName());
        record["file"].SetString(file.GetPath().string());
        Log(record);
    }
    if (addOutcome_ == Unknown || result == Error)
        addOutcome_ = result;
    return result;
}

void FileJob::PostProcess(bool aborted)
{
    if (folderConfig_) {
        const bool success = !aborted && GetResult() == Success;
        const HFConfig::PathType outcome = success ? HFConfig::Done : HFConfig::Failure;
        auto handling = folderConfig_->Handling.find(outcome);
        // No handling for this outcome: the input files stay where they are.
        if (handling != folderConfig_->Handling.end()) {
            if (handling->second == HFConfig::MoveInput) {
                auto folder = folderConfig_->Paths.find(outcome);
                if (folder != folderConfig_->Paths.end() && !folder->second.GetPath().empty()) {
                    const FileManager::Directory destination(folder->second);
                    for (auto& file : inputFiles_)
                        if (HoldsFileRead(file))
                            file.MoveTo(destination, false, FileManager::Overwrite);
                }
                // A move without a folder keeps the files too.
            } else {
                for (auto& file : inputFiles_)
                    if (HoldsFileRead(file))
                        file.Remove();
            }
        }
    }
    // From here on the check for files already queued passes this job by,
    // so a file that comes under the name now becomes a job of its own.
    Job::PostProcess(aborted);
    if (folderConfig_)
        ForgetOriginUnlessKept();
}

bool FileJob::Save(SectionTable& sections)
{
    std::ostringstream text;
    {
        boost::archive::xml_oarchive oa(text);
        oa << boost::serialization::make_nvp("input_files", inputFiles_);
        oa << boost::serialization::make_nvp("output_files", outputFiles_);
    }
    Section section;
    section.items[RegisteredStringA("files")].SetString(text.str());
    // The Feedwell folder's name stays with the job, so that its row names
    // the folder after a restart too; the folder's settings are not kept.
    if (folderConfig_)
        section.items[RegisteredStringA("folder_name")].SetString(SerializationHelper::NarrowPath(folderConfig_->Name));
    Job::SetSection(sections, "FileJob", section);
    return Job::Save(sections);
}

namespace {

// The two file lists of a saved job's "files" item; throws the archive's
// error for a damaged text.
void ReadFileLists(const LogInfo::Item& item, FileJob::FileList& in, FileJob::FileList& out)
{
    std::istringstream is(item.AsString().str());
    SerializationHelper::XmlIArchive ia(is);
    ia >> boost::serialization::make_nvp("input_files", in);
    ia >> boost::serialization::make_nvp("output_files", out);
    ia.Finish();
}

} // namespace

std::vector<boost::filesystem::path> FileJob::FilesOfSavedJob(const boost::filesystem::path& jobFile)
{
    std::vector<boost::filesystem::path> files;
    LogInfo::Map flat;
    if (!SavedJobs::ReadJobInfo(jobFile, flat))
        return files;
    const LogInfo::Item* item = flat.FindItem(RegisteredStringA("FileJob/files"));
    if (!item)
        return files;
    try {
        FileList in, out;
        ReadFileLists(*item, in, out);
        for (const FileList* list : {&in, &out})
            for (const FileManager::File& file : *list)
                files.push_back(file.GetPath());
    } catch (const std::exception&) {
        files.clear();
    }
    return files;
}

bool FileJob::Load(const SectionTable& sections)
{
    const LogInfo::Map& items = Job::FindSection(sections, "FileJob").items;
    {
        const LogInfo::Item* item = items.FindItem(RegisteredStringA("files"));
        if (item) {
            try {
                FileList in, out;
                ReadFileLists(*item, in, out);
                // The job adopted its input files before it was saved: it
                // keeps them (so that they are moved or removed after its
                // run) once it is reloaded.
                for (auto& file : in)
                    file.SetHeld(true);
                inputFiles_.swap(in);
                outputFiles_.swap(out);
                // Only files that were added are listed: a reloaded job that
                // never ran starts as it would have before the restart.
                if (addOutcome_ == Unknown && !inputFiles_.empty())
                    addOutcome_ = Success;
            } catch (const std::exception&) {
                return false;
            }
        }
    }
    // A reloaded Feedwell job knows only its folder's name: with no paths
    // and no handling, nothing moves or removes its input files.
    if (const LogInfo::Item* name = items.FindItem(RegisteredStringA("folder_name"))) {
        auto folder = std::make_shared<HFConfig>();
        folder->Name = SerializationHelper::WidePath(name->AsString().str());
        folderConfig_ = folder;
    }
    return Job::Load(sections);
}

namespace {

class WorkingDirCleanupJob : public Job {
public:
    bool IsPersistent() override { return false; }
    Result Run() override
    {
        FileManager::CleanupWorkingDirectories();
        return Success;
    }
};

} // namespace

void AddFilesOfJobs(const std::deque<JobPtr>& jobs, std::set<std::string>& files, const Job* except)
{
    for (const JobPtr& job : jobs)
        if (const auto* fileJob = dynamic_cast<const FileJob*>(job.get()))
            if (fileJob != except)
                for (const FileJob::FileList* list : {&fileJob->GetInputFiles(), &fileJob->GetOutputFiles()})
                    for (const FileManager::File& f : *list)
                        files.insert(f.GetPath().string());
}

JobPtr MakeWorkingDirCleanupJob()
{
    auto job = std::make_shared<WorkingDirCleanupJob>();
    job->SetSelf(job);
    return job;
}

} // namespace Queue
} // namespace Velbrook

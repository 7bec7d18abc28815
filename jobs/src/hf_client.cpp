/*
 * Keeps the hot folders and turns files that become stable in them into queued jobs. AddHotFolder
 * registers a watch and stores the folder's prototype job and settings in folders_ under the watch
 * id; OnFileEvent later looks that id up, clones the prototype, adds the file and passes the job
 * to the manager. folderLock_ guards the table. The Manager methods at the end forward to one
 * client per manager, made on first use.
 */
#include "jobs/hf_client.h"

#include <deque>

#include "jobs/file_job.h"
#include "jobs/job_impl.h"

namespace Velbrook {
namespace Queue {

namespace {

// Clone keeps the dynamic type, so an HFConfig comes back whole and only changes owner. The
// release waits for the cast to succeed, so the copy of a plain Config is freed by the unique_ptr.
std::shared_ptr<HFConfig> CopyAsHFConfig(const FileWatcher::Config& config)
{
    std::unique_ptr<FileWatcher::Config> copy(config.Clone());
    if (auto* hf = dynamic_cast<HFConfig*>(copy.get())) {
        copy.release();
        return std::shared_ptr<HFConfig>(hf);
    }
    // Plain watcher settings: a Feedwell record with those settings.
    auto hf = std::make_shared<HFConfig>();
    static_cast<FileWatcher::Config&>(*hf) = config;
    return hf;
}

} // namespace

Manager::MgrImpl::HFClient::HFClient(Manager* manager) : manager_(manager) {}

Manager::MgrImpl::HFClient::~HFClient() = default;

bool Manager::MgrImpl::HFClient::AddHotFolder(uint32_t& id, const FileWatcher::Config& config,
                                              const JobPtr& prototype)
{
    if (!prototype)
        return false;
    Folder entry;
    entry.folder = FileManager::Directory(config.Root);
    entry.prototype = prototype;
    entry.settings = CopyAsHFConfig(config);
    // A folder without a path still gets its id and entry, but the watcher does not list it while
    // Active is false.
    if (config.Root.empty())
        entry.settings->Active = false;
    // Held across Watch, because an event for the new id can arrive before the entry is stored;
    // OnFileEvent then waits for the lock instead of finding no folder.
    std::unique_lock<std::shared_mutex> lock(folderLock_);
    uint32_t newId = 0;
    if (!Watch(*entry.settings, newId))
        return false;
    folders_[newId] = std::move(entry);
    id = newId;
    return true;
}

bool Manager::MgrImpl::HFClient::UpdateHotFolder(uint32_t id, const FileWatcher::Config& config)
{
    if (!SetConfig(id, config))
        return false;
    std::unique_lock<std::shared_mutex> lock(folderLock_);
    auto it = folders_.find(id);
    if (it != folders_.end()) {
        // A new record replaces the old one, so pointers handed out by GetHotFolders keep the
        // earlier settings. EnableHotFolder changes the record in place, and those holders see it.
        it->second.settings = CopyAsHFConfig(config);
        it->second.folder = FileManager::Directory(config.Root);
    }
    return true;
}

bool Manager::MgrImpl::HFClient::RemoveHotFolder(uint32_t id)
{
    if (Unwatch(id)) {
        std::unique_lock<std::shared_mutex> lock(folderLock_);
        folders_.erase(id);
    }
    return true;
}

bool Manager::MgrImpl::HFClient::EnableHotFolder(uint32_t id, bool enable)
{
    {
        std::unique_lock<std::shared_mutex> lock(folderLock_);
        auto it = folders_.find(id);
        if (it != folders_.end())
            it->second.settings->Active = enable;
    }
    return SetActive(id, enable);
}

void Manager::MgrImpl::HFClient::GetHotFolders(std::vector<std::shared_ptr<HFConfig>>& out)
{
    out.clear();
    std::shared_lock<std::shared_mutex> lock(folderLock_);
    for (const auto& kv : folders_)
        out.push_back(kv.second.settings);
}

bool Manager::MgrImpl::HFClient::AlreadyQueued(const boost::filesystem::path& path)
{
    std::deque<JobPtr> running, pending;
    manager_->GetJobs(&running, &pending);
    for (const auto* list : {&running, &pending})
        for (const auto& job : *list)
            if (auto fileJob = std::dynamic_pointer_cast<FileJob>(job)) {
                // Once post-processing was called the job no longer claims its files, even while
                // it is still listed, so the same path can be queued again.
                if (fileJob->GetImpl().WasPostProcessCalled())
                    continue;
                for (const auto& file : fileJob->GetInputFiles())
                    if (file.GetPath() == path)
                        return true;
            }
    return false;
}

bool Manager::MgrImpl::HFClient::OnFileEvent(const FileWatcher::FileEvent& event)
{
    JobPtr prototype;
    std::shared_ptr<HFConfig> settings;
    boost::any attached;
    {
        // Copies what is needed and lets the lock go before the clone and the calls into the
        // manager.
        std::shared_lock<std::shared_mutex> lock(folderLock_);
        auto it = folders_.find(event.id);
        if (it == folders_.end())
            return false;
        prototype = it->second.prototype;
        settings = it->second.settings;
        if (it->second.attached)
            attached = *it->second.attached;
    }
    if (event.kind != FileWatcher::FileEvent::Stable)
        return true;

    // A file whose job is still waiting or running (a saved job reloaded at
    // start-up, say) is not queued a second time.
    const FileManager::File file(event.path);
    if (AlreadyQueued(file.GetPath()))
        return true;

    auto job = std::dynamic_pointer_cast<FileJob>(prototype->Clone());
    if (!job)
        return true;
    job->SetSelf(job);
    job->GetAttachedValue() = attached;
    job->SetHotFolderConfig(settings);
    // The weak reference needs a client owned by a shared_ptr, which GetHotFolderClient sees to.
    job->SetWatchOrigin(weak_from_this(), event.id, event.path);
    Job::SaveJobFile(job);
    job->AddFile(file);
    manager_->AddJob(job, Manager::Queued, 0);
    return true;
}

// --- The manager's side --------------------------------------------------------

Manager::MgrImpl::HFClient& Manager::MgrImpl::GetHotFolderClient()
{
    // SetSelf must follow make_shared: without it the receiver has no client to lock and drops the
    // events.
    std::call_once(hfClientOnce_, [this] {
        auto client = std::make_shared<HFClient>(owner_);
        client->SetSelf(client);
        hfClient_ = client;
    });
    return *hfClient_;
}

bool Manager::AddHotFolder(uint32_t& id, const FileWatcher::Config& config, const JobPtr& prototype)
{
    return impl_->GetHotFolderClient().AddHotFolder(id, config, prototype);
}

bool Manager::UpdateHotFolder(uint32_t id, const FileWatcher::Config& config)
{
    return impl_->GetHotFolderClient().UpdateHotFolder(id, config);
}

bool Manager::RemoveHotFolder(uint32_t id) { return impl_->GetHotFolderClient().RemoveHotFolder(id); }

bool Manager::EnableHotFolder(uint32_t id, bool enable)
{
    return impl_->GetHotFolderClient().EnableHotFolder(id, enable);
}

void Manager::GetHotFolders(std::vector<std::shared_ptr<HFConfig>>& folders)
{
    impl_->GetHotFolderClient().GetHotFolders(folders);
}

} // namespace Queue
} // namespace Velbrook

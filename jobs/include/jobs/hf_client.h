#pragma once
// The queue's client of the folder watcher: for every registered Feedwell
// folder a prototype job and the folder's settings; every file the watcher
// reports stable there becomes a clone of the prototype with that file,
// saved and queued.

#include <cstdint>
#include <map>
#include <memory>
#include <shared_mutex>
#include <vector>

#include <boost/any.hpp>

#include "jobs/file_manager.h"
#include "jobs/file_watcher.h"
#include "jobs/hf_config.h"
#include "jobs/queue_impl.h"

namespace Velbrook {
namespace Queue {

class Manager::MgrImpl::HFClient : public FileWatcher::Client,
                                   public std::enable_shared_from_this<Manager::MgrImpl::HFClient> {
public:
    struct Folder {
        FileManager::Directory folder;
        JobPtr prototype;
        std::shared_ptr<HFConfig> settings;
        std::unique_ptr<boost::any> attached;
    };

    explicit HFClient(Manager* manager);
    ~HFClient() override;

    bool OnFileEvent(const FileWatcher::FileEvent& event) override;

    bool AddHotFolder(uint32_t& id, const FileWatcher::Config& config, const JobPtr& prototype);
    bool UpdateHotFolder(uint32_t id, const FileWatcher::Config& config);
    bool RemoveHotFolder(uint32_t id);
    bool EnableHotFolder(uint32_t id, bool enable);
    void GetHotFolders(std::vector<std::shared_ptr<HFConfig>>& folders);

private:
    // Whether a waiting or running file job already has this input file;
    // a job whose post-processing has disposed of its input no longer has
    // it, though the queue lists it as running for a while yet.
    bool AlreadyQueued(const boost::filesystem::path& path);

    std::shared_mutex folderLock_;
    std::map<uint32_t, Folder> folders_;
    Manager* manager_;
};

} // namespace Queue
} // namespace Velbrook

#pragma once
// The process-wide job queue: a dispatcher thread that picks the next job,
// a pool of runner threads that execute jobs, and messages on the bus for
// every change.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/filesystem/path.hpp>

#include "core/messaging.h"

namespace Velbrook {
namespace FileWatcher {
class Config;
}
namespace Queue {

class Job;
class HFConfig;
using JobPtr = std::shared_ptr<Job>;
using JobList = std::vector<JobPtr>;

// Picks the next job among the waiting jobs and the sub-jobs that running
// jobs offer.
class Scheduler {
public:
    virtual ~Scheduler();
    virtual JobPtr PickJob(const JobList& waiting, const JobList& offered) = 0;
};

// The first ready waiting job in order of arrival, else the first offered
// sub-job.
class SimpleScheduler : public Scheduler {
public:
    JobPtr PickJob(const JobList& waiting, const JobList& offered) override;

private:
    bool subJobsFirst_ = false;
};

class Manager : public Messaging::Sender {
public:
    class MgrImpl;

    enum JobType : int32_t {
        Queued = 0,      // waits in the pending queue for the dispatcher
        Dedicated = 1,   // runs at once on a runner thread of its own, outside the limit
    };

    struct Message {
        enum Type : uint32_t {
            QueueStarted = 0,
            QueueStopped = 1,
            ShuttingDown = 2,
            JobAdded = 3,
            JobStarted = 4,
            JobInfoChanged = 5,
            JobPending = 6,
            JobFinished = 7,
        };
        Type type = JobAdded;
        JobPtr job;
        boost::any payload;
    };
    using MessagePtr = std::shared_ptr<const Message>;

    // Base of queue watchers: subscribe with GetManager().AddReceiver(monitor,
    // mask) where the mask has bit 1 << type for each wanted type.
    class Monitor : public Messaging::Receiver {
    public:
        bool Receive(const std::shared_ptr<Messaging::Sender>& sender,
                     const boost::any& message) override;
        virtual bool HandleMessage(Manager& manager, const MessagePtr& message);
        virtual bool HandleQueueState(Manager& manager, Message::Type state);
    };

    Manager();
    ~Manager() override;

    bool AddJob(const JobPtr& job, JobType type = Queued, int32_t priority = 0);
    bool Start();
    bool Stop();
    bool CancelJob(uint32_t id);
    JobPtr FindJob(uint32_t id);
    bool SetMaxRunningJobs(int32_t count);
    int32_t GetMaxRunningJobs() const;
    bool GetJobs(std::deque<JobPtr>* running, std::deque<JobPtr>* pending);
    bool GetFinishedJobs(std::deque<JobPtr>& finished);
    bool RemoveFinishedJob(uint32_t id);
    bool Shutdown();

    // The saved-jobs switch and folder.
    bool SetJobFolder(const boost::filesystem::path& folder, bool saveJobs);
    // Reloads the saved jobs of the folder (the saved-jobs folder when
    // null) into the queue; the count loaded, -1 without a folder.
    int LoadJobs(const boost::filesystem::path* folder = nullptr);
    // Recreates one saved job (not queued); empty when none was made.
    JobPtr LoadJob(const boost::filesystem::path& path);

    // Feedwell folders: every file that settles in a registered folder
    // becomes a job cloned from the folder's prototype (a file job), saved
    // and queued.  `config` is a Queue::HFConfig.
    bool AddHotFolder(uint32_t& id, const FileWatcher::Config& config, const JobPtr& prototype);
    bool UpdateHotFolder(uint32_t id, const FileWatcher::Config& config);
    bool RemoveHotFolder(uint32_t id);
    bool EnableHotFolder(uint32_t id, bool enable);
    void GetHotFolders(std::vector<std::shared_ptr<HFConfig>>& folders);

    // Posts a queue message with the manager as sender (print jobs post
    // type 5 this way).
    void PostMessage(Message::Type type, const JobPtr& job, const boost::any& payload = {});

    MgrImpl& GetImpl() { return *impl_; }

private:
    std::shared_ptr<MgrImpl> impl_;
};

// The process-wide queue, created on first use.
Manager& GetManager();

// --- Faults on queue threads ------------------------------------------------
//
// A processor fault (a fatal signal) on a job thread can not be resumed on
// this platform; the signal layer calls FilterThreadFault with what it knows
// and ends the process when the queue does not take the fault over.

// What the system tells about a processor fault.
struct ExceptionInfo {
    int signal = 0;
    int code = 0;
    const void* address = nullptr;
};

// The application's hook: gets the fault and the process-wide exception
// record (which it may fill); answers whether the queue handles the fault.
using UnhandledExceptionHook = bool (*)(const ExceptionInfo* info, boost::any& record);

// Installs a hook and returns the previous one.  The initial hook answers
// true and stores nothing.
UnhandledExceptionHook SetUnhandledExceptionHook(UnhandledExceptionHook hook);

// The filter of the queue threads' fault guard.  Offers the fault to the
// hook while no exception record is stored (later faults are accepted
// without asking it).  When accepted, the queue is aborted: on a runner
// thread the dispatcher that owns the runner, on the dispatcher thread that
// dispatcher.  Answers whether the fault was accepted.
bool FilterThreadFault(const ExceptionInfo* info);

// Thrown on a runner after an accepted fault; the job then ends as Error.
struct ThreadFault {};

} // namespace Queue
} // namespace Velbrook

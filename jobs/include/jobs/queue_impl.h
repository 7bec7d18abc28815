#pragma once
// The queue's machinery: the manager's implementation, the dispatcher and
// the runners.  Used by jobs while they execute and by tests; other code
// uses Manager.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

#include <boost/multi_index/hashed_index.hpp>
#include <boost/multi_index/mem_fun.hpp>
#include <boost/multi_index/sequenced_index.hpp>
#include <boost/multi_index_container.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "jobs/job.h"
#include "jobs/queue_manager.h"

namespace Velbrook {
namespace Queue {

class Manager::MgrImpl : public std::enable_shared_from_this<Manager::MgrImpl> {
public:
    class Thread;
    class Runner;
    class HFClient;

    struct RunnerEntry {
        std::shared_ptr<boost::thread> thread;
        std::shared_ptr<Runner> runner;
    };

    explicit MgrImpl(Manager* owner);
    ~MgrImpl();

    Manager& GetManager() { return *owner_; }

    bool AddJob(const JobPtr& job, JobType type, int32_t priority);
    bool SetRunning(bool run);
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

    bool SetJobFolder(const boost::filesystem::path& folder, bool saveJobs);
    boost::filesystem::path GetJobFolder();
    bool IsSavingJobs() const;

    // Every change that can make a job runnable wakes the dispatcher; these
    // time limits are only a safety net for a change that was not reported
    // (a job whose IsReady turned true without Job::NotifyReady).  5 and 15
    // seconds by default.
    void SetDispatcherWaits(std::chrono::milliseconds idle, std::chrono::milliseconds busy);

    // Wakes the dispatcher to look at the queue again at once: a waiting
    // job became ready, a running job offers a sub-job.
    void Wake();

    std::shared_ptr<Thread> GetDispatcher() const;

    // The calling thread's entry of the runner registry; empty on a thread
    // that is no runner.
    static RunnerEntry GetCurrentRunner();

    void Post(Message::Type type, const JobPtr& job, const boost::any& payload);
    void PostState(Message::Type type);

    // The client of the folder watcher behind the Feedwell folders, made on
    // first use.
    HFClient& GetHotFolderClient();

private:
    friend class Manager;

    Manager* owner_;
    mutable boost::shared_mutex managerLock_;
    std::shared_ptr<Scheduler> scheduler_;
    int32_t maxRunning_;
    bool saveJobs_ = false;
    boost::filesystem::path jobFolder_;
    std::shared_ptr<boost::thread> dispatcherThread_;
    std::shared_ptr<Thread> dispatcher_;
    std::chrono::milliseconds idleWait_{5000};
    std::chrono::milliseconds busyWait_{15000};
    std::once_flag hfClientOnce_;
    std::shared_ptr<HFClient> hfClient_;
};

// One runner thread.
class Manager::MgrImpl::Runner : public std::enable_shared_from_this<Manager::MgrImpl::Runner> {
public:
    Runner(const std::shared_ptr<Thread>& dispatcher, bool dedicated);

    // Gives an idle runner its job and wakes it; throws std::logic_error
    // when the runner already has one.
    void SetJob(const JobPtr& job, bool hold);
    void RequestExit();
    bool HoldsJob(const Job* job) const;
    JobPtr GetJob() const;

    // The runner's step around Job::Execute (also used for sub-jobs run on
    // their parent's runner).
    static int32_t RunJob(const JobPtr& job);

    std::shared_ptr<Thread> GetDispatcher() const { return dispatcher_; }

    // The thread's loop.
    void Run();

private:
    friend class Thread;

    bool ExitRequested() const;
    void ClearJob();

    mutable std::mutex jobLock_;
    std::shared_ptr<Thread> dispatcher_;
    JobPtr job_;
    bool hold_ = false;
    bool dedicated_;
    boost::condition_variable_any runnerCond_;
    mutable std::mutex exitLock_;
    bool exit_ = false;
};

// The dispatcher.
class Manager::MgrImpl::Thread : public std::enable_shared_from_this<Manager::MgrImpl::Thread> {
public:
    Thread(const std::shared_ptr<MgrImpl>& mgr, bool running);

    void Run();

    bool AddJob(const JobPtr& job, JobType type, int32_t priority);
    bool Start();
    bool Stop(bool wait);
    bool CancelJob(uint32_t id);
    JobPtr FindJob(uint32_t id);
    void SetMaxRunningJobs(int32_t count);
    bool GetJobs(std::deque<JobPtr>* running, std::deque<JobPtr>* pending);
    bool GetFinishedJobs(std::deque<JobPtr>& finished);
    bool RemoveFinishedJob(uint32_t id);
    void JobFinished(boost::thread::id runnerId, bool hold, const JobPtr& job,
                     const std::shared_ptr<Runner>& runner);
    void CancelAll(bool includeDedicated);
    void SetAbort();
    // Aborts the queue after a fault: sets the stop and exit requests when
    // asked, interrupts every runner, posts type 2.
    void Abort(bool setFlags, const boost::any& record);
    bool HasEnded() const { return ended_.load(); }
    bool IsAborting() const;
    void SetWaits(std::chrono::milliseconds idle, std::chrono::milliseconds busy);
    // Wakes the dispatcher's wait at once.
    void Wake() { Notify(); }

    // Joins every runner thread that has ended or been asked to exit.
    void JoinRunners();
    // A runner thread that ends leaves the registry.
    void RetireRunner(boost::thread::id id);
    // Threads of retired runners not joined yet (those that have ended are
    // joined whenever a new runner starts, the rest at JoinRunners).
    size_t RetiredThreadCount();

private:
    using PendingQueue = boost::multi_index_container<
        JobPtr,
        boost::multi_index::indexed_by<
            boost::multi_index::sequenced<>,
            boost::multi_index::hashed_unique<
                boost::multi_index::const_mem_fun<Job, uint32_t, &Job::GetID>>>>;

    // Change counter and the one wake-up condition.
    uint64_t Generation();
    void Notify();
    // Waits until the counter moves past `seen` or the time is up.
    void WaitForChange(uint64_t seen, std::chrono::milliseconds timeout);
    void WaitForChange(uint64_t seen);

    bool StopRequested() const;
    void QueueJob(const JobPtr& job, JobType type, int32_t priority);
    // Removes a job from the pending queue (pending lock held exclusively).
    bool ErasePending(uint32_t id);
    void StartDedicated(const JobPtr& job);
    RunnerEntry NewRunner(bool dedicated);
    // Joins the retired runners' threads that have ended.
    void JoinEndedRetired();
    // Asks the runners that have been idle for at least kKeepIdle to exit.
    void DismissIdleRunners();
    void Post(Message::Type type, const JobPtr& job, const boost::any& payload = {});
    void PostState(Message::Type type);
    void Dispatch();

    std::weak_ptr<MgrImpl> mgr_;

    mutable std::shared_mutex stateLock_;
    std::shared_ptr<Scheduler> scheduler_;
    int32_t maxRunning_;
    bool stopRequest_ = false;
    bool exitRequest_ = false;
    bool running_;
    bool abort_ = false;
    std::chrono::milliseconds idleWait_{5000};
    std::chrono::milliseconds busyWait_{15000};

    mutable std::shared_mutex tableLock_;
    std::set<boost::thread::id> idle_;
    // When each idle runner became idle: a runner is kept for a while, so
    // that a steady stream of jobs does not create a thread for each.
    std::map<boost::thread::id, std::chrono::steady_clock::time_point> idleSince_;
    static constexpr std::chrono::seconds kKeepIdle{10};
    std::map<boost::thread::id, RunnerEntry> runners_;
    std::map<uint32_t, JobPtr> running_jobs_;
    std::map<uint32_t, JobPtr> finished_;
    std::vector<JobPtr> dedicated_;
    std::set<uint32_t> uncounted_;   // running jobs outside the limit
    std::vector<std::shared_ptr<boost::thread>> retired_;

    mutable std::shared_mutex pendingLock_;
    PendingQueue pending_;
    size_t uncountedPending_ = 0;   // pending jobs outside the limit

    std::mutex wakeLock_;
    std::condition_variable wake_;
    uint64_t generation_ = 0;

    std::atomic<bool> ended_{false};
    std::atomic<bool> aborted_{false};
};

} // namespace Queue
} // namespace Velbrook

#pragma once
// The working state of a job: its locks, state, result, priority, log
// client, sub-jobs and the runner that executes it.  Used by the queue and
// by the saved-jobs store; other code talks to Job.

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <shared_mutex>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/shared_mutex.hpp>
#include <boost/thread/thread.hpp>

#include "jobs/job.h"
#include "jobs/queue_impl.h"

class wxLog;

namespace Velbrook {

class CVLFFormatter;

namespace Queue {

class JobWxWidgetsLog;

class Job::JobImpl : public Progress::Watcher {
public:
    explicit JobImpl(Job* owner);
    ~JobImpl() override;

    State GetStoredState() const;
    void SetState(State state);
    Result GetResult() const;
    void SetFinished(Result result);
    int32_t GetPriority() const;
    // Refused (false) while the job is Running or Finished.
    bool SetPriority(int32_t priority);
    bool WasPostProcessCalled() const;
    void SetPostProcessCalled();

    Manager::JobType GetJobType() const { return jobType_; }
    void SetJobType(Manager::JobType type) { jobType_ = type; }
    // CountsAgainstLimit as the job answered when it was added.
    bool IsCounted() const { return counted_; }
    void SetCounted(bool counted) { counted_ = counted; }

    boost::filesystem::path GetSavedFilePath() const;
    void SetSavedFilePath(const boost::filesystem::path& path);
    // Whether the queue saves the job around the run under way (set by the
    // runner for the run's length).
    bool IsRunSaved() const { return runSaved_; }
    void SetRunSaved(bool saved) { runSaved_ = saved; }

    // The runner executing the job.  Throws std::runtime_error when a
    // runner is already set and the entry names one too.
    void SetController(const Manager::MgrImpl::RunnerEntry& entry);
    void ClearController();
    std::shared_ptr<Manager::MgrImpl::Runner> GetControllingRunner() const;
    std::shared_ptr<boost::thread> GetControllingThread() const;

    // The live text log: records are appended to it while it is open.
    void OpenTextLog(const std::shared_ptr<std::ostream>& stream);
    void CloseTextLog();
    void WriteTextLog(const CVLFMessage& record);

    const std::shared_ptr<CVLFClient>& GetLogClient() const { return logClient_; }
    Job::LogListPtr GetRecords() const;
    void AppendRecord(const Job::LogRecord& record);
    void DropRecords();
    // Makes `records` the record list unless the job already has records.
    bool SetRecordsIfEmpty(const Job::LogListPtr& records);

    std::weak_ptr<Job> GetParent() const;
    Job* GetOwner() const { return owner_.load(); }

    void OnProgress(const std::shared_ptr<Progress::Worker>& worker, const Progress::WorkerInfo& info) override;

private:
    friend class Job;

    void InitLog(const std::shared_ptr<JobImpl>& self);

    std::shared_ptr<CVLFClient> logClient_;
    mutable std::mutex recordsLock_;
    Job::LogListPtr records_;
    std::unique_ptr<JobWxWidgetsLog> wxLog_;
    Manager::JobType jobType_ = Manager::Queued;
    bool counted_ = true;
    std::atomic<Job*> owner_;
    std::weak_ptr<Job> parent_;
    std::weak_ptr<Job> creator_;
    std::shared_ptr<CVLFFormatter> textFormatter_;   // made when a text log opens

    mutable std::shared_mutex jobLock_;
    State state_ = Invalid;
    Result result_ = Unknown;
    int32_t priority_ = 0;
    bool postProcessCalled_ = false;
    boost::filesystem::path savedFilePath_;
    std::atomic<bool> runSaved_{false};
    std::shared_ptr<std::ostream> textLog_;

    mutable std::shared_mutex subJobLock_;
    std::list<JobPtr> subJobs_;
    std::set<Job*> runningSubJobs_;
    // Notified (under subJobLock_) when a sub-job is added or one ends.
    boost::condition_variable_any subJobCond_;
    // The result of the sub-job that last ended other than Success, on
    // whichever runner it ran, since the job's execution started.
    Job::Result subJobFailure_ = Job::Unknown;

    mutable std::mutex controllerLock_;
    std::shared_ptr<boost::thread> controllingThread_;
    std::shared_ptr<Manager::MgrImpl::Runner> controllingRunner_;
};

} // namespace Queue
} // namespace Velbrook

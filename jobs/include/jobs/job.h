#pragma once
// The unit of work of the job queue.  A subclass supplies Run; the base
// gives the job its identity, information, state and result, its own log,
// sub-jobs, and Execute, which runs it on the calling thread and turns every
// way of ending into a result.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/any.hpp>
#include <boost/filesystem/path.hpp>

#include "core/progress.h"
#include "jobs/loginfo.h"
#include "jobs/queue_manager.h"

namespace Velbrook {

class CVLFClient;
class CVLFMessage;

namespace Queue {

class Job : public Progress::Worker {
public:
    class JobImpl;

    enum Result : int32_t {
        Unknown = 0,
        Success = 1,
        Canceled = 2,
        Suspended = 3,
        Error = 4,
    };

    enum State : int32_t {
        Invalid = 0,
        Pending = 1,
        Ready = 2,
        Running = 3,
        Paused = 4,
        Canceling = 5,
        Finished = 6,
    };

    // One job class's part of a saved job.
    struct Section {
        LogInfo::Map items;
        std::vector<boost::filesystem::path> files;
    };
    using SectionTable = std::map<std::string, Section>;

    // Stores a copy of `section` under `className`, replacing what was there.
    static void SetSection(SectionTable& table, const std::string& className, const Section& section);
    // The section of that class, or a process-wide empty section.
    static const Section& FindSection(const SectionTable& table, const std::string& className);

    using LogRecord = std::shared_ptr<const CVLFMessage>;
    using LogList = std::list<LogRecord>;
    using LogListPtr = std::shared_ptr<LogList>;

    Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    ~Job() override;

    uint32_t GetID() const { return id_; }
    // Ids held by files that stay in the saved-jobs folder from an earlier
    // run ("N.job", "N.log"): no job of this process takes one of them (its
    // file would replace theirs), and the ids go on above the highest.
    // Answers the id the next job takes.
    static uint32_t KeepIdsFree(const std::vector<uint32_t>& ids);
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    Result GetResult() const;
    // Paused while a pause is requested (this reads the request as a poll),
    // otherwise the stored state.
    State GetState() const;
    int32_t GetPriority() const;
    void SetFinished(Result result);

    // The value a job's maker may attach.
    boost::any& GetAttachedValue() { return attached_; }

    // Hands a record to the job's own log client.
    void Log(const LogInfo::Map& fields);

    // The job executing on the calling thread (top of its stack), or null.
    static Job* GetCurrentJob();
    // The id of that job (0: none), read without touching any object:
    // async-signal-safe (the crash handler names the crashed job with it).
    static uint32_t GetCurrentJobId();

    // Runs the job on the calling thread.
    Result Execute();

    // Sub-jobs.
    Result WaitForSubJobs();
    bool TakeSubJob(JobPtr& subJob);
    void ReturnSubJob(const JobPtr& subJob);
    bool AddSubJob(const JobPtr& subJob);

    // The dynamic class name without namespaces, e.g. "FileJob".
    std::string GetClassName() const;

    static const char* ResultName(Result result);
    static const char* StateName(State state);
    // The inverses: a known text, else a decimal integer; anything else
    // throws boost::bad_lexical_cast.
    static Result ResultFromName(const std::string& text);
    static State StateFromName(const std::string& text);

    // Job information keys and their items.
    static const RegisteredStringA& CreationTimeKey();
    static const RegisteredStringA& RunTimeKey();
    static const RegisteredStringA& StartTimeKey();
    static const RegisteredStringA& StopTimeKey();
    static const RegisteredStringA& ThumbnailKey();
    static const LogInfo::Item& GetCreationTime(const LogInfo::Map& info);
    static const LogInfo::Item& GetRunTime(const LogInfo::Map& info);
    static const LogInfo::Item& GetStartTime(const LogInfo::Map& info);
    static const LogInfo::Item& GetStopTime(const LogInfo::Map& info);

    // The job's information under its lock.  Once the job is queued its
    // runner and workers write it (start, stop and run times, the thumbnail
    // mark) while the main thread reads it for the queue's tables: every
    // reader and writer on another thread than the job's maker goes through
    // these.  GetInfo hands out the map itself, unguarded, for the maker
    // before the job is shared.
    LogInfo::Map CopyInfo() const;
    // Copies the item under `key` into `item`; false (and `item` untouched)
    // when the job has none.
    bool FindInfoItem(const LogInfo::Map::Key& key, LogInfo::Item& item) const;
    void SetInfoItem(const LogInfo::Map::Key& key, const LogInfo::Item& item);

    // The table of job classes whose saved jobs can be reloaded.
    static bool RegisterJobClass(const JobPtr& prototype);
    static JobPtr FindJobClass(const std::string& className);
    static void ClearJobClasses();

    // Writes the job's saved file.  The saved-jobs store installs the
    // writer; without one nothing is written and the answer is false.
    using JobFileSaver = bool (*)(const JobPtr& job, boost::filesystem::path* path);
    static bool SaveJobFile(const JobPtr& job, boost::filesystem::path* path = nullptr);
    static JobFileSaver SetJobFileSaver(JobFileSaver saver);
    // Writes the job's saved file while it runs, for a job whose saved file
    // must name what its run has just made (the print files it claimed).
    // Only the runner thread that runs the job writes it, and only when the
    // queue saves the job around this run (a persistent job, saving on as
    // the run began): the queue's saves of the job before and after its run
    // are made on that thread too, so no two saves of the job overlap. False
    // when nothing was written.
    static bool SaveJobFileDuringRun(const JobPtr& job);
    // "N.job" in the saved-jobs folder, creating the folder first.
    boost::filesystem::path GetJobFilePath() const;

    JobImpl& GetImpl() { return *impl_; }
    const JobImpl& GetImpl() const { return *impl_; }
    const std::shared_ptr<JobImpl>& GetImplPtr() const { return impl_; }

    // Tells the queue that IsReady may now answer true: a waiting job is then
    // picked at once instead of at the dispatcher's next safety-net look.
    void NotifyReady();

    // --- Overridable behaviour ---------------------------------------------
    virtual bool IsReady() { return true; }
    virtual bool IsPersistent() { return true; }
    virtual bool RewritesTextLog() { return false; }
    // Whether the job takes one of the queue's running slots.  The image
    // viewer's render jobs answer false.
    virtual bool CountsAgainstLimit() { return true; }
    virtual bool MakeSubJob(JobPtr& subJob) { return false; }
    virtual LogListPtr GetLog();
    virtual void DropLog();
    virtual LogInfo::Map& GetInfo() { return *info_; }
    virtual Result Run() = 0;
    virtual JobPtr Clone() { return JobPtr(); }
    virtual JobPtr CreateNew() { return JobPtr(); }
    virtual void PostProcess(bool aborted);
    virtual void OnPostRun(Result result, bool aborted) {}
    virtual void RemoveWorkingDirectory(bool remove);
    virtual bool Save(SectionTable& sections);
    virtual bool Load(const SectionTable& sections);

    // Called with every progress report of a sub-job.
    virtual void OnSubJobProgress(const std::shared_ptr<Progress::Worker>& worker,
                                  const Progress::WorkerInfo& info) {}

protected:
    void SetInfoMap(const LogInfo::Map& info)
    {
        std::lock_guard<std::mutex> lock(infoLock_);
        *info_ = info;
    }

private:
    boost::any attached_;
    std::unique_ptr<LogInfo::Map> info_;
    mutable std::mutex infoLock_;   // guards *info_ (see CopyInfo)
    uint32_t id_;
    std::string name_;
    std::shared_ptr<JobImpl> impl_;
};

} // namespace Queue
} // namespace Velbrook

// Jobs: identity, state and result, the job's log, sub-jobs and Execute.

#include "jobs/job.h"
#include "jobs/job_impl.h"
#include "jobs/job_log.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <set>
#include <stdexcept>
#include <typeinfo>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/thread/locks.hpp>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#include "jobs/log_client.h"
#include "jobs/saved_jobs.h"

namespace Velbrook {
namespace Queue {

namespace {

// The jobs executing on this thread, innermost last.
thread_local std::vector<Job*> t_currentJobs;
// The id of the innermost of them (0: none), a plain number that a signal
// handler may read at any moment.
thread_local volatile sig_atomic_t t_currentJobId = 0;

// Has to run after each change of t_currentJobs, or GetCurrentJobId answers with a stale id. Where
// sig_atomic_t is a 32-bit int, id 3000000000 is stored as -1294967296, and the cast in
// GetCurrentJobId turns it back.
void NoteCurrentJobId()
{
    t_currentJobId = t_currentJobs.empty() ? 0 : static_cast<sig_atomic_t>(t_currentJobs.back()->GetID());
}

// Takes the job out wherever it stands in the vector, and does no harm when it is absent, as when
// ~Job runs for a job that is not executing. Only the calling thread's vector is touched.
void RemoveFromCurrentJobs(Job* job)
{
    auto it = std::find(t_currentJobs.begin(), t_currentJobs.end(), job);
    if (it != t_currentJobs.end())
        t_currentJobs.erase(it);
    NoteCurrentJobId();
}

// The process-wide job id counter. Ids go up from 1. Ids that files of an
// earlier run hold in the saved-jobs folder (Job::KeepIdsFree) are never
// handed out: the counter goes on above the highest of them, and should it
// come round the 32-bit range it goes on from where it was raised (the ids
// skipped then were never handed out), past every held id and never at 0.
struct JobIdCounter {
    std::uint64_t next = 1;         // 2^32 at most: then it comes round
    std::uint64_t raisedFrom = 1;   // where it comes round to
    std::set<std::uint32_t> held;

    // The caller holds IdLock, unless it works on a private copy as KeepIdsFree does.
    std::uint32_t Take()
    {
        for (;;) {
            // With next at 5, holding id 4294967295 sets raisedFrom to 5 and next to 4294967296.
            // The following Take comes through here, goes back to 5 and returns 5; a later round
            // starts at 1.
            if (next > UINT32_MAX) {
                next = raisedFrom;
                raisedFrom = 1;
            }
            const auto id = static_cast<std::uint32_t>(next++);
            if (id != 0 && held.count(id) == 0)
                return id;
        }
    }
};

// Allocated once and not deleted, so jobs can still be made while other statics are destroyed at
// exit. IdCounter and JobClasses work the same way.
std::mutex& IdLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

JobIdCounter& IdCounter()
{
    static JobIdCounter* counter = new JobIdCounter;
    return *counter;
}

uint32_t NextJobId()
{
    std::lock_guard<std::mutex> lock(IdLock());
    return IdCounter().Take();
}

// The position of a name is its enum value, both for ResultName and StateName, which index these
// tables, and for FromName, which returns the position. The limits 5 and 7 in the first two are
// the table sizes and have to change with them.
const char* const kResultNames[] = {"Unknown", "Success", "Canceled", "Suspended", "Error"};
const char* const kStateNames[] = {"Invalid", "Pending", "Ready",   "Running",
                                   "Paused",  "Canceling", "Finished"};
const char* const kUndefined = "{{undefined}}";

// Text that matches no name is read as a number, so with kStateNames both "Paused" and "4" give 4.
// Anything else throws boost::bad_lexical_cast.
template <size_t N>
int32_t FromName(const char* const (&names)[N], const std::string& text)
{
    for (size_t i = 0; i < N; ++i)
        if (text == names[i])
            return static_cast<int32_t>(i);
    return boost::lexical_cast<int32_t>(text);
}

// Prototypes by the name that GetClassName gives them; lock guards the map.
struct JobClassTable {
    std::mutex lock;
    std::map<std::string, JobPtr> prototypes;
};

JobClassTable& JobClasses()
{
    static JobClassTable* table = new JobClassTable;
    return *table;
}

// Null stands for the default, SavedJobs::SaveJobFile. The slot is atomic because savers are read
// and exchanged without a lock.
std::atomic<Job::JobFileSaver>& JobFileSaverSlot()
{
    static std::atomic<Job::JobFileSaver> saver{nullptr};
    return saver;
}

} // namespace

// ---------------------------------------------------------------------------
// Names and keys

const char* Job::ResultName(Result result)
{
    int32_t v = static_cast<int32_t>(result);
    return v >= 0 && v < 5 ? kResultNames[v] : kUndefined;
}

const char* Job::StateName(State state)
{
    int32_t v = static_cast<int32_t>(state);
    return v >= 0 && v < 7 ? kStateNames[v] : kUndefined;
}

Job::Result Job::ResultFromName(const std::string& text)
{
    return static_cast<Result>(FromName(kResultNames, text));
}

Job::State Job::StateFromName(const std::string& text)
{
    return static_cast<State>(FromName(kStateNames, text));
}

// Each key is made on the first call and not deleted, so the returned reference stays valid
// through static destruction.
#define VELBROOK_JOB_KEY(Function, Text)                          \
    const RegisteredStringA& Job::Function()                      \
    {                                                             \
        static const RegisteredStringA* key = new RegisteredStringA(Text); \
        return *key;                                              \
    }

VELBROOK_JOB_KEY(CreationTimeKey, "_creation_time")
VELBROOK_JOB_KEY(RunTimeKey, "_run_time")
VELBROOK_JOB_KEY(StartTimeKey, "_start_time")
VELBROOK_JOB_KEY(StopTimeKey, "_stop_time")
VELBROOK_JOB_KEY(ThumbnailKey, "_thumbnail")
#undef VELBROOK_JOB_KEY

const LogInfo::Item& Job::GetCreationTime(const LogInfo::Map& info)
{
    return info.GetItem(CreationTimeKey());
}

const LogInfo::Item& Job::GetRunTime(const LogInfo::Map& info)
{
    return info.GetItem(RunTimeKey());
}

const LogInfo::Item& Job::GetStartTime(const LogInfo::Map& info)
{
    return info.GetItem(StartTimeKey());
}

const LogInfo::Item& Job::GetStopTime(const LogInfo::Map& info)
{
    return info.GetItem(StopTimeKey());
}

// ---------------------------------------------------------------------------
// Job

Job::Job()
    : Progress::Worker(), info_(new LogInfo::Map), id_(NextJobId()),
      impl_(std::make_shared<JobImpl>(this))
{
    (*info_)[CreationTimeKey()].SetTimeNow();
    // The JobImpl is handed its own shared pointer here because none exists yet while its
    // constructor runs.
    impl_->InitLog(impl_);
}

// Returns the id the next job would get, without using it up.
uint32_t Job::KeepIdsFree(const std::vector<uint32_t>& ids)
{
    std::lock_guard<std::mutex> lock(IdLock());
    JobIdCounter& counter = IdCounter();
    std::uint64_t highest = 0;
    for (const uint32_t id : ids) {
        counter.held.insert(id);
        highest = std::max<std::uint64_t>(highest, id);
    }
    // With next at 5 and ids 3 and 10, raisedFrom becomes 5 and next 11. Jobs then get 11 and up;
    // after the range comes round they get 5 to 9, and 10 is skipped because it is held. When the
    // highest id lies below next, the counter stays where it is.
    if (highest >= counter.next) {
        counter.raisedFrom = counter.next;
        counter.next = highest + 1;
    }
    // Take moves the counter and may bring it round, so the look ahead is done on a copy.
    JobIdCounter peek = counter;
    return peek.Take();
}

Job::~Job()
{
    // The sub-jobs' reports reach the job through its JobImpl on the message
    // thread; from here on none does (one being delivered is waited for).
    // Something else may hold the JobImpl beyond this job (a log record
    // does), so its own destructor may come too late.
    impl_->StopReports();
    StopReports();
    RemoveFromCurrentJobs(this);
    // A JobImpl that outlives the job finds null here in OnProgress and makes no call into it.
    impl_->owner_ = nullptr;
}

Job::Result Job::GetResult() const
{
    return impl_->GetResult();
}

// A pause request goes before the stored state, so a running job that should pause reads as
// Paused. Save uses GetStoredState instead and writes the state underneath.
Job::State Job::GetState() const
{
    if (const_cast<Job*>(this)->ShouldPause())
        return Paused;
    return impl_->GetStoredState();
}

int32_t Job::GetPriority() const
{
    return impl_->GetPriority();
}

void Job::SetFinished(Result result)
{
    impl_->SetFinished(result);
}

void Job::Log(const LogInfo::Map& fields)
{
    impl_->logClient_->Log(fields);
}

Job* Job::GetCurrentJob()
{
    return t_currentJobs.empty() ? nullptr : t_currentJobs.back();
}

uint32_t Job::GetCurrentJobId()
{
    return static_cast<uint32_t>(t_currentJobId);
}

// The name is the key of the job class table and the "_class" item of saved jobs, so a change in
// how it is formed breaks the lookup of jobs saved before. The dynamic type is used: "A::B<C::D>"
// gives "B<C::D>".
std::string Job::GetClassName() const
{
    const char* raw = typeid(*this).name();
    std::string name;
#if defined(__GNUG__)
    int status = 0;
    // The buffer comes from malloc and belongs to the caller, hence free and not delete. If
    // demangling fails, the raw name serves.
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    if (status == 0 && demangled) {
        name = demangled;
        std::free(demangled);
    } else {
        name = raw;
    }
#else
    name = raw;
#endif
    // Template arguments may hold "::" too: cut at the last ':' outside
    // angle brackets.
    int depth = 0;
    size_t cut = std::string::npos;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (name[i] == ':' && depth == 0)
            cut = i;
    }
    if (cut != std::string::npos)
        name.erase(0, cut + 1);
    // Some compilers put the keyword in front of the type name. The cut above already removed it
    // from names in a namespace, so this matters for global types.
    for (const char* word : {"class ", "struct "}) {
        size_t n = std::strlen(word);
        if (name.compare(0, n, word) == 0) {
            size_t start = name.find_first_not_of(" \t", n);
            name.erase(0, start == std::string::npos ? name.size() : start);
            break;
        }
    }
    return name;
}

// Answers from memory first, then from the saved file, and gives an empty list instead of null
// when neither has records. Since DropLog leaves no list in memory, the next call after it reads
// the file again.
Job::LogListPtr Job::GetLog()
{
    LogListPtr records = impl_->GetRecords();
    if (!records || records->empty()) {
        // A reloaded job keeps its records in its saved file until asked.
        const boost::filesystem::path saved = impl_->GetSavedFilePath();
        if (!saved.empty()) {
            LogListPtr stored = SavedJobs::ReadLog(saved);
            // False when records were logged between the two calls; those stay, and the stored
            // ones are not merged in.
            if (stored && !stored->empty() && impl_->SetRecordsIfEmpty(stored))
                return impl_->GetRecords();
        }
    }
    if (records)
        return records;
    static LogListPtr* empty = new LogListPtr(std::make_shared<LogList>());
    return *empty;
}

void Job::DropLog()
{
    impl_->DropRecords();
}

void Job::PostProcess(bool /*aborted*/)
{
    // This flag makes AlreadyQueued pass over the job, so its input files can be picked up from a
    // hot folder again. Save writes it too.
    impl_->SetPostProcessCalled();
}

void Job::RemoveWorkingDirectory(bool remove)
{
    if (!remove)
        return;
    // What goes is the saved job file and its neighbour with the extension ".log". Both removals
    // report through ec, so a file that is missing or can not be deleted does not throw.
    boost::filesystem::path saved = impl_->GetSavedFilePath();
    if (saved.empty())
        return;
    boost::system::error_code ec;
    boost::filesystem::remove(saved, ec);
    boost::filesystem::path log = saved;
    log.replace_extension(".log");
    boost::filesystem::remove(log, ec);
}

LogInfo::Map Job::CopyInfo() const
{
    // The copy is complete before the lock is released, so callers can read it while Execute
    // writes the times.
    std::lock_guard<std::mutex> lock(infoLock_);
    return const_cast<Job*>(this)->GetInfo();
}

bool Job::FindInfoItem(const LogInfo::Map::Key& key, LogInfo::Item& item) const
{
    std::lock_guard<std::mutex> lock(infoLock_);
    const LogInfo::Item* found = const_cast<Job*>(this)->GetInfo().FindItem(key);
    if (!found)
        return false;
    // Copied out under the lock, since a pointer into the map would outlive the protection. When
    // the key is missing, item keeps its old value.
    item = *found;
    return true;
}

void Job::SetInfoItem(const LogInfo::Map::Key& key, const LogInfo::Item& item)
{
    std::lock_guard<std::mutex> lock(infoLock_);
    GetInfo()[key] = item;
}

bool Job::Save(SectionTable& sections)
{
    Section& section = sections["Job"];
    // Assigned before the items below are set, so the job's real class, state and result win over
    // info items with the same keys.
    section.items = CopyInfo();
    static const RegisteredStringA* kClass = new RegisteredStringA("_class");
    static const RegisteredStringA* kName = new RegisteredStringA("_name");
    static const RegisteredStringA* kState = new RegisteredStringA("_state");
    static const RegisteredStringA* kResult = new RegisteredStringA("_result");
    static const RegisteredStringA* kPriority = new RegisteredStringA("_priority");
    static const RegisteredStringA* kPost = new RegisteredStringA("_post_process_called");
    section.items[*kClass].SetString(GetClassName());
    section.items[*kName].SetString(GetName());
    section.items[*kState].SetString(StateName(impl_->GetStoredState()));
    section.items[*kResult].SetString(ResultName(impl_->GetResult()));
    section.items[*kPriority] = static_cast<int64_t>(impl_->GetPriority());
    section.items[*kPost] = impl_->WasPostProcessCalled();
    // The table may come in with an earlier "Job" section; its file list must not be carried over.
    section.files.clear();
    return true;
}

// Reads back what Save wrote. It answers false without a "Job" section, and throws when a state,
// result or priority can not be read.
bool Job::Load(const SectionTable& sections)
{
    auto it = sections.find("Job");
    if (it == sections.end())
        return false;
    const LogInfo::Map& items = it->second.items;
    static const RegisteredStringA* kName = new RegisteredStringA("_name");
    static const RegisteredStringA* kState = new RegisteredStringA("_state");
    static const RegisteredStringA* kResult = new RegisteredStringA("_result");
    static const RegisteredStringA* kPriority = new RegisteredStringA("_priority");
    static const RegisteredStringA* kPost = new RegisteredStringA("_post_process_called");
    SetInfoMap(items);
    name_ = items.GetString(*kName, nullptr);
    // Both names are turned into values before the lock is taken, so text that throws leaves the
    // stored state and result alone, though the info map and the name are replaced by then.
    State state = StateFromName(items.GetString(*kState, nullptr));
    Result result = ResultFromName(items.GetString(*kResult, nullptr));
    {
        boost::unique_lock<std::shared_mutex> lock(impl_->jobLock_);
        impl_->state_ = state;
        impl_->result_ = result;
        impl_->priority_ = boost::lexical_cast<int32_t>(items.GetString(*kPriority, nullptr));
        if (std::string(items.GetString(*kPost, nullptr)) == "true")
            impl_->postProcessCalled_ = true;
        // A job saved while it waited in the queue or while it ran comes
        // back finished and cancelled.
        if (impl_->state_ == Invalid || impl_->state_ == Running) {
            impl_->state_ = Finished;
            impl_->result_ = Canceled;
        }
    }
    return true;
}

void Job::SetSection(SectionTable& table, const std::string& className, const Section& section)
{
    table[className] = section;
}

// The reference points into the table, or to one permanent empty section when the name is absent,
// so it must not be used after the table is changed or gone.
const Job::Section& Job::FindSection(const SectionTable& table, const std::string& className)
{
    static const Section* empty = new Section();
    auto it = table.find(className);
    return it == table.end() ? *empty : it->second;
}

boost::filesystem::path Job::GetJobFilePath() const
{
    return SavedJobs::GetJobFilePath(*this);
}

bool Job::SaveJobFile(const JobPtr& job, boost::filesystem::path* path)
{
    JobFileSaver saver = JobFileSaverSlot().load();
    if (!job)
        return false;
    return saver ? saver(job, path) : SavedJobs::SaveJobFile(job, path);
}

bool Job::SaveJobFileDuringRun(const JobPtr& job)
{
    // Only the thread that controls the job may save it during its run. Calls from other threads,
    // or for a job that has no controlling thread, answer false and write nothing.
    if (!job || !job->impl_->IsRunSaved())
        return false;
    const std::shared_ptr<boost::thread> runner = job->impl_->GetControllingThread();
    if (!runner || runner->get_id() != boost::this_thread::get_id())
        return false;
    return SaveJobFile(job);
}

// Returns the previous saver so that the caller can put it back; null restores the default.
Job::JobFileSaver Job::SetJobFileSaver(JobFileSaver saver)
{
    return JobFileSaverSlot().exchange(saver);
}

bool Job::RegisterJobClass(const JobPtr& prototype)
{
    if (!prototype)
        return false;
    JobClassTable& table = JobClasses();
    std::lock_guard<std::mutex> lock(table.lock);
    // The first prototype of a class name stays: emplace does not replace it, and a second
    // registration answers false.
    return table.prototypes.emplace(prototype->GetClassName(), prototype).second;
}

JobPtr Job::FindJobClass(const std::string& className)
{
    JobClassTable& table = JobClasses();
    std::lock_guard<std::mutex> lock(table.lock);
    auto it = table.prototypes.find(className);
    return it == table.prototypes.end() ? JobPtr() : it->second;
}

void Job::ClearJobClasses()
{
    JobClassTable& table = JobClasses();
    // Declared outside the locked block, so the prototypes are destroyed after the lock is free.
    // Their destructors run job code, which could otherwise meet the held lock.
    std::map<std::string, JobPtr> prototypes;
    {
        std::lock_guard<std::mutex> lock(table.lock);
        prototypes.swap(table.prototypes);
    }
}

// ---------------------------------------------------------------------------
// Sub-jobs

bool Job::TakeSubJob(JobPtr& subJob)
{
    // Queued sub-jobs go first, and only an empty queue asks MakeSubJob for another. False means
    // there is nothing to run at the moment.
    boost::unique_lock<std::shared_mutex> lock(impl_->subJobLock_);
    if (impl_->subJobs_.empty()) {
        // MakeSubJob is the job's own code and may call AddSubJob, which takes this same lock;
        // holding it here would block the thread on itself.
        lock.unlock();
        JobPtr made;
        if (!MakeSubJob(made) || !made)
            return false;
        lock.lock();
        subJob = made;
    } else {
        subJob = impl_->subJobs_.front();
        impl_->subJobs_.pop_front();
    }
    subJob->SetSelf(subJob);
    // Done under the same lock as the removal from the queue, so WaitForSubJobs can not find both
    // containers empty while a sub-job is on its way to a runner.
    impl_->runningSubJobs_.insert(subJob.get());
    lock.unlock();
    impl_->ConnectChild(subJob, 15);
    return true;
}

// Goes to the front, so this sub-job is the next one TakeSubJob hands out, whereas AddSubJob
// appends at the back.
void Job::ReturnSubJob(const JobPtr& subJob)
{
    boost::unique_lock<std::shared_mutex> lock(impl_->subJobLock_);
    impl_->subJobs_.push_front(subJob);
}

bool Job::AddSubJob(const JobPtr& subJob)
{
    if (!subJob)
        return false;
    JobPtr self = GetManager().FindJob(GetID());
    {
        boost::unique_lock<std::shared_mutex> lock(impl_->subJobLock_);
        subJob->impl_->parent_ = self;
        impl_->subJobs_.push_back(subJob);
        // A sub-job that was taken and is added again counts as queued, no longer as running.
        impl_->runningSubJobs_.erase(subJob.get());
        impl_->subJobCond_.notify_all();
    }
    // The dispatcher offers it to an idle runner at once.
    GetManager().GetImpl().Wake();
    return true;
}

void Job::NotifyReady()
{
    GetManager().GetImpl().Wake();
}

// First runs sub-jobs on this thread until none is left to take, then waits for those other
// runners took. The last failure decides: Success, Error, Success gives Error.
Job::Result Job::WaitForSubJobs()
{
    Result result = Success;
    std::shared_ptr<Manager::MgrImpl::Runner> runner = impl_->GetControllingRunner();
    JobPtr sub;
    while (TakeSubJob(sub)) {
        if (runner) {
            Manager::MgrImpl::Runner::RunJob(sub);
            Result r = sub->GetResult();
            if (r != Success)
                result = r;
        } else {
            // Without a runner of its own the job runs its sub-jobs on the
            // calling thread all the same.
            sub->GetImpl().SetState(Running);
            Result r = sub->Execute();
            // Execute has stored a result already, but its return value also covers a failed
            // PostProcess, and this call stores that. A cancel request goes before either.
            sub->GetImpl().SetFinished(sub->IsCanceled() ? Canceled : r);
            if (sub->GetResult() != Success)
                result = sub->GetResult();
        }
        {
            boost::unique_lock<std::shared_mutex> lock(impl_->subJobLock_);
            // OnProgress may have removed the sub-job already when its final report came first;
            // erasing it twice does no harm.
            impl_->runningSubJobs_.erase(sub.get());
            if (sub->GetResult() != Success)
                impl_->subJobFailure_ = sub->GetResult();
        }
        sub.reset();
    }

    for (;;) {
        bool busy;
        {
            // Woken when a sub-job ends or is added; the time limit only
            // paces the polls of this job's own pause and cancel requests.
            boost::unique_lock<std::shared_mutex> lock(impl_->subJobLock_);
            // wait_for returns the value of the predicate, so busy means that something is still
            // queued or running when the 100 ms are over.
            busy = !impl_->subJobCond_.wait_for(lock, boost::chrono::milliseconds(100), [this] {
                return impl_->subJobs_.empty() && impl_->runningSubJobs_.empty();
            });
        }
        if (busy) {
            // A cancel ends the wait at once; sub-jobs still running elsewhere are not waited for.
            if (CheckPause())
                return Canceled;
            continue;
        }
        // Asked again once everything has ended, as the job may have more work to hand out that
        // depends on the earlier sub-jobs.
        JobPtr made;
        if (!MakeSubJob(made) || !made) {
            // Sub-jobs that other runners took count as those run here: the
            // last one that failed gives the result.
            boost::shared_lock<std::shared_mutex> lock(impl_->subJobLock_);
            // Unknown stands for no failure; Execute puts it there before each run.
            return impl_->subJobFailure_ != Unknown ? impl_->subJobFailure_ : result;
        }
        AddSubJob(made);
    }
}

// ---------------------------------------------------------------------------
// Execute

namespace {

void LogTo(const std::shared_ptr<CVLFClient>& client, LogInfo::Map&& fields)
{
    if (client)
        client->Log(std::move(fields));
}

LogInfo::Map Record(int level)
{
    return LogInfo::Map(level);
}

void SetMessage(LogInfo::Map& record, const char* text)
{
    static const RegisteredStringA* key = new RegisteredStringA("_Message");
    record[*key] = text;
}

void SetFormat(LogInfo::Map& record, const char* text)
{
    static const RegisteredStringA* key = new RegisteredStringA("_Format");
    record[*key] = text;
}

void LogMessage(const std::shared_ptr<CVLFClient>& client, int level, const char* text)
{
    LogInfo::Map record = Record(level);
    SetMessage(record, text);
    LogTo(client, std::move(record));
}

// Runs `body` and turns what escapes it into a result, logging as a job
// log records it.
template <class Body>
bool Guarded(const std::shared_ptr<CVLFClient>& client, Job::Result& result, Body body)
{
    // True means that body came to its end, and then result is only what body itself made it. The
    // handler for bad_alloc has to stand before the one for std::exception, its base class, and
    // thread_interrupted has no such base and needs its own.
    try {
        body();
        return true;
    } catch (const boost::thread_interrupted&) {
        result = Job::Canceled;
    } catch (const std::bad_alloc&) {
        result = Job::Error;
        LogInfo::Map record = Record(3);
        SetFormat(record, "Job terminating due to error allocating memory");
        LogTo(client, std::move(record));
    } catch (const std::exception& e) {
        result = Job::Error;
        LogInfo::Map record = Record(3);
        static const RegisteredStringA* what = new RegisteredStringA("what");
        record[*what].SetString(e.what());
        SetFormat(record, "Job terminating due to exception:  \"%[what]\"");
        LogTo(client, std::move(record));
    } catch (...) {
        result = Job::Error;
    }
    return false;
}

} // namespace

// Runs the job from start to end on the calling thread: Run, sub-jobs, stored result, PostProcess,
// times, OnPostRun. The return value can differ from GetResult: when PostProcess throws, this
// returns Error while the stored result stays as Run left it.
Job::Result Job::Execute()
{
    std::shared_ptr<CVLFClient> client = impl_->logClient_;

    CVLFClient::PushClient(client);
    // The old log goes before the new one is built; reset with the new object alone would do it
    // the other way round.
    impl_->wxLog_.reset();
    impl_->wxLog_.reset(new JobWxWidgetsLog());
    t_currentJobs.push_back(this);
    NoteCurrentJobId();

    // Undoes the three steps above in reverse order when an exception leaves Execute, for example
    // from SetController or OnPostRun, which are not run inside Guarded.
    struct Cleanup {
        Job* job;
        bool armed = true;
        ~Cleanup()
        {
            if (!armed)
                return;
            job->impl_->wxLog_.reset();
            RemoveFromCurrentJobs(job);
            CVLFClient::PopClient();
        }
    } cleanup{this};

    const boost::posix_time::ptime start = boost::posix_time::microsec_clock::universal_time();
    {
        std::lock_guard<std::mutex> lock(infoLock_);
        (*info_)[StartTimeKey()].SetTimeNow();
    }

    // Throws when the job already has a controlling runner and this thread has one too.
    impl_->SetController(Manager::MgrImpl::GetCurrentRunner());
    {
        boost::unique_lock<std::shared_mutex> lock(impl_->subJobLock_);
        // A failure from an earlier Execute would otherwise become the result of this one.
        impl_->subJobFailure_ = Unknown;
    }

    // Stays true when the job is cancelled before Run or when an exception ends it. A Run that
    // returns Error in the normal way is not aborted.
    bool aborted = true;
    bool canceledBeforeStart = false;
    Result result = Unknown;

    // The check before Run waits out a pause and reads the cancel request
    // without marking the worker as polled: the run-time warnings below are
    // about Run's own polling.
    auto canceledBeforeRun = [this] {
        try {
            // Woken by Resume and Cancel; the slices keep the wait a
            // thread-interruption point.
            while (WaitForPauseEnd(std::chrono::milliseconds(250)))
                boost::this_thread::interruption_point();
        } catch (const boost::thread_interrupted&) {
            return true;
        }
        return IsCancelRequested();
    };

    if (canceledBeforeRun()) {
        result = Canceled;
        canceledBeforeStart = true;
        MarkCanceled();
    } else {
        bool normal = Guarded(client, result, [&] {
            Progress::Worker::SetFinished(false);
            result = Run();
            if (result == Success) {
                LogMessage(client, 7, "Waiting for sub-jobs");
                result = WaitForSubJobs();
            }
        });
        if (normal)
            aborted = false;
        if (result == Canceled)
            MarkCanceled();
    }

    // Stored before the worker is marked finished further down, because the parent's OnProgress
    // reads this result when the final report arrives. PostProcess sees it as well.
    impl_->SetFinished(result);

    LogMessage(client, 7, "Performing post-process functions");
    // Guarded writes to this copy, so trouble in PostProcess leaves the stored result alone.
    Result local = result;
    Guarded(client, local, [&] { PostProcess(aborted); });

    // Qualified, since Job has a SetFinished of its own that takes a Result. This one sets the
    // worker's flag, not the job's state.
    Progress::Worker::SetFinished(true);
    impl_->ClearController();

    // A job cancelled before Run keeps its start time but gets no stop or run time, and no warning
    // about polling it had no chance to do.
    if (!canceledBeforeStart) {
        const boost::posix_time::ptime stop = boost::posix_time::microsec_clock::universal_time();
        const boost::posix_time::time_duration runTime = stop - start;
        {
            std::lock_guard<std::mutex> lock(infoLock_);
            (*info_)[StopTimeKey()].SetTimeNow();
            (*info_)[RunTimeKey()] = runTime;
        }
        // Runs of up to 0.2 seconds are let off the warnings. The time includes the sub-jobs and
        // PostProcess.
        if (runTime.total_microseconds() > 200000) {
            static const RegisteredStringA* kId = new RegisteredStringA("job_id");
            static const RegisteredStringA* kName = new RegisteredStringA("job_name");
            if (!WasPausePolled()) {
                LogInfo::Map record = Record(4);
                SetFormat(record, "Job %[job_id] (%[job_name]) did not check to see if it should pause");
                record[*kId] = static_cast<uint64_t>(GetID());
                record[*kName].SetString(GetName());
                LogTo(client, std::move(record));
            }
            if (!WasCancelPolled()) {
                LogInfo::Map record = Record(4);
                SetFormat(record, "Job %[job_id] (%[job_name]) did not check to see if it should cancel");
                record[*kId] = static_cast<uint64_t>(GetID());
                record[*kName].SetString(GetName());
                LogTo(client, std::move(record));
            }
        }
    }

    LogMessage(client, 7, "Performing post-run functions");
    OnPostRun(local, aborted);

    impl_->wxLog_.reset();
    LogMessage(client, 7, "Cleaning up job state");
    // After the last message, so that the text log is still open for it.
    impl_->CloseTextLog();
    // The normal path does the clean-up itself from here; left armed, the destructor would pop a
    // second client.
    cleanup.armed = false;
    RemoveFromCurrentJobs(this);
    CVLFClient::PopClient();
    return local;
}

// ---------------------------------------------------------------------------
// JobImpl

Job::JobImpl::JobImpl(Job* owner) : records_(std::make_shared<Job::LogList>()), owner_(owner) {}

Job::JobImpl::~JobImpl()
{
    // Sub-jobs' reports arrive on the message thread and use the members.
    StopReports();
}

Job::State Job::JobImpl::GetStoredState() const
{
    boost::shared_lock<std::shared_mutex> lock(jobLock_);
    return state_;
}

void Job::JobImpl::SetState(State state)
{
    boost::unique_lock<std::shared_mutex> lock(jobLock_);
    state_ = state;
}

Job::Result Job::JobImpl::GetResult() const
{
    boost::shared_lock<std::shared_mutex> lock(jobLock_);
    return result_;
}

// Both fields change under one lock, so a reader who sees Finished and then asks for the result
// gets the one that belongs to it.
void Job::JobImpl::SetFinished(Result result)
{
    boost::unique_lock<std::shared_mutex> lock(jobLock_);
    state_ = Finished;
    result_ = result;
}

int32_t Job::JobImpl::GetPriority() const
{
    boost::shared_lock<std::shared_mutex> lock(jobLock_);
    return priority_;
}

bool Job::JobImpl::SetPriority(int32_t priority)
{
    boost::unique_lock<std::shared_mutex> lock(jobLock_);
    // Once a job runs or has ended its priority is fixed, and the caller learns this from false.
    if (state_ == Running || state_ == Finished)
        return false;
    priority_ = priority;
    return true;
}

bool Job::JobImpl::WasPostProcessCalled() const
{
    boost::shared_lock<std::shared_mutex> lock(jobLock_);
    return postProcessCalled_;
}

void Job::JobImpl::SetPostProcessCalled()
{
    boost::unique_lock<std::shared_mutex> lock(jobLock_);
    postProcessCalled_ = true;
}

boost::filesystem::path Job::JobImpl::GetSavedFilePath() const
{
    boost::shared_lock<std::shared_mutex> lock(jobLock_);
    return savedFilePath_;
}

void Job::JobImpl::SetSavedFilePath(const boost::filesystem::path& path)
{
    boost::unique_lock<std::shared_mutex> lock(jobLock_);
    savedFilePath_ = path;
}

// Thread and runner change together under the lock. An entry without a runner is accepted at any
// time and replaces what is there.
void Job::JobImpl::SetController(const Manager::MgrImpl::RunnerEntry& entry)
{
    std::lock_guard<std::mutex> lock(controllerLock_);
    if (entry.runner && controllingRunner_)
        throw std::runtime_error("Trying to change the controlling thread of a running job");
    controllingThread_ = entry.thread;
    controllingRunner_ = entry.runner;
}

void Job::JobImpl::ClearController()
{
    std::lock_guard<std::mutex> lock(controllerLock_);
    controllingThread_.reset();
    controllingRunner_.reset();
}

std::shared_ptr<Manager::MgrImpl::Runner> Job::JobImpl::GetControllingRunner() const
{
    std::lock_guard<std::mutex> lock(controllerLock_);
    return controllingRunner_;
}

std::shared_ptr<boost::thread> Job::JobImpl::GetControllingThread() const
{
    std::lock_guard<std::mutex> lock(controllerLock_);
    return controllingThread_;
}

void Job::JobImpl::OpenTextLog(const std::shared_ptr<std::ostream>& stream)
{
    boost::unique_lock<std::shared_mutex> lock(jobLock_);
    // The formatter is made once and kept when a later call sets another stream.
    if (!textFormatter_)
        textFormatter_ = std::make_shared<CVLFFancyFormatter>(RegisteredStringA("text log"));
    textLog_ = stream;
}

void Job::JobImpl::CloseTextLog()
{
    std::shared_ptr<std::ostream> stream;
    {
        boost::unique_lock<std::shared_mutex> lock(jobLock_);
        // Taken out under the lock but flushed after it, so a slow write does not hold up readers
        // of the state or priority.
        stream.swap(textLog_);
    }
    if (stream)
        stream->flush();
}

// A copy, so callers can walk it while the job goes on logging. Null means the records were
// dropped, which is not the same as an empty list.
Job::LogListPtr Job::JobImpl::GetRecords() const
{
    std::lock_guard<std::mutex> lock(recordsLock_);
    if (!records_)
        return LogListPtr();
    return std::make_shared<LogList>(*records_);
}

void Job::JobImpl::AppendRecord(const Job::LogRecord& record)
{
    std::lock_guard<std::mutex> lock(recordsLock_);
    // After DropRecords new records are discarded, until SetRecordsIfEmpty puts a list in place
    // again.
    if (records_)
        records_->push_back(record);
}

bool Job::JobImpl::SetRecordsIfEmpty(const Job::LogListPtr& records)
{
    std::lock_guard<std::mutex> lock(recordsLock_);
    // Check and replacement share one lock, so records logged in the meantime are not overwritten.
    // The list passed in must not be null.
    if (records_ && !records_->empty())
        return false;
    records_ = std::make_shared<LogList>(*records);
    return true;
}

void Job::JobImpl::DropRecords()
{
    std::lock_guard<std::mutex> lock(recordsLock_);
    records_.reset();
}

std::weak_ptr<Job> Job::JobImpl::GetParent() const
{
    boost::shared_lock<std::shared_mutex> lock(subJobLock_);
    return parent_;
}

void Job::JobImpl::OnProgress(const std::shared_ptr<Progress::Worker>& worker, const Progress::WorkerInfo& info)
{
    if (info.info && info.info->m_bFinished) {
        Job* sub = dynamic_cast<Job*>(worker.get());
        // Read before subJobLock_ is taken, so the sub-job's own lock is not nested inside it.
        const Job::Result result = sub ? sub->GetImpl().GetResult() : Job::Unknown;
        boost::unique_lock<std::shared_mutex> lock(subJobLock_);
        // The erase has to stand before the tests of the result, or successful sub-jobs would stay
        // listed as running. It finds a sub-job only once, so one that WaitForSubJobs has already
        // settled does not set the failure again.
        if (sub && runningSubJobs_.erase(sub) && result != Job::Success && result != Job::Unknown)
            subJobFailure_ = result;
        subJobCond_.notify_all();
    }
    // The job is called only while a strong reference keeps it alive: its
    // last reference may go on another thread at any moment, and then its
    // destruction has begun before ~Job stops these reports. A job that is
    // going (nothing left to lock) gets no call; a job whose last reference
    // goes while the call runs is destroyed here, after it. A job without a
    // self reference (SetSelf) is not called.
    Job* owner = owner_.load();
    if (!owner)
        return;
    const std::shared_ptr<Progress::Worker> keep = owner->GetShared();
    if (!keep)
        return;
    owner->OnSubJobProgress(worker, info);
}

} // namespace Queue
} // namespace Velbrook

// The job queue: manager, dispatcher thread and runner threads.
//
// Lock order, never reversed: manager lock -> state lock -> table lock ->
// pending lock -> registry lock.  The dispatcher's wake-up condition has a
// leaf mutex of its own and a change counter, so a change that happens
// between the dispatcher's look at the tables and its wait is never missed.

#include "jobs/queue_impl.h"

#include <algorithm>
#include <stdexcept>

#include <boost/thread/locks.hpp>

#include "jobs/job.h"
#include "jobs/job_impl.h"
#include "platform/user_paths.h"
#include "jobs/saved_jobs.h"

namespace Velbrook {
namespace Queue {

using RunnerEntry = Manager::MgrImpl::RunnerEntry;
using Runner = Manager::MgrImpl::Runner;
using Dispatcher = Manager::MgrImpl::Thread;

namespace {

// Every runner thread of the process, also the dedicated ones.
struct Registry {
    std::shared_mutex lock;
    // Keyed by thread id, so GetCurrentRunner can find the runner of the calling thread. Runners
    // of every dispatcher share this map, which is why the loops over it compare GetDispatcher()
    // with this before they touch an entry.
    std::map<boost::thread::id, RunnerEntry> entries;
};

Registry& GetRegistry()
{
    static Registry* registry = new Registry;   // outlives every thread
    return *registry;
}

// The dispatcher running on the calling thread, if any.
thread_local Dispatcher* t_dispatcher = nullptr;

// Fault hook and the process-wide exception record.
bool DefaultHook(const ExceptionInfo*, boost::any&)
{
    // Accepts the fault but leaves the record empty, so FilterThreadFault asks the hook again at
    // the next fault.
    return true;
}

// The mutex guards both the hook and the record. The hook is never null: it starts as DefaultHook,
// and SetUnhandledExceptionHook puts that back when it is given null.
struct HookState {
    std::mutex mutex;
    UnhandledExceptionHook hook = &DefaultHook;
    boost::any record;
};

HookState& GetHookState()
{
    static HookState* state = new HookState;
    return *state;
}

// Consumes an interruption request left on this thread (a cancel whose job
// returned without meeting an interruption point).
void ClearPendingInterruption()
{
    if (boost::this_thread::interruption_requested()) {
        try {
            // Boost resets the request as it throws, so catching the exception is what consumes
            // it. Left in place, it would surface at the next interruption point this thread
            // meets, which may belong to another job.
            boost::this_thread::interruption_point();
        } catch (const boost::thread_interrupted&) {
        }
    }
}

int32_t DefaultMaxRunning()
{
    // Both Boost calls return 0 when the number can't be found out, hence the chain down to 1. A
    // machine with 4 cores and 8 hardware threads gives 4.
    unsigned n = boost::thread::physical_concurrency();
    if (n == 0)
        n = boost::thread::hardware_concurrency();
    if (n == 0)
        n = 1;
    return static_cast<int32_t>(n);
}

} // namespace

// ---------------------------------------------------------------------------
// Scheduler

Scheduler::~Scheduler() = default;

// Takes the first waiting job that reports itself ready, or the first offered sub job, which isn't
// asked whether it is ready. The flag subJobsFirst_ decides which source is tried first, the other
// being the fallback. A null result tells Dispatch that there is nothing to start now.
JobPtr SimpleScheduler::PickJob(const JobList& waiting, const JobList& offered)
{
    auto fromWaiting = [&]() -> JobPtr {
        for (const JobPtr& job : waiting)
            if (job && job->IsReady())
                return job;
        return JobPtr();
    };
    auto fromOffered = [&]() -> JobPtr {
        return offered.empty() ? JobPtr() : offered.front();
    };
    if (subJobsFirst_) {
        JobPtr job = fromOffered();
        return job ? job : fromWaiting();
    }
    JobPtr job = fromWaiting();
    return job ? job : fromOffered();
}

// ---------------------------------------------------------------------------
// Faults

UnhandledExceptionHook SetUnhandledExceptionHook(UnhandledExceptionHook hook)
{
    HookState& state = GetHookState();
    std::lock_guard<std::mutex> lock(state.mutex);
    UnhandledExceptionHook previous = state.hook;
    state.hook = hook ? hook : &DefaultHook;
    return previous;
}

// Called for a fault on any thread. It lets the hook decide, then aborts the queue to which the
// calling thread belongs, as a runner or as its dispatcher. An accepted fault on some other thread
// returns true and aborts nothing.
bool FilterThreadFault(const ExceptionInfo* info)
{
    HookState& state = GetHookState();
    bool accepted;
    boost::any record;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // Once a record exists, later faults are accepted without asking the hook and are passed
        // on with that first record. The hook runs with this mutex held, so it must not call
        // SetUnhandledExceptionHook, which would lock the mutex a second time.
        if (state.record.empty())
            accepted = state.hook(info, state.record);
        else
            accepted = true;
        // Copied so that Abort, which takes queue locks and posts a message, runs after the mutex
        // is released.
        record = state.record;
    }
    if (!accepted)
        return false;
    RunnerEntry entry = Manager::MgrImpl::GetCurrentRunner();
    if (entry.runner) {
        if (std::shared_ptr<Dispatcher> d = entry.runner->GetDispatcher())
            d->Abort(true, record);
    } else if (t_dispatcher) {
        // The flags stay unset here because this thread is the dispatcher itself: the ThreadFault
        // caught in Run ends its loop. A faulting runner has to tell the dispatcher through the
        // flags instead.
        t_dispatcher->Abort(false, record);
    }
    return true;
}

// ---------------------------------------------------------------------------
// Manager

Manager::Manager() : impl_(std::make_shared<MgrImpl>(this)) {}

Manager::~Manager() = default;

bool Manager::AddJob(const JobPtr& job, JobType type, int32_t priority)
{
    return impl_->AddJob(job, type, priority);
}

int Manager::LoadJobs(const boost::filesystem::path* folder)
{
    return SavedJobs::LoadJobs(*this, folder);
}

JobPtr Manager::LoadJob(const boost::filesystem::path& path)
{
    return SavedJobs::LoadJob(path);
}

bool Manager::Start()
{
    return impl_->Start();
}

bool Manager::Stop()
{
    return impl_->Stop();
}

bool Manager::CancelJob(uint32_t id)
{
    return impl_->CancelJob(id);
}

JobPtr Manager::FindJob(uint32_t id)
{
    return impl_->FindJob(id);
}

bool Manager::SetMaxRunningJobs(int32_t count)
{
    return impl_->SetMaxRunningJobs(count);
}

int32_t Manager::GetMaxRunningJobs() const
{
    return impl_->GetMaxRunningJobs();
}

bool Manager::GetJobs(std::deque<JobPtr>* running, std::deque<JobPtr>* pending)
{
    return impl_->GetJobs(running, pending);
}

bool Manager::GetFinishedJobs(std::deque<JobPtr>& finished)
{
    return impl_->GetFinishedJobs(finished);
}

bool Manager::RemoveFinishedJob(uint32_t id)
{
    return impl_->RemoveFinishedJob(id);
}

bool Manager::Shutdown()
{
    return impl_->Shutdown();
}

bool Manager::SetJobFolder(const boost::filesystem::path& folder, bool saveJobs)
{
    return impl_->SetJobFolder(folder, saveJobs);
}

void Manager::PostMessage(Message::Type type, const JobPtr& job, const boost::any& payload)
{
    impl_->Post(type, job, payload);
}

bool Manager::Monitor::Receive(const std::shared_ptr<Messaging::Sender>& sender,
                               const boost::any& message)
{
    Manager* manager = dynamic_cast<Manager*>(sender.get());
    if (!manager)
        return false;
    // Two kinds of payload arrive: PostState sends a bare Message::Type and Post sends a
    // MessagePtr. boost::any_cast matches the exact type only, so the senders must wrap precisely
    // these types. Anything else, or a sender that isn't a Manager, is left unhandled.
    if (const Message::Type* state = boost::any_cast<Message::Type>(&message))
        return HandleQueueState(*manager, *state);
    if (const MessagePtr* msg = boost::any_cast<MessagePtr>(&message))
        return HandleMessage(*manager, *msg);
    return false;
}

bool Manager::Monitor::HandleMessage(Manager&, const MessagePtr&)
{
    return false;
}

bool Manager::Monitor::HandleQueueState(Manager&, Message::Type)
{
    return false;
}

Manager& GetManager()
{
    // Kept until exit and never destroyed: queue threads may still run
    // while static objects are torn down.
    static std::shared_ptr<Manager>* manager = [] {
        auto* m = new std::shared_ptr<Manager>(std::make_shared<Manager>());
        (*m)->SetSelf(*m);
        return m;
    }();
    return **manager;
}

// ---------------------------------------------------------------------------
// MgrImpl

Manager::MgrImpl::MgrImpl(Manager* owner)
    : owner_(owner), scheduler_(std::make_shared<SimpleScheduler>()),
      maxRunning_(DefaultMaxRunning())
{
}

Manager::MgrImpl::~MgrImpl() = default;

void Manager::MgrImpl::Post(Message::Type type, const JobPtr& job, const boost::any& payload)
{
    auto message = std::make_shared<Message>();
    message->type = type;
    message->job = job;
    message->payload = payload;
    // The second argument is a mask with the bit of the message type set: a type of value 3 gives
    // 8. Type values therefore have to stay below 32, the width of the shifted number.
    owner_->Send(boost::any(MessagePtr(message)), 1u << static_cast<uint32_t>(type), false);
}

void Manager::MgrImpl::PostState(Message::Type type)
{
    owner_->Send(boost::any(type), 1u << static_cast<uint32_t>(type), false);
}

std::shared_ptr<Dispatcher> Manager::MgrImpl::GetDispatcher() const
{
    // Hands out a shared pointer, so the caller can use the dispatcher after the manager lock is
    // released, even if Shutdown drops it from the manager meanwhile.
    boost::shared_lock<boost::shared_mutex> lock(managerLock_);
    return dispatcher_;
}

bool Manager::MgrImpl::SetRunning(bool run)
{
    // Called with the manager lock held exclusively.
    if (dispatcher_) {
        if (run)
            dispatcher_->Start();
        else
            dispatcher_->Stop(true);
        return true;
    }
    // The first use creates the dispatcher, running or stopped as asked. It takes the present
    // limit, scheduler and waits from this object, so settings made before there was a dispatcher
    // still count.
    auto dispatcher = std::make_shared<Dispatcher>(shared_from_this(), run);
    dispatcher->SetWaits(idleWait_, busyWait_);
    dispatcher_ = dispatcher;
    // The lambda holds a shared pointer of its own, which keeps the dispatcher alive until Run has
    // returned.
    dispatcherThread_ = std::make_shared<boost::thread>([dispatcher] { dispatcher->Run(); });
    return true;
}

bool Manager::MgrImpl::AddJob(const JobPtr& job, JobType type, int32_t priority)
{
    if (!job)
        return false;
    job->GetImpl().SetJobType(type);
    // Type and counted flag are fixed before the job is queued. JobFinished re-queues by the
    // stored type, and uncountedPending_ goes up and down by the counted flag, so a change while
    // the job waits would put that counter out of step.
    job->GetImpl().SetCounted(job->CountsAgainstLimit());
    job->SetSelf(job);

    // Done before the manager lock is taken below, because IsSavingJobs takes that lock itself. A
    // job that is already finished isn't written again.
    if (job->GetImpl().GetStoredState() != Job::Finished && job->IsPersistent() && IsSavingJobs()) {
        try {
            Job::SaveJobFile(job);
        } catch (...) {
            // The job is queued all the same; it is saved again around its run.
        }
    }

    std::shared_ptr<Dispatcher> dispatcher;
    {
        // One thread at a time can hold the upgrade lock, while shared holders still pass. Two
        // first calls therefore can't both create a dispatcher, and adding to an existing one
        // doesn't shut out the readers.
        boost::upgrade_lock<boost::shared_mutex> lock(managerLock_);
        if (!dispatcher_) {
            boost::upgrade_to_unique_lock<boost::shared_mutex> unique(lock);
            if (!dispatcher_)
                SetRunning(false);
        }
        dispatcher = dispatcher_;
        // Still under the manager lock, so that Shutdown can't drop the dispatcher from the
        // manager halfway through the call. A dispatcher created just above is stopped, and a
        // queued job waits in it until Start.
        return dispatcher->AddJob(job, type, priority);
    }
}

bool Manager::MgrImpl::Start()
{
    boost::unique_lock<boost::shared_mutex> lock(managerLock_);
    if (!dispatcher_)
        return SetRunning(true);
    return dispatcher_->Start();
}

bool Manager::MgrImpl::Stop()
{
    boost::shared_lock<boost::shared_mutex> lock(managerLock_);
    if (dispatcher_)
        dispatcher_->Stop(false);
    return true;
}

bool Manager::MgrImpl::CancelJob(uint32_t id)
{
    // Held for the whole call, which keeps AddJob and other cancels out. Shared holders still
    // pass; that matters because the dispatcher may execute the cancelled job on this thread.
    boost::upgrade_lock<boost::shared_mutex> lock(managerLock_);
    return dispatcher_ && dispatcher_->CancelJob(id);
}

JobPtr Manager::MgrImpl::FindJob(uint32_t id)
{
    std::shared_ptr<Dispatcher> d = GetDispatcher();
    return d ? d->FindJob(id) : JobPtr();
}

bool Manager::MgrImpl::SetMaxRunningJobs(int32_t count)
{
    // A limit of 0 would make Dispatch see the queue as full even with nothing running, and no
    // counted job could ever start.
    if (count < 1)
        return false;
    boost::unique_lock<boost::shared_mutex> lock(managerLock_);
    // Kept here as well as in the dispatcher, because a dispatcher created later reads its limit
    // from this field.
    maxRunning_ = count;
    if (dispatcher_)
        dispatcher_->SetMaxRunningJobs(count);
    return true;
}

int32_t Manager::MgrImpl::GetMaxRunningJobs() const
{
    boost::shared_lock<boost::shared_mutex> lock(managerLock_);
    return maxRunning_;
}

bool Manager::MgrImpl::GetJobs(std::deque<JobPtr>* running, std::deque<JobPtr>* pending)
{
    std::shared_ptr<Dispatcher> d = GetDispatcher();
    return d && d->GetJobs(running, pending);
}

bool Manager::MgrImpl::GetFinishedJobs(std::deque<JobPtr>& finished)
{
    std::shared_ptr<Dispatcher> d = GetDispatcher();
    return d && d->GetFinishedJobs(finished);
}

bool Manager::MgrImpl::RemoveFinishedJob(uint32_t id)
{
    std::shared_ptr<Dispatcher> d = GetDispatcher();
    return d && d->RemoveFinishedJob(id);
}

// Ends the queue in a fixed order: request the end, cancel the jobs, join the dispatcher thread,
// join the runners, then forget the dispatcher. Without a dispatcher just the two calls at the end
// take effect.
bool Manager::MgrImpl::Shutdown()
{
    std::shared_ptr<Dispatcher> dispatcher;
    std::shared_ptr<boost::thread> thread;
    {
        // The pointers are copied and the lock released before anything is joined. A runner takes
        // this lock in RunJob through IsSavingJobs, so joining it with the lock held exclusively
        // would never return.
        boost::shared_lock<boost::shared_mutex> lock(managerLock_);
        dispatcher = dispatcher_;
        thread = dispatcherThread_;
    }
    if (dispatcher) {
        // The abort flag turns the stop that CancelAll requests into a final one: Run leaves its
        // loop instead of waiting for the next Start.
        dispatcher->SetAbort();
        dispatcher->CancelAll(true);
        if (thread && thread->joinable())
            thread->join();
        // The dispatcher thread has ended by now, so Dispatch can no longer start runners or hand
        // jobs to those being joined.
        dispatcher->JoinRunners();
        // Jobs still waiting stay queued with their cancel request raised
        // and keep their files as saved when they were queued: the next
        // start lists them cancelled and sends nothing of them.
        boost::unique_lock<boost::shared_mutex> lock(managerLock_);
        // While the lock was free, another Shutdown may have dropped this dispatcher and AddJob
        // created a new one, which has to stay.
        if (dispatcher_ == dispatcher) {
            dispatcher_.reset();
            dispatcherThread_.reset();
        }
    }
    // Messages carry job pointers, so delivery is waited for before the job classes are cleared.
    Messaging::WaitUntilIdle();
    Job::ClearJobClasses();
    return true;
}

bool Manager::MgrImpl::SetJobFolder(const boost::filesystem::path& folder, bool saveJobs)
{
    boost::unique_lock<boost::shared_mutex> lock(managerLock_);
    jobFolder_ = folder;
    saveJobs_ = saveJobs;
    return true;
}

boost::filesystem::path Manager::MgrImpl::GetJobFolder()
{
    // The upgrade lock lets one thread at a time through the check, so the default is set once. A
    // later SetJobFolder with an empty path brings the default back at the next call.
    boost::upgrade_lock<boost::shared_mutex> lock(managerLock_);
    if (jobFolder_.empty()) {
        // Until the program names one: "queue jobs" in the user data folder.
        boost::upgrade_to_unique_lock<boost::shared_mutex> unique(lock);
        jobFolder_ = boost::filesystem::path(Platform::UserDataDirectory()) / "queue jobs";
    }
    return jobFolder_;
}

bool Manager::MgrImpl::IsSavingJobs() const
{
    boost::shared_lock<boost::shared_mutex> lock(managerLock_);
    return saveJobs_;
}

void Manager::MgrImpl::SetDispatcherWaits(std::chrono::milliseconds idle,
                                          std::chrono::milliseconds busy)
{
    boost::unique_lock<boost::shared_mutex> lock(managerLock_);
    idleWait_ = idle;
    busyWait_ = busy;
    if (dispatcher_)
        dispatcher_->SetWaits(idle, busy);
}

void Manager::MgrImpl::Wake()
{
    if (std::shared_ptr<Dispatcher> d = GetDispatcher())
        d->Wake();
}

RunnerEntry Manager::MgrImpl::GetCurrentRunner()
{
    Registry& registry = GetRegistry();
    // The entry is returned as a copy with shared pointers, so runner and thread outlive the lock.
    // On a thread that isn't a runner the entry is empty, and callers test its runner before use.
    boost::shared_lock<std::shared_mutex> lock(registry.lock);
    auto it = registry.entries.find(boost::this_thread::get_id());
    return it == registry.entries.end() ? RunnerEntry() : it->second;
}

// ---------------------------------------------------------------------------
// Runner

Runner::Runner(const std::shared_ptr<Dispatcher>& dispatcher, bool dedicated)
    : dispatcher_(dispatcher), dedicated_(dedicated)
{
}

void Runner::SetJob(const JobPtr& job, bool hold)
{
    {
        std::lock_guard<std::mutex> lock(jobLock_);
        // A runner has room for one job. JobFinished empties the slot under the table lock before
        // the runner can be picked from idle_ again, so Dispatch doesn't meet this exception.
        if (job_)
            throw std::logic_error("Thread already has a job to run");
        job_ = job;
        hold_ = hold;
    }
    runnerCond_.notify_all();
}

void Runner::RequestExit()
{
    {
        // This lock is released before jobLock_ is taken below. Run calls ExitRequested while it
        // holds jobLock_, so holding both here in the opposite order could deadlock.
        std::lock_guard<std::mutex> lock(exitLock_);
        exit_ = true;
    }
    // Taking the job lock makes sure the runner is either before its check
    // of the flag or waiting.
    { std::lock_guard<std::mutex> lock(jobLock_); }
    runnerCond_.notify_all();
}

bool Runner::ExitRequested() const
{
    std::lock_guard<std::mutex> lock(exitLock_);
    return exit_;
}

bool Runner::HoldsJob(const Job* job) const
{
    // CancelJob comes here with the table and registry locks held, so code that holds jobLock_
    // must take neither of them.
    std::lock_guard<std::mutex> lock(jobLock_);
    return job_.get() == job;
}

JobPtr Runner::GetJob() const
{
    std::lock_guard<std::mutex> lock(jobLock_);
    return job_;
}

void Runner::ClearJob()
{
    std::lock_guard<std::mutex> lock(jobLock_);
    job_.reset();
    hold_ = false;
}

int32_t Runner::RunJob(const JobPtr& job)
{
    Job::JobImpl& impl = job->GetImpl();
    // Asked once, so the save before the run, the flag and the save after it agree even if
    // SetJobFolder changes the setting while the job runs.
    const bool save = job->IsPersistent() && Queue::GetManager().GetImpl().IsSavingJobs();
    if (save)
        Job::SaveJobFile(job);

    impl.SetState(Job::Running);
    // While it runs, the job may save itself once more on this thread (a
    // print job, once it has claimed its print files): only when the queue
    // saves it around this run (Job::SaveJobFileDuringRun).
    impl.SetRunSaved(save);
    struct EndsSavedRun {
        Job::JobImpl& impl;
        // In a destructor, so the flag is also taken back when Execute or the save after it
        // throws.
        ~EndsSavedRun() { impl.SetRunSaved(false); }
    } endsSavedRun{impl};
    Job::Result result = job->Execute();
    // Suspended puts the job back to Pending, which JobFinished reads as a request to queue it
    // again. With any other result the job is finished, and a cancel request wins over whatever
    // Execute returned.
    if (result == Job::Suspended)
        impl.SetState(Job::Pending);
    else
        impl.SetFinished(job->IsCanceled() ? Job::Canceled : result);

    if (save)
        Job::SaveJobFile(job);
    return result;
}

// The life of a runner thread: wait for a job, run it, report it through JobFinished, and wait
// again. The loop ends on an exit request, on an abort or, for a dedicated runner, after one job.
// RetireRunner then gives the thread up for joining.
void Runner::Run()
{
    const boost::thread::id self = boost::this_thread::get_id();
    for (;;) {
        JobPtr job;
        bool hold = false;
        {
            std::unique_lock<std::mutex> lock(jobLock_);
            try {
                while (!job_ && !ExitRequested() && !dispatcher_->IsAborting())
                    runnerCond_.wait(lock);
            } catch (const boost::thread_interrupted&) {
                // An abort, or an interruption left over from a cancel whose
                // job had already returned: look at the flags again.
                continue;
            }
            // An exit request ends the loop only when the slot is empty. A job already handed over
            // is still run and reported; otherwise it would stay in running_jobs_ and CancelAll
            // would wait for it without end.
            if (!job_)
                break;
            job = job_;
            hold = hold_;
        }

        // A request left from earlier must not strike this job. A cancel meant for this job isn't
        // lost by it, because CancelJob raises the job's own cancel request before it interrupts
        // the thread.
        ClearPendingInterruption();
        if (!hold) {
            try {
                RunJob(job);
            } catch (...) {
                // Whatever escaped (a failed save, a fault taken over by the
                // queue): the job ends as Error and is reported like any other.
                job->GetImpl().SetFinished(Job::Error);
            }
        }
        dispatcher_->JobFinished(self, hold, job, shared_from_this());
        // Until JobFinished empties the slot, CancelJob can still find the job here and interrupt
        // the thread, so a late request is consumed before the next wait.
        ClearPendingInterruption();
        if (dedicated_)
            break;        // a dedicated runner serves one job
    }
    dispatcher_->RetireRunner(self);
}

// ---------------------------------------------------------------------------
// Dispatcher

Dispatcher::Thread(const std::shared_ptr<MgrImpl>& mgr, bool running)
    : mgr_(mgr), scheduler_(mgr->scheduler_), maxRunning_(mgr->maxRunning_), running_(running)
{
}

// Read this before looking at flags or tables and pass it to WaitForChange afterwards. If it was 5
// and a change made it 6 during the look, the wait sees 6 != 5 and returns at once.
uint64_t Dispatcher::Generation()
{
    std::lock_guard<std::mutex> lock(wakeLock_);
    return generation_;
}

void Dispatcher::Notify()
{
    {
        std::lock_guard<std::mutex> lock(wakeLock_);
        ++generation_;
    }
    wake_.notify_all();
}

// Returns on a change or after the timeout and doesn't say which, so callers loop and look again.
void Dispatcher::WaitForChange(uint64_t seen, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(wakeLock_);
    wake_.wait_for(lock, timeout, [&] { return generation_ != seen; });
}

void Dispatcher::WaitForChange(uint64_t seen)
{
    std::unique_lock<std::mutex> lock(wakeLock_);
    wake_.wait(lock, [&] { return generation_ != seen; });
}

void Dispatcher::SetWaits(std::chrono::milliseconds idle, std::chrono::milliseconds busy)
{
    {
        boost::unique_lock<std::shared_mutex> lock(stateLock_);
        idleWait_ = idle;
        busyWait_ = busy;
    }
    // A dispatcher already waiting by the old times wakes up and reads the new ones on its next
    // pass.
    Notify();
}

bool Dispatcher::StopRequested() const
{
    boost::shared_lock<std::shared_mutex> lock(stateLock_);
    return stopRequest_;
}

bool Dispatcher::IsAborting() const
{
    // Atomic and free of the state lock, because Runner::Run asks this while it holds jobLock_.
    return aborted_.load();
}

void Dispatcher::Post(Message::Type type, const JobPtr& job, const boost::any& payload)
{
    // The dispatcher doesn't keep the manager part alive; once that is gone, the message is
    // dropped.
    if (std::shared_ptr<MgrImpl> mgr = mgr_.lock())
        mgr->Post(type, job, payload);
}

void Dispatcher::PostState(Message::Type type)
{
    if (std::shared_ptr<MgrImpl> mgr = mgr_.lock())
        mgr->PostState(type);
}

RunnerEntry Dispatcher::NewRunner(bool dedicated)
{
    // Called with the table lock held exclusively.
    JoinEndedRetired();
    RunnerEntry entry;
    entry.runner = std::make_shared<Runner>(shared_from_this(), dedicated);
    std::shared_ptr<Runner> runner = entry.runner;
    // The thread starts before it is in the registry. That is sound because it has no job yet, and
    // if it wants to leave at once, RetireRunner waits for the table lock, which the caller holds
    // until the entry is in place.
    entry.thread = std::make_shared<boost::thread>([runner] { runner->Run(); });
    Registry& registry = GetRegistry();
    boost::unique_lock<std::shared_mutex> lock(registry.lock);
    registry.entries[entry.thread->get_id()] = entry;
    return entry;
}

// Runs on the runner's own thread, which can't join itself. The thread object therefore moves to
// retired_, to be joined by JoinEndedRetired or JoinRunners. If DismissIdleRunners has already
// moved it, there is no registry entry left and nothing is added twice.
void Dispatcher::RetireRunner(boost::thread::id id)
{
    boost::unique_lock<std::shared_mutex> table(tableLock_);
    Registry& registry = GetRegistry();
    boost::unique_lock<std::shared_mutex> lock(registry.lock);
    auto it = registry.entries.find(id);
    if (it != registry.entries.end()) {
        retired_.push_back(it->second.thread);
        registry.entries.erase(it);
    }
}

void Dispatcher::JoinEndedRetired()
{
    // Called with the table lock held exclusively. Only threads that have
    // already ended are joined (a zero wait): a retired runner's thread
    // ends right after retiring, but it is not waited for under the lock.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                  [](const std::shared_ptr<boost::thread>& thread) {
                                      return !thread || !thread->joinable() ||
                                             thread->try_join_for(boost::chrono::milliseconds(0));
                                  }),
                   retired_.end());
}

size_t Dispatcher::RetiredThreadCount()
{
    boost::shared_lock<std::shared_mutex> table(tableLock_);
    return retired_.size();
}

void Dispatcher::DismissIdleRunners()
{
    // Called with the table lock held exclusively.
    Registry& registry = GetRegistry();
    const auto now = std::chrono::steady_clock::now();
    for (auto idle = idle_.begin(); idle != idle_.end();) {
        const boost::thread::id id = *idle;
        auto since = idleSince_.find(id);
        // A runner idle for less than kKeepIdle is spared; one without a recorded time counts as
        // expired.
        if (since != idleSince_.end() && now - since->second < kKeepIdle) {
            ++idle;
            continue;
        }
        idle = idle_.erase(idle);
        idleSince_.erase(id);
        auto it = runners_.find(id);
        if (it == runners_.end())
            continue;
        // A runner in idle_ holds no job, so it leaves its wait and ends. Its thread goes to
        // retired_ here, and its registry entry goes too, which makes its own later RetireRunner
        // call find nothing.
        it->second.runner->RequestExit();
        retired_.push_back(it->second.thread);
        runners_.erase(it);
        boost::unique_lock<std::shared_mutex> lock(registry.lock);
        registry.entries.erase(id);
    }
}

void Dispatcher::StartDedicated(const JobPtr& job)
{
    // Called with the table lock held exclusively.
    RunnerEntry entry = NewRunner(true);
    // A dedicated job starts at once, whatever the limit and whether or not the queue is running.
    // The runner can't report it finished before it is listed in dedicated_, since JobFinished
    // needs the table lock held here.
    entry.runner->SetJob(job, false);
    dedicated_.push_back(job);
}

void Dispatcher::QueueJob(const JobPtr& job, JobType type, int32_t priority)
{
    // Called with the table lock held exclusively.
    job->GetImpl().SetPriority(priority);
    if (type == Manager::Queued) {
        // A job that arrives already finished goes straight to the finished table and isn't run.
        if (job->GetImpl().GetStoredState() == Job::Finished) {
            finished_[job->GetID()] = job;
        } else {
            boost::unique_lock<std::shared_mutex> lock(pendingLock_);
            // The insertion can be refused for a duplicate; uncountedPending_ grows only when the
            // job really went in. ErasePending takes the count back.
            if (pending_.push_back(job).second && !job->GetImpl().IsCounted())
                ++uncountedPending_;
        }
    } else if (type == Manager::Dedicated) {
        StartDedicated(job);
    }
}

bool Dispatcher::AddJob(const JobPtr& job, JobType type, int32_t priority)
{
    // "Job added" goes out before the job is visible to the dispatcher, so
    // that it always precedes the job's later messages.
    Post(Message::JobAdded, job, boost::any(type));
    {
        boost::unique_lock<std::shared_mutex> table(tableLock_);
        QueueJob(job, type, priority);
    }
    // Sent after the table lock is released, so the dispatcher doesn't wake just to block on it.
    Notify();
    return true;
}

bool Dispatcher::Start()
{
    bool changed = false;
    {
        boost::unique_lock<std::shared_mutex> lock(stateLock_);
        // Also withdraws a stop the dispatcher hasn't acted on yet. In that case running_ is still
        // true, no start is announced, and the jobs paused by Stop are merely resumed below.
        stopRequest_ = false;
        if (!running_) {
            running_ = true;
            changed = true;
        }
    }
    if (changed) {
        Notify();
        PostState(Message::QueueStarted);
    }
    boost::shared_lock<std::shared_mutex> table(tableLock_);
    for (const auto& item : running_jobs_)
        item.second->Resume();
    return true;
}

// Requests a stop and pauses the running jobs; it doesn't end them. The dispatcher thread itself
// turns running_ off in Run. With wait set, the call returns once that has happened or the
// dispatcher has ended.
bool Dispatcher::Stop(bool wait)
{
    {
        boost::unique_lock<std::shared_mutex> lock(stateLock_);
        stopRequest_ = true;
    }
    Notify();
    PostState(Message::QueueStopped);
    {
        boost::shared_lock<std::shared_mutex> table(tableLock_);
        for (const auto& item : running_jobs_)
            item.second->Pause();
    }
    if (wait) {
        for (;;) {
            uint64_t seen = Generation();
            {
                boost::shared_lock<std::shared_mutex> lock(stateLock_);
                if (!running_ || ended_)
                    break;
            }
            // The timeout makes the loop look at the state every 100 ms even without a
            // notification.
            WaitForChange(seen, std::chrono::milliseconds(100));
        }
    }
    return true;
}

// Searches the running, finished and dedicated jobs under the table lock, then the waiting ones
// under the pending lock through the index by id. An unknown id gives null.
JobPtr Dispatcher::FindJob(uint32_t id)
{
    {
        boost::shared_lock<std::shared_mutex> table(tableLock_);
        auto it = running_jobs_.find(id);
        if (it != running_jobs_.end())
            return it->second;
        it = finished_.find(id);
        if (it != finished_.end())
            return it->second;
        for (const JobPtr& job : dedicated_)
            if (job->GetID() == id)
                return job;
    }
    boost::shared_lock<std::shared_mutex> lock(pendingLock_);
    auto& byId = pending_.get<1>();
    auto it = byId.find(id);
    return it == byId.end() ? JobPtr() : *it;
}

bool Dispatcher::CancelJob(uint32_t id)
{
    JobPtr job = FindJob(id);
    if (!job)
        return false;
    // Raised first, so the job sees its request whether it is running, about to be handed to a
    // runner, or still waiting. A finished job can be found too; true from this method means
    // found, not ended.
    job->Cancel();

    bool held = false;
    bool removed = false;
    {
        boost::shared_lock<std::shared_mutex> table(tableLock_);
        // Runners of the pool and dedicated runners alike.
        {
            Registry& registry = GetRegistry();
            boost::shared_lock<std::shared_mutex> lock(registry.lock);
            for (const auto& item : registry.entries) {
                if (item.second.runner->GetDispatcher().get() == this &&
                    item.second.runner->HoldsJob(job.get())) {
                    // Wakes a job that sleeps at a Boost interruption point. Without it such a job
                    // would notice its cancel request only after the sleep.
                    item.second.thread->interrupt();
                    held = true;
                }
            }
        }
        // The removal happens under the table lock, so the dispatcher can
        // not hand the job to a runner at the same time.
        boost::unique_lock<std::shared_mutex> lock(pendingLock_);
        removed = ErasePending(id);
    }
    // A job that a runner holds is reported and filed by JobFinished. One taken from the waiting
    // list has no runner to do that, so it is ended here on the calling thread, outside the table
    // lock because Execute is the job's own code.
    if (removed && !held) {
        job->Execute();      // finds its cancel request and ends Canceled
        Post(Message::JobFinished, job);
        boost::unique_lock<std::shared_mutex> table(tableLock_);
        finished_[id] = job;
    }
    Notify();
    return true;
}

// Called with the pending lock held exclusively. False means the job was no longer waiting, which
// tells Dispatch that it must not start it.
bool Dispatcher::ErasePending(uint32_t id)
{
    auto& byId = pending_.get<1>();
    auto it = byId.find(id);
    if (it == byId.end())
        return false;
    // Read before the erase, which makes the iterator invalid.
    if (!(*it)->GetImpl().IsCounted())
        --uncountedPending_;
    byId.erase(it);
    return true;
}

// Lowering the limit stops no running job. Going from 4 to 2 with four counted jobs running, the
// next counted one starts when busy has fallen to 1.
void Dispatcher::SetMaxRunningJobs(int32_t count)
{
    {
        boost::unique_lock<std::shared_mutex> lock(stateLock_);
        maxRunning_ = count;
    }
    // A raised limit may let a waiting job start.
    Notify();
}

// Either list may be null when it isn't wanted. The two are copied under different locks, one
// after the other, so they don't show a single moment. Dedicated jobs appear in neither.
bool Dispatcher::GetJobs(std::deque<JobPtr>* running, std::deque<JobPtr>* pending)
{
    if (running) {
        running->clear();
        boost::shared_lock<std::shared_mutex> table(tableLock_);
        for (const auto& item : running_jobs_)
            running->push_back(item.second);
    }
    if (pending) {
        pending->clear();
        boost::shared_lock<std::shared_mutex> lock(pendingLock_);
        for (const JobPtr& job : pending_)
            pending->push_back(job);
    }
    return true;
}

bool Dispatcher::GetFinishedJobs(std::deque<JobPtr>& finished)
{
    finished.clear();
    boost::shared_lock<std::shared_mutex> table(tableLock_);
    for (const auto& item : finished_)
        finished.push_back(item.second);
    return true;
}

bool Dispatcher::RemoveFinishedJob(uint32_t id)
{
    JobPtr job;
    {
        boost::unique_lock<std::shared_mutex> table(tableLock_);
        auto it = finished_.find(id);
        if (it == finished_.end())
            return false;
        job = it->second;
        finished_.erase(it);
        dedicated_.erase(std::remove(dedicated_.begin(), dedicated_.end(), job), dedicated_.end());
    }
    // The local pointer keeps the job alive after the erase, so its folder is removed without
    // holding up others at the table lock.
    job->RemoveWorkingDirectory(true);
    return true;
}

// Called by a runner at the end of each job. Under one table lock it takes the job out of the
// running tables, files it as finished or queues it again, empties the runner's slot and offers a
// pool runner for reuse. Other threads see all of these changes or none.
void Dispatcher::JobFinished(boost::thread::id runnerId, bool hold, const JobPtr& job,
                             const std::shared_ptr<Runner>& runner)
{
    bool pending;
    {
        boost::unique_lock<std::shared_mutex> table(tableLock_);
        // The stored state decides: a suspended job is re-queued even when
        // the queue is stopped (and the job therefore reads as Paused).
        pending = job->GetImpl().GetStoredState() == Job::Pending;
        // A job handed over with hold was not run, so it stays in the tables as it is; the runner
        // is merely freed.
        if (!hold) {
            running_jobs_.erase(job->GetID());
            uncounted_.erase(job->GetID());
            dedicated_.erase(std::remove(dedicated_.begin(), dedicated_.end(), job),
                             dedicated_.end());
            // A suspended job goes back under its stored type and priority. A suspended dedicated
            // job thereby gets a new runner, because the old one serves a single job.
            if (pending)
                QueueJob(job, job->GetImpl().GetJobType(), job->GetPriority());
            else
                finished_[job->GetID()] = job;
        }
        runner->ClearJob();
        // A dedicated runner is about to end and one missing from runners_ isn't part of the pool,
        // so neither may enter idle_. Dispatch relies on each id in idle_ having its entry in
        // runners_.
        if (!runner->dedicated_ && runners_.count(runnerId)) {
            idle_.insert(runnerId);
            idleSince_[runnerId] = std::chrono::steady_clock::now();
        }
        // Under the table lock: a re-queued job can not be started (and
        // its "started" posted) before this.
        Post(pending ? Message::JobPending : Message::JobFinished, job);
    }
    Notify();
}

// Unlike Abort, this interrupts nobody and leaves aborted_ alone. Run acts on the flag when it
// carries out a stop or while it waits for a start.
void Dispatcher::SetAbort()
{
    {
        boost::unique_lock<std::shared_mutex> lock(stateLock_);
        abort_ = true;
    }
    Notify();
}

// Stops the dispatcher, raises the cancel request of the jobs and waits until the running ones are
// gone. Dedicated jobs are cancelled and waited for only when asked. Waiting jobs stay in pending_
// with their request raised.
void Dispatcher::CancelAll(bool includeDedicated)
{
    {
        boost::unique_lock<std::shared_mutex> lock(stateLock_);
        stopRequest_ = true;
    }
    Notify();
    {
        // Taken and released before the table lock below, because the lock order puts the table
        // lock first when both are held.
        boost::unique_lock<std::shared_mutex> lock(pendingLock_);
        for (const JobPtr& job : pending_)
            job->Cancel();
    }
    {
        boost::shared_lock<std::shared_mutex> table(tableLock_);
        if (includeDedicated)
            for (const JobPtr& job : dedicated_)
                job->Cancel();
        for (const auto& item : running_jobs_)
            item.second->Cancel();
        // Jobs asleep at an interruption point end at once.
        Registry& registry = GetRegistry();
        boost::shared_lock<std::shared_mutex> lock(registry.lock);
        for (const auto& item : registry.entries) {
            const std::shared_ptr<Runner>& runner = item.second.runner;
            if (runner->GetDispatcher().get() != this)
                continue;
            JobPtr job = runner->GetJob();
            // Threads without a job are left alone, and so are dedicated ones unless they are
            // included.
            if (job && (includeDedicated || !runner->dedicated_))
                item.second.thread->interrupt();
        }
    }
    auto waitFor = [this](auto done) {
        for (;;) {
            uint64_t seen = Generation();
            if (done())
                return;
            WaitForChange(seen, std::chrono::milliseconds(100));
        }
    };
    // The dispatcher has to be stopped first: until then Dispatch may start another job, and
    // running_jobs_ could fill again after it was seen empty.
    waitFor([this] {
        boost::shared_lock<std::shared_mutex> lock(stateLock_);
        return !running_ || ended_;
    });
    waitFor([this] {
        boost::shared_lock<std::shared_mutex> table(tableLock_);
        return running_jobs_.empty();
    });
    {
        Registry& registry = GetRegistry();
        boost::shared_lock<std::shared_mutex> lock(registry.lock);
        // Ends the waiting runners. A runner still busy with a dedicated job finishes and reports
        // that job first, since Run looks at the flag only while its slot is empty.
        for (const auto& item : registry.entries)
            if (item.second.runner->GetDispatcher().get() == this)
                item.second.runner->RequestExit();
    }
    if (includeDedicated) {
        waitFor([this] {
            boost::shared_lock<std::shared_mutex> table(tableLock_);
            return dedicated_.empty();
        });
    }
}

// Joins every thread of this dispatcher: pool runners, those in the registry and those already
// retired.
void Dispatcher::JoinRunners()
{
    std::vector<std::shared_ptr<boost::thread>> threads;
    {
        // The threads are collected under the lock and joined after it is released. A runner needs
        // the table lock in JobFinished and RetireRunner, so joining under it would deadlock.
        boost::unique_lock<std::shared_mutex> table(tableLock_);
        for (auto& item : runners_) {
            item.second.runner->RequestExit();
            threads.push_back(item.second.thread);
        }
        Registry& registry = GetRegistry();
        {
            boost::shared_lock<std::shared_mutex> lock(registry.lock);
            for (const auto& item : registry.entries)
                if (item.second.runner->GetDispatcher().get() == this) {
                    item.second.runner->RequestExit();
                    threads.push_back(item.second.thread);
                }
        }
        threads.insert(threads.end(), retired_.begin(), retired_.end());
        retired_.clear();
    }
    // A thread can be in the list twice, from runners_ and from the registry; after the first join
    // it isn't joinable any more. The calling thread is skipped because it can't join itself.
    for (const auto& thread : threads)
        if (thread && thread->joinable() && thread->get_id() != boost::this_thread::get_id())
            thread->join();
    // Drop the runners: they hold the dispatcher.
    boost::unique_lock<std::shared_mutex> table(tableLock_);
    runners_.clear();
    idle_.clear();
    idleSince_.clear();
}

// Ends the queue after a fault. With setFlags the stop and exit flags are raised for the
// dispatcher, and further calls then return at once, so ShuttingDown isn't posted again by them.
void Dispatcher::Abort(bool setFlags, const boost::any& record)
{
    {
        boost::unique_lock<std::shared_mutex> lock(stateLock_);
        if (exitRequest_)
            return;
        if (setFlags) {
            stopRequest_ = true;
            exitRequest_ = true;
        }
    }
    // Set before the interrupts, because an interrupted runner checks this flag again and would
    // otherwise go back to waiting.
    aborted_ = true;
    {
        Registry& registry = GetRegistry();
        boost::shared_lock<std::shared_mutex> lock(registry.lock);
        for (const auto& item : registry.entries)
            if (item.second.runner->GetDispatcher().get() == this)
                item.second.thread->interrupt();
    }
    Notify();
    Post(Message::ShuttingDown, JobPtr(), record);
}

// The dispatcher thread alternates between waiting for a start and Dispatch, which returns when a
// stop is requested. It leaves for good on an exit or abort request, or by an exception.
void Dispatcher::Run()
{
    // Lets FilterThreadFault recognise a fault on this thread as the dispatcher's own.
    t_dispatcher = this;
    try {
        for (;;) {
            bool wasRunning;
            bool stopped = false;
            bool end = false;
            {
                boost::unique_lock<std::shared_mutex> lock(stateLock_);
                wasRunning = running_;
                // The request is consumed and running_ turned off under one exclusive lock, so
                // Start sees either a stop it can still withdraw or a queue it has to start again.
                if (running_ && stopRequest_) {
                    running_ = false;
                    stopRequest_ = false;
                    stopped = true;
                    end = exitRequest_ || abort_;
                }
            }
            // Releases Stop and CancelAll, which wait for running_ to turn false. It comes before
            // the exit below, so they are released on a final stop too.
            if (stopped)
                Notify();
            if (end)
                break;
            if (stopped)
                PostState(Message::QueueStopped);

            bool quit = false;
            for (;;) {
                uint64_t seen = Generation();
                {
                    boost::shared_lock<std::shared_mutex> lock(stateLock_);
                    if (running_)
                        break;
                    if (exitRequest_ || abort_) {
                        quit = true;
                        break;
                    }
                }
                // No timeout is needed: the counter was read before the flags, and Start, SetAbort
                // and Abort notify after changing them.
                WaitForChange(seen);
            }
            if (quit)
                break;
            if (!wasRunning)
                PostState(Message::QueueStarted);

            Dispatch();
        }
    } catch (const ThreadFault&) {
        // The fault was taken over (FilterThreadFault aborted the queue).
    } catch (const boost::thread_interrupted&) {
    }
    t_dispatcher = nullptr;
    // Releases the waiters also when an exception ended the loop while running_ was still true.
    ended_ = true;
    Notify();
}

// Each pass starts at most one job: gather waiting jobs and sub jobs offered by running ones, let
// the scheduler pick, hand the pick to a runner. After a start the next pass follows at once, so
// free places fill without a wait. Otherwise it waits for a change.
void Dispatcher::Dispatch()
{
    for (;;) {
        // Read before anything else in the pass, so a change made while the candidates are
        // gathered cuts the wait at its end short.
        const uint64_t seen = Generation();
        std::chrono::milliseconds idleWait, busyWait;
        int32_t maxRunning;
        {
            boost::shared_lock<std::shared_mutex> lock(stateLock_);
            if (stopRequest_)
                return;
            idleWait = idleWait_;
            busyWait = busyWait_;
            maxRunning = maxRunning_;
        }

        bool anyRunning;
        int32_t busy;
        {
            boost::shared_lock<std::shared_mutex> table(tableLock_);
            anyRunning = !running_jobs_.empty();
            // Jobs outside the limit don't take a place: 5 running, 2 of them uncounted, make 3,
            // so with a limit of 4 one more counted job may start.
            busy = static_cast<int32_t>(running_jobs_.size() - uncounted_.size());
        }
        // With nothing running and nothing waiting there is nobody to ask for a sub job. If a job
        // is running, the pass goes on even with an empty queue, because that job may offer one.
        if (!anyRunning) {
            bool empty;
            {
                boost::shared_lock<std::shared_mutex> lock(pendingLock_);
                empty = pending_.empty();
            }
            if (empty) {
                WaitForChange(seen, idleWait);
                continue;
            }
        }

        // At the limit only jobs outside it may start.
        const bool full = busy >= maxRunning;

        // The candidates: the waiting jobs in order of arrival, a window
        // at a time, so that a long queue is not copied on every pass (the
        // scheduler serves the waiting jobs in order of arrival; the next,
        // larger window is looked at only when none in this one is ready).
        size_t window = 8;
        JobList waiting;
        size_t skip = 0;
        bool more = false;
        auto fill = [&] {
            waiting.clear();
            more = false;
            boost::shared_lock<std::shared_mutex> lock(pendingLock_);
            // At the limit only uncounted jobs qualify; the counter saves walking the whole queue
            // to find that there are none.
            if (full && uncountedPending_ == 0)
                return;
            // Counts the candidates passed so far in this walk; it hides the change counter of the
            // same name outside.
            size_t seen = 0;
            for (const JobPtr& job : pending_) {
                if (full && job->GetImpl().IsCounted())
                    continue;
                if (seen++ < skip)
                    continue;
                if (waiting.size() == window) {
                    more = true;
                    break;
                }
                waiting.push_back(job);
            }
        };
        fill();
        JobList offered;
        std::vector<JobPtr> parents;
        // At the limit the running jobs aren't asked for sub jobs at all, so none has to be handed
        // back.
        if (!full) {
            // The running jobs are asked outside the table lock: a job's
            // MakeSubJob may well call the manager.
            std::vector<JobPtr> runningJobs;
            {
                boost::shared_lock<std::shared_mutex> table(tableLock_);
                runningJobs.reserve(running_jobs_.size());
                for (const auto& item : running_jobs_)
                    runningJobs.push_back(item.second);
            }
            for (const JobPtr& job : runningJobs) {
                JobPtr sub;
                if (job->TakeSubJob(sub) && sub) {
                    offered.push_back(sub);
                    // Kept in step with offered: parents[i] is the job that offered[i] came from.
                    parents.push_back(job);
                }
            }
        }

        if (waiting.empty() && offered.empty()) {
            // At the limit with nothing to start, the spare runners have no work in sight, so
            // those idle long enough are let go.
            if (full) {
                boost::unique_lock<std::shared_mutex> table(tableLock_);
                DismissIdleRunners();
            }
            WaitForChange(seen, full ? busyWait : idleWait);
            continue;
        }

        JobPtr picked;
        for (;;) {
            {
                // Also held while the scheduler asks jobs whether they are ready, so neither may
                // call anything that takes the state lock exclusively, such as Start or Stop.
                boost::shared_lock<std::shared_mutex> lock(stateLock_);
                // Sub jobs are shown only with the last window. Earlier, the scheduler could fall
                // back to one although a ready job waits further down the queue.
                picked = scheduler_->PickJob(waiting, more ? JobList() : offered);
            }
            if (picked || !more)
                break;
            // With 20 jobs waiting and none ready, the first window covers 8; then skip is 8 and
            // the window 16, which takes in the other 12 and ends the search. Windows grow no
            // larger than 256.
            skip += waiting.size();
            window = std::min<size_t>(window * 2, 256);
            fill();
        }
        JobPtr parent;
        // Each sub job that wasn't picked goes back to its parent, to be offered again in a later
        // pass. If nothing was picked, all of them go back.
        for (size_t i = 0; i < offered.size(); ++i) {
            if (offered[i] == picked)
                parent = parents[i];
            else
                parents[i]->ReturnSubJob(offered[i]);
        }
        // A sub job runs with the priority of the job that offered it.
        if (picked && parent)
            picked->GetImpl().SetPriority(parent->GetPriority());

        bool started = false;
        if (picked) {
            boost::unique_lock<std::shared_mutex> table(tableLock_);
            const uint32_t id = picked->GetID();
            bool available = running_jobs_.count(id) == 0;
            // A sub job was never in the waiting list, so only a waiting job has to be taken out
            // of it. Doing this under the table lock keeps CancelJob from removing the same job at
            // the same time.
            if (available && !parent) {
                // Gone from the queue: cancelled meanwhile.
                boost::unique_lock<std::shared_mutex> lock(pendingLock_);
                available = ErasePending(id);
            }
            if (available) {
                RunnerEntry entry;
                // An idle runner is reused before a thread is created. It leaves idle_ and
                // idleSince_ together, so DismissIdleRunners can't dismiss it while it works.
                if (!idle_.empty()) {
                    boost::thread::id rid = *idle_.begin();
                    idle_.erase(idle_.begin());
                    idleSince_.erase(rid);
                    entry = runners_[rid];
                } else {
                    entry = NewRunner(false);
                    runners_[entry.thread->get_id()] = entry;
                }
                // Entered before the hand-over and under the table lock that JobFinished needs, so
                // even a very short job finds its entry there to erase.
                running_jobs_[id] = picked;
                if (!picked->GetImpl().IsCounted())
                    uncounted_.insert(id);
                // Posted before the hand-over and under the table lock, so
                // that it precedes whatever the job and its runner post.
                Post(Message::JobStarted, picked);
                entry.runner->SetJob(picked, false);
                started = true;
            }
        }
        if (!started) {
            // Nothing ready (or the pick is already running): look again
            // after a change or the idle wait, without spinning.
            WaitForChange(seen, idleWait);
        }
    }
}

} // namespace Queue
} // namespace Velbrook

/*
 * Holds the rows of the queued-jobs grid with their cached status, and passes queue and progress
 * reports on to whoever shows them. QueuedJobsWatcher wraps each report in a boost::any for its
 * Post function; QueuedJobsModel takes the job events and the same ProgressMessage type and
 * answers with the row affected, or -1. Rows number the running jobs first and the waiting ones
 * after them. The two row locks are taken running first, then waiting, and the status lock is
 * never taken while they are held; new code must keep this order to avoid deadlock.
 */
#include "gui/queue/queued_jobs_model.h"

#include <algorithm>

#include "core/quantity_text.h"
#include "jobs/hf_config.h"
#include "jobs/job.h"
#include "jobs/loginfo.h"
#include "jobsettings/printer_directory.h"
#include "printjob/gui_print_job.h"
#include "printjob/print_job.h"

namespace Velbrook {
namespace QueueGrid {

namespace {

// Compares addresses, so two job objects with the same ID count as different jobs.
int QueuedFind(const std::deque<JobPtr>& list, const Queue::Job* job)
{
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == job)
            return static_cast<int>(i);
    return -1;
}

} // namespace

const char* ColumnName(int column)
{
    static const char* const names[ColumnCount] = {"Job name", "Status",    "Printer", "Feedwell folder",
                                                   "Submitted", "Thumbnail", "Progress"};
    return column >= 0 && column < ColumnCount ? names[column] : "";
}

// State 0 has no name, as it marks a status not filled yet. State 4 gives "Paused", while 0 and 7
// give an empty string.
const char* StateName(int state)
{
    static const char* const names[] = {"", "Pending", "Ready", "Running", "Paused", "Canceling", "Finished"};
    return state >= 1 && state <= 6 ? names[state] : "";
}

const char* ImageCaption(int layer)
{
    switch (layer) {
    case PrintJob::White: return "White image:  ";
    case PrintJob::Color: return "Color image:  ";
    case PrintJob::Highlight: return "Highlight image:  ";
    default: return "";
    }
}

const char* PrintingCaption(int layer)
{
    switch (layer) {
    case PrintJob::White: return "White printing:  ";
    case PrintJob::Color: return "Color printing:  ";
    case PrintJob::Highlight: return "Highlight printing:  ";
    default: return "";
    }
}

// Raises the job's own state to a floor: Running once started, Pending before that. A started job
// that still reports Ready is listed as Running, while one that reports Paused stays Paused. This
// relies on the enumerators rising in that order.
int ListedState(int jobState, bool started)
{
    return std::max(jobState, started ? static_cast<int>(Queue::Job::Running) : static_cast<int>(Queue::Job::Pending));
}

void QueuedJobsModel::Reset(const std::deque<JobPtr>& running, const std::deque<JobPtr>& waiting)
{
    {
        std::lock_guard<std::mutex> r(m_runningLock);
        std::lock_guard<std::mutex> w(m_waitingLock);
        m_running = running;
        m_waiting = waiting;
    }
    // Status entries are filled once the row locks are released, since GetStatus takes the status
    // lock.
    for (const JobPtr& job : running)
        GetStatus(job);
    for (const JobPtr& job : waiting)
        GetStatus(job);
}

int QueuedJobsModel::GetCount() const
{
    std::lock_guard<std::mutex> r(m_runningLock);
    std::lock_guard<std::mutex> w(m_waitingLock);
    return static_cast<int>(m_running.size() + m_waiting.size());
}

// With two running and three waiting jobs, row 3 is m_waiting[1] and row 5 gives null.
JobPtr QueuedJobsModel::GetJob(int row) const
{
    if (row < 0)
        return JobPtr();
    std::lock_guard<std::mutex> r(m_runningLock);
    std::lock_guard<std::mutex> w(m_waitingLock);
    const std::size_t index = static_cast<std::size_t>(row);
    if (index < m_running.size())
        return m_running[index];
    // The test above ensures that index is at least m_running.size(), so the unsigned subtraction
    // cannot wrap.
    if (index - m_running.size() < m_waiting.size())
        return m_waiting[index - m_running.size()];
    return JobPtr();
}

// Returns the jobs in grid order, whatever the order of the selection. Rows out of range are
// skipped, so the result can be shorter than the input, and a row given twice yields its job
// twice. One hold of the locks covers the whole batch, so all rows refer to the same state of the
// lists.
std::vector<JobPtr> QueuedJobsModel::GetJobs(const std::vector<int>& rows) const
{
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    std::vector<JobPtr> jobs;
    std::lock_guard<std::mutex> r(m_runningLock);
    std::lock_guard<std::mutex> w(m_waitingLock);
    for (int row : sorted) {
        if (row < 0)
            continue;
        const std::size_t index = static_cast<std::size_t>(row);
        if (index < m_running.size())
            jobs.push_back(m_running[index]);
        else if (index - m_running.size() < m_waiting.size())
            jobs.push_back(m_waiting[index - m_running.size()]);
    }
    return jobs;
}

// The row returned is the one the job had before any removal, which is what a view needs to delete
// it. With two running jobs, the second waiting job is found at 2 + 1 = 3.
int QueuedJobsModel::FindRow(const Queue::Job* job, bool remove)
{
    int row = -1;
    {
        std::lock_guard<std::mutex> r(m_runningLock);
        std::lock_guard<std::mutex> w(m_waitingLock);
        const int running = QueuedFind(m_running, job);
        if (running >= 0) {
            row = running;
            if (remove)
                m_running.erase(m_running.begin() + running);
        } else {
            const int waiting = QueuedFind(m_waiting, job);
            if (waiting >= 0) {
                row = static_cast<int>(m_running.size()) + waiting;
                if (remove)
                    m_waiting.erase(m_waiting.begin() + waiting);
            }
        }
    }
    // Done after the block above has released the row locks, to keep the status lock from nesting
    // inside them.
    if (row >= 0 && remove) {
        std::lock_guard<std::mutex> s(m_statusLock);
        m_status.erase(job->GetID());
    }
    return row;
}

int QueuedJobsModel::OnJobAdded(const JobPtr& job)
{
    // "Job added" for a job that already has a row changes nothing.
    if (!job || FindRow(job.get(), false) >= 0)
        return -1;
    // Read before the row locks are taken, because GetStatus needs the status lock.
    const int state = GetStatus(job).state;
    std::lock_guard<std::mutex> r(m_runningLock);
    std::lock_guard<std::mutex> w(m_waitingLock);
    // The new row depends on the list. With two running and three waiting jobs, a waiting job gets
    // row 5, while a running one gets row 2 and moves the waiting rows down by one. A job in a
    // later state, such as Paused, gets no row.
    if (state >= Queue::Job::Invalid && state <= Queue::Job::Ready) {
        m_waiting.push_back(job);
        return static_cast<int>(m_running.size() + m_waiting.size()) - 1;
    }
    if (state == Queue::Job::Running) {
        m_running.push_back(job);
        return static_cast<int>(m_running.size()) - 1;
    }
    return -1;
}

// Changes the status only; the job keeps its list and its row.
int QueuedJobsModel::OnJobStarted(const JobPtr& job)
{
    if (!job)
        return -1;
    const int row = FindRow(job.get(), false);
    if (row >= 0) {
        std::lock_guard<std::mutex> s(m_statusLock);
        JobStatus& status = StatusLocked(job);
        status.started = true;
        status.state = ListedState(job->GetState(), true);
    }
    return row;
}

int QueuedJobsModel::OnJobPending(const JobPtr& job)
{
    if (!job)
        return -1;
    const int row = FindRow(job.get(), false);
    if (row >= 0) {
        std::lock_guard<std::mutex> s(m_statusLock);
        JobStatus& status = StatusLocked(job);
        // Cleared so that ListedState, here and in later progress reports, no longer lifts the job
        // to Running.
        status.started = false;
        status.state = ListedState(job->GetState(), false);
    }
    return row;
}

int QueuedJobsModel::OnJobFinished(const Queue::Job* job)
{
    if (!job)
        return -1;
    const int row = FindRow(job, true);
    std::lock_guard<std::mutex> s(m_statusLock);
    // FindRow drops the status only when it found a row. This also removes the entry of a job that
    // never got one, such as a job added while paused.
    m_status.erase(job->GetID());
    return row;
}

// Tells the view which parts of the row changed. The row is set only if something did, so a report
// without news causes no redraw.
QueuedJobsModel::Refresh QueuedJobsModel::OnProgress(const ProgressMessage& message)
{
    Refresh refresh;
    // The message holds the job weakly, so the job may have been destroyed before the message is
    // handled.
    const JobPtr job = message.job.lock();
    if (!job || !message.info)
        return refresh;
    const int row = FindRow(job.get(), false);
    if (row < 0)
        return refresh;
    const int jobState = job->GetState();
    {
        std::lock_guard<std::mutex> s(m_statusLock);
        JobStatus& status = StatusLocked(job);
        const int state = ListedState(jobState, status.started);
        // Only fields flagged in m_changed are taken over; the others keep their last value.
        if (message.info->m_changed & Progress::Info::TEXT) {
            status.text = message.info->m_text.c_str();
            refresh.progress = true;
        }
        if (message.info->m_changed & Progress::Info::FRACTION) {
            status.fraction = message.info->m_fraction;
            refresh.progress = true;
        }
        // There may be no separate event for a change of state such as pausing, so each report
        // also compares the listed state.
        if (status.state != state) {
            status.state = state;
            refresh.status = true;
        }
    }
    if (refresh.progress || refresh.status)
        refresh.row = row;
    return refresh;
}

// The caller must hold m_statusLock, and may use the reference only while holding it, as another
// thread can erase the entry afterwards.
JobStatus& QueuedJobsModel::StatusLocked(const JobPtr& job)
{
    JobStatus& status = m_status[job->GetID()];
    // A state of 0 means that the lookup above has just created the entry. It is then filled from
    // the job once; later changes arrive through the event methods.
    if (status.state == 0) {
        const int state = job->GetState();
        status.started = state >= Queue::Job::Running;
        status.state = ListedState(state, status.started);
        status.text = job->GetText().c_str();
        status.fraction = job->GetProgress();
        // The layer workers are kept as weak references, so a cached status does not keep them
        // alive.
        if (auto* print = dynamic_cast<PrintJob*>(job.get())) {
            status.imageWorkers.clear();
            status.printingWorkers.clear();
            for (const auto& w : print->GetImageWorkers())
                if (w.second)
                    status.imageWorkers[w.first] = w.second;
            for (const auto& w : print->GetPrintWorkers())
                if (w.second)
                    status.printingWorkers[w.first] = w.second;
            status.layerCount = print->GetLayerCount();
        }
    }
    return status;
}

// Returns a copy, which the caller can read without the lock.
JobStatus QueuedJobsModel::GetStatus(const JobPtr& job)
{
    if (!job)
        return JobStatus();
    std::lock_guard<std::mutex> s(m_statusLock);
    return StatusLocked(job);
}

// Gives one bar for each layer that has an image worker, and none unless the job is running,
// paused or canceling.
std::vector<LayerBar> QueuedJobsModel::GetBars(const JobPtr& job)
{
    std::vector<LayerBar> bars;
    if (!job)
        return bars;
    const int state = job->GetState();
    if (state != Queue::Job::Running && state != Queue::Job::Paused && state != Queue::Job::Canceling)
        return bars;
    const JobStatus status = GetStatus(job);
    for (const auto& image : status.imageWorkers) {
        const std::shared_ptr<Progress::Worker> worker = image.second.lock();
        std::shared_ptr<Progress::Worker> shown = worker;
        const char* caption = ImageCaption(image.first);
        // Once a layer's image is finished, its bar passes to the printing worker of the same
        // layer: "White image:  " becomes "White printing:  " and the fraction starts over from
        // that worker. If there is no such worker, the bar remains with fraction 0 and no text.
        if (worker && worker->IsFinished()) {
            const auto printing = status.printingWorkers.find(image.first);
            shown = printing != status.printingWorkers.end() ? printing->second.lock() : nullptr;
            caption = PrintingCaption(image.first);
        }
        LayerBar bar{image.first, caption, 0.0, std::string()};
        if (shown) {
            bar.fraction = shown->GetProgress();
            bar.text = shown->GetText().c_str();
        }
        bars.push_back(bar);
    }
    return bars;
}

std::string QueuedJobsModel::CellText(int row, int column)
{
    const JobPtr job = GetJob(row);
    if (!job)
        return std::string();
    // Null for other kinds of job, whose printer and folder cells then stay blank.
    auto* print = dynamic_cast<GUIPrintJob*>(job.get());
    switch (column) {
    case JobNameColumn:
        return job->GetName();
    case StatusColumn:
        return StateName(GetStatus(job).state);
    case PrinterColumn: {
        const PrinterDirectory::EntryPtr printer = print ? print->GetPrinter() : nullptr;
        return printer ? printer->GetNickName() : std::string();
    }
    case FeedwellFolderColumn: {
        if (!print || !print->GetHotFolderConfig())
            return std::string();
        return NarrowUtf8(print->GetHotFolderConfig()->Name);
    }
    case SubmittedColumn: {
        // A running job's runner writes its information meanwhile.
        LogInfo::Item created;
        LogInfo::Item::Time t;
        // A creation time that is missing or is not a time leaves the cell blank.
        if (!job->FindInfoItem(Queue::Job::CreationTimeKey(), created) || !LogInfo::Item::GetTime(&created, t))
            return std::string();
        return LogInfo::TimeText(t, "%x %I:%M %p");
    }
    case ProgressColumn:
        return GetStatus(job).text;
    default:
        return std::string();
    }
}

QueuedJobsWatcher::QueuedJobsWatcher(Post post) : m_post(std::move(post)) {}

QueuedJobsWatcher::~QueuedJobsWatcher()
{
    StopReports();
    Detach();
}

// Waits for a post in progress, since posting happens under the same lock. After it returns,
// m_post is not called again.
void QueuedJobsWatcher::Detach()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_post = nullptr;
}

bool QueuedJobsWatcher::HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_post || !message)
        return false;
    // Called with m_lock held. The Post function must therefore not call Detach, Watch, Unwatch or
    // WatchedWorkers on the same thread, or it would deadlock on the non-recursive mutex.
    return m_post(boost::any(QueueMessage{message}));
}

void QueuedJobsWatcher::OnProgress(const std::shared_ptr<Progress::Worker>& worker, const Progress::WorkerInfo& info)
{
    ProgressMessage message;
    message.info = info.info;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_post || !worker)
        return;
    // A job reports for itself. A layer worker is traced to its job through m_workers, and a
    // worker not registered there is ignored.
    if (auto job = std::dynamic_pointer_cast<Queue::Job>(worker)) {
        message.job = job;
    } else {
        const auto it = m_workers.find(worker.get());
        if (it == m_workers.end())
            return;
        message.job = it->second.second;
    }
    // A report of a job that is gone is dropped here already.
    if (message.job.expired())
        return;
    m_post(boost::any(message));
}

void QueuedJobsWatcher::Watch(const JobPtr& job)
{
    if (!job)
        return;
    ConnectChild(job, Progress::Info::FRACTION | Progress::Info::TEXT);
    auto* print = dynamic_cast<PrintJob*>(job.get());
    if (!print)
        return;
    std::vector<std::shared_ptr<Progress::Worker>> workers;
    for (const auto& w : print->GetImageWorkers())
        if (w.second)
            workers.push_back(w.second);
    for (const auto& w : print->GetPrintWorkers())
        if (w.second)
            workers.push_back(w.second);
    for (const auto& worker : workers) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Registered before ConnectChild, so that even the first report finds its job. Both
            // references are weak, so watching prolongs no lifetime, and the lock is released
            // before subscribing because OnProgress takes it too.
            m_workers[worker.get()] = std::make_pair(WorkerRef(worker), std::weak_ptr<Queue::Job>(job));
        }
        ConnectChild(worker, Progress::Info::FRACTION | Progress::Info::TEXT);
    }
}

void QueuedJobsWatcher::Unwatch(const JobPtr& job)
{
    if (!job)
        return;
    Progress::Watcher::Unwatch(job);
    // The layer workers' subscriptions end with the job.
    std::vector<std::shared_ptr<Progress::Worker>> workers;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            const std::shared_ptr<Queue::Job> owner = it->second.second.lock();
            // Also sweeps out entries whose job has already been destroyed.
            if (!owner || owner == job) {
                if (auto w = it->second.first.lock())
                    workers.push_back(w);
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Runs on the collected list after m_lock is released, so that a report being delivered can
    // still take the lock.
    for (const auto& w : workers)
        Progress::Watcher::Unwatch(w);
}

// Counts map entries, which can include destroyed workers until an Unwatch call removes them.
std::size_t QueuedJobsWatcher::WatchedWorkers() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_workers.size();
}

} // namespace QueueGrid
} // namespace Velbrook

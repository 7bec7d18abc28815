#pragma once
// The running and waiting jobs without a window: the rows behind the
// queued-jobs grid (running jobs first, then waiting ones), the status of
// each listed job, the cell texts and the layer bars of the Progress cell;
// and the watcher that turns the job queue's messages and the jobs'
// progress reports into payloads for the table.
//
// Locks: the running list's lock is taken before the waiting list's; the
// status map has its own. The watcher holds jobs and their layer workers
// only weakly: a report of a job that is gone, or that has no row, changes
// nothing.
//
// Threads: the model on the main thread (the grid's calls, the table
// events); the watcher's handlers on the message delivery thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/any.hpp>

#include "core/progress.h"
#include "jobs/queue_manager.h"

namespace Velbrook {
namespace QueueGrid {

enum Columns {
    JobNameColumn = 0,
    StatusColumn = 1,
    PrinterColumn = 2,
    FeedwellFolderColumn = 3,
    SubmittedColumn = 4,
    ThumbnailColumn = 5,
    ProgressColumn = 6,
    ColumnCount = 7
};

const char* ColumnName(int column);
// 1 "Pending" ... 6 "Finished"; "" for 0 and any other number.
const char* StateName(int state);
// "White image:  ", "Color printing:  "... (untranslated; two blanks at the
// end); "" for another layer.
const char* ImageCaption(int layer);
const char* PrintingCaption(int layer);

using JobPtr = std::shared_ptr<Queue::Job>;
using WorkerRef = std::weak_ptr<Progress::Worker>;

struct JobStatus {
    int state = 0;  // the state shown (ListedState); 0: not filled yet
    bool started = false;  // the queue reported the job started (and not back to waiting)
    std::string text;
    double fraction = 0;
    std::map<int, WorkerRef> imageWorkers;
    std::map<int, WorkerRef> printingWorkers;
    int layerCount = 0;
};

// One bar of the Progress cell.
struct LayerBar {
    int layer;
    std::string caption;   // untranslated
    double fraction;
    std::string text;      // the worker's text, untranslated
};

// A progress report for the table: the job held weakly.
struct ProgressMessage {
    std::weak_ptr<Queue::Job> job;
    std::shared_ptr<const Progress::Info> info;
};
// A job message for the table.
struct QueueMessage {
    Queue::Manager::MessagePtr message;
};

// The state a listed job shows: a job the queue keeps waiting is at least
// Pending (a queued job's own state stays Invalid until a runner takes it),
// one the queue reported started at least Running.
int ListedState(int jobState, bool started);

class QueuedJobsModel {
public:
    // Rows to refresh after a progress report.
    struct Refresh {
        int row = -1;
        bool progress = false;
        bool status = false;
    };

    // The lists as the job queue gives them; every status filled.
    void Reset(const std::deque<JobPtr>& running, const std::deque<JobPtr>& waiting);

    int GetCount() const;
    JobPtr GetJob(int row) const;
    // The jobs of the given rows, in row order.
    std::vector<JobPtr> GetJobs(const std::vector<int>& rows) const;
    // The row of the job (running list first), -1 when none; with `remove`
    // the job leaves its list and its status.
    int FindRow(const Queue::Job* job, bool remove);

    // A job the queue added: appended to the waiting list (states 0-2) or
    // to the running list (state 3). Answers its row, -1 when nothing
    // changed (it already has a row, or another state).
    int OnJobAdded(const JobPtr& job);
    // The job runs: its status shows it from now on (the job itself marks
    // that a little later). Answers the job's row (or -1).
    int OnJobStarted(const JobPtr& job);
    // The job is back to waiting (it was suspended). Answers its row (or -1).
    int OnJobPending(const JobPtr& job);
    // Removes the row and the status; answers the deleted row, -1 when the
    // job had none.
    int OnJobFinished(const Queue::Job* job);
    // Stores what changed; nothing for a job that is gone or has no row.
    Refresh OnProgress(const ProgressMessage& message);

    // A copy of the job's status, filled first when new.
    JobStatus GetStatus(const JobPtr& job);
    // The bars of the Progress cell: only for a running, paused or
    // canceling job; per layer of its image workers, ascending, the image
    // worker until it has finished, then the layer's printing worker.
    std::vector<LayerBar> GetBars(const JobPtr& job);

    // The cell text of a column value (untranslated).
    std::string CellText(int row, int column);

private:
    JobStatus& StatusLocked(const JobPtr& job);

    mutable std::mutex m_runningLock;
    std::deque<JobPtr> m_running;
    mutable std::mutex m_waitingLock;
    std::deque<JobPtr> m_waiting;
    std::mutex m_statusLock;
    std::map<std::uint32_t, JobStatus> m_status;
};

// Subscribes to the job queue's messages (through the caller) and to the
// progress of running jobs and their layer workers; hands each message to
// `post` (the table's SendTableEvent) as a QueueMessage or ProgressMessage.
class QueuedJobsWatcher : public Queue::Manager::Monitor, public Progress::Watcher {
public:
    using Post = std::function<bool(const boost::any&)>;
    explicit QueuedJobsWatcher(Post post);
    ~QueuedJobsWatcher() override;

    // No payload is posted after this call (the table is going).
    void Detach();

    bool HandleMessage(Queue::Manager& manager, const Queue::Manager::MessagePtr& message) override;
    bool HandleQueueState(Queue::Manager& manager, Queue::Manager::Message::Type state) override { return false; }
    void OnProgress(const std::shared_ptr<Progress::Worker>& worker, const Progress::WorkerInfo& info) override;

    // Watches the job and its layer workers (main thread).
    void Watch(const JobPtr& job);
    // Ends the subscriptions to the job and to its layer workers.
    void Unwatch(const JobPtr& job);
    // How many layer workers are watched (tests).
    std::size_t WatchedWorkers() const;

private:
    mutable std::mutex m_lock;
    Post m_post;
    // worker -> its job, both weak
    std::map<const Progress::Worker*, std::pair<WorkerRef, std::weak_ptr<Queue::Job>>> m_workers;
};

} // namespace QueueGrid
} // namespace Velbrook

#pragma once
// Velbrook::CompletedGrid::Table: the list of completed print jobs behind
// the queue window's lower grid, owned by the application for the life of
// the process (the window attaches and detaches it). Its rows are a
// CompletedJobsModel; finished jobs arrive from the job queue through its
// QueueWatcher whether or not a grid is attached (a grid attached later
// shows them), information changes only while one is.
//
// The loader (the table's thread) fills it once at start: first the saved
// jobs' reload the program hands it (so that reading them never holds back
// the windows), then the job queue's finished jobs, then the old print files of the print jobs folder rebuilt
// into saved jobs (PrintFileScan). Its rows are built privately and handed
// to the main thread in one go (MainThread::CallAfter), which sorts them in
// and tells an attached grid where each run of them landed (so a selected
// row keeps its job); then it makes the missing thumbnails. The destructor
// stops and joins it.
//
// Velbrook::BitmapRenderer draws a job's thumbnail in both job grids: the
// job's wxImage becomes a bitmap on the main thread, cached per image.
//
// Threads: main thread, except the watcher (message delivery thread) and the
// loader (its own).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/grid.h>
#include <wx/thread.h>

#include "gui/queue/completed_jobs_model.h"
#include "jobs/loginfo.h"
#include "jobs/queue_manager.h"
#include "widgets/grid_table.h"

namespace Velbrook {

class GUIPrintJob;

// What a thumbnail renderer asks of a job grid's table.
class JobRows {
public:
    virtual ~JobRows();
    virtual std::shared_ptr<Queue::Job> GetRowJob(int row) const = 0;
};

class BitmapRenderer : public wxGridCellRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override { return new BitmapRenderer; }

    // The row's thumbnail as a bitmap (null when none).
    wxBitmap Thumbnail(wxGrid& grid, int row);

private:
    std::map<const void*, std::pair<std::weak_ptr<const wxImage>, wxBitmap>> m_cache;
};

namespace CompletedGrid {

class QueueWatcher;

class Table : public GridTable::Table<Columns>, public wxThreadHelper, public JobRows {
public:
    using JobPtr = std::shared_ptr<GUIPrintJob>;

    // The payload of an information update.
    struct UpdateInfo {
        JobPtr job;
        std::shared_ptr<LogInfo::Map> info;
    };

    // Subscribes to the job queue and, unless told not to (tests), starts
    // the loader, which runs `loadSavedJobs` (when given) before anything
    // else.
    explicit Table(bool startLoader = true, std::function<void()> loadSavedJobs = nullptr);
    ~Table() override;

    // --- Grid table -------------------------------------------------------
    int GetNumberRows() override;
    void Clear() override;
    void OnTableEvent(const boost::any& payload) override;
    wxString GetStringValue(int row, Columns value) override;
    const RegisteredString<char>& GetRSValue(int row, Columns value) override;
    wxString GetColumnLabel(Columns value) override;
    std::shared_ptr<Queue::Job> GetRowJob(int row) const override;

    // --- Rows ---------------------------------------------------------------
    JobPtr GetJob(int row) const;
    std::vector<JobPtr> GetSelectedJobs();
    std::vector<JobPtr> RemoveSelectedRows(bool removeFinished);
    std::vector<JobPtr> RemoveAllRows(bool removeFinished);
    std::vector<JobPtr> RemoveExcessRows(long long maximum, bool removeFinished);

    // From the watcher (any thread). A finished job is posted to the main
    // thread and listed there, with or without a grid; an information change
    // is a table event, dropped without a grid.
    void AddFinishedJob(const JobPtr& job);
    void UpdateJobInfo(const JobPtr& job, const std::shared_ptr<LogInfo::Map>& info);

    // Where "max_completed_jobs" comes from when a job is added (the
    // application's settings); none: no trimming.
    void SetLimitSource(std::function<const LogInfo::Item*()> source) { m_limitSource = std::move(source); }

    // The loader's rows are in (main thread).
    bool IsLoaded() const { return m_loaded; }
    // Called once on the main thread when the loader's rows are in.
    void SetLoadedHook(std::function<void()> hook) { m_loadedHook = std::move(hook); }
    // Waits until the loader has finished (thumbnails included); false on
    // time-out. For tests and the exit.
    bool WaitForLoader(std::chrono::milliseconds timeout);

    CompletedJobsModel& GetModel() { return m_model; }

    // The loader's steps without the thread (tests call it directly):
    // answers the rows it built.
    std::vector<JobPtr> LoadRows();

protected:
    wxThread::ExitCode Entry() override;

private:
    struct Link;
    void OnLoaded(const std::vector<JobPtr>& jobs);
    void Report(const CompletedJobsModel::Removal& removal, bool removeFinished);

    CompletedJobsModel m_model;
    std::shared_ptr<QueueWatcher> m_watcher;
    std::shared_ptr<Link> m_link;
    std::function<const LogInfo::Item*()> m_limitSource;
    std::function<void()> m_loadedHook;
    std::function<void()> m_loadSavedJobs;
    bool m_loaded = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_loaderLock;
    std::condition_variable m_loaderDone;
    bool m_loaderRunning = false;
    bool m_loaderStarted = false;  // main thread only
};

// Receives the job queue's messages for the table (types 5 and 7).
class QueueWatcher : public Queue::Manager::Monitor {
public:
    explicit QueueWatcher(Table* table) : m_pTable(table) {}
    bool HandleMessage(Queue::Manager& manager, const Queue::Manager::MessagePtr& message) override;
    // Nothing reaches the table after this call.
    void Detach();

private:
    std::mutex m_lock;
    Table* m_pTable;
};

} // namespace CompletedGrid
} // namespace Velbrook

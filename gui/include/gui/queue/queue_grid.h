#pragma once
// Velbrook::QueueGrid::Table: the running and waiting jobs behind the queue
// window's upper grid (its rows are a QueuedJobsModel), and StatusRenderer,
// which draws a running job's Progress cell as one labelled bar per print
// layer. The grid owns the table; the watcher posts to it only while it
// exists and has a grid.
//
// Threads: main thread, except the watcher (message delivery thread).

#include <memory>

#include <wx/grid.h>

#include "gui/queue/completed_grid.h"
#include "gui/queue/queued_jobs_model.h"
#include "widgets/grid_table.h"

namespace Velbrook {
namespace QueueGrid {

class Table : public GridTable::Table<Columns>, public JobRows {
public:
    // Reads the job queue's lists and subscribes to it (unless told not to:
    // tests).
    explicit Table(bool subscribe = true);
    ~Table() override;

    int GetNumberRows() override;
    void Clear() override;
    void OnTableEvent(const boost::any& payload) override;
    wxString GetStringValue(int row, Columns value) override;
    const RegisteredString<char>& GetRSValue(int row, Columns value) override;
    wxString GetColumnLabel(Columns value) override;
    std::shared_ptr<Queue::Job> GetRowJob(int row) const override { return m_model.GetJob(row); }

    JobPtr GetJob(int row) const { return m_model.GetJob(row); }
    std::vector<JobPtr> GetSelectedJobs();
    QueuedJobsModel& GetModel() { return m_model; }
    QueuedJobsWatcher& GetWatcher() { return *m_watcher; }

private:
    void RefreshCell(int row, Columns value);

    QueuedJobsModel m_model;
    std::shared_ptr<QueuedJobsWatcher> m_watcher;
    bool m_subscribed = false;
};

class StatusRenderer : public wxGridCellStringRenderer {
public:
    void Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
              bool isSelected) override;
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override;
    wxGridCellRenderer* Clone() const override { return new StatusRenderer; }

private:
    wxSize m_bar;
    wxSize m_best;
    int m_captionWidth = 0;
    int m_captionHeight = 0;
};

} // namespace QueueGrid
} // namespace Velbrook

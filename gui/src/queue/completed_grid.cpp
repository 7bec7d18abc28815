#include "gui/queue/completed_grid.h"

#include <algorithm>
#include <ctime>
#include <deque>
#include <exception>
#include <functional>
#include <list>
#include <set>

#include <boost/filesystem/operations.hpp>
#include <wx/dc.h>
#include <wx/generic/gridctrl.h>
#include <wx/intl.h>

#include "jobs/file_job.h"
#include "jobs/job.h"
#include "jobs/job_impl.h"
#include "jobs/saved_jobs.h"
#include "pipeline/print_file_scan.h"
#include "platform/process.h"
#include "printjob/gui_print_job.h"
#include "printjob/old_jobs.h"
#include "printjob/print_job.h"
#include "widgets/main_thread.h"
#include "widgets/wx_text.h"

namespace Velbrook {

namespace fs = boost::filesystem;

JobRows::~JobRows() = default;

wxBitmap BitmapRenderer::Thumbnail(wxGrid& grid, int row)
{
    auto* rows = dynamic_cast<JobRows*>(grid.GetTable());
    if (!rows)
        return wxBitmap();
    auto job = std::dynamic_pointer_cast<GUIPrintJob>(rows->GetRowJob(row));
    if (!job)
        return wxBitmap();
    const GUIPrintJob::ImagePtr image = job->GetThumbnail();
    if (!image || !image->IsOk())
        return wxBitmap();
    // Bitmaps of images that are gone leave the cache.
    for (auto it = m_cache.begin(); it != m_cache.end();)
        it = it->second.first.expired() ? m_cache.erase(it) : std::next(it);
    auto& entry = m_cache[image.get()];
    if (entry.first.lock() != image) {
        entry.first = image;
        entry.second = wxBitmap(*image);
    }
    return entry.second;
}

void BitmapRenderer::Draw(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, const wxRect& rect, int row, int col,
                          bool isSelected)
{
    wxGridCellRenderer::Draw(grid, attr, dc, rect, row, col, isSelected);
    const wxBitmap bitmap = Thumbnail(grid, row);
    if (!bitmap.IsOk())
        return;
    const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
    const int x = rect.x + (rect.width - w) / 2;
    const int y = rect.y + (rect.height - h) / 2;
    dc.DrawBitmap(bitmap, x, y, true);
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(x, y, w, h);
}

wxSize BitmapRenderer::GetBestSize(wxGrid& grid, wxGridCellAttr&, wxDC&, int row, int)
{
    const wxBitmap bitmap = Thumbnail(grid, row);
    if (!bitmap.IsOk())
        return wxSize(-1, -1);
    return wxSize(bitmap.GetWidth() + 4, bitmap.GetHeight() + 4);
}

namespace CompletedGrid {

// The loader's way back to the table: held weakly by posted actions.
struct Table::Link {
    Table* table;
};

namespace {

const RegisteredString<char>& CompletedEmptyText()
{
    static const RegisteredString<char> empty("");
    return empty;
}

// The Result column's renderer: its best size is that of the longest
// result text, whichever the cell shows, so a column fitted to the rows of
// one moment does not cut a later "Canceled" short.
class ResultRenderer : public wxGridCellStringRenderer {
public:
    wxSize GetBestSize(wxGrid& grid, wxGridCellAttr& attr, wxDC& dc, int row, int col) override
    {
        wxSize best = wxGridCellStringRenderer::GetBestSize(grid, attr, dc, row, col);
        for (int result = Queue::Job::Unknown; result <= Queue::Job::Error; ++result)
            if (*ResultName(result))
                best.IncTo(DoGetBestSize(attr, dc, wxGetTranslation(wxString::FromUTF8(ResultName(result)))));
        return best;
    }
    wxGridCellRenderer* Clone() const override { return new ResultRenderer; }
};

// The files of the jobs that run or wait (their input and output files,
// full paths).
std::set<std::string> FilesOfActiveJobs(const std::deque<Queue::JobPtr>& running,
                                        const std::deque<Queue::JobPtr>& pending)
{
    std::set<std::string> files;
    Queue::AddFilesOfJobs(running, files);
    Queue::AddFilesOfJobs(pending, files);
    return files;
}

} // namespace

bool QueueWatcher::HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message)
{
    if (!message)
        return false;
    auto job = std::dynamic_pointer_cast<GUIPrintJob>(message->job);
    if (!job)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_pTable)
        return false;
    if (message->type == Queue::Manager::Message::JobInfoChanged) {
        // The jobs post their changed items as a map of their own (a new
        // thumbnail, new costs); a shared map is taken as it is.
        std::shared_ptr<LogInfo::Map> info;
        if (const auto* shared = boost::any_cast<std::shared_ptr<LogInfo::Map>>(&message->payload))
            info = *shared;
        else if (const auto* map = boost::any_cast<LogInfo::Map>(&message->payload))
            info = std::make_shared<LogInfo::Map>(*map);
        m_pTable->UpdateJobInfo(job, info);
        return true;
    }
    if (message->type == Queue::Manager::Message::JobFinished) {
        m_pTable->AddFinishedJob(job);
        return true;
    }
    return false;
}

void QueueWatcher::Detach()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_pTable = nullptr;
}

Table::Table(bool startLoader, std::function<void()> loadSavedJobs)
    : m_link(std::make_shared<Link>(Link{this})), m_loadSavedJobs(std::move(loadSavedJobs))
{
    if (!MainThread::Get())
        MainThread::Install(MainThread::MakeToolkitPoster());
    m_watcher = std::make_shared<QueueWatcher>(this);
    m_watcher->SetSelf(m_watcher);
    Queue::GetManager().AddReceiver(m_watcher, (1u << 5) | (1u << 7));

    AddColumn(0, ThumbnailColumn, true, false);
    AddColumn(1, ResultColumn, true, true);
    AddColumn(2, JobNameColumn, false, false);
    AddColumn(3, SubmittedColumn, false, false);
    AddColumn(4, RunTimeColumn, false, false);
    AddColumn(5, CostColumn, false, false);
    AddColumn(6, PrinterColumn, false, false);
    AddColumn(7, FeedwellFolderColumn, false, false);
    SetStretchColumnEnum(JobNameColumn);

    auto* provider = new wxGridCellAttrProvider;
    SetAttrProvider(provider);
    for (int col = 0; col < ColumnCount; ++col) {
        auto* attr = new wxGridCellAttr;
        attr->SetReadOnly();
        attr->SetAlignment(wxALIGN_LEFT, wxALIGN_CENTRE);
        if (col == GetColumnIndex(ThumbnailColumn))
            attr->SetRenderer(new BitmapRenderer);
        else if (col == GetColumnIndex(ResultColumn))
            attr->SetRenderer(new ResultRenderer);
        else if (col == GetColumnIndex(JobNameColumn) || col == GetColumnIndex(RunTimeColumn))
            attr->SetRenderer(new wxGridCellAutoWrapStringRenderer);
        provider->SetColAttr(attr, col);
    }

    if (startLoader && CreateThread(wxTHREAD_JOINABLE) == wxTHREAD_NO_ERROR) {
        {
            std::lock_guard<std::mutex> lock(m_loaderLock);
            m_loaderRunning = true;
        }
        if (GetThread()->Run() == wxTHREAD_NO_ERROR) {
            m_loaderStarted = true;
        } else {
            std::lock_guard<std::mutex> lock(m_loaderLock);
            m_loaderRunning = false;
        }
    }
}

Table::~Table()
{
    // A grid still showing the table lets go of it (a queue window that
    // outlives the table would otherwise draw from freed rows).
    if (wxGrid* grid = GetView())
        grid->SetTable(nullptr);
    // First nothing new reaches the table, then the loader stops.
    Queue::GetManager().RemoveReceiver(m_watcher);
    m_watcher->Detach();
    m_link->table = nullptr;
    m_stop = true;
    if (m_loaderStarted)
        if (wxThread* thread = GetThread())
            thread->Wait();
}

int Table::GetNumberRows()
{
    return static_cast<int>(m_model.GetCount());
}

Table::JobPtr Table::GetJob(int row) const
{
    return m_model.GetJob(row);
}

std::shared_ptr<Queue::Job> Table::GetRowJob(int row) const
{
    return m_model.GetJob(row);
}

wxString Table::GetStringValue(int row, Columns value)
{
    const JobPtr job = m_model.GetJob(row);
    return ShownText(JobCellText(job.get(), value));
}

const RegisteredString<char>& Table::GetRSValue(int row, Columns value)
{
    if (value != ResultColumn)
        return CompletedEmptyText();
    const JobPtr job = m_model.GetJob(row);
    wxASSERT_MSG(job, "nRow < nSize");
    if (!job)
        return CompletedEmptyText();
    static const RegisteredString<char> names[] = {RegisteredString<char>(ResultName(0)),
                                                   RegisteredString<char>(ResultName(1)),
                                                   RegisteredString<char>(ResultName(2)),
                                                   RegisteredString<char>(ResultName(3)),
                                                   RegisteredString<char>(ResultName(4))};
    const int result = job->GetResult();
    return result >= 0 && result <= 4 ? names[result] : CompletedEmptyText();
}

wxString Table::GetColumnLabel(Columns value)
{
    return wxGetTranslation(wxString::FromUTF8(ColumnName(value)));
}

void Table::AddFinishedJob(const JobPtr& job)
{
    // Reprints are listed only when they failed.
    if (!job || (job->IsReprint() && job->GetResult() != Queue::Job::Error))
        return;
    // Listed whether or not a grid shows the table now: a queue window
    // opened later shows the row.
    std::weak_ptr<Link> weak = m_link;
    MainThread::CallAfter([weak, job] {
        if (auto link = weak.lock())
            if (link->table)
                link->table->OnTableEvent(job);
    });
}

void Table::UpdateJobInfo(const JobPtr& job, const std::shared_ptr<LogInfo::Map>& info)
{
    if (job)
        SendTableEvent(UpdateInfo{job, info});
}

void Table::OnTableEvent(const boost::any& payload)
{
    wxGrid* grid = GetView();
    if (const JobPtr* job = boost::any_cast<JobPtr>(&payload)) {
        if (!m_model.AddFinished(*job))
            return;
        if ((*job)->GetResult() != Queue::Job::Success)
            (*job)->RemoveOutputFiles();
        if (grid) {
            wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_INSERTED, 0, 1);
            grid->ProcessTableMessage(message);
            if (m_model.GetCount() == 1) {
                grid->AutoSizeColumns(true);
                FitStretchColumn();
            }
            grid->AutoSizeRow(0, true);
        }
        long long limit = 0;
        if (m_limitSource && ReadCompletedJobsLimit(m_limitSource(), limit))
            RemoveExcessRows(limit, true);
        return;
    }
    if (const UpdateInfo* update = boost::any_cast<UpdateInfo>(&payload)) {
        if (!update->info || !update->job || !grid)
            return;
        // The rows are collected first; the grid is called without the lock.
        const std::vector<int> rows = m_model.GetRowsOfJob(update->job->GetID());
        std::vector<int> columns;
        if (update->info->Has(Queue::Job::ThumbnailKey()))
            columns.push_back(GetColumnIndex(ThumbnailColumn));
        static const RegisteredString<char> inkCost("_ink_cost");
        if (update->info->Has(inkCost))
            columns.push_back(GetColumnIndex(CostColumn));
        for (int row : rows) {
            for (int col : columns) {
                wxRect rect = grid->CellToRect(row, col);
                grid->CalcScrolledPosition(rect.x, rect.y, &rect.x, &rect.y);
                grid->GetGridWindow()->Refresh(true, &rect);
            }
            if (!columns.empty())
                grid->AutoSizeRow(row, true);
        }
    }
}

void Table::Report(const CompletedJobsModel::Removal& removal, bool removeFinished)
{
    if (wxGrid* grid = GetView()) {
        for (const CompletedJobsModel::Deleted& d : removal.deleted) {
            wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_DELETED, d.position, d.count);
            grid->ProcessTableMessage(message);
        }
        if (removal.select >= 0)
            grid->SelectRow(removal.select);
    }
    if (!removeFinished)
        return;
    std::set<std::string> printFiles;
    for (const JobPtr& job : removal.jobs) {
        for (const FileManager::File& f : job->GetOutputFiles()) {
            printFiles.insert(f.GetPath().string());
            // The layer files claimed under a reservation the job names go
            // with it (PrintJob::RemoveOutputFiles), and so does what
            // interrupted writes of them left.
            for (const fs::path& layer : LayerFilesOfReservation(f.GetPath()))
                printFiles.insert(layer.string());
        }
        Queue::GetManager().RemoveFinishedJob(job->GetID());
    }
    if (printFiles.empty())
        return;
    // What interrupted writes of their print files left goes with them
    // (one look at the folder for all of them).
    PrintFileScan::Known known;
    std::deque<Queue::JobPtr> running, pending;
    Queue::GetManager().GetJobs(&running, &pending);
    known.active = FilesOfActiveJobs(running, pending);
    known.processStartedAt = Platform::ProcessStartTime();
    PrintFileScan::RemoveLeftOverWrites(GetPrintJobsDirectory(), printFiles, known);
}

std::vector<Table::JobPtr> Table::GetSelectedJobs()
{
    wxGrid* grid = GetView();
    if (!grid || !grid->IsSelection())
        return {};
    std::vector<int> rows;
    const int count = static_cast<int>(m_model.GetCount());
    for (int row = 0; row < count; ++row)
        if (grid->IsInSelection(row, 0))
            rows.push_back(row);
    return m_model.GetJobs(rows);
}

std::vector<Table::JobPtr> Table::RemoveSelectedRows(bool removeFinished)
{
    wxGrid* grid = GetView();
    if (!grid || !grid->IsSelection())
        return {};
    std::vector<int> rows;
    const int count = static_cast<int>(m_model.GetCount());
    for (int row = 0; row < count; ++row)
        if (grid->IsInSelection(row, 0))
            rows.push_back(row);
    const CompletedJobsModel::Removal removal =
        m_model.RemoveRows(rows, [grid](int row) { return grid->IsVisible(row, 0, false); });
    Report(removal, removeFinished);
    return removal.jobs;
}

std::vector<Table::JobPtr> Table::RemoveAllRows(bool removeFinished)
{
    const CompletedJobsModel::Removal removal = m_model.RemoveAll();
    Report(removal, removeFinished);
    return removal.jobs;
}

std::vector<Table::JobPtr> Table::RemoveExcessRows(long long maximum, bool removeFinished)
{
    const CompletedJobsModel::Removal removal = m_model.RemoveExcess(maximum);
    Report(removal, removeFinished);
    return removal.jobs;
}

void Table::Clear()
{
    Report(m_model.RemoveAll(), false);
}

void Table::OnLoaded(const std::vector<JobPtr>& jobs)
{
    std::vector<CompletedJobsModel::Inserted> inserted;
    const std::size_t added = m_model.AddLoaded(jobs, &inserted);
    if (wxGrid* grid = GetView()) {
        if (added > 0) {
            // The rows are sorted in among those already shown: the grid is
            // told where each run of them landed, so the rows it knows (and
            // a selection among them) keep their jobs.
            for (const CompletedJobsModel::Inserted& run : inserted) {
                wxGridTableMessage message(this, wxGRIDTABLE_NOTIFY_ROWS_INSERTED, run.position, run.count);
                grid->ProcessTableMessage(message);
            }
            grid->AutoSizeColumns(true);
            grid->AutoSizeRows(true);
            FitStretchColumn();
            grid->ForceRefresh();
        }
    }
    m_loaded = true;
    if (m_loadedHook)
        m_loadedHook();
}

std::vector<Table::JobPtr> Table::LoadRows()
{
    std::vector<JobPtr> rows;
    Queue::Manager& manager = Queue::GetManager();
    const std::time_t startedAt = std::time(nullptr);
    wxMilliSleep(1);
    std::deque<Queue::JobPtr> finished;
    while (!manager.GetFinishedJobs(finished)) {
        if (m_stop)
            return rows;
        wxMilliSleep(10);
    }
    PrintFileScan::Known known;
    // A file changed after the loader started belongs to a job that runs
    // now; one second of slack for the file system's time stamps.
    known.startedAt = startedAt - 1;
    // What interrupted writes left is older than this process; a job that
    // started since (a run request handed over during the start) writes
    // newer files.
    known.processStartedAt = Platform::ProcessStartTime();
    const auto addPaths = [&known](Queue::FileJob& job) {
        for (const FileManager::File& f : job.GetInputFiles())
            known.paths.insert(f.GetPath().string());
        for (const FileManager::File& f : job.GetOutputFiles())
            known.paths.insert(f.GetPath().string());
    };
    // The jobs that run or wait own their files too (a reserved empty print
    // file, layer files being written).
    std::deque<Queue::JobPtr> running, pending;
    manager.GetJobs(&running, &pending);
    known.active = FilesOfActiveJobs(running, pending);
    known.paths.insert(known.active.begin(), known.active.end());
    for (const Queue::JobPtr& job : finished) {
        auto print = std::dynamic_pointer_cast<GUIPrintJob>(job);
        if (!print)
            continue;
        addPaths(*print);
        // A job rebuilt from old print files is saved as a reprint whose
        // result is Unknown: it is listed. Other reprints are forgotten.
        if (print->IsReprint() && print->GetResult() != Queue::Job::Unknown) {
            manager.RemoveFinishedJob(print->GetID());
            continue;
        }
        rows.push_back(print);
    }
    if (m_stop)
        return rows;
    // Saved jobs that the start left where they are (no usable "_loaded",
    // or a file that could not be moved) are not in the queue, yet the
    // print files they name are theirs: neither rebuilt into jobs nor
    // deleted.
    std::set<std::string> queued;
    for (const auto* list : {&running, &pending, &finished})
        for (const Queue::JobPtr& job : *list)
            queued.insert(job->GetImpl().GetSavedFilePath().string());
    boost::system::error_code ec;
    for (fs::directory_iterator it(Queue::SavedJobs::GetJobFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path file = it->path();
        boost::system::error_code statusError;
        if (file.extension() != ".job" || queued.count(file.string()) ||
            !fs::is_regular_file(fs::symlink_status(file, statusError)))
            continue;
        for (const fs::path& named : Queue::FileJob::FilesOfSavedJob(file))
            known.paths.insert(named.string());
    }
    const PrintFileScan::Result scan = PrintFileScan::ScanPrintFiles(GetPrintJobsDirectory(), known);
    for (const PrintFileScan::Record& record : scan.records) {
        if (m_stop)
            break;
        try {
            // Only the program's own print files make a job; a file that
            // only carries such a name stays where it is.
            std::list<FileManager::File> files;
            for (const fs::path& p : record.Files())
                if (IsOwnPrintFile(p))
                    files.emplace_back(p);
            if (files.empty())
                continue;
            JobPtr job = GUIPrintJob::CreateFromOldJob(record.name, record.time, files);
            if (!job)
                continue;
            rows.push_back(job);
            Queue::Job::SaveJobFile(job);
            manager.AddJob(job, Queue::Manager::Queued);
        } catch (const std::exception&) {
            // This set cannot make a job; the others go on.
        }
    }
    return rows;
}

wxThread::ExitCode Table::Entry()
{
    if (m_loadSavedJobs && !m_stop) {
        try {
            m_loadSavedJobs();
        } catch (const std::exception&) {
            // The jobs loaded so far stay; the list is made of them.
        }
    }
    const std::vector<JobPtr> rows = LoadRows();
    // A new thumbnail is marked in its job's information while the main
    // thread reads it for the cell texts: both go through the job's info
    // lock (PostThumbnail, FindInfoItem).
    std::vector<JobPtr> withoutPreview;
    for (const JobPtr& job : rows)
        if (!job->HasPreview())
            withoutPreview.push_back(job);
    // The rows reach the table on the main thread in one go, so the row
    // count a grid knows is always the model's.
    std::weak_ptr<Link> weak = m_link;
    if (!m_stop)
        MainThread::CallAfter([weak, rows] {
            if (auto link = weak.lock())
                if (link->table)
                    link->table->OnLoaded(rows);
        });
    for (const JobPtr& job : withoutPreview) {
        if (m_stop)
            break;
        try {
            if (!job->HasPreview())
                job->MakePreviewImages();
        } catch (const std::exception&) {
            // A job without a thumbnail is still listed.
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_loaderLock);
        m_loaderRunning = false;
    }
    m_loaderDone.notify_all();
    return static_cast<wxThread::ExitCode>(0);
}

bool Table::WaitForLoader(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_loaderLock);
    return m_loaderDone.wait_for(lock, timeout, [this] { return !m_loaderRunning; });
}

} // namespace CompletedGrid
} // namespace Velbrook

#pragma once
// The list of completed print jobs without a window: the rows behind the
// completed-jobs grid, their cell texts and the removals, each answering the
// rows a view must be told about.
//
// Rows are kept oldest first; display row r shows element (size - 1 - r), so
// the newest job is the top row. One non-recursive lock guards the vector;
// no operation calls out (to a grid, to the job queue, into a job) while it
// holds it: the caller reports the answered rows after the call returns.
//
// Threads: any; the table calls it from the main thread and the loader.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

namespace Velbrook {

class GUIPrintJob;

namespace LogInfo {
class Item;
}

namespace CompletedGrid {

// The columns; the numbers key the column map and the labels (display order
// is another: thumbnail, result, name, submitted, run time, cost, printer,
// Feedwell folder).
enum Columns {
    JobNameColumn = 0,
    ResultColumn = 1,
    RunTimeColumn = 2,
    ThumbnailColumn = 3,
    SubmittedColumn = 4,
    CostColumn = 5,
    PrinterColumn = 6,
    FeedwellFolderColumn = 7,
    ColumnCount = 8
};

// The header of a column (untranslated), "" for an unknown value.
const char* ColumnName(int column);
// The text of a job result: 0 "Unknown", 1 "Success", 2 "Canceled",
// 4 "Error"; "" for any other.
const char* ResultName(int result);
// "2 hours, 5 min, 9 s", "5 min, 9 s" or "9.4 s" (never translated).
std::string RunTimeText(const boost::posix_time::time_duration& runTime);
// A total cost with two decimals ("1.25").
std::string CostText(double total);
// Reads "max_completed_jobs" as a number whatever kind the settings store
// gives back (a number, or a text after a restart). False unless it is an
// integer: "abc", "1e99", 2.5 and a missing item give false.
bool ReadCompletedJobsLimit(const LogInfo::Item* item, long long& limit);

// The first-idle check: "max_completed_jobs" through the same reader (100
// when unset); true when `rows` exceed it (`limit` is then the maximum). A
// value that is set but no integer asks nothing.
bool CompletedJobsExceedLimit(std::size_t rows, const LogInfo::Item* item, long long& limit);

// The cell text of a string column for a job (empty for a null job, for the
// thumbnail column and for any value that is not set).
std::string JobCellText(GUIPrintJob* job, int column);

class CompletedJobsModel {
public:
    using JobPtr = std::shared_ptr<GUIPrintJob>;

    // Rows a view is told were deleted, in the order given.
    struct Deleted {
        int position;
        int count;
    };
    // Rows a view is told were inserted, in the order given: each run at
    // the display row where it landed.
    struct Inserted {
        int position;
        int count;
    };
    struct Removal {
        std::vector<JobPtr> jobs;       // the removed jobs
        std::vector<Deleted> deleted;   // what to tell the view
        int select = -1;                // the row to select afterwards, -1: none
    };

    std::size_t GetCount() const;
    // The job of a display row; null outside the rows.
    JobPtr GetJob(int row) const;
    // The jobs of the given display rows (rows outside are left out).
    std::vector<JobPtr> GetJobs(const std::vector<int>& rows) const;
    // The display rows that show a job of that id.
    std::vector<int> GetRowsOfJob(std::uint32_t jobId) const;
    // A copy of the rows, oldest first.
    std::vector<JobPtr> GetAll() const;

    // A finished job becomes the top row. False (nothing changes) for a null
    // job or one that already has a row.
    bool AddFinished(const JobPtr& job);
    // The loader's rows: appended (those already listed left out), then all
    // rows sorted by start time ("_start_time"; a job without one counts as
    // the earliest). Answers how many rows were added; `inserted` (when
    // given) receives the runs of added rows by display row, top first, as
    // a view is told of them one after the other.
    std::size_t AddLoaded(const std::vector<JobPtr>& jobs, std::vector<Inserted>* inserted = nullptr);

    // The oldest rows beyond `maximum`; a negative maximum removes nothing.
    Removal RemoveExcess(long long maximum);
    Removal RemoveAll();
    // The selected display rows, removed from the highest to the lowest, one
    // deletion each; then, when rows remain, the row to select: the first
    // visible one from the highest removed row less one (0 when that was 0)
    // to the end, else that start row.
    Removal RemoveRows(const std::vector<int>& selected, const std::function<bool(int)>& isVisible);

private:
    mutable std::mutex m_lock;
    std::vector<JobPtr> m_rows;
};

} // namespace CompletedGrid
} // namespace Velbrook

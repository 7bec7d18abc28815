/*
 * Holds the finished print jobs behind the queue's completed list and turns their data into cell
 * texts. The rows sit in one vector with the oldest job first, while the grid shows the newest on
 * top, so the model's methods convert between display rows and vector indexes. One mutex guards
 * that vector, because the loader and the main thread may both reach it. Changes that can touch
 * several rows come back as runs of inserted or deleted display rows, which the table passes to
 * the grid in the order given. The free functions read the configured row limit and format names,
 * times and costs without touching the model.
 */
#include "gui/queue/completed_jobs_model.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <boost/format.hpp>

#include "core/quantity_text.h"
#include "jobs/hf_config.h"
#include "jobs/loginfo.h"
#include "jobsettings/ink_usage.h"
#include "jobsettings/printer_directory.h"
#include "printjob/gui_print_job.h"

namespace Velbrook {
namespace CompletedGrid {

namespace {

// The start time of a job in microseconds since 1970; the earliest possible
// value when it has none.
long long CompletedStartTime(GUIPrintJob& job)
{
    LogInfo::Item start;
    LogInfo::Item::Time t;
    // Jobs without a usable start time share the lowest key, so they sort to the front of the
    // vector and show at the bottom of the grid.
    if (!job.FindInfoItem(Queue::Job::StartTimeKey(), start) || !LogInfo::Item::GetTime(&start, t) ||
        t.IsSpecial())
        return std::numeric_limits<long long>::min();
    return (t.GetUtc() - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1))).total_microseconds();
}

// Leaves out untouched unless the value is a whole number in range. The bounds lie just inside the
// range of long long (about 9.223e18), since converting a double beyond that range is undefined.
bool CompletedWholeNumber(double value, long long& out)
{
    if (!std::isfinite(value) || value != std::floor(value) || value < -9.2e18 || value > 9.2e18)
        return false;
    out = static_cast<long long>(value);
    return true;
}

} // namespace

// Labels are indexed by the column's enum value, not by its place on screen: the table puts the
// thumbnail first, yet its label is fourth here. The texts are also the keys for translation, so
// changing one loses its translations.
const char* ColumnName(int column)
{
    static const char* const names[ColumnCount] = {"Job name", "Result",   "Run time", "Thumbnail",
                                                   "Submitted", "Cost",    "Printer",  "Feedwell folder"};
    return column >= 0 && column < ColumnCount ? names[column] : "";
}

// Value 3 has no text and gives an empty string like any unknown value; the Result column's
// renderer skips empty names when it measures its width.
const char* ResultName(int result)
{
    switch (result) {
    case 0: return "Unknown";
    case 1: return "Success";
    case 2: return "Canceled";
    case 4: return "Error";
    default: return "";
    }
}

// Hours come from the total, so they may exceed 24, while minutes and seconds are the remainders.
// For example, 3725 s gives "1 hours, 2 min, 5 s".
std::string RunTimeText(const boost::posix_time::time_duration& runTime)
{
    const long long t = runTime.total_microseconds();
    const long long hours = t / 3600000000LL;
    const long long minutes = runTime.minutes();
    const long long seconds = runTime.seconds();
    if (hours >= 1)
        return (boost::format("%1% hours, %2% min, %3% s") % hours % minutes % seconds).str();
    // All three values are fed although hours is not shown: %3% makes the format expect three
    // arguments, and feeding fewer would throw.
    if (minutes >= 1)
        return (boost::format("%2% min, %3% s") % hours % minutes % seconds).str();
    // Below a minute a tenth is shown, so 4 s and a half gives "4.5 s". Dividing by the ticks per
    // second keeps this right for whichever resolution the time library was built with.
    const double exact = static_cast<double>(seconds) +
                         static_cast<double>(runTime.fractional_seconds()) /
                             static_cast<double>(boost::posix_time::time_duration::ticks_per_second());
    return (boost::format("%3$.1f s") % hours % minutes % exact).str();
}

std::string CostText(double total)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", 2, total);
    return text;
}

// Accepts a limit stored as an integer, a double or a text, and writes limit only when it returns
// true, so a caller's default survives a failed read. Negative values are passed on; the callers
// take them as no limit.
bool ReadCompletedJobsLimit(const LogInfo::Item* item, long long& limit)
{
    if (!item)
        return false;
    const LogInfo::Item::Value& v = item->GetValue();
    if (const std::int64_t* i = boost::get<std::int64_t>(&v)) {
        limit = *i;
        return true;
    }
    if (const std::uint64_t* u = boost::get<std::uint64_t>(&v)) {
        // Beyond the largest count nothing is ever trimmed.
        limit = *u > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())
                    ? std::numeric_limits<long long>::max()
                    : static_cast<long long>(*u);
        return true;
    }
    if (const double* d = boost::get<double>(&v))
        return CompletedWholeNumber(*d, limit);
    if (item->Which() != LogInfo::Item::kText)
        return false;
    // A text: what the file configuration gives back after a restart.
    std::string text = item->AsString().c_str();
    const auto notSpace = [](char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    // The base of the reverse iterator is the position just after the last character that is not a
    // space, so only the trailing blanks go.
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    if (text.empty())
        return false;
    // strtoll reports overflow through errno but does not clear it on success, so an old value
    // would look like a failure.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0') {
        limit = n;
        return true;
    }
    // A second try for whole numbers written as decimals: for "2.5e2" strtoll stops at the point,
    // strtod gives 250 and that is accepted, whereas "2.5" is refused as not whole.
    errno = 0;
    end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    if (errno != 0 || !end || *end != '\0')
        return false;
    return CompletedWholeNumber(d, limit);
}

// Without an item the limit is 100, so 101 rows exceed it. An item that cannot be read means no
// trimming, rather than falling back to the default.
bool CompletedJobsExceedLimit(std::size_t rows, const LogInfo::Item* item, long long& limit)
{
    limit = 100;
    if (item && !ReadCompletedJobsLimit(item, limit))
        return false;
    return limit >= 0 && rows > static_cast<unsigned long long>(limit);
}

// Gives an empty text for a null job or missing data. Thumbnail and Result have no case here
// because their contents come from the bitmap renderer and GetRSValue.
std::string JobCellText(GUIPrintJob* job, int column)
{
    if (!job)
        return std::string();
    switch (column) {
    case JobNameColumn:
        return job->GetName();
    case RunTimeColumn: {
        // The thumbnail's worker may mark the job's information meanwhile.
        LogInfo::Item item;
        const LogInfo::Duration* d =
            job->FindInfoItem(Queue::Job::RunTimeKey(), item) ? item.GetIf<LogInfo::Duration>() : nullptr;
        // Special durations such as "not a date time" have no meaningful hours or minutes.
        if (!d || d->Get().is_special())
            return std::string();
        return RunTimeText(d->Get());
    }
    case SubmittedColumn: {
        LogInfo::Item item;
        LogInfo::Item::Time t;
        // The cell shows the creation time, whereas AddLoaded sorts by start time, so this column
        // need not read in strict order.
        if (!job->FindInfoItem(Queue::Job::CreationTimeKey(), item) || !LogInfo::Item::GetTime(&item, t))
            return std::string();
        return LogInfo::TimeText(t, "%x %I:%M %p");
    }
    case CostColumn: {
        if (job->GetResult() != Queue::Job::Success || job->GetJobUsage().Colors.empty())
            return std::string();
        const InkUsage::JobCosts::Map costs = job->GetJobCosts().Get();
        const auto total = costs.find(InkUsage::TotalKey());
        // Written as a negated comparison so that NaN is rejected along with zero and negative
        // totals.
        if (total == costs.end() || !(total->second.first > 0.0))
            return std::string();
        return CostText(total->second.first);
    }
    case PrinterColumn: {
        const PrinterDirectory::EntryPtr printer = job->GetPrinter();
        return printer ? printer->GetNickName() : std::string();
    }
    case FeedwellFolderColumn: {
        const std::shared_ptr<Queue::HFConfig>& folder = job->GetHotFolderConfig();
        return folder ? NarrowUtf8(folder->Name) : std::string();
    }
    default:
        return std::string();
    }
}

std::size_t CompletedJobsModel::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rows.size();
}

CompletedJobsModel::JobPtr CompletedJobsModel::GetJob(int row) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size())
        return JobPtr();
    // Display row 0 is the last element: with 5 rows, row 0 is index 4 and row 4 is index 0.
    return m_rows[m_rows.size() - 1 - static_cast<std::size_t>(row)];
}

std::vector<CompletedJobsModel::JobPtr> CompletedJobsModel::GetJobs(const std::vector<int>& rows) const
{
    std::vector<JobPtr> jobs;
    std::lock_guard<std::mutex> lock(m_lock);
    for (int row : rows)
        if (row >= 0 && static_cast<std::size_t>(row) < m_rows.size())
            jobs.push_back(m_rows[m_rows.size() - 1 - static_cast<std::size_t>(row)]);
    return jobs;
}

// Matches by job ID, not by pointer, and may return several rows, highest display row first. The
// numbers hold only until rows are next added or removed.
std::vector<int> CompletedJobsModel::GetRowsOfJob(std::uint32_t jobId) const
{
    std::vector<int> rows;
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i]->GetID() == jobId)
            rows.push_back(static_cast<int>(m_rows.size() - 1 - i));
    return rows;
}

// The copy is in storage order, oldest first, which is the reverse of the display.
std::vector<CompletedJobsModel::JobPtr> CompletedJobsModel::GetAll() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_rows;
}

bool CompletedJobsModel::AddFinished(const JobPtr& job)
{
    if (!job)
        return false;
    std::lock_guard<std::mutex> lock(m_lock);
    if (std::find(m_rows.begin(), m_rows.end(), job) != m_rows.end())
        return false;
    // Appending makes the job display row 0, which is where the table tells the grid a row was
    // inserted.
    m_rows.push_back(job);
    return true;
}

// Merges the loader's jobs into the list, sorts all rows by start time and returns how many were
// new. Null jobs and repeats are skipped. If inserted is given, it receives the runs of new
// display rows.
std::size_t CompletedJobsModel::AddLoaded(const std::vector<JobPtr>& jobs, std::vector<Inserted>* inserted)
{
    if (inserted)
        inserted->clear();
    // The start times are read before the lock is taken. Rows and keys are
    // looked up by hash: the loader hands over thousands of jobs at once.
    std::vector<std::pair<long long, JobPtr>> keyed;
    std::unordered_map<const GUIPrintJob*, long long> keys;
    keyed.reserve(jobs.size());
    keys.reserve(jobs.size());
    for (const JobPtr& job : jobs)
        if (job && keys.emplace(job.get(), 0).second)
            keyed.emplace_back(keys[job.get()] = CompletedStartTime(*job), job);
    std::lock_guard<std::mutex> lock(m_lock);
    std::unordered_set<const GUIPrintJob*> listed, listedBefore;
    listed.reserve(m_rows.size() + keyed.size());
    for (const JobPtr& job : m_rows)
        listed.insert(job.get());
    if (inserted)
        listedBefore = listed;
    std::size_t added = 0;
    for (auto& k : keyed) {
        // A job may have finished while the loader ran and already be listed through AddFinished.
        if (!listed.insert(k.second.get()).second)
            continue;
        m_rows.push_back(k.second);
        ++added;
    }
    if (added == 0)
        return 0;
    std::vector<std::pair<long long, JobPtr>> all;
    all.reserve(m_rows.size());
    for (JobPtr& job : m_rows) {
        const auto known = keys.find(job.get());
        // Only rows that were not handed over in this call have their start time read here, under
        // the lock.
        const long long key = known != keys.end() ? known->second : CompletedStartTime(*job);
        // Moving empties the pointers in m_rows until the loop after the sort refills them; the
        // lock must be held throughout so that no reader sees null rows.
        all.emplace_back(key, std::move(job));
    }
    std::stable_sort(all.begin(), all.end(),
                     [](const std::pair<long long, JobPtr>& a, const std::pair<long long, JobPtr>& b) {
                         return a.first < b.first;
                     });
    for (std::size_t i = 0; i < all.size(); ++i)
        m_rows[i] = std::move(all[i].second);
    if (inserted) {
        // Display row r shows element (size - 1 - r). Told top first, each
        // run lands among rows that are already in their final places.
        const std::size_t size = m_rows.size();
        // With 5 rows and new jobs at indexes 4, 3 and 1, the new display rows are 0, 1 and 3,
        // reported as the runs {0, 2} and {3, 1}.
        for (std::size_t row = 0; row < size; ++row) {
            if (listedBefore.count(m_rows[size - 1 - row].get()))
                continue;
            if (!inserted->empty() && inserted->back().position + inserted->back().count == static_cast<int>(row))
                ++inserted->back().count;
            else
                inserted->push_back({static_cast<int>(row), 1});
        }
    }
    return added;
}

CompletedJobsModel::Removal CompletedJobsModel::RemoveExcess(long long maximum)
{
    Removal r;
    if (maximum < 0)
        return r;
    std::lock_guard<std::mutex> lock(m_lock);
    const std::size_t n = m_rows.size();
    if (n <= static_cast<unsigned long long>(maximum))
        return r;
    // The oldest jobs are at the front of the vector, so they form one block at the bottom of the
    // grid. With 105 rows and a maximum of 100, indexes 0 to 4 go, reported as 5 rows deleted from
    // display row 100.
    const std::size_t d = n - static_cast<std::size_t>(maximum);
    r.jobs.assign(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(d));
    m_rows.erase(m_rows.begin(), m_rows.begin() + static_cast<std::ptrdiff_t>(d));
    r.deleted.push_back({static_cast<int>(n - d), static_cast<int>(d)});
    return r;
}

CompletedJobsModel::Removal CompletedJobsModel::RemoveAll()
{
    Removal r;
    std::lock_guard<std::mutex> lock(m_lock);
    r.jobs.swap(m_rows);
    if (!r.jobs.empty())
        r.deleted.push_back({0, static_cast<int>(r.jobs.size())});
    return r;
}

// Removes the selected display rows and proposes a row to select next. Rows out of range are
// ignored, and the removed jobs are returned so the caller can still clean up after them.
CompletedJobsModel::Removal CompletedJobsModel::RemoveRows(const std::vector<int>& selected,
                                                            const std::function<bool(int)>& isVisible)
{
    Removal r;
    int highest = -1;
    std::size_t remaining = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::vector<int> rows;
        for (int row : selected)
            if (row >= 0 && static_cast<std::size_t>(row) < m_rows.size())
                rows.push_back(row);
        std::sort(rows.begin(), rows.end());
        // A repeated row number would otherwise remove a second job that had moved into its place.
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        if (rows.empty())
            return r;
        highest = rows.back();
        // Going from the highest display row down keeps the lower row numbers valid, both here and
        // when the grid replays the deletions. Of 5 rows, removing 3 and 1 erases index 1, then
        // index 2 of the remaining 4.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            const std::size_t index = m_rows.size() - 1 - static_cast<std::size_t>(*it);
            r.jobs.push_back(m_rows[index]);
            m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(index));
            r.deleted.push_back({*it, 1});
        }
        remaining = m_rows.size();
    }
    if (remaining > 0) {
        // Asked without the lock: the test may ask the grid, which reads the table.
        const int start = std::min(highest == 0 ? 0 : highest - 1, static_cast<int>(remaining) - 1);
        r.select = start;
        // Takes the first visible row from the start downwards; if there is none, or no test was
        // given, the start row stays selected.
        for (int row = start; row < static_cast<int>(remaining); ++row)
            if (isVisible && isVisible(row)) {
                r.select = row;
                break;
            }
    }
    return r;
}

} // namespace CompletedGrid
} // namespace Velbrook

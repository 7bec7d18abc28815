/*
 * Pins down the list of finished print jobs: the texts its cells show, the reading of its size
 * limit, and the row numbers it reports when jobs come and go. The tests build jobs through one
 * helper, feed them to a model and read the rows back from the top as names. Jobs are held oldest
 * first while display rows count from the newest, so nearly every expected position here is a
 * mirrored index. Insertions and removals are checked as runs of position and count, which have to
 * be applied in the order given.
 */
#include "gui/queue/completed_jobs_model.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "jobs/job.h"
#include "jobs/loginfo.h"
#include "jobsettings/printer_directory.h"
#include "printjob/gui_print_job.h"

// This file's own names: test files are compiled together in batches.
namespace completed_jobs_model_test {

namespace {

using namespace Velbrook;
using namespace Velbrook::CompletedGrid;
namespace pt = boost::posix_time;

// A negative startSecond leaves the start time entry unset, which the sorting test uses for its
// job without a start. Otherwise the value is seconds after midnight UTC on one fixed day, so only
// the order of the numbers matters.
std::shared_ptr<GUIPrintJob> Job(const std::string& name, int startSecond = -1)
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetName(name);
    if (startSecond >= 0)
        job->GetInfo()[Queue::Job::StartTimeKey()].SetTime(
            pt::ptime(boost::gregorian::date(2024, 1, 1), pt::seconds(startSecond)), LogInfo::UtcZone());
    return job;
}

// Reads by display row, so the first name is the top row and the newest job.
std::vector<std::string> Names(const CompletedJobsModel& model)
{
    std::vector<std::string> names;
    for (std::size_t row = 0; row < model.GetCount(); ++row)
        names.push_back(model.GetJob(static_cast<int>(row))->GetName());
    return names;
}

TEST(CompletedJobsModel, RunTimesAndCostsHaveFixedFormats)
{
    // Each format with its edges: the seconds format below one minute, the
    // minutes format from one minute on (the whole first minute band too),
    // the hours format from one hour on.
    const struct {
        // Fractions are cut, not rounded, once minutes are shown: 119.9 s gives "1 min, 59 s".
        // Below a minute one decimal is kept, so 59.9 s stays "59.9 s".
        pt::time_duration runTime;
        const char* text;
    } runTimes[] = {
        {pt::seconds(0), "0.0 s"},
        {pt::milliseconds(9400), "9.4 s"},
        {pt::milliseconds(59900), "59.9 s"},
        {pt::seconds(60), "1 min, 0 s"},
        {pt::seconds(75), "1 min, 15 s"},
        {pt::milliseconds(119900), "1 min, 59 s"},
        {pt::seconds(309), "5 min, 9 s"},
        {pt::seconds(3599), "59 min, 59 s"},
        {pt::seconds(3600), "1 hours, 0 min, 0 s"},
        {pt::seconds(7509), "2 hours, 5 min, 9 s"},
    };
    for (const auto& c : runTimes)
        EXPECT_EQ(RunTimeText(c.runTime), c.text) << pt::to_simple_string(c.runTime);
    EXPECT_EQ(CostText(1.25), "1.25");
    EXPECT_EQ(CostText(3), "3.00");
    // Result codes have gaps: 4 has a name while 3 gives an empty string, not a null pointer. A
    // column number of 8 is answered the same way.
    EXPECT_STREQ(ResultName(0), "Unknown");
    EXPECT_STREQ(ResultName(4), "Error");
    EXPECT_STREQ(ResultName(3), "");
    EXPECT_STREQ(ColumnName(JobNameColumn), "Job name");
    EXPECT_STREQ(ColumnName(FeedwellFolderColumn), "Feedwell folder");
    EXPECT_STREQ(ColumnName(8), "");
}

TEST(CompletedJobsModel, TheLimitIsReadWhateverItsKind)
{
    struct Case {
        LogInfo::Item item;
        bool integer;
        long long value;
    };
    // The vector value-initializes its elements, so integer stays false for each case below that
    // sets only an item.
    std::vector<Case> cases(9);
    cases[0].item = 3;
    cases[0].integer = true, cases[0].value = 3;
    cases[1].item.SetString("3");
    cases[1].integer = true, cases[1].value = 3;
    // Blanks around the digits are accepted.
    cases[2].item.SetString(" 12 ");
    cases[2].integer = true, cases[2].value = 12;
    cases[3].item.SetString("-1");
    cases[3].integer = true, cases[3].value = -1;
    cases[4].item.SetString("abc");
    cases[5].item.SetString("1e99");
    // A floating-point item counts only if it is whole: 2.5 is refused, while 4.0 reads as 4.
    cases[6].item = 2.5;
    cases[7].item = 4.0;
    cases[7].integer = true, cases[7].value = 4;
    cases[8].item.SetString("");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Starts from a number that no case expects, so a reader that answers true without writing
        // the value fails.
        long long value = 77;
        EXPECT_EQ(ReadCompletedJobsLimit(&cases[i].item, value), cases[i].integer) << i;
        if (cases[i].integer) {
            EXPECT_EQ(value, cases[i].value) << i;
        }
    }
    long long value = 0;
    EXPECT_FALSE(ReadCompletedJobsLimit(nullptr, value));
}

TEST(CompletedJobsModel, TheFirstIdleQuestionUsesTheSameReader)
{
    // The limit is an output as well: it is filled in even when the answer is false, as the first
    // check shows with 100.
    long long limit = 0;
    // Unset: 100.
    EXPECT_FALSE(CompletedJobsExceedLimit(100, nullptr, limit));
    EXPECT_EQ(limit, 100);
    EXPECT_TRUE(CompletedJobsExceedLimit(101, nullptr, limit));
    // A restart gives the number back as text.
    LogInfo::Item three;
    three.SetString("3");
    EXPECT_TRUE(CompletedJobsExceedLimit(5, &three, limit));
    EXPECT_EQ(limit, 3);
    // The comparison is strict: 3 jobs under a limit of 3 do not exceed it, 5 do.
    EXPECT_FALSE(CompletedJobsExceedLimit(3, &three, limit));
    // Set but no integer, or negative: nothing is asked.
    for (const char* text : {"abc", "1e99", "-1"}) {
        LogInfo::Item item;
        item.SetString(text);
        // 1000 is far above the default of 100, so falling back to that default for an unusable
        // setting would answer true and fail here.
        EXPECT_FALSE(CompletedJobsExceedLimit(1000, &item, limit)) << text;
    }
}

TEST(CompletedJobsModel, NewestJobIsTheTopRowAndAJobIsListedOnce)
{
    CompletedJobsModel model;
    auto a = Job("a"), b = Job("b");
    EXPECT_TRUE(model.AddFinished(a));
    EXPECT_TRUE(model.AddFinished(b));
    // A second add of the same job is refused and does not move it to the top; a null job is
    // refused too.
    EXPECT_FALSE(model.AddFinished(a));
    EXPECT_FALSE(model.AddFinished(nullptr));
    EXPECT_EQ(Names(model), (std::vector<std::string>{"b", "a"}));
    // Rows outside the list, above or below, give null.
    EXPECT_EQ(model.GetJob(2), nullptr);
    EXPECT_EQ(model.GetJob(-1), nullptr);
    EXPECT_EQ(model.GetRowsOfJob(a->GetID()), std::vector<int>{1});
}

TEST(CompletedJobsModel, LoadedRowsAreSortedByStartTime)
{
    CompletedJobsModel model;
    auto late = Job("late", 50);
    model.AddFinished(late);
    // Four jobs go in but 3 are counted, because "late" is already listed and is skipped.
    EXPECT_EQ(model.AddLoaded({Job("mid", 20), Job("none"), Job("early", 10), late}), 3u);
    // Oldest first in the vector, so the newest is the top row; a job
    // without a start time counts as the earliest.
    EXPECT_EQ(Names(model), (std::vector<std::string>{"late", "mid", "early", "none"}));
}

TEST(CompletedJobsModel, LoadedRowsAreAnnouncedWhereTheyLand)
{
    // Each case: the rows listed before (start seconds), the loader's rows;
    // the runs of added display rows, top first.
    struct Case {
        const char* name;
        // Start seconds handed to Job. The listed ones ascend because AddFinished puts each job on
        // top of the one before.
        std::vector<int> listed, loaded;
        // Positions are display rows that already include the runs above them. With 40 and 20
        // listed, loading 10, 30 and 50 gives 50, 40, 30, 20, 10, so the new rows are 0, 2 and 4.
        std::vector<std::pair<int, int>> runs;   // position, count
    };
    const std::vector<Case> cases = {
        {"all older than the listed row", {50}, {10, 20}, {{1, 2}}},
        {"all newer", {5}, {10, 20}, {{0, 2}}},
        {"around the listed rows", {20, 40}, {10, 30, 50}, {{0, 1}, {2, 1}, {4, 1}}},
        {"into an empty list", {}, {10, 20, 30}, {{0, 3}}},
        {"nothing new", {10}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CompletedJobsModel model;
        for (int second : c.listed)
            model.AddFinished(Job("listed " + std::to_string(second), second));
        const std::vector<std::string> before = Names(model);
        std::vector<std::shared_ptr<GUIPrintJob>> loaded;
        for (int second : c.loaded)
            loaded.push_back(Job("loaded " + std::to_string(second), second));
        // Filled beforehand so that the call has to replace old contents; with nothing new, the
        // expected result is an empty list.
        std::vector<CompletedJobsModel::Inserted> inserted{{7, 7}};
        EXPECT_EQ(model.AddLoaded(loaded, &inserted), c.loaded.size());
        std::vector<std::pair<int, int>> runs;
        for (const auto& run : inserted)
            runs.emplace_back(run.position, run.count);
        EXPECT_EQ(runs, c.runs);
        // Told in this order, a view's rows that were there keep their jobs:
        // replay the insertions on the names it knew.
        std::vector<std::string> view = before;
        // Going top first keeps each position valid: 40, 20 becomes new, 40, 20, then new, 40,
        // new, 20, and position 4 is then the end.
        for (const auto& run : inserted)
            view.insert(view.begin() + run.position, static_cast<std::size_t>(run.count), "new");
        const std::vector<std::string> after = Names(model);
        ASSERT_EQ(view.size(), after.size());
        // Old rows must carry the same name in both lists, and placeholder rows must hold a job
        // whose name begins with "loaded".
        for (std::size_t row = 0; row < view.size(); ++row)
            if (view[row] != "new")
                EXPECT_EQ(view[row], after[row]) << "row " << row;
            else
                EXPECT_EQ(after[row].rfind("loaded", 0), 0u) << "row " << row;
    }
}

TEST(CompletedJobsModel, RemovalsAnswerTheRowsToReport)
{
    CompletedJobsModel model;
    for (const char* n : {"1", "2", "3", "4", "5"})
        model.AddFinished(Job(n));
    // Rows now: 5 4 3 2 1 (top first).
    auto excess = model.RemoveExcess(3);
    ASSERT_EQ(excess.jobs.size(), 2u);
    // The oldest jobs go first. They sit at the bottom, so cutting five rows to 3 removes display
    // rows 3 and 4, reported as one run.
    EXPECT_EQ(excess.jobs[0]->GetName(), "1");
    ASSERT_EQ(excess.deleted.size(), 1u);
    EXPECT_EQ(excess.deleted[0].position, 3);
    EXPECT_EQ(excess.deleted[0].count, 2);
    // A negative limit removes nothing, and neither does a limit that the list already meets.
    EXPECT_TRUE(model.RemoveExcess(-1).jobs.empty());
    EXPECT_TRUE(model.RemoveExcess(3).jobs.empty());

    auto all = model.RemoveAll();
    EXPECT_EQ(all.jobs.size(), 3u);
    ASSERT_EQ(all.deleted.size(), 1u);
    EXPECT_EQ(all.deleted[0].position, 0);
    EXPECT_EQ(all.deleted[0].count, 3);
    EXPECT_EQ(model.GetCount(), 0u);
    // An already empty list reports no run at all, rather than one with a count of zero.
    EXPECT_TRUE(model.RemoveAll().deleted.empty());
}

TEST(CompletedJobsModel, SelectedRowsGoHighestFirstAndTheNextVisibleRowIsSelected)
{
    CompletedJobsModel model;
    // Added from "7" down to "0", so that each name equals its display row.
    for (int i = 0; i < 8; ++i)
        model.AddFinished(Job(std::to_string(7 - i)));
    // Display rows 0..7 show "0".."7"; delete rows 2 and 5, rows 4 on not
    // visible but 5 (after the removal).
    auto r = model.RemoveRows({2, 5, 42}, [](int row) { return row >= 5; });
    ASSERT_EQ(r.deleted.size(), 2u);
    // Highest first, since removing row 5 leaves row 2 where it was; the other way round, the
    // second position would be off by one. Row 42 does not exist and is ignored.
    EXPECT_EQ(r.deleted[0].position, 5);
    EXPECT_EQ(r.deleted[1].position, 2);
    EXPECT_EQ(r.jobs[0]->GetName(), "5");
    EXPECT_EQ(r.jobs[1]->GetName(), "2");
    // Counted after the removal: six rows remain, and row 5, the only one the callback calls
    // visible, now holds "7".
    EXPECT_EQ(r.select, 5);
    EXPECT_EQ(Names(model), (std::vector<std::string>{"0", "1", "3", "4", "6", "7"}));
    // Nothing visible: the start row; row 0 stays the start.
    EXPECT_EQ(model.RemoveRows({0}, [](int) { return false; }).select, 0);
    // The last rows gone: nothing to select.
    auto last = model.RemoveRows({0, 1, 2, 3, 4}, nullptr);
    EXPECT_EQ(last.select, -1);
    EXPECT_EQ(model.GetCount(), 0u);
}

TEST(CompletedJobsModel, ThePrinterColumnShowsTheNickName)
{
    // The nickname differs from every string given to the base constructor, so the cell text can
    // only come from the override.
    class NamedEntry : public StaticPrinterDirectory::StaticEntry {
    public:
        NamedEntry() : StaticEntry("10.0.0.41", "KT40-0041", "Zentro", PrinterDirectory::kEthernet, "KT40") {}
        std::string GetNickName() const override { return "Front press"; }
    };
    auto job = Job("Shirt");
    job->GetJobImpl().printer = std::make_shared<NamedEntry>();
    EXPECT_EQ(JobCellText(job.get(), PrinterColumn), "Front press");
}

TEST(CompletedJobsModel, CellTextsOfAJob)
{
    auto job = Job("Shirt äö");
    // 309 seconds are 5 × 60 + 9, hence "5 min, 9 s" below.
    job->GetInfo()[Queue::Job::RunTimeKey()] = LogInfo::Duration(pt::seconds(309));
    EXPECT_EQ(JobCellText(job.get(), JobNameColumn), "Shirt äö");
    EXPECT_EQ(JobCellText(job.get(), RunTimeColumn), "5 min, 9 s");
    // No success, no ink: no cost.
    EXPECT_EQ(JobCellText(job.get(), CostColumn), "");
    EXPECT_EQ(JobCellText(job.get(), PrinterColumn), "");
    EXPECT_EQ(JobCellText(job.get(), FeedwellFolderColumn), "");
    EXPECT_EQ(JobCellText(job.get(), ThumbnailColumn), "");
    // A null job gives an empty text instead of being dereferenced.
    EXPECT_EQ(JobCellText(nullptr, JobNameColumn), "");
    // The submitted column is filled from the creation time, not the start time, which this job
    // does not have.
    job->GetInfo()[Queue::Job::CreationTimeKey()].SetTime(pt::time_from_string("2024-03-05 14:07:00"),
                                                         LogInfo::UtcZone());
    // The test environment runs in UTC and the C locale.
    EXPECT_EQ(JobCellText(job.get(), SubmittedColumn), "03/05/24 02:07 PM");
}

} // namespace

} // namespace completed_jobs_model_test

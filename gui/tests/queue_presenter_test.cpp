/*
 * Checks the decisions behind the queue window's commands (delete, clear, reprint, log, ink costs,
 * pause) without any grid. Each test fills the fields of a fake host, calls the presenter, and
 * reads either the answer or what the host recorded. The presenter sees changes made to the host
 * between calls, so one test can step through several situations. Reprinting has an order: a menu
 * fill hands out the ids, and only those ids can later be turned into a printer. The pause flag is
 * static in PrintJob and so outlives a single test.
 */
#include "gui/queue/queue_presenter.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/posix_time.hpp>
#include <gtest/gtest.h>

#include "jobs/hf_config.h"
#include "jobs/job_impl.h"
#include "jobs/log_record.h"
#include "jobsettings/printer_directory.h"
#include "printjob/gui_print_job.h"

// This file's own names: test files are compiled together in batches.
namespace queue_presenter_test {

namespace {

using namespace Velbrook;
using JobPtr = std::shared_ptr<GUIPrintJob>;

// The grids, queue and printer list as plain data; records what the
// presenter does.
class FakeHost : public QueuePresenterHost {
public:
    // The flags, row counts and selection lists are independent of each other. A test must set
    // each one it needs, and can also build odd mixes such as a selection flag with no selected
    // jobs.
    bool queuedSelected = false;
    bool completedSelected = false;
    int queuedRows = 0;
    int completedRows = 0;
    std::vector<Queue::JobPtr> queuedSelection;
    std::vector<JobPtr> completedSelection;
    std::vector<ReprintPrinter> printers;
    std::deque<Queue::JobPtr> running, waiting;
    std::vector<std::shared_ptr<Queue::HFConfig>> folders;

    // Filled in call order, so a test can compare a whole vector and check order and count at
    // once.
    std::vector<std::uint32_t> cancelled;
    std::vector<Queue::JobPtr> added;
    std::vector<std::string> errors;
    int removedSelected = 0;
    int removedAll = 0;

    bool QueuedHasSelection() override { return queuedSelected; }
    bool CompletedHasSelection() override { return completedSelected; }
    int QueuedRowCount() override { return queuedRows; }
    int CompletedRowCount() override { return completedRows; }
    std::vector<Queue::JobPtr> SelectedQueuedJobs() override { return queuedSelection; }
    std::vector<JobPtr> SelectedCompletedJobs() override { return completedSelection; }
    void RemoveSelectedCompletedJobs() override { ++removedSelected; }
    void RemoveAllCompletedJobs() override { ++removedAll; }
    void LogError(const std::string& text) override { errors.push_back(text); }
    std::vector<ReprintPrinter> GetPrinters() override { return printers; }
    void GetActiveJobs(std::deque<Queue::JobPtr>& r, std::deque<Queue::JobPtr>& w) override
    {
        r = running;
        w = waiting;
    }
    // Only notes the id. The job stays in the selection and in the running and waiting lists, so a
    // test that needs it gone must remove it itself.
    bool CancelJob(std::uint32_t id) override
    {
        cancelled.push_back(id);
        return true;
    }
    bool AddJob(const Queue::JobPtr& job) override
    {
        added.push_back(job);
        return true;
    }
    std::vector<std::shared_ptr<Queue::HFConfig>> GetHotFolders() override { return folders; }
};

// The defaults describe a printer that can be a reprint target. Connection 0 makes it a
// print-to-file printer, and each of the last two flags rules it out when false.
ReprintPrinter Printer(const std::string& id, const std::string& model, int instance, int connection = 2,
                       bool enabled = true, bool known = true)
{
    ReprintPrinter p;
    p.id = id;
    p.nickname = id + " nick";
    p.modelKey = model;
    p.instance = instance;
    p.connection = connection;
    p.enabled = enabled;
    p.knownModel = known;
    return p;
}

// A finished print job with a result and (unless the ID is empty) a
// printer entry of that ID.
JobPtr Finished(const std::string& name, Queue::Job::Result result, const std::string& printerId)
{
    auto job = std::make_shared<GUIPrintJob>();
    job->SetSelf(job);
    job->SetName(name);
    job->SetFinished(result);
    // The entry is given no model key. The tests tie a job to a model through the id in the host's
    // printer list: A1 leads to KT40, while X9 is not listed and leads to no model.
    if (!printerId.empty()) {
        job->GetJobImpl().printerID = printerId;
        job->GetJobImpl().printer =
            std::make_shared<StaticPrinterDirectory::StaticEntry>(printerId, printerId, "Zentro", 2);
    }
    return job;
}

// All records share one fixed UTC time, so a rendered log line can be compared as a whole text.
std::shared_ptr<CVLFMessage> Record(int level, const std::string& format)
{
    auto record = std::make_shared<CVLFMessage>();
    (*record)["_Level"] = level;
    (*record)["_Format"].SetString(format);
    (*record)["_Time"].SetTime(boost::posix_time::ptime(boost::gregorian::date(2024, 3, 5),
                                                        boost::posix_time::hours(9)),
                               LogInfo::UtcZone());
    return record;
}

void GiveLog(const JobPtr& job, const std::vector<std::shared_ptr<CVLFMessage>>& records)
{
    auto log = std::make_shared<Queue::Job::LogList>();
    for (const auto& r : records)
        log->push_back(r);
    job->GetImpl().SetRecordsIfEmpty(log);
}

// The host must stay declared before the presenter, which is constructed from it. The test
// framework builds a new fixture for each test, so menu ids start afresh every time.
struct QueuePresenterTest : ::testing::Test {
    FakeHost host;
    QueuePresenter presenter{host};
    void SetUp() override
    {
        // Two models, with a print-to-file printer, a disabled one and one
        // of an unknown model that never appear in a reprint menu.
        host.printers = {Printer("A1", "KT40", 4),          Printer("A2", "KT40", -7),
                         Printer("B1", "Zu7400", 5),        Printer("F1", "KT40", 1, 0),
                         Printer("D1", "KT40", 2, 2, false), Printer("U1", "KT40", 3, 2, true, false)};
    }
};

} // namespace

TEST_F(QueuePresenterTest, DeleteAndClearFollowTheSelectionAndTheRows)
{
    struct Case {
        bool queuedSelected, completedSelected;
        int queuedRows, completedRows;
        bool canDelete, canClear;
    };
    // A selection allows deleting only if its own grid has rows: in the third case the queued grid
    // is selected but has 0 rows, so the answer is no although 5 completed rows exist. Clearing
    // looks at the completed rows alone and ignores both selections.
    const Case cases[] = {
        {false, false, 3, 3, false, true}, {true, false, 2, 0, true, false}, {true, false, 0, 5, false, true},
        {false, true, 0, 4, true, true},   {false, true, 3, 0, false, false}, {true, true, 1, 0, true, false},
    };
    // The index is streamed into the message because the cases have no names; it tells which one
    // failed.
    for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        host.queuedSelected = cases[i].queuedSelected;
        host.completedSelected = cases[i].completedSelected;
        host.queuedRows = cases[i].queuedRows;
        host.completedRows = cases[i].completedRows;
        EXPECT_EQ(presenter.CanDelete(), cases[i].canDelete) << i;
        EXPECT_EQ(presenter.CanClear(), cases[i].canClear) << i;
    }
}

TEST_F(QueuePresenterTest, DeleteCancelsQueuedJobsElseRemovesCompletedRows)
{
    auto first = Finished("one", Queue::Job::Unknown, "");
    auto second = Finished("two", Queue::Job::Unknown, "");
    host.queuedSelected = true;
    host.completedSelected = true;   // the queued grid wins
    host.queuedSelection = {first, second};
    // The ids are cancelled in selection order. Both row counts are 0 here, so the command goes by
    // the selection flags and does not repeat the row test of CanDelete.
    presenter.DeleteSelectedJobs();
    EXPECT_EQ(host.cancelled, (std::vector<std::uint32_t>{first->GetID(), second->GetID()}));
    EXPECT_EQ(host.removedSelected, 0);

    host.queuedSelected = false;
    presenter.DeleteSelectedJobs();
    EXPECT_EQ(host.removedSelected, 1);
    EXPECT_EQ(host.cancelled.size(), 2u);

    // With neither grid selected the command does nothing, so the counter stays at 1.
    host.completedSelected = false;
    presenter.DeleteSelectedJobs();
    EXPECT_EQ(host.removedSelected, 1);
    // Clearing needs no selection, and it reaches the host even though the completed row count is
    // 0. Greying the command out is left to CanClear.
    presenter.ClearCompleted();
    EXPECT_EQ(host.removedAll, 1);

    // Delete and keypad Delete delete while a grid has a selection.
    EXPECT_FALSE(presenter.IsDeleteKey(127));
    // The row counts are still 0, so the key test depends on the selection flag alone.
    host.completedSelected = true;
    EXPECT_TRUE(presenter.IsDeleteKey(127));
    EXPECT_TRUE(presenter.IsDeleteKey(385));
    // A letter and Backspace (8) must not delete, even with a selection.
    EXPECT_FALSE(presenter.IsDeleteKey('d'));
    EXPECT_FALSE(presenter.IsDeleteKey(8));
}

TEST_F(QueuePresenterTest, ReprintNeedsSucceededJobsOfOneModelAndAPrinterOfIt)
{
    struct Case {
        const char* what;
        std::vector<JobPtr> jobs;
        bool selected;
        bool enabled;
    };
    // Reprint is enabled when the flag is set, the selection holds jobs that succeeded, they share
    // one model, and a printable printer of that model is listed. A1 with A2 passes, as both are
    // KT40; A1 with B1 mixes KT40 and Zu7400 and fails. The last case sets the flag with an empty
    // list, which must also give no.
    const std::vector<Case> cases = {
        {"no selection", {Finished("a", Queue::Job::Success, "A1")}, false, false},
        {"one KT40 job", {Finished("a", Queue::Job::Success, "A1")}, true, true},
        {"two KT40 jobs", {Finished("a", Queue::Job::Success, "A1"), Finished("b", Queue::Job::Success, "A2")},
         true, true},
        {"two models", {Finished("a", Queue::Job::Success, "A1"), Finished("b", Queue::Job::Success, "B1")},
         true, false},
        {"an error", {Finished("a", Queue::Job::Error, "A1")}, true, false},
        {"canceled", {Finished("a", Queue::Job::Canceled, "A1")}, true, false},
        {"no printer", {Finished("a", Queue::Job::Success, "")}, true, false},
        {"a model without a printer", {Finished("a", Queue::Job::Success, "X9")}, true, false},
        {"selection without rows", {}, true, false},
    };
    for (const Case& c : cases) {
        host.completedSelected = c.selected;
        host.completedSelection = c.jobs;
        EXPECT_EQ(presenter.CanReprint(), c.enabled) << c.what;
    }
    // Only the print-to-file printer of a model: disabled.
    host.printers = {Printer("F1", "KT40", 1, 0), Printer("A1", "Zu7400", 4, 0)};
    host.completedSelected = true;
    // The job's own printer F1 is listed as a KT40, but with connection 0 it is no target for a
    // reprint.
    host.completedSelection = {Finished("a", Queue::Job::Success, "F1")};
    EXPECT_FALSE(presenter.CanReprint());
}

TEST_F(QueuePresenterTest, ReprintMenusListPrintablePrintersOfTheSelectedModel)
{
    // Without a selection: every printable printer, ids from 30000, all new.
    auto items = presenter.FillReprintMenu();
    // Six printers are listed and three drop out: F1 for its connection, D1 because it is
    // disabled, U1 for its unknown model. The rest keep the order of the host's list and get
    // consecutive ids.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, 30000);
    EXPECT_EQ(items[0].label, "A1 nick");
    EXPECT_EQ(items[1].label, "A2 nick");
    EXPECT_EQ(items[2].label, "B1 nick");
    EXPECT_EQ(items[2].id, 30002);
    // The bind flag marks an id that no earlier fill handed out. Later fills return it as false
    // for the same id, so a caller acting on the flag connects a handler once per id.
    for (const auto& item : items)
        EXPECT_TRUE(item.bind);
    // The second item is A2, whose instance is stored as -7 and returned as 7. An id outside the
    // map gives -1, which cannot be mistaken for an absolute number.
    EXPECT_EQ(presenter.PrinterInstanceOf(30001), 7) << "the absolute instance number";
    EXPECT_EQ(presenter.PrinterInstanceOf(30003), -1);

    // A KT40 job selected: its model only; the ids are bound already.
    host.completedSelected = true;
    // The models differ on purpose: the top job decides. A2 is a KT40, so the menu holds A1 and
    // A2, and the Zu7400 job below has no influence.
    host.completedSelection = {Finished("a", Queue::Job::Success, "A2"), Finished("b", Queue::Job::Success, "B1")};
    items = presenter.FillReprintMenu();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].label, "A2 nick");
    EXPECT_FALSE(items[0].bind);
    EXPECT_FALSE(items[1].bind);
    EXPECT_EQ(presenter.GetPrinterIds().size(), 2u) << "each fill replaces the map";

    // The top job has no printer: an empty menu.
    host.completedSelection = {Finished("a", Queue::Job::Success, ""), Finished("b", Queue::Job::Success, "B1")};
    EXPECT_TRUE(presenter.FillReprintMenu().empty());
    EXPECT_TRUE(presenter.GetPrinterIds().empty());

    // A fourth printer later: only its id is new.
    host.completedSelected = false;
    // The new printer is appended, so the first three keep ids 30000 to 30002 and it gets 30003.
    // The memory of bound ids survives the empty fill just before, which cleared only the printer
    // map.
    host.printers.push_back(Printer("C1", "Zu7400", 9));
    items = presenter.FillReprintMenu();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_FALSE(items[2].bind);
    EXPECT_TRUE(items[3].bind);
    EXPECT_EQ(items[3].id, 30003);
}

TEST_F(QueuePresenterTest, AReprintOfAnotherModelLogsAnUntranslatedErrorAndQueuesNothingForThatJob)
{
    host.completedSelected = true;
    auto kt40 = Finished("kt40 shirt", Queue::Job::Success, "A1");
    auto zu = Finished("zu shirt", Queue::Job::Success, "B1");
    auto failed = Finished("failed", Queue::Job::Error, "A1");
    auto none = Finished("no printer", Queue::Job::Success, "");
    host.completedSelection = {kt40, zu, failed, none};
    presenter.FillReprintMenu();   // the top job's model: A1 (30000), A2 (30001)

    // The id resolves to A2, and the jobs are then judged one by one. This selection mixes models
    // and results, yet the matching job still goes through; the return value counts the jobs
    // queued, here 1.
    EXPECT_EQ(presenter.ReprintOn(30001), 1);
    ASSERT_EQ(host.added.size(), 1u);
    // The host receives a base class pointer, so a cast is needed to reach the print job's own
    // data. The job came from A1 and its reprint must name the chosen printer A2.
    auto reprint = std::dynamic_pointer_cast<GUIPrintJob>(host.added[0]);
    ASSERT_TRUE(reprint);
    EXPECT_EQ(reprint->GetPrinterID(), "A2");
    EXPECT_TRUE(reprint->IsReprint());
    // The Zentro job and the job without a printer: one error each; the
    // failed job is skipped silently.
    EXPECT_EQ(host.errors,
              (std::vector<std::string>{"Job was not for the same type of printer",
                                        "Job was not for the same type of printer"}));

    // An id no fill gave, and an id whose printer left the list: nothing.
    host.errors.clear();
    EXPECT_EQ(presenter.ReprintOn(30005), 0);
    // Removes A1 and A2 from the list while the id map still holds them. An id is therefore
    // checked against the printers present at the time of the call, not only against the last
    // fill.
    host.printers.erase(host.printers.begin(), host.printers.begin() + 2);
    EXPECT_EQ(presenter.ReprintOn(30000), 0);
    EXPECT_EQ(host.added.size(), 1u);
    EXPECT_TRUE(host.errors.empty());
}

TEST_F(QueuePresenterTest, LogAndInkCostsNeedExactlyOneSelectedJob)
{
    auto done = Finished("done", Queue::Job::Success, "A1");
    // A level 7 record is a debug record and does not count as a log. This job has one of each
    // kind, so the log is available but must show only the first.
    GiveLog(done, {Record(6, "Printed"), Record(7, "debug detail")});
    auto failed = Finished("failed", Queue::Job::Error, "A1");
    GiveLog(failed, {Record(3, "The printer did not answer")});
    auto debugOnly = Finished("quiet", Queue::Job::Success, "A1");
    GiveLog(debugOnly, {Record(7, "debug")});
    // One ink entry is enough to make the costs available for a succeeded job.
    done->GetJobImpl().inkUsage.Colors.push_back(InkUsage::Key("Cyan"));

    struct Case {
        const char* what;
        std::vector<JobPtr> jobs;
        bool log, inkCosts;
    };
    // Two jobs that each have a log give no log together, since both commands work on a single
    // job.
    const std::vector<Case> cases = {
        {"succeeded with ink", {done}, true, true},
        {"an error", {failed}, true, false},
        {"only DEBUG records, no ink", {debugOnly}, false, false},
        {"two jobs", {done, failed}, false, false},
    };
    host.completedSelected = true;
    for (const Case& c : cases) {
        host.completedSelection = c.jobs;
        EXPECT_EQ(presenter.CanShowLog(), c.log) << c.what;
        EXPECT_EQ(presenter.CanShowInkCosts(), c.inkCosts) << c.what;
    }
    host.completedSelection = {done};
    std::string text;
    // The translator gets the record's format text, so "Printed" comes out as "Gedruckt". The
    // expected text has one line, which also proves that the debug record was left out.
    ASSERT_TRUE(presenter.LogText([](const std::string& s) { return s == "Printed" ? "Gedruckt" : s; }, text));
    EXPECT_EQ(text, "03/05/24 09:00:00 AM:  Gedruckt\n");
    host.completedSelected = false;
    // Without a selection the call returns false, even with no translator given. The selection
    // list still holds the job, so it is the flag that decides.
    EXPECT_FALSE(presenter.LogText(nullptr, text));
    EXPECT_FALSE(presenter.CanShowLog());
}

TEST_F(QueuePresenterTest, StartPauseFlipsTheFlagAndPausesEveryGuiPrintJob)
{
    // The flag is shared by the whole process, so its value is saved here and put back at the end.
    // Keep the checks in between as EXPECT: a failing ASSERT would return early and skip the
    // restore.
    const bool before = PrintJob::IsQueuePaused();
    PrintJob::SetQueuePaused(false);
    auto running = Finished("running", Queue::Job::Unknown, "");
    // The helper has finished the job, so its state is overwritten to give one running and one
    // waiting job.
    running->GetImpl().SetState(Queue::Job::Running);
    auto waiting = Finished("waiting", Queue::Job::Unknown, "");
    waiting->GetImpl().SetState(Queue::Job::Pending);
    host.running = {running};
    host.waiting = {waiting};

    // The return value is the new state of the flag: true once the queue is paused.
    EXPECT_TRUE(presenter.ToggleQueuePause());
    EXPECT_TRUE(PrintJob::IsQueuePaused());
    EXPECT_EQ(running->GetState(), Queue::Job::Paused);
    EXPECT_EQ(waiting->GetState(), Queue::Job::Paused);
    // The texts name what the next click does, not the present state, so a paused queue offers
    // "Start queue".
    const auto paused = QueuePresenter::GetStateTexts(true);
    EXPECT_STREQ(paused.menuLabel, "&Start queue");
    EXPECT_STREQ(paused.toolLabel, "Start queue");
    EXPECT_STREQ(paused.help, "Start the processing queue");

    EXPECT_FALSE(presenter.ToggleQueuePause());
    EXPECT_FALSE(PrintJob::IsQueuePaused());
    // Each job returns to the state it had before the pause. Running and Pending must not be mixed
    // up, or a waiting job would look as if it had started.
    EXPECT_EQ(running->GetState(), Queue::Job::Running);
    EXPECT_EQ(waiting->GetState(), Queue::Job::Pending);
    const auto runs = QueuePresenter::GetStateTexts(false);
    EXPECT_STREQ(runs.menuLabel, "&Pause queue");
    EXPECT_STREQ(runs.toolLabel, "Pause queue");
    EXPECT_STREQ(runs.help, "Stop the processing queue");
    PrintJob::SetQueuePaused(before);
}

TEST_F(QueuePresenterTest, TheFeedwellCountCountsActiveFolders)
{
    EXPECT_EQ(presenter.ActiveFeedwellFolders(), 0);
    for (bool active : {true, false, true}) {
        auto folder = std::make_shared<Queue::HFConfig>();
        folder->Active = active;
        host.folders.push_back(folder);
    }
    // A null entry must be skipped without being dereferenced. Of the four entries two are active,
    // so the count is 2.
    host.folders.push_back(nullptr);
    EXPECT_EQ(presenter.ActiveFeedwellFolders(), 2);
}

} // namespace queue_presenter_test

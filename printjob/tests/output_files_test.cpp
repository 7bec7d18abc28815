// Deleting a print job's output files: only what lies in the print jobs
// folder goes, and a file a waiting job will read stays until that job is
// done.
#include "print_test_support.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "jobs/job_impl.h"

// This file's own names: test files are compiled together in batches.
namespace output_files_test {

using namespace PrintJobTest;
using Velbrook::Queue::Job;

namespace {

// Notes the ids of the jobs whose end it was told.
class FinishedIds : public Queue::Manager::Monitor {
public:
    bool HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message) override
    {
        if (message && message->job && message->type == Queue::Manager::Message::JobFinished) {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ids.insert(message->job->GetID());
        }
        return true;
    }
    bool Seen(std::uint32_t id)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ids.count(id) > 0;
    }

private:
    std::mutex m_lock;
    std::set<std::uint32_t> m_ids;
};

class OutputFiles : public PrintJobFixture {
protected:
    // A finished image job whose output files are `files`.
    std::shared_ptr<PrintJob> FinishedJob(const std::vector<fs::path>& files)
    {
        auto job = std::make_shared<PrintJob>();
        job->SetSelf(job);
        job->SetName("shirt");
        job->GetJobImpl().fileType = PrintJob::ImageFile;
        for (const fs::path& f : files)
            job->GetOutputFiles().push_back(FileManager::File(f));
        job->SetFinished(Job::Success);
        return job;
    }
    // A reprint of `source` waiting in the paused queue.
    std::shared_ptr<PrintJob> WaitingReprint(PrintJob& source)
    {
        auto reprint = std::make_shared<PrintJob>();
        reprint->SetSelf(reprint);
        source.FillReprint(*reprint, "p1");
        EXPECT_TRUE(Queue::GetManager().AddJob(reprint));
        return reprint;
    }
    // Cancels a waiting job and waits until its end is seen by a receiver
    // registered now, after the one that deletes held files: messages reach
    // receivers in the order they registered.
    void CancelAndSeeItEnd(const std::shared_ptr<PrintJob>& job)
    {
        auto& manager = Queue::GetManager();
        auto ends = std::make_shared<FinishedIds>();
        ends->SetSelf(ends);
        manager.AddReceiver(ends, 1u << Queue::Manager::Message::JobFinished);
        ASSERT_TRUE(manager.CancelJob(job->GetID()));
        EXPECT_TRUE(WaitUntil([&] { return ends->Seen(job->GetID()); }, 60));
        manager.RemoveReceiver(ends);
    }
};

// Every row runs twice: with no job reading the file, and with a reprint
// of the job waiting to read it while the job is forgotten (as "Delete job",
// "Clear all completed" and the completed-jobs limit have it forgotten); the
// file's fate is then seen once the reprint has ended. Each row is also put
// to the check itself as written: a job's file list keeps its paths
// absolute and free of "." and "..", so the check would never see those
// otherwise.
TEST_F(OutputFiles, OnlyFilesInThePrintJobsFolderAreDeleted)
{
    auto& manager = Queue::GetManager();
    manager.Start();
    PrintJob::SetQueuePaused(true);   // a reprint waits
    const fs::path jobs = dir_ / "print jobs", outside = dir_ / "outside", sibling = dir_ / "print jobs-x";
    fs::create_directories(outside);
    fs::create_directories(sibling);
    fs::create_directories(jobs / "TIFF");
    fs::create_symlink(outside, jobs / "linked");
    // "//name" is the root's folder "name" to the system.
    const auto twoSlashes = [](const fs::path& p) { return fs::path("/" + p.string()); };

    struct Case {
        const char* name;
        fs::path file;      // the output file the job names
        fs::path written;   // the file that is there (the file itself unless given)
        bool link;          // `file` is a link to `written`
        bool deleted;       // the entry at `file` goes (for a link: the link)
    };
    const std::vector<Case> cases = {
        {"print file", jobs / "shirt_20240102030405.qvp", {}, false, true},
        {"layer file", jobs / "shirt_20240102030405__white.qvp", {}, false, true},
        {"below the print jobs folder", jobs / "TIFF" / "shirt.tif", {}, false, true},
        {"elsewhere", outside / "precious.txt", {}, false, false},
        {"out through ..", jobs / ".." / "outside" / "dotdot.txt", outside / "dotdot.txt", false, false},
        {"through .. back into the folder", jobs / "TIFF" / ".." / "back.qvp", jobs / "back.qvp", false, true},
        // To the system ".." after a link leaves the folder the link leads to.
        {"up from a linked folder", jobs / "linked" / ".." / "up.txt", dir_ / "up.txt", false, false},
        {"through a linked folder", jobs / "linked" / "through.txt", outside / "through.txt", false, false},
        {"relative, elsewhere", fs::relative(outside / "relative.txt"), outside / "relative.txt", false, false},
        {"a link in the folder", jobs / "shirt_20240102030405__color.qvp", outside / "design.qvp", true, true},
        {"a sibling folder whose name begins alike", sibling / "shirt.qvp", {}, false, false},
        {"// into the folder", twoSlashes(jobs / "slashes.qvp"), jobs / "slashes.qvp", false, true},
        {"// elsewhere", twoSlashes(outside / "slashes.txt"), outside / "slashes.txt", false, false},
    };
    for (const bool reader : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reader ? ", a waiting job reads it" : ", no job reads it"));
            const fs::path written = c.written.empty() ? c.file : c.written;
            WriteText(written, "bytes");
            if (c.link && !fs::is_symlink(c.file))
                fs::create_symlink(written, c.file);
            EXPECT_EQ(IsOwnOutputFile(c.file), c.deleted);

            auto source = FinishedJob({c.file});
            ASSERT_TRUE(manager.AddJob(source));
            std::shared_ptr<PrintJob> reprint;
            if (reader)
                reprint = WaitingReprint(*source);
            ASSERT_TRUE(manager.RemoveFinishedJob(source->GetID()));
            if (reader) {
                EXPECT_TRUE(fs::exists(fs::symlink_status(c.file)));
                CancelAndSeeItEnd(reprint);
            }
            EXPECT_EQ(!fs::exists(fs::symlink_status(c.file)), c.deleted);
            if (c.link || !c.deleted) {
                EXPECT_EQ(ReadText(written), "bytes");
            }
        }
    manager.Shutdown();
}

TEST_F(OutputFiles, AFileAWaitingJobReadsStaysUntilNoSuchJobIsLeft)
{
    auto& manager = Queue::GetManager();
    manager.Start();
    PrintJob::SetQueuePaused(true);   // the reprints wait
    const fs::path white = dir_ / "print jobs" / "shirt_20240102030405__white.qvp";
    const fs::path color = dir_ / "print jobs" / "shirt_20240102030405__color.qvp";
    WriteText(white, "white layer");
    WriteText(color, "color layer");
    auto source = FinishedJob({white, color});
    ASSERT_TRUE(manager.AddJob(source));
    auto first = WaitingReprint(*source), second = WaitingReprint(*source);
    ASSERT_EQ(first->GetInputFiles().size(), 2u);

    // The source job is forgotten (as "Delete job", "Clear all completed"
    // and the completed-jobs limit have it forgotten): its files stay.
    ASSERT_TRUE(manager.RemoveFinishedJob(source->GetID()));
    EXPECT_TRUE(fs::exists(white));
    EXPECT_TRUE(fs::exists(color));

    // One reader is done, the other still waits. The end of the first is
    // seen by a receiver registered after the one that deletes held files:
    // messages reach receivers in the order they registered.
    auto ends = std::make_shared<FinishedIds>();
    ends->SetSelf(ends);
    manager.AddReceiver(ends, 1u << Queue::Manager::Message::JobFinished);
    ASSERT_TRUE(manager.CancelJob(first->GetID()));
    EXPECT_TRUE(WaitUntil([&] { return ends->Seen(first->GetID()); }, 60));
    EXPECT_TRUE(fs::exists(white));
    EXPECT_TRUE(fs::exists(color));

    // The last reader is done: the files go.
    ASSERT_TRUE(manager.CancelJob(second->GetID()));
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(white) && !fs::exists(color); }, 60));
    manager.RemoveReceiver(ends);
    manager.Shutdown();
}

// A held file is looked at again when its reader is done: a folder of the
// print jobs folder that was made a link elsewhere meanwhile leads out of
// it, and the file there stays.
TEST_F(OutputFiles, AHeldFileIsCheckedAgainBeforeItIsDeleted)
{
    auto& manager = Queue::GetManager();
    manager.Start();
    PrintJob::SetQueuePaused(true);
    const fs::path jobs = dir_ / "print jobs", outside = dir_ / "outside";
    fs::create_directories(jobs / "TIFF");
    fs::create_directories(outside);
    const fs::path file = jobs / "TIFF" / "shirt.tif";
    WriteText(file, "made here");
    auto source = FinishedJob({file});
    ASSERT_TRUE(manager.AddJob(source));
    auto reprint = WaitingReprint(*source);
    ASSERT_TRUE(manager.RemoveFinishedJob(source->GetID()));
    ASSERT_TRUE(fs::exists(file));

    // While it is held, its folder becomes a link to a folder elsewhere
    // holding a file of the same name.
    fs::remove_all(jobs / "TIFF");
    WriteText(outside / "shirt.tif", "precious");
    fs::create_symlink(outside, jobs / "TIFF");

    CancelAndSeeItEnd(reprint);
    EXPECT_EQ(ReadText(outside / "shirt.tif"), "precious");
    manager.Shutdown();
}

} // namespace

} // namespace output_files_test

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
};

TEST_F(OutputFiles, OnlyFilesInThePrintJobsFolderAreDeleted)
{
    const fs::path jobs = dir_ / "print jobs", outside = dir_ / "outside";
    fs::create_directories(outside);
    fs::create_directories(jobs / "TIFF");
    fs::create_symlink(outside, jobs / "linked");
    WriteText(outside / "target.txt", "kept");
    fs::create_symlink(outside / "target.txt", jobs / "link.qvp");

    struct Case {
        const char* name;
        fs::path file;      // the output file the job names
        fs::path written;   // the file that is there (the file itself unless given)
        bool deleted;
    };
    const std::vector<Case> cases = {
        {"print file", jobs / "shirt_20240102030405.qvp", {}, true},
        {"layer file", jobs / "shirt_20240102030405__white.qvp", {}, true},
        {"below the print jobs folder", jobs / "TIFF" / "shirt.tif", {}, true},
        {"elsewhere", outside / "precious.txt", {}, false},
        {"out through ..", jobs / ".." / "outside" / "dotdot.txt", outside / "dotdot.txt", false},
        {"through a linked folder", jobs / "linked" / "through.txt", outside / "through.txt", false},
        {"relative, elsewhere", fs::relative(outside / "relative.txt"), outside / "relative.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path written = c.written.empty() ? c.file : c.written;
        WriteText(written, "bytes");
        FinishedJob({c.file})->RemoveOutputFiles();
        EXPECT_EQ(!fs::exists(written), c.deleted);
    }
    // A link in the folder goes; what it points to stays.
    FinishedJob({jobs / "link.qvp"})->RemoveOutputFiles();
    EXPECT_FALSE(fs::exists(fs::symlink_status(jobs / "link.qvp")));
    EXPECT_EQ(ReadText(outside / "target.txt"), "kept");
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

} // namespace

} // namespace output_files_test

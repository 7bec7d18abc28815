// Feedwell folders: files that settle in a registered folder become jobs.

#include "jobs/hf_client.h"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "jobs/file_job.h"
#include "jobs/job_impl.h"
#include "queue_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace hf_client_test {

namespace fs = boost::filesystem;
using namespace Velbrook;
using namespace Velbrook::Queue;

namespace {

std::atomic<int> g_runs{0};
std::atomic<bool> g_fail{false};

class DropJob : public FileJob {
public:
    Result Run() override
    {
        ++g_runs;
        CheckPause();
        return g_fail ? Error : Success;
    }
    JobPtr Clone() override
    {
        auto job = std::make_shared<DropJob>();
        job->SetSelf(job);
        return job;
    }
    JobPtr CreateNew() override { return Clone(); }
};

// Counts the jobs added to the queue.
class AddedMonitor : public Manager::Monitor {
public:
    bool HandleMessage(Manager&, const Manager::MessagePtr& message) override
    {
        std::lock_guard<std::mutex> l(lock);
        if (message->type == Manager::Message::JobAdded)
            added.push_back(message->job);
        if (message->type == Manager::Message::JobFinished)
            finished.push_back(message->job);
        return true;
    }
    std::size_t Added()
    {
        std::lock_guard<std::mutex> l(lock);
        return added.size();
    }
    std::size_t Finished()
    {
        std::lock_guard<std::mutex> l(lock);
        return finished.size();
    }
    std::mutex lock;
    std::vector<JobPtr> added, finished;
};

class HotFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_runs = 0;
        g_fail = false;
        dir_ = fs::temp_directory_path() / fs::unique_path("hotfolder-%%%%%%%%");
        for (const char* sub : {"in", "done", "failed", "jobs"})
            fs::create_directories(dir_ / sub);
        GetManager().SetJobFolder(dir_ / "jobs", true);
        GetManager().Start();
        monitor_ = std::make_shared<AddedMonitor>();
        monitor_->SetSelf(monitor_);
        GetManager().AddReceiver(monitor_, 0xFF);
    }
    void TearDown() override
    {
        for (uint32_t id : ids_)
            GetManager().RemoveHotFolder(id);
        GetManager().Shutdown();
        GetManager().RemoveReceiver(monitor_);
        GetManager().SetJobFolder(fs::path(), false);
        boost::system::error_code ec;
        fs::remove_all(dir_, ec);
    }
    HFConfig Settings(const fs::path& root)
    {
        HFConfig c;
        c.Root = root;
        c.PollSeconds = 1;
        c.StableSeconds = 1;
        c.Name = L"test";
        c.Paths[HFConfig::Done] = FileManager::Directory(dir_ / "done");
        c.Paths[HFConfig::Failure] = FileManager::Directory(dir_ / "failed");
        c.Handling[HFConfig::Done] = HFConfig::MoveInput;
        c.Handling[HFConfig::Failure] = HFConfig::MoveInput;
        return c;
    }
    uint32_t Register(const HFConfig& c)
    {
        uint32_t id = 0;
        auto prototype = std::make_shared<DropJob>();
        prototype->SetSelf(prototype);
        EXPECT_TRUE(GetManager().AddHotFolder(id, c, prototype));
        ids_.push_back(id);
        return id;
    }
    void Drop(const fs::path& p, const std::string& text = "design")
    {
        std::ofstream(p.string(), std::ios::binary) << text;
    }
    fs::path dir_;
    std::vector<uint32_t> ids_;
    std::shared_ptr<AddedMonitor> monitor_;
};

TEST_F(HotFolderTest, DroppedFileBecomesOneJobAndMovesByResult)
{
    const uint32_t id = Register(Settings(dir_ / "in"));
    Drop(dir_ / "in" / "shirt.png");
    ASSERT_TRUE(JobTest::WaitUntil([&] { return fs::exists(dir_ / "done" / "shirt.png"); }, 30));
    EXPECT_FALSE(fs::exists(dir_ / "in" / "shirt.png"));
    ASSERT_TRUE(JobTest::WaitUntil([&] { return monitor_->Finished() >= 1; }, 30));
    // Give the watcher a few more polls: still exactly one job.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(monitor_->Added(), 1u);
    EXPECT_EQ(g_runs.load(), 1);
    auto job = std::dynamic_pointer_cast<FileJob>(monitor_->added.front());
    ASSERT_TRUE(job);
    ASSERT_TRUE(job->GetHotFolderConfig());
    EXPECT_EQ(job->GetHotFolderConfig()->Name, L"test");
    ASSERT_EQ(job->GetInputFiles().size(), 1u);
    EXPECT_EQ(job->GetInputFiles().front().GetPath(), dir_ / "done" / "shirt.png");
    // The job was saved: finished, its file holds it.
    EXPECT_TRUE(fs::exists(dir_ / "jobs" / (std::to_string(job->GetID()) + ".job")));

    std::vector<std::shared_ptr<HFConfig>> folders;
    GetManager().GetHotFolders(folders);
    ASSERT_EQ(folders.size(), 1u);
    HFConfig renamed = *folders.front();
    renamed.Name = L"renamed";
    EXPECT_TRUE(GetManager().UpdateHotFolder(id, renamed));
    GetManager().GetHotFolders(folders);
    EXPECT_EQ(folders.front()->Name, L"renamed");
}

// A job that stays waiting in the queue.
class WaitingJob : public DropJob {
public:
    bool IsReady() override { return false; }
};

TEST_F(HotFolderTest, FileOfAJobStillWaitingIsNotQueuedAgain)
{
    // As after a restart: the reloaded job still waits for its input file,
    // which lies in the folder when the watcher first lists it.
    Drop(dir_ / "in" / "again.png");
    auto waiting = std::make_shared<WaitingJob>();
    waiting->SetSelf(waiting);
    waiting->AddFile(FileManager::File(dir_ / "in" / "again.png"));
    ASSERT_TRUE(GetManager().AddJob(waiting));
    ASSERT_TRUE(JobTest::WaitUntil([&] { return monitor_->Added() == 1; }, 30));
    Register(Settings(dir_ / "in"));
    Drop(dir_ / "in" / "new.png");
    ASSERT_TRUE(JobTest::WaitUntil([&] { return fs::exists(dir_ / "done" / "new.png"); }, 30));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(monitor_->Added(), 2u);
    EXPECT_TRUE(fs::exists(dir_ / "in" / "again.png"));
}

TEST_F(HotFolderTest, TwoFoldersWithOnePrototypeGiveJobsOfTheirOwn)
{
    fs::create_directories(dir_ / "in2");
    HFConfig second = Settings(dir_ / "in2");
    second.Name = L"second";
    Register(Settings(dir_ / "in"));
    Register(second);
    Drop(dir_ / "in" / "a.png");
    Drop(dir_ / "in2" / "b.png");
    ASSERT_TRUE(JobTest::WaitUntil([&] { return monitor_->Finished() >= 2; }, 30));
    std::map<std::wstring, std::string> byFolder;
    std::lock_guard<std::mutex> l(monitor_->lock);
    for (auto& j : monitor_->added) {
        auto job = std::dynamic_pointer_cast<FileJob>(j);
        ASSERT_TRUE(job && job->GetHotFolderConfig());
        byFolder[job->GetHotFolderConfig()->Name] = job->GetInputFiles().front().GetFilename().string();
    }
    EXPECT_EQ(byFolder[L"test"], "a.png");
    EXPECT_EQ(byFolder[L"second"], "b.png");
}

TEST_F(HotFolderTest, FailedJobMovesItsInputToTheFailureFolder)
{
    g_fail = true;
    Register(Settings(dir_ / "in"));
    Drop(dir_ / "in" / "bad.png");
    ASSERT_TRUE(JobTest::WaitUntil([&] { return fs::exists(dir_ / "failed" / "bad.png"); }, 30));
    EXPECT_FALSE(fs::exists(dir_ / "in" / "bad.png"));
}

TEST_F(HotFolderTest, EmptyRootRegistersInactiveAndEmptyPrototypeIsRefused)
{
    uint32_t id = 0;
    EXPECT_FALSE(GetManager().AddHotFolder(id, Settings(dir_ / "in"), JobPtr()));
    Register(Settings(fs::path()));
    std::vector<std::shared_ptr<HFConfig>> folders;
    GetManager().GetHotFolders(folders);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_FALSE(folders.front()->Active);
    EXPECT_TRUE(GetManager().RemoveHotFolder(987654));
}

TEST_F(HotFolderTest, DisabledFolderQueuesItsFilesOnceEnabled)
{
    const uint32_t id = Register(Settings(dir_ / "in"));
    EXPECT_TRUE(GetManager().EnableHotFolder(id, false));
    Drop(dir_ / "in" / "later.png");
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(monitor_->Added(), 0u);
    EXPECT_TRUE(GetManager().EnableHotFolder(id, true));
    ASSERT_TRUE(JobTest::WaitUntil([&] { return fs::exists(dir_ / "done" / "later.png"); }, 30));
    EXPECT_EQ(monitor_->Added(), 1u);
}


// --- A file dropped again under its name --------------------------------------

// What the jobs of one folder read and did, and what the test has them do.
struct DropScript {
    std::mutex lock;
    std::condition_variable ended;
    std::vector<std::string> reads;   // the bytes each job read, in order
    int made = 0;                     // jobs the folder made
    int finished = 0;                 // jobs past their post-processing
    std::vector<Job::Result> results; // of the first runs; Success after them
    std::function<void()> whileRunning;   // by the first job, once it read its file
    std::function<void()> afterEnd;       // by the first job, after its post-processing

    bool WaitFinished(int count)
    {
        std::unique_lock<std::mutex> l(lock);
        return ended.wait_for(l, std::chrono::seconds(60), [&] { return finished >= count; });
    }
    bool WaitMade(int count)
    {
        std::unique_lock<std::mutex> l(lock);
        return ended.wait_for(l, std::chrono::seconds(60), [&] { return made >= count; });
    }
};

// Reads its file as a print job does: it notes the file it opens, reads it
// whole and keeps the bytes.
class ReadingJob : public FileJob {
public:
    explicit ReadingJob(std::shared_ptr<DropScript> script) : script_(std::move(script)) {}

    Result Run() override
    {
        CheckPause();
        const FileManager::File& file = GetInputFiles().front();
        NoteInputRead(file);
        std::ifstream in(file.GetPath().string(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        std::function<void()> hook;
        Result result = Success;
        {
            std::lock_guard<std::mutex> l(script_->lock);
            script_->reads.push_back(bytes.str());
            const std::size_t run = script_->reads.size();
            if (run == 1)
                hook.swap(script_->whileRunning);
            if (run <= script_->results.size())
                result = script_->results[run - 1];
        }
        if (hook)
            hook();
        return result;
    }
    void OnPostRun(Result result, bool aborted) override
    {
        FileJob::OnPostRun(result, aborted);
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> l(script_->lock);
            hook.swap(script_->afterEnd);
        }
        if (hook)
            hook();
        std::lock_guard<std::mutex> l(script_->lock);
        ++script_->finished;
        script_->ended.notify_all();
    }
    JobPtr Clone() override
    {
        {
            std::lock_guard<std::mutex> l(script_->lock);
            ++script_->made;
            script_->ended.notify_all();
        }
        auto job = std::make_shared<ReadingJob>(script_);
        job->SetSelf(job);
        return job;
    }
    JobPtr CreateNew() override { return Clone(); }

private:
    std::shared_ptr<DropScript> script_;
};

std::string Bytes(const fs::path& path)
{
    if (!fs::exists(path))
        return "(none)";
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The folders of one case and what its steps use.
struct DropPlace {
    fs::path in, done, failed, scratch;
    uint32_t id = 0;
    DropScript* script = nullptr;
    std::ofstream copy;   // a copy under way into the input folder

    // The operator's drop: written beside the folder, renamed into it.
    void Drop(const std::string& name, const std::string& bytes)
    {
        std::ofstream(scratch.string(), std::ios::binary) << bytes;
        fs::rename(scratch, in / name);
    }
};

TEST_F(HotFolderTest, AFileDroppedAgainUnderItsNamePrintsOnceItself)
{
    struct Case {
        const char* name;
        bool keepsDone;          // no handling for success: the input stays
        Job::Result firstResult;
        std::function<void(DropPlace&)> whileRunning, afterEnd, afterFirst;
        std::vector<std::string> reads;
        const char *inHolds, *doneHolds, *failedHolds;
    };
    const Case cases[] = {
        // The replacement that came while the job ran prints, though the
        // job still holds the path and is listed as running when the
        // replacement is reported; then it stays and is not printed again
        // (a later file under another name prints, and nothing before it).
        {"no-handling", true, Job::Success, [](DropPlace& p) { p.Drop("x.png", "second"); },
         [](DropPlace& p) { EXPECT_TRUE(p.script->WaitMade(2)); }, nullptr, {"first", "second"}, "second", "(none)",
         "(none)"},
        // Switched off while the job runs and the file replaced: the
        // replacement stays and prints once the folder is on again.
        {"switched-off", false, Job::Success,
         [this](DropPlace& p) {
             EXPECT_TRUE(GetManager().EnableHotFolder(p.id, false));
             p.Drop("x.png", "second");
         },
         nullptr,
         [this](DropPlace& p) {
             EXPECT_EQ(Bytes(p.in / "x.png"), "second");
             EXPECT_EQ(Bytes(p.done / "x.png"), "(none)");
             EXPECT_TRUE(GetManager().EnableHotFolder(p.id, true));
         },
         {"first", "second"}, "(none)", "second", "(none)"},
        // A copy over the file has begun (the file is emptied) when the job
        // ends, and ends after it: the whole copy prints once.
        {"copy-under-way", false, Job::Success,
         [](DropPlace& p) { p.copy.open((p.in / "x.png").string(), std::ios::binary | std::ios::trunc); },
         nullptr,
         [](DropPlace& p) {
             EXPECT_EQ(Bytes(p.in / "x.png"), "");
             p.copy << "second, copied whole";
             p.copy.close();
         },
         {"first", "second, copied whole"}, "(none)", "second, copied whole", "(none)"},
        // A job that fails: its file goes to the error folder, and the file
        // dropped right after it left prints.
        {"failed", false, Job::Error, nullptr, [](DropPlace& p) { p.Drop("x.png", "second"); }, nullptr,
         {"first", "second"}, "(none)", "second", "first"},
    };
    // Each case on its own: a failed assertion ends only its case.
    const auto run = [this](const Case& c) {
        DropPlace place;
        place.in = dir_ / c.name / "in";
        place.done = dir_ / c.name / "done";
        place.failed = dir_ / c.name / "failed";
        place.scratch = dir_ / c.name / "scratch.tmp";
        fs::create_directories(place.in);
        HFConfig settings = Settings(place.in);
        settings.Paths[HFConfig::Done] = FileManager::Directory(place.done);
        settings.Paths[HFConfig::Failure] = FileManager::Directory(place.failed);
        if (c.keepsDone)
            settings.Handling.erase(HFConfig::Done);
        auto script = std::make_shared<DropScript>();
        place.script = script.get();
        script->results = {c.firstResult};
        if (c.whileRunning)
            script->whileRunning = [&place, &c] { c.whileRunning(place); };
        if (c.afterEnd)
            script->afterEnd = [&place, &c] { c.afterEnd(place); };
        auto prototype = std::make_shared<ReadingJob>(script);
        prototype->SetSelf(prototype);
        ASSERT_TRUE(GetManager().AddHotFolder(place.id, settings, prototype));
        ids_.push_back(place.id);

        place.Drop("x.png", "first");
        ASSERT_TRUE(script->WaitFinished(1));
        if (c.afterFirst)
            c.afterFirst(place);
        ASSERT_TRUE(script->WaitFinished(int(c.reads.size())))
            << "reads: " << ::testing::PrintToString(script->reads);
        if (c.keepsDone) {
            // Had the kept file been reported again, its job would come
            // before this one's: both are new at the same listing or it
            // earlier, and a listing reports in the order of the paths.
            place.Drop("zz.png", "marker");
            ASSERT_TRUE(script->WaitFinished(int(c.reads.size()) + 1));
            std::lock_guard<std::mutex> l(script->lock);
            EXPECT_EQ(script->made, int(c.reads.size()) + 1);
            ASSERT_EQ(script->reads.size(), c.reads.size() + 1);
            EXPECT_EQ(script->reads.back(), "marker");
            script->reads.pop_back();
        }
        {
            std::lock_guard<std::mutex> l(script->lock);
            EXPECT_EQ(script->reads, c.reads);
        }
        EXPECT_EQ(Bytes(place.in / "x.png"), c.inHolds);
        EXPECT_EQ(Bytes(place.done / "x.png"), c.doneHolds);
        EXPECT_EQ(Bytes(place.failed / "x.png"), c.failedHolds);
        EXPECT_TRUE(GetManager().RemoveHotFolder(place.id));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c);
    }
}

} // namespace

} // namespace hf_client_test

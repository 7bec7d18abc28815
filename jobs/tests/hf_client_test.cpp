// Feedwell folders: files that settle in a registered folder become jobs.

#include "jobs/hf_client.h"

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>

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

} // namespace

} // namespace hf_client_test

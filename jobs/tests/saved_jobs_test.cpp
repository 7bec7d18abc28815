// Saved jobs and file jobs: writing, reloading and filing job files.

#include "jobs/saved_jobs.h"

#include <atomic>
#include <deque>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <boost/lexical_cast.hpp>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/replacement_file.h"
#include "jobs/file_job.h"
#include "jobs/job_file.h"
#include "jobs/job_impl.h"
#include "jobs/log_record.h"
#include "jobs/queue_impl.h"
#include "platform/child_process.h"
#include "queue_test_support.h"

// This file's own names: test files are compiled together in batches.
namespace saved_jobs_test {

namespace fs = boost::filesystem;
using namespace Velbrook;
using namespace Velbrook::Queue;

namespace {

// Shared by every StoredJob through IsReady. SetUp clears it, so jobs put in the queue stay
// waiting and a test can look at them there; TearDown sets it before it shuts the queue down.
std::atomic<bool> g_ready{false};
// Counts Run calls over all StoredJob objects together. SetUp does not reset it, so a test that
// reads it has to zero it first.
std::atomic<int> g_runs{0};

// A persistent file job that can be reloaded; it waits until released.
class StoredJob : public FileJob {
public:
    Result Run() override
    {
        ++g_runs;
        return Success;
    }
    bool IsReady() override { return g_ready.load(); }
    // Gives a blank job of the same class: no name, files or log are carried over. SetSelf hands
    // the job the shared pointer that owns it, a step that follows each make_shared of a job here.
    // A subclass that must come back from a reload as itself has to override this, as SectionJob
    // does; otherwise a plain StoredJob results.
    JobPtr CreateNew() override
    {
        auto job = std::make_shared<StoredJob>();
        job->SetSelf(job);
        return job;
    }
    JobPtr Clone() override { return CreateNew(); }
};

// The job is neither queued nor registered as a class; a test does that itself when it needs it.
// An empty name serves for prototypes and for targets of a direct Load.
std::shared_ptr<StoredJob> MakeStored(const std::string& name)
{
    auto job = std::make_shared<StoredJob>();
    job->SetSelf(job);
    job->SetName(name);
    return job;
}

// Stores the text under "_Message", the key that Messages reads back. The level decides which
// records reach a rewritten text log, so tests about that pass 5 or 7 in place of the default 6.
void LogText(Job& job, const std::string& text, int level = 6)
{
    LogInfo::Map record(level);
    record["_Message"].SetString(text);
    job.Log(record);
}

// Collects the texts in log order. Records whose "_Message" is absent or empty are skipped, so a
// record logged without such a text does not upset the exact comparisons made with the result.
std::vector<std::string> Messages(Job& job)
{
    std::vector<std::string> out;
    const Job::LogListPtr log = job.GetLog();
    for (const auto& r : *log) {
        const char* m = r->GetString(RegisteredStringA("_Message"));
        if (m && *m)
            out.push_back(m);
    }
    return out;
}

// A file that cannot be opened gives an empty string, not an error. A check that some text is
// present therefore fails on a missing file, but a check that text is absent would pass, so pair
// the latter with one that finds something.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p.string(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sorted because a directory iterator promises no order, and the callers compare whole lists. A
// missing folder gives an empty list; subfolders are listed like files, but not entered.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    if (!fs::is_directory(folder))
        return names;
    for (fs::directory_iterator it(folder), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test an empty job folder of its own, with the manager pointed at it and StoredJob
// registered. The manager and the two counters above are global, so state outlives a test unless
// TearDown or the next SetUp puts it back.
class SavedJobsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_ready = false;
        // The random part keeps tests, and test programs running at the same time, out of each
        // other's folders.
        dir_ = fs::temp_directory_path() / fs::unique_path("savedjobs-%%%%%%%%");
        fs::create_directories(dir_);
        GetManager().SetJobFolder(dir_, true);
        // A job file names its class, and loading needs a registered prototype to make the job
        // from; without this a saved StoredJob would be an unknown class and end in "_failed".
        Job::RegisterJobClass(MakeStored(""));
    }
    void TearDown() override
    {
        // Released first, so that no job is still held back by IsReady while the queue shuts down.
        // The folder is taken from the manager before it is deleted, so the manager is not left
        // pointing at a folder that is gone.
        g_ready = true;
        GetManager().Shutdown();
        GetManager().SetJobFolder(fs::path(), false);
        // The error_code form of remove_all does not throw, so a failed clean-up cannot fail a
        // test that has passed.
        boost::system::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Follows one job through three saves: before it runs, after it has finished, and once more after
// that. What changes is where the text log lives: first beside the job file, then inside it, then
// nowhere.
TEST_F(SavedJobsTest, SaveWritesTheEntriesAndTheTextLog)
{
    auto job = MakeStored("shirt");
    LogText(*job, "hello");
    LogText(*job, "debugging", 7);
    fs::path path;
    ASSERT_TRUE(Job::SaveJobFile(job, &path));
    EXPECT_EQ(path, dir_ / (std::to_string(job->GetID()) + ".job"));
    JobFile::Contents c;
    ASSERT_TRUE(JobFile::Read(path, c));
    EXPECT_EQ(c.entries.count("jobinfo"), 1u);
    EXPECT_EQ(c.entries.count("log.xml"), 1u);
    EXPECT_EQ(c.entries.count("log.txt"), 0u);
    EXPECT_NE(c.entries["jobinfo"].find("Job/_class"), std::string::npos);
    EXPECT_NE(c.entries["jobinfo"].find("FileJob/files"), std::string::npos);
    // Not yet running: the text log is rewritten from the records (up to
    // DEBUG) and stays open for new ones.
    const fs::path textLog = dir_ / (std::to_string(job->GetID()) + ".log");
    const std::string text = ReadText(textLog);
    EXPECT_NE(text.find("hello"), std::string::npos);
    EXPECT_NE(text.find("debugging"), std::string::npos);
    EXPECT_NE(text.find(":  "), std::string::npos);
    // Read back at once, with no save or close between, so a new record has to reach the file by
    // the time the Log call returns.
    LogText(*job, "later");
    EXPECT_NE(ReadText(textLog).find("later"), std::string::npos);

    // Finished: the text log moves into the job file as "log.txt".
    job->SetFinished(Job::Success);
    ASSERT_TRUE(Job::SaveJobFile(job));
    EXPECT_FALSE(fs::exists(textLog));
    ASSERT_TRUE(JobFile::Read(path, c));
    ASSERT_EQ(c.entries.count("log.txt"), 1u);
    EXPECT_NE(c.entries["log.txt"].find("later"), std::string::npos);
    // Saved again without a text log beside it: no "log.txt".
    ASSERT_TRUE(Job::SaveJobFile(job));
    // The same Contents object still held "log.txt" from the read before; the count of 0 holds
    // only if Read drops the old entries instead of adding to them.
    ASSERT_TRUE(JobFile::Read(path, c));
    EXPECT_EQ(c.entries.count("log.txt"), 0u);
}

// A pending job comes back pending. One saved as Running or Invalid cannot be taken up again, so
// it comes back finished and cancelled. Name, priority, job info and log survive in all three
// cases.
TEST_F(SavedJobsTest, LoadRestoresTheJobAndFilesItsFile)
{
    struct Case {
        Job::State saved;
        Job::State loaded;
        Job::Result result;
    };
    const Case cases[] = {
        {Job::Invalid, Job::Finished, Job::Canceled},
        {Job::Pending, Job::Pending, Job::Unknown},
        {Job::Running, Job::Finished, Job::Canceled},
    };
    for (const Case& c : cases) {
        auto job = MakeStored("case");
        job->GetImpl().SetPriority(7);
        job->GetImpl().SetState(c.saved);
        job->GetInfo()[RegisteredStringA("customer")].SetString("Ann");
        LogText(*job, "kept");
        fs::path path;
        ASSERT_TRUE(Job::SaveJobFile(job, &path));
        // The first job is still alive, so the reloaded one must get an id of its own. Loading
        // also moves the job file from the job folder to "_loaded", and the new job remembers that
        // place as its saved file.
        JobPtr back = GetManager().LoadJob(path);
        ASSERT_TRUE(back) << c.saved;
        EXPECT_NE(back->GetID(), job->GetID());
        EXPECT_EQ(back->GetName(), "case");
        EXPECT_EQ(back->GetImpl().GetStoredState(), c.loaded) << c.saved;
        EXPECT_EQ(back->GetResult(), c.result) << c.saved;
        EXPECT_EQ(back->GetPriority(), 7);
        EXPECT_STREQ(back->GetInfo().GetString(RegisteredStringA("customer")), "Ann");
        EXPECT_EQ(Messages(*back), std::vector<std::string>{"kept"});
        EXPECT_EQ(back->GetImpl().GetSavedFilePath(), dir_ / "_loaded" / path.filename());
        EXPECT_TRUE(fs::exists(dir_ / "_loaded" / path.filename()));
        EXPECT_FALSE(fs::exists(path));
    }
}

TEST_F(SavedJobsTest, FilesThatGiveNoJob)
{
    // An unknown class goes to "_failed" with its text log.
    {
        JobFile::Writer w(dir_ / "5.job");
        LogInfo::Map info;
        info[RegisteredStringA("Job/_class")].SetString("NoSuchJob");
        std::ostringstream os;
        {
            // The archive writes its closing XML tags in its destructor, so it needs this inner
            // scope: os.str() taken while it still lives would give an unfinished document.
            boost::archive::xml_oarchive oa(os);
            oa << boost::serialization::make_nvp("jobinfo", info);
        }
        w.AddBytes("jobinfo", os.str());
        ASSERT_TRUE(w.Commit());
        std::ofstream(dir_.string() + "/5.log") << "text\n";
    }
    EXPECT_FALSE(GetManager().LoadJob(dir_ / "5.job"));
    EXPECT_EQ(Names(dir_ / "_failed"), (std::vector<std::string>{"5.job", "5.log"}));

    // Only entries inside folders: deleted with its text log.
    {
        JobFile::Writer w(dir_ / "6.job");
        // The slash puts the entry inside a folder of the archive. With no top-level entry beside
        // it there is nothing that could be a job, so the file is deleted and not kept in
        // "_failed" like the one above.
        w.AddBytes("Sec/a.txt", std::string("x"));
        ASSERT_TRUE(w.Commit());
        std::ofstream(dir_.string() + "/6.log") << "text\n";
    }
    EXPECT_FALSE(GetManager().LoadJob(dir_ / "6.job"));
    EXPECT_FALSE(fs::exists(dir_ / "6.job"));
    EXPECT_FALSE(fs::exists(dir_ / "6.log"));

    // Not a ZIP archive at all.
    std::ofstream(dir_.string() + "/7.job") << "garbage";
    EXPECT_FALSE(GetManager().LoadJob(dir_ / "7.job"));
    EXPECT_TRUE(fs::exists(dir_ / "_failed" / "7.job"));
}

TEST_F(SavedJobsTest, LoadJobsRenumbersAndNeverReplacesAnUnreadFile)
{
    // Files named after the ids the reloaded jobs are about to get.
    const uint32_t next = MakeStored("probe")->GetID() + 1;
    const fs::path staging = dir_ / "staging";
    // The four jobs are saved into a separate folder first, so that their files can be moved into
    // dir_ under chosen names without meeting the files and text logs that saving makes.
    GetManager().SetJobFolder(staging, true);
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        auto job = MakeStored("job" + std::to_string(i));
        job->GetImpl().SetState(Job::Pending);
        fs::path path;
        ASSERT_TRUE(Job::SaveJobFile(job, &path));
        // The names run against the order of the jobs: with next at 11, job0 goes to 14.job, job1
        // to 13.job, job2 to 12.job and job3 to 11.job. A load that wrote a job under its new id
        // over a file not yet read would lose one of them.
        fs::rename(path, dir_ / (std::to_string(next + 3 - i) + ".job"));
        names.push_back("job" + std::to_string(i));
    }
    // A bad file goes to "_failed" and loading goes on.
    std::ofstream((dir_ / (std::to_string(next + 10) + ".job")).string()) << "bad";
    fs::remove_all(staging);

    // Four jobs count as loaded; the bad file is not counted. The manager's folder was still the
    // staging one, yet the paths checked below lie in dir_: the load saves its jobs into the
    // folder it is given.
    ASSERT_EQ(GetManager().LoadJobs(&dir_), 4);
    std::deque<JobPtr> running, pending;
    GetManager().GetJobs(&running, &pending);
    std::vector<std::string> loaded;
    for (auto& job : pending) {
        loaded.push_back(job->GetName());
        EXPECT_EQ(job->GetImpl().GetSavedFilePath(), dir_ / (std::to_string(job->GetID()) + ".job"));
        EXPECT_TRUE(fs::exists(job->GetImpl().GetSavedFilePath()));
    }
    // The check is about which jobs came back, not their order in the queue. The names were added
    // as job0 to job3 and so are sorted already.
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, names);
    EXPECT_FALSE(fs::exists(dir_ / "_loaded"));
    EXPECT_EQ(Names(dir_ / "_failed").size(), 1u);
    // Counts job files at the top level of dir_. Four means that each job has one file under its
    // new id and that no file under an old name was left as a second copy, which the next start
    // would load again.
    int jobFiles = 0;
    for (const auto& n : Names(dir_))
        jobFiles += fs::path(n).extension() == ".job";
    EXPECT_EQ(jobFiles, 4);
}

TEST_F(SavedJobsTest, LoadedFolderLeftByAnInterruptedStartIsRecovered)
{
    auto job = MakeStored("left over");
    job->GetImpl().SetState(Job::Pending);
    fs::path path;
    ASSERT_TRUE(Job::SaveJobFile(job, &path));
    fs::create_directories(dir_ / "_loaded");
    // Puts the file where a start that stopped halfway would have left it: moved to "_loaded" but
    // not yet saved under a new id. LoadJobs has to look there too, and removes the folder once it
    // is empty.
    fs::rename(path, dir_ / "_loaded" / path.filename());
    ASSERT_EQ(GetManager().LoadJobs(&dir_), 1);
    EXPECT_FALSE(fs::exists(dir_ / "_loaded"));
    std::deque<JobPtr> pending;
    GetManager().GetJobs(nullptr, &pending);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front()->GetName(), "left over");
}

// At start-up a job file holding only entries inside folders (no top-level
// entry at all) is deleted with its text log; it is neither reloaded nor
// kept in "_failed".  A file with a top-level entry that gives no job is
// kept in "_failed".
TEST_F(SavedJobsTest, StartUpDeletesJobFilesWithoutTopLevelEntries)
{
    {
        JobFile::Writer w(dir_ / "8.job");
        w.AddBytes("A/x.txt", std::string("x"));
        ASSERT_TRUE(w.Commit());
        std::ofstream(dir_.string() + "/8.log") << "text\n";
    }
    {
        JobFile::Writer w(dir_ / "9.job");
        w.AddBytes("A/x.txt", std::string("x"));
        // One top-level entry makes the difference. It is not "jobinfo", so no job comes of it,
        // but the file may hold something of use and is kept.
        w.AddBytes("stray", std::string("y"));
        ASSERT_TRUE(w.Commit());
        std::ofstream(dir_.string() + "/9.log") << "text\n";
    }
    ASSERT_EQ(GetManager().LoadJobs(&dir_), 0);
    EXPECT_FALSE(fs::exists(dir_ / "8.job"));
    EXPECT_FALSE(fs::exists(dir_ / "8.log"));
    EXPECT_FALSE(fs::exists(dir_ / "_loaded"));
    EXPECT_EQ(Names(dir_ / "_failed"), (std::vector<std::string>{"9.job", "9.log"}));
}

// Jobs still waiting when the queue shuts down (the program quits after
// "Cancel jobs?") come back cancelled at the next start and are not run. A
// Feedwell job among them is not post-processed either: its file stays in
// the input folder, where its folder finds it again.
TEST_F(SavedJobsTest, JobsWaitingAtShutdownComeBackCanceledAndAreNotRun)
{
    const fs::path in = dir_ / "FwA" / "in";
    fs::create_directories(in);
    std::ofstream((in / "fwq.png").string()) << "png";
    auto folder = std::make_shared<HFConfig>();
    folder->Name = L"FwA";
    folder->Root = in;
    // Both outcomes are set to move the input, so post-processing would take the file out of the
    // input folder whichever outcome it chose, and the checks on "done" and "failed" at the end
    // would show it.
    for (const HFConfig::PathType outcome : {HFConfig::Done, HFConfig::Failure}) {
        folder->Paths[outcome] = FileManager::Directory(dir_ / "FwA" / (outcome == HFConfig::Done ? "done" : "failed"));
        folder->Handling[outcome] = HFConfig::MoveInput;
    }
    auto designed = MakeStored("designed");
    auto dropped = MakeStored("fwq");
    dropped->SetHotFolderConfig(folder);
    dropped->AddFile(FileManager::File(in / "fwq.png"));
    for (const auto& job : {designed, dropped})
        ASSERT_TRUE(GetManager().AddJob(job, Manager::Queued));   // not ready: they wait
    // Both jobs are still waiting, as g_ready is false. The shutdown has to leave their job files
    // in dir_, since the load below has nothing else to read.
    GetManager().Shutdown();

    // From here on a job that came back pending would be free to run. Without this the two could
    // stay unrun just because they are not ready, and the test would prove nothing.
    g_ready = true;
    g_runs = 0;
    Job::RegisterJobClass(MakeStored(""));
    ASSERT_EQ(GetManager().LoadJobs(&dir_), 2);
    std::deque<JobPtr> running, pending, finished;
    GetManager().GetJobs(&running, &pending);
    EXPECT_TRUE(running.empty());
    EXPECT_TRUE(pending.empty());
    ASSERT_TRUE(GetManager().GetFinishedJobs(finished));
    // Keyed by name, because the jobs have new ids after the load and the order of the finished
    // list is not what is tested.
    std::map<std::string, JobPtr> byName;
    for (const auto& job : finished)
        byName[job->GetName()] = job;
    ASSERT_EQ(byName.size(), 2u);
    for (const char* name : {"designed", "fwq"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(byName[name]);
        EXPECT_EQ(byName[name]->GetState(), Job::Finished);
        EXPECT_EQ(byName[name]->GetResult(), Job::Canceled);
        EXPECT_FALSE(byName[name]->GetImpl().WasPostProcessCalled());
    }
    // Given time to run, neither runs; the file waits in the input folder.
    ASSERT_TRUE(GetManager().AddJob(MakeStored("after"), Manager::Queued));
    ASSERT_TRUE(JobTest::WaitUntil([] { return g_runs.load() > 0; }));
    EXPECT_EQ(g_runs.load(), 1);
    EXPECT_TRUE(fs::exists(in / "fwq.png"));
    EXPECT_FALSE(fs::exists(dir_ / "FwA" / "done"));
    EXPECT_FALSE(fs::exists(dir_ / "FwA" / "failed"));
    EXPECT_FALSE(fs::exists(dir_ / "_failed"));
}

// A file that gives no job is put aside in "_failed" under a free name: a
// file (or a text log) put aside earlier is never replaced, whether the
// start-up or a single load puts it aside, and however often the same name
// comes back (ids start again at 1 while every load fails).
TEST_F(SavedJobsTest, AFilePutAsideNeverReplacesAnother)
{
    struct Case {
        const char* what;
        std::vector<std::string> before;   // already in "_failed"
        bool withLog;                      // the new file has a text log
        bool single;                       // LoadJob instead of LoadJobs
        std::vector<std::string> after;    // "_failed" afterwards
    };
    // The expected lists are in the order of Names, where "-" sorts before ".", so 5-1.job comes
    // before 5.job. A job file and its log share one number: when just 5.log is taken, both become
    // 5-1. With 5.job and 5-1.job taken, the next free name is 5-2.job.
    const std::vector<Case> cases = {
        {"a free name", {}, true, false, {"5.job", "5.log"}},
        {"job and log taken", {"5.job", "5.log"}, true, false, {"5-1.job", "5-1.log", "5.job", "5.log"}},
        {"only the log's name taken", {"5.log"}, true, false, {"5-1.job", "5-1.log", "5.log"}},
        {"numbered names taken too", {"5.job", "5-1.job"}, false, false, {"5-1.job", "5-2.job", "5.job"}},
        {"a single load", {"5.job", "5.log"}, true, true, {"5-1.job", "5-1.log", "5.job", "5.log"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir_ / "case";
        fs::remove_all(folder);
        fs::create_directories(folder / "_failed");
        // Each earlier file holds its own name as text. The list of names alone would not reveal
        // that a file had been overwritten, but its content does.
        for (const std::string& name : c.before)
            std::ofstream((folder / "_failed" / name).string()) << "earlier " << name;
        std::ofstream((folder / "5.job").string()) << "not a job";
        if (c.withLog)
            std::ofstream((folder / "5.log").string()) << "its log";
        if (c.single)
            EXPECT_FALSE(GetManager().LoadJob(folder / "5.job"));
        else
            EXPECT_EQ(GetManager().LoadJobs(&folder), 0);
        EXPECT_EQ(Names(folder / "_failed"), c.after);
        for (const std::string& name : c.before)
            EXPECT_EQ(ReadText(folder / "_failed" / name), "earlier " + name) << name;
        EXPECT_FALSE(fs::exists(folder / "5.job"));
    }

    // Two starts that each put aside a "1.job": both are kept.
    const fs::path folder = dir_ / "twice";
    // The folder is kept between the two rounds, so "_failed" still holds the first 1.job when the
    // second one arrives. The first keeps its name and the second becomes 1-1.job, which the two
    // texts confirm.
    for (const char* text : {"first", "second"}) {
        fs::create_directories(folder);
        std::ofstream((folder / "1.job").string()) << text;
        EXPECT_EQ(GetManager().LoadJobs(&folder), 0);
    }
    EXPECT_EQ(Names(folder / "_failed"), (std::vector<std::string>{"1-1.job", "1.job"}));
    EXPECT_EQ(ReadText(folder / "_failed" / "1.job"), "first");
    EXPECT_EQ(ReadText(folder / "_failed" / "1-1.job"), "second");
    // The loads above were given other folders; the manager is pointed at dir_ again before
    // TearDown shuts the queue down.
    GetManager().SetJobFolder(dir_, true);
}

// The child half of the restart test: saves jobs, then ends the process at
// once, between two saves, without any clean-up.
TEST(SavedJobsChild, SaveThenDie)
{
    // A plain TEST without the fixture: the folder belongs to the parent, which passes it in this
    // variable and reads it afterwards. In an ordinary run the variable is not set and the test is
    // skipped.
    const char* dir = std::getenv("VELBROOK_SAVED_JOBS_CHILD");
    if (!dir)
        GTEST_SKIP() << "runs only as the child of the restart test";
    GetManager().SetJobFolder(dir, true);
    auto first = MakeStored("first");
    auto second = MakeStored("second");
    first->GetImpl().SetState(Job::Pending);
    second->GetImpl().SetState(Job::Pending);
    LogText(*first, "first record");
    LogText(*second, "second record");
    Job::SaveJobFile(first);
    Job::SaveJobFile(second);
    // Logged between two saves of the same job, so the second save has to replace the first file
    // with one holding both records.
    LogText(*first, "first again");
    Job::SaveJobFile(first);
    // Comes after the last save of this job. The parent expects it to be missing, as the log of a
    // reloaded job comes from the records in its job file.
    LogText(*second, "never saved");
    // Ends the process without destructors, exit handlers or a queue shutdown, so what the parent
    // finds is just what the saves had written by then.
    _exit(0);
}

// Runs this same program again as a child that handles SaveThenDie alone, waits for it to end,
// then loads what it left. A real second process is needed because _exit would end the test run
// itself.
TEST_F(SavedJobsTest, QueueSurvivesARestartWithEveryJobAndItsLog)
{
    Platform::ChildProcess child;
    int error = 0;
    char exe[4096];
    // readlink adds no terminating zero, so one byte of the buffer is kept back and the zero is
    // written at the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    ::setenv("VELBROOK_SAVED_JOBS_CHILD", dir_.c_str(), 1);
    // The child inherits the variable when it is started. It is unset straight after, so that
    // SaveThenDie is still skipped if it comes later in the parent's own run.
    const bool started = child.Start({exe, {"--gtest_filter=SavedJobsChild.SaveThenDie"}, ""}, error);
    ::unsetenv("VELBROOK_SAVED_JOBS_CHILD");
    ASSERT_TRUE(started) << error;
    child.CloseInput();
    int e = 0;
    // The output is read and thrown away until the child closes it; a child writing to a full pipe
    // that nobody reads would block and never exit.
    while (child.ReadOutput(std::chrono::milliseconds(200), nullptr, e) != Platform::ChildProcess::ReadClosed) {
    }
    // Starts as a failure, so a code that was never filled in cannot pass for success. A skipped
    // child would exit with 0 as well; it is the two loaded jobs below that show it did save.
    uint32_t code = 1;
    ASSERT_TRUE(child.Wait(std::chrono::seconds(30), code));
    ASSERT_EQ(code, 0u);

    ASSERT_EQ(GetManager().LoadJobs(&dir_), 2);
    std::deque<JobPtr> pending;
    GetManager().GetJobs(nullptr, &pending);
    ASSERT_EQ(pending.size(), 2u);
    std::map<std::string, JobPtr> byName;
    for (auto& j : pending)
        byName[j->GetName()] = j;
    ASSERT_EQ(byName.count("first"), 1u);
    ASSERT_EQ(byName.count("second"), 1u);
    EXPECT_EQ(Messages(*byName["first"]), (std::vector<std::string>{"first record", "first again"}));
    EXPECT_EQ(Messages(*byName["second"]), std::vector<std::string>{"second record"});
    // Each job is saved under its new id with its text log beside it.
    for (auto& j : pending) {
        const fs::path saved = dir_ / (std::to_string(j->GetID()) + ".job");
        EXPECT_TRUE(fs::exists(saved));
        const fs::path log = dir_ / (std::to_string(j->GetID()) + ".log");
        // The text sought is the job's own first record, such as "first record" for the job named
        // first, so a log written under the wrong job's id would be noticed.
        EXPECT_NE(ReadText(log).find(j->GetName() + " record"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(dir_ / "_loaded"));
}

// Remembers the sections it was loaded with.
class SectionJob : public StoredJob {
public:
    // Keeps the table before the base class reads it, so a test can see exactly how the keys of
    // the job file were split into sections.
    bool Load(const SectionTable& sections) override
    {
        loaded = sections;
        return StoredJob::Load(sections);
    }
    // Without this override the reload would make a StoredJob, and the cast to SectionJob in the
    // test would give null.
    JobPtr CreateNew() override
    {
        auto job = std::make_shared<SectionJob>();
        job->SetSelf(job);
        return job;
    }
    SectionTable loaded;
};

TEST_F(SavedJobsTest, JobInfoKeysSplitAtTheirFirstSlash)
{
    auto proto = std::make_shared<SectionJob>();
    proto->SetSelf(proto);
    EXPECT_TRUE(Job::RegisterJobClass(proto));
    EXPECT_FALSE(Job::RegisterJobClass(proto));   // once per class
    auto job = std::make_shared<SectionJob>();
    job->SetSelf(job);
    job->GetImpl().SetState(Job::Pending);
    Job::SectionTable extra;
    Job::Section a;
    // The item's key has a slash of its own. Within a section the key is taken whole, so "B/c" is
    // found under "A" and not treated as a further level.
    a.items[RegisteredStringA("B/c")].SetString("deep");
    Job::SetSection(extra, "A", a);
    EXPECT_STREQ(Job::FindSection(extra, "A").items.GetString(RegisteredStringA("B/c")), "deep");
    EXPECT_TRUE(Job::FindSection(extra, "missing").items.empty());
    // Write a file by hand with that extra section.
    fs::path path;
    // Saved once in the normal way to get a valid path; the file is then replaced by one whose
    // "jobinfo" is put together by hand.
    ASSERT_TRUE(Job::SaveJobFile(job, &path));
    {
        Job::SectionTable table;
        job->Save(table);
        LogInfo::Map flat;
        // The reverse of the split made on loading: section "Job" with key "_class" becomes the
        // flat key "Job/_class". Starting from the job's own sections keeps the file loadable, as
        // the class name has to be in it.
        for (const auto& sec : table)
            for (const auto& item : sec.second.items)
                flat[RegisteredStringA(sec.first + "/" + item.first.str())] = item.second;
        flat[RegisteredStringA("A/B/c")].SetString("deep");
        // A key with no slash becomes a section of that name holding one item with an empty key.
        // "A/B/c", in contrast, splits into section "A" and key "B/c".
        flat[RegisteredStringA("plain")].SetString("top");
        std::ostringstream os;
        {
            boost::archive::xml_oarchive oa(os);
            oa << boost::serialization::make_nvp("jobinfo", flat);
        }
        JobFile::Writer w(path);
        w.AddBytes("jobinfo", os.str());
        w.AddBytes("log.xml", std::string());
        ASSERT_TRUE(w.Commit());
    }
    auto back = std::dynamic_pointer_cast<SectionJob>(GetManager().LoadJob(path));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->loaded["A"].items.GetString(RegisteredStringA("B/c")), "deep");
    EXPECT_STREQ(back->loaded["plain"].items.GetString(RegisteredStringA("")), "top");
    EXPECT_STREQ(back->loaded["Job"].items.GetString(RegisteredStringA("_class")), "SectionJob");
}

// Lists one file of its own in its section.
class FileListingJob : public StoredJob {
public:
    // A file listed in a section is packed into the job file under the section's name and its own
    // leaf name, here "Listing/layer.bin". The section is added before the base class adds its
    // own, and the base class result is passed on.
    bool Save(SectionTable& sections) override
    {
        Section own;
        own.files.push_back(listed);
        SetSection(sections, "Listing", own);
        return StoredJob::Save(sections);
    }
    fs::path listed;
};

TEST_F(SavedJobsTest, ListedFileThatCannotBeReadFailsTheSaveAndKeepsTheEarlierFile)
{
    auto job = std::make_shared<FileListingJob>();
    job->SetSelf(job);
    job->SetName("listing");
    job->listed = dir_ / "layer.bin";
    std::ofstream(job->listed.string(), std::ios::binary) << "layer bytes";
    fs::path path;
    ASSERT_TRUE(Job::SaveJobFile(job, &path));
    std::string data;
    ASSERT_TRUE(JobFile::ReadEntry(path, "Listing/layer.bin", data));
    EXPECT_EQ(data, "layer bytes");

    // The job still lists the file, so the next save cannot gather all its parts. It has to report
    // failure and leave the job file of the first save as it was, or a good copy would be lost for
    // a worse one.
    fs::remove(job->listed);
    EXPECT_FALSE(Job::SaveJobFile(job));
    // The earlier file stands, with the entry as it was.
    ASSERT_TRUE(JobFile::ReadEntry(path, "Listing/layer.bin", data));
    EXPECT_EQ(data, "layer bytes");
    job->listed = dir_;   // a folder does not read as a file either
    EXPECT_FALSE(Job::SaveJobFile(job));
    ASSERT_TRUE(JobFile::ReadEntry(path, "Listing/layer.bin", data));
    EXPECT_EQ(data, "layer bytes");
}

// Returning true changes two things in the tests: the text log leaves out records at level 7, and
// it stays beside the job file after the job has finished instead of moving into it as "log.txt".
class RewritingJob : public StoredJob {
public:
    bool RewritesTextLog() override { return true; }
};

TEST_F(SavedJobsTest, RewrittenTextLogHoldsInformationAndBelowOnly)
{
    auto job = std::make_shared<RewritingJob>();
    job->SetSelf(job);
    LogText(*job, "notice", 5);
    LogText(*job, "debug detail", 7);
    fs::path path;
    ASSERT_TRUE(Job::SaveJobFile(job, &path));
    const fs::path textLog = dir_ / (std::to_string(job->GetID()) + ".log");
    std::string text = ReadText(textLog);
    // Found first, which also proves that the log exists; on a missing file the check for the
    // absent debug text would pass by itself.
    EXPECT_NE(text.find("notice"), std::string::npos);
    EXPECT_EQ(text.find("debug detail"), std::string::npos);
    job->SetFinished(Job::Success);
    ASSERT_TRUE(Job::SaveJobFile(job));
    EXPECT_TRUE(fs::exists(textLog));
    JobFile::Contents c;
    ASSERT_TRUE(JobFile::Read(path, c));
    EXPECT_EQ(c.entries.count("log.txt"), 0u);
}

// Works on the section table directly, with no file between. One item of a valid table is changed,
// so the exception can come from nothing but the priority, and Load is expected to let it through
// to its caller.
TEST_F(SavedJobsTest, PriorityOfLettersFailsTheLoad)
{
    auto job = MakeStored("letters");
    Job::SectionTable table;
    job->Save(table);
    table["Job"].items[RegisteredStringA("_priority")].SetString("high");
    auto fresh = MakeStored("");
    EXPECT_THROW(fresh->Load(table), boost::bad_lexical_cast);
}

// --- File jobs --------------------------------------------------------------

class ThrowingFileJob : public StoredJob {
public:
    // AddFile calls this for each file. Throwing for one name lets the test see how AddFile deals
    // with an exception from a subclass.
    Result AddFileEntry(const FileManager::File& file) override
    {
        if (file.GetFilename() == "bad.txt")
            throw std::runtime_error("refused");
        return FileJob::AddFileEntry(file);
    }
};

TEST_F(SavedJobsTest, AddFileOutcomes)
{
    auto job = std::make_shared<ThrowingFileJob>();
    job->SetSelf(job);
    // Neither file exists on disk: adding a file records its path and does not need the file. The
    // exception for bad.txt turns into the result Error, GetAddOutcome follows the latest call,
    // and the refused file does not enter the list.
    EXPECT_EQ(job->AddFile(FileManager::File(dir_ / "good.txt")), Job::Success);
    EXPECT_EQ(job->GetAddOutcome(), Job::Success);
    EXPECT_EQ(job->AddFile(FileManager::File(dir_ / "bad.txt")), Job::Error);
    EXPECT_EQ(job->GetAddOutcome(), Job::Error);
    ASSERT_EQ(job->GetInputFiles().size(), 1u);
    EXPECT_TRUE(job->GetInputFiles().front().IsHeld());
    int errors = 0;
    const Job::LogListPtr log = job->GetLog();
    for (const auto& r : *log) {
        const std::string format = r->GetString(RegisteredStringA("_Format"));
        // Looks in the message template, not the finished text: the path is a separate value of
        // the record under "file", so it can be checked exactly.
        if (format.find("threw an exception adding the file") != std::string::npos) {
            ++errors;
            EXPECT_EQ(std::string(r->GetString(RegisteredStringA("file"))), (dir_ / "bad.txt").string());
        }
    }
    EXPECT_EQ(errors, 1);
}

// Input and output files are kept as separate lists of paths, in order, and none of them has to
// exist. The inputs are marked as held again after the load, just as after AddFile.
TEST_F(SavedJobsTest, FileListsSurviveSaveAndLoad)
{
    auto job = MakeStored("files");
    job->AddFile(FileManager::File(dir_ / "in1.png"));
    job->AddFile(FileManager::File(dir_ / "in2.png"));
    job->GetOutputFiles().push_back(FileManager::File(dir_ / "out.prn"));
    job->GetImpl().SetState(Job::Pending);
    fs::path path;
    ASSERT_TRUE(Job::SaveJobFile(job, &path));
    auto back = std::dynamic_pointer_cast<FileJob>(GetManager().LoadJob(path));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetInputFiles().size(), 2u);
    EXPECT_EQ(back->GetInputFiles().front().GetPath(), dir_ / "in1.png");
    EXPECT_EQ(back->GetInputFiles().back().GetPath(), dir_ / "in2.png");
    EXPECT_TRUE(back->GetInputFiles().front().IsHeld());
    ASSERT_EQ(back->GetOutputFiles().size(), 1u);
    EXPECT_EQ(back->GetOutputFiles().front().GetPath(), dir_ / "out.prn");
}

// A Feedwell job keeps its folder's name across a save and a reload (the
// completed list names the folder after a restart); nothing else of the
// folder comes back, so the reloaded job moves no file. A job of no folder
// writes no name and loads without a folder, as a file of an older
// version does.
TEST_F(SavedJobsTest, AFeedwellJobKeepsItsFoldersNameAcrossAReload)
{
    const fs::path in = dir_ / "in";
    fs::create_directories(in);
    std::ofstream((in / "tee.png").string()) << "png";
    auto folder = std::make_shared<HFConfig>();
    // Letters outside ASCII test the conversion: the wide character 00e9 has to appear in the job
    // file as the two UTF-8 bytes c3 a9, and turn back into the same wide name on loading.
    folder->Name = L"FwA \u00e9t\u00e9";
    folder->Root = in;
    folder->Paths[HFConfig::Done] = FileManager::Directory(dir_ / "done");
    folder->Handling[HFConfig::Done] = HFConfig::MoveInput;
    auto fed = MakeStored("fed");
    fed->SetHotFolderConfig(folder);
    fed->AddFile(FileManager::File(in / "tee.png"));
    auto plain = MakeStored("plain");
    plain->AddFile(FileManager::File(in / "tee.png"));
    for (const auto& job : {fed, plain}) {
        SCOPED_TRACE(job->GetName());
        job->SetFinished(Job::Success);
        fs::path path;
        ASSERT_TRUE(Job::SaveJobFile(job, &path));
        LogInfo::Map flat;
        // Read before LoadJob, which moves the file to "_loaded" and leaves nothing at this path.
        ASSERT_TRUE(SavedJobs::ReadJobInfo(path, flat));
        const LogInfo::Item* item = flat.FindItem(RegisteredStringA("FileJob/folder_name"));
        auto back = std::dynamic_pointer_cast<FileJob>(GetManager().LoadJob(path));
        ASSERT_TRUE(back);
        if (job == fed) {
            ASSERT_TRUE(item);
            EXPECT_EQ(item->AsString().str(), "FwA \xc3\xa9t\xc3\xa9");
            ASSERT_TRUE(back->GetHotFolderConfig());
            EXPECT_TRUE(back->GetHotFolderConfig()->Name == folder->Name);
            EXPECT_TRUE(back->GetHotFolderConfig()->Paths.empty());
            EXPECT_TRUE(back->GetHotFolderConfig()->Handling.empty());
            // Saved again, it still names its folder.
            fs::path again;
            ASSERT_TRUE(Job::SaveJobFile(back, &again));
            LogInfo::Map reread;
            ASSERT_TRUE(SavedJobs::ReadJobInfo(again, reread));
            ASSERT_TRUE(reread.FindItem(RegisteredStringA("FileJob/folder_name")));
            EXPECT_EQ(reread.FindItem(RegisteredStringA("FileJob/folder_name"))->AsString().str(), "FwA \xc3\xa9t\xc3\xa9");
        } else {
            EXPECT_FALSE(item);
            EXPECT_FALSE(back->GetHotFolderConfig());
        }
        // The job was saved as a success and its folder moves inputs when done, so with the full
        // settings this call would move tee.png. With the name alone it has no handling to follow.
        // Both jobs use the same file, so a move in the first round would also show in the second.
        back->PostProcess(false);
        EXPECT_TRUE(fs::exists(in / "tee.png"));
        EXPECT_FALSE(fs::exists(dir_ / "done"));
    }
}

TEST_F(SavedJobsTest, PostProcessDisposesOfInputFilesByResult)
{
    struct Case {
        const char* name;
        Job::Result result;
        bool aborted;
        bool hasDone, hasFailure;   // handling entries present
        HFConfig::FileHandling done, failure;
        const char* endsIn;   // "in", "done", "failed" or "" (removed)
    };
    // The result picks the Done or the Failure handling, and an abort counts as a failure even
    // when the result is Success. In "no-entry" the failed folder has a path but no handling, so
    // the file stays where it is; the done handling does not stand in for it.
    const Case cases[] = {
        {"ok-move", Job::Success, false, true, true, HFConfig::MoveInput, HFConfig::MoveInput, "done"},
        {"ok-delete", Job::Success, false, true, true, HFConfig::DeleteInput, HFConfig::MoveInput, ""},
        {"err-move", Job::Error, false, true, true, HFConfig::DeleteInput, HFConfig::MoveInput, "failed"},
        {"aborted", Job::Success, true, true, true, HFConfig::MoveInput, HFConfig::MoveInput, "failed"},
        {"no-entry", Job::Error, false, true, false, HFConfig::MoveInput, HFConfig::MoveInput, "in"},
    };
    for (const Case& c : cases) {
        const fs::path in = dir_ / c.name / "in";
        fs::create_directories(in);
        std::ofstream((in / "design.png").string()) << "png";
        auto config = std::make_shared<HFConfig>();
        config->Root = in;
        config->Paths[HFConfig::Done] = FileManager::Directory(dir_ / c.name / "done");
        config->Paths[HFConfig::Failure] = FileManager::Directory(dir_ / c.name / "failed");
        if (c.hasDone)
            config->Handling[HFConfig::Done] = c.done;
        if (c.hasFailure)
            config->Handling[HFConfig::Failure] = c.failure;
        auto job = MakeStored(c.name);
        job->SetHotFolderConfig(config);
        job->AddFile(FileManager::File(in / "design.png"));
        job->SetFinished(c.result);
        job->PostProcess(c.aborted);
        EXPECT_TRUE(job->GetImpl().WasPostProcessCalled());
        // All three places are checked, so a copy left behind is noticed as well as a missing
        // file. An empty endsIn matches none of them, which means that the file must be gone.
        for (const char* place : {"in", "done", "failed"})
            EXPECT_EQ(fs::exists(dir_ / c.name / place / "design.png"), std::string(place) == c.endsIn)
                << c.name << " " << place;
    }
    // Without folder settings nothing is touched.
    std::ofstream((dir_ / "plain.png").string()) << "png";
    auto plain = MakeStored("plain");
    plain->AddFile(FileManager::File(dir_ / "plain.png"));
    plain->SetFinished(Job::Success);
    plain->PostProcess(false);
    EXPECT_TRUE(fs::exists(dir_ / "plain.png"));
    EXPECT_TRUE(plain->GetImpl().WasPostProcessCalled());
}

// The temporary file of a job file's save that was cut short (the process
// killed) is gone once the next start has listed the saved jobs: only a
// later save of the same "N.job" would remove it, and none comes (the
// saved jobs take new ids; a finished one is never saved again). What a
// save in progress holds, and whatever only looks alike, stays.
TEST_F(SavedJobsTest, TheListingAtStartRemovesWhatCutSavesOfJobFilesLeft)
{
    // An hour back, so that these files look older than the start of this program. Age is one of
    // the conditions for removal, and the New case keeps its fresh time to test it.
    const std::time_t old = std::time(nullptr) - 3600;
    const fs::path outside = dir_.parent_path() / fs::unique_path("savedjobs-outside-%%%%%%%%");
    std::ofstream(outside.string()) << "keep";
    fs::last_write_time(outside, old);
    struct Case {
        const char* leaf;
        enum Kind { File, Folder, Fifo, Link, Locked, New } kind;
        bool gone;
    };
    // A name matches when it is a dot, a job number, ".job." and six letters or digits. The number
    // must be written as an id would be: 4294967295 is the largest 32-bit id, 4294967296 is one
    // too many, and 05 has a leading zero. The last five have matching names and are kept for what
    // they are or the state they are in.
    const Case cases[] = {
        {".5.job.eqb7M9", Case::File, true},
        {".123.job.AbC123", Case::File, true},
        {".4294967295.job.zzzzzz", Case::File, true},
        {".5.job.AbC12", Case::File, false},      // five characters
        {".5.job.AbC1234", Case::File, false},    // seven
        {".5.job.AbC-12", Case::File, false},     // not of mkstemp's
        {"5.job.AbC123", Case::File, false},      // no leading dot
        {".05.job.AbC123", Case::File, false},    // no job's file name
        {".4294967296.job.AbC123", Case::File, false},
        {".x.job.AbC123", Case::File, false},
        {".5.log.AbC123", Case::File, false},     // text logs are written in place
        {".x.log.abcdef", Case::File, false},
        {".5.jobs.AbC123", Case::File, false},
        {".Old_20240102030405.qvp.AbC123", Case::File, false},   // a print file's: the scan's
        {".6.job.Dir000", Case::Folder, false},
        {".7.job.Fifo00", Case::Fifo, false},
        {".8.job.Link00", Case::Link, false},
        {".9.job.Lock00", Case::Locked, false},   // held by another save
        {".10.job.New000", Case::New, false},     // changed after the start
    };
    // The descriptors stay open until the checks are done, because closing one gives up its lock.
    std::vector<int> locks;
    for (const Case& c : cases) {
        const fs::path p = dir_ / c.leaf;
        switch (c.kind) {
        case Case::File:
        case Case::Locked:
        case Case::New:
            std::ofstream(p.string()) << "part";
            if (c.kind != Case::New)
                fs::last_write_time(p, old);
            if (c.kind == Case::Locked) {
                // flock locks belong to the open file, not the process, so the listing meets this
                // lock as a foreign one although it runs in the same process.
                locks.push_back(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
                ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
            }
            break;
        case Case::Folder:
            fs::create_directory(p);
            fs::last_write_time(p, old);
            break;
        case Case::Fifo:
            // Opening a pipe for reading normally waits for a writer, and none comes here: a
            // listing that opened every matching name without care would hang.
            ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
            fs::last_write_time(p, old);
            break;
        case Case::Link:
            // The time is not set back here, as last_write_time follows a link; its target was
            // already aged above.
            fs::create_symlink(outside, p);
            break;
        }
    }
    // A left-over of a job file's save one level down, in "_loaded".
    fs::create_directories(dir_ / "_loaded");
    const fs::path below = dir_ / "_loaded" / ".3.job.AbC123";
    std::ofstream(below.string()) << "part";
    fs::last_write_time(below, old);
    // A save in progress, begun before the start as far as its file's time
    // tells: its lock keeps it.
    ReplacementFile busy((dir_ / "11.job").string(), 0644);
    fs::last_write_time(busy.Path(), old);

    const SavedJobs::SavedJobsListing listing = SavedJobs::ListSavedJobs(GetManager(), &dir_);
    EXPECT_TRUE(listing.canLoad);
    for (const Case& c : cases) {
        boost::system::error_code ec;
        // Uses symlink_status so that the link itself is judged; a plain exists would follow it
        // and report on the file outside.
        EXPECT_EQ(fs::exists(fs::symlink_status(dir_ / c.leaf, ec)), !c.gone) << c.leaf;
    }
    // The listing clears the job folder itself and does not go down into "_loaded".
    EXPECT_TRUE(fs::exists(below));
    EXPECT_TRUE(fs::exists(busy.Path()));
    EXPECT_TRUE(fs::is_directory(dir_ / ".6.job.Dir000"));
    EXPECT_EQ(fs::status(dir_ / ".7.job.Fifo00").type(), fs::fifo_file);
    EXPECT_TRUE(fs::is_symlink(dir_ / ".8.job.Link00"));
    EXPECT_TRUE(fs::exists(outside));
    for (const int fd : locks)
        ::close(fd);
    // Lies beside dir_, not in it, so TearDown would not remove it.
    fs::remove(outside);
}

TEST_F(SavedJobsTest, PlainFileJobRunFailsAsNotImplemented)
{
    // Adds nothing to FileJob, so Run reaches the base class version, which throws logic_error: a
    // file job class has to supply its own. The clean-up job is the opposite case, one that runs
    // but is not persistent.
    class Bare : public FileJob {};
    auto job = std::make_shared<Bare>();
    job->SetSelf(job);
    EXPECT_THROW(job->Run(), std::logic_error);
    auto cleanup = MakeWorkingDirCleanupJob();
    EXPECT_FALSE(cleanup->IsPersistent());
    EXPECT_EQ(cleanup->Run(), Job::Success);
}

} // namespace

} // namespace saved_jobs_test

/*
 * Runs a real watcher on temporary folders and checks which events reach a client, in what order
 * and how soon; a second group of tests saves and loads its Config as XML. A RecordingClient
 * stores the events that arrive, and the test thread waits on it until the wanted one is there.
 * Plain sleeps serve mainly to show that something does not happen. A watch is known by its id and
 * outlives the client that made it, so the tests end theirs with Unwatch.
 */
#include "jobs/file_watcher.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

// This file's own names: test files are compiled together in batches.
namespace file_watcher_test {

namespace fs = boost::filesystem;
using Velbrook::FileWatcher::Client;
using Velbrook::FileWatcher::Config;
using Velbrook::FileWatcher::FileEvent;

namespace {

class TempDir {
public:
    TempDir()
    {
        path_ = fs::temp_directory_path() / fs::unique_path("watcher-%%%%-%%%%-%%%%");
        fs::create_directories(path_);
    }
    ~TempDir()
    {
        boost::system::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& content)
{
    std::ofstream out(path.string(), std::ios::binary);
    out << content;
}

// Keeps the events of all watch ids in one list, in order of arrival; readers pick theirs by id.
// The mutex guards the list because events come in while the test thread reads or waits.
class RecordingClient : public Client {
public:
    bool OnFileEvent(const FileEvent& event) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
        return true;
    }

    std::vector<FileEvent> Events(uint32_t id)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<FileEvent> out;
        for (const FileEvent& e : events_)
            if (e.id == id)
                out.push_back(e);
        return out;
    }

    bool Has(uint32_t id, FileEvent::Kind kind, const fs::path& path)
    {
        // Events takes the mutex itself, so Has must be called without it: one thread cannot lock
        // a std::mutex twice.
        for (const FileEvent& e : Events(id))
            if (e.kind == kind && e.path == path)
                return true;
        return false;
    }

    // Waits up to `seconds` for the event (for `count` of them).
    bool WaitFor(uint32_t id, FileEvent::Kind kind, const fs::path& path, int seconds = 30, int count = 1)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate runs with the mutex held and therefore reads events_ directly instead of
        // calling Events. It counts from the start of the record, so an event that came before the
        // call satisfies the wait at once, and waiting for a repeat needs a count of 2. After the
        // timeout the result is false.
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] {
            int seen = 0;
            for (const FileEvent& e : events_)
                seen += e.id == id && e.kind == kind && e.path == path;
            return seen >= count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<FileEvent> events_;
};

std::shared_ptr<RecordingClient> MakeClient()
{
    auto client = std::make_shared<RecordingClient>();
    // The client is given its own shared_ptr here because none exists yet while its constructor
    // runs.
    client->SetSelf(client);
    return client;
}

Config FastConfig(const fs::path& root)
{
    Config config;
    config.Root = root;
    config.PollSeconds = 1;
    config.StableSeconds = 1;
    return config;
}

} // namespace

TEST(FileWatcher, NewThenStableThenRemoved)
{
    TempDir dir;
    const fs::path file = dir.path() / "design.png";
    // The file is there before the watch begins and must still be reported as New.
    WriteFile(file, "some bytes");

    auto client = MakeClient();
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(FastConfig(dir.path()), id));
    EXPECT_NE(id, 0u);

    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, file));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, file));
    {
        std::vector<FileEvent> events = client->Events(id);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0].kind, FileEvent::New);
        EXPECT_EQ(events[1].kind, FileEvent::Stable);
    }

    fs::remove(file);
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Removed, file));
    EXPECT_TRUE(client->Unwatch(id));
    EXPECT_FALSE(client->Unwatch(id));
}

TEST(FileWatcher, StableOnlyAfterStableSeconds)
{
    TempDir dir;
    auto client = MakeClient();
    Config config = FastConfig(dir.path());
    config.StableSeconds = 3;
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(config, id));

    const fs::path file = dir.path() / "late.pdf";
    // The clock is read before the write, so the measured time can only be longer than the file's
    // real wait. The limit is 2900 ms for a stable time of 3000, which leaves 100 ms of tolerance.
    const auto written = std::chrono::steady_clock::now();
    WriteFile(file, "pdf");
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, file));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, file));
    EXPECT_GE(std::chrono::steady_clock::now() - written, std::chrono::milliseconds(2900));
    client->Unwatch(id);
}

TEST(FileWatcher, HiddenEmptySpecialEntriesAndSubfolders)
{
    TempDir dir;
    const fs::path hidden = dir.path() / ".partial";
    const fs::path empty = dir.path() / "empty.jpg";
    const fs::path fifo = dir.path() / "pipe";
    const fs::path sub = dir.path() / "sub";
    const fs::path inner = sub / "inner.png";
    // Events of one listing come in path order, as OrderWithinOneListing checks, so the zz- name
    // puts the marker behind the other entries.
    const fs::path marker = dir.path() / "zz-marker.png";
    WriteFile(hidden, "hidden");
    WriteFile(empty, "");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(sub);
    WriteFile(inner, "inner");
    WriteFile(marker, "marker");

    auto client = MakeClient();
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(FastConfig(dir.path()), id));

    // The marker settles although a FIFO sits in the folder: the FIFO is
    // never opened (opening it would block the watcher).
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, marker));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, sub));
    // Give the others time to (wrongly) settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));

    // An empty file and a subfolder are both reported as New but do not settle. What lies inside
    // the subfolder is not reported at the default Depth, which is Simple.
    EXPECT_TRUE(client->Has(id, FileEvent::New, empty));
    EXPECT_FALSE(client->Has(id, FileEvent::Stable, empty));
    EXPECT_FALSE(client->Has(id, FileEvent::Stable, sub));
    for (const FileEvent& e : client->Events(id)) {
        EXPECT_NE(e.path, hidden);
        EXPECT_NE(e.path, fifo);
        EXPECT_NE(e.path, inner);
    }

    // The hidden file goes first, so by the time the marker's Removed arrives, its own removal is
    // due as well. An entry that was never reported New must not be reported Removed either.
    fs::remove(hidden);
    fs::remove(marker);
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Removed, marker));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (const FileEvent& e : client->Events(id))
        EXPECT_NE(e.path, hidden);
    client->Unwatch(id);
}

TEST(FileWatcher, GrowingFileRestartsItsWait)
{
    TempDir dir;
    const fs::path file = dir.path() / "growing.tif";
    auto client = MakeClient();
    Config config = FastConfig(dir.path());
    config.StableSeconds = 2;
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(config, id));

    // The file grows every 600 ms. A listing can only find it stable once
    // it kept one size for the stable time; a machine so busy that the test
    // stood still that long may see it stable, so the check below holds
    // only while every step (from the start of one write to the end of the
    // next, or to the look) stayed shorter than the stable time.
    using Clock = std::chrono::steady_clock;
    const auto stable = std::chrono::seconds(config.StableSeconds);
    auto lastWrite = Clock::now();   // when the last write began
    WriteFile(file, "a");
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, file));
    bool keptPace = true;
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const auto writing = Clock::now();
        // The sizes run 2, 3, 4, 5 after the first single byte, so each write changes the size and
        // starts the wait again.
        WriteFile(file, std::string(static_cast<size_t>(i + 2), 'x'));
        // lastWrite is still the start of the previous write here, so this spans that write, the
        // sleep and the new write. Only afterwards does it move on to the new start.
        keptPace = keptPace && Clock::now() - lastWrite < stable;
        lastWrite = writing;
        const bool stableSeen = client->Has(id, FileEvent::Stable, file);
        // The clock is read after the look: if the time is still below the limit now, it was so at
        // the look as well. Once false, keptPace stays false for the rest of the test.
        keptPace = keptPace && Clock::now() - lastWrite < stable;
        if (keptPace) {
            EXPECT_FALSE(stableSeen) << "after write " << i;
        }
    }
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, file));
    // Not before the stable time since the last write began.
    if (keptPace) {
        EXPECT_GE(Clock::now() - lastWrite, stable);
    } else {
        std::cout << "[          ] the test stood still longer than the stable time: the waits are not checked\n";
    }
    client->Unwatch(id);
}

TEST(FileWatcher, OrderWithinOneListing)
{
    TempDir dir;
    // Written as b, a, c, so neither the order of creation nor its reverse gives the expected a,
    // b, c.
    WriteFile(dir.path() / "b.png", "b");
    WriteFile(dir.path() / "a.png", "a");
    WriteFile(dir.path() / "c.png", "c");
    auto client = MakeClient();
    uint32_t id = 0;
    // No file turns stable during the test, however long it takes.
    Config config = FastConfig(dir.path());
    config.StableSeconds = 3600;
    ASSERT_TRUE(client->Watch(config, id));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, dir.path() / "c.png"));
    std::vector<FileEvent> events = client->Events(id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].path, dir.path() / "a.png");
    EXPECT_EQ(events[1].path, dir.path() / "b.png");
    EXPECT_EQ(events[2].path, dir.path() / "c.png");

    // A new root: the old entries are removed before the new ones are new.
    TempDir other;
    WriteFile(other.path() / "d.png", "d");
    config.Root = other.path();
    ASSERT_TRUE(client->SetConfig(id, config));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, other.path() / "d.png"));
    events = client->Events(id);
    std::vector<FileEvent::Kind> kinds;
    // Entries 0 to 2 are the New events checked above; from 3 on come three Removed and then the
    // New of d.png. The order among the Removed ones is left open.
    for (size_t i = 3; i < events.size(); ++i)
        kinds.push_back(events[i].kind);
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds[0], FileEvent::Removed);
    EXPECT_EQ(kinds[1], FileEvent::Removed);
    EXPECT_EQ(kinds[2], FileEvent::Removed);
    EXPECT_EQ(kinds[3], FileEvent::New);
    client->Unwatch(id);
}

TEST(FileWatcher, InactiveWatchAndUnknownIds)
{
    TempDir dir;
    WriteFile(dir.path() / "a.png", "a");
    auto client = MakeClient();
    Config config = FastConfig(dir.path());
    config.Active = false;
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(config, id));
    // Longer than the poll interval of one second, so an active watch would have listed the folder
    // by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(client->Events(id).empty());

    EXPECT_TRUE(client->SetActive(id, true));
    EXPECT_TRUE(client->WaitFor(id, FileEvent::New, dir.path() / "a.png"));

    const uint32_t unknown = id + 1000;
    EXPECT_FALSE(client->Unwatch(unknown));
    EXPECT_FALSE(client->SetActive(unknown, true));
    EXPECT_FALSE(client->SetConfig(unknown, config));
    EXPECT_TRUE(client->Unwatch(id));
}

// A forgotten Stable entry: the next listing reports the name New, and
// Stable later, though the file never left the folder. Only a Stable entry
// of a watched id under its exact path is forgotten.
TEST(FileWatcher, AForgottenStableEntryIsReportedAgain)
{
    TempDir dir;
    const fs::path file = dir.path() / "again.png", empty = dir.path() / "empty.png";
    WriteFile(file, "bytes");
    WriteFile(empty, "");
    auto client = MakeClient();
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(FastConfig(dir.path()), id));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, empty));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, file));

    EXPECT_FALSE(client->ForgetStable(id, empty));   // New: an empty file never settles
    EXPECT_FALSE(client->ForgetStable(id, dir.path() / "other.png"));
    // This names the same file on disk, but the extra dot makes it a different path, and only the
    // exact path matches.
    EXPECT_FALSE(client->ForgetStable(id, dir.path() / "." / "again.png"));
    EXPECT_FALSE(client->ForgetStable(id + 1000, file));
    EXPECT_TRUE(client->ForgetStable(id, file));
    // The first call dropped the entry. It cannot be Stable again yet, since that takes a new
    // listing and then another second of stable time.
    EXPECT_FALSE(client->ForgetStable(id, file));
    // The count is 2 because the first New and Stable are still in the record and would end the
    // wait at once.
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, file, 30, 2));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, file, 30, 2));
    EXPECT_FALSE(client->Has(id, FileEvent::Removed, file));
    EXPECT_FALSE(client->Has(id, FileEvent::Stable, empty));

    EXPECT_TRUE(client->Unwatch(id));
    EXPECT_FALSE(client->ForgetStable(id, file));   // no longer watched
}

TEST(FileWatcher, MissingRootPostsNothing)
{
    TempDir dir;
    auto client = MakeClient();
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(FastConfig(dir.path() / "missing"), id));
    // Watch accepts a folder that does not exist. The sleep is longer than one poll interval, so a
    // later listing has its chance to post something too.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_TRUE(client->Events(id).empty());
    client->Unwatch(id);
}

TEST(FileWatcher, EventsOfADestroyedClientReachNoOne)
{
    TempDir dir;
    uint32_t id = 0;
    {
        // The client goes at the end of this block while its watch stays. The file is written only
        // after that, so its New event finds no receiver.
        auto client = MakeClient();
        ASSERT_TRUE(client->Watch(FastConfig(dir.path()), id));
    }
    WriteFile(dir.path() / "a.png", "a");
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    // The watch stays registered until it is removed.
    auto other = MakeClient();
    EXPECT_TRUE(other->Unwatch(id));
}

TEST(FileWatcher, IdleCpuIsNearZero)
{
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        WriteFile(dir.path() / ("f" + std::to_string(i) + ".png"), "x");
    auto client = MakeClient();
    uint32_t id = 0;
    ASSERT_TRUE(client->Watch(FastConfig(dir.path()), id));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, dir.path() / "f19.png"));

    timespec before{}, after{};
    // This clock adds up the CPU time of all threads in the process, so the watcher's own work is
    // counted; the sleeping test thread adds next to nothing.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &before);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &after);
    // The nanosecond part may be negative and the sum still holds: from 1 s 900000000 ns to 2 s
    // 100000000 ns gives 1 - 0.8 = 0.2.
    double used = (after.tv_sec - before.tv_sec) + (after.tv_nsec - before.tv_nsec) / 1e9;
    EXPECT_LT(used, 0.2) << "CPU seconds used in 2 idle seconds";
    client->Unwatch(id);
}

// --- Archive form --------------------------------------------------------

namespace {

std::string SaveXml(const Config& config)
{
    std::ostringstream out;
    {
        // The archive writes its closing tags when it is destroyed, so the block must end before
        // the text is taken.
        boost::archive::xml_oarchive ar(out);
        ar << boost::serialization::make_nvp("Watcher", config);
    }
    return out.str();
}

Config LoadXml(const std::string& text)
{
    std::istringstream in(text);
    boost::archive::xml_iarchive ar(in);
    Config config;
    // Poller is the default, so a different start value shows whether loading set the mode or left
    // it alone.
    config.Mode = Config::Notifier;
    ar >> boost::serialization::make_nvp("Watcher", config);
    return config;
}

} // namespace

TEST(FileWatcherConfig, XmlRoundTrip)
{
    Config config;
    config.Active = false;
    // The bytes c3 a9 are an accented e in UTF-8, so the path also carries a non-ASCII character
    // through the archive.
    config.Root = "/srv/feedwell/t\xc3\xa9" "st";
    config.Mode = Config::Notifier;
    config.Depth = Config::Recursive;
    config.PollSeconds = 7;
    config.StableSeconds = 12;
    std::string xml = SaveXml(config);
    EXPECT_NE(xml.find("<Mode>Notifier</Mode>"), std::string::npos);
    EXPECT_NE(xml.find("<Depth>Recursive</Depth>"), std::string::npos);
    EXPECT_NE(xml.find("version=\"1\""), std::string::npos);

    Config loaded = LoadXml(xml);
    EXPECT_EQ(loaded.Active, false);
    EXPECT_EQ(loaded.Root, config.Root);
    EXPECT_EQ(loaded.Mode, Config::Notifier);
    EXPECT_EQ(loaded.Depth, Config::Recursive);
    EXPECT_EQ(loaded.PollSeconds, 7);
    EXPECT_EQ(loaded.StableSeconds, 12);
}

TEST(FileWatcherConfig, DefaultsAndClone)
{
    Config config;
    EXPECT_TRUE(config.Active);
    EXPECT_TRUE(config.Root.empty());
    EXPECT_EQ(config.Mode, Config::Poller);
    EXPECT_EQ(config.Depth, Config::Simple);
    EXPECT_EQ(config.PollSeconds, 5);
    EXPECT_EQ(config.StableSeconds, 10);
    // Changed before cloning, so that a copy with the default of 5 would fail. The caller owns
    // what Clone returns.
    config.PollSeconds = 3;
    std::unique_ptr<Config> copy(config.Clone());
    EXPECT_EQ(copy->PollSeconds, 3);
}

TEST(FileWatcherConfig, LoadRepairsAndTolerates)
{
    struct Case {
        const char* mode;
        const char* pollSeconds;
        Config::ModeType expectedMode;   // the field starts as Notifier
        int expectedPoll;
    };
    const Case cases[] = {
        {"Poller", "5", Config::Poller, 5},
        {"Sideways", "5", Config::Notifier, 5},   // unknown text: unchanged
        {"Poller", "0", Config::Poller, 1},       // no pause: one second
        {"Poller", "-4", Config::Poller, 1},
    };
    for (const Case& c : cases) {
        Config config;
        std::string xml = SaveXml(config);
        auto replace = [&](const std::string& from, const std::string& to) {
            size_t at = xml.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            xml.replace(at, from.size(), to);
        };
        replace("<Mode>Poller</Mode>", std::string("<Mode>") + c.mode + "</Mode>");
        replace("<PollSeconds>5</PollSeconds>",
                std::string("<PollSeconds>") + c.pollSeconds + "</PollSeconds>");
        Config loaded = LoadXml(xml);
        EXPECT_EQ(loaded.Mode, c.expectedMode) << c.mode;
        EXPECT_EQ(loaded.PollSeconds, c.expectedPoll) << c.pollSeconds;
    }
}

TEST(FileWatcherConfig, VersionZeroRootIsANarrowString)
{
    Config config;
    config.Root = "/data/in";
    std::string xml = SaveXml(config);
    // A version 0 archive writes the folder as a plain string.
    size_t v = xml.find("version=\"1\"");
    ASSERT_NE(v, std::string::npos);
    // 11 is the length of the text searched for, quotes included. The closing quote in the search
    // keeps a longer number such as 19 from matching.
    xml.replace(v, 11, "version=\"0\"");
    // Searched without the closing bracket, so attributes in the tag do not matter. The replaced
    // part runs to the end of the closing tag, which is 7 characters long.
    size_t at = xml.find("<Root");
    size_t end = xml.find("</Root>");
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, end + 7 - at, "<Root>/data/old</Root>");
    Config loaded = LoadXml(xml);
    EXPECT_EQ(loaded.Root, fs::path("/data/old"));
}

TEST(FileWatcher, ShortStableTimeShortensTheNextListing)
{
    TempDir dir;
    const fs::path file = dir.path() / "quick.png";
    WriteFile(file, "quick");
    auto client = MakeClient();
    Config config = FastConfig(dir.path());
    // A wait of 600 seconds for the next listing would run past the 30 seconds of WaitFor, so the
    // Stable event must come from an earlier one.
    config.PollSeconds = 600;
    config.StableSeconds = 1;
    uint32_t id = 0;
    const auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(client->Watch(config, id));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::New, file));
    ASSERT_TRUE(client->WaitFor(id, FileEvent::Stable, file));
    // The listing after the one that saw the new file comes after the
    // stable time, not after the poll interval of ten minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(60));
    client->Unwatch(id);
}

} // namespace file_watcher_test

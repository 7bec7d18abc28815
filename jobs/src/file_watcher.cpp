// The folder watcher: one process-wide poller thread, one table of watches.
//
// Scheduling uses the steady clock, so a step of the wall clock neither
// stalls nor hurries a watch, and the thread sleeps until the earliest
// next listing of any watch (it is woken earlier when a watch is added or
// changed).  Only regular files and folders are examined: FIFOs, sockets
// and devices in a watched folder are ignored and never opened.

#include "jobs/file_watcher.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/chrono.hpp>
#include <boost/filesystem.hpp>
#include <boost/optional.hpp>
#include <boost/thread.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Velbrook {
namespace FileWatcher {

namespace fs = boost::filesystem;
using SteadyClock = boost::chrono::steady_clock;
using TimePoint = SteadyClock::time_point;

// ---------------------------------------------------------------------------
// Config

Config::~Config() = default;

Config* Config::Clone() const
{
    return new Config(*this);
}

const char* Config::ModeName(ModeType mode)
{
    return mode == Notifier ? "Notifier" : "Poller";
}

const char* Config::DepthName(DepthType depth)
{
    return depth == Recursive ? "Recursive" : "Simple";
}

void Config::ModeFromName(const std::string& name, ModeType& mode)
{
    if (name == "Poller")
        mode = Poller;
    else if (name == "Notifier")
        mode = Notifier;
}

void Config::DepthFromName(const std::string& name, DepthType& depth)
{
    if (name == "Simple")
        depth = Simple;
    else if (name == "Recursive")
        depth = Recursive;
}

// ---------------------------------------------------------------------------
// Client::Impl: the receiver that hands events to its client.

class Client::Impl : public Messaging::Receiver {
public:
    explicit Impl(Client* owner) : owner_(owner) {}

    void SetClient(const std::shared_ptr<Client>& client) { client_ = client; }

    bool Receive(const std::shared_ptr<Messaging::Sender>& /*sender*/,
                 const boost::any& message) override
    {
        const FileEvent* event = boost::any_cast<FileEvent>(&message);
        if (!event)
            return false;
        if (std::shared_ptr<Client> client = client_.lock())
            client->OnFileEvent(*event);
        return true;
    }

private:
    Client* owner_;
    std::weak_ptr<Client> client_;
};

namespace {

struct WatchedFile {
    FileEvent::Kind state = FileEvent::New;
    boost::optional<TimePoint> changedAt;
    fs::path path;
    int64_t size = -1;
};

struct WatchEntry {
    std::weak_ptr<Client::Impl> client;
    uint32_t id = 0;
    std::shared_ptr<Config> config;
    std::unordered_map<std::string, WatchedFile> files;   // by full path
    TimePoint nextPoll;
};

// Seconds from one listing to the next: never less than one, so that a
// watch can not keep the thread busy.
SteadyClock::duration IntervalOf(int32_t seconds)
{
    return boost::chrono::seconds(std::max<int32_t>(seconds, 1));
}

// Whether a regular file opens for reading.  The open does not block and
// does not follow the entry into a FIFO or device that replaced the file.
bool OpensForReading(const fs::path& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return ok;
}

// A fresh reading of one entry.
WatchedFile ReadEntry(const fs::path& path, const WatchedFile* held, TimePoint now)
{
    WatchedFile file;
    file.path = path;
    if (held) {
        file.size = held->size;
        file.changedAt = held->changedAt;
    }
    file.state = FileEvent::New;

    boost::system::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec || st.type() == fs::status_error || st.type() == fs::file_not_found)
        file.state = FileEvent::Ignored;
    else if (st.type() != fs::regular_file && st.type() != fs::directory_file)
        file.state = FileEvent::Ignored;        // FIFO, socket, device, ...

    std::string name = path.filename().string();
    if (!name.empty() && name[0] == '.')
        file.state = FileEvent::Ignored;

    if (st.type() == fs::regular_file) {
        boost::system::error_code sec;
        boost::uintmax_t size = fs::file_size(path, sec);
        if (!sec && static_cast<int64_t>(size) != file.size) {
            file.size = static_cast<int64_t>(size);
            file.changedAt = now;
        }
    }
    return file;
}

} // namespace

// ---------------------------------------------------------------------------
// Watcher: the process-wide poller.

class Watcher : public Messaging::Sender {
public:
    Watcher() = default;
    ~Watcher() override;

    static std::shared_ptr<Watcher> Get();

    bool Watch(const std::shared_ptr<Client::Impl>& client, const Config& config,
               uint32_t& id);
    bool Unwatch(uint32_t id);
    bool SetActive(uint32_t id, bool active);
    bool SetConfig(uint32_t id, const Config& config);
    bool ForgetStable(uint32_t id, const fs::path& path);

private:
    void Run();
    bool Rescan(uint32_t id, WatchEntry& entry);
    void Post(uint32_t id, FileEvent::Kind kind, const fs::path& path);
    void EnsureThread();

    boost::shared_mutex tableLock_;
    std::map<uint32_t, WatchEntry> table_;
    boost::condition_variable_any tableChanged_;

    boost::shared_mutex idLock_;
    uint32_t nextId_ = 1;

    boost::shared_mutex threadLock_;
    std::unique_ptr<boost::thread> thread_;

    std::weak_ptr<Watcher> self_;

    friend struct WatcherHolder;
};

// The process-wide pointer, released at exit by a handler registered when
// the thread starts.  After that, the client operations answer false.
struct WatcherHolder {
    std::mutex mutex;
    std::shared_ptr<Watcher> watcher;
    bool released = false;

    static WatcherHolder& Instance()
    {
        static WatcherHolder* holder = new WatcherHolder;   // never destroyed
        return *holder;
    }

    static void ReleaseAtExit()
    {
        std::shared_ptr<Watcher> watcher;
        {
            WatcherHolder& h = Instance();
            std::lock_guard<std::mutex> lock(h.mutex);
            watcher.swap(h.watcher);
            h.released = true;
        }
        // The destructor stops and joins the thread when this is the last
        // reference; a client call in progress finishes first.
    }
};

std::shared_ptr<Watcher> Watcher::Get()
{
    WatcherHolder& h = WatcherHolder::Instance();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (!h.watcher && !h.released) {
        h.watcher = std::make_shared<Watcher>();
        h.watcher->self_ = h.watcher;
    }
    return h.watcher;
}

Watcher::~Watcher()
{
    boost::unique_lock<boost::shared_mutex> lock(threadLock_);
    if (thread_) {
        thread_->interrupt();
        if (thread_->joinable() && thread_->get_id() != boost::this_thread::get_id())
            thread_->join();
        else if (thread_->joinable())
            thread_->detach();
        thread_.reset();
    }
}

void Watcher::EnsureThread()
{
    boost::upgrade_lock<boost::shared_mutex> lock(threadLock_);
    if (thread_)
        return;
    boost::upgrade_to_unique_lock<boost::shared_mutex> unique(lock);
    if (thread_)
        return;
    if (std::shared_ptr<Watcher> self = self_.lock())
        SetSelf(self);
    // The thread holds no reference of the watcher: the exit handler's
    // release ends it through the destructor.
    thread_.reset(new boost::thread([this] { Run(); }));
    static std::once_flag exitHandler;
    std::call_once(exitHandler, [] { std::atexit(&WatcherHolder::ReleaseAtExit); });
}

bool Watcher::Watch(const std::shared_ptr<Client::Impl>& client, const Config& config,
                    uint32_t& id)
{
    EnsureThread();
    {
        boost::unique_lock<boost::shared_mutex> lock(idLock_);
        id = nextId_++;
    }
    WatchEntry entry;
    entry.client = client;
    entry.id = id;
    entry.config.reset(config.Clone());
    entry.nextPoll = SteadyClock::now();
    {
        boost::unique_lock<boost::shared_mutex> lock(tableLock_);
        table_.emplace(id, std::move(entry));
        AddReceiver(client, 0xFFFFFFFFu);
    }
    tableChanged_.notify_all();
    return true;
}

bool Watcher::Unwatch(uint32_t id)
{
    boost::upgrade_lock<boost::shared_mutex> threadLock(threadLock_);
    boost::unique_lock<boost::shared_mutex> lock(tableLock_);
    return table_.erase(id) > 0;
}

bool Watcher::SetActive(uint32_t id, bool active)
{
    {
        boost::upgrade_lock<boost::shared_mutex> threadLock(threadLock_);
        boost::unique_lock<boost::shared_mutex> lock(tableLock_);
        auto it = table_.find(id);
        if (it == table_.end())
            return false;
        it->second.config->Active = active;
    }
    tableChanged_.notify_all();
    return true;
}

bool Watcher::SetConfig(uint32_t id, const Config& config)
{
    {
        boost::upgrade_lock<boost::shared_mutex> threadLock(threadLock_);
        boost::unique_lock<boost::shared_mutex> lock(tableLock_);
        auto it = table_.find(id);
        if (it == table_.end())
            return false;
        it->second.config.reset(config.Clone());
    }
    tableChanged_.notify_all();
    return true;
}

bool Watcher::ForgetStable(uint32_t id, const fs::path& path)
{
    // The pass holds the table lock for all its listings: the entry goes
    // between two passes, never during one.
    boost::upgrade_lock<boost::shared_mutex> threadLock(threadLock_);
    boost::unique_lock<boost::shared_mutex> lock(tableLock_);
    auto it = table_.find(id);
    if (it == table_.end())
        return false;
    auto file = it->second.files.find(path.string());
    if (file == it->second.files.end() || file->second.state != FileEvent::Stable)
        return false;
    it->second.files.erase(file);
    return true;
}

void Watcher::Post(uint32_t id, FileEvent::Kind kind, const fs::path& path)
{
    FileEvent event;
    event.id = id;
    event.kind = kind;
    event.path = path;
    Send(boost::any(event), 1u << static_cast<uint32_t>(kind), false);
}

void Watcher::Run()
{
    try {
        boost::unique_lock<boost::shared_mutex> lock(tableLock_);
        for (;;) {
            while (table_.empty())
                tableChanged_.wait(lock);       // interruption point

            // The earliest due time of all watches (the table is not empty).
            bool haveWake = false;
            TimePoint wake{};
            TimePoint now = SteadyClock::now();
            for (auto& item : table_) {
                WatchEntry& entry = item.second;
                if (entry.nextPoll <= now) {
                    const Config& config = *entry.config;
                    SteadyClock::duration interval = IntervalOf(config.PollSeconds);
                    if (config.Active) {
                        bool sawNew = Rescan(item.first, entry);
                        if (sawNew) {
                            bool anyNew = std::any_of(
                                entry.files.begin(), entry.files.end(),
                                [](const auto& f) { return f.second.state == FileEvent::New; });
                            if (anyNew && config.StableSeconds < config.PollSeconds)
                                interval = IntervalOf(config.StableSeconds);
                        }
                    }
                    entry.nextPoll = SteadyClock::now() + interval;
                }
                // Every watch takes part in choosing the wake-up time, also
                // those that were not due in this pass.
                if (!haveWake || entry.nextPoll < wake) {
                    wake = entry.nextPoll;
                    haveWake = true;
                }
            }

            lock.unlock();
            boost::this_thread::interruption_point();
            lock.lock();
            // Sleep until the earliest due watch; Watch, SetActive and
            // SetConfig wake the thread early.  Spurious wake-ups only lead
            // to a pass that lists nothing.
            if (haveWake && !table_.empty())
                tableChanged_.wait_until(lock, wake);   // interruption point
        }
    } catch (const boost::thread_interrupted&) {
        // Stopped at exit.
    }
}

bool Watcher::Rescan(uint32_t id, WatchEntry& entry)
{
    const fs::path root = entry.config->Root;
    boost::system::error_code ec;
    fs::file_status rootStatus = fs::status(root, ec);
    if (ec || !fs::exists(rootStatus))
        return false;
    if (!fs::is_directory(rootStatus))
        return false;

    const SteadyClock::duration stable =
        boost::chrono::seconds(std::max<int32_t>(entry.config->StableSeconds, 0));

    // List the top level first: a listing that fails half-way changes
    // nothing and posts nothing, so that no file is reported removed
    // because the folder could not be read.
    std::vector<fs::path> listed;
    {
        fs::directory_iterator it(root, ec), end;
        if (ec)
            return false;
        while (it != end) {
            listed.push_back(it->path());
            it.increment(ec);
            if (ec)
                return false;
        }
    }

    std::unordered_set<std::string> notSeen;
    notSeen.reserve(entry.files.size());
    for (const auto& f : entry.files)
        notSeen.insert(f.first);

    std::set<std::string> report;
    bool sawNew = false;

    for (const fs::path& path : listed) {
        const std::string key = path.string();
        notSeen.erase(key);
        TimePoint now = SteadyClock::now();
        auto it = entry.files.find(key);
        if (it == entry.files.end()) {
            WatchedFile reading = ReadEntry(path, nullptr, now);
            FileEvent::Kind state = reading.state;
            entry.files.emplace(key, std::move(reading));
            if (state != FileEvent::Ignored) {
                report.insert(key);
                sawNew = true;
            }
            continue;
        }
        WatchedFile& held = it->second;
        if (held.state != FileEvent::New)
            continue;                           // Stable or Ignored
        WatchedFile reading = ReadEntry(path, &held, now);
        if (reading.size != held.size) {
            held.state = reading.state;
            held.changedAt = reading.changedAt;
            held.size = reading.size;
        } else if (held.size > 0 && held.changedAt && now - *held.changedAt >= stable &&
                   reading.state == FileEvent::New && OpensForReading(path)) {
            held.state = FileEvent::Stable;
            report.insert(key);
        }
    }

    for (const std::string& key : notSeen) {
        auto it = entry.files.find(key);
        fs::path path = it->second.path;
        const bool ignored = it->second.state == FileEvent::Ignored;
        entry.files.erase(it);
        // Entries that never had an event (hidden files, FIFOs, ...) go
        // without one too.
        if (!ignored)
            Post(id, FileEvent::Removed, path);
    }
    for (const std::string& key : report) {
        const WatchedFile& file = entry.files[key];
        Post(id, file.state, file.path);
    }
    return sawNew;
}

// ---------------------------------------------------------------------------
// Client

Client::Client() : impl_(std::make_shared<Impl>(this))
{
    impl_->SetSelf(impl_);
}

Client::~Client() = default;

void Client::SetSelf(const std::shared_ptr<Client>& self)
{
    impl_->SetClient(self);
}

bool Client::Watch(const Config& config, uint32_t& id)
{
    std::shared_ptr<Watcher> watcher = Watcher::Get();
    if (!watcher)
        return false;
    return watcher->Watch(impl_, config, id);
}

bool Client::Unwatch(uint32_t id)
{
    std::shared_ptr<Watcher> watcher = Watcher::Get();
    return watcher && watcher->Unwatch(id);
}

bool Client::SetActive(uint32_t id, bool active)
{
    std::shared_ptr<Watcher> watcher = Watcher::Get();
    return watcher && watcher->SetActive(id, active);
}

bool Client::SetConfig(uint32_t id, const Config& config)
{
    std::shared_ptr<Watcher> watcher = Watcher::Get();
    return watcher && watcher->SetConfig(id, config);
}

bool Client::ForgetStable(uint32_t id, const fs::path& path)
{
    std::shared_ptr<Watcher> watcher = Watcher::Get();
    return watcher && watcher->ForgetStable(id, path);
}

} // namespace FileWatcher
} // namespace Velbrook

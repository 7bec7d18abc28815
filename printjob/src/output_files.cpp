// Deleting a print job's output files: only files the program made for its
// jobs (those in the print jobs folder) are ever deleted, and a file that a
// running or waiting job will still read (a reprint's input) is held back
// until no such job is left.
#include "printjob/print_job.h"

#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <boost/filesystem.hpp>

#include "core/paths.h"
#include "jobs/file_job.h"
#include "jobs/queue_manager.h"

namespace Velbrook {

namespace fs = boost::filesystem;

namespace {

// A path as two jobs' file lists are compared: absolute, with the links of
// its existing part resolved.
std::string ComparablePath(const fs::path& path)
{
    boost::system::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec)
        return path.lexically_normal().string();
    const fs::path resolved = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal().string() : resolved.string();
}

// The files that the running and the waiting jobs will read.
std::set<std::string> FilesJobsWillRead()
{
    std::set<std::string> files;
    std::deque<Queue::JobPtr> running, waiting;
    if (!Queue::GetManager().GetJobs(&running, &waiting))
        return files;
    for (const auto* list : {&running, &waiting})
        for (const Queue::JobPtr& job : *list)
            if (auto* fileJob = dynamic_cast<Queue::FileJob*>(job.get()))
                for (const FileManager::File& file : fileJob->GetInputFiles())
                    files.insert(ComparablePath(file.GetPath()));
    return files;
}

// Output files held back, by their comparable path; each was found in the
// print jobs folder when it was held.
std::mutex g_heldLock;
std::set<std::string> g_held;

// Deletes the held files that no running or waiting job reads any more.
void DeleteReleasedFiles()
{
    std::set<std::string> held;
    {
        std::lock_guard<std::mutex> lock(g_heldLock);
        held = g_held;
    }
    if (held.empty())
        return;
    const std::set<std::string> reading = FilesJobsWillRead();
    for (const std::string& path : held) {
        if (reading.count(path))
            continue;
        boost::system::error_code ec;
        fs::remove(path, ec);
        std::lock_guard<std::mutex> lock(g_heldLock);
        g_held.erase(path);
    }
}

// Looks at the held files again whenever a job is done.
class HeldFilesWatcher : public Queue::Manager::Monitor {
public:
    bool HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message) override
    {
        if (message && message->type == Queue::Manager::Message::JobFinished)
            DeleteReleasedFiles();
        return true;
    }
};

void WatchForReleasedFiles()
{
    // Kept for the life of the process (never destroyed at exit, while the
    // delivery thread may still call it).
    static const std::shared_ptr<HeldFilesWatcher>* watcher = [] {
        auto* made = new std::shared_ptr<HeldFilesWatcher>(std::make_shared<HeldFilesWatcher>());
        (*made)->SetSelf(*made);
        return made;
    }();
    // Registered once; a second call keeps the registration.
    Queue::GetManager().AddReceiver(*watcher, 1u << Queue::Manager::Message::JobFinished);
}

} // namespace

bool IsOwnOutputFile(const fs::path& file)
{
    return FileLiesInFolder(file, GetPrintJobsDirectory());
}

void PrintJob::RemoveOutputFiles()
{
    bool asked = false, held = false;
    std::set<std::string> reading;
    for (const auto& file : outputFiles_) {
        // A path elsewhere (an edited job file may name any) is never the
        // program's to delete.
        if (!IsOwnOutputFile(file.GetPath()))
            continue;
        if (!asked) {
            reading = FilesJobsWillRead();
            asked = true;
        }
        const std::string path = ComparablePath(file.GetPath());
        if (reading.count(path)) {
            std::lock_guard<std::mutex> lock(g_heldLock);
            g_held.insert(path);
            held = true;
            continue;
        }
        boost::system::error_code ec;
        fs::remove(file.GetPath(), ec);
    }
    if (held) {
        WatchForReleasedFiles();
        // The reading job may have ended between the look and the hold.
        DeleteReleasedFiles();
    }
}

} // namespace Velbrook

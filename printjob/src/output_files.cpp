// Deleting a print job's output files: only files the program made for its
// jobs (those in the print jobs folder) are ever deleted, and a file that a
// running or waiting job will still read (a reprint's input) is held back
// until no such job is left. A file is deleted by the name the job gives it:
// a link is removed, never what it points to.
//
// A job names its layer files in its saved file once it has claimed them
// (ClaimLayerFiles); when that save was cut short (the program killed), the
// job comes back naming only its reservation of the name, and the layer
// files it had just made under that name stay empty. Those go with the job
// (no other job is given a name whose layer files are there), unless
// another job of the queue names a file of that name: one rebuilt from
// them, a reprint that reads them. A layer file with bytes is never taken
// for one: the claim moved to another name, as it does when a file of
// another job has the reserved one, and is left to the start's scan of old
// print files. A job that names any layer file takes none but those.
#include "printjob/print_job.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/paths.h"
#include "jobs/file_job.h"
#include "jobs/queue_manager.h"

namespace Velbrook {

namespace fs = boost::filesystem;

namespace {

// The path as the system reads it. To the system any run of slashes at the
// start of a path is the root; the path library takes "//name" for a
// network name, which would then neither match the print jobs folder nor
// take ".." as the system does.
fs::path FromRoot(const fs::path& path)
{
    const std::string& text = path.string();
    if (text.size() < 2 || text[0] != '/' || text[1] != '/')
        return path;
    const std::string::size_type first = text.find_first_not_of('/');
    return first == std::string::npos ? fs::path("/") : fs::path(text.substr(first - 1));
}

// A path as two jobs' file lists are compared: absolute, with the links of
// its existing part resolved. Only ever compared, never deleted: for a link
// it names what the link points to.
std::string ComparablePath(const fs::path& path)
{
    const fs::path rooted = FromRoot(path);
    boost::system::error_code ec;
    const fs::path absolute = fs::absolute(rooted, ec);
    if (ec)
        return rooted.lexically_normal().string();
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

// Output files held back, by the path their job named; each was found in
// the print jobs folder when it was held, and is looked at again before it
// is deleted.
std::mutex g_heldLock;
std::set<std::string> g_held;

// Deletes the file a job named when it is the program's: the path itself
// (a link there goes, what it points to stays).
void RemoveOwnFile(const fs::path& named)
{
    if (!IsOwnOutputFile(named))
        return;
    boost::system::error_code ec;
    fs::remove(named, ec);
}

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
    for (const std::string& named : held) {
        if (reading.count(ComparablePath(named)))
            continue;
        // The folders may have changed since the file was held.
        RemoveOwnFile(named);
        std::lock_guard<std::mutex> lock(g_heldLock);
        g_held.erase(named);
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

// The layer files of the reservations among `outputs` that are there as
// empty regular files, when `outputs` names no layer file; none of a
// reservation that another job than `self` (running, waiting or finished)
// names, or one of whose layer files it names.
std::vector<fs::path> UnnamedLayerFiles(const PrintJob::FileList& outputs, const Queue::Job* self)
{
    for (const auto& file : outputs)
        if (LayerFromFileName(file.GetPath()) != PrintJob::NoLayer)
            return {};
    // Each reservation with its layer files, and those of them there.
    std::vector<std::pair<std::vector<fs::path>, std::vector<fs::path>>> claims;
    for (const auto& file : outputs) {
        const fs::path reserved = file.GetPath();
        if (!IsOwnOutputFile(reserved))
            continue;
        std::vector<fs::path> family{reserved}, unnamed;
        for (const fs::path& layer : LayerFilesOfReservation(reserved)) {
            family.push_back(layer);
            boost::system::error_code ec, sizeError;
            if (fs::is_regular_file(fs::symlink_status(layer, ec)) && fs::file_size(layer, sizeError) == 0 &&
                !sizeError)
                unnamed.push_back(layer);
        }
        if (!unnamed.empty())
            claims.emplace_back(std::move(family), std::move(unnamed));
    }
    if (claims.empty())
        return {};
    std::set<std::string> others;
    std::deque<Queue::JobPtr> running, waiting, finished;
    Queue::Manager& manager = Queue::GetManager();
    // Without the queue's lists no name is known to be free.
    if (!manager.GetJobs(&running, &waiting) || !manager.GetFinishedJobs(finished))
        return {};
    for (const auto* list : {&running, &waiting, &finished})
        Queue::AddFilesOfJobs(*list, others, self);
    // Compared as the files are found (links resolved), those of the names
    // in question only.
    std::set<std::string> leaves, taken;
    for (const auto& claim : claims)
        for (const fs::path& p : claim.first)
            leaves.insert(p.filename().string());
    for (const std::string& other : others)
        if (leaves.count(fs::path(other).filename().string()))
            taken.insert(ComparablePath(other));
    std::vector<fs::path> files;
    for (const auto& claim : claims) {
        const bool free = std::none_of(claim.first.begin(), claim.first.end(),
                                       [&](const fs::path& p) { return taken.count(ComparablePath(p)) > 0; });
        if (free)
            files.insert(files.end(), claim.second.begin(), claim.second.end());
    }
    return files;
}

} // namespace

bool IsOwnOutputFile(const fs::path& file)
{
    return FileLiesInFolder(FromRoot(file), FromRoot(GetPrintJobsDirectory()));
}

void PrintJob::RemoveOutputFiles()
{
    bool asked = false, held = false;
    std::set<std::string> reading;
    std::vector<fs::path> files;
    for (const auto& file : outputFiles_)
        files.push_back(file.GetPath());
    for (const fs::path& layer : UnnamedLayerFiles(outputFiles_, this))
        files.push_back(layer);
    for (const fs::path& named : files) {
        // A path elsewhere (an edited job file may name any) is never the
        // program's to delete.
        if (!IsOwnOutputFile(named))
            continue;
        if (!asked) {
            reading = FilesJobsWillRead();
            asked = true;
        }
        if (reading.count(ComparablePath(named))) {
            std::lock_guard<std::mutex> lock(g_heldLock);
            g_held.insert(named.string());
            held = true;
            continue;
        }
        RemoveOwnFile(named);
    }
    if (held) {
        WatchForReleasedFiles();
        // The reading job may have ended between the look and the hold.
        DeleteReleasedFiles();
    }
}

} // namespace Velbrook

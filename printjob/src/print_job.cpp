// The print job: construction, Run, the reprint copy, the printer clean-up
// and the per-printer queue entry.
#include "printjob/print_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <ctime>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "core/serialization.h"
#include "image/image.h"
#include "jobs/queue_manager.h"
#include "platform/user_paths.h"

namespace Velbrook {

namespace fs = boost::filesystem;
using SerializationHelper::NarrowPath;
using SerializationHelper::WidePath;

namespace {

std::shared_mutex g_pauseLock;
bool g_queuePaused = false;
std::atomic<int> g_testCrash{0};

const int kPrintFileNameTries = 10000;

std::mutex g_printJobsLock;
fs::path g_printJobsFolder;

// "_" and a 14-digit time stamp at the end of a stem.
bool EndsWithTimeStamp(const std::string& stem)
{
    if (stem.size() < 15 || stem[stem.size() - 15] != '_')
        return false;
    for (std::size_t i = stem.size() - 14; i < stem.size(); ++i)
        if (stem[i] < '0' || stem[i] > '9')
            return false;
    return true;
}

// The job name of a print file: its stem without the time stamp that
// MakePrintFilePath appends; a stem without one is the name itself.
std::string JobNameFromPrintFile(const fs::path& printFile)
{
    const std::string stem = printFile.stem().string();
    return EndsWithTimeStamp(stem) ? stem.substr(0, stem.size() - 15) : stem;
}

// The path with "." in front of its file name.
std::wstring HiddenPath(const std::wstring& path)
{
    const fs::path p(NarrowPath(path));
    return WidePath((p.parent_path() / ("." + p.filename().string())).string());
}

bool StartsWithDot(const std::wstring& path)
{
    const std::string name = fs::path(NarrowPath(path)).filename().string();
    return !name.empty() && name[0] == '.';
}

// Moves `from` over `to` (replacing it); across file systems by copying.
bool MoveReplacing(const fs::path& from, const fs::path& to, std::string& error)
{
    boost::system::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    if (ec == boost::system::errc::cross_device_link) {
        ec.clear();
        fs::copy_file(from, to, fs::copy_option::overwrite_if_exists, ec);
        if (!ec) {
            fs::remove(from, ec);
            return true;
        }
    }
    error = ec.message();
    return false;
}

} // namespace

// --- File types ---------------------------------------------------------------

const char* PrintJob::FileTypeName(int32_t type)
{
    switch (type) {
    case Unknown: return "Unknown";
    case ImageFile: return "ImageFile";
    case PrintFile: return "PrintFile";
    default: return "{{undefined}}";
    }
}

PrintJob::FileType PrintJob::FileTypeFromName(const std::string& text)
{
    for (int32_t t : {Unknown, ImageFile, PrintFile})
        if (text == FileTypeName(t))
            return static_cast<FileType>(t);
    std::size_t used = 0;
    const long value = std::stol(text, &used, 10);   // throws on no number
    if (used != text.size() || value < INT32_MIN || value > INT32_MAX)
        throw std::invalid_argument("bad file type: " + text);
    return static_cast<FileType>(value);
}

// --- Layers and print files -------------------------------------------------

PrintJob::LayerSet LayersFromSettings(const ZentroJobSettings& s)
{
    const PrintJob::LayerSet white = 1u << PrintJob::White, color = 1u << PrintJob::Color,
                   highlight = 1u << PrintJob::Highlight;
    if (!s.GenerateUnderbase)
        return s.GenerateHighlight ? color | highlight : color;
    if (s.OnlyPrintUnderbase)
        return white;
    if (!s.PrintUnderbaseWithColor)
        return white | color;
    return s.GenerateHighlight ? color | highlight : color;
}

PrintJob::PrintLayer LayerFromFileName(const fs::path& file)
{
    // Layer files are named "<job>__white.qvp" and so on: the end of the
    // name tells the layer.
    const std::string name = file.filename().string();
    const auto endsWith = [&](const char* tail) {
        const std::size_t n = std::strlen(tail);
        return name.size() >= n && name.compare(name.size() - n, n, tail) == 0;
    };
    if (endsWith("white.qvp"))
        return PrintJob::White;
    if (endsWith("color.qvp"))
        return PrintJob::Color;
    if (endsWith("highlight.qvp"))
        return PrintJob::Highlight;
    return PrintJob::NoLayer;
}

std::string PrintFileNameElement(const std::string& name)
{
    // At most this many bytes of the name, so that the name with its stamp
    // and extension stays within a file name's 255 bytes.
    const std::size_t kMaxBytes = 200;
    std::string out;
    out.reserve(std::min(name.size(), kMaxBytes));
    for (std::size_t i = 0; i < name.size() && out.size() < kMaxBytes; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c == '/' || c < 0x20 || c == 0x7f || (i == 0 && c == '.'))
            out += '_';
        else
            out += static_cast<char>(c);
    }
    // Never end inside a UTF-8 sequence.
    if (out.size() < name.size()) {
        std::size_t end = out.size();
        std::size_t lead = end;
        while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
            const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (end - (lead - 1) < need)
                out.resize(lead - 1);
        }
    }
    return out.empty() ? std::string("_") : out;
}

fs::path GetPrintJobsDirectory()
{
    fs::path folder;
    {
        std::lock_guard<std::mutex> lock(g_printJobsLock);
        if (g_printJobsFolder.empty())
            g_printJobsFolder = fs::path(Platform::UserDataDirectory()) / "print jobs";
        folder = g_printJobsFolder;
    }
    boost::system::error_code ec;
    fs::create_directories(folder, ec);
    return folder;
}

void SetPrintJobsDirectory(const fs::path& folder)
{
    std::lock_guard<std::mutex> lock(g_printJobsLock);
    g_printJobsFolder = folder;
}

namespace {

// The layer files of a print file: "<stem>__white<extension>" and so on.
const char* const kLayerFileSuffixes[] = {"__white", "__color", "__highlight"};

// A claimed print file name that another job took after all: another name
// is tried, so many times at most.
const int kLayerClaimRounds = 100;

// The layer files of the stem in the folder, whether they are there or not.
std::vector<fs::path> LayerFilesOfStem(const fs::path& folder, const std::string& stem, const std::string& extension)
{
    std::vector<fs::path> files;
    for (const char* suffix : kLayerFileSuffixes)
        files.push_back(folder / (stem + suffix + extension));
    return files;
}

// Whether a layer file of the stem is in the folder (any entry counts, a
// link too; an entry that cannot be looked at counts as there).
bool LayerFileOfStemExists(const fs::path& folder, const std::string& stem, const std::string& extension)
{
    for (const fs::path& path : LayerFilesOfStem(folder, stem, extension)) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 || errno != ENOENT)
            return true;
    }
    return false;
}

// Reserves "<folder>/<element>_<stamp><extension>" for one job: made empty
// and exclusively, and kept only when no layer file of that stem is there.
// A job's reservation goes once its layer files are claimed (ClaimLayerFiles),
// so that the layer files, made first, keep the name from every later job.
fs::path ReservePrintFile(const fs::path& folder, const std::string& element, const std::string& extension)
{
    const std::time_t now = std::time(nullptr);
    std::string path;
    for (int i = 0; i < kPrintFileNameTries; ++i) {
        // A taken name takes the next second's stamp.
        const std::string stem = element + "_" + PrintFileStamp(now + i);
        path = (folder / (stem + extension)).string();
        const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno != EEXIST)
                throw std::runtime_error("Cannot create print file " + path + ": " + std::strerror(errno));
            continue;
        }
        ::close(fd);   // the empty file is the reservation
        if (!LayerFileOfStemExists(folder, stem, extension))
            return fs::path(path);
        // The name is another job's: its layer files hold it.
        boost::system::error_code ec;
        fs::remove(path, ec);
    }
    throw std::runtime_error("No free print file name for " + path);
}

void RemoveQuietly(const fs::path& path)
{
    boost::system::error_code ec;
    fs::remove(path, ec);
}

} // namespace

std::string PrintFileStamp(std::time_t when)
{
    std::tm utc{};
    if (!gmtime_r(&when, &utc))
        throw std::runtime_error("could not convert calendar time to UTC time");
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &utc);
    return stamp;
}

void MakePrintFilePath(FileManager::File& out, const std::string& name)
{
    out = FileManager::File(ReservePrintFile(GetPrintJobsDirectory(), PrintFileNameElement(name), ".qvp"));
}

std::vector<fs::path> LayerFilesOfReservation(const fs::path& reserved)
{
    const std::string stem = reserved.stem().string();
    if (!EndsWithTimeStamp(stem))
        return {};
    return LayerFilesOfStem(reserved.parent_path(), stem, reserved.extension().string());
}

std::vector<fs::path> ClaimLayerFiles(const fs::path& reserved, const std::vector<std::string>& suffixes,
                                      const ClaimedLayerFiles& claimed)
{
    fs::path base = reserved;
    for (int round = 0; round < kLayerClaimRounds; ++round) {
        const fs::path folder = base.parent_path();
        const std::string stem = base.stem().string(), extension = base.extension().string();
        std::vector<fs::path> made;
        bool taken = false;
        for (const std::string& suffix : suffixes) {
            const fs::path path = folder / (stem + suffix + extension);
            const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0) {
                const int error = errno;
                if (error == EEXIST) {
                    taken = true;
                    break;
                }
                for (const fs::path& p : made)
                    RemoveQuietly(p);
                if (base != reserved)
                    RemoveQuietly(base);
                throw std::runtime_error("Cannot create print file " + path.string() + ": " + std::strerror(error));
            }
            ::close(fd);
            made.push_back(path);
        }
        if (!taken) {
            if (claimed) {
                std::vector<fs::path> reservations{reserved};
                if (base != reserved)
                    reservations.push_back(base);
                claimed(made, reservations);
            }
            // The layer files hold the name now: the reservations go.
            RemoveQuietly(base);
            if (base != reserved)
                RemoveQuietly(reserved);
            return made;
        }
        // Another job's file has this name: none of its files is touched,
        // and the job takes a name of its own.
        for (const fs::path& p : made)
            RemoveQuietly(p);
        if (base != reserved)
            RemoveQuietly(base);
        base = ReservePrintFile(folder, JobNameFromPrintFile(reserved), extension);
    }
    throw std::runtime_error("No free print file name for " + reserved.string());
}

// --- Impl -------------------------------------------------------------------

PrintJob::Impl::Impl(PrintJob* owner) : job(owner), printerHandler(std::make_shared<PrinterHandler>(owner))
{
    jobCosts.AddWatcher(this);
}

PrintJob::Impl::~Impl()
{
    StopWatchingAll();
}

void PrintJob::Impl::Update(::Velbrook::Watched<InkUsage::JobCosts>* source, bool goingAway)
{
    if (!goingAway)
        OnCostsChanged();
}

void PrintJob::Impl::OnCostsChanged()
{
    auto self = std::dynamic_pointer_cast<Queue::Job>(job->GetShared());
    if (!self)
        return;
    LogInfo::Map payload;
    payload["_ink_cost"] = jobCosts.Get(InkUsage::TotalKey()).first;
    Queue::GetManager().PostMessage(Queue::Manager::Message::JobInfoChanged, self, payload);
}

void PrintJob::Impl::SetLayers(LayerSet set)
{
    layerCount = 0;
    job->imageWorkers_.clear();
    job->printWorkers_.clear();
    for (int layer = White; layer <= Highlight; ++layer) {
        if (!(set & (1u << layer)))
            continue;
        ++layerCount;
        const std::string name = "Stage worker " + std::to_string(layerCount);
        auto image = job->NewChild(uint8_t(15));
        auto print = job->NewChild(uint8_t(15));
        image->SetName(name);
        print->SetName(name);
        job->imageWorkers_[static_cast<PrintLayer>(layer)] = image;
        job->printWorkers_[static_cast<PrintLayer>(layer)] = print;
    }
    layers = set;
}

void PrintJob::Impl::ComputeCosts()
{
    jobCosts.Compute(inkUsage, settings.InkPrices);
}

// --- Printer handler -----------------------------------------------------------

void PrintJob::PrinterHandler::CleanUp() noexcept
{
    // Runs while a job unwinds too: every step's failure is dropped. These
    // lines go to the job's own log only, not to its log file.
    const auto log = [this](const char* text) {
        try {
            if (job_) {
                LogInfo::Map record(7);
                record["_Format"].SetString(text);
                job_->Log(record);
            }
        } catch (...) {
        }
    };
    log("In PrintJob::PrinterHandler::CleanUp()");
    if (attached) {
        if (started) {
            log("Ending job");
            try {
                if (backend)
                    backend->EndJob();
            } catch (...) {
            }
            started = false;
        }
        log("Detaching printer");
        try {
            if (backend)
                backend->Detach();
        } catch (...) {
        }
        attached = false;
    }
    // Releasing the last copy of the ticket passes the printer on.
    try {
        ticket.reset();
    } catch (...) {
    }
}

// --- Construction -------------------------------------------------------------

PrintJob::PrintJob() : impl_(std::make_shared<Impl>(this)) {}

PrintJob::PrintJob(const PrintJob&) : PrintJob() {}

PrintJob::PrintJob(const FileManager::File& input, const FileManager::File& printFile,
                   const ZentroJobSettings& settings, const LogInfo::Map& info, const std::string& printerID)
    : jobInfo_(info), impl_(std::make_shared<Impl>(this))
{
    LogLine(6, "Print job created");
    {
        LogInfo::Map f;
        f["version"].SetString(settings.ProgramVersion);
        LogLine(6, "Tintora version %[version]", f);
    }
    if (const LogInfo::Item* design = jobInfo_.FindItem(LogInfo::Map::Key("design"))) {
        LogInfo::Map f;
        f["file"] = *design;
        LogLine(6, "Design file: %[file]", f);
    }
    {
        LogInfo::Map f;
        f["file"].SetString(input.GetPath().string());
        LogLine(6, "Input file: %[file]", f);
    }
    AddFile(input);
    outputFiles_.push_back(printFile);
    impl_->settings = settings;
    impl_->printerID = printerID;
    impl_->printer = FindPrinterEntry(printerID);
    impl_->SetLayers(LayersFromSettings(settings));
    SetName(JobNameFromPrintFile(printFile.GetPath()));
}

PrintJob::~PrintJob()
{
    // Reports of the job's steps arrive on the message thread and call into
    // the job: none may come while its parts are being destroyed.
    StopReports();
    if (impl_)
        impl_->job = nullptr;
}

PrinterDirectory::EntryPtr PrintJob::FindPrinterEntry(const std::string& id)
{
    auto directory = PrinterDirectory::Get();
    if (!directory)
        return nullptr;
    const auto list = directory->GetSnapshot();
    const auto it = list.find(id);
    return it == list.end() ? nullptr : it->second;
}

std::shared_ptr<PrintJob::QVHFConfig> PrintJob::GetQVHFConfig() const
{
    return std::dynamic_pointer_cast<QVHFConfig>(GetHotFolderConfig());
}

void PrintJob::LogLine(int level, const std::string& format, const LogInfo::Map& fields)
{
    LogInfo::Map record(level);
    for (const auto& f : fields)
        record[f.first] = f.second;
    record["_Format"].SetString(format);
    record["log_to_harwick"] = true;
    Log(record);
}

// --- Queue behaviour ----------------------------------------------------------

bool PrintJob::IsQueuePaused()
{
    std::shared_lock<std::shared_mutex> lock(g_pauseLock);
    return g_queuePaused;
}

void PrintJob::SetQueuePaused(bool paused)
{
    std::unique_lock<std::shared_mutex> lock(g_pauseLock);
    g_queuePaused = paused;
}

void PrintJob::SetTestCrash(int setting) { g_testCrash = setting; }

bool PrintJob::CancelCallback(void* job)
{
    return job ? static_cast<PrintJob*>(job)->CheckPause() : false;
}

bool PrintJob::IsReady() { return !IsQueuePaused(); }

bool PrintJob::CreateByClassName()
{
    auto prototype = std::make_shared<PrintJob>();
    prototype->SetSelf(prototype);
    if (prototype->GetClassName() != "PrintJob")
        throw std::logic_error("bad class name");
    return Queue::Job::RegisterJobClass(prototype);
}

void PrintJob::SetLayerWorkersText(const std::string& text, const std::shared_ptr<Progress::Worker>& color,
                                   const std::shared_ptr<Progress::Worker>& white,
                                   const std::shared_ptr<Progress::Worker>& highlight)
{
    for (const auto& worker : {color, white, highlight})
        if (worker)
            worker->SetText(text);
}

bool PrintJob::GetFilesAndSettings(FileList& files, ZentroJobSettings& settings) const
{
    if (!impl_)
        return false;
    files = inputFiles_;
    settings = impl_->settings;
    return true;
}

Queue::JobPtr PrintJob::Clone()
{
    auto job = std::make_shared<PrintJob>(*this);
    job->SetSelf(job);
    return job;
}

void PrintJob::PostProcess(bool aborted)
{
    impl_->printerHandler->CleanUp();
    Queue::FileJob::PostProcess(aborted);
}

void PrintJob::OnPostRun(Result result, bool aborted)
{
    // The job log file (installed by the pipeline); its failures never
    // reach the queue.
    try {
        if (auto completion = PrintJobCompletion::Get())
            completion->OnPostRun(*this, result);
    } catch (...) {
    }
}

void PrintJob::RemoveWorkingDirectory(bool remove)
{
    if (remove)
        RemoveOutputFiles();
    Queue::FileJob::RemoveWorkingDirectory(remove);
}

void PrintJob::MakePreviewImages()
{
    const FileList& files = inputFiles_.empty() ? outputFiles_ : inputFiles_;
    for (const auto& file : files) {
        Image::ImageAPI document;
        if (document.Load(file.GetPath().string(), Dimension(150.0, Quantity::QUnit::DotsPerInch))) {
            SetImages(document);
            break;   // the first file that loads gives the images
        }
    }
}

// --- Run ------------------------------------------------------------------------

Queue::Job::Result PrintJob::Run()
{
    Progress::Worker::SetName("Print job");
    StartTiming();
    if (addOutcome_ != Success)
        return addOutcome_;

    Impl& impl = *impl_;
    if (auto folder = GetQVHFConfig()) {
        impl.printerID = folder->PrinterID;
        impl.printer = folder->GetPrinter();
        options_.SendTimeout = 5000000;
    } else {
        options_.SendTimeout = 120000000;
    }
    auto services = PrinterServices::Get();
    impl.model = (impl.printer && services) ? services->GetModelInfo(*impl.printer) : nullptr;
    options_.Abort = &PrintJob::CancelCallback;
    options_.AbortContext = this;

    // An image job written to a file is written under a hidden name and
    // moved into place only once it succeeded. Only the path being written
    // is hidden: the final path keeps the name the user chose, which
    // back-ends that write files of their own (the PGM dump printer) take
    // as the base of their names.
    bool hidden = false;
    const std::wstring savedPath = options_.OutputPath, savedFinal = options_.FinalOutputPath;
    if (impl.fileType == ImageFile && options_.OutputKind == 1 && !StartsWithDot(options_.OutputPath)) {
        options_.OutputPath = HiddenPath(options_.OutputPath);
        hidden = true;
    }

    const auto info = [&](const char* key) { return std::string(jobInfo_.GetString(LogInfo::Map::Key(key))); };
    if (options_.OutputKind == 1) {
        LogInfo::Map f;
        f["file"].SetString(NarrowPath(savedPath));
        LogLine(6, "Writing to file %[file]", f);
    } else {
        LogInfo::Map f;
        f["printer"].SetString(impl.printer ? impl.printer->GetName() : std::string());
        LogLine(6, "Sending to printer \"%[printer]\"", f);
        const std::string id = impl.printer ? impl.printer->GetID() : impl.printerID;
        const std::size_t sn = id.find("SN:");
        if (sn != std::string::npos) {
            LogInfo::Map s;
            s["printer"].SetString(id.substr(sn + 3));
            LogLine(6, "Printer serial \"%[printer]\"", s);
        }
        if (impl.printer) {
            const int32_t connection = impl.printer->GetConnectionType();
            if (connection == PrinterDirectory::kUSB) {
                LogLine(6, "Sending via USB");
            } else if (connection == PrinterDirectory::kEthernet) {
                LogInfo::Map c;
                c["IP"].SetString(services ? services->GetConnection(*impl.printer) : std::string());
                LogLine(6, "Sending over ethernet to \"%[IP]\"", c);
            }
        }
    }
    {
        LogInfo::Map f;
        f["platen"].SetString(info("platen"));
        LogLine(6, "Platen \"%[platen]\"", f);
        LogInfo::Map m;
        m["model"].SetString(impl.printer ? impl.printer->GetTypeName() : std::string());
        LogLine(6, "Model \"%[model]\"", m);
    }
    const auto layerLine = [&](const char* layer, const char* quality, const char* dot) {
        LogInfo::Map f;
        f["quality"].SetString(info(quality));
        f["dot_size"].SetString(info(dot));
        LogLine(6, std::string(layer) + " layer using quality \"%[quality]\", dot size \"%[dot_size]\"", f);
    };
    if (impl.settings.GenerateUnderbase)
        layerLine("Underbase", "white_quality", "white_dot_size");
    if (!impl.settings.OnlyPrintUnderbase)
        layerLine("Color", "color_quality", "color_dot_size");
    if (impl.settings.GenerateHighlight)
        layerLine("Highlight", "white_quality", "white_dot_size");

    if (g_testCrash == 1)
        throw std::logic_error("This is an intentional crash.");
    if (g_testCrash == 2)
        std::raise(SIGSEGV);   // a hard fault, for the crash report

    Result result = Error;
    try {
        auto pipeline = PrintPipeline::Get();
        if (impl.fileType == ImageFile)
            result = pipeline ? pipeline->ProcessImageFile(*this) : Error;
        else if (impl.fileType == PrintFile)
            result = pipeline ? pipeline->SendPrintFile(*this) : Error;
    } catch (...) {
        if (hidden) {
            boost::system::error_code ec;
            fs::remove(fs::path(NarrowPath(options_.OutputPath)), ec);
            options_.OutputPath = savedPath;
            options_.FinalOutputPath = savedFinal;
        }
        throw;
    }

    if (hidden) {
        const fs::path from(NarrowPath(options_.OutputPath)), to(NarrowPath(savedPath));
        options_.OutputPath = savedPath;
        options_.FinalOutputPath = savedFinal;
        boost::system::error_code ec;
        if (result == Success && !fs::exists(fs::symlink_status(from, ec))) {
            // Nothing was written under the hidden name: the back-end wrote
            // files of its own (the PGM dump printer), nothing to move.
        } else if (result == Success) {
            std::string error;
            if (!MoveReplacing(from, to, error)) {
                LogInfo::Map f;
                f["error"].SetString(error);
                LogLine(3, "Error renaming output file: %[error]", f);
                result = Error;
            }
        } else {
            // A partial file never replaces the output of an earlier run.
            fs::remove(from, ec);
        }
    }

    if (result == Success)
        LogLine(6, options_.OutputKind == 1 ? "Successfully written" : "Successfully sent");
    else
        LogLine(3, result == Canceled ? "Job canceled" : "Job did not finish");
    return result;
}

// --- Reprint ------------------------------------------------------------------

void PrintJob::FillReprint(PrintJob& target, const std::string& printerID)
{
    target.SetName(GetName());
    target.options_ = options_;
    target.impl_->settings = impl_->settings;
    target.addOutcome_ = Success;
    target.options_.OutputKind = 2;
    target.impl_->isReprint = true;
    target.impl_->printerID = printerID;
    target.impl_->fileType = impl_->fileType;
    if (impl_->fileType == ImageFile) {
        target.inputFiles_ = outputFiles_;
        LayerSet set = 0;
        for (const auto& file : outputFiles_)
            set |= 1u << LayerFromFileName(file.GetPath());
        target.impl_->SetLayers(set);
    } else {
        target.impl_->SetLayers(impl_->layers);
        if (!inputFiles_.empty())
            target.AddFile(inputFiles_.front());
    }
    target.impl_->printer = FindPrinterEntry(printerID);
}

} // namespace Velbrook

#pragma once
// The print job: the queued unit of work that turns one input file (an
// image, or a ready print file) into printer output. It holds its own copy
// of the job settings, the ID of the printer it prints to, the options the
// printer back-end is told, the information the queue window shows, and its
// working state (PrintJob::Impl).
//
// Saved jobs carry the section "PrintJob" beside the sections of the job
// engine: "type" (FileType name), "files" (XML archive of the per-layer
// files, only when there are any), "ink_usage", "settings" (XML archives),
// "is_reprint" and "printer" (the printer ID).

#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <array>
#include <map>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/filesystem/path.hpp>

#include "core/progress.h"
#include "image/pixels.h"
#include "core/watched.h"
#include "jobs/file_job.h"
#include "jobs/file_manager.h"
#include "jobs/loginfo.h"
#include "jobsettings/ink_usage.h"
#include "jobsettings/job_settings.h"
#include "printjob/print_services.h"
#include "printjob/printer_job_options.h"
#include "jobsettings/printer_directory.h"
#include "jobsettings/qvhf_config.h"

namespace Velbrook {

namespace Image { class ImageAPI; }

// The ink count of one job in detail (jobs of an ink-usage test series):
// per layer kind the ink amounts per halftone level and the dot size's
// per-level multipliers, per channel its four level counts, and at the end
// copies of the job's colour list and usage map.
struct InkUsageDetail {
    std::vector<double> colorInkPerLevel, whiteInkPerLevel;
    std::vector<int32_t> colorMultipliers, whiteMultipliers;
    std::map<InkUsage::Key, std::array<int64_t, 4>> levelCounts;
    std::vector<InkUsage::Key> colors;
    std::map<InkUsage::Key, InkUsage::JobUsage::Usage> usage;
};

class PrintJob : public Queue::FileJob {
public:
    using QVHFConfig = Velbrook::QVHFConfig;
    using FileList = Queue::FileJob::FileList;

    enum PrintLayer : int32_t { White = 0, Color = 1, Highlight = 2, NoLayer = 3 };
    using LayerSet = uint32_t;   // bit 1 << layer
    enum FileType : int32_t { Unknown = 0, ImageFile = 1, PrintFile = 2 };
    // "Unknown", "ImageFile", "PrintFile"; "{{undefined}}" for other values.
    static const char* FileTypeName(int32_t type);
    // The three names or a decimal number; throws std::invalid_argument otherwise.
    static FileType FileTypeFromName(const std::string& text);

    using WorkerMap = std::map<PrintLayer, std::shared_ptr<Progress::Worker>>;
    using LayerFiles = std::map<PrintLayer, FileManager::File>;

    class PrinterHandler;

    // The working state.
    class Impl : public ::Velbrook::Watcher<InkUsage::JobCosts> {
    public:
        explicit Impl(PrintJob* job);
        ~Impl() override;
        void Update(::Velbrook::Watched<InkUsage::JobCosts>* source, bool goingAway) override;
        // Posts a queue message of type 5 with {"_ink_cost": cost}.
        virtual void OnCostsChanged();

        // Stores the layer set, counts its layers and adds the image and
        // print progress children (weight 15 each) per layer.
        void SetLayers(LayerSet layers);
        void SetUseJobFiles() { useJobFiles = true; }
        // Recomputes the job costs from the usage and the settings' prices.
        void ComputeCosts();

        PrintJob* job;
        FileType fileType = Unknown;
        LayerFiles files;
        ZentroJobSettings settings;
        std::string printerID;
        PrinterDirectory::EntryPtr printer;
        std::shared_ptr<const ZentroModelInfo> model;
        std::wstring pipelinePath1, pipelinePath2;   // colour and underbase linearisation curves
        std::wstring printerDataFolder;              // the user's copy of the model's printer data
        int32_t layerCount = 2;
        LayerSet layers = 0;
        bool isReprint = false;
        bool useJobFiles = false;
        std::shared_ptr<PrinterHandler> printerHandler;
        InkUsage::JobUsage inkUsage;
        InkUsage::JobCosts jobCosts;
        // The ink count in detail, for jobs of an ink-usage test series
        // (settings flag m_bRunInkUsageTests); null for ordinary jobs.
        std::shared_ptr<InkUsageDetail> inkUsageDetail;
    };

    // One per job: the printer back-end it attached and its turn at the printer.
    class PrinterHandler {
    public:
        explicit PrinterHandler(PrintJob* job) : job_(job) {}
        // Ends a started printer job and detaches an attached back-end
        // (failures dropped), then gives up the job's turn at the printer.
        // Never throws.
        void CleanUp() noexcept;

        PrintJob* job_;
        bool attached = false;
        bool started = false;
        std::shared_ptr<void> ticket;   // the job's ticket of the per-printer send lock
        std::shared_ptr<Zentro::ZentroPrinter> backend;
    };

    PrintJob();
    // Ignores the other job (initial state), for factories and reprints.
    explicit PrintJob(const PrintJob& other);
    // The design window's and the command line's job. The job name is the
    // print file's stem without the "_" and 14-digit time stamp that
    // MakePrintFilePath appends (a stem without one is taken whole).
    PrintJob(const FileManager::File& input, const FileManager::File& printFile, const ZentroJobSettings& settings,
             const LogInfo::Map& info, const std::string& printerID);
    ~PrintJob() override;

    // --- Job behaviour ----------------------------------------------------
    bool IsReady() override;
    Result Run() override;
    Queue::JobPtr Clone() override;
    void PostProcess(bool aborted) override;
    void OnPostRun(Result result, bool aborted) override;
    void RemoveWorkingDirectory(bool remove) override;
    bool Save(SectionTable& sections) override;
    bool Load(const SectionTable& sections) override;
    Result AddFileEntry(const FileManager::File& file) override;

    // --- Its own ----------------------------------------------------------
    virtual bool HasPreview() { return false; }
    virtual void SetImages(Image::ImageAPI& document) {}
    // Loads each input file (each output file when there is none) at 150
    // dots per inch and hands it to SetImages.
    virtual void MakePreviewImages();
    virtual Result GetJobResult() { return GetResult(); }
    virtual FileList& GetInputFileList() { return GetInputFiles(); }
    virtual FileList& GetOutputFileList() { return GetOutputFiles(); }
    virtual int32_t GetLayerCount() { return impl_->layerCount; }
    virtual WorkerMap& GetImageWorkers() { return imageWorkers_; }
    virtual WorkerMap& GetPrintWorkers() { return printWorkers_; }
    virtual bool IsReprint() { return impl_->isReprint; }
    // Deletes the output files that lie in the print jobs folder, errors
    // ignored; a file elsewhere is left alone. A file that a running or
    // waiting job will read is deleted once no such job is left. A job that
    // names no layer file (its save as it claimed them was cut short: it
    // names only its reservation) takes the empty layer files of its
    // reservation's name along, unless another job of the queue names a
    // file of that name.
    virtual void RemoveOutputFiles();
    // The preview's pixels; a plain print job keeps none.
    virtual bool GetPreviewImage(Image::Rgb8Image& out) { return false; }
    virtual const InkUsage::JobUsage& GetJobUsage() { return impl_->inkUsage; }
    virtual InkUsage::JobCosts& GetJobCosts() { return impl_->jobCosts; }
    // Makes `target` print what this job printed, on the given printer.
    virtual void FillReprint(PrintJob& target, const std::string& printerID);

    // The output options of a job whose printer decides them, as a Feedwell
    // job's: a print-to-file printer (or none) writes the file (output kind
    // 1) beside the job's print file, named as it but for the extension;
    // any other printer is sent the job (kind 2) under the job name. The
    // extension is "quorvan" for printers of the "Zentro" family, else
    // "prn". Run requests use it.
    void SetOutputForPrinter();

    std::shared_ptr<QVHFConfig> GetQVHFConfig() const;
    PrinterJobOptions& GetOptions() { return options_; }
    LogInfo::Map& GetJobInfo() { return jobInfo_; }
    Impl& GetJobImpl() { return *impl_; }
    const Impl& GetJobImpl() const { return *impl_; }
    ZentroJobSettings& GetSettings() { return impl_->settings; }
    const std::string& GetPrinterID() const { return impl_->printerID; }
    PrinterDirectory::EntryPtr GetPrinter() const { return impl_->printer; }
    FileType GetFileType() const { return impl_->fileType; }

    // Writes one record to the job's log with "log_to_harwick" = true.
    void LogLine(int level, const std::string& format, const LogInfo::Map& fields = LogInfo::Map());

    // Registers a default print job as the prototype of the class name
    // "PrintJob" for reloading saved jobs (once at start-up); throws
    // std::logic_error "bad class name" when the class reports another
    // name. Answers the registration's result.
    static bool CreateByClassName();
    // Puts one status text on each of the workers that is present.
    static void SetLayerWorkersText(const std::string& text, const std::shared_ptr<Progress::Worker>& color,
                                    const std::shared_ptr<Progress::Worker>& white,
                                    const std::shared_ptr<Progress::Worker>& highlight);
    // The input file type.
    FileType GetInputType() const { return impl_->fileType; }
    // Copies the input files and the settings out; false without an Impl.
    bool GetFilesAndSettings(FileList& files, ZentroJobSettings& settings) const;

    // The process-wide print-queue pause flag.
    static bool IsQueuePaused();
    static void SetQueuePaused(bool paused);
    // The process-wide test-crash setting: 1 makes Run throw "This is an
    // intentional crash.", 2 makes it fault hard, 0 nothing.
    static void SetTestCrash(int setting);
    // The back-end's cancel test: blocks while the job is paused, answers
    // whether it is to stop.
    static bool CancelCallback(void* job);

protected:
    // The printer list entry with exactly this ID, or null.
    static PrinterDirectory::EntryPtr FindPrinterEntry(const std::string& id);

    PrinterJobOptions options_;
    LogInfo::Map jobInfo_;
    std::shared_ptr<void> testResult_;
    WorkerMap imageWorkers_;
    WorkerMap printWorkers_;
    std::shared_ptr<Impl> impl_;

private:
    Result AddFeedwellFile(const QVHFConfig& config, const FileManager::File& input);
    // Output kind by the printer's connection type, the output path (its
    // extension by the printer's model family) and the job name.
    void SetOutput(const PrinterDirectory::EntryPtr& printer, boost::filesystem::path output);
};

// Whether an input is a ready print file, sent as it is: its extension is
// "quorvan" or "prn" (letter case as written).
bool IsReadyPrintFile(const boost::filesystem::path& input);
// The layer set that the four settings flags ask for.
PrintJob::LayerSet LayersFromSettings(const ZentroJobSettings& settings);
// The layer of a layer file by the end of its name: "...white.qvp" White,
// "...color.qvp" Color, "...highlight.qvp" Highlight (case-sensitive, in
// this order), else NoLayer.
PrintJob::PrintLayer LayerFromFileName(const boost::filesystem::path& file);
// The folder of print files: "<per-user data folder>/print jobs" (made when
// missing); tests may move it.
boost::filesystem::path GetPrintJobsDirectory();
void SetPrintJobsDirectory(const boost::filesystem::path& folder);
// Whether a job's output file is the program's to delete: it lies in the
// print jobs folder (or below it), with every link and ".." of its folder
// resolved ("//" at its start is the root, as to the system).
bool IsOwnOutputFile(const boost::filesystem::path& file);
// The stamp of the moment `when` that print file names carry: UTC,
// "%Y%m%d%H%M%S". A std::runtime_error when the moment has no UTC time.
std::string PrintFileStamp(std::time_t when);
// A new, empty print file "<print jobs>/<name>_<YYYYmmddHHMMSS>.qvp" (UTC),
// created exclusively: an existing file is never handed out, nor a name
// whose layer files ("<stem>__white.qvp", "__color", "__highlight") are
// there, as the name of the job that wrote them. When the name is taken,
// the next second's stamp is tried, up to 10,000 stamps; then a
// std::runtime_error. The job name becomes one path element first
// (PrintFileNameElement), so the file always lies in the print jobs folder.
// The empty file is the job's reservation of the name until its layer
// files are claimed (ClaimLayerFiles).
void MakePrintFilePath(FileManager::File& out, const std::string& name);
// The layer files of the print file `reserved` (a reservation made by
// MakePrintFilePath): "<stem><suffix><extension>" for each of `suffixes`
// ("__white", "__color", "__highlight"), each created empty and
// exclusively for the job to write, in the order of `suffixes`; then the
// reservation is removed. When one of them is there already (another
// job's), the ones made are removed again, another name is reserved for
// the same job name in the same folder (as MakePrintFilePath does) and its
// layer files are claimed instead: no file of another job is ever written
// or removed. A std::runtime_error when no name can be had; the
// reservation then stays.
// Once the layer files are made, and before any reservation is removed,
// `claimed` (when given; it must not throw) is called with the layer files
// and the reservations still there (`reserved`, then the other name's when
// the claim moved): a job names them all in its saved file there, so that
// the record it leaves at any later moment names its layer files.
using ClaimedLayerFiles = std::function<void(const std::vector<boost::filesystem::path>& layerFiles,
                                             const std::vector<boost::filesystem::path>& reservations)>;
std::vector<boost::filesystem::path> ClaimLayerFiles(const boost::filesystem::path& reserved,
                                                     const std::vector<std::string>& suffixes,
                                                     const ClaimedLayerFiles& claimed = ClaimedLayerFiles());
// The layer files that ClaimLayerFiles makes for the reservation `reserved`
// (a print file "<name>_<stamp><extension>" as MakePrintFilePath names it):
// "<stem>__white<extension>", "<stem>__color<extension>" and
// "<stem>__highlight<extension>" beside it. Empty for any other name (a
// layer file's among them).
std::vector<boost::filesystem::path> LayerFilesOfReservation(const boost::filesystem::path& reserved);
// A job name as one safe file-name element: "/", control characters and a
// leading "." become "_" ("%" and other characters stay), cut to 200 bytes
// at a character boundary; "_" for an empty name.
std::string PrintFileNameElement(const std::string& name);

} // namespace Velbrook

#pragma once
// Helpers of the print road tests: images made at test time, job settings
// for a built-in model, printer services that hand out real back-ends of
// the printers a test registers, and a fixture that points the program's
// folders (printer data, logs, print jobs) into a scratch folder, a
// waiter and a note of the jobs the queue adds.

#include <Magick++.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "jobs/queue_manager.h"
#include "one_page_pdf.h"
#include "jobsettings/printer_directory.h"
#include "pipeline/image_road.h"
#include "pipeline/job_log.h"
#include "pipeline/printer_data.h"
#include "pipeline/printer_handoff.h"
#include "pipeline_test_support.h"
#include "swath_job_settings.h"
#include "printers/model_table.h"
#include "printjob/print_services.h"
#include "wait_until.h"

namespace RoadTest {

using namespace Velbrook;
using namespace PipelineTest;
const Quantity::QUnit kDpi = Quantity::QUnit::DotsPerInch;
const Quantity::QUnit kInch(Quantity::Inch);

// An image of w x h pixels at `dpi`: a coloured disc on white (with
// `alpha`, on transparency), written by GraphicsMagick in the format of the
// file's extension ("png", "tif").
inline void WriteImage(const fs::path& path, int w, int h, double dpi, bool alpha = false)
{
    Magick::Image image(Magick::Geometry(unsigned(w), unsigned(h)), Magick::Color("white"));
    image.type(alpha ? Magick::TrueColorMatteType : Magick::TrueColorType);
    if (alpha) {
        image.matte(true);
        image.transparent(Magick::Color("white"));
    }
    image.strokeColor("navy");
    image.fillColor("orange");
    image.draw(Magick::DrawableEllipse(w / 2.0, h / 2.0, w / 3.0, h / 3.0, 0, 360));
    image.fillColor("green");
    image.draw(Magick::DrawableRectangle(w / 8.0, h / 8.0, w / 4.0, h - h / 8.0));
    image.resolutionUnits(Magick::PixelsPerInchResolution);
    image.density(Magick::Geometry(unsigned(dpi), unsigned(dpi)));
    image.write(path.string());
}

// A one-page PDF of `w` x `h` inches with two filled rectangles.
inline void WritePdf(const fs::path& path, double w, double h)
{
    const int pw = int(w * 72), ph = int(h * 72);
    WriteBytes(path, OnePagePdf(pw, ph, "1 0 0 rg 10 10 " + std::to_string(pw - 20) + " " + std::to_string(ph - 20) +
                                            " re f 0 0 1 rg 20 20 40 40 re f"));
}

// The built-in model record of a display name.
inline std::shared_ptr<const ZentroModelInfo> Model(const std::string& displayName)
{
    const auto& table = BuiltInModels();
    const auto it = table.find(displayName);
    return it == table.end() ? nullptr : std::make_shared<ZentroModelInfo>(it->second);
}

// Settings of a swath job with the built-in "Fine" quality's passes (1200),
// the image at (1, 1) inch.
inline ZentroJobSettings SwathSettings(const std::string& profile, const Dimension& size)
{
    return SwathJobSettings(profile, Dimension(1, 1, kInch), size, 1200);
}

// Printer services over the built-in models that hand out the back-end a
// test registered for a printer ID.
class TestServices : public PrinterServices {
public:
    std::string GetConnection(const PrinterDirectory::Entry& e) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = connections.find(e.GetID());
        return it == connections.end() ? std::string() : it->second;
    }
    std::shared_ptr<const ZentroModelInfo> GetModelInfo(const PrinterDirectory::Entry& e) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = models.find(e.GetID());
        return it == models.end() ? nullptr : it->second;
    }
    std::shared_ptr<Zentro::ZentroPrinter> GetPrinter(const PrinterDirectory::Entry& e) const override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto it = backends.find(e.GetID());
        return it == backends.end() ? nullptr : it->second;
    }
    void RequestDiscovery(int level) const override { ++discoveries; }

    void Add(const std::string& id, const std::string& modelName, std::shared_ptr<Zentro::ZentroPrinter> backend,
             const std::string& connection = "127.0.0.1")
    {
        std::lock_guard<std::mutex> lock(mutex);
        models[id] = Model(modelName);
        backends[id] = std::move(backend);
        connections[id] = connection;
    }

    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<const ZentroModelInfo>> models;
    std::map<std::string, std::shared_ptr<Zentro::ZentroPrinter>> backends;
    std::map<std::string, std::string> connections;
    mutable std::atomic<int> discoveries{0};
};

// The program's data folder of the build (read once per process).
inline void UseBuildDataFolder()
{
    static const bool once = [] {
        ::setenv(kDataDirectoryVariable, VELBROOK_DATA_DIR, 1);
        return true;
    }();
    (void)once;
}

using TestWait::WaitUntil;

// The rest of a scope runs in `folder` (made when missing); the current
// folder before it is restored at the scope's end.
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : m_before(fs::current_path())
    {
        fs::create_directories(folder);
        fs::current_path(folder);
    }
    ~InFolder()
    {
        boost::system::error_code ec;
        fs::current_path(m_before, ec);
    }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path m_before;
};

// Notes the jobs the queue adds.
class AddedJobs : public Queue::Manager::Monitor {
public:
    bool HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message) override
    {
        if (message->type == Queue::Manager::Message::JobAdded) {
            std::lock_guard<std::mutex> hold(lock);
            jobs.push_back(message->job);
        }
        return true;
    }
    std::vector<Queue::JobPtr> Jobs()
    {
        std::lock_guard<std::mutex> hold(lock);
        return jobs;
    }
    std::mutex lock;
    std::vector<Queue::JobPtr> jobs;
};

class RoadFixture : public ScratchFixture {
protected:
    void SetUp() override
    {
        ScratchFixture::SetUp();
        ::setenv("LC_ALL", "C", 1);
        UseBuildDataFolder();
        SetUserPrinterDataRoot(dir / "user" / "data");
        SetLogsDirectory(dir / "Logs");
        fs::create_directories(dir / "out");
        profile = File("press.icc", CmykProfileBytes()).string();
        services = std::make_shared<TestServices>();
        PrinterServices::Install(services);
        printers = std::make_shared<StaticPrinterDirectory>();
        PrinterDirectory::Install(printers);
        InstallPrintPipeline();
        SetPrinterWaitRound(std::chrono::milliseconds(20));
    }
    void TearDown() override
    {
        PrintPipeline::Install(nullptr);
        PrintJobCompletion::Install(nullptr);
        PrinterServices::Install(nullptr);
        PrinterDirectory::Install(nullptr);
        SetUserPrinterDataRoot(fs::path());
        SetLogsDirectory(fs::path());
        SetPrinterWaitRound(std::chrono::milliseconds(5000));
        ScratchFixture::TearDown();
    }

    // An image job as the design window makes it: the input, a print file
    // in "print jobs", the settings and the printer; printed to the printer
    // with the final output named `finalName` in "out" (the PGM dumps go
    // beside it).
    std::shared_ptr<PrintJob> MakeJob(const fs::path& input, const ZentroJobSettings& s, const std::string& printerID,
                                      const std::string& name = "shirt", const std::string& finalName = "shirt.prn")
    {
        FileManager::File printFile;
        MakePrintFilePath(printFile, name);
        auto job = std::make_shared<PrintJob>(FileManager::File(input), printFile, s, LogInfo::Map(), printerID);
        job->SetSelf(job);
        PrinterJobOptions& o = job->GetOptions();
        o.JobName = name;
        o.OutputKind = 2;
        o.OutputPath = o.FinalOutputPath = Image::WidenPath((dir / "out" / finalName).string());
        return job;
    }

    std::string profile;
    std::shared_ptr<TestServices> services;
    std::shared_ptr<StaticPrinterDirectory> printers;
};

} // namespace RoadTest

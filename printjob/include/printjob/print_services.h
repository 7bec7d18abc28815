#pragma once
// What the print job needs of the parts that do its heavy work: the staged
// image pipeline and the sending of ready print files, the printer models
// and the printer back-ends. Each is a small interface installed once per
// process; until one is installed the job answers with a clear failure.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/dimension.h"
#include "jobs/job.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/printer_directory.h"
#include "printjob/zentro_model_info.h"
#include "printjob/zentro_printer.h"

namespace Velbrook {

class PrintJob;
namespace Image { class ImageAPI; }

// Printer facts beyond the printer list's entries.
class PrinterServices {
public:
    virtual ~PrinterServices();
    // The connection text (an address for network printers).
    virtual std::string GetConnection(const PrinterDirectory::Entry& printer) const = 0;
    // The model record of the entry's type; null when the type is no known model.
    virtual std::shared_ptr<const ZentroModelInfo> GetModelInfo(const PrinterDirectory::Entry& printer) const = 0;
    // The entry's back-end; null when it has none now.
    virtual std::shared_ptr<Zentro::ZentroPrinter> GetPrinter(const PrinterDirectory::Entry& printer) const = 0;
    // Asks the printer list for a fresh look at the printers (a discovery
    // pass of the given level) while a job waits for its printer. The
    // default does nothing.
    virtual void RequestDiscovery(int level) const {}
    // Marks the entry with this ID present (and stamps its last access)
    // after a job reached the printer. The default does nothing.
    virtual void MarkPresent(const std::string& printerID) const {}

    // The process-wide services; null until installed.
    static std::shared_ptr<PrinterServices> Get();
    static void Install(std::shared_ptr<PrinterServices> services);
};

// The print job's pipeline: the work its Run hands on, and the two checks
// of the Feedwell branch of adding an image.
class PrintPipeline {
public:
    virtual ~PrintPipeline();
    // Runs the staged image pipeline of an image job.
    virtual Queue::Job::Result ProcessImageFile(PrintJob& job) = 0;
    // Sends a ready print file unchanged to the job's printer.
    virtual Queue::Job::Result SendPrintFile(PrintJob& job) = 0;
    // Checks the printer's ink set for the job and sets the job's layers;
    // logs its own failures.
    virtual bool CheckInkSet(PrintJob& job, const PrinterDirectory::EntryPtr& printer) = 0;
    // Places the image on the design's placement box by the positioning
    // value (QVHFConfig::Positioning).
    virtual void Position(PrintJob& job, Image::ImageAPI& image, const DesignSettings& design,
                          int32_t positioning) = 0;

    // The process-wide pipeline; null until installed.
    static std::shared_ptr<PrintPipeline> Get();
    static void Install(std::shared_ptr<PrintPipeline> pipeline);
};

// What happens after a print job ran (its post-run step): the job log
// file. The pipeline installs it; without it nothing is written.
class PrintJobCompletion {
public:
    virtual ~PrintJobCompletion();
    // Runs on the job's runner thread; must not throw.
    virtual void OnPostRun(PrintJob& job, Queue::Job::Result result) = 0;

    // The process-wide hook; null until installed.
    static std::shared_ptr<PrintJobCompletion> Get();
    static void Install(std::shared_ptr<PrintJobCompletion> completion);
};

} // namespace Velbrook

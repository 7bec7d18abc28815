// The pipeline as the print jobs' PrintPipeline.
#include "pipeline/image_road.h"
#include "pipeline/job_log.h"
#include "pipeline/position.h"
#include "pipeline/printer_handoff.h"
#include "pipeline/profile_lookup.h"
#include "pipeline/template_placement.h"
#include "printjob/print_services.h"

namespace Velbrook {

namespace {

// Forwards the print jobs' pipeline calls to the free functions that do the work and keeps no
// state of its own, so a single shared instance can be installed.
class StagedPipeline final : public PrintPipeline {
public:
    // The Velbrook:: prefix is needed: the bare name would find this member first and call itself
    // without end.
    Queue::Job::Result ProcessImageFile(PrintJob& job) override { return Velbrook::ProcessImageFile(job); }
    Queue::Job::Result SendPrintFile(PrintJob& job) override { return Velbrook::SendPrintFile(job); }
    bool CheckInkSet(PrintJob& job, const PrinterDirectory::EntryPtr& printer) override
    {
        return CheckJobInkSet(job, printer);
    }
    void Position(PrintJob& job, Image::ImageAPI& image, const DesignSettings&, int32_t positioning) override
    {
        PositionJobImage(job, image, positioning);
        // Runs after the placement, so it sees the settings with the new position and size.
        FitInputProfileToImage(&job, job.GetSettings(), image);
    }
};

} // namespace

void InstallPrintPipeline()
{
    PrintPipeline::Install(std::make_shared<StagedPipeline>());
    InstallJobLogs();
    InstallTemplatePlacementReader();
    InstallTemplateHeaderCheck();
}

} // namespace Velbrook

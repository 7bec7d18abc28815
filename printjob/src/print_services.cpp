// The process-wide pipeline and printer services of the print jobs.
#include "printjob/print_services.h"

#include <mutex>

namespace Velbrook {

namespace {
// One lock guards all three pointers. Get returns a copy made under it, so a caller's object stays
// alive even if another is installed meanwhile.
std::mutex g_servicesLock;
// Null until something is installed, so callers have to test what Get returns, as the print job
// does.
std::shared_ptr<PrinterServices> g_printerServices;
std::shared_ptr<PrintPipeline> g_pipeline;
std::shared_ptr<PrintJobCompletion> g_completion;
} // namespace

PrinterServices::~PrinterServices() = default;
PrintPipeline::~PrintPipeline() = default;
PrintJobCompletion::~PrintJobCompletion() = default;

std::shared_ptr<PrinterServices> PrinterServices::Get()
{
    std::lock_guard<std::mutex> lock(g_servicesLock);
    return g_printerServices;
}

void PrinterServices::Install(std::shared_ptr<PrinterServices> services)
{
    std::lock_guard<std::mutex> lock(g_servicesLock);
    // Replaces the previous services, and a null argument removes them. The old object may be
    // destroyed while the lock is held, so its destructor must not call any Get or Install here:
    // the mutex is not recursive.
    g_printerServices = std::move(services);
}

std::shared_ptr<PrintPipeline> PrintPipeline::Get()
{
    std::lock_guard<std::mutex> lock(g_servicesLock);
    return g_pipeline;
}

void PrintPipeline::Install(std::shared_ptr<PrintPipeline> pipeline)
{
    std::lock_guard<std::mutex> lock(g_servicesLock);
    g_pipeline = std::move(pipeline);
}

std::shared_ptr<PrintJobCompletion> PrintJobCompletion::Get()
{
    std::lock_guard<std::mutex> lock(g_servicesLock);
    return g_completion;
}

void PrintJobCompletion::Install(std::shared_ptr<PrintJobCompletion> completion)
{
    std::lock_guard<std::mutex> lock(g_servicesLock);
    g_completion = std::move(completion);
}

} // namespace Velbrook

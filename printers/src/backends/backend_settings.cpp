// Settings of the output back-ends.
#include "printers/backend_settings.h"

#include <mutex>

namespace Velbrook {
namespace Zentro {

namespace {
std::mutex g_lock;
BackendSettings g_settings;
} // namespace

BackendSettings GetBackendSettings()
{
    std::lock_guard<std::mutex> hold(g_lock);
    return g_settings;
}

void SetBackendSettings(const BackendSettings& settings)
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_settings = settings;
}

} // namespace Zentro
} // namespace Velbrook

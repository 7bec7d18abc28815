// The ink-set windows' view of the application.

#include "gui/configdialogs/inkset_services.h"

#include "gui/app/app_base.h"
#include "printers/printer_list.h"

namespace Velbrook {

namespace {
// The slot is a function-local static, so it is built on first use and holds null until something
// is installed.
std::shared_ptr<const InkSetServices>& InstalledInkSetServices()
{
    static std::shared_ptr<const InkSetServices> services;
    return services;
}
} // namespace

// The library and model members point into the application, so `app` must outlive these services
// and whoever holds them.
std::shared_ptr<InkSetServices> MakeInkSetServices(TintoraAppBase& app)
{
    auto services = std::make_shared<InkSetServices>();
    services->profiles = &app.GetLibraries().profiles;
    services->curves = &app.GetLibraries().curves;
    services->defaultLightProfile = app.GetDefaultLightProfile();
    services->defaultDarkProfile = app.GetDefaultDarkProfile();
    services->userDataFolder = app.GetUserDataFolder();
    services->models = &app.GetModels();
    services->modelKeys = app.GetSupportedModels();
    // A callable rather than a stored list: the printers are asked for at the time of the call.
    services->printers = [] { return Printer::Info::GetList(0); };
    return services;
}

void InstallInkSetServices(std::shared_ptr<const InkSetServices> services)
{
    InstalledInkSetServices() = std::move(services);
}

// The caller gets its own shared pointer, which stays valid when another set is installed later.
std::shared_ptr<const InkSetServices> GetInkSetServices() { return InstalledInkSetServices(); }

} // namespace Velbrook

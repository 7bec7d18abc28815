#pragma once
// What the ink-set windows (the ink-set page, the ink-set editor and its
// entry pages) use of the application: the profile and curve libraries,
// the two profiles a new ink set starts with, the user data folder that
// imports copy their files into, the printer model table and the set of
// supported model keys, and the shared printer list (whose printers refer
// to ink sets).
//
// The application installs one set for its windows once its libraries are
// loaded (InstallInkSetServices); tests build their own from a started
// application base. The libraries and the model table belong to the
// application and outlive every window.
//
// Threads: main thread only.

#include <functional>
#include <memory>
#include <set>
#include <string>

#include <boost/filesystem/path.hpp>

#include "config/curve.h"
#include "config/profile.h"
#include "printers/model_table.h"
#include "printers/printer_info.h"

namespace Velbrook {

class TintoraAppBase;

struct InkSetServices {
    Color::ProfileLibrary* profiles = nullptr;
    CurveLibrary* curves = nullptr;
    Color::ProfilePtr defaultLightProfile;
    Color::ProfilePtr defaultDarkProfile;
    boost::filesystem::path userDataFolder;
    const ModelTable* models = nullptr;
    std::set<std::string> modelKeys;   // the supported model keys
    // A snapshot of the shared printer list; none set: no printers.
    std::function<Printer::Info::Map()> printers;
};

// The services of a started application base (after BaseOnInit).
std::shared_ptr<InkSetServices> MakeInkSetServices(TintoraAppBase& app);

// The set the windows use; none until installed (windows then offer empty
// lists and refuse to import).
void InstallInkSetServices(std::shared_ptr<const InkSetServices> services);
std::shared_ptr<const InkSetServices> GetInkSetServices();

} // namespace Velbrook

#pragma once
// The application base for tests: errors kept instead of shown, started on
// a private copy of the build's data folder.

#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "config/curve.h"
#include "config/indexed_class.h"
#include "config/inkset.h"
#include "config/profile.h"
#include "gui/app/app_base.h"
#include "printers/backend_registry.h"
#include "printers/printer_list.h"
#include "printers/printer_store.h"
#include "widgets/printer_choice_model.h"
#include "gui_test_support.h"
#include "test_paths.h"

class RecordingAppBase : public Velbrook::TintoraAppBase {
public:
    std::vector<std::string> errors;
    void ReportError(const std::string& text) override { errors.push_back(text); }
};

// A fresh folder holding "data", a copy of the build's data folder.
inline std::string CopyDataFolder(const std::string& name)
{
    const std::string dir = GuiTest::MakeTempDir(name);
    boost::filesystem::copy(boost::filesystem::path(VELBROOK_BINARY_DIR) / "bin" / "data", dir + "/data",
                            boost::filesystem::copy_options::recursive);
    return dir;
}

// What a program start finds in a new process: no profile, curve, ink set
// or printer group registered, no printer list, back-end or stored printer, no printer
// choice made yet. These are
// process-wide: an earlier test of the same program (or an earlier start in
// the same test) would otherwise leave its objects and printers to stand in
// for those this start loads.
inline void ForgetProcessWideObjects()
{
    Velbrook::IndexedClassBase::ForgetAllInstances(Velbrook::Printer::InkSet::TypeKey());
    Velbrook::IndexedClassBase::ForgetAllInstances(Velbrook::CurveInfo::TypeKey());
    Velbrook::IndexedClassBase::ForgetAllInstances(Velbrook::Color::Profile::TypeKey());
    Velbrook::IndexedClassBase::ForgetAllInstances(Velbrook::Printer::Group::TypeKey());
    Velbrook::Printer::Info::CloseList();
    Velbrook::Zentro::PrinterEnumerator::Reset();
    Velbrook::Printer::Info::Saver::SetHook(Velbrook::Printer::Info::Saver::Hook());
    {
        std::unique_lock<std::shared_mutex> hold(Velbrook::Printer::Info::Saver::ListLock());
        Velbrook::Printer::Info::Saver::Get().Reset();
    }
    // The first printer choice of the process asks for a full discovery pass.
    Velbrook::PrinterChoiceModel::ResetFirstDiscovery();
}

// Runs BaseInit and BaseOnInit on `data` with the user data folder `user`,
// as a program start does (ForgetProcessWideObjects first).
inline bool StartBase(RecordingAppBase& base, const std::string& data, const std::string& user)
{
    ForgetProcessWideObjects();
    base.SetDataFolder(data);
    base.SetUserDataFolder(user);
    return base.BaseInit() && base.BaseOnInit();
}

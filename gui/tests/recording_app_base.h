#pragma once
// The application base for tests: errors kept instead of shown, started on
// a private copy of the build's data folder.

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "config/curve.h"
#include "config/indexed_class.h"
#include "config/inkset.h"
#include "config/profile.h"
#include "gui/app/app_base.h"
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

// Runs BaseInit and BaseOnInit on `data` with the user data folder `user`.
// As at a program start, no profile, curve or ink set is registered before:
// the registry of configuration objects is process-wide, and the objects of
// an earlier test (or an earlier start in the same test) would stand in for
// those this start loads.
inline bool StartBase(RecordingAppBase& base, const std::string& data, const std::string& user)
{
    Velbrook::IndexedClassBase::ForgetAllInstances(Velbrook::Printer::InkSet::TypeKey());
    Velbrook::IndexedClassBase::ForgetAllInstances(Velbrook::CurveInfo::TypeKey());
    Velbrook::IndexedClassBase::ForgetAllInstances(Velbrook::Color::Profile::TypeKey());
    base.SetDataFolder(data);
    base.SetUserDataFolder(user);
    return base.BaseInit() && base.BaseOnInit();
}

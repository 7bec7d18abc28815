#pragma once
// What a design window asks of the program, for the gui tests: a recording
// application base, the display profile as last set (none at first), and a
// count of the run requests served, or the same over a base of the test's
// own; and the print road its jobs take.

#include <cstdlib>
#include <string>

#include "core/paths.h"
#include "gui/design/design_frame.h"
#include "pipeline/image_road.h"
#include "printjob/print_job.h"
#include "recording_app_base.h"
#include "test_paths.h"

namespace GuiTest {

class DesignServices : public Velbrook::DesignFrameServices {
public:
    RecordingAppBase base;
    Velbrook::ICCProfilePtr profile;
    int runRequestsServed = 0;
    Velbrook::TintoraAppBase& Base() override { return base; }
    Velbrook::ICCProfilePtr GetDisplayProfile() const override { return profile; }
    void SetDisplayProfile(const Velbrook::ICCProfilePtr& p) override { profile = p; }
    void ServePendingRunRequest() override { ++runRequestsServed; }
};

// A design window's services over an application base the test started
// itself; the display profile as last set (none at first).
class BaseFrameServices : public Velbrook::DesignFrameServices {
public:
    explicit BaseFrameServices(Velbrook::TintoraAppBase& base) : m_base(base) {}
    Velbrook::TintoraAppBase& Base() override { return m_base; }
    Velbrook::ICCProfilePtr GetDisplayProfile() const override { return m_profile; }
    void SetDisplayProfile(const Velbrook::ICCProfilePtr& profile) override { m_profile = profile; }

private:
    Velbrook::TintoraAppBase& m_base;
    Velbrook::ICCProfilePtr m_profile;
};

// The print road of a test's design window, below `dir` (a copy of the
// data folder, CopyDataFolder): the print jobs in "print jobs", the printer
// data in "data", the build's converter, the print pipeline installed.
inline void UsePrintRoad(const std::string& dir)
{
    Velbrook::SetPrintJobsDirectory(dir + "/print jobs");
    ::setenv(Velbrook::kDataDirectoryVariable, (dir + "/data").c_str(), 1);
    ::setenv("TINTORA_KESTRELCONV", (std::string(VELBROOK_BINARY_DIR) + "/bin/Kestrelconv").c_str(), 1);
    Velbrook::InstallPrintPipeline();
}

} // namespace GuiTest

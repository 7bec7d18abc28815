#pragma once
// What a design window asks of the program, for the gui tests: a recording
// application base, the display profile as last set (none at first), and a
// count of the run requests served.

#include "gui/design/design_frame.h"
#include "recording_app_base.h"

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

} // namespace GuiTest

// Run requests that the running program takes but cannot carry out, in the
// real program under the X server. The second start that hands a request
// over ends with success as soon as it is taken, so the running program is
// the only one left to tell the operator: the reason goes to its standard
// error and into an error box ("Tintora Error"). The box holds back no
// other request: one handed over with a failing one prints while the box
// is open. A start that only shows a crash report says the same of a
// request handed to it.

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "gui/app/command_line.h"
#include "gui/app/run_requests.h"
#include "gui/design/run_request.h"
#include "gui_test_support.h"
#include "image/headimage.h"
#include "jobsettings/job_settings.h"
#include "program_jobs.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace failed_run_requests_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;
const char* const kErrorBox = "^Tintora Error$";

} // namespace

// Settings the layer headers cannot hold, and settings that are no
// settings at all (one under a name that is not UTF-8): each second start
// ends with success, and the running program shows why its picture is not
// printed.
TEST(FailedRunRequestsProgram, ASecondStartsRequestThatFailsIsShownInTheRunningProgram)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("failed-run-requests");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string profile = program.data + "/profiles/Lumafil.icc";

    struct Case {
        std::string name;     // of the picture and the settings, bytes
        std::string shown;    // the name as the running program shows it
        std::string reason;   // what the running program says after the picture
    };
    std::vector<Case> cases;
    {
        Velbrook::ZentroJobSettings over;
        ASSERT_TRUE(WriteRunRequestSettingsOfHeaderBytes(program.home + "/too large.xml", profile,
                                                         Velbrook::Image::kLayerHeaderBlock, over));
        std::string tooLarge;
        ASSERT_FALSE(Velbrook::Image::SettingsFitHeaders(over, Velbrook::kRunRequestJobName, tooLarge));
        cases.push_back({"too large", "too large", tooLarge});
        // Bytes of no archive (not a file this user may not read: the
        // tests may run as root).
        std::string garbage = "\x01\x7f<boost_serialization garbage";
        garbage += '\xff';
        garbage += '\0';
        WriteFile(program.home + "/garbage.xml", garbage);
        cases.push_back({"garbage", "garbage", "Error reading settings file"});
        // A Latin-1 name: shown with the replacement character.
        WriteFile(program.home + "/caf\xe9.xml", garbage);
        cases.push_back({"caf\xe9", "caf\xef\xbf\xbd", "Error reading settings file"});
    }

    Process tintora = Start(program, {kTintora}, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string picture = program.home + "/" + c.name + ".png";
        const std::string settings = program.home + "/" + c.name + ".xml";
        WriteTestPng(picture);
        ASSERT_TRUE(HandsOver(program, picture, settings, c.name));
        ASSERT_TRUE(WaitForWindow(kErrorBox, 60)) << ReadFile(tintora.stderrPath);
        ShotOfDrawnWindow("failed_run_request_" + c.shown);
        const std::string said =
            "The run request to print \"" + program.home + "/" + c.shown + ".png\" failed: " + c.reason;
        EXPECT_NE(ReadFile(tintora.stderrPath).find(said), std::string::npos)
            << said << "\n" << ReadFile(tintora.stderrPath);
        EXPECT_TRUE(PressKeyIn(kErrorBox, "Return", 60));
        EXPECT_EQ(JobsOfPicture(jobs, picture).jobs, 0) << SavedJobsText(jobs);
        // The operator's own files stay.
        EXPECT_TRUE(fs::exists(picture));
        EXPECT_TRUE(fs::exists(settings));
    }
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
}

// The first start's own request (its command line) that fails is shown
// the same way, and the program stays.
TEST(FailedRunRequestsProgram, TheFirstStartsOwnRequestThatFailsIsShownAndTheProgramStays)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("failed-own-request");
    const std::string picture = program.home + "/picture.png", settings = program.home + "/settings.xml";
    WriteTestPng(picture);
    WriteFile(settings, "<no settings/>");
    Process tintora = Start(program, {kTintora, "-i", picture, "-s", settings}, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow(kErrorBox, 60)) << ReadFile(tintora.stderrPath);
    const std::string said = "The run request to print \"" + picture + "\" failed: Error reading settings file";
    EXPECT_NE(ReadFile(tintora.stderrPath).find(said), std::string::npos)
        << said << "\n" << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(PressKeyIn(kErrorBox, "Return", 60));
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(SavedJobsIn(fs::path(program.userData) / "print jobs").empty());
}

// A failing request and a valid one handed over together (held until both
// were taken): the valid one prints while the failing one's box is open.
TEST(FailedRunRequestsProgram, AValidRequestHandedOverWithAFailingOnePrintsWhileTheErrorIsShown)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("failed-with-valid");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    const std::string bad = program.home + "/bad.xml", good = program.home + "/good.xml";
    WriteFile(bad, "no settings");
    ASSERT_TRUE(FilePrinterSettings(profile).Save(good, Velbrook::SerializationHelper::kXmlArchive));
    const std::string failing = program.home + "/failing.png", valid = program.home + "/valid.png";
    WriteTestPng(failing);
    WriteTestPng(valid);

    const std::string hold = program.home + "/hold run requests";
    Process tintora = StartHoldingRunRequests(program, hold, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(HandsOver(program, failing, bad, "failing"));
    ASSERT_TRUE(HandsOver(program, valid, good, "valid"));

    // Let go, and woken by a start that only raises the window.
    fs::remove(hold);
    {
        Process raise = Start(program, {kTintora}, "raise");
        StopsAtEnd endsRaise{raise};
        EXPECT_EQ(0, Wait(raise, 60)) << ReadFile(raise.stderrPath);
    }
    ASSERT_TRUE(WaitForWindow(kErrorBox, 60)) << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(TestWait::WaitUntil([&] { return JobsOfPicture(jobs, valid).succeeded == 1; }, 240,
                                    std::chrono::milliseconds(200)))
        << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
    // Printed while the box was still open.
    EXPECT_FALSE(ShownWindowId(kErrorBox, 5).empty());
    ShotOfDrawnWindow("failed_run_request_with_valid");
    EXPECT_NE(ReadFile(tintora.stderrPath)
                  .find("The run request to print \"" + failing + "\" failed: Error reading settings file"),
              std::string::npos)
        << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(PressKeyIn(kErrorBox, "Return", 60));
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
    EXPECT_EQ(JobsOfPicture(jobs, failing).jobs, 0) << SavedJobsText(jobs);
    EXPECT_EQ(JobsOfPicture(jobs, valid).jobs, 1) << SavedJobsText(jobs);
}

// A start that shows only a crash report (its index named on the command
// line) has no design window to print from: a request handed to it is
// shown as not carried out.
TEST(FailedRunRequestsProgram, ARequestHandedToAStartThatOnlyShowsACrashReportIsShownAsNotCarriedOut)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("run-request-to-report");
    const std::string xml = WriteCrashReportIndex(program);
    const std::string picture = program.home + "/picture.png", settings = program.home + "/settings.xml";
    WriteTestPng(picture);
    ASSERT_TRUE(FilePrinterSettings(program.data + "/profiles/Lumafil.icc")
                    .Save(settings, Velbrook::SerializationHelper::kXmlArchive));

    Process report = Start(program, {kTintora, xml}, "report");
    StopsAtEnd stops{report};
    ASSERT_TRUE(WaitForWindow("Debug report.*", 60)) << ReadFile(report.stderrPath);
    ASSERT_TRUE(HandsOver(program, picture, settings, "request"));
    ASSERT_TRUE(WaitForWindow(kErrorBox, 60)) << ReadFile(report.stderrPath);
    ShotOfDrawnWindow("run_request_to_report");
    const std::string said = Velbrook::RunRequestNotCarriedOutText(Velbrook::DesignInfo{picture, settings},
                                                                  Velbrook::NotCarriedOut::OnlyReport);
    EXPECT_NE(ReadFile(report.stderrPath).find(said), std::string::npos) << said << "\n" << ReadFile(report.stderrPath);
    EXPECT_TRUE(PressKeyIn(kErrorBox, "Return", 60));
    EXPECT_TRUE(PressKeyIn("Debug report.*", "Return", 60));
    PressKeyIn("Tintora Information", "Return", 60);
    EXPECT_EQ(0, Wait(report, 60)) << ReadFile(report.stderrPath);
    EXPECT_TRUE(SavedJobsIn(fs::path(program.userData) / "print jobs").empty());
}

// A request still waiting when the operator quits (held) is told on
// standard error as not carried out, and nothing of it prints.
TEST(FailedRunRequestsProgram, ARequestStillWaitingWhenTheProgramQuitsIsToldOnStandardError)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("run-request-at-quit");
    const std::string picture = program.home + "/picture.png", settings = program.home + "/settings.xml";
    WriteTestPng(picture);
    ASSERT_TRUE(FilePrinterSettings(program.data + "/profiles/Lumafil.icc")
                    .Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    const std::string hold = program.home + "/hold run requests";
    Process tintora = StartHoldingRunRequests(program, hold, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(HandsOver(program, picture, settings, "request"));
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);
    const std::string said =
        Velbrook::RunRequestNotCarriedOutText(Velbrook::DesignInfo{picture, settings}, Velbrook::NotCarriedOut::Ended);
    EXPECT_NE(ReadFile(tintora.stderrPath).find(said), std::string::npos)
        << said << "\n" << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(SavedJobsIn(fs::path(program.userData) / "print jobs").empty());
}

} // namespace failed_run_requests_program_test

// Run requests handed over while the running program shows the error boxes
// of earlier requests that failed, in the real program under the X server.
// Taking a request waits on nothing the operator has to answer: each one is
// answered at once, and what its sender is told is what happens. A request
// taken prints once, while the boxes are open; none is carried out again
// once they are closed; each failure is told once.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/serialization.h"
#include "gui/design/run_request.h"
#include "gui_test_support.h"
#include "image/headimage.h"
#include "jobsettings/job_settings.h"
#include "program_jobs.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace error_box_run_requests_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;
const char* const kErrorBox = "^Tintora Error$";

// How often `text` stands in `in`.
int Count(const std::string& in, const std::string& text)
{
    int n = 0;
    for (std::size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + text.size()))
        ++n;
    return n;
}

// How many error boxes the program shows now.
int ErrorBoxes()
{
    const std::string ids = Capture({"xdotool", "search", "--onlyvisible", "--name", kErrorBox}, 30);
    return Count(ids, "\n");
}

// The running program and the files of its requests: settings the layer
// headers cannot hold (a request fails with the reason `tooLarge`),
// settings that print, and a picture for each request: the refused ones, a
// valid one and a marker.
class ErrorBoxRunRequestsProgram : public ::testing::Test {
protected:
    // (A short name: the program's socket lies below it.)
    Program program = FilePrinterProgram("under-boxes");
    fs::path jobs = fs::path(program.userData) / "print jobs";
    std::string refused = program.home + "/too large.xml", good = program.home + "/good.xml", tooLarge;
    std::vector<std::string> refusedPictures;
    std::string valid = program.home + "/valid.png", marker = program.home + "/marker.png";
    Process tintora;

    // The files with `count` refused pictures, and the program started.
    void StartWithRefused(int count)
    {
        const std::string profile = program.data + "/profiles/Lumafil.icc";
        Velbrook::ZentroJobSettings over;
        ASSERT_TRUE(WriteRunRequestSettingsOfHeaderBytes(refused, profile, Velbrook::Image::kLayerHeaderBlock, over));
        ASSERT_FALSE(Velbrook::Image::SettingsFitHeaders(over, Velbrook::kRunRequestJobName, tooLarge));
        ASSERT_TRUE(FilePrinterSettings(profile).Save(good, Velbrook::SerializationHelper::kXmlArchive));
        for (int i = 0; i < count; ++i) {
            refusedPictures.push_back(program.home + "/refused" + std::to_string(i) + ".png");
            WriteTestPng(refusedPictures.back());
        }
        WriteTestPng(valid);
        WriteTestPng(marker);
        tintora = Start(program, {kTintora}, "tintora");
        ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);
    }
    void TearDown() override
    {
        if (tintora.pid > 0)
            Stop(tintora);
    }

    std::string FailedLine(const std::string& picture) const
    {
        return "The run request to print \"" + picture + "\" failed: " + tooLarge;
    }

    // The valid request, handed over after the refused ones, printed while
    // the first box is still open, and only that one; the queue window of
    // its job waits for the box (shown, it would hide it).
    void PrintsWhileTheFirstBoxIsOpen(const std::string& shot)
    {
        EXPECT_TRUE(TestWait::WaitUntil([&] { return JobsOfPicture(jobs, valid).succeeded == 1; }, 240,
                                        std::chrono::milliseconds(200)))
            << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
        EXPECT_EQ(ErrorBoxes(), 1);
        EXPECT_TRUE(ShownWindowId("^Queue$").empty());
        ShotOfDrawnWindow(shot);
    }

    // Closes the box, then hands over the marker with `handOver` and waits
    // until it printed. Requests are carried out in the order they came
    // and the refusals held back while the box was open are shown before
    // them, so by then whatever was still due of the earlier requests has
    // been carried out, and the box of those refusals is shown: one box,
    // closed in turn. Then the queue window the jobs asked for shows, the
    // program is quit, and each picture was printed as often as it should
    // have been: the valid one and the marker once, the refused ones never;
    // each refusal was told once.
    template <class HandOver>
    void ClosesTheBoxesAndChecks(HandOver handOver)
    {
        EXPECT_TRUE(PressKeyIn(kErrorBox, "Return", 60));
        handOver(marker);
        EXPECT_TRUE(TestWait::WaitUntil([&] { return JobsOfPicture(jobs, marker).finished == 1; }, 240,
                                        std::chrono::milliseconds(200)))
            << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
        const int held = ErrorBoxes();
        EXPECT_LE(held, 1);
        if (held > 0) {
            ShotOfDrawnWindow(std::string("held_refusals_") +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
            EXPECT_TRUE(PressKeyIn(kErrorBox, "Return", 60));
        }
        EXPECT_TRUE(WaitForWindow("Queue", 60));
        ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
        EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);

        const std::string said = ReadFile(tintora.stderrPath);
        EXPECT_EQ(JobsOfPicture(jobs, valid).jobs, 1) << SavedJobsText(jobs);
        EXPECT_EQ(JobsOfPicture(jobs, valid).succeeded, 1) << SavedJobsText(jobs);
        EXPECT_EQ(JobsOfPicture(jobs, marker).jobs, 1) << SavedJobsText(jobs);
        for (const std::string& picture : refusedPictures) {
            SCOPED_TRACE(picture);
            EXPECT_EQ(JobsOfPicture(jobs, picture).jobs, 0) << SavedJobsText(jobs);
            EXPECT_EQ(Count(said, FailedLine(picture)), 1) << said;
        }
    }
};

} // namespace

// A print driver's requests through the program's socket: two refused
// ones, each sent once the box of the one before is open, then a valid one.
// Each is answered "taken" at once with its own status; the valid one
// prints while the first box is open, and the second refusal waits for that
// box to close (no box over another).
TEST_F(ErrorBoxRunRequestsProgram, ADriversRequestsAreAnsweredAtOnceWhileAnErrorBoxIsOpenAndPrintOnce)
{
    REQUIRE_GUI_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(StartWithRefused(2));
    for (const std::string& picture : refusedPictures) {
        SCOPED_TRACE(picture);
        const DriverAnswer answer = DriveRunRequest(program, picture, refused);
        EXPECT_EQ(answer.taken, "1") << "answered after " << answer.takenAfter << " s";
        EXPECT_EQ(answer.status, "1") << ReadFile(tintora.stderrPath);
        EXPECT_EQ(answer.error, tooLarge);
        ASSERT_TRUE(WaitForWindow(kErrorBox, 60)) << ReadFile(tintora.stderrPath);
    }
    const DriverAnswer printed = DriveRunRequest(program, valid, good);
    EXPECT_EQ(printed.taken, "1") << "answered after " << printed.takenAfter << " s";
    EXPECT_EQ(printed.status, "0") << printed.error << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(printed.error.empty()) << printed.error;
    PrintsWhileTheFirstBoxIsOpen("driver_under_error_box");

    ClosesTheBoxesAndChecks([&](const std::string& picture) {
        const DriverAnswer answer = DriveRunRequest(program, picture, good);
        EXPECT_EQ(answer.taken, "1");
        EXPECT_EQ(answer.status, "0") << answer.error;
    });
}

// The same through second starts, three refused in a row: each ends with
// success, the valid picture prints once.
TEST_F(ErrorBoxRunRequestsProgram, SecondStartsWhileAnErrorBoxIsOpenEndAndTheirPicturePrintsOnce)
{
    REQUIRE_GUI_DISPLAY();
    ASSERT_NO_FATAL_FAILURE(StartWithRefused(3));
    int n = 0;
    for (const std::string& picture : refusedPictures) {
        SCOPED_TRACE(picture);
        ASSERT_TRUE(HandsOver(program, picture, refused, "refused" + std::to_string(n++)));
        ASSERT_TRUE(TestWait::WaitUntil([&] { return Count(ReadFile(tintora.stderrPath), FailedLine(picture)) > 0; },
                                        60, std::chrono::milliseconds(200)))
            << ReadFile(tintora.stderrPath);
        ASSERT_TRUE(WaitForWindow(kErrorBox, 60)) << ReadFile(tintora.stderrPath);
    }
    ASSERT_TRUE(HandsOver(program, valid, good, "valid"));
    PrintsWhileTheFirstBoxIsOpen("second_starts_under_error_box");

    ClosesTheBoxesAndChecks(
        [&](const std::string& picture) { EXPECT_TRUE(HandsOver(program, picture, good, "marker")); });
}

} // namespace error_box_run_requests_program_test

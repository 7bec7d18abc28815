// Run requests whose settings the headers of the job's layer files cannot
// hold, in the real program under the X server: handed over through the
// program's socket as a second start hands them, with the picture and the
// settings in the program's spool folder. Settings a byte over the room
// fail the request (status 1) with the message naming the header block and
// the bytes the settings take, make no job and their spooled files are
// deleted, and the running program shows the refusal as an error; settings
// a byte within it print on the "KT40 file" printer.

#include <chrono>
#include <string>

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
namespace settings_room_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

const char* const kTintora = TINTORA_PATH;

TEST(SettingsRoomProgram, ARunRequestWhoseSettingsTheHeadersCannotHoldFailsAndOneWithinPrints)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("settings-room");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const fs::path spool = fs::path(program.userData) / "queue jobs";
    fs::create_directories(spool);
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    // The picture and the settings of a request, a byte over the headers'
    // room or a byte within it, in the spool folder.
    const auto request = [&](const std::string& name, std::size_t headerBytes,
                             Velbrook::ZentroJobSettings& settings) {
        const fs::path image = spool / (name + ".png"), file = spool / (name + ".xml");
        WriteTestPng(image.string());
        EXPECT_TRUE(WriteRunRequestSettingsOfHeaderBytes(file.string(), profile, headerBytes, settings));
        return std::make_pair(image, file);
    };
    Velbrook::ZentroJobSettings over, within;
    const auto overFiles = request("over", Velbrook::Image::kLayerHeaderBlock, over);
    const auto withinFiles = request("within", Velbrook::Image::kLayerHeaderBlock - 1, within);

    Process tintora = Start(program, {kTintora}, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);

    const DriverAnswer refused = DriveRunRequest(program, overFiles.first.string(), overFiles.second.string());
    EXPECT_EQ(refused.status, "1") << ReadFile(tintora.stderrPath);
    std::string expected;
    ASSERT_FALSE(Velbrook::Image::SettingsFitHeaders(over, Velbrook::kRunRequestJobName, expected));
    EXPECT_EQ(refused.error, expected);
    EXPECT_NE(refused.error.find("24,576 bytes"), std::string::npos) << refused.error;
    EXPECT_FALSE(fs::exists(overFiles.first)) << "the spooled picture is deleted";
    EXPECT_FALSE(fs::exists(overFiles.second)) << "the spooled settings are deleted";
    // The running program shows the refusal as an error, with the picture.
    EXPECT_TRUE(WaitForWindow("^Tintora Error$", 60)) << ReadFile(tintora.stderrPath);
    EXPECT_NE(ReadFile(tintora.stderrPath).find("The run request to print \"" + overFiles.first.string() +
                                                "\" failed: " + expected),
              std::string::npos)
        << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(PressKeyIn("^Tintora Error$", "Return", 60));

    const DriverAnswer printed = DriveRunRequest(program, withinFiles.first.string(), withinFiles.second.string());
    EXPECT_EQ(printed.status, "0") << printed.error << ReadFile(tintora.stderrPath);
    EXPECT_TRUE(printed.error.empty()) << printed.error;
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            const auto saved = SavedJobsIn(jobs);
            return saved.size() == 1 && saved.begin()->second.Get("Job/_state") == "Finished";
        },
        120, std::chrono::milliseconds(200)))
        << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    EXPECT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);

    // One job, the one within the room, and it printed.
    const auto saved = SavedJobsIn(jobs);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.begin()->second.Get("Job/_result"), "Success");
    EXPECT_NE(saved.begin()->second.Get("FileJob/files").find(withinFiles.first.string()), std::string::npos)
        << saved.begin()->second.Get("FileJob/files");
}

} // namespace settings_room_program_test

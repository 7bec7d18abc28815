// Run requests that second starts hand over while earlier ones still wait
// to be carried out, in the real program under the X server: each second
// start ends with success once its request is taken, so each request taken
// must print, once. The waiting is made certain by TINTORA_HOLD_RUN_REQUESTS
// (idle processing leaves run requests waiting while the file it names
// exists); without it, requests that come close together wait the same way
// whenever the program is busy when they come.

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "core/serialization.h"
#include "gui_test_support.h"
#include "jobs/file_job.h"
#include "jobsettings/job_settings.h"
#include "program_jobs.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace run_requests_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

} // namespace

TEST(RunRequestsProgram, RequestsHandedOverWhileOthersWaitEachPrintOnce)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("run-requests");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    const std::string settings = program.home + "/settings.xml";
    ASSERT_TRUE(FilePrinterSettings(profile).Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    const int kRequests = 4;
    std::vector<std::string> pictures;
    for (int i = 0; i < kRequests; ++i) {
        pictures.push_back(program.home + "/picture" + std::to_string(i) + ".png");
        WriteTestPng(pictures.back());
    }

    const std::string hold = program.home + "/hold run requests";
    Process tintora = StartHoldingRunRequests(program, hold, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("^Tintora$", 60)) << ReadFile(tintora.stderrPath);

    // Four second starts at once, each taken (exit 0) while the requests
    // before it still wait.
    {
        std::vector<Process> requests;
        for (int i = 0; i < kRequests; ++i)
            requests.push_back(
                Start(program, {kTintora, "-i", pictures[i], "-s", settings}, "request" + std::to_string(i)));
        for (Process& request : requests) {
            StopsAtEnd endsRequest{request};
            EXPECT_EQ(0, Wait(request, 60)) << ReadFile(request.stderrPath);
        }
    }
    EXPECT_TRUE(JobsByPicture(jobs).empty()) << "a request was carried out while held\n" << SavedJobsText(jobs);

    // Let go, and woken by a start that only raises the window: each
    // request prints once, whichever came first.
    fs::remove(hold);
    {
        Process raise = Start(program, {kTintora}, "raise");
        StopsAtEnd endsRaise{raise};
        EXPECT_EQ(0, Wait(raise, 60)) << ReadFile(raise.stderrPath);
    }
    const auto allFinished = [&] {
        const std::map<std::string, PrintedPicture> found = JobsByPicture(jobs);
        int finished = 0;
        for (const auto& picture : found)
            finished += picture.second.finished;
        return finished >= kRequests;
    };
    EXPECT_TRUE(TestWait::WaitUntil(allFinished, 240, std::chrono::milliseconds(200)))
        << SavedJobsText(jobs) << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    ASSERT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);

    const std::map<std::string, PrintedPicture> found = JobsByPicture(jobs);
    EXPECT_EQ(found.size(), std::size_t(kRequests)) << SavedJobsText(jobs);
    for (const std::string& picture : pictures) {
        SCOPED_TRACE(picture);
        ASSERT_EQ(found.count(picture), 1u) << "never printed\n" << SavedJobsText(jobs);
        EXPECT_EQ(found.at(picture).jobs, 1);
        EXPECT_EQ(found.at(picture).finished, 1);
    }
    for (const auto& saved : SavedJobsIn(jobs))
        EXPECT_EQ(saved.second.Get("Job/_result"), "Success") << saved.first;
}

} // namespace run_requests_program_test

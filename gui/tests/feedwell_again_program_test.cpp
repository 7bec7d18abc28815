// A design dropped again under its name, in the real program under the X
// server: a Feedwell folder (poll 1 s, stable 1 s) of the "Zu 7400 file"
// printer gets "x.png" three times: a cyan picture; a magenta one while
// the first job runs (its converter holds at the test's pipe); a yellow one
// right after the magenta one left the input folder. Each prints once, its
// own picture (the ink its job counted), and at the end the input folder is
// empty and the success folder holds the yellow picture.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>
#include <boost/serialization/nvp.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "core/archives.h"
#include "core/serialization.h"
#include "gui_test_support.h"
#include "jobsettings/design_settings.h"
#include "jobsettings/ink_usage.h"
#include "jobsettings/qvhf_config.h"
#include "program_jobs.h"
#include "scoped_env.h"
#include "test_paths.h"
#include "wait_until.h"

// This file's own names: test files are compiled together in batches.
namespace feedwell_again_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

// A 120 x 90 PNG of one colour at 100 dots per inch.
std::string PictureBytes(const fs::path& scratch, unsigned char r, unsigned char g, unsigned char b)
{
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxImage image(120, 90, false);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            image.SetRGB(x, y, r, g, b);
    image.SetOption(wxIMAGE_OPTION_RESOLUTIONUNIT, wxIMAGE_RESOLUTION_INCHES);
    image.SetOption(wxIMAGE_OPTION_RESOLUTION, 100);
    const fs::path plain = scratch / "written.png";
    EXPECT_TRUE(image.SaveFile(plain.string(), wxBITMAP_TYPE_PNG));
    return ReadFile(plain.string());
}

// The operator's drop: written beside the folder, renamed into it.
void Drop(const fs::path& scratch, const fs::path& to, const std::string& bytes)
{
    const fs::path beside = scratch / "drop.png";
    WriteFile(beside.string(), bytes);
    fs::rename(beside, to);
}

// A converter program that, at its first conversion, waits until the test
// has opened the pipe `hold` and closed it again, then runs the real one.
void WriteHoldingConverter(const fs::path& script, const fs::path& hold)
{
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0) << std::strerror(errno);
    const std::string real = std::string(VELBROOK_BINARY_DIR) + "/bin/Kestrelconv";
    WriteFile(script.string(), "#!/bin/sh\n"
                               "if [ -p '" + hold.string() + "' ]; then\n"
                               "  cat '" + hold.string() + "' > /dev/null\n"
                               "  rm -f '" + hold.string() + "'\n"
                               "fi\n"
                               "exec '" + real + "' \"$@\"\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
}

// The ink of the three colour inks a saved job counted: the one used most.
std::string MostUsedInk(const SavedJobText& job)
{
    Velbrook::InkUsage::JobUsage usage;
    std::istringstream text(job.Get("PrintJob/ink_usage"));
    try {
        Velbrook::SerializationHelper::XmlIArchive archive(text);
        archive >> boost::serialization::make_nvp("ink_usage", usage);
    } catch (const std::exception& e) {
        return std::string("unreadable ink usage: ") + e.what();
    }
    std::string most = "none";
    uint64_t drops = 0;
    for (const auto& count : usage.Counts) {
        const std::string ink = count.first.str();
        if ((ink == "Cyan" || ink == "Magenta" || ink == "Yellow") && count.second.Drops > drops) {
            most = ink;
            drops = count.second.Drops;
        }
    }
    return most;
}

// The saved jobs by their number.
std::map<int, SavedJobText> JobsByNumber(const fs::path& folder)
{
    std::map<int, SavedJobText> jobs;
    for (const auto& saved : SavedJobsIn(folder))
        jobs[std::stoi(fs::path(saved.first).stem().string())] = saved.second;
    return jobs;
}

std::string Describe(const fs::path& folder)
{
    std::string text;
    for (const auto& job : JobsByNumber(folder))
        text += std::to_string(job.first) + ": " + job.second.Get("Job/_state") + " " +
                job.second.Get("Job/_result") + " " + job.second.Get("Job/_name") + " " + MostUsedInk(job.second) +
                "\n";
    return text;
}

} // namespace

TEST(FeedwellAgainProgram, ADesignDroppedThreeTimesUnderOneNamePrintsThreeTimes)
{
    REQUIRE_GUI_DISPLAY();
    const Program program = FilePrinterProgram("feedwell-again");
    const fs::path jobs = fs::path(program.userData) / "print jobs";
    const fs::path feed = fs::path(program.home) / "feed", scratch = fs::path(program.home) / "scratch";
    fs::create_directories(scratch);
    const std::string profile = program.data + "/profiles/Lumafil.icc";
    WriteFeedwellFolder(program, feed, profile, L"Again");
    {
        // The folder prints on the converter printer, through a template
        // of its model.
        Velbrook::DesignSettings design;
        design.JobSettings = FilePrinterSettings(profile);
        Velbrook::ZentroJobSettings& s = design.JobSettings;
        s.BaseModel = "Z7400";   // its "Fine" quality, the "Extra wide" dots
        s.ColorPasses = s.UnderbasePasses = 8;
        s.DotSize = s.UnderbaseDotSize = 37;
        ASSERT_TRUE(design.Save(Velbrook::SerializationHelper::WidePath((feed / "tee.qvt").string()),
                                Velbrook::SerializationHelper::kXmlArchive));
        const std::wstring saved =
            Velbrook::SerializationHelper::WidePath(program.userData + "/Feedwell Folders/Again.qvhf");
        Velbrook::QVHFConfig folder;
        ASSERT_TRUE(folder.Load(saved));
        folder.PrinterID = "Zu 7400 file";
        ASSERT_TRUE(folder.Save(saved, Velbrook::SerializationHelper::kXmlArchive));
    }
    const fs::path hold = fs::path(program.home) / "hold", converter = fs::path(program.home) / "convert";
    WriteHoldingConverter(converter, hold);
    TestEnv::ScopedEnv usesConverter("TINTORA_KESTRELCONV", converter.string());
    const std::string cyan = PictureBytes(scratch, 0, 255, 255), magenta = PictureBytes(scratch, 255, 0, 255),
                      yellow = PictureBytes(scratch, 255, 255, 0);
    const fs::path input = feed / "in" / "x.png";

    Process tintora = Start(program, {kTintora}, "tintora");
    StopsAtEnd stops{tintora};
    ASSERT_TRUE(WaitForWindow("Tintora", 60)) << ReadFile(tintora.stderrPath);
    Drop(scratch, input, cyan);

    // The first job has read its picture and waits at the converter.
    int pipe = -1;
    ASSERT_TRUE(TestWait::WaitUntil(
        [&] {
            pipe = ::open(hold.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (pipe < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return pipe >= 0;
        },
        240))
        << "the first job did not reach its converter\n"
        << Describe(jobs) << ReadFile(tintora.stderrPath);
    Drop(scratch, input, magenta);
    ::close(pipe);

    // Right after the magenta picture left the input folder, the yellow one.
    ASSERT_TRUE(TestWait::WaitUntil(
        [&] {
            if (fs::exists(feed / "done" / "x.png") && !fs::exists(input))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            return false;
        },
        240))
        << Describe(jobs) << ReadFile(tintora.stderrPath);
    Drop(scratch, input, yellow);

    const auto printed = [&] {
        std::size_t finished = 0;
        for (const auto& job : JobsByNumber(jobs))
            finished += job.second.Get("Job/_state") == "Finished";
        return finished >= 3 && !fs::exists(input);
    };
    EXPECT_TRUE(TestWait::WaitUntil(
        [&] {
            return printed();
        },
        240, std::chrono::milliseconds(200)))
        << Describe(jobs) << ReadFile(tintora.stderrPath);
    ASSERT_TRUE(PressKeyIn("^Tintora$", "ctrl+q", 60));
    ASSERT_EQ(Wait(tintora, 120), 0) << ReadFile(tintora.stderrPath);

    // Three prints, in the order of the drops, each of its own picture.
    const std::map<int, SavedJobText> saved = JobsByNumber(jobs);
    std::vector<std::string> inks;
    for (const auto& job : saved) {
        EXPECT_EQ(job.second.Get("Job/_state"), "Finished") << Describe(jobs);
        EXPECT_EQ(job.second.Get("Job/_result"), "Success") << Describe(jobs);
        inks.push_back(MostUsedInk(job.second));
    }
    EXPECT_EQ(inks, (std::vector<std::string>{"Cyan", "Magenta", "Yellow"})) << Describe(jobs);
    EXPECT_TRUE(fs::is_empty(feed / "in"));
    EXPECT_EQ(std::distance(fs::directory_iterator(feed / "done"), fs::directory_iterator()), 1);
    EXPECT_TRUE(ReadFile((feed / "done" / "x.png").string()) == yellow) << "the success folder holds the last file";
    EXPECT_TRUE(fs::is_empty(feed / "failed"));
}

} // namespace feedwell_again_program_test

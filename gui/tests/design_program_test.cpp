// The real program's design window under the X server: an image named on
// the command line is placed, and a second start hands over a run request
// that opens its image for editing; the request's files, kept by the user,
// are not deleted. Screenshots are kept under build/artefacts/gui.

#include <chrono>
#include <thread>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/image.h>

#include "gui_test_support.h"
#include "jobsettings/job_settings.h"

// This file's own names: test files are compiled together in batches.
namespace design_program_test {

namespace fs = boost::filesystem;
using namespace GuiTest;

namespace {

const char* const kTintora = TINTORA_PATH;

void WritePng(const std::string& path)
{
    static bool handlers = [] {
        wxImage::AddHandler(new wxPNGHandler);
        return true;
    }();
    (void)handlers;
    wxImage img(90, 60, false);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 90; ++x)
            img.SetRGB(x, y, x < 45 ? 200 : 30, 40, x < 45 ? 40 : 190);
    ASSERT_TRUE(img.SaveFile(path, wxBITMAP_TYPE_PNG));
}

} // namespace

TEST(DesignProgram, PlacesTheImageNamedOnTheCommandLine)
{
    REQUIRE_GUI_DISPLAY();
    Program program("design-program-place");
    const std::string image = program.home + "/art.png";
    WritePng(image);
    Process p = Start(program, {kTintora, image}, "place");
    ASSERT_TRUE(WaitForWindow("Untitled - Tintora", 60)) << ReadFile(p.stderrPath);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(Screenshot("design_program_placed").empty());
    Stop(p);
}

TEST(DesignProgram, RunRequestOfASecondStartOpensItsImageForEditing)
{
    REQUIRE_GUI_DISPLAY();
    Program program("design-program-run");
    Process first = Start(program, {kTintora}, "first");
    ASSERT_TRUE(WaitForWindow("Tintora", 60)) << ReadFile(first.stderrPath);
    const std::string image = program.home + "/request.png", settings = program.home + "/request.xml";
    WritePng(image);
    Velbrook::ZentroJobSettings job;
    job.NeedsEditing = true;
    job.NumberOfCopies = 2;
    ASSERT_TRUE(job.Save(settings, Velbrook::SerializationHelper::kXmlArchive));
    Process second = Start(program, {kTintora, "-i", image, "-s", settings}, "second");
    EXPECT_EQ(0, Wait(second, 60)) << ReadFile(second.stderrPath);
    EXPECT_TRUE(WaitForWindow("Untitled - Tintora", 60)) << ReadFile(first.stderrPath);
    Screenshot("design_program_run_request");
    // The user's files stay where they are.
    EXPECT_TRUE(fs::exists(image));
    EXPECT_TRUE(fs::exists(settings));
    Stop(first);
}

TEST(DesignProgram, ExitFromTheKeyboardClosesAndWritesTheLibraryFiles)
{
    REQUIRE_GUI_DISPLAY();
    Program program("design-program-exit");
    Process p = Start(program, {kTintora}, "exit");
    ASSERT_TRUE(WaitForWindow("Tintora", 60)) << ReadFile(p.stderrPath);
    for (const char* name : {"InkSets", "Profiles", "Curves"})
        fs::remove(program.userData + "/" + name);
    ASSERT_TRUE(PressKeyIn("Tintora", "ctrl+q", 60));
    const int rc = Wait(p, 60);
    if (rc == -1)
        Stop(p);
    EXPECT_EQ(rc, 0) << ReadFile(p.stderrPath);
    for (const char* name : {"InkSets", "Profiles", "Curves"})
        EXPECT_TRUE(fs::is_regular_file(program.userData + "/" + name)) << name;
}

} // namespace design_program_test

// The ink-usage test series through the real design window under the X
// server: the testing menu's item (only beside "cmyk_boxes.pdf"), the series
// over the program's print-to-file printers with the real queue and print
// road, and its table; a screenshot mid-series is kept.
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/menu.h>

#include "core/messaging.h"
#include "core/paths.h"
#include "design_frame_services.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "gui_test_support.h"
#include "jobs/queue_manager.h"
#include "one_page_pdf.h"
#include "pipeline/image_road.h"
#include "pipeline/ink_usage_series.h"
#include "printers/printer_info.h"
#include "printjob/print_job.h"
#include "scoped_env.h"
#include "widgets/settings.h"

// This file's own names: test files are compiled together in batches.
namespace ink_usage_gui_test {

using namespace Velbrook;
namespace fs = boost::filesystem;

namespace {

using GuiTest::Pump;
using GuiTest::PumpUntil;
using GuiTest::StartToolkit;

using Services = GuiTest::DesignServices;

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    std::istringstream s(line);
    while (std::getline(s, field, '\t'))
        fields.push_back(field);
    return fields;
}

struct InkUsageGui : ::testing::Test {
    std::string dir;
    Services services;
    ZentroProcessorFrame* frame = nullptr;

    void SetUp() override
    {
        if (!StartToolkit())
            return;
        dir = CopyDataFolder("ink-usage");
        fs::create_directories(dir + "/user");
        fs::create_directories(dir + "/program");
        ASSERT_TRUE(StartBase(services.base, dir + "/data", dir + "/user"));
        GuiTest::UsePrintRoad(dir);
        services.base.GetProgramSettings()["enable_testing_menu"] = true;
        // One inch square pages: DeviceCMYK boxes, and one black box.
        std::ofstream(dir + "/program/cmyk_boxes.pdf", std::ios::binary)
            << OnePagePdf(72, 72,
                          "1 0 0 0 k 0 36 36 36 re f 0 1 0 0 k 36 36 36 36 re f "
                          "0 0 1 0 k 0 0 36 36 re f 0 0 0 1 k 36 0 36 36 re f");
        std::ofstream(dir + "/program/black_box.pdf", std::ios::binary)
            << OnePagePdf(72, 72, "0 0 0 1 k 18 18 36 36 re f");
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Pump(50);
        Queue::GetManager().Shutdown();
    }
    void MakeFrame()
    {
        frame = CreateDesignFrame(services, wxID_ANY, "Tintora");
        frame->SetSize(1100, 800);
        frame->Show();
        Pump(200);
        PumpUntil([&] { return frame->GetSettingsPanel()->GetPrinter() != nullptr; });
    }
    int RunItem() const
    {
        wxMenuBar* bar = frame->GetMenuBar();
        return bar ? bar->FindMenuItem("Testing", "Run ink usage tests") : wxNOT_FOUND;
    }
};

} // namespace

TEST_F(InkUsageGui, TheMenuItemNeedsTheTestImage)
{
    REQUIRE_GUI_TOOLKIT();
    TestEnv::ScopedEnv env("TINTORA_INK_TEST_DIR", dir + "/user");
    MakeFrame();
    EXPECT_EQ(RunItem(), wxNOT_FOUND) << "no \"cmyk_boxes.pdf\" there";
}

TEST_F(InkUsageGui, TheSeriesPrintsEveryQualityAndDotSizeOnEveryPrintToFilePrinter)
{
    REQUIRE_GUI_TOOLKIT();
    TestEnv::ScopedEnv env("TINTORA_INK_TEST_DIR", dir + "/program");
    MakeFrame();
    const int item = RunItem();
    ASSERT_NE(item, wxNOT_FOUND);

    std::size_t expected = 0;
    const Printer::Info::Map printers = Printer::Info::GetList(0);
    for (auto pass : {InkUsageSeries::Pass::Color, InkUsageSeries::Pass::White})
        for (const auto& plan : InkUsageSeries::PlanPass(printers, pass))
            expected += plan.steps.size();
    ASSERT_GT(expected, 0u);

    wxCommandEvent click(wxEVT_MENU, item);
    click.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(click);
    InkUsageTest* test = frame->GetInkUsageTest();
    ASSERT_TRUE(test);
    EXPECT_TRUE(test->IsRunning());
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(item)) << "no second series while one runs";

    ASSERT_TRUE(PumpUntil([&] { return test->GetResults().size() >= 2; }, 120));
    GuiTest::Screenshot("ink_usage_series_running");

    const std::string table = (test->GetOutputFolder() / "inkusage.csv").string();
    ASSERT_TRUE(PumpUntil(
        [&] { return !test->IsRunning() && fs::exists(table) && Lines(table).size() == expected + 2; }, 600))
        << "rows " << test->GetResults().size() << " of " << expected << ", running " << test->IsRunning();
    EXPECT_TRUE(PumpUntil([&] { return frame->GetMenuBar()->IsEnabled(item); }, 10)) << "the item works again";
    // A table is written whenever no counted test job is left; the last
    // one is written after the last test job has finished.
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::deque<Queue::JobPtr> running, pending;
            Queue::GetManager().GetJobs(&running, &pending);
            return running.empty() && pending.empty();
        },
        600));
    Messaging::WaitUntilIdle();

    const std::vector<std::string> lines = Lines(table);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i]);
        ASSERT_GE(f.size(), 7u) << lines[i];
        EXPECT_NE(f[6], "0") << "each test job counted its ink: " << lines[i];
    }
}

} // namespace ink_usage_gui_test

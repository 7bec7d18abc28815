// The ink-usage test series through the real design window under the X
// server: the testing menu's item (only beside "cmyk_boxes.pdf"), clicked
// with the keyboard as an operator would; the series over two print-to-file
// printers ("KT40 file", "Zu 7400 file") with the real queue and print road,
// and its table checked row by row against what each test job printed and
// logged; a printer without an ink set, which ends the series with an error
// after its time limit. A screenshot mid-series is kept.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "core/messaging.h"
#include "core/paths.h"
#include "design_frame_services.h"
#include "gui/design/design_frame.h"
#include "gui/printsettings/print_settings.h"
#include "gui_test_support.h"
#include "jobs/log_record.h"
#include "jobs/queue_manager.h"
#include "one_page_pdf.h"
#include "pipeline/image_road.h"
#include "pipeline/ink_usage_series.h"
#include "pipeline/job_log.h"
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

// The window's message boxes, answered OK and kept.
class KeptMessages : public DesignFramePrompts {
public:
    std::vector<std::string> captions;
    int Message(wxWindow*, const wxString&, const wxString& caption, long) override
    {
        captions.push_back(caption.utf8_string());
        return wxOK;
    }
};

// The drivers that finished, with their results and log lines.
class DriverWatch : public Queue::Manager::Monitor {
public:
    struct Ended {
        Queue::Job::Result result = Queue::Job::Unknown;
        std::vector<std::pair<std::string, std::string>> lines;   // format, design
    };
    bool HandleMessage(Queue::Manager&, const Queue::Manager::MessagePtr& message) override
    {
        if (message->type != Queue::Manager::Message::JobFinished || !message->job ||
            message->job->GetName() != "Ink usage tests")
            return true;
        Ended ended;
        ended.result = message->job->GetResult();
        if (const auto log = message->job->GetLog())
            for (const auto& record : *log)
                if (record)
                    ended.lines.emplace_back(record->GetString(LogInfo::Map::Key("_Format")),
                                             record->GetString(LogInfo::Map::Key("design")));
        std::lock_guard<std::mutex> lock(mutex);
        ends.push_back(ended);
        return true;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ends.size();
    }
    Ended At(std::size_t i)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return ends.at(i);
    }

private:
    std::mutex mutex;
    std::vector<Ended> ends;
};

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fields of a line of the table; each field ends with a tab.
std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::string field;
    for (char c : line) {
        if (c == '\t') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    fields.push_back(field);
    return fields;
}

const char* const kColors[] = {"Cyan", "Magenta", "Yellow", "Black", "White"};
// Columns of the table's rows.
constexpr std::size_t kVolumeColumn = 7;       // Cyan ... White, mL
constexpr std::size_t kDotCountColumn = 17;    // four levels per colour

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The dot counts a head-image print file records: its layers' "inkusage"
// blocks, summed per colour ("Cyan" -> counts of levels 0 to 3).
std::map<std::string, std::array<unsigned long long, 4>> PrintedDotCounts(const fs::path& file)
{
    std::map<std::string, std::array<unsigned long long, 4>> counts;
    const std::string text = ReadAll(file);
    for (std::size_t at = text.find("<inkusage>"); at != std::string::npos; at = text.find("<inkusage>", at)) {
        const std::size_t end = text.find("</inkusage>", at);
        if (end == std::string::npos)
            break;
        std::istringstream block(text.substr(at + 10, end - at - 10));
        std::string line;
        while (std::getline(block, line)) {
            const std::size_t open = line.find('<');
            if (open == std::string::npos)
                continue;
            const std::size_t nameEnd = line.find(' ', open);
            const std::string name = line.substr(open + 1, nameEnd - open - 1);
            std::array<unsigned long long, 4>& c = counts[name];
            const char* levels[] = {"zero=\"", "one=\"", "two=\"", "three=\""};
            for (int k = 0; k < 4; ++k) {
                const std::size_t v = line.find(levels[k]);
                if (v != std::string::npos)
                    c[k] += std::stoull(line.substr(v + std::strlen(levels[k])));
            }
        }
        at = end;
    }
    return counts;
}

// A job log: the design its job printed and its "Ink <colour>: <volume> mL"
// lines ("Cyan" -> mL).
struct JobLog {
    std::string design;   // the design file's name
    std::map<std::string, double> volumes;
};

std::string Fixed2(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

JobLog ReadJobLog(const fs::path& file)
{
    JobLog log;
    for (const std::string& line : Lines(file.string())) {
        const std::size_t design = line.find("Design file: ");
        if (design != std::string::npos) {
            // "Design file: \"<path>\"", the message quoted as a whole.
            std::string path = line.substr(design + 13);
            path.erase(std::remove(path.begin(), path.end(), '\\'), path.end());
            path.erase(std::remove(path.begin(), path.end(), '"'), path.end());
            log.design = fs::path(path).filename().string();
        }
        const std::size_t at = line.find(",Ink ");
        const std::size_t colon = at == std::string::npos ? at : line.find(": ", at);
        if (colon != std::string::npos)
            log.volumes[line.substr(at + 5, colon - at - 5)] = std::stod(line.substr(colon + 2));
    }
    return log;
}

// The job logs of one printer type ("<type>_<serial>_<stamp>_<n>.log") by
// the design their job printed.
std::map<std::string, JobLog> JobLogs(const fs::path& folder, const std::string& type)
{
    std::map<std::string, JobLog> logs;
    boost::system::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(type + "_", 0) != 0 || it->path().extension() != ".log")
            continue;
        JobLog log = ReadJobLog(it->path());
        const std::string design = log.design;
        EXPECT_TRUE(logs.emplace(design, std::move(log)).second) << "one job per design: " << design;
    }
    return logs;
}

struct InkUsageGui : ::testing::Test {
    std::string dir;
    Services services;
    KeptMessages messages;
    ZentroProcessorFrame* frame = nullptr;
    fs::path logsBefore;
    std::shared_ptr<DriverWatch> drivers = std::make_shared<DriverWatch>();

    void SetUp() override
    {
        if (!StartToolkit())
            return;
        dir = CopyDataFolder("ink-usage");
        fs::create_directories(dir + "/user");
        fs::create_directories(dir + "/program");
        ASSERT_TRUE(StartBase(services.base, dir + "/data", dir + "/user"));
        GuiTest::UsePrintRoad(dir);
        logsBefore = GetLogsDirectory();
        SetLogsDirectory(dir + "/Logs");
        services.base.GetProgramSettings()["enable_testing_menu"] = true;
        // Two print-to-file printers are enough: one head-image model, one
        // converter model.
        Printer::Info::RemovePrinters({"KT20 file"});
        // One inch square pages: DeviceCMYK boxes, and one black box.
        std::ofstream(dir + "/program/cmyk_boxes.pdf", std::ios::binary)
            << OnePagePdf(72, 72,
                          "1 0 0 0 k 0 36 36 36 re f 0 1 0 0 k 36 36 36 36 re f "
                          "0 0 1 0 k 0 0 36 36 re f 0 0 0 1 k 36 0 36 36 re f");
        std::ofstream(dir + "/program/black_box.pdf", std::ios::binary)
            << OnePagePdf(72, 72, "0 0 0 1 k 18 18 36 36 re f");
        drivers->SetSelf(drivers);
        Queue::GetManager().AddReceiver(drivers, 1u << Queue::Manager::Message::JobFinished);
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        Pump(50);
        Queue::GetManager().RemoveReceiver(drivers);
        Queue::GetManager().Shutdown();
        SetLogsDirectory(logsBefore);
        // The print files of a series take hundreds of megabytes: kept
        // only when a test failed.
        boost::system::error_code ec;
        if (!dir.empty() && !HasFailure())
            fs::remove_all(dir, ec);
    }
    void MakeFrame()
    {
        frame = CreateDesignFrame(services, wxID_ANY, "Tintora");
        frame->SetPrompts(&messages);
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
    // Chooses "Testing" > "Run ink usage tests" with the keyboard: F10 opens
    // the menu bar's first menu, Left wraps round to the last one
    // ("Testing"), Up wraps round to its last item, Return chooses it.
    void ClickRunItem()
    {
        frame->Raise();
        wxUIActionSimulator sim;
        sim.MouseMove(frame->GetScreenPosition() + wxPoint(frame->GetSize().x / 2, frame->GetSize().y / 2));
        Pump(100);
        for (int key : {int(WXK_F10), int(WXK_LEFT), int(WXK_UP), int(WXK_RETURN)}) {
            sim.Char(key);
            Pump(100);
        }
    }
    // No job running or waiting, and every message delivered.
    void WaitForQueue()
    {
        ASSERT_TRUE(PumpUntil(
            [&] {
                std::deque<Queue::JobPtr> running, pending;
                Queue::GetManager().GetJobs(&running, &pending);
                return running.empty() && pending.empty();
            },
            600));
        Messaging::WaitUntilIdle();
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

TEST_F(InkUsageGui, TheTableOfTwoPrintToFilePrintersMatchesTheirPrintFilesAndJobLogs)
{
    REQUIRE_GUI_TOOLKIT();
    TestEnv::ScopedEnv env("TINTORA_INK_TEST_DIR", dir + "/program");
    MakeFrame();
    const int item = RunItem();
    ASSERT_NE(item, wxNOT_FOUND);

    // The rows the series is to write, in order, with their designs.
    struct Planned {
        std::string model, designName;
    };
    std::vector<Planned> planned;
    const Printer::Info::Map printers = Printer::Info::GetList(0);
    for (auto pass : {InkUsageSeries::Pass::Color, InkUsageSeries::Pass::White})
        for (const auto& plan : InkUsageSeries::PlanPass(printers, pass))
            for (const auto& step : plan.steps)
                planned.push_back({plan.modelKey, step.designName});
    ASSERT_GT(planned.size(), 0u);
    std::set<std::string> models;
    for (const Planned& p : planned)
        models.insert(p.model);
    ASSERT_EQ(models, (std::set<std::string>{"KT40", "Z7400"}));

    ClickRunItem();
    ASSERT_TRUE(PumpUntil([&] { return frame->GetInkUsageTest() && frame->GetInkUsageTest()->IsRunning(); }, 30))
        << "the menu item started a series; screen: " << GuiTest::Screenshot("ink_usage_menu_chosen");
    InkUsageTest* test = frame->GetInkUsageTest();
    EXPECT_FALSE(frame->GetMenuBar()->IsEnabled(item)) << "no second series while one runs";

    ASSERT_TRUE(PumpUntil([&] { return test->GetResults().size() >= 2; }, 120));
    GuiTest::Screenshot("ink_usage_series_running");

    const fs::path folder = test->GetOutputFolder();
    const std::string table = (folder / "inkusage.csv").string();
    ASSERT_TRUE(PumpUntil(
        [&] { return !test->IsRunning() && fs::exists(table) && Lines(table).size() == planned.size() + 2; }, 600))
        << "rows " << test->GetResults().size() << " of " << planned.size() << ", running " << test->IsRunning();
    EXPECT_TRUE(PumpUntil([&] { return frame->GetMenuBar()->IsEnabled(item); }, 10)) << "the item works again";
    // A table is written whenever no counted test job is left; the last
    // one is written after the last test job has finished.
    WaitForQueue();
    ASSERT_EQ(drivers->Count(), 1u);
    EXPECT_EQ(drivers->At(0).result, Queue::Job::Success);
    EXPECT_TRUE(messages.captions.empty()) << messages.captions.front();

    const std::vector<std::string> lines = Lines(table);
    ASSERT_EQ(lines.size(), planned.size() + 2);
    const std::map<std::string, JobLog> logs = JobLogs(dir + "/Logs", "Zu 7400");
    std::size_t converterRows = 0;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        const std::vector<std::string> f = Fields(lines[i + 2]);
        ASSERT_GE(f.size(), 53u) << lines[i + 2];
        const std::string design = planned[i].designName;
        SCOPED_TRACE("row " + std::to_string(i) + ": " + design);
        EXPECT_EQ(f[0], planned[i].model);
        EXPECT_EQ(design, f[0] + " " + f[1] + " " + f[2] + design.substr(design.rfind(' ')));
        EXPECT_NE(f[6], "0") << "each test job counted its ink";
        if (planned[i].model == "KT40") {
            // The head-image print file records the dot counts of its layers.
            const auto printed = PrintedDotCounts(folder / fs::path(design).replace_extension(".quorvan"));
            ASSERT_FALSE(printed.empty());
            for (int c = 0; c < 5; ++c) {
                const auto it = printed.find(kColors[c]);
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(f[kDotCountColumn + 4 * c + k],
                              it == printed.end() ? std::string() : std::to_string(it->second[k]))
                        << kColors[c] << " level " << k;
            }
        } else {
            // A converter print file holds no counts: the log of the job
            // that printed the design names its volumes (two decimals; the
            // table has three).
            const auto log = logs.find(design);
            ASSERT_NE(log, logs.end()) << "a job log per converter row";
            ++converterRows;
            const std::map<std::string, double>& logged = log->second.volumes;
            for (int c = 0; c < 5; ++c) {
                const std::string& cell = f[kVolumeColumn + c];
                const auto it = logged.find(kColors[c]);
                if (cell.empty()) {
                    EXPECT_TRUE(it == logged.end() || it->second == 0.0) << kColors[c];
                    continue;
                }
                ASSERT_NE(it, logged.end()) << kColors[c];
                EXPECT_NEAR(std::stod(cell), it->second, 0.0051) << kColors[c];
            }
            ASSERT_EQ(logged.count("Total"), 1u);
            EXPECT_EQ(f[5], Fixed2(logged.at("Total"))) << "the total, each ink once";
        }
    }
    EXPECT_EQ(converterRows, logs.size());
}

TEST_F(InkUsageGui, APrinterWithoutInkSetEndsTheSeriesWithAnErrorAndTheItemWorksAgain)
{
    REQUIRE_GUI_TOOLKIT();
    TestEnv::ScopedEnv env("TINTORA_INK_TEST_DIR", dir + "/program");
    Printer::Info::RemovePrinters({"Zu 7400 file"});
    const Printer::Info::Map printers = Printer::Info::GetList(0);
    ASSERT_EQ(printers.count("KT40 file"), 1u);
    // Its ink set is gone from the library, so no default takes its place.
    const Printer::InkSetPtr inkSet = printers.at("KT40 file")->GetInkSet();
    ASSERT_TRUE(inkSet);
    IndexedClassPtr gone = inkSet;
    ASSERT_TRUE(IndexedClassBase::Unregister(gone, Printer::InkSet::TypeKey()));
    printers.at("KT40 file")->SetInkSet(nullptr);
    MakeFrame();
    // The print is refused at once; the series waits this long for its job.
    frame->InkUsageTestOptions().jobLimit = std::chrono::seconds(2);
    const int item = RunItem();
    ASSERT_NE(item, wxNOT_FOUND);
    const std::string design =
        InkUsageSeries::PlanPass(printers, InkUsageSeries::Pass::Color).at(0).steps.at(0).designName;

    for (std::size_t round = 0; round < 2; ++round) {
        SCOPED_TRACE("series " + std::to_string(round + 1));
        ClickRunItem();
        ASSERT_TRUE(PumpUntil([&] { return drivers->Count() > round; }, 120)) << "the series ended";
        EXPECT_TRUE(PumpUntil([&] { return frame->GetMenuBar()->IsEnabled(item); }, 30)) << "the item works again";
        const InkUsageTest* test = frame->GetInkUsageTest();
        ASSERT_TRUE(test);
        EXPECT_FALSE(test->IsRunning());
        EXPECT_TRUE(test->GetResults().empty()) << "the row whose job never came is dropped";
        const DriverWatch::Ended ended = drivers->At(round);
        EXPECT_EQ(ended.result, Queue::Job::Error);
        const auto line = std::find_if(ended.lines.begin(), ended.lines.end(), [](const auto& l) {
            return l.first == "Ink usage tests: no print job was added for %[design]";
        });
        ASSERT_NE(line, ended.lines.end());
        EXPECT_EQ(fs::path(line->second).filename().string(), design);
        EXPECT_FALSE(fs::exists(test->GetOutputFolder() / "inkusage.csv"));
    }
    EXPECT_EQ(messages.captions, (std::vector<std::string>{"No inkset", "No inkset"}));
}

} // namespace ink_usage_gui_test

/*
 * Checks how a series of ink usage test jobs is planned, tabulated and tracked. A printer model's
 * qualities and dot sizes become the steps of a colour or white pass, and each step yields a
 * result row. Filled rows are formatted as tab-separated text, either into a string or into a
 * file, and both must give the same bytes. Two small bookkeeping classes are tested on their own:
 * one hands a waiting row to a single job, the other tells when the last pending test job has
 * finished. The planning test over several printers depends on the shared model list, which it
 * sets first.
 */
#include "pipeline/ink_usage_series.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/filesystem.hpp>

#include "core/quantity.h"
#include "pipeline_test_support.h"
#include "printers/model_table.h"

// This file's own names: test files are compiled together in batches.
namespace ink_usage_series_test {

namespace {

using namespace Velbrook;
using namespace Velbrook::InkUsageSeries;
namespace fs = boost::filesystem;

// The fourth argument of AddResolution decides the pass: the two false entries are colour
// qualities, the true one is white. "Fine" is therefore in the model twice, with 2 passes for
// colour and 4 for white, so a mix-up of the two lists shows in the results.
std::shared_ptr<ZentroModelInfo> SmallModel()
{
    auto m = std::make_shared<ZentroModelInfo>("Test model");
    EXPECT_TRUE(m->AddResolution("Fine", Dimension(1200, 600, Units::kDpi), 2, false, true));
    EXPECT_TRUE(m->AddResolution("Draft", Dimension(600, 600, Units::kDpi), 1, false, false));
    EXPECT_TRUE(m->AddResolution("Fine", Dimension(600, 600, Units::kDpi), 4, true, true));
    EXPECT_TRUE(m->AddColorDotSize("Small", 1, {0, 1, 1, 1}, false));
    EXPECT_TRUE(m->AddColorDotSize("Large", 3, {0, 1, 2, 3}, true));
    EXPECT_TRUE(m->AddUnderbaseDotSize("Medium", 2, {0, 2, 2, 2}, true));
    EXPECT_TRUE(m->AddUnderbaseDotSize("Large", 3, {0, 2, 4, 6}, false));
    EXPECT_TRUE(m->AddPlaten("Small", Dimension(10, Units::kInch), Dimension(100, Units::kInch), 0, false));
    // The default platen is deliberately the second one, so a plan that simply took the first
    // platen would fail.
    EXPECT_TRUE(m->AddPlaten("Adult", Dimension(0, Units::kInch), Dimension(300, Units::kInch), 0, true));
    return m;
}

TEST(InkUsageSeriesPlan, TwoColourQualitiesTwoDotsOneWhiteQualityTwoDotsMakeSixRows)
{
    const auto model = SmallModel();
    const PrinterPlan color = PlanPrinter("KT40 file", "Z7400", model, Pass::Color);
    const PrinterPlan white = PlanPrinter("KT40 file", "Z7400", model, Pass::White);
    // Colour gives 2 qualities x 2 dot sizes = 4 steps and white gives 1 x 2 = 2.
    ASSERT_EQ(color.steps.size() + white.steps.size(), 6u);
    ASSERT_NE(color.platen, nullptr);
    EXPECT_EQ(color.platen->Name, "Adult") << "the first default platen";

    std::vector<std::string> names;
    for (const PrinterPlan* plan : {&color, &white})
        for (const Step& step : plan->steps)
            names.push_back(step.designName);
    const std::vector<std::string> expected{
        "Z7400 Fine Small color.qvd",  "Z7400 Fine Large color.qvd",   "Z7400 Draft Small color.qvd",
        "Z7400 Draft Large color.qvd", "Z7400 Fine Medium white.qvd", "Z7400 Fine Large white.qvd"};
    EXPECT_EQ(names, expected) << "quality by quality, every dot size, colour pass first";

    // Step 1 is the second dot size of the first quality, because dot sizes vary fastest. The new
    // row already owns a detail object, but its colours stay empty until usage is known.
    const ResultPtr row = MakeRow(color, color.steps[1]);
    EXPECT_EQ(row->model, "Z7400");
    EXPECT_EQ(row->quality, "Fine");
    EXPECT_EQ(row->dotSize, "Large");
    EXPECT_EQ(int(row->resolution.GetHorizontalValue(Units::kDpi)), 1200);
    ASSERT_TRUE(row->detail);
    EXPECT_TRUE(row->detail->colors.empty());
    EXPECT_EQ(white.steps[1].dotSize.Code, 3);
    // 4 passes prove that the white "Fine" was used; the colour one of the same name has 2.
    EXPECT_EQ(white.steps[0].quality.Passes, 4);
}

TEST(InkUsageSeriesPlan, DesignNames)
{
    EXPECT_EQ(DesignName("Z7400", "Fine", "Large", Pass::Color), "Z7400 Fine Large color.qvd");
    EXPECT_EQ(DesignName("KT40", "Super Fine", "Small", Pass::White), "KT40 Super Fine Small white.qvd");
}

TEST(InkUsageSeriesPlan, OnlyPrintToFilePrintersOfAKnownModelInKeyOrder)
{
    // PlanPass is given only printers and a pass, so the models must be set before it is called.
    Printer::Info::SetModels(BuiltInModels());
    auto make = [](const std::string& id, const std::string& type, int32_t connection) {
        auto p = std::make_shared<Printer::Info>();
        p->SetID(id);
        p->SetType(type, false);
        p->SetConnection(connection, connection == Printer::File ? "" : "10.0.0.9");
        return p;
    };
    // The printers are added out of order on purpose: the plans must follow the map's keys, not
    // the order of insertion.
    Printer::Info::Map printers;
    printers["Zu 7400 file"] = make("Zu 7400 file", "Zu 7400", Printer::File);
    printers["KT40 file"] = make("KT40 file", "KT40", Printer::File);
    // The next two are left out for different reasons: this one has a known model but a network
    // connection, the other prints to file but its model is unknown.
    printers["SN:1"] = make("SN:1", "KT40", Printer::kEthernet);
    printers["Nobody file"] = make("Nobody file", "No such model", Printer::File);
    const auto plans = PlanPass(printers, Pass::Color);
    ASSERT_EQ(plans.size(), 2u);
    EXPECT_EQ(plans[0].id, "KT40 file");
    EXPECT_EQ(plans[0].modelKey, "KT40");
    EXPECT_EQ(plans[1].id, "Zu 7400 file");
    EXPECT_EQ(plans[1].modelKey, "Z7400") << "the model key, not the type name";
    for (const auto& plan : plans) {
        EXPECT_FALSE(plan.steps.empty());
        EXPECT_EQ(plan.steps.size(),
                  plan.model->GetColorResolutions().size() * plan.model->GetColorDotSizes().size());
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(plan.steps.front().designName.rfind(plan.modelKey + " ", 0), 0u);
    }
}

InkUsage::JobUsage::Usage Use(uint64_t drops, double ml)
{
    InkUsage::JobUsage::Usage u;
    u.Drops = drops;
    u.MilliLiters = ml;
    return u;
}

// Makes new rows on each call. The first has all five inks, the second lacks white, and their
// values are chosen so that rounding, truncation and missing data can be seen in kGolden.
ResultList GoldenRows()
{
    auto first = std::make_shared<Result>();
    first->model = "Z7400";
    first->quality = "Fine";
    first->dotSize = "Large";
    first->resolution = Dimension(1200, 600, Units::kDpi);
    // A new Result comes with its detail already allocated, so it can be filled directly.
    InkUsageDetail& a = *first->detail;
    // The white ink is named once per white layer.
    a.colors = {InkUsage::CyanKey(), InkUsage::MagentaKey(), InkUsage::YellowKey(), InkUsage::BlackKey(),
                InkUsage::WhiteKey(), InkUsage::WhiteKey()};
    a.usage[InkUsage::CyanKey()] = Use(100, 0.0124);
    a.usage[InkUsage::MagentaKey()] = Use(200, 0.025);
    a.usage[InkUsage::YellowKey()] = Use(0, 0.0);
    a.usage[InkUsage::BlackKey()] = Use(50, 0.0063);
    // White counts once in the totals although it is named twice: 0.0124 + 0.025 + 0 + 0.0063 +
    // 0.1251 = 0.1688 mL, shown as 0.17, and 1350 drops. Adding it twice would give 0.29 and 2350.
    a.usage[InkUsage::WhiteKey()] = Use(1000, 0.1251);
    a.levelCounts[InkUsage::CyanKey()] = {10, 20, 30, 40};
    // Level counts are printed as given and need not agree with the drops: these add up to 10,
    // while magenta has 200 drops.
    a.levelCounts[InkUsage::MagentaKey()] = {1, 2, 3, 4};
    a.levelCounts[InkUsage::YellowKey()] = {0, 0, 0, 0};
    a.levelCounts[InkUsage::BlackKey()] = {5, 6, 7, 8};
    a.levelCounts[InkUsage::WhiteKey()] = {100, 0, 0, 900};
    a.colorMultipliers = {0, 1, 2, 3};
    a.whiteMultipliers = {0, 2, 4, 6};
    a.colorInkPerLevel = {0, 1, 2, 3};
    // 2.1 next to whole numbers shows that these volumes are printed without a fixed number of
    // decimals.
    a.whiteInkPerLevel = {0, 2.1, 4, 6};

    // No white ink: empty White fields.
    auto second = std::make_shared<Result>();
    second->model = "KT40";
    second->quality = "Draft";
    second->dotSize = "Small";
    // Resolutions are cut to whole numbers, not rounded: 720.7 must appear as 720.
    second->resolution = Dimension(720.7, 360.2, Units::kDpi);
    InkUsageDetail& b = *second->detail;
    b.colors = {InkUsage::CyanKey(), InkUsage::MagentaKey(), InkUsage::YellowKey(), InkUsage::BlackKey()};
    b.usage[InkUsage::CyanKey()] = Use(7, 0.0014);
    b.usage[InkUsage::MagentaKey()] = Use(0, 0.0);
    // Single volumes are rounded to three decimals, so 0.0006 becomes 0.001, but the total has
    // two: 0.0038 mL in all becomes 0.00.
    b.usage[InkUsage::YellowKey()] = Use(3, 0.0006);
    b.usage[InkUsage::BlackKey()] = Use(9, 0.0018);
    b.levelCounts[InkUsage::CyanKey()] = {1, 2, 3, 4};
    b.levelCounts[InkUsage::MagentaKey()] = {0, 0, 0, 0};
    b.levelCounts[InkUsage::YellowKey()] = {4, 3, 2, 1};
    b.levelCounts[InkUsage::BlackKey()] = {9, 9, 9, 9};
    b.colorMultipliers = {0, 1, 1, 1};
    // The white multipliers and volumes are left unset and come out as zeros, whereas the usage
    // and level counts of the unnamed white ink come out as empty fields.
    b.colorInkPerLevel = {0, 1.5, 3, 4.5};
    return {first, second};
}

// A row has 53 fields: 7 for the step and its totals, 5 volumes, 5 drop counts, 5 x 4 level counts
// and 4 x 4 multipliers and volumes per level. Each line but the first ends with a tab before the
// newline, and the comparison depends on it.
const char kGolden[] =
    "Model\tQuality\tDot size\tHRes\tVRes\tTotal volume (mL)\tTotal drops\tVolume (mL)\t\t\t\t\tDrops\t\t\t\t\t"
    "Cyan dot counts\t\t\t\tMagenta dot counts\t\t\t\tYellow dot counts\t\t\t\tBlack dot counts\t\t\t\t"
    "White dot counts\t\t\t\tColor multipliers\t\t\t\tWhite multipliers\t\t\t\t"
    "Volumes per color drop\t\t\t\tVolumes per white drop\n"
    "\t\t\t\t\t\t\tCyan\tMagenta\tYellow\tBlack\tWhite\tCyan\tMagenta\tYellow\tBlack\tWhite\t"
    "0\t1\t2\t3\t0\t1\t2\t3\t0\t1\t2\t3\t0\t1\t2\t3\t0\t1\t2\t3\t0\t1\t2\t3\t0\t1\t2\t3\t0\t1\t2\t3\t0\t1\t2\t3\t\n"
    "Z7400\tFine\tLarge\t1200\t600\t0.17\t1350\t"
    "0.012\t0.025\t0.000\t0.006\t0.125\t"
    "100\t200\t0\t50\t1000\t"
    "10\t20\t30\t40\t1\t2\t3\t4\t0\t0\t0\t0\t5\t6\t7\t8\t100\t0\t0\t900\t"
    "0\t1\t2\t3\t0\t2\t4\t6\t0\t1\t2\t3\t0\t2.1\t4\t6\t\n"
    "KT40\tDraft\tSmall\t720\t360\t0.00\t19\t"
    "0.001\t0.000\t0.001\t0.002\t\t"
    "7\t0\t3\t9\t\t"
    "1\t2\t3\t4\t0\t0\t0\t0\t4\t3\t2\t1\t9\t9\t9\t9\t\t\t\t\t"
    "0\t1\t1\t1\t0\t0\t0\t0\t0\t1.5\t3\t4.5\t0\t0\t0\t0\t\n";

// Gives each test a folder of its own with a random name, so that parallel or repeated runs don't
// meet.
class InkUsageSeriesTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / fs::unique_path("ink-usage-%%%%%%%%");
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // With an error code remove_all doesn't throw, so a failed clean-up can't fail the test.
        boost::system::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(InkUsageSeriesTable, TwoRowsByteForByte)
{
    std::string text;
    FormatResults(text, GoldenRows());
    EXPECT_EQ(text, kGolden);

    const fs::path path = dir / "inkusage.csv";
    ASSERT_TRUE(FormatResults(path, GoldenRows()));
    EXPECT_EQ(PipelineTest::ReadBytes(path), kGolden);
    // Written again: truncated, not appended.
    ASSERT_TRUE(FormatResults(path, GoldenRows()));
    EXPECT_EQ(PipelineTest::ReadBytes(path), kGolden);
}

TEST_F(InkUsageSeriesTable, NoRowsOrAnUnwritableFileIsFalse)
{
    EXPECT_FALSE(FormatResults(dir / "inkusage.csv", {}));
    EXPECT_FALSE(fs::exists(dir / "inkusage.csv")) << "nothing written without rows";
    // A missing parent folder is not created; the call just reports failure.
    EXPECT_FALSE(FormatResults(dir / "no such folder" / "inkusage.csv", GoldenRows()));
    EXPECT_FALSE(FormatResults(dir, GoldenRows())) << "a folder is no file";
}

TEST_F(InkUsageSeriesTable, AnUnfilledRowHasZerosAndEmptyColours)
{
    auto row = std::make_shared<Result>();
    row->model = "KT40";
    row->quality = "Fine";
    row->dotSize = "Small";
    // A row without any detail must still be formatted, not dereferenced.
    row->detail.reset();
    std::string text;
    FormatResults(text, {row});
    // The text ends in a newline, so the search starts one character before it and finds the end
    // of the line above; one further is the start of the last row.
    const std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    // After the total drops come ten empty fields for volumes and drops, then twenty for the level
    // counts, then sixteen zeros. That keeps the 53 fields of a filled row.
    EXPECT_EQ(last, "KT40\tFine\tSmall\t0\t0\t0.00\t0\t\t\t\t\t\t\t\t\t\t\t" + std::string(20, '\t') +
                        "0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t\n");
}

// An appended row waits until one job takes it. Taking it leaves it in the table, while dropping a
// row that is still waiting removes it.
TEST(InkUsageSeriesRows, AJobTakesTheWaitingRowOnce)
{
    ResultTable table;
    EXPECT_EQ(table.TakeWaiting(), nullptr);
    auto one = std::make_shared<Result>();
    auto two = std::make_shared<Result>();
    table.Append(one);
    EXPECT_EQ(table.TakeWaiting(), one);
    EXPECT_EQ(table.TakeWaiting(), nullptr) << "a second job gets no row";
    table.Append(two);
    EXPECT_TRUE(table.DropWaiting()) << "its job never came";
    EXPECT_FALSE(table.DropWaiting());
    // Only the taken row is left, and the copy holds the same object, not a duplicate of it.
    const ResultList copy = table.Copy();
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0], one);
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
}

// One sequence of events with the expected answers. writes is indexed by event, so it needs an
// entry for each, false for the added ones; pending is the number of test jobs still open at the
// end.
struct CounterCase {
    const char* name;
    std::vector<std::pair<char, uint32_t>> events;   // 'T' test job added, 'O' other job added, 'F' finished
    std::vector<bool> writes;                        // per event: the table is written
    std::size_t pending;
};

// Finished is true only when it closes the last open test job. With jobs 1 and 2 added, finishing
// 1 gives false and finishing 2 gives true; unknown jobs and repeated finishes change nothing.
TEST(InkUsageSeriesCounter, OnlyTestJobsCount)
{
    const std::vector<CounterCase> cases{
        {"test jobs only", {{'T', 1}, {'T', 2}, {'F', 1}, {'F', 2}}, {false, false, false, true}, 0},
        {"an operator job added meanwhile", {{'T', 1}, {'O', 7}, {'F', 1}, {'F', 7}}, {false, false, true, false}, 0},
        {"a job of before finishing first", {{'F', 9}, {'T', 1}, {'F', 9}, {'F', 1}}, {false, false, false, true}, 0},
        {"one finishing twice", {{'T', 1}, {'T', 2}, {'F', 1}, {'F', 1}}, {false, false, false, false}, 1},
        {"added twice counts once", {{'T', 3}, {'T', 3}, {'F', 3}}, {false, false, true}, 0},
    };
    for (const CounterCase& c : cases) {
        TestJobCounter counter;
        for (std::size_t i = 0; i < c.events.size(); ++i) {
            const auto& e = c.events[i];
            bool writes = false;
            // Added must return true for a test job that is new. A repeat is recognised by
            // comparing with the event just before, so a case has to list a duplicate directly
            // after its first.
            if (e.first == 'F')
                writes = counter.Finished(e.second);
            else
                EXPECT_EQ(counter.Added(e.second, e.first == 'T'), e.first == 'T' && !(i > 0 && c.events[i - 1] == e))
                    << c.name << " event " << i;
            EXPECT_EQ(writes, c.writes[i]) << c.name << " event " << i;
        }
        EXPECT_EQ(counter.Pending(), c.pending) << c.name;
    }
}

} // namespace

} // namespace ink_usage_series_test

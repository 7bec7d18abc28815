// The ink-usage test series: rows, plan, test-job count and the table.
#include "pipeline/ink_usage_series.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/quantity.h"
#include "jobsettings/ink_usage.h"

namespace Velbrook {
namespace InkUsageSeries {

namespace {

// This order sets the ink columns in both AppendHeader and AppendRow, so a change here moves
// titles and values together. The array must keep kSeriesColors entries.
const InkUsage::Key* const* SeriesColors()
{
    static const InkUsage::Key* const colors[] = {&InkUsage::CyanKey(), &InkUsage::MagentaKey(),
                                                  &InkUsage::YellowKey(), &InkUsage::BlackKey(),
                                                  &InkUsage::WhiteKey()};
    return colors;
}
constexpr int kSeriesColors = 5;
constexpr int kLevels = 4;

void Tab(std::string& out) { out.push_back('\t'); }

void AppendInt(std::string& out, long long value)
{
    // The longest 64-bit value takes 20 characters with its sign, so the conversion can't run out
    // of room and its error code needs no check. to_chars writes no terminator, hence the append
    // by pointer range.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

void AppendUnsigned(std::string& out, unsigned long long value)
{
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// Fixed with `decimals` digits, as "%.Nf" writes it in the C locale.
void AppendFixed(std::string& out, double value, int decimals)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // With two decimals, 1e70 would need 74 characters and fails here; it is then written in the
    // shortest form, as 1e+70.
    if (r.ec == std::errc()) {
        out.append(buffer, r.ptr);
        return;
    }
    // Too long for the buffer (a huge value): the general form.
    const auto g = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, g.ptr);
}

// A volume per drop: whole values as integers, fractions kept (shortest
// form that reads back the same value).
void AppendVolume(std::string& out, double value)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, r.ptr);
}

// Writes exactly four cells whatever the length of the list: {1, 2} gives 1, 2, 0, 0. A shorter
// list so can't shift the columns after it.
void AppendFour(std::string& out, const std::vector<int32_t>& values)
{
    for (std::size_t k = 0; k < std::size_t(kLevels); ++k) {
        AppendInt(out, k < values.size() ? values[k] : 0);
        Tab(out);
    }
}

void AppendFour(std::string& out, const std::vector<double>& values)
{
    for (std::size_t k = 0; k < std::size_t(kLevels); ++k) {
        AppendVolume(out, k < values.size() ? values[k] : 0.0);
        Tab(out);
    }
}

// Writes two title lines of 53 columns each: 5 for the setup, 2 totals, 10 for volume and drops
// per ink, and 9 groups of four levels. A column added here needs its cell at the same place in
// AppendRow.
void AppendHeader(std::string& out)
{
    const auto colors = SeriesColors();
    out += "Model\tQuality\tDot size\tHRes\tVRes\t";
    out += "Total volume (mL)\tTotal drops\t";
    out += "Volume (mL)\t\t\t\t\t";
    out += "Drops\t\t\t\t\t";
    for (int c = 0; c < kSeriesColors; ++c) {
        out += colors[c]->str();
        out += " dot counts\t\t\t\t";
    }
    out += "Color multipliers\t\t\t\t";
    out += "White multipliers\t\t\t\t";
    out += "Volumes per color drop\t\t\t\t";
    out += "Volumes per white drop\n";

    out += "\t\t\t\t\t";
    out += "\t\t";
    for (int twice = 0; twice < 2; ++twice)
        for (int c = 0; c < kSeriesColors; ++c) {
            out += colors[c]->str();
            Tab(out);
        }
    // Nine groups: the dot counts of the five inks, then the two multiplier and two volume tables.
    for (int group = 0; group < 9; ++group)
        out += "0\t1\t2\t3\t";
    out += "\n";
}

void AppendRow(std::string& out, const Result& row)
{
    // Stands in for a row without detail, which then shows zero totals, blank ink cells and zeros
    // in the four tables.
    static const InkUsageDetail empty;
    const InkUsageDetail& d = row.detail ? *row.detail : empty;
    const auto colors = SeriesColors();

    out += row.model;
    Tab(out);
    out += row.quality;
    Tab(out);
    out += row.dotSize;
    Tab(out);
    // The cast drops any fraction of the resolution.
    AppendInt(out, static_cast<long long>(row.resolution.GetHorizontalValue(Units::kDpi)));
    Tab(out);
    AppendInt(out, static_cast<long long>(row.resolution.GetVerticalValue(Units::kDpi)));
    Tab(out);

    // The colour list names the white ink once per white layer; each ink
    // counts once.
    double totalMl = 0.0;
    uint64_t totalDrops = 0;
    std::set<InkUsage::Key> counted;
    for (const InkUsage::Key& name : d.colors) {
        if (!counted.insert(name).second)
            continue;
        const auto it = d.usage.find(name);
        if (it == d.usage.end())
            continue;
        totalMl += it->second.MilliLiters;
        totalDrops += it->second.Drops;
    }
    AppendFixed(out, totalMl, 2);
    Tab(out);
    AppendUnsigned(out, totalDrops);
    Tab(out);

    for (int c = 0; c < kSeriesColors; ++c) {
        const auto it = d.usage.find(*colors[c]);
        // An ink without usage leaves its cell blank, not 0, but the tab is still written to hold
        // the column.
        if (it != d.usage.end())
            AppendFixed(out, it->second.MilliLiters, 3);
        Tab(out);
    }
    for (int c = 0; c < kSeriesColors; ++c) {
        const auto it = d.usage.find(*colors[c]);
        if (it != d.usage.end())
            AppendUnsigned(out, it->second.Drops);
        Tab(out);
    }
    for (int c = 0; c < kSeriesColors; ++c) {
        const auto it = d.levelCounts.find(*colors[c]);
        if (it == d.levelCounts.end()) {
            out += "\t\t\t\t";
            continue;
        }
        for (int64_t count : it->second) {
            // A negative count must become 0 before the cast; -1 would otherwise print as
            // 18446744073709551615.
            AppendUnsigned(out, static_cast<unsigned long long>(count < 0 ? 0 : count));
            Tab(out);
        }
    }
    AppendFour(out, d.colorMultipliers);
    AppendFour(out, d.whiteMultipliers);
    AppendFour(out, d.colorInkPerLevel);
    AppendFour(out, d.whiteInkPerLevel);
    out += "\n";
}

} // namespace

// The suffix keeps the color and white designs of one combination apart, as in "M Fine Small
// white.qvd".
std::string DesignName(const std::string& model, const std::string& quality, const std::string& dotSize, Pass pass)
{
    return model + " " + quality + " " + dotSize + (pass == Pass::White ? " white" : " color") + ".qvd";
}

// Makes one step for each pair of quality and dot size, with the dot size changing fastest: 3
// qualities and 2 dot sizes give 6 steps. A null model gives a plan with its id and key but no
// steps.
PrinterPlan PlanPrinter(const std::string& id, const std::string& modelKey,
                        const std::shared_ptr<const ZentroModelInfo>& model, Pass pass)
{
    PrinterPlan plan;
    plan.id = id;
    plan.modelKey = modelKey;
    plan.model = model;
    if (!model)
        return plan;
    plan.platen = model->GetDefaultPlaten();
    const bool white = pass == Pass::White;
    const auto& qualities = white ? model->GetWhiteResolutions() : model->GetColorResolutions();
    const auto& dots = white ? model->GetUnderbaseDotSizes() : model->GetColorDotSizes();
    for (const auto& quality : qualities)
        for (const auto& dot : dots)
            plan.steps.push_back(Step{quality, dot, DesignName(modelKey, quality.Name, dot.Name, pass)});
    return plan;
}

std::vector<PrinterPlan> PlanPass(const Printer::Info::Map& printers, Pass pass)
{
    std::vector<PrinterPlan> plans;
    for (const auto& entry : printers) {
        const auto& info = entry.second;
        // Only printers with a file connection and a known model get a plan.
        if (!info || info->GetConnectionTypeValue() != Printer::File)
            continue;
        auto model = info->GetModelInfo();
        if (!model)
            continue;
        std::string key = info->GetModelKey();
        // The printer's own key comes first; the model's key fills in when it is empty.
        if (key.empty())
            key = model->GetModelKey();
        plans.push_back(PlanPrinter(entry.first, key, model, pass));
    }
    return plans;
}

// Fills only what the plan knows. The detail isn't set here, and AppendRow accepts a row without
// it.
ResultPtr MakeRow(const PrinterPlan& printer, const Step& step)
{
    auto row = std::make_shared<Result>();
    row->model = printer.modelKey;
    row->quality = step.quality.Name;
    row->dotSize = step.dotSize.Name;
    row->resolution = step.quality.Value;
    return row;
}

void ResultTable::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rows.clear();
    m_waiting.reset();
}

// The newest row is both in the table and waiting. A row that was still waiting stays in the table
// but can no longer be taken or dropped.
void ResultTable::Append(const ResultPtr& row)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rows.push_back(row);
    m_waiting = row;
}

// Hands the waiting row over once; a second call gives null until the next Append. The row stays
// in m_rows, so the caller holds the same object that the table lists.
ResultPtr ResultTable::TakeWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ResultPtr row = std::move(m_waiting);
    m_waiting.reset();
    return row;
}

// Takes back the last appended row if TakeWaiting hasn't claimed it, and returns false otherwise.
bool ResultTable::DropWaiting()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_waiting)
        return false;
    // Rows are compared by pointer, so another row with equal contents is left alone. The loop
    // must end after erase, which invalidates the iterator.
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it)
        if (*it == m_waiting) {
            m_rows.erase(it);
            break;
        }
    m_waiting.reset();
    return true;
}

// The list is copied under the lock, so the caller can walk it while others append. The row
// objects themselves are shared with the table.
ResultList ResultTable::Copy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rows;
}

std::size_t ResultTable::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rows.size();
}

void TestJobCounter::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pending.clear();
}

// True only when the id is new to the set; a job reported twice is counted once.
bool TestJobCounter::Added(uint32_t jobId, bool isTestJob)
{
    if (!isTestJob)
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.insert(jobId).second;
}

bool TestJobCounter::Finished(uint32_t jobId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The erase must come first, since the second test looks at what is left. With 7 and 8
    // pending, finishing 7 gives false and finishing 8 gives true; finishing 8 again gives false,
    // so the end is reported once. A job that finishes before the next is added also empties the
    // set and gives true.
    return m_pending.erase(jobId) == 1 && m_pending.empty();
}

std::size_t TestJobCounter::Pending() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_pending.size();
}

// Appends to whatever out already holds. The header is written even without rows, and null rows
// are skipped.
void FormatResults(std::string& out, const ResultList& rows)
{
    AppendHeader(out);
    for (const auto& row : rows)
        if (row)
            AppendRow(out, *row);
}

bool FormatResults(const boost::filesystem::path& path, const ResultList& rows)
{
    // Returns before the file is opened, so an existing file at this path keeps its contents.
    if (rows.empty())
        return false;
    std::string text;
    text.reserve(1024 + rows.size() * 256);
    FormatResults(text, rows);
    // Binary mode keeps the line ends as "\n" on every platform.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // Closing flushes the buffered data, so a full disk may show up only here. It is a separate
    // statement so that the file is closed even after a short write.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

} // namespace InkUsageSeries
} // namespace Velbrook

// The ink-usage test series without its window side: the result rows the
// test print jobs fill, the plan (which printer prints which quality and dot
// size under which design name), the count of test jobs still pending and the
// table "inkusage.csv". Every class here may be used from any thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "core/dimension.h"
#include "printers/printer_info.h"
#include "printjob/print_job.h"
#include "printjob/zentro_model_info.h"

namespace Velbrook {
namespace InkUsageSeries {

// One row of the table: what was printed, and the counts its print job's
// pipeline fills into `detail` (shared with PrintJob::Impl::inkUsageDetail).
struct Result {
    std::string model;      // the printer's model key ("Z7400")
    std::string quality;    // the quality's name
    std::string dotSize;    // the dot size's name
    Dimension resolution;   // the quality's resolution
    std::shared_ptr<InkUsageDetail> detail = std::make_shared<InkUsageDetail>();
};
using ResultPtr = std::shared_ptr<Result>;
using ResultList = std::vector<ResultPtr>;

// The two passes, colour first.
enum class Pass { Color = 0, White = 1 };

// "<model> <quality> <dot size> color.qvd" (" white" in the white pass).
std::string DesignName(const std::string& model, const std::string& quality, const std::string& dotSize,
                       Pass pass);

// One test job of a printer in one pass.
struct Step {
    ZentroModelInfo::Resolution quality;
    ZentroModelInfo::DotSize dotSize;
    std::string designName;
};

// What one print-to-file printer prints in one pass.
struct PrinterPlan {
    std::string id;          // the printer list's key
    std::string modelKey;    // the model column of its rows
    std::shared_ptr<const ZentroModelInfo> model;
    const ZentroModelInfo::Platen* platen = nullptr;   // the model's first default platen; null: none
    std::vector<Step> steps;                           // quality by quality, each dot size
};

// The steps of one model in a pass: its colour (white) qualities, each with
// every colour (underbase) dot size.
PrinterPlan PlanPrinter(const std::string& id, const std::string& modelKey,
                        const std::shared_ptr<const ZentroModelInfo>& model, Pass pass);

// The printers of a list snapshot the series prints on: enabled or not, those
// whose connection is File and whose model is known, in key order.
std::vector<PrinterPlan> PlanPass(const Printer::Info::Map& printers, Pass pass);

// A new row for a step.
ResultPtr MakeRow(const PrinterPlan& printer, const Step& step);

// The rows of a series. The driver appends a row before it presses print and
// the queue's message thread hands it to the job that print adds; the table
// is written from a copy.
class ResultTable {
public:
    void Clear();
    // Appends the row; it waits for its job from now on.
    void Append(const ResultPtr& row);
    // The row waiting for its job, which it no longer waits for; null when
    // none waits (a test job nobody asked for gets no row).
    ResultPtr TakeWaiting();
    // Drops the waiting row (its job never came); true when there was one.
    bool DropWaiting();
    ResultList Copy() const;
    std::size_t Size() const;

private:
    mutable std::mutex m_mutex;
    ResultList m_rows;
    ResultPtr m_waiting;
};

// Counts the test jobs queued and not finished. Only jobs that say they are
// test jobs count, and only counted jobs count down: other jobs added or
// finished meanwhile change nothing.
class TestJobCounter {
public:
    void Clear();
    // True when the job was counted (a test job not counted before).
    bool Added(uint32_t jobId, bool isTestJob);
    // True when the job was counted and was the last one pending.
    bool Finished(uint32_t jobId);
    std::size_t Pending() const;

private:
    mutable std::mutex m_mutex;
    std::set<uint32_t> m_pending;
};

// The table: two header lines, then one line per row; tab-separated, C
// locale. False when there are no rows or the file cannot be written.
bool FormatResults(const boost::filesystem::path& path, const ResultList& rows);
// The same text into a string (appended).
void FormatResults(std::string& out, const ResultList& rows);

} // namespace InkUsageSeries
} // namespace Velbrook

#pragma once
// The ink-usage test series: prints a test image on every print-to-file
// printer in every quality and dot size of its model, once for the colour
// layer and once for the white layer, through the design window and its
// print settings panel as an operator would, and writes what each test job's
// pipeline counted into "inkusage.csv" once the last test job has finished.
//
// A driver job (queued as a dedicated job) walks the plan on a runner thread.
// It touches no window: every step is one action on InkUsageHost, posted
// through MainThread::CallAfter, and the driver waits until it has run.
// Every wait ends on a cancel and after a time limit; then the driver ends
// with Error and a log line naming the design or the image, drops the row
// whose job never came, and the series is over (the menu item works again).
//
// The job-queue messages (job added, job finished) reach the series on the
// message thread: only jobs whose settings carry the ink-usage-test flag
// count; the table is written when the last counted one has finished.
//
// Threads: Setup, FileLoaded, Cancel and the destructor on the main thread;
// IsRunning, GetTestPath and TakeRowForJob from any thread.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>

#include "pipeline/ink_usage_series.h"
#include "printers/printer_info.h"
#include "printjob/zentro_model_info.h"

namespace Velbrook {

// What the series asks of the design window; each call runs on the main
// thread and answers whether it could do it.
class InkUsageHost {
public:
    virtual ~InkUsageHost() = default;
    // Shows the image file; FileLoaded follows once it is rendered.
    virtual bool OpenImage(const std::string& path) = 0;
    // The printer choice asks for this printer and rebuilds its list.
    virtual bool ChoosePrinter(const std::string& id) = 0;
    // Presses the control with that id (print settings panel or window).
    virtual bool PressButton(int id) = 0;
    virtual bool SetCheckBox(int id, bool value) = 0;
    virtual bool SelectPlaten(const ZentroModelInfo::Platen& platen) = 0;
    // The colour (white: the white) quality and dot size choices.
    virtual bool SelectQuality(bool white, const ZentroModelInfo::Resolution& quality) = 0;
    virtual bool SelectDotSize(bool white, const ZentroModelInfo::DotSize& dotSize) = 0;
    virtual bool SetDesignPath(const std::string& path) = 0;
    // Queues the window's command event with that id.
    virtual bool PostCommand(int id) = 0;
    // The series is over (its driver ended); the menu item may be enabled.
    virtual void InkUsageTestEnded() {}
};

class InkUsageTest {
public:
    // The window's command that saves the design, and its print button.
    static constexpr int kSaveCommand = 5003;
    static constexpr int kPrintButton = 5010;

    struct Options {
        boost::filesystem::path programFolder;    // holds "cmyk_boxes.pdf" and "black_box.pdf"
        boost::filesystem::path userDataFolder;   // the series writes into "InkUsage" below it
        std::chrono::milliseconds loadLimit{std::chrono::seconds(120)};     // image rendered
        std::chrono::milliseconds actionLimit{std::chrono::seconds(60)};    // one posted action run
        std::chrono::milliseconds jobLimit{std::chrono::seconds(60)};       // print job added
        std::chrono::milliseconds listSettle{std::chrono::seconds(2)};      // after choosing the printer
        std::chrono::milliseconds saveSettle{std::chrono::seconds(1)};      // after the save command
        // The printer list the driver plans with; empty: a snapshot of the
        // program's list (Printer::Info::GetList).
        std::function<Printer::Info::Map()> printers;
    };

    explicit InkUsageTest(InkUsageHost& host);
    // Cancels a running series and waits (bounded) for its driver to end.
    ~InkUsageTest();
    InkUsageTest(const InkUsageTest&) = delete;
    InkUsageTest& operator=(const InkUsageTest&) = delete;

    // Starts a series: false, with a log line, while one runs, when a test
    // image is missing or the output folder cannot be made.
    bool Setup(const Options& options);
    // The window has shown the image the driver opened.
    void FileLoaded();
    // Ends the running series (its driver ends Canceled).
    void Cancel();

    bool IsRunning() const;
    // The print file the latest test design prints to ("<design>.quorvan").
    std::string GetTestPath() const;
    // For the print command: the row of the test job it is about to queue
    // (the counts its pipeline fills); null when no row waits.
    std::shared_ptr<InkUsageDetail> TakeRowForJob();
    // The output folder of the latest series and its rows so far (a copy).
    boost::filesystem::path GetOutputFolder() const;
    InkUsageSeries::ResultList GetResults() const;

    class Impl;
    struct Shared;

private:
    std::shared_ptr<Shared> m_state;
};

} // namespace Velbrook

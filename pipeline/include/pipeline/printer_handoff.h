#pragma once
// The printer hand-off: finished layer files and ready print files go to
// the printer's output back-end (Zentro::ZentroPrinter).
//
// A job's PrintJob::PrinterHandler holds its connection to the back-end for
// the whole run: WaitForPrinter waits for the job's turn at the printer (the
// send lock, send_lock.h) and for the printer to be ready; SendToPrinter
// attaches the back-end and opens the printer job once, then sends every
// image of one layer file. The printer job spans all layers of the job; it is
// ended, the back-end detached and the ticket released by the handler's
// CleanUp, which the job's post-processing calls. SendPrintFile streams a
// ready print file unchanged to the back-end's printer connection and keeps
// its own attach.
//
// Results: Queue::Job::Success, Canceled or Error; every failure is logged
// into the job's log and nothing is thrown (back-end and transport
// exceptions become Error). A cancel while waiting for the turn or the
// printer ends the wait with Canceled.
// Threads: the job's runner thread. The waits sleep in short slices and test
// the job's cancel (and pause) requests.
// Workers: the print worker may be null (its texts are skipped then); the
// stage worker should be set.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <boost/filesystem/path.hpp>

#include "core/progress.h"
#include "jobs/job.h"
#include "pipeline/send_lock.h"
#include "printjob/print_job.h"
#include "printjob/printer_job_options.h"
#include "printjob/zentro_printer.h"

namespace Velbrook {

class PrinterCommBase;

// Keeps the ticket in the handler, asks the send lock for the back-end (at
// once, then with the options' send time-out after "Waiting for printer"),
// and for output to the printer (kind 2) checks its status and waits for it
// to come online: rounds of 5 s, a fresh discovery pass of the printer list
// every sixth round, "Printer timed out" after the send time-out.
// `backend` receives the granted back-end (possibly none).
Queue::Job::Result WaitForPrinter(PrintJob::PrinterHandler& handler, const PrinterHolder::LockerPtr& ticket,
                                  std::shared_ptr<Zentro::ZentroPrinter>& backend, const std::shared_ptr<Progress::Worker>& stageWorker,
                                  const std::shared_ptr<Progress::Worker>& printWorker, const PrinterJobOptions& options, bool attached);

// Waits for the printer, attaches it and starts the printer job when not
// yet done for this job, marks the printer present, opens the layer file on
// the back-end and sends each of its images ("Sending white to printer",
// "Sending image 2 of 3 to printer", ...), then closes the layer file.
Queue::Job::Result SendToPrinter(PrintJob::PrinterHandler& handler, const PrinterHolder::LockerPtr& ticket,
                                 const PrinterJobOptions& options, const std::shared_ptr<Progress::Worker>& stageWorker,
                                 const std::shared_ptr<Progress::Worker>& printWorker, const boost::filesystem::path& layerFile,
                                 PrintJob::PrintLayer layer);

// The job's run for a print-file input: takes the job's ticket for its
// printer, waits for it, and streams the first input file (opened read-only)
// through the back-end's printer connection in 32,768-byte pieces between a
// start-job and an end-job frame; after a failure the connection is reset.
Queue::Job::Result SendPrintFile(PrintJob& job);

// Hands one layer file of the job to its printer: fills in the options' job
// name from the job's name when it is empty, then SendToPrinter with the
// job's handler and options.
Queue::Job::Result SendLayerFile(PrintJob& job, const PrinterHolder::LockerPtr& ticket, const std::shared_ptr<Progress::Worker>& stageWorker,
                                 const std::shared_ptr<Progress::Worker>& printWorker, const boost::filesystem::path& layerFile,
                                 PrintJob::PrintLayer layer);

// The job's ticket for its printer ID (GetPrinterLocker with the job's id).
PrinterHolder::LockerPtr GetJobTicket(PrintJob& job);

// The printer connection of a back-end that has one (the swath and the
// converter back-ends, and back-ends that implement
// PrinterConnectionSource); null otherwise.
std::shared_ptr<PrinterCommBase> GetPrinterConnection(Zentro::ZentroPrinter& backend);

// A back-end that offers its printer connection for print files.
class PrinterConnectionSource {
public:
    virtual ~PrinterConnectionSource();
    virtual std::shared_ptr<PrinterCommBase> GetPrinterConnection() = 0;
};

// The length of one round of waiting for a printer to come online (5 s);
// tests shorten it.
std::chrono::milliseconds GetPrinterWaitRound();
void SetPrinterWaitRound(std::chrono::milliseconds round);

// The clock the wait for a printer to come online reads and sleeps by (the
// steady clock). A test puts in a clock of its own whose rounds pass at
// once, so that the time-out comes after a known number of rounds however
// busy the machine is; null puts the steady clock back. A wait that has
// begun keeps the clock it started with.
class PrinterWaitClock {
public:
    virtual ~PrinterWaitClock();
    virtual std::chrono::steady_clock::time_point Now() = 0;
    // Sleeps `length`; answers true (at once) when `canceled` answers true.
    virtual bool Sleep(std::chrono::milliseconds length, const std::function<bool()>& canceled) = 0;
};
void SetPrinterWaitClock(std::shared_ptr<PrinterWaitClock> clock);

} // namespace Velbrook

#pragma once
// What the swath and converter back-ends do alike: the transfer of a record
// stream to the job's output file and/or the printer connection (pieces,
// back-off, send time-out, cancel), the job's output file, the job start
// and end on the connection, the reset after a failed layer, progress and
// the cached status record.
//
// Transfer policy (TransferData): data after a failure is refused; a cancel
// request of the layer's worker ends the transfer; the connection gets
// pieces of at most kPiece bytes; an empty send backs off 1, 2, ... 10
// units without a send time-out (then gives up), or retries until nothing
// was accepted for the time-out; a transport exception ends the transfer.
// Every failure sets the back-end's status to 2 and is logged.

#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "printjob/printer_job_options.h"
#include "printjob/printer_status.h"

namespace Velbrook {

class PrinterCommBase;
namespace Progress { class Worker; }

namespace Zentro {
namespace Backend {

// Largest piece handed to the connection at once.
constexpr int kPiece = 10240;

// A log line through the calling thread's log client.
void LogLine(int level, const std::string& text);
// The same with the field "log_to_harwick" set, so that it also reaches the
// job's log files; `size`, when not negative, is added as the field "size".
void LogJobLine(int level, const std::string& text, int64_t size = -1);
// The system's text of an error number, at most 511 characters.
std::string SystemText(int error);

// One call of TransferData: the back-end's state it works on. The back-end
// holds its printer lock for the call.
struct Transfer {
    int32_t& status;                       // the back-end's mStatus
    std::ofstream* output = nullptr;       // the job's output file, or null
    PrinterCommBase* connection = nullptr; // the printer, or null
    const PrinterJobOptions* options = nullptr;
    Progress::Worker* worker = nullptr;    // the layer's worker (cancel requests)
    Progress::Worker* producer = nullptr;  // child timed while data is made
    Progress::Worker* writer = nullptr;    // child timed while data is written
};
bool TransferData(const Transfer& t, const void* data, int32_t length);

// Sets the worker's done fraction to percent / 100, held to 0 ... 1.
void SetProgress(Progress::Worker* worker, double percent);

// Connect's part on the connection: for output kind 2 the printer must be
// reachable, then the printer job is started with the job name.
void StartPrinterJob(PrinterCommBase* connection, const PrinterJobOptions& options, int32_t& status);
// EndJob's part on the connection.
void EndPrinterJob(PrinterCommBase* connection, const PrinterJobOptions& options, int32_t& status);
// StartJob's output handling: kind 1 (when status is still 0) makes the
// output file's folder and opens the file; kind 2 nothing; others fail.
void OpenJobOutput(const PrinterJobOptions& options, int32_t& status, std::shared_ptr<std::ofstream>& output);
// After a failed layer: the printer's reset, failures logged.
void ResetAfterFailure(PrinterCommBase* connection);

// Completes a status record (time stamp: now, UTC, whole seconds) and
// keeps a copy with the result under `lock`, the small lock that
// GetCachedStatus takes instead of the printer lock.
void StoreStatus(PrinterStatus& status, int32_t result, std::mutex& lock, PrinterStatus& last, int32_t& lastResult);
int32_t LoadStatus(PrinterStatus& status, std::mutex& lock, const PrinterStatus& last, const int32_t& lastResult);
// Fills `status` as "attached to a job" (state 3), stamped now: the status
// of a back-end that a job holds, given without waiting for the job.
void AttachedStatus(PrinterStatus& status, int32_t code, const std::string& type);
// A search found the printer: a "ready" record stamped now becomes the
// cached one, with result 0.
void StoreFoundStatus(int32_t code, const std::string& type, std::mutex& lock, PrinterStatus& last,
                      int32_t& lastResult);

} // namespace Backend
} // namespace Zentro
} // namespace Velbrook

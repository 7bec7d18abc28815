#pragma once
// Job log files: after a print job ran, a small comma-separated file in the
// folder "Logs" of the user data folder holds the job's records marked for
// the Harwick sink ("log_to_harwick" true) and, for a successful job, its
// run time and its ink volume and cost per colour. A job that ended in an
// error also keeps its error records (levels 0 to 3), so that the file says
// why it ended. The folder keeps at most 100 such files.
//
// File name: "<type>_<serial>_<stamp>_<n>.log", type and serial from the
// job's printer entry (its Type, the model type name such as "KT40" or
// "Zu 7400"; the serial is the part of the ID after "SN:", else "0"; a job
// without printer gives an empty type and "0"), the stamp the
// job's stop, start or creation time (UTC, "%Y%m%d%H%M%S"), n the first free
// counter. Lines: "<time>Z,error|warning|info,<message>\n"; a message with a
// comma or a double quote is quoted, its quotes escaped with a backslash;
// line breaks in a message become blanks.
//
// Threads: the job's runner thread; two jobs ending together may both prune.
// Errors: never thrown; a log that cannot be written is skipped.

#include <cstdint>
#include <string>

#include <boost/filesystem/path.hpp>

#include "jobs/job.h"
#include "jobs/loginfo.h"

namespace Velbrook {

class PrintJob;

// "<user data folder>/Logs", made when missing (one level); tests may move
// it (empty: the default again).
boost::filesystem::path GetLogsDirectory();
void SetLogsDirectory(const boost::filesystem::path& folder);

// A printer type or serial as one safe part of a file name: ":" becomes ".",
// "/", "_"... see the source; at most 64 bytes.
std::string JobLogNamePart(const std::string& text);

// The serial of a printer ID: the text after the first "SN:", else "0".
std::string SerialFromPrinterID(const std::string& id);

// "P<h>H<m>M<s>S" of a duration in microseconds.
std::string RunTimeText(int64_t microseconds);

// One line of a job log file (line end included).
std::string JobLogLine(const LogInfo::Map& record);

// Writes the job's log file and prunes the folder (the job's post-run
// step). Answers the path written, empty when none was.
boost::filesystem::path WriteJobLog(PrintJob& job, Queue::Job::Result result);

// Removes the oldest "*.log" files whose names end in a 14-digit stamp and a
// counter when the folder holds more than `keep` "*.log" files.
void PruneJobLogs(const boost::filesystem::path& folder, std::size_t keep = 100);

// Installs WriteJobLog as the print jobs' post-run step
// (PrintJobCompletion), once at start-up beside the pipeline.
void InstallJobLogs();

} // namespace Velbrook

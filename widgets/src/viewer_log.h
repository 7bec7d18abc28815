#pragma once
// Showing log records of the viewer (a failed render, an open that no
// renderer managed) to the user through the toolkit's log, as
// "%s:  %s": the record's time ("%x %I:%M %p") and its text as the named
// fancy formatter makes it.
//
// Threads: FormatViewerLogRecord anywhere; ShowViewerLogRecords posts the
// messages to the main thread (main_thread.h) and may be called from any
// thread; without an installed poster the messages are dropped.

#include <string>

#include "jobs/job.h"

namespace Velbrook {
namespace Viewer {

// The time and the text of one record, joined by ":  ".
std::string FormatViewerLogRecord(const LogInfo::Map& fields, const char* formatterName);

// Shows every record of level 3 (error) as an error and, with
// `withWarnings`, every record of level 4 as a warning.
void ShowViewerLogRecords(const Queue::Job::LogList& records, const char* formatterName, bool withWarnings);

} // namespace Viewer
} // namespace Velbrook

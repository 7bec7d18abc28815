#pragma once
// A job's log as the operator reads it in the queue window's log dialog:
// one line per record that is not DEBUG, "<time>:  <formatted record>".
//
// Each shown record is formatted from a copy that starts as the default
// fields with every field of the record copied in; its "_Format" and
// "_Message" pass through the caller's translation first. The time is the
// record's "_Time" as "%x %I:%M:%S %p:  " (the locale's date, 12-hour time
// with seconds and AM/PM). A record whose "_Level" does not read as a
// number, or whose template does not format, gives no line.
//
// Threads: any (no toolkit calls; the translation is the caller's).

#include <cstddef>
#include <functional>
#include <string>

#include "jobs/job.h"

namespace Velbrook {
namespace Queue {

using TranslateText = std::function<std::string(const std::string&)>;

// The record's "_Level" read as a whole number; false when absent or not a
// number ("7x", "", "abc", 2.5).
bool ReadLogLevel(const CVLFMessage& record, long long& level);

// Whether a record would be shown: its level reads and is at most 6.
bool IsShownLogRecord(const CVLFMessage& record);

// Whether any record of the log is shown (null records and a null log: no).
bool HasShownLogRecord(const Job::LogListPtr& log);

// The most lines the text shows: the first kMaxShownLogLines records that
// give a line, then "<n> more log records are not shown" for the rest.
constexpr std::size_t kMaxShownLogLines = 5000;

// The text of the shown records (UTF-8), each line ending in a line feed.
// A null `translate` leaves the texts as they are.
std::string JobLogText(const Job::LogList& log, const TranslateText& translate);

} // namespace Queue
} // namespace Velbrook

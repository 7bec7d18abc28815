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
// The text is bounded (see LogDialogText): it never holds more than a few
// MiB, whatever the log holds.
//
// Threads: any (no toolkit calls; the translation is the caller's).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "jobs/job.h"
#include "jobs/log_format.h"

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

// The bounds of the text. The dialog's text field takes its time by the
// bytes and lines it is given, the more the longer a line runs without a
// space (it wraps such a line character by character): it shows a text of
// 512 KiB and lines of 1 KiB at once and lays the rest out while it
// answers (see bench_log_dialog). A line of thousands of characters says
// nothing more to the operator than its start.
//
// The most lines of the text: a record's text may be several lines.
constexpr std::size_t kMaxShownLogLines = 5000;
// The most bytes of the text (the lines of the records; the closing note
// comes on top).
constexpr std::size_t kMaxShownLogBytes = 512u << 10;
// A record's text (after its time) is cut after this many bytes or lines,
// at a character's start, and ends in a note: "[<n> more bytes of this
// record are not shown]", or "[the rest of this record is not shown]" when
// the record was too large to format whole.
constexpr std::size_t kMaxShownRecordBytes = 1024;
constexpr std::size_t kMaxShownRecordLines = 40;
// A record is formatted from a copy whose texts and lists are cut to about
// kMaxShownRecordBytes (the rest could not be shown) and whose template
// keeps its first kMaxRecordDirectives directives.
constexpr std::size_t kMaxRecordDirectives = 32;
// The most bytes the formatting of all records may read and write, counted
// from the templates and the fields they name before a record is
// formatted: a log whose records cost more shows those that came within it.
constexpr std::size_t kMaxLogFormatBytes = 32u << 20;

// The text of a log, record by record, within the bounds above. Records that
// would pass the lines, the bytes or the formatting bound, and every shown
// record after them, are counted as not shown; the text then ends in the
// line "<n> more log records are not shown". A record met again (a log may
// hold one record many times) is formatted once.
class LogDialogText {
public:
    // A null `translate` leaves the texts as they are.
    explicit LogDialogText(TranslateText translate);
    ~LogDialogText();
    LogDialogText(const LogDialogText&) = delete;
    LogDialogText& operator=(const LogDialogText&) = delete;

    // The record must live as long as the builder (it is known again by
    // its address).
    void Add(const CVLFMessage& record);
    // The text (UTF-8, each line ending in a line feed) with its closing
    // note; the builder is spent.
    std::string Finish();

    std::size_t Lines() const { return m_lines; }
    std::uint64_t LeftOut() const { return m_leftOut; }
    // Records whose text was cut.
    std::size_t RecordsCut() const { return m_recordsCut; }
    // What the formatting so far may have read and written (the bound
    // kMaxLogFormatBytes holds).
    std::size_t FormatBytes() const { return m_formatBytes; }

private:
    // The record's line ("" for none), cut and noted; false when the
    // formatting bound is spent.
    bool MakeLine(const CVLFMessage& record, std::string& line);
    // The text of a note of this builder, translated.
    std::string Note(const char* format, const char* key, std::uint64_t value);

    TranslateText m_translate;
    std::unique_ptr<CVLFFancyFormatter> m_formatter;
    std::string m_text;
    std::size_t m_lines = 0;
    std::size_t m_recordsCut = 0;
    std::size_t m_formatBytes = 0;
    std::uint64_t m_leftOut = 0;
    bool m_full = false;
    std::unordered_map<const CVLFMessage*, std::string> m_made;   // a record's line, "" for none
};

// The text of the shown records: LogDialogText over the whole log.
std::string JobLogText(const Job::LogList& log, const TranslateText& translate);

} // namespace Queue
} // namespace Velbrook

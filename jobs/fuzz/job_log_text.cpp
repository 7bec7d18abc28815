// Fuzz target: the bytes of a saved job's "log.xml" entry read as records
// and turned into the text the queue window's log dialog shows (levels read
// as numbers, DEBUG left out, templates through the fancy formatter, times
// in the locale's format). The text stays within the dialog's bounds of
// lines and bytes, each record within its own, whatever the bytes hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <wx/init.h>
#include <wx/log.h>

#include "jobs/job_log_text.h"
#include "jobs/saved_jobs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wxInitializer toolkit;
  static wxLogNull quiet;
  using namespace Velbrook::Queue;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto log = SavedJobs::ParseLogXml(bytes);
  if (!log)
    return 0;
  const std::string plain = JobLogText(*log, nullptr);
  const std::string marked = JobLogText(*log, [](const std::string& text) { return "[" + text + "]"; });
  for (const std::string* text : {&plain, &marked}) {
    // The lines of the records, then the closing note.
    const auto lines = static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n'));
    if (lines > kMaxShownLogLines + 1 || lines > log->size() * kMaxShownRecordLines + 1)
      std::abort();
    const std::size_t records = text->empty() ? 0 : text->rfind('\n', text->size() - 2) + 1;
    if (records > kMaxShownLogBytes)
      std::abort();
  }
  if ((!plain.empty() || !marked.empty()) && !HasShownLogRecord(log))
    std::abort();
  return 0;
}

// Fuzz target: the bytes of a saved job's "log.xml" entry read as records
// and turned into the text the queue window's log dialog shows (levels read
// as numbers, DEBUG left out, templates through the fancy formatter, times
// in the locale's format). The text holds at most one line per record.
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
  const auto lines = static_cast<std::size_t>(std::count(plain.begin(), plain.end(), '\n'));
  if (lines > log->size())
    std::abort();
  if ((lines > 0 || !marked.empty()) && !HasShownLogRecord(log))
    std::abort();
  return 0;
}

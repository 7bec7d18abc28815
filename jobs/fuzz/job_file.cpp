// Fuzz target: saved job files (a ZIP container) read as the job spool reads
// them: the "jobinfo" entry within its bound, its binary items within
// limits like those the program sets for its images (no text read under
// their keys registered), the whole file, and the job's log with its lines
// formatted.
#include <cstddef>
#include <cstdint>
#include <string>

#include <unistd.h>

#include "core/blob.h"
#include "core/registered_string.h"
#include "jobs/job_file.h"
#include "jobs/log_format.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"
#include "jobs/saved_jobs.h"

#include <wx/init.h>
#include <wx/log.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static wxInitializer toolkit;
  static wxLogNull quiet;
  char path[] = "/tmp/fuzz-job-file-XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0)
    return 0;
  const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
  ::close(fd);
  if (written) {
    using namespace Velbrook::Queue;
    // The most bytes of a thumbnail's and a preview's item, as the program
    // sets them.
    struct Limit {
      const char* key;
      std::uint64_t most;
    };
    static const Limit limits[] = {{"GUIPrintJob/thumbnail", 20225}, {"GUIPrintJob/preview", 1250002}};
    static const bool limited = [] {
      for (const Limit& limit : limits)
        SavedJobs::SetBinaryItemLimit(limit.key, limit.most);
      return true;
    }();
    (void)limited;
    // An image's item is within its limit; a text read under its key is
    // never registered.
    Velbrook::LogInfo::Map map;
    if (SavedJobs::ReadJobInfo(path, map))
      for (const Limit& limit : limits)
        if (const Velbrook::LogInfo::Item* item = map.FindItem(Velbrook::RegisteredString<char>(limit.key))) {
          if (const Velbrook::Blob* blob = item->GetBlobPtr())
            if (blob->GetSize() > limit.most)
              __builtin_trap();
          if (const Velbrook::VarString* text = item->GetIf<Velbrook::VarString>())
            if (text->IsRegistered())
              __builtin_trap();
        }
    JobFile::Contents contents;
    JobFile::Read(path, contents);
    // The log's lines as the text log makes them: each record's template
    // through the fancy formatter.
    if (const auto log = SavedJobs::ReadLog(path)) {
      Velbrook::CVLFFancyFormatter formatter(Velbrook::RegisteredString<char>("text log"));
      std::string line;
      for (const auto& record : *log)
        if (record)
          formatter.Format(*record, line);
    }
  }
  ::unlink(path);
  return 0;
}

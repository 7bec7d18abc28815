// Fuzz target: saved job files (a ZIP container) read as the job spool reads
// them: the entries a job needs, the whole file, and the job's log with
// its lines formatted.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <unistd.h>

#include <boost/serialization/nvp.hpp>

#include "core/archives.h"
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
    JobFile::Contents contents;
    if (JobFile::Read(path, contents, {"jobinfo"})) {
      auto info = contents.entries.find("jobinfo");
      if (info != contents.entries.end()) {
        try {
          std::istringstream in(info->second);
          Velbrook::SerializationHelper::XmlIArchive archive(in);
          Velbrook::LogInfo::Map map;
          archive >> boost::serialization::make_nvp("jobinfo", map);
          archive.Finish();
        } catch (...) {
        }
      }
    }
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

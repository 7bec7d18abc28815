// Fuzz target: settings archives and the archives inside saved jobs, read
// through every input archive kind into the records that the program loads
// from files (a Feedwell folder's settings, a log-item map, a saved job's
// log list), and the repair of old XML settings files.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "core/archives.h"

#include <boost/serialization/list.hpp>
#include <boost/serialization/nvp.hpp>

#include "core/archive_repair.h"
#include "core/shared_serialization.h"
#include "jobs/hf_config.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"

using LogList = std::list<std::shared_ptr<Velbrook::CVLFMessage>>;
VELBROOK_SERIALIZATION_SHARED_OBJECT(Velbrook::CVLFMessage)
VELBROOK_SERIALIZATION_SHARED_OBJECT(LogList)

namespace {

using namespace Velbrook::SerializationHelper;

template <class Archive, class T> void Load(const std::string& bytes, const char* name) {
  try {
    std::istringstream in(bytes);
    Archive archive(in);
    T object;
    archive >> boost::serialization::make_nvp(name, object);
    archive.Finish();
  } catch (...) {
  }
}

template <class T> void LoadEveryKind(const std::string& bytes, const char* name) {
  Load<XmlIArchive, T>(bytes, name);
  Load<TextIArchive, T>(bytes, name);
  Load<BinaryIArchive, T>(bytes, name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  LoadEveryKind<Velbrook::Queue::HFConfig>(bytes, "Queue_HFConfig");
  LoadEveryKind<Velbrook::LogInfo::Map>(bytes, "jobinfo");
  LoadEveryKind<std::shared_ptr<LogList>>(bytes, "log");
  // Old XML settings files are repaired through a file, in a folder of this
  // program's own (tests running beside it count the temporary folder's
  // repaired copies).
  static const struct Folder {
    Folder() {
      char name[] = "/tmp/fuzz-settings-XXXXXX";
      path = ::mkdtemp(name) ? name : "/tmp";
    }
    ~Folder() { ::rmdir(path.c_str()); }
    std::string path;
  } own;
  const std::string& folder = own.path;
  if (size > 0 && data[0] == '<') {
    std::string file = folder + "/input-XXXXXX";
    char* path = &file[0];
    const int fd = ::mkstemp(path);
    if (fd >= 0) {
      const bool written = ::write(fd, data, size) == static_cast<ssize_t>(size);
      ::close(fd);
      if (written) {
        const std::wstring copy = FixOldPathElements(WidePath(path), folder.c_str());
        if (!copy.empty())
          RemoveFile(copy);
      }
      ::unlink(path);
    }
  }
  return 0;
}

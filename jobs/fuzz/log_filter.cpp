// Fuzz target: the log filter language, compiled and run against a record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "jobs/log_filter.h"
#include "jobs/log_record.h"
#include "jobs/loginfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  // Built on the first input and kept for the whole run, so later inputs skip the set-up and share
  // one const record.
  static const Velbrook::LogInfo::Map* record = [] {
    auto* map = new Velbrook::LogInfo::Map(Velbrook::VLFDefaultFields());
    Velbrook::VLFSetLevel(*map, 4);
    (*map)["_Message"].SetString("disk full on /srv");
    (*map)["count"] = static_cast<int64_t>(12);
    return map;
  }();
  // Only the machine's own exception passes as an ordinary refusal of the text; any other type
  // leaves the function and ends the run as a crash.
  try {
    Velbrook::CStackMachine machine;
    if (machine.Compile(text))
      machine.Evaluate(*record);
  } catch (const Velbrook::CStackMachineException&) {
  }
  return 0;
}

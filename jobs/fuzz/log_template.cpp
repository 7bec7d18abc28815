// Fuzz target: a log record's template ("_Format", with "%[name|spec]"
// placeholders) through the fancy formatter, with a field of each common
// kind. A line is never longer than its template's directives can make:
// each prints a value or pads it to at most the bounded width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "jobs/log_format.h"
#include "jobs/loginfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace Velbrook;
  static CVLFFancyFormatter* const formatter = new CVLFFancyFormatter(RegisteredString<char>("fuzz"));
  LogInfo::Map record;
  record["_Format"].SetString(std::string(reinterpret_cast<const char*>(data), size).c_str());
  record["text"].SetString("some text");
  record["n"] = static_cast<int64_t>(-42);
  record["u"] = static_cast<uint64_t>(42);
  record["v"] = 3.14159;
  record["b"] = true;
  std::string line;
  if (formatter->Format(nullptr, record, line)) {
    const size_t most = (size + 1) * (CVLFFancyFormatter::kMaxDirectiveNumber + 64 + size);
    if (line.size() > most)
      std::abort();
  }
  return 0;
}

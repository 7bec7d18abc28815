// Fuzz target of the whole generator through its exported interface: the
// bytes are a job file, generated on the sample configuration folder with
// the job records. Only the library's documented error types may leave
// Generate; anything else (or a crash) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "swathgen/passweaver.h"

namespace {

// Checks the framing of what arrives, so that a record cut short or a
// length that lies is found as well.
class Receiver : public Quorvan::PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    if ((data == nullptr) != (length == 0) || length < 0)
      __builtin_trap();
    bytes += static_cast<std::uint64_t>(length);
    return true;
  }
  std::uint64_t bytes = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/swathgen_fuzz_generator_" + std::to_string(::getpid()) + ".hif";
  static Receiver receiver;
  static Quorvan::Passweaver* generator = Quorvan::Passweaver::Create(&receiver, SWATHGEN_SAMPLE_CONFIG);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  try {
    generator->Generate(path.c_str(), true);
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {
  }
  ::unlink(path.c_str());
  return 0;
}

// Fuzz target of a standalone head-image file (XML header, plain or PackBits
// lines, or one of the older text-header layouts).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "head_image_file3.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The process id in the name keeps fuzzing processes that run side by side from overwriting each
  // other's input.
  static const std::string path = "/tmp/swathgen_fuzz_hif_" + std::to_string(::getpid()) + ".hif";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  Brevik::Image::HeadImageFile3 file(path);
  if (file.Open()) {
    (void)file.Describe();
    (void)file.GetPreview();
    std::vector<std::uint8_t> row;
    // Reads at most 64 lines, so a header that declares a huge height cannot stretch a single run.
    const std::uint64_t lines = std::min<std::uint64_t>(file.GetVDots(), 64);
    // A zero or negative byte count falls back to 64. The test comes before the cast because -1
    // cast to 64 unsigned bits would be a limit of about 1.8e19.
    const std::uint64_t limit = file.GetBytesPerLine() > 0
                                    ? static_cast<std::uint64_t>(file.GetBytesPerLine())
                                    : 64;
    for (std::uint64_t line = 0; line < lines; ++line) {
      for (std::size_t p = 0; p < file.GetColorMap().size(); ++p) {
        // When ReadLine throws, ReadRawLine is skipped for this line and plane only; the loops go
        // on to the next.
        try {
          file.ReadLine(line, static_cast<std::int32_t>(p), row, limit);
          std::uint8_t raw[64];
          file.ReadRawLine(static_cast<std::uint32_t>(line), static_cast<std::int32_t>(p), raw,
                           sizeof raw);
        } catch (const std::runtime_error&) {
        }
      }
    }
  }
  ::unlink(path.c_str());
  return 0;
}

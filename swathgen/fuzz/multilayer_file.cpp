// Fuzz target of the job-file reader: global header, preview, extras,
// layers and their lines, from whatever bytes the file holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "multi_layer_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = "/tmp/swathgen_fuzz_job_" + std::to_string(::getpid()) + ".hif";
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    // The file could not be opened for writing, so there is nothing to unlink.
    return 0;
  }
  // A failure in the global header or the layer list ends this input, whereas the inner try gives
  // up just one line of one plane.
  try {
    Brevik::Image::MultiLayerFile file(path);
    file.ReadGlobalHeader();
    (void)file.GetExtras().size();
    if (const auto* preview = file.GetPreview())
      (void)preview->Size();
    auto layers = file.ReadLayers();
    // One buffer serves all layers, so ReadLine also meets a vector still holding an earlier line,
    // perhaps of another length.
    std::vector<std::uint8_t> row;
    for (auto& layer : layers) {
      (void)layer->GetInkUsage();
      // With the cap, a layer of 10000 lines and 4 colours costs 256 reads instead of 40000.
      const std::uint64_t lines = std::min<std::uint64_t>(layer->GetVDots(), 64);
      for (std::uint64_t line = 0; line < lines; ++line) {
        for (std::size_t p = 0; p < layer->GetColorMap().size(); ++p) {
          try {
            layer->ReadLine(line, static_cast<std::int32_t>(p), row,
                            static_cast<std::uint64_t>(layer->GetBytesPerLine()));
          } catch (const std::runtime_error&) {
          }
        }
      }
    }
  } catch (const std::runtime_error&) {
  }
  ::unlink(path.c_str());
  return 0;
}

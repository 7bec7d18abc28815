// Fuzz target of the generator's XML configuration readers: the same bytes
// read as "PrintModes.xml" and as "HeadsConfiguration.xml", and the head
// set built from the heads.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "head_set.h"
#include "print_mode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    auto modes = Brevik::Global::ReadPrintModes(text);
    for (const auto& mode : modes) {
      // A loaded mode's chain must end every layer.
      std::size_t block = 0;
      std::int64_t lines = 1000;
      for (int pass = 0; lines > 0; ++pass) {
        if (pass > 1000000)
          __builtin_trap();
        lines -= mode->m_controlBlocks.at(block).PostPrintImageAdvance;
        block = static_cast<std::size_t>(mode->m_controlBlocks.at(block).NextControlBlockIndex);
      }
    }
  } catch (const std::runtime_error&) {
  }
  try {
    Quorvan::HeadSet heads(std::make_unique<Quorvan::HeadsConfiguration>("", text));
    heads.SetResolution(600, 600);
    heads.AssignToLayer(Brevik::Image::ColorMap({"cyan", "white"}));
  } catch (const std::runtime_error&) {
  } catch (const std::invalid_argument&) {
  }
  return 0;
}

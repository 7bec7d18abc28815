#pragma once
// The job's print settings as the generator needs them, taken from the job
// settings record that the program embeds in the job file's extras
// ("PrintSettings"), read through the record's own archive code.

#include <cstdint>
#include <string>

namespace Brevik {
namespace Image {
class MultiLayerFile;
}
} // namespace Brevik

namespace Quorvan {

struct PrintSettingsData {
  std::int32_t copies = 0;
  std::int32_t dotSize = 0;
  double horizontalResolution = 0; // dots per inch
  double verticalResolution = 0;
  std::int32_t colorPasses = 0;
  bool bidirectional = false;
  bool generateUnderbase = false;
  std::int32_t underbaseDotSize = 0;
  double underbaseHorizontalResolution = 0;
  double underbaseVerticalResolution = 0;
  std::int32_t underbasePasses = 0;
};

// The settings of `file`, read from its extras on the first call and kept.
// No (or an empty) "PrintSettings" entry gives all zeros. An entry that is
// not a job settings archive throws std::runtime_error.
PrintSettingsData ReadPrintSettings(Brevik::Image::MultiLayerFile& file);
// The settings from an archive text as the job file holds it (the
// "boost_serialization" element with the record named "Settings").
PrintSettingsData ParsePrintSettings(const std::string& archive);
// "Speed" (600 x 300), "Normal" (600 x 600), "Fine" (1200 x 1200) or
// "Unknown".
std::string QualityName(Brevik::Image::MultiLayerFile& file);
std::string WhiteDensityText();
std::string ScaleText();

} // namespace Quorvan

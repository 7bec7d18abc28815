#pragma once
// The job's print settings as the generator needs them, taken by name from
// the job settings archive that the program embeds in the job file's extras
// ("PrintSettings"): only the elements below are looked at, so records of
// any class version (newer ones included) read alike.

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
// No (or an empty) "PrintSettings" entry gives all zeros. Numbers are read
// leniently (text without digits reads 0); a dot size below 3, which the
// settings record never holds, reads 3. Throws std::runtime_error "the print
// settings of the job file cannot be read: " + the reason for text that is
// not XML, or that lacks "boost_serialization", "Settings" or one of the
// elements read ("DotSize", "BiDirectional", "Resolution" / "Horiz" and
// "Vert" / "Value", "ColorPasses", "NumberOfCopies", "GenerateUnderbase";
// with the underbase on, "UnderbaseDotSize", "UnderbaseResolution" and
// "UnderbasePasses"), or whose element has no text.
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

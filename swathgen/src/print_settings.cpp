/*
 * Reads the job's print settings out of the archive text kept in the job file's extras.
 * ReadPrintSettings parses on the first call and stores the result in the file object, from where
 * later calls, QualityName's included, take it. ParsePrintSettings finds the settings element, has
 * ReadSettingsElement pick the values by name and gives every failure the same message prefix.
 */
#include "print_settings.h"

#include <tinyxml2.h>

#include <stdexcept>

#include "core/quantity.h"
#include "core/quantity_text.h"
#include "multi_layer_file.h"
#include "text_values.h"

namespace Quorvan {

namespace {

using Brevik::Image::LenientDouble;
using Brevik::Image::LenientInt32;
using Brevik::Image::RequiredElement;
using Brevik::Image::RequiredText;

// The settings record never holds a dot size below this (it raises smaller
// ones when it is loaded); the generator takes the record's view.
constexpr std::int32_t kMinDotSize = 3;

std::int32_t Integer(const tinyxml2::XMLElement& settings, const char* name) {
  return LenientInt32(RequiredText(settings, name).c_str());
}

std::int32_t DotSize(const tinyxml2::XMLElement& settings, const char* name) {
  const std::int32_t size = Integer(settings, name);
  // Text that reads as 0 or 1 also ends up as 3, so a damaged dot size is not reported.
  return size < kMinDotSize ? kMinDotSize : size;
}

// The number of one axis of a resolution ("Horiz" or "Vert" of `name`), in
// dots per inch. The archive writes the number with its unit's name beside
// it; a resolution kept in another unit (dots per centimetre) is converted,
// a missing or unknown unit leaves the number as it is.
double Resolution(const tinyxml2::XMLElement& settings, const char* name, const char* axis) {
  const tinyxml2::XMLElement& quantity = RequiredElement(RequiredElement(settings, name), axis);
  const double value = LenientDouble(RequiredText(quantity, "Value").c_str());
  const char* unitName = Brevik::Image::OptionalText(quantity, "Unit");
  Velbrook::Quantity::QUnit unit;
  if (!unitName || !Velbrook::UnitNames::Instance().LookUp(unitName, unit))
    return value;
  // A unit that is known but cannot be converted to dots per inch is treated like an unknown one:
  // the number is used as it stands.
  try {
    return Velbrook::Quantity(value, unit).ValueIn(Velbrook::Quantity::QUnit::DotsPerInch);
  } catch (const std::exception&) {
    return value;
  }
}

PrintSettingsData ReadSettingsElement(const tinyxml2::XMLElement& settings) {
  PrintSettingsData data;
  data.dotSize = DotSize(settings, "DotSize");
  // Records of class version 12 name the flag "BiDirectionalColor".
  const char* bidirectional = settings.FirstChildElement("BiDirectional") ||
                                      !settings.FirstChildElement("BiDirectionalColor")
                                  ? "BiDirectional"
                                  : "BiDirectionalColor";
  // Only exactly 1 switches this on, whereas GenerateUnderbase below accepts any positive number.
  // If neither spelling of the element exists, "BiDirectional" is asked for, so the error names
  // that one.
  data.bidirectional = Integer(settings, bidirectional) == 1;
  data.horizontalResolution = Resolution(settings, "Resolution", "Horiz");
  data.verticalResolution = Resolution(settings, "Resolution", "Vert");
  data.colorPasses = Integer(settings, "ColorPasses");
  data.copies = Integer(settings, "NumberOfCopies");
  data.generateUnderbase = Integer(settings, "GenerateUnderbase") > 0;
  // The underbase elements are required only when the underbase is on; a record without them is
  // valid otherwise and gets the fixed values below.
  if (data.generateUnderbase) {
    data.underbaseDotSize = DotSize(settings, "UnderbaseDotSize");
    data.underbaseHorizontalResolution = Resolution(settings, "UnderbaseResolution", "Horiz");
    data.underbaseVerticalResolution = Resolution(settings, "UnderbaseResolution", "Vert");
    data.underbasePasses = Integer(settings, "UnderbasePasses");
  } else {
    data.underbaseDotSize = 3;
    data.underbaseHorizontalResolution = 300.0;
    data.underbaseVerticalResolution = 300.0;
    data.underbasePasses = 1;
  }
  return data;
}

} // namespace

PrintSettingsData ParsePrintSettings(const std::string& archive) {
  // An absent archive is not an error. Its dot size of 0 cannot come from a parsed record, where 3
  // is the least.
  if (archive.empty())
    return PrintSettingsData();
  try {
    tinyxml2::XMLDocument doc;
    if (doc.Parse(archive.data(), archive.size()) != tinyxml2::XML_SUCCESS)
      throw std::runtime_error(std::string("the text is not XML: ") + doc.ErrorStr());
    const tinyxml2::XMLElement* root = doc.FirstChildElement("boost_serialization");
    if (!root)
      throw std::runtime_error("the element \"boost_serialization\" is missing");
    return ReadSettingsElement(RequiredElement(*root, "Settings"));
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the print settings of the job file cannot be read: ") + e.what());
  }
}

PrintSettingsData ReadPrintSettings(Brevik::Image::MultiLayerFile& file) {
  // A separate flag marks the settings as read, because a record of all zeros is a valid result.
  // It is set after parsing, so when the parser throws, the next call tries again and reports the
  // same error.
  if (!file.PrintSettingsRead()) {
    const auto& extras = file.GetExtras();
    const auto it = extras.find("PrintSettings");
    file.KeptPrintSettings() = ParsePrintSettings(it == extras.end() ? std::string() : it->second);
    file.SetPrintSettingsRead();
  }
  return file.KeptPrintSettings();
}

std::string QualityName(Brevik::Image::MultiLayerFile& file) {
  const PrintSettingsData s = ReadPrintSettings(file);
  // The resolutions are compared exactly and as a pair: 600 x 1200, the all-zero record or a
  // converted value slightly off 600 gives "Unknown".
  if (s.horizontalResolution == 600 && s.verticalResolution == 300)
    return "Speed";
  if (s.horizontalResolution == 600 && s.verticalResolution == 600)
    return "Normal";
  if (s.horizontalResolution == 1200 && s.verticalResolution == 1200)
    return "Fine";
  return "Unknown";
}

std::string WhiteDensityText() { return "100"; }
std::string ScaleText() { return "1"; }

} // namespace Quorvan

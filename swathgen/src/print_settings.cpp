#include "print_settings.h"

#include <boost/archive/xml_iarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <locale>
#include <sstream>
#include <stdexcept>

#include "multi_layer_file.h"
#include "jobsettings/job_settings.h"

namespace Quorvan {

namespace {

double DotsPerInch(const Velbrook::Quantity& q) {
  try {
    return q.ValueIn(Velbrook::Quantity::QUnit::DotsPerInch);
  } catch (const std::exception&) {
    return q.GetValue();
  }
}

std::int32_t Int(std::uint32_t v) {
  return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(v);
}

} // namespace

PrintSettingsData ParsePrintSettings(const std::string& archive) {
  PrintSettingsData data;
  if (archive.empty())
    return data;
  Velbrook::ZentroJobSettings settings;
  try {
    // The job file keeps the archive without its declaration lines.
    std::string text = archive;
    if (text.find("<?xml") == std::string::npos)
      text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
             "<!DOCTYPE boost_serialization>\n" +
             text.substr(text.find_first_not_of(" \t\r\n") == std::string::npos
                             ? 0
                             : text.find_first_not_of(" \t\r\n"));
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    boost::archive::xml_iarchive archiveIn(in, boost::archive::no_codecvt);
    archiveIn >> boost::serialization::make_nvp("Settings", settings);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("the print settings of the job file cannot be read: ") + e.what());
  }
  data.dotSize = Int(settings.DotSize);
  data.bidirectional = settings.BiDirectional;
  data.horizontalResolution = DotsPerInch(settings.Resolution.GetHorizontal());
  data.verticalResolution = DotsPerInch(settings.Resolution.GetVertical());
  data.colorPasses = Int(settings.ColorPasses);
  data.copies = Int(settings.NumberOfCopies);
  data.generateUnderbase = settings.GenerateUnderbase;
  if (data.generateUnderbase) {
    data.underbaseDotSize = Int(settings.UnderbaseDotSize);
    data.underbaseHorizontalResolution = DotsPerInch(settings.UnderbaseResolution.GetHorizontal());
    data.underbaseVerticalResolution = DotsPerInch(settings.UnderbaseResolution.GetVertical());
    data.underbasePasses = Int(settings.UnderbasePasses);
  } else {
    data.underbaseDotSize = 3;
    data.underbaseHorizontalResolution = 300.0;
    data.underbaseVerticalResolution = 300.0;
    data.underbasePasses = 1;
  }
  return data;
}

PrintSettingsData ReadPrintSettings(Brevik::Image::MultiLayerFile& file) {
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

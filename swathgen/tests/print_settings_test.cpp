#include <gtest/gtest.h>

#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <sstream>
#include <stdexcept>

#include "job_file_builder.h"
#include "multi_layer_file.h"
#include "print_settings.h"
#include "jobsettings/job_settings.h"

using Brevik::Image::MultiLayerFile;
using Velbrook::ZentroJobSettings;

namespace {

// The extras entry as the program's writer makes it: the archive from its
// "boost_serialization" element on, inside "PrintSettings".
std::string Entry(const ZentroJobSettings& settings) {
  std::ostringstream out;
  {
    boost::archive::xml_oarchive archive(out);
    archive << boost::serialization::make_nvp("Settings", settings);
  }
  const std::string text = out.str();
  const std::size_t from = text.rfind('\n', text.find("<boost_serialization"));
  return "<PrintSettings>" + text.substr(from) + "</PrintSettings>\n";
}

struct JobWith {
  SwathgenTest::TempDir dir;
  std::string path;
  explicit JobWith(const std::string& extras) {
    SwathgenTest::JobSpec job;
    job.extraEntries = extras;
    job.layers = {SwathgenTest::LayerSpec()};
    path = dir.Write("job.hif", SwathgenTest::JobBytes(job));
  }
};

ZentroJobSettings Settings(double h, double v) {
  ZentroJobSettings s;
  s.Resolution.Set(h, v, Velbrook::Quantity::QUnit::DotsPerInch);
  return s;
}

} // namespace

TEST(PrintSettings, ReadsTheEmbeddedRecord) {
  ZentroJobSettings s = Settings(600, 300);
  s.DotSize = 4;
  s.BiDirectional = false;
  s.ColorPasses = 4;
  s.NumberOfCopies = 12;
  s.GenerateUnderbase = true;
  s.UnderbaseDotSize = 5;
  s.UnderbaseResolution.Set(1200, 600, Velbrook::Quantity::QUnit::DotsPerInch);
  s.UnderbasePasses = 2;
  JobWith job(Entry(s));
  MultiLayerFile file(job.path);
  file.ReadGlobalHeader();
  file.ResetPrintSettings();
  const Quorvan::PrintSettingsData d = Quorvan::ReadPrintSettings(file);
  EXPECT_TRUE(file.PrintSettingsRead());
  EXPECT_EQ(d.dotSize, 4);
  EXPECT_FALSE(d.bidirectional);
  EXPECT_DOUBLE_EQ(d.horizontalResolution, 600);
  EXPECT_DOUBLE_EQ(d.verticalResolution, 300);
  EXPECT_EQ(d.colorPasses, 4);
  EXPECT_EQ(d.copies, 12);
  EXPECT_TRUE(d.generateUnderbase);
  EXPECT_EQ(d.underbaseDotSize, 5);
  EXPECT_DOUBLE_EQ(d.underbaseHorizontalResolution, 1200);
  EXPECT_DOUBLE_EQ(d.underbaseVerticalResolution, 600);
  EXPECT_EQ(d.underbasePasses, 2);
  EXPECT_EQ(file.GetCopiesText(), "12");
  EXPECT_EQ(Quorvan::QualityName(file), "Speed");
  EXPECT_EQ(Quorvan::WhiteDensityText(), "100");
  EXPECT_EQ(Quorvan::ScaleText(), "1");
}

TEST(PrintSettings, WithoutUnderbaseTheUnderbaseValuesAreFixed) {
  ZentroJobSettings s = Settings(600, 600);
  s.GenerateUnderbase = false;
  s.UnderbaseDotSize = 5;
  s.UnderbasePasses = 4;
  const Quorvan::PrintSettingsData d = Quorvan::ParsePrintSettings(Entry(s).substr(15));
  EXPECT_FALSE(d.generateUnderbase);
  EXPECT_EQ(d.underbaseDotSize, 3);
  EXPECT_DOUBLE_EQ(d.underbaseHorizontalResolution, 300);
  EXPECT_DOUBLE_EQ(d.underbaseVerticalResolution, 300);
  EXPECT_EQ(d.underbasePasses, 1);
}

TEST(PrintSettings, QualityNames) {
  struct Case {
    double h, v;
    const char* name;
  };
  for (const Case& c : {Case{600, 300, "Speed"}, Case{600, 600, "Normal"}, Case{1200, 1200, "Fine"},
                        Case{1200, 600, "Unknown"}, Case{600.5, 300, "Unknown"}}) {
    JobWith job(Entry(Settings(c.h, c.v)));
    MultiLayerFile file(job.path);
    file.ReadGlobalHeader();
    EXPECT_EQ(Quorvan::QualityName(file), c.name) << c.h << " x " << c.v;
  }
}

TEST(PrintSettings, MissingOrDamagedSettings) {
  JobWith none("");
  MultiLayerFile file(none.path);
  file.ReadGlobalHeader();
  EXPECT_EQ(Quorvan::QualityName(file), "Unknown");
  EXPECT_EQ(file.GetCopiesText(), "0");
  EXPECT_EQ(Quorvan::ReadPrintSettings(file).dotSize, 0);

  JobWith damaged("<PrintSettings><boost_serialization><Settings><Copies>x</Copies></Settings>"
                  "</boost_serialization></PrintSettings>\n");
  MultiLayerFile bad(damaged.path);
  bad.ReadGlobalHeader();
  try {
    Quorvan::ReadPrintSettings(bad);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("print settings"), std::string::npos) << e.what();
  }
}

/*
 * Checks how the print settings embedded in a job file become a PrintSettingsData.
 * ZentroJobSettings records are written through a Boost XML archive, or the elements are put
 * together by hand, and the text is then parsed directly, read through a MultiLayerFile, or
 * carried through a whole generator run. A reader keeps the parsed record until
 * ResetPrintSettings, so tests of that path use a new reader or reset it. One test loads the same
 * records through the archive as well and requires both routes to agree.
 */
#include <gtest/gtest.h>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/serialization/nvp.hpp>

#include <sstream>
#include <stdexcept>

#include "job_file_builder.h"
#include "multi_layer_file.h"
#include "passweaver_base.h"
#include "print_settings.h"
#include "record_stream_reader.h"
#include "jobsettings/job_settings.h"

// This file's own names: test files are compiled together in batches.
namespace print_settings_test {

using Brevik::Image::MultiLayerFile;
using Velbrook::ZentroJobSettings;

namespace {

// The extras entry as the program's writer makes it: the archive from its
// "boost_serialization" element on, inside "PrintSettings".
std::string Entry(const ZentroJobSettings& settings) {
  std::ostringstream out;
  {
    // The archive writes its closing tag in its destructor, so this scope must end before
    // out.str() is taken. Otherwise the entry would be XML without an end.
    boost::archive::xml_oarchive archive(out);
    archive << boost::serialization::make_nvp("Settings", settings);
  }
  const std::string text = out.str();
  // The cut is made at the line break before the element, which drops the XML declaration and the
  // DOCTYPE line. The search includes the "<", so the name inside the DOCTYPE does not match.
  const std::size_t from = text.rfind('\n', text.find("<boost_serialization"));
  return "<PrintSettings>" + text.substr(from) + "</PrintSettings>\n";
}

// The text between "<PrintSettings>" and "</PrintSettings>", as the job
// file reader keeps it.
std::string Inner(const std::string& entry) {
  // The first ">" ends the opening tag and the last closing tag ends the text, so the line break
  // that Entry adds after it is dropped too.
  const std::size_t from = entry.find('>') + 1;
  return entry.substr(from, entry.rfind("</PrintSettings>") - from);
}

// A job file with one default layer and the given extras, in a temporary directory that this
// object owns. Keep the object alive for as long as its path is in use.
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

// Both numbers are dots per inch. All other members keep the defaults of ZentroJobSettings, so a
// test sets only what it checks.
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
  // With the underbase on, the record's own 5, 1200 by 600 and 2 come through, not the fixed 3,
  // 300 by 300 and 1 that the next test expects.
  EXPECT_TRUE(d.generateUnderbase);
  EXPECT_EQ(d.underbaseDotSize, 5);
  EXPECT_DOUBLE_EQ(d.underbaseHorizontalResolution, 1200);
  EXPECT_DOUBLE_EQ(d.underbaseVerticalResolution, 600);
  EXPECT_EQ(d.underbasePasses, 2);
  // The copies text is asked of the reader itself and follows the record that ReadPrintSettings
  // has just parsed.
  EXPECT_EQ(file.GetCopiesText(), "12");
  EXPECT_EQ(Quorvan::QualityName(file), "Speed");
  // This function and ScaleText take no file, and nothing set in s concerns a density or a scale,
  // so the expected texts do not depend on the job.
  EXPECT_EQ(Quorvan::WhiteDensityText(), "100");
  EXPECT_EQ(Quorvan::ScaleText(), "1");
}

TEST(PrintSettings, WithoutUnderbaseTheUnderbaseValuesAreFixed) {
  ZentroJobSettings s = Settings(600, 600);
  s.GenerateUnderbase = false;
  s.UnderbaseDotSize = 5;
  s.UnderbasePasses = 4;
  // ParsePrintSettings takes the text alone, so no job file is needed. The record holds 5 and 4
  // for the underbase, which shows that stored values are passed over while the flag is off.
  const Quorvan::PrintSettingsData d = Quorvan::ParsePrintSettings(Inner(Entry(s)));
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
  // A name belongs to an exact pair of resolutions. 1200 by 600 mixes two known values and is
  // still "Unknown", and 600.5 is not rounded to 600, which would have given "Speed".
  for (const Case& c : {Case{600, 300, "Speed"}, Case{600, 600, "Normal"}, Case{1200, 1200, "Fine"},
                        Case{1200, 600, "Unknown"}, Case{600.5, 300, "Unknown"}}) {
    JobWith job(Entry(Settings(c.h, c.v)));
    MultiLayerFile file(job.path);
    file.ReadGlobalHeader();
    // QualityName reads the settings by itself, without an earlier ReadPrintSettings. A new reader
    // for each case keeps the record of the case before out of the answer.
    EXPECT_EQ(Quorvan::QualityName(file), c.name) << c.h << " x " << c.v;
  }
}

TEST(PrintSettings, MissingOrDamagedSettings) {
  JobWith none("");
  MultiLayerFile file(none.path);
  file.ReadGlobalHeader();
  // A job without the entry is not an error: the name is "Unknown" and the numbers and flags are
  // zero or false.
  EXPECT_EQ(Quorvan::QualityName(file), "Unknown");
  EXPECT_EQ(file.GetCopiesText(), "0");
  EXPECT_EQ(Quorvan::ReadPrintSettings(file).dotSize, 0);
  EXPECT_FALSE(Quorvan::ReadPrintSettings(file).generateUnderbase);

  JobWith empty("<PrintSettings></PrintSettings>\n");
  MultiLayerFile emptyFile(empty.path);
  emptyFile.ReadGlobalHeader();
  EXPECT_EQ(Quorvan::ReadPrintSettings(emptyFile).copies, 0);
  // An empty entry gives 0 passes, not 1. The fixed underbase values belong to a record that was
  // parsed with its underbase off, not to settings that are absent.
  EXPECT_EQ(Quorvan::ReadPrintSettings(emptyFile).underbasePasses, 0);

  // This entry is well-formed XML with a Settings element, so unlike the two jobs above it counts
  // as a record, and its missing elements must raise an error that names DotSize.
  JobWith damaged("<PrintSettings><boost_serialization><Settings><Copies>x</Copies></Settings>"
                  "</boost_serialization></PrintSettings>\n");
  MultiLayerFile bad(damaged.path);
  bad.ReadGlobalHeader();
  try {
    Quorvan::ReadPrintSettings(bad);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("print settings"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\"DotSize\""), std::string::npos) << e.what();
  }
}

namespace {

// The elements the reader takes, and nothing else.
std::string StepFour(const std::string& dotSize, const std::string& bidirectional, const std::string& h,
                     const std::string& v, const std::string& passes, const std::string& copies,
                     const std::string& underbase, const std::string& underbaseTail = "") {
  // The arguments go in as raw text, so a case can pass "abc" or nothing at all. The vertical
  // resolution has no Unit while the horizontal one has, so a reader must manage without it. The
  // tail lands inside Settings, behind the flag that decides whether it is read.
  return "<boost_serialization signature=\"serialization::archive\" version=\"19\">"
         "<Settings class_id=\"0\" tracking_level=\"0\" version=\"31\">"
         "<DotSize>" + dotSize + "</DotSize><BiDirectional>" + bidirectional + "</BiDirectional>"
         "<Resolution><Horiz><Value>" + h + "</Value><Unit>dots per inch</Unit></Horiz>"
         "<Vert><Value>" + v + "</Value></Vert></Resolution>"
         "<ColorPasses>" + passes + "</ColorPasses><NumberOfCopies>" + copies + "</NumberOfCopies>"
         "<GenerateUnderbase>" + underbase + "</GenerateUnderbase>" + underbaseTail +
         "</Settings></boost_serialization>";
}

// These values differ from the fixed 3, 300, 300 and 1, so a result shows whether the elements
// were taken or passed over.
const std::string kUnderbaseTail = "<UnderbaseDotSize>5</UnderbaseDotSize><UnderbaseResolution><Horiz><Value>1200"
                                   "</Value></Horiz><Vert><Value>600</Value></Vert></UnderbaseResolution>"
                                   "<UnderbasePasses>4</UnderbasePasses>";

} // namespace

TEST(PrintSettings, ElementsAreTakenByNameWithLenientNumbers) {
  struct Case {
    const char* what;
    std::string text;
    Quorvan::PrintSettingsData want;
  };
  // The first seven parameters stand in the order of StepFour's arguments, which lets a row be
  // compared by eye; the last four are the underbase values.
  auto data = [](int dot, bool bi, double h, double v, int passes, int copies, bool under, int udot, double uh,
                 double uv, int upasses) {
    Quorvan::PrintSettingsData d;
    d.dotSize = dot;
    d.bidirectional = bi;
    d.horizontalResolution = h;
    d.verticalResolution = v;
    d.colorPasses = passes;
    d.copies = copies;
    d.generateUnderbase = under;
    d.underbaseDotSize = udot;
    d.underbaseHorizontalResolution = uh;
    d.underbaseVerticalResolution = uv;
    d.underbasePasses = upasses;
    return d;
  };
  // The two flags follow different rules: bidirectional is on for 1 and off for 2, while the
  // underbase is on for 7 as well. A number is read as far as it goes, so " 1.2e3dpi" gives 1200
  // and "abc" gives 0. The count 4294967295 does not fit a signed 32-bit value and becomes
  // 2147483647 instead of wrapping to -1.
  const std::vector<Case> cases = {
      {"only the elements read, class version 31", StepFour("4", "1", "600", "300", "2", "12", "0"),
       data(4, true, 600, 300, 2, 12, false, 3, 300, 300, 1)},
      {"underbase off: its elements are not looked at", StepFour("4", "0", "600", "600", "2", "1", "0", kUnderbaseTail),
       data(4, false, 600, 600, 2, 1, false, 3, 300, 300, 1)},
      {"underbase on", StepFour("4", "1", "600", "600", "2", "1", "1", kUnderbaseTail),
       data(4, true, 600, 600, 2, 1, true, 5, 1200, 600, 4)},
      {"generate underbase above 1 counts as on", StepFour("4", "1", "600", "600", "2", "1", "7", kUnderbaseTail),
       data(4, true, 600, 600, 2, 1, true, 5, 1200, 600, 4)},
      {"bidirectional 2 is off", StepFour("4", "2", "600", "600", "2", "1", "0"),
       data(4, false, 600, 600, 2, 1, false, 3, 300, 300, 1)},
      {"numbers that are not numbers read 0", StepFour("5", "x", "abc", " 1.2e3dpi", "two", "none", "no"),
       data(5, false, 0, 1200, 0, 0, false, 3, 300, 300, 1)},
      {"leading blanks and trailing text", StepFour(" 6 ", "1", "  600.5x", "300", "8 passes", "3", "0"),
       data(6, true, 600.5, 300, 8, 3, false, 3, 300, 300, 1)},
      {"a dot size below the record's smallest reads 3", StepFour("1", "1", "600", "600", "1", "1", "0"),
       data(3, true, 600, 600, 1, 1, false, 3, 300, 300, 1)},
      {"counts past 32 bits are held at the largest", StepFour("4", "1", "600", "600", "4294967295", "1", "0"),
       data(4, true, 600, 600, 2147483647, 1, false, 3, 300, 300, 1)},
      {"a declaration in front", "<?xml version=\"1.0\"?>\n<!DOCTYPE boost_serialization>\n" +
                                     StepFour("4", "1", "1200", "1200", "4", "2", "0"),
       data(4, true, 1200, 1200, 4, 2, false, 3, 300, 300, 1)},
      {"a record of class version 12 names the flag BiDirectionalColor",
       "<boost_serialization><Settings version=\"12\"><DotSize>4</DotSize><BiDirectionalColor>1"
       "</BiDirectionalColor><Resolution><Horiz><Value>600</Value></Horiz><Vert><Value>600</Value></Vert>"
       "</Resolution><ColorPasses>2</ColorPasses><NumberOfCopies>1</NumberOfCopies>"
       "<GenerateUnderbase>0</GenerateUnderbase></Settings></boost_serialization>",
       data(4, true, 600, 600, 2, 1, false, 3, 300, 300, 1)},
  };
  for (const Case& c : cases) {
    const Quorvan::PrintSettingsData d = Quorvan::ParsePrintSettings(c.text);
    EXPECT_EQ(d.dotSize, c.want.dotSize) << c.what;
    EXPECT_EQ(d.bidirectional, c.want.bidirectional) << c.what;
    // Exact comparison works for these doubles, as 600.5 and the whole numbers in the table have
    // exact binary forms.
    EXPECT_EQ(d.horizontalResolution, c.want.horizontalResolution) << c.what;
    EXPECT_EQ(d.verticalResolution, c.want.verticalResolution) << c.what;
    EXPECT_EQ(d.colorPasses, c.want.colorPasses) << c.what;
    EXPECT_EQ(d.copies, c.want.copies) << c.what;
    EXPECT_EQ(d.generateUnderbase, c.want.generateUnderbase) << c.what;
    EXPECT_EQ(d.underbaseDotSize, c.want.underbaseDotSize) << c.what;
    EXPECT_EQ(d.underbaseHorizontalResolution, c.want.underbaseHorizontalResolution) << c.what;
    EXPECT_EQ(d.underbaseVerticalResolution, c.want.underbaseVerticalResolution) << c.what;
    EXPECT_EQ(d.underbasePasses, c.want.underbasePasses) << c.what;
  }
}

TEST(PrintSettings, MissingElementsAndBrokenTextFailWithTheirReason) {
  struct Case {
    const char* what;
    std::string text;
    const char* reason;
  };
  std::string noCopies = StepFour("4", "1", "600", "600", "2", "1", "0");
  // The length comes from the element spelled out, so it must match what StepFour wrote for a
  // count of "1". With another count the erase would leave a stump or cut into the next element.
  noCopies.erase(noCopies.find("<NumberOfCopies>"), std::string("<NumberOfCopies>1</NumberOfCopies>").size());
  std::string noVert = StepFour("4", "1", "600", "600", "2", "1", "0");
  // The same holds here for the 600 passed as vertical resolution. Only Vert goes, so Resolution
  // and Horiz are still found and the error has to name the inner element.
  noVert.erase(noVert.find("<Vert>"), std::string("<Vert><Value>600</Value></Vert>").size());
  // An element with no text is an error, although text that is not a number reads 0. The underbase
  // elements are required only when the flag is on: the last case fails for its missing passes,
  // while records with the flag off are read without any of them.
  const std::vector<Case> cases = {
      {"not XML", "<boost_serialization><Settings>", "not XML"},
      {"no boost_serialization", "<archive><Settings/></archive>", "\"boost_serialization\""},
      {"no Settings", "<boost_serialization><Job/></boost_serialization>", "\"Settings\""},
      {"no NumberOfCopies", noCopies, "\"NumberOfCopies\""},
      {"no vertical resolution", noVert, "\"Vert\""},
      {"an element without text", StepFour("", "1", "600", "600", "2", "1", "0"), "\"DotSize\" has no value"},
      {"underbase on without its passes", StepFour("4", "1", "600", "600", "2", "1", "1",
                                                   "<UnderbaseDotSize>5</UnderbaseDotSize><UnderbaseResolution>"
                                                   "<Horiz><Value>1</Value></Horiz><Vert><Value>1</Value></Vert>"
                                                   "</UnderbaseResolution>"),
       "\"UnderbasePasses\""},
  };
  for (const Case& c : cases) {
    try {
      Quorvan::ParsePrintSettings(c.text);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::runtime_error& e) {
      const std::string what = e.what();
      // Every failure in the table must begin with this sentence, whether the XML is broken or an
      // element is absent; the particular reason is looked for separately.
      EXPECT_EQ(what.rfind("the print settings of the job file cannot be read: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << c.what << ": " << what;
    }
  }
}

TEST(PrintSettings, ParsesTheArchiveOncePerReader) {
  JobWith job("<PrintSettings>" + StepFour("4", "1", "600", "600", "2", "12", "0") + "</PrintSettings>\n");
  MultiLayerFile file(job.path);
  file.ReadGlobalHeader();
  file.ResetPrintSettings();
  EXPECT_EQ(Quorvan::ReadPrintSettings(file).copies, 12);
  EXPECT_EQ(file.GetCopiesText(), "12");
  // The kept record answers from now on, whatever the extras say.
  file.KeptPrintSettings().copies = 3;
  // Parsing again would bring back the 12 from the file, so the 3 shows that the kept record was
  // used.
  EXPECT_EQ(Quorvan::ReadPrintSettings(file).copies, 3);
  // The reset drops the changed record, and the next read parses the extras again. Code that has
  // to see the file's own values after a change depends on this call.
  file.ResetPrintSettings();
  EXPECT_EQ(Quorvan::ReadPrintSettings(file).copies, 12);
}

namespace {

// The values the generator took before it read the elements by name: the
// whole record loaded through its archive code.
Quorvan::PrintSettingsData ThroughTheArchive(const ZentroJobSettings& written) {
  std::istringstream in(Inner(Entry(written)));
  ZentroJobSettings s;
  {
    // Entry cut off the declaration and the DOCTYPE, but the archive's constructor reads this
    // header before any data, so both lines are put back in front.
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                       "<!DOCTYPE boost_serialization>\n" + in.str();
    std::istringstream full(text);
    boost::archive::xml_iarchive archive(full, boost::archive::no_codecvt);
    archive >> boost::serialization::make_nvp("Settings", s);
  }
  // Gives the resolution in dots per inch, or the bare stored number when the conversion throws.
  auto dpi = [](const Velbrook::Quantity& q) {
    try {
      return q.ValueIn(Velbrook::Quantity::QUnit::DotsPerInch);
    } catch (const std::exception&) {
      return q.GetValue();
    }
  };
  // Counts are unsigned in the record and signed in the result. Values above 0x7FFFFFFF are held
  // there, since a plain cast would turn 0xFFFFFFFF into -1.
  auto i32 = [](std::uint32_t v) { return v > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(v); };
  Quorvan::PrintSettingsData d;
  d.dotSize = i32(s.DotSize);
  d.bidirectional = s.BiDirectional;
  d.horizontalResolution = dpi(s.Resolution.GetHorizontal());
  d.verticalResolution = dpi(s.Resolution.GetVertical());
  d.colorPasses = i32(s.ColorPasses);
  d.copies = i32(s.NumberOfCopies);
  d.generateUnderbase = s.GenerateUnderbase;
  // The archive loads the stored underbase values even when the flag is off, so the fixed ones
  // have to be put in here to match what the parser returns.
  d.underbaseDotSize = s.GenerateUnderbase ? i32(s.UnderbaseDotSize) : 3;
  d.underbaseHorizontalResolution = s.GenerateUnderbase ? dpi(s.UnderbaseResolution.GetHorizontal()) : 300.0;
  d.underbaseVerticalResolution = s.GenerateUnderbase ? dpi(s.UnderbaseResolution.GetVertical()) : 300.0;
  d.underbasePasses = s.GenerateUnderbase ? i32(s.UnderbasePasses) : 1;
  return d;
}

} // namespace

TEST(PrintSettings, RecordsOfTheProgramReadAsTheArchiveReadsThem) {
  // The first record is left untouched, so a record made of nothing but defaults is compared too.
  std::vector<ZentroJobSettings> records(6);
  records[1] = Settings(600, 300);
  records[1].DotSize = 5;
  records[1].NumberOfCopies = 40;
  records[1].ColorPasses = 4;
  records[1].BiDirectional = false;
  records[2] = Settings(1200, 1200);
  records[2].GenerateUnderbase = true;
  records[2].UnderbaseDotSize = 4;
  records[2].UnderbaseResolution.Set(1200, 600, Velbrook::Quantity::QUnit::DotsPerInch);
  records[2].UnderbasePasses = 8;
  // Dots per centimetre: the archive keeps the number with its unit.
  records[3].Resolution.Set(236.22, 118.11, Velbrook::Quantity::QUnit(Velbrook::Quantity::Pixels,
                                                                       Velbrook::Quantity::Centimetre));
  records[3].GenerateUnderbase = true;
  // Fractions of a dot must come through both routes without being rounded to whole numbers.
  records[3].UnderbaseResolution.Set(600.25, 299.75, Velbrook::Quantity::QUnit::DotsPerInch);
  // Values the record holds only before it is loaded again.
  records[4].DotSize = 1;
  records[4].UnderbaseDotSize = 0;
  records[4].GenerateUnderbase = true;
  // Written as 4294967295, this count has to come out as 2147483647 on both routes.
  records[4].NumberOfCopies = 0xFFFFFFFFu;
  records[5] = Settings(600, 600);
  records[5].ColorPasses = 2;
  records[5].UnderbaseResolution.Set(1200, 1200, Velbrook::Quantity::QUnit::DotsPerInch);
  records[5].UnderbasePasses = 4;
  records[5].GenerateUnderbase = true;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Quorvan::PrintSettingsData want = ThroughTheArchive(records[i]);
    const Quorvan::PrintSettingsData got = Quorvan::ParsePrintSettings(Inner(Entry(records[i])));
    EXPECT_EQ(got.dotSize, want.dotSize) << i;
    EXPECT_EQ(got.bidirectional, want.bidirectional) << i;
    // The resolutions get a small tolerance, as a number such as 236.22 has no exact binary form
    // and has passed through decimal text.
    EXPECT_DOUBLE_EQ(got.horizontalResolution, want.horizontalResolution) << i;
    EXPECT_DOUBLE_EQ(got.verticalResolution, want.verticalResolution) << i;
    EXPECT_EQ(got.colorPasses, want.colorPasses) << i;
    EXPECT_EQ(got.copies, want.copies) << i;
    EXPECT_EQ(got.generateUnderbase, want.generateUnderbase) << i;
    EXPECT_EQ(got.underbaseDotSize, want.underbaseDotSize) << i;
    EXPECT_DOUBLE_EQ(got.underbaseHorizontalResolution, want.underbaseHorizontalResolution) << i;
    EXPECT_DOUBLE_EQ(got.underbaseVerticalResolution, want.underbaseVerticalResolution) << i;
    EXPECT_EQ(got.underbasePasses, want.underbasePasses) << i;
  }
}

namespace {

using SwathgenTest::Collector;

// The PrintSettings record of a whole run of a job whose extras hold `entry`.
std::string GeneratedPrintSettings(const std::string& entry) {
  SwathgenTest::TempDir dir;
  SwathgenTest::JobSpec job;
  job.extraEntries = entry;
  SwathgenTest::LayerSpec layer;
  layer.colors = {"Cyan", "Black"};
  layer.hdots = 24;
  layer.vdots = 30;
  layer.bitsPerPixel = 2;
  layer.passes = 2;
  layer.dpi = 600;
  layer.bidirectional = false;
  job.layers = {layer};
  const std::string path = dir.Write("job.hif", SwathgenTest::JobBytes(job));
  // The generator is given a pointer to the collector, so the collector is declared first and is
  // destroyed after it.
  Collector collector;
  Quorvan::PassweaverBase generator(&collector, SWATHGEN_SAMPLE_CONFIG);
  // An ASSERT macro returns without a value and would not compile in a function that returns a
  // string, so a failed run is only noted and the search below still takes place.
  EXPECT_TRUE(generator.Generate(path.c_str(), true));
  for (const SwathgenTest::Record& r : SwathgenTest::SplitRecords(collector.stream))
    if (r.type == 2)
      return std::string(r.payload.begin(), r.payload.end());
  // Without such a record the text is empty, and the callers' searches then fail instead of
  // passing unnoticed.
  return "";
}

} // namespace

TEST(PrintSettings, JobsWithOnlyTheElementsReadOrANewerRecordAreGenerated) {
  const std::string only = GeneratedPrintSettings(
      "<PrintSettings>" + StepFour("4", "1", "600", "300", "2", "12", "1", kUnderbaseTail) + "</PrintSettings>\n");
  EXPECT_NE(only.find("<hdpi>600</hdpi>"), std::string::npos) << only;
  // The layer was built with a dpi of 600, so the 300 shows that this value comes from the
  // settings entry and not from the layer.
  EXPECT_NE(only.find("<vdpi>300</vdpi>"), std::string::npos) << only;
  EXPECT_NE(only.find("<underbase_passes>4</underbase_passes>"), std::string::npos) << only;
  EXPECT_NE(only.find("<dotsize>4</dotsize>"), std::string::npos) << only;

  // The program's own record, as a newer build would write it: class
  // version 31 with an element this build does not know.
  ZentroJobSettings s = Settings(1200, 1200);
  s.DotSize = 6;
  std::string entry = Entry(s);
  // Starting at "<Settings" skips the version attribute of the enclosing boost_serialization
  // element, which comes first in the text.
  const std::size_t version = entry.find("version=\"", entry.find("<Settings"));
  ASSERT_NE(version, std::string::npos);
  // The nine characters of version=" are skipped to find the closing quote, and the whole
  // attribute is replaced. For a two-digit version that is twelve characters, counted from the v
  // to the closing quote.
  entry.replace(version, entry.find('"', version + 9) + 1 - version, "version=\"31\"");
  // The unknown element goes in front of the first one that is read, so a reader that relied on
  // position instead of names would stumble at once.
  entry.insert(entry.find("<DotSize>"), "<InkLimit>7</InkLimit>");
  const std::string newer = GeneratedPrintSettings(entry);
  EXPECT_NE(newer.find("<hdpi>1200</hdpi>"), std::string::npos) << newer;
  EXPECT_NE(newer.find("<dotsize>6</dotsize>"), std::string::npos) << newer;
}

} // namespace print_settings_test

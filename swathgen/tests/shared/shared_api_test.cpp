// The public interface as the program sees it: through libPassweaver.so.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <stdexcept>
#include <thread>

#include "../job_file_builder.h"

#include "swathgen/passweaver.h"

using Quorvan::Passweaver;
using Quorvan::PWCallbackInterface;

namespace {

// Drives the generator through Create, Generate and Delete alone, with callback objects that
// receive its output. Recorder only adds up lengths, while StreamKeeper stores bytes and progress
// and can throw at a chosen call. The tests compare whole streams between runs, and expect
// failures to arrive as std::runtime_error. A receiver is handed over at Create and serves all
// later runs of that generator, so tests clear its stream before measuring again.
class Recorder : public PWCallbackInterface {
public:
  bool TransferData(void*, std::int32_t length) override {
    bytes += length;
    return true;
  }
  int bytes = 0;
};

} // namespace

TEST(PassweaverSharedLibrary, CallbackDefaultsAcceptAndIgnore) {
  PWCallbackInterface base;
  char data[4] = {1, 2, 3, 4};
  EXPECT_TRUE(base.TransferData(data, 4));
  EXPECT_TRUE(base.TransferData(nullptr, 0));
  base.SetProgress(50.0);
  PWCallbackInterface copy(base);
  copy = base;
  Recorder recorder;
  // Calling through the base reference shows that the override is reached: the base version would
  // leave the byte count at 0.
  PWCallbackInterface& asBase = recorder;
  EXPECT_TRUE(asBase.TransferData(data, 4));
  EXPECT_EQ(recorder.bytes, 4);
}

TEST(PassweaverSharedLibrary, CreateRefusesAMissingFolder) {
  // unique_path replaces the percent signs with random hexadecimal digits, so the folder can be
  // taken as absent.
  const std::string folder = (boost::filesystem::temp_directory_path() /
                              boost::filesystem::unique_path("no-such-folder-%%%%-%%%%"))
                                 .string();
  try {
    Passweaver::Create(nullptr, folder.c_str());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The full text is compared letter for letter, including the slash that is added to the folder
    // name.
    EXPECT_EQ(std::string(e.what()), "Directroy " + folder + "/ cannot be found.");
  }
}

TEST(PassweaverSharedLibrary, CreateAndDelete) {
  Recorder recorder;
  // An existing folder is enough for Create here; the test puts no configuration files into it.
  // Delete must also accept null.
  const std::string folder = boost::filesystem::temp_directory_path().string();
  Passweaver* generator = Passweaver::Create(&recorder, folder.c_str());
  ASSERT_NE(generator, nullptr);
  Passweaver::Delete(generator);
  Passweaver::Delete(nullptr);
}

TEST(PassweaverSharedLibrary, ReadsItsConfigurationFolder) {
  Passweaver* generator = Passweaver::Create(nullptr, SWATHGEN_SAMPLE_CONFIG);
  ASSERT_NE(generator, nullptr);
  Passweaver::Delete(generator);

  const boost::filesystem::path folder = boost::filesystem::temp_directory_path() /
                                         boost::filesystem::unique_path("passweaver-config-%%%%-%%%%");
  boost::filesystem::create_directories(folder);
  // The elements are left open to make the parser fail. The stream is a temporary, so it is closed
  // at the end of the statement and the text is on disk before Create reads it.
  boost::filesystem::ofstream((folder / "PrintModes.xml").string()) << "<PrintModes><PrintMode><Name>x</Name>";
  try {
    Passweaver::Create(nullptr, folder.string().c_str());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // parser's own wording after it free.
    EXPECT_EQ(std::string(e.what()).rfind("Print mode parsing error - ", 0), 0u) << e.what();
  }
  // Emptying this file removes the first error; otherwise Create would stop at the print modes and
  // the head configuration error would not show.
  boost::filesystem::ofstream((folder / "PrintModes.xml").string()) << "";
  boost::filesystem::ofstream((folder / "HeadsConfiguration.xml").string())
      << "<configuration><HeadsConfiguration><Heads><add id=\"x\"/></Heads></HeadsConfiguration></configuration>";
  try {
    Passweaver::Create(nullptr, folder.string().c_str());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Failed to parse head configuration - ", 0), 0u) << e.what();
  }
  boost::filesystem::remove_all(folder);
}

namespace {

// Keeps the stream and the progress, as the program's swath back-end does.
class StreamKeeper : public PWCallbackInterface {
public:
  bool TransferData(void* data, std::int32_t length) override {
    // Calls are counted only while throwAt is not negative, because the left side is tested first.
    // The old count is compared, so throwAt = 3 lets three calls pass and throws at the fourth.
    if (throwAt >= 0 && calls++ == throwAt)
      throw 42; // not even a standard exception
    // A call with null data is accepted but leaves no trace in the stream, whatever its length.
    if (data)
      stream.insert(stream.end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + length);
    return true;
  }
  void SetProgress(double percent) override { progress.push_back(percent); }
  std::vector<std::uint8_t> stream;
  std::vector<double> progress;
  int throwAt = -1;
  int calls = 0;
};

SwathgenTest::JobSpec SampleJob() {
  SwathgenTest::JobSpec job;
  SwathgenTest::LayerSpec layer;
  layer.colors = {"Cyan", "Magenta", "Yellow", "Black"};
  layer.bitsPerPixel = 2;
  layer.hdots = 40;
  layer.vdots = 50;
  layer.passes = 4; // Normal 600 dpi 4 passes bi
  job.layers.push_back(layer);
  return job;
}

} // namespace

TEST(PassweaverSharedLibrary, GeneratesAJobAndReportsErrorsByTheDocumentedType) {
  SwathgenTest::TempDir dir;
  const std::string path = dir.Write("job.hif", SwathgenTest::JobBytes(SampleJob()));
  StreamKeeper keeper;
  Passweaver* generator = Passweaver::Create(&keeper, SWATHGEN_SAMPLE_CONFIG);
  ASSERT_NE(generator, nullptr);
  EXPECT_TRUE(generator->Generate(path.c_str(), true));
  ASSERT_GE(keeper.stream.size(), 5u);
  EXPECT_EQ(keeper.stream[0], 1); // UserSettings first
  EXPECT_EQ(keeper.progress.back(), 100.0);
  // Kept as the measure for the wide-character run, which has to give the same length.
  const std::size_t first = keeper.stream.size();

  // The wide form gives the same stream.
  keeper.stream.clear();
  // Widens char by char, which gives the right UTF-16 text for ASCII paths.
  const std::u16string wide(path.begin(), path.end());
  EXPECT_TRUE(generator->Generate(wide.c_str(), true));
  EXPECT_EQ(keeper.stream.size(), first);

  // A missing file, a damaged file and a receiver that throws something
  // that is no standard exception: all arrive as std::runtime_error, and
  // the generator goes on working.
  SwathgenTest::Bytes cutBytes = SwathgenTest::JobBytes(SampleJob());
  // The file ends 9 bytes early while everything before that stays as in the good job.
  cutBytes.resize(cutBytes.size() - 9);
  const std::string cut = dir.Write("cut.hif", cutBytes);
  for (const std::string& bad : {dir.File("missing.hif"), cut}) {
    try {
      generator->Generate(bad.c_str(), false);
      ADD_FAILURE() << bad << ": no error";
    } catch (const std::runtime_error& e) {
      // Any text will do as long as there is some; the type of the exception is what matters.
      EXPECT_STRNE(e.what(), "");
    }
  }
  // The counter is still 0, as the earlier runs did not count. The int thrown at the fourth call
  // must reach the caller as std::runtime_error.
  keeper.throwAt = 3;
  EXPECT_THROW(generator->Generate(path.c_str(), false), std::runtime_error);
  keeper.throwAt = -1;
  // A full run after three failed ones shows that none of them left the generator locked or half
  // way through a job.
  EXPECT_TRUE(generator->Generate(path.c_str(), false));
  Passweaver::Delete(generator);
}

TEST(PassweaverSharedLibrary, RunsOfOneGeneratorFromTwoThreadsFollowEachOther) {
  SwathgenTest::TempDir dir;
  const std::string path = dir.Write("job.hif", SwathgenTest::JobBytes(SampleJob()));
  // The keeper has no lock of its own, so both its vectors depend on the generator letting one run
  // finish before the next begins.
  StreamKeeper keeper;
  Passweaver* generator = Passweaver::Create(&keeper, SWATHGEN_SAMPLE_CONFIG);
  ASSERT_TRUE(generator->Generate(path.c_str(), false));
  // The length of a single run made alone, used below to find where the second run starts.
  const std::size_t one = keeper.stream.size();
  keeper.stream.clear();
  std::thread other([&] { generator->Generate(path.c_str(), false); });
  generator->Generate(path.c_str(), false);
  // Must come before the stream is read, as the other thread may still be appending to it.
  other.join();
  EXPECT_EQ(keeper.stream.size(), 2 * one);
  // Two whole runs one after the other: the records are not interleaved.
  EXPECT_EQ(std::vector<std::uint8_t>(keeper.stream.begin(), keeper.stream.begin() + static_cast<std::ptrdiff_t>(one)),
            std::vector<std::uint8_t>(keeper.stream.begin() + static_cast<std::ptrdiff_t>(one), keeper.stream.end()));
  Passweaver::Delete(generator);
}

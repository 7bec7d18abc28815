// The public interface as the program sees it: through libPassweaver.so.
#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include <stdexcept>

#include "swathgen/passweaver.h"

using Quorvan::Passweaver;
using Quorvan::PWCallbackInterface;

namespace {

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
  PWCallbackInterface& asBase = recorder;
  EXPECT_TRUE(asBase.TransferData(data, 4));
  EXPECT_EQ(recorder.bytes, 4);
}

TEST(PassweaverSharedLibrary, CreateRefusesAMissingFolder) {
  const std::string folder = (boost::filesystem::temp_directory_path() /
                              boost::filesystem::unique_path("no-such-folder-%%%%-%%%%"))
                                 .string();
  try {
    Passweaver::Create(nullptr, folder.c_str());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Directroy " + folder + "/ cannot be found.");
  }
}

TEST(PassweaverSharedLibrary, CreateAndDelete) {
  Recorder recorder;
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
  boost::filesystem::ofstream((folder / "PrintModes.xml").string()) << "<PrintModes><PrintMode><Name>x</Name>";
  try {
    Passweaver::Create(nullptr, folder.string().c_str());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Print mode parsing error - ", 0), 0u) << e.what();
  }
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

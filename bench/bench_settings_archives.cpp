// Settings archives: loading and saving a job-information record (a map of
// 200 typed fields) through the mix-in (signature detection, load into a
// copy, save beside the file and rename) against the library's own archive
// on a plain file stream, XML kind.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>

#include "core/serialization_impl.h"
#include "jobs/loginfo.h"

namespace {

using namespace Velbrook;

struct Record : public SerializationHelper::Mixin<Record> {
  Record() : SerializationHelper::Mixin<Record>("log") {}
  LogInfo::Map map;
  template <class Archive> void serialize(Archive& ar, const unsigned int) {
    ar& boost::serialization::make_nvp("Attributes", map);
  }
};

template <class F> double Seconds(int rounds, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

VELBROOK_SERIALIZATION_INSTANTIATE(Record)

int main() {
  namespace fs = boost::filesystem;
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("velbrook-bench-%%%%%%");
  fs::create_directories(dir);
  const std::string mixinPath = (dir / "mixin.xml").string();
  const std::string plainPath = (dir / "plain.xml").string();

  Record record;
  for (int i = 0; i < 200; ++i) {
    const std::string key = "field" + std::to_string(i);
    switch (i % 4) {
    case 0: record.map[key.c_str()] = i; break;
    case 1: record.map[key.c_str()] = i * 0.25; break;
    case 2: record.map[key.c_str()].SetString("text of field " + key); break;
    case 3: record.map[key.c_str()].SetTimeNow(); break;
    }
  }

  const int rounds = 200;
  const double mixinSave = Seconds(rounds, [&] { record.Save(mixinPath, SerializationHelper::kXmlArchive); });
  const double plainSave = Seconds(rounds, [&] {
    std::ofstream out(plainPath, std::ios::binary | std::ios::trunc);
    boost::archive::xml_oarchive oa(out);
    oa << boost::serialization::make_nvp("log", record);
  });
  const double mixinLoad = Seconds(rounds, [&] {
    Record r;
    r.Load(mixinPath);
  });
  const double plainLoad = Seconds(rounds, [&] {
    Record r;
    std::ifstream in(plainPath, std::ios::binary);
    boost::archive::xml_iarchive ia(in);
    ia >> boost::serialization::make_nvp("log", r);
  });

  std::printf("save: mix-in %.3f ms, plain %.3f ms, ratio %.2f\n", mixinSave * 1000 / rounds,
              plainSave * 1000 / rounds, mixinSave / plainSave);
  std::printf("load: mix-in %.3f ms, plain %.3f ms, ratio %.2f\n", mixinLoad * 1000 / rounds,
              plainLoad * 1000 / rounds, mixinLoad / plainLoad);
  fs::remove_all(dir);
  return 0;
}

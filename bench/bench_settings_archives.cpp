// Settings archives: loading and saving a job-information record (a map of
// 200, 2,000 and 40,000 typed fields) through the mix-in (signature detection, load into a
// copy, save beside the file and rename) against the library's own archive
// on a plain file stream, XML kind.  Each side runs in a forked child that
// times its saves or loads; the sides alternate in pairs (bench_pairs.h).

#include "bench_args.h"
#include "bench_pairs.h"
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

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

} // namespace

VELBROOK_SERIALIZATION_INSTANTIATE(Record)

namespace {

// Saves and loads of a record of `fields` fields, `rounds` a child run.
bool Measure(const boost::filesystem::path& dir, int fields, int rounds, int pairs) {
  const std::string mixinPath = (dir / "mixin.xml").string();
  const std::string plainPath = (dir / "plain.xml").string();
  Record record;
  for (int i = 0; i < fields; ++i) {
    const std::string key = "field" + std::to_string(i);
    switch (i % 4) {
    case 0: record.map[key.c_str()] = i; break;
    case 1: record.map[key.c_str()] = i * 0.25; break;
    case 2: record.map[key.c_str()].SetString("text of field " + key); break;
    case 3: record.map[key.c_str()].SetTimeNow(); break;
    }
  }
  auto timed = [&](auto work) {
    return BenchPairs::Timed([&] {
      for (int i = 0; i < rounds; ++i)
        work();
      return true;
    });
  };
  auto plainSave = [&] {
    std::ofstream out(plainPath, std::ios::binary | std::ios::trunc);
    boost::archive::xml_oarchive oa(out);
    oa << boost::serialization::make_nvp("log", record);
  };
  const std::string save = "save, " + std::to_string(fields) + " fields";
  const std::string load = "load, " + std::to_string(fields) + " fields";
  const bool ok =
      BenchPairs::Run(
          save.c_str(), "plain archive", pairs,
          [&] { return timed([&] { record.Save(mixinPath, SerializationHelper::kXmlArchive); }); },
          [&] { return timed(plainSave); }) &&
      BenchPairs::Run(
          load.c_str(), "plain archive", pairs,
          [&] {
            return timed([&] {
              Record r;
              r.Load(mixinPath);
            });
          },
          [&] {
            return timed([&] {
              Record r;
              std::ifstream in(plainPath, std::ios::binary);
              boost::archive::xml_iarchive ia(in);
              ia >> boost::serialization::make_nvp("log", r);
            });
          });
  std::printf("  (seconds for %d saves or loads)\n", rounds);
  return ok;
}

} // namespace

const char kUsage[] =
    "usage: bench_settings_archives [pairs]\n"
    "Loading and saving job-information records of 200, 2,000 and 40,000 fields\n"
    "through the settings mix-in against the serialization library on a plain stream.\n"
    "  pairs  alternating pairs of child runs per case (default 6, at least 1)\n";

int main(int argc, char** argv) {
  const BenchArgs args(argc, argv, kUsage, 1);
  const int pairs = int(args.Int(0, 6, 1, 1000));
  namespace fs = boost::filesystem;
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("velbrook-bench-%%%%%%");
  fs::create_directories(dir);
  std::printf("XML kind\n");
  const bool ok = Measure(dir, 200, 100, pairs) && Measure(dir, 2000, 20, pairs) && Measure(dir, 40000, 2, pairs);
  fs::remove_all(dir);
  return ok ? 0 : 1;
}

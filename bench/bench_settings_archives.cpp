// Settings archives: loading and saving a job-information record (a map of
// 200, 2,000 and 40,000 typed fields) through the mix-in (signature detection, load into a
// copy, save beside the file and rename) against the library's own archive
// on a plain file stream, XML kind.

#include "bench_args.h"
#include <algorithm>
#include <chrono>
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

template <class F> double Seconds(int rounds, F f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i)
    f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

VELBROOK_SERIALIZATION_INSTANTIATE(Record)

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void Measure(const boost::filesystem::path& dir, int fields, int rounds, int runs) {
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
  std::vector<double> saveRatio, loadRatio, mixinSaves, plainSaves, mixinLoads, plainLoads;
  for (int run = 0; run < runs; ++run) {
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
    mixinSaves.push_back(mixinSave * 1000 / rounds);
    plainSaves.push_back(plainSave * 1000 / rounds);
    mixinLoads.push_back(mixinLoad * 1000 / rounds);
    plainLoads.push_back(plainLoad * 1000 / rounds);
    saveRatio.push_back(mixinSave / plainSave);
    loadRatio.push_back(mixinLoad / plainLoad);
  }
  auto mmm = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.2f / %.2f / %.2f", v.front(), Median(v), v.back());
    return std::string(text);
  };
  std::printf("%6d fields | save: mix-in %.3f ms, plain %.3f ms, ratio %s | load: mix-in %.3f ms, plain %.3f ms, "
              "ratio %s\n",
              fields, Median(mixinSaves), Median(plainSaves), mmm(saveRatio).c_str(), Median(mixinLoads),
              Median(plainLoads), mmm(loadRatio).c_str());
  std::fflush(stdout);
}

} // namespace

const char kUsage[] =
    "usage: bench_settings_archives\n"
    "Loading and saving job-information records of 200, 2,000 and 40,000 fields\n"
    "through the settings mix-in against the serialization library on a plain stream.\n"
    "Takes no arguments.\n";

int main(int argc, char** argv) {
  BenchArgs(argc, argv, kUsage, 0);
  namespace fs = boost::filesystem;
  const fs::path dir = fs::temp_directory_path() / fs::unique_path("velbrook-bench-%%%%%%");
  fs::create_directories(dir);
  std::printf("XML kind; medians of 6 alternating runs, ratios min / median / max\n");
  Measure(dir, 200, 100, 6);
  Measure(dir, 2000, 20, 6);
  Measure(dir, 40000, 2, 6);
  fs::remove_all(dir);
  return 0;
}

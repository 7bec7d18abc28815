// Job settings records: save + load of a ZentroJobSettings through the
// settings mix-in (signature detection and kind tries on load, load into a
// copy, save to a file beside the target that is synced and renamed over
// it) in each archive kind, against the same fields written and read with
// the serialization library's own archives on a plain file stream.
//
// The mix-in's save syncs the file to disk; that cost depends on the disk,
// not on the code, so it is measured on its own (the same bytes written
// with and without fsync) and reported separately; the ratio leaves it out.

#include "bench_args.h"
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <boost/archive/binary_iarchive.hpp>
#include <boost/archive/binary_oarchive.hpp>
#include <boost/archive/text_iarchive.hpp>
#include <boost/archive/text_oarchive.hpp>
#include <boost/archive/xml_iarchive.hpp>
#include <boost/archive/xml_oarchive.hpp>
#include <boost/filesystem.hpp>

#include "jobsettings/job_settings.h"

namespace {

using Velbrook::ZentroJobSettings;
using Velbrook::Quantity;

// The machine is shared with builds: each figure is the fastest of several
// batches (the batch least disturbed), per round.
constexpr int kBatches = 15;

template <class F> double Seconds(int rounds, F f)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

ZentroJobSettings Sample()
{
    ZentroJobSettings s;
    const Quantity::QUnit dpi = Quantity::QUnit::DotsPerInch, inch(Quantity::Inch);
    s.BaseModel = "Z7400";
    s.PrinterResolution.Set(1200, 1200, dpi);
    s.PlatenSize.Set(14, 16, inch);
    s.Resolution.Set(1200, 600, dpi);
    s.UnderbaseResolution.Set(600, 600, dpi);
    s.OutputSize.Set(10, 12, inch);
    s.ColorICCProfile = "Colour output profile";
    s.ColorLinearization = "Colour curve";
    s.InkPrices.Amounts[Velbrook::InkUsage::CMYKKey()] = {99.5, 220};
    s.InkPrices.Amounts[Velbrook::InkUsage::WhiteKey()] = {120, 1000};
    return s;
}

template <class OArchive>
void PlainSave(const ZentroJobSettings& s, const std::string& path, std::ios::openmode binary)
{
    std::ofstream out(path, std::ios::trunc | binary);
    OArchive oa(out);
    oa << boost::serialization::make_nvp("ZentroConfig", s);
}

template <class IArchive>
void PlainLoad(const std::string& path, std::ios::openmode binary)
{
    ZentroJobSettings r;
    std::ifstream in(path, binary);
    IArchive ia(in);
    ia >> boost::serialization::make_nvp("ZentroConfig", r);
}

// Writing a file of `bytes` bytes into a new file that is renamed over the
// target, with and without fsync: the difference is the sync's cost.
double SyncCost(int rounds, std::size_t bytes, const std::string& path)
{
    const std::string data(bytes, 'x');
    auto write = [&](bool sync) {
        std::string temp = path + ".XXXXXX";
        const int fd = ::mkstemp(&temp[0]);
        if (fd < 0)
            return;
        if (::write(fd, data.data(), data.size()) < 0)
            std::perror("write");
        if (sync)
            ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), path.c_str());
    };
    const int per = rounds / kBatches;
    double with = 1e9, without = 1e9;
    for (int batch = 0; batch < kBatches; ++batch) {
        with = std::min(with, Seconds(per, [&] { write(true); }) / per);
        without = std::min(without, Seconds(per, [&] { write(false); }) / per);
    }
    return with - without;
}

template <class OArchive, class IArchive>
void Measure(const char* name, int kind, std::ios::openmode binary, const std::string& ours,
             const std::string& plain, const ZentroJobSettings& sample, int rounds)
{
    ZentroJobSettings s = sample;
    const int per = rounds / kBatches;
    double mySave = 1e9, myLoad = 1e9, plainSave = 1e9, plainLoad = 1e9;
    for (int batch = 0; batch < kBatches; ++batch) {   // interleaved against drifting load
        mySave = std::min(mySave, Seconds(per, [&] { s.Save(ours, kind); }) / per);
        myLoad = std::min(myLoad, Seconds(per, [&] {
            ZentroJobSettings r;
            r.Load(ours);
        }) / per);
        plainSave = std::min(plainSave, Seconds(per, [&] { PlainSave<OArchive>(s, plain, binary); }) / per);
        plainLoad = std::min(plainLoad, Seconds(per, [&] { PlainLoad<IArchive>(plain, binary); }) / per);
    }
    const double sync = SyncCost(rounds, boost::filesystem::file_size(ours), plain + ".sync");
    const double ms = 1000.0;
    std::printf("%-7s save %8.4f (fsync %8.4f) load %8.4f | plain save %8.4f load %8.4f | "
                "save %5.2f load %5.2f save+load %5.2f\n",
                name, mySave * ms, sync * 1000, myLoad * ms, plainSave * ms, plainLoad * ms,
                (mySave - sync) / plainSave, myLoad / plainLoad, (mySave + myLoad - sync) / (plainSave + plainLoad));
}

} // namespace

const char kUsage[] =
    "usage: bench_settings_records\n"
    "Save + load of job settings records through the settings mix-in in each archive\n"
    "kind against the serialization library's own archives on a plain stream.\n"
    "Takes no arguments.\n";

int main(int argc, char** argv)
{
    BenchArgs(argc, argv, kUsage, 0);
    namespace fs = boost::filesystem;
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("velbrook-bench-%%%%%%");
    fs::create_directories(dir);
    const std::string ours = (dir / "ours").string();
    const std::string plain = (dir / "plain").string();
    const ZentroJobSettings sample = Sample();
    const int rounds = 600;

    std::printf("times in ms per round; ratios ours / plain, the fsync left out\n");
    Measure<boost::archive::text_oarchive, boost::archive::text_iarchive>("text", 1, std::ios::openmode(), ours, plain, sample, rounds);
    Measure<boost::archive::xml_oarchive, boost::archive::xml_iarchive>("XML", 2, std::ios::openmode(), ours, plain, sample, rounds);
    Measure<boost::archive::binary_oarchive, boost::archive::binary_iarchive>("binary", 3, std::ios::binary, ours, plain, sample, rounds);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("peak RSS: %ld KiB\n", usage.ru_maxrss);
    fs::remove_all(dir);
    return 0;
}

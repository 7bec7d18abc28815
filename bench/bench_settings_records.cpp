// Job settings records: save + load of a ZentroJobSettings through the
// settings mix-in (signature detection and kind tries on load, load into a
// copy, save to a file beside the target that is synced and renamed over
// it) in each archive kind, against the same fields written and read with
// the serialization library's own archives on a plain file stream.
//
// The mix-in's save syncs the file to disk and renames it into place; the
// reference's save does the same (plain archive into a new file, fsync,
// rename), so the sync's cost, which depends on the disk, is on both sides.
// Each side runs in a forked child that times its saves or loads; the sides
// alternate in pairs (bench_pairs.h).

#include "bench_args.h"
#include "bench_pairs.h"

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

// The plain archive into a new file beside the target, synced and renamed
// over it, as the mix-in saves.
template <class OArchive>
bool PlainSave(const ZentroJobSettings& s, const std::string& path, std::ios::openmode binary)
{
    const std::string temp = path + ".new";
    {
        std::ofstream out(temp, std::ios::trunc | binary);
        OArchive oa(out);
        oa << boost::serialization::make_nvp("ZentroConfig", s);
    }
    const int fd = ::open(temp.c_str(), O_RDONLY);
    const bool synced = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced && ::rename(temp.c_str(), path.c_str()) == 0;
}

template <class IArchive>
void PlainLoad(const std::string& path, std::ios::openmode binary)
{
    ZentroJobSettings r;
    std::ifstream in(path, binary);
    IArchive ia(in);
    ia >> boost::serialization::make_nvp("ZentroConfig", r);
}

// `rounds` times `work` in a forked child.
template <class F>
BenchPairs::Result Timed(int rounds, F work)
{
    return BenchPairs::Timed([&] {
        bool ok = true;
        for (int i = 0; i < rounds; ++i)
            ok = work() && ok;
        return ok;
    });
}

template <class OArchive, class IArchive>
bool Measure(const char* name, int kind, std::ios::openmode binary, const std::string& ours,
             const std::string& plain, const ZentroJobSettings& sample, int pairs)
{
    const int saves = 40, loads = 600;
    ZentroJobSettings s = sample;
    // The files the loads read.
    if (!s.Save(ours, kind) || !PlainSave<OArchive>(s, plain, binary))
        return false;
    const std::string save = std::string(name) + " save", load = std::string(name) + " load";
    const bool ok =
        BenchPairs::Run(
            save.c_str(), "plain archive", pairs, [&] { return Timed(saves, [&] { return s.Save(ours, kind); }); },
            [&] { return Timed(saves, [&] { return PlainSave<OArchive>(s, plain, binary); }); }) &&
        BenchPairs::Run(
            load.c_str(), "plain archive", pairs,
            [&] {
                return Timed(loads, [&] {
                    ZentroJobSettings r;
                    return r.Load(ours);
                });
            },
            [&] {
                return Timed(loads, [&] {
                    PlainLoad<IArchive>(plain, binary);
                    return true;
                });
            });
    std::printf("  (seconds for %d saves, each synced, or %d loads)\n", saves, loads);
    return ok;
}

} // namespace

const char kUsage[] =
    "usage: bench_settings_records [pairs]\n"
    "Save and load of job settings records through the settings mix-in in each archive\n"
    "kind against the serialization library's own archives on a plain stream.\n"
    "  pairs  alternating pairs of child runs per case (default 5, at least 1)\n";

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 1);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    namespace fs = boost::filesystem;
    const fs::path dir = fs::temp_directory_path() / fs::unique_path("velbrook-bench-%%%%%%");
    fs::create_directories(dir);
    const std::string ours = (dir / "ours").string();
    const std::string plain = (dir / "plain").string();
    const ZentroJobSettings sample = Sample();
    const bool ok =
        Measure<boost::archive::text_oarchive, boost::archive::text_iarchive>("text", 1, std::ios::openmode(), ours,
                                                                              plain, sample, pairs) &&
        Measure<boost::archive::xml_oarchive, boost::archive::xml_iarchive>("XML", 2, std::ios::openmode(), ours,
                                                                            plain, sample, pairs) &&
        Measure<boost::archive::binary_oarchive, boost::archive::binary_iarchive>("binary", 3, std::ios::binary, ours,
                                                                                  plain, sample, pairs);
    fs::remove_all(dir);
    return ok ? 0 : 1;
}

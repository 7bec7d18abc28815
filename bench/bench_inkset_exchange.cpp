// Ink-set exchange files: the export of 20 ink sets that share 30 generated
// CMYK profiles and 30 curves (ExportInkSets) against `zip -q` of the same
// entries, and the import of that file into a fresh user data folder
// (ImportInkSets: every profile and curve parsed, registered and copied)
// against `unzip -q` of it. Our sides run in forked children that load
// what they need first and time only the export or import; the references
// are the whole zip and unzip processes. Peaks are each side's own.
//
// A third comparison imports a file at the bounds of an exchange file: 256
// entries, 84 profiles (30.1 MiB of the 32 MiB the entries may hold) and
// 169 curves used by 12 ink sets, against unzip of it: how long an import
// within the bounds holds up the window that asked for it.
#include "bench_args.h"
#include "bench_pairs.h"
#include "config/curve.h"
#include "config/inkset.h"
#include "config/inkset_exchange.h"
#include "config/profile.h"

#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace {

const char kUsage[] =
    "usage: bench_inkset_exchange [pairs [all|bounds]]\n"
    "Export of 20 ink sets sharing 30 generated CMYK profiles and 30 curves\n"
    "against zip -q of the same entries, their import into a fresh user\n"
    "data folder against unzip -q, and the import of a file at the bounds\n"
    "(256 entries, 84 profiles, 169 curves) against unzip -q.\n"
    "  pairs   alternating pairs of child runs per comparison (default 5, at least 1)\n"
    "  all     every comparison (default); bounds: only the import at the bounds\n";

constexpr int kProfiles = 30;
constexpr int kCurves = 30;
constexpr int kInkSets = 20;
// The file at the bounds: 12 ink sets of five entries (the default and four
// qualities) of three roles, the first 84 roles with a profile of their
// own, the first 169 with a curve of their own.
constexpr int kBoundsProfiles = 84;
constexpr int kBoundsCurves = 169;
constexpr int kBoundsInkSets = 12;

namespace fs = boost::filesystem;
using namespace Velbrook;
using Printer::InkSet;

// The press profile under another description, so another digest.
bool WriteProfile(const std::string& source, const std::string& description, const std::string& file)
{
    cmsHPROFILE h = cmsOpenProfileFromFile(source.c_str(), "r");
    if (!h)
        return false;
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description.c_str());
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
    const bool saved = cmsSaveProfileToFile(h, file.c_str());
    cmsCloseProfile(h);
    return saved;
}

void WriteCurve(const std::string& name, int limit, const std::string& file)
{
    std::ostringstream out;
    out << "%% Velbrook Color Transfer file\n%% Version 1.0\n%% Name " << name << "\n/Ctransarray [";
    for (int i = 0; i < 256; ++i)
        out << (i ? " " : "") << (i * limit / 255);
    out << "] def\n";
    std::ofstream(file, std::ios::binary) << out.str();
}

// In a child: loads the profiles and curves and makes the ink sets, each
// with three roles in its default entry and a "Fine" exception.
bool MakeInkSets(const fs::path& folder, std::vector<Printer::InkSetPtr>& inkSets)
{
    std::vector<Color::ProfilePtr> profiles(kProfiles);
    std::vector<CurveInfoPtr> curves(kCurves);
    for (int i = 0; i < kProfiles; ++i)
        if (Color::Profile::LoadFile(folder / ("profile " + std::to_string(i) + ".icc"), profiles[std::size_t(i)]) ==
            kLoadFailed)
            return false;
    for (int i = 0; i < kCurves; ++i)
        if (CurveInfo::LoadFile(folder / ("curve " + std::to_string(i) + ".lin"), curves[std::size_t(i)]) ==
            kLoadFailed)
            return false;
    for (int i = 0; i < kInkSets; ++i) {
        auto inkSet = InkSet::Create();
        inkSet->SetName("Bench ink set " + std::to_string(i));
        inkSet->SetModel("KT40");
        for (int role = 0; role < 3; ++role) {
            const std::size_t p = std::size_t((i + role * 10) % kProfiles), c = std::size_t((i * 3 + role) % kCurves);
            inkSet->SetDefaultCurveAndProfile(role, curves[c], profiles[p]);
        }
        inkSet->SetProfileAndCurve(InkSet::Selector(std::string(), "Fine"), InkSet::kLight,
                                   curves[std::size_t((i + 7) % kCurves)], profiles[std::size_t((i + 5) % kProfiles)]);
        InkSet::RegisterObject(inkSet);
        inkSets.push_back(inkSet);
    }
    return true;
}

// In a child: the ink sets of the file at the bounds, over the profiles
// and curves of `folder` ("bounds profile <i>.icc", "bounds curve <i>.lin").
bool MakeBoundsInkSets(const fs::path& folder, std::vector<Printer::InkSetPtr>& inkSets)
{
    const char* const qualities[] = {"", "Draft", "Speed", "Fine", "Super Fine"};
    int slot = 0;
    for (int i = 0; i < kBoundsInkSets; ++i) {
        auto inkSet = InkSet::Create();
        inkSet->SetName("Bounds ink set " + std::to_string(i));
        inkSet->SetModel("KT40");
        for (const char* quality : qualities)
            for (int role = 0; role < 3; ++role, ++slot) {
                Color::ProfilePtr profile;
                CurveInfoPtr curve;
                if (slot < kBoundsProfiles &&
                    Color::Profile::LoadFile(folder / ("bounds profile " + std::to_string(slot) + ".icc"),
                                             profile) == kLoadFailed)
                    return false;
                if (slot < kBoundsCurves &&
                    CurveInfo::LoadFile(folder / ("bounds curve " + std::to_string(slot) + ".lin"), curve) ==
                        kLoadFailed)
                    return false;
                if (profile || curve)
                    inkSet->SetProfileAndCurve(InkSet::Selector(quality, quality), role, curve, profile);
            }
        InkSet::RegisterObject(inkSet);
        inkSets.push_back(inkSet);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 2);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    if (args.Has(1) && !args.Is(1, "all") && !args.Is(1, "bounds"))
        args.Fail("\"" + args.Text(1) + "\" is neither all nor bounds");
    const bool all = !args.Is(1, "bounds");
    const fs::path base = fs::temp_directory_path() / ("bench_inkset_exchange." + std::to_string(::getpid()));
    const fs::path sources = base / "sources", entries = base / "entries";
    fs::create_directories(sources);
    fs::create_directories(entries);
    for (int i = 0; i < kProfiles; ++i)
        if (!WriteProfile(TINTORA_BENCH_PRESS_PROFILE, "Bench press " + std::to_string(i),
                          (sources / ("profile " + std::to_string(i) + ".icc")).string())) {
            std::printf("the press profile %s could not be read\n", TINTORA_BENCH_PRESS_PROFILE);
            return 1;
        }
    for (int i = 0; i < kCurves; ++i)
        WriteCurve("Bench curve " + std::to_string(i), 150 + i * 3, (sources / ("curve " + std::to_string(i) + ".lin")).string());

    // One export gives the entries the reference zips.
    const std::string first = (base / "first.inkset").string();
    BenchPairs::InChild([&] {
        std::vector<Printer::InkSetPtr> inkSets;
        return MakeInkSets(sources, inkSets) && Printer::ExportInkSets(first, inkSets);
    });
    std::map<std::string, std::string> parts;
    std::string error;
    if (!Printer::ReadExchangeEntries(BenchPairs::ReadFile(first), parts, error)) {
        std::printf("the first export could not be read: %s\n", error.c_str());
        return 1;
    }
    std::vector<std::string> zipArguments = {"zip", "-q", "-j", ""};
    std::uint64_t bytes = 0;
    for (const auto& part : parts) {
        std::ofstream((entries / part.first).string(), std::ios::binary) << part.second;
        zipArguments.push_back((entries / part.first).string());
        bytes += part.second.size();
    }
    std::printf("%zu entries, %.1f MiB of data, the file %.1f MiB\n", parts.size(), double(bytes) / (1 << 20),
                double(fs::file_size(first)) / (1 << 20));

    int round = 0;
    bool ok = !all || BenchPairs::Run(
        "export (ExportInkSets)", "zip -q", pairs,
        [&] {
            const std::string out = (base / ("ours" + std::to_string(++round) + ".inkset")).string();
            BenchPairs::Result r = BenchPairs::InChild([&] {
                std::vector<Printer::InkSetPtr> inkSets;
                if (!MakeInkSets(sources, inkSets))
                    return false;
                const auto start = BenchPairs::Now();
                return Printer::ExportInkSets(out, inkSets) && BenchPairs::Tell({BenchPairs::Since(start)});
            });
            fs::remove(out);
            return r;
        },
        [&] {
            const std::string out = (base / ("zip" + std::to_string(++round) + ".zip")).string();
            zipArguments[3] = out;
            BenchPairs::Result r = BenchPairs::Program(zipArguments);
            r.ok = r.ok && fs::exists(out);
            fs::remove(out);
            return r;
        });

    // An import: a fresh registry (a child of this process, which loaded
    // nothing) and a fresh user data folder each time.
    auto importPairs = [&](const char* name, const std::string& file, int inkSets, int profileCount,
                           int curveCount) {
        return BenchPairs::Run(
            name, "unzip -q", pairs,
            [&] {
                const fs::path user = base / ("user" + std::to_string(++round));
                BenchPairs::Result r = BenchPairs::InChild([&] {
                    Color::ProfileLibrary profiles;
                    CurveLibrary curves;
                    Printer::ImportResult result;
                    const auto start = BenchPairs::Now();
                    const bool imported = Printer::ImportInkSets(file, profiles, curves, user, result);
                    const double seconds = BenchPairs::Since(start);
                    return imported && result.inkSets.size() == std::size_t(inkSets) &&
                           profiles.GetObjects().size() == std::size_t(profileCount) &&
                           curves.GetObjects().size() == std::size_t(curveCount) && BenchPairs::Tell({seconds});
                });
                fs::remove_all(user);
                return r;
            },
            [&] {
                const fs::path out = base / ("unzip" + std::to_string(++round));
                BenchPairs::Result r = BenchPairs::Program({"unzip", "-q", "-o", file, "-d", out.string()});
                r.ok = r.ok && fs::exists(out / "InkSets");
                fs::remove_all(out);
                return r;
            });
    };
    ok = ok && (!all || importPairs("import (ImportInkSets)", first, kInkSets, kProfiles, kCurves));

    // The file at the bounds.
    for (int i = 0; i < kBoundsProfiles && ok; ++i)
        ok = WriteProfile(TINTORA_BENCH_PRESS_PROFILE, "Bounds press " + std::to_string(i),
                          (sources / ("bounds profile " + std::to_string(i) + ".icc")).string());
    for (int i = 0; i < kBoundsCurves; ++i)
        WriteCurve("Bounds curve " + std::to_string(i), 87 + i,
                   (sources / ("bounds curve " + std::to_string(i) + ".lin")).string());
    const std::string bounds = (base / "bounds.inkset").string();
    ok = ok && BenchPairs::InChild([&] {
                   std::vector<Printer::InkSetPtr> inkSets;
                   std::string why;
                   if (MakeBoundsInkSets(sources, inkSets) && Printer::ExportInkSets(bounds, inkSets, &why))
                       return true;
                   std::printf("the file at the bounds was not written: %s\n", why.c_str());
                   return false;
               }).ok;
    std::map<std::string, std::string> boundsParts;
    ok = ok && Printer::ReadExchangeEntries(BenchPairs::ReadFile(bounds), boundsParts, error);
    if (ok) {
        std::uint64_t boundsBytes = 0;
        for (const auto& part : boundsParts)
            boundsBytes += part.second.size();
        std::printf("at the bounds: %zu entries, %.1f MiB of data, the file %.1f MiB\n", boundsParts.size(),
                    double(boundsBytes) / (1 << 20), double(fs::file_size(bounds)) / (1 << 20));
    }
    ok = ok && importPairs("import at the bounds (ImportInkSets)", bounds, kBoundsInkSets, kBoundsProfiles,
                           kBoundsCurves);
    fs::remove_all(base);
    return ok ? 0 : 1;
}

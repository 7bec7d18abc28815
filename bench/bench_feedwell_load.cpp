// The start-up load of the Feedwell folders (LoadHotFolders) over many save
// files that all give one Name: 10,000 of them against 1,000. Every folder
// but the first is renamed at load ("Shirts (2)", "Shirts (3)", ...), so the
// search for free Names is what grows with the count; the ratio of the two
// loads shows whether it grows linearly (about 10) or faster.
//
// The save files are inactive folders (no folder is checked or watched),
// each watching an input folder of its own unless "one" is given (then all
// watch one folder: the managed-folder handles of one path are shared by
// every folder); each side loads them in a forked child of its own, with a
// fresh store and queue, and times LoadHotFolders alone.
#include "bench_args.h"
#include "bench_pairs.h"
#include "core/serialization.h"
#include "jobsettings/qvhf_config.h"
#include "pipeline/feedwell_load.h"
#include "pipeline/feedwell_store.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include <boost/filesystem.hpp>

namespace {

const char kUsage[] =
    "usage: bench_feedwell_load [pairs [small large [own|one]]]\n"
    "The start-up load of the Feedwell folders over `large` save files that\n"
    "all give one Name, against the load of `small` such files.\n"
    "  pairs  alternating pairs of child runs (default 5, at least 1)\n"
    "  small  save files of the reference side (default 1000, 2..1000000)\n"
    "  large  save files of our side (default 10000, 2..1000000)\n"
    "  own    each folder watches an input folder of its own (default);\n"
    "  one    all watch one input folder\n";

namespace fs = boost::filesystem;
using namespace Velbrook;

// The base folder of a store holding `count` save files of the Name
// "Shirts": "Shirts.qvhf" and "Shirts copy <i>.qvhf", watching
// "in/<i>" (seven digits) or all "in/0000000".
bool MakeStore(const fs::path& base, long count, bool oneInput)
{
    SetHotFolderBaseFolders(base / "user", base / "old" / "data");
    const fs::path save = GetHotFolderDir(true);
    fs::create_directories(save);
    QVHFConfig record;
    record.Name = L"Shirts";
    record.Root = (base / "in" / "0000000").string() + "/";
    record.Active = false;
    const fs::path first = save / "Shirts.qvhf";
    if (!SaveHotFolder(record, first))
        return false;
    const std::string text = BenchPairs::ReadFile(first.string());
    const std::size_t at = text.find("/in/0000000/");
    if (at == std::string::npos)
        return false;
    for (long i = 1; i < count; ++i) {
        std::string copy = text;
        if (!oneInput) {
            char digits[24];
            std::snprintf(digits, sizeof digits, "%07ld", i % 10000000);
            copy.replace(at + 4, 7, digits);
        }
        std::ofstream out((save / ("Shirts copy " + std::to_string(i) + ".qvhf")).string(), std::ios::binary);
        if (!(out << copy))
            return false;
    }
    return true;
}

// In a child: loads the store of `base` and checks that every folder came
// in under a Name of its own.
BenchPairs::Result Load(const fs::path& base, long count)
{
    return BenchPairs::InChild([&] {
        SetHotFolderBaseFolders(base / "user", base / "old" / "data");
        const auto start = BenchPairs::Now();
        const HotFolderLoadResult result = LoadHotFolders();
        const double seconds = BenchPairs::Since(start);
        std::set<std::wstring> names;
        for (const auto& entry : GetHotFolderMap())
            names.insert(entry.second.Name);
        const bool ok = result.registered == count && result.errors.size() == std::size_t(count - 1) &&
                        names.size() == std::size_t(count) && names.count(L"Shirts") &&
                        names.count(L"Shirts (" + std::to_wstring(count) + L")");
        if (!ok)
            std::printf("%ld save files: %d registered, %zu messages, %zu Names\n", count, result.registered,
                        result.errors.size(), names.size());
        return ok && BenchPairs::Tell({seconds});
    });
}

} // namespace

int main(int argc, char** argv)
{
    const BenchArgs args(argc, argv, kUsage, 4);
    const int pairs = int(args.Int(0, 5, 1, 1000));
    const long small = args.Int(1, 1000, 2, 1000000);
    const long large = args.Int(2, 10000, 2, 1000000);
    if (args.Has(3) && !args.Is(3, "own") && !args.Is(3, "one"))
        args.Fail("\"" + args.Text(3) + "\" is neither own nor one");
    const bool oneInput = args.Is(3, "one");
    const fs::path base = fs::temp_directory_path() / ("bench_feedwell_load." + std::to_string(::getpid()));
    const fs::path smallBase = base / "small", largeBase = base / "large";
    bool ok = BenchPairs::InChild([&] {
                  return MakeStore(smallBase, small, oneInput) && MakeStore(largeBase, large, oneInput);
              }).ok;
    if (!ok)
        std::printf("the save files could not be written under %s\n", base.string().c_str());
    const std::string ours = "LoadHotFolders, " + std::to_string(large) + " save files of one Name" +
                             (oneInput ? ", one input folder" : "");
    const std::string reference = std::to_string(small) + " files";
    ok = ok && BenchPairs::Run(ours.c_str(), reference.c_str(), pairs, [&] { return Load(largeBase, large); },
                               [&] { return Load(smallBase, small); });
    fs::remove_all(base);
    return ok ? 0 : 1;
}

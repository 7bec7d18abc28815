// Fuzz target: folder listings for the scan of old print files. Each line is
// one entry: a flag byte, then the file name. Nothing outside the folder, no
// file of a known job (or of its base name), no link or unreadable entry and
// no file changed since the start may be rebuilt or deleted; a temporary
// file goes only when it is one of a print file that no running or waiting
// job has (nor one of its base name), changed before the process started.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/replacement_file.h"
#include "pipeline/print_file_scan.h"

using namespace Velbrook::PrintFileScan;
namespace fs = boost::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fs::path folder = "/spool/print jobs";
    std::vector<Entry> entries;
    Known known;
    known.startedAt = 4000;
    known.processStartedAt = 3000;
    std::set<std::string> allowed;   // leaves the scan may hand back
    std::set<std::string> knownBases, activeBases;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty())
            continue;
        const unsigned flags = static_cast<unsigned char>(line[0]);
        Entry e;
        e.leaf = line.substr(1);
        e.regular = !(flags & 1);
        e.size = (flags & 2) ? 0 : 100;
        e.changed = (flags & 4) ? 5000 : (flags & 64) ? 3500 : 1000;
        e.measured = !(flags & 8);
        entries.push_back(e);
        std::string base, name, stamp, layer;
        if (flags & 16) {
            known.paths.insert((folder / e.leaf).string());
            if (ParsePrintFileName(e.leaf, base, name, stamp, layer))
                knownBases.insert(base);
        }
        if (flags & 32) {
            known.active.insert((folder / e.leaf).string());
            if (ParsePrintFileName(e.leaf, base, name, stamp, layer))
                activeBases.insert(base);
        }
    }
    std::set<std::string> leftOvers;   // leaves that may go as left-over writes
    for (const Entry& e : entries) {
        const std::string target = Velbrook::ReplacementFile::TargetName(e.leaf);
        std::string base, name, stamp, layer;
        if (e.regular && e.measured && e.changed < known.processStartedAt && !e.leaf.empty() &&
            e.leaf.find('/') == std::string::npos && e.leaf.find('\0') == std::string::npos &&
            !known.paths.count((folder / e.leaf).string()) && !target.empty() &&
            ParsePrintFileName(target, base, name, stamp, layer) && !activeBases.count(base) &&
            !known.active.count((folder / target).string()))
            leftOvers.insert(e.leaf);
    }
    for (const Entry& e : entries) {
        std::string base, name, stamp, layer;
        if (e.regular && e.measured && e.changed < known.startedAt && !e.leaf.empty() &&
            e.leaf.find('/') == std::string::npos && !known.paths.count((folder / e.leaf).string()) &&
            ParsePrintFileName(e.leaf, base, name, stamp, layer) && !knownBases.count(base))
            allowed.insert(e.leaf);
    }
    const auto check = [&](const fs::path& p) {
        if (p.parent_path() != folder || !allowed.count(p.filename().string()))
            std::abort();
    };
    const Result r = ScanPrintFileNames(folder, entries, known);
    for (const fs::path& p : r.discarded)
        check(p);
    for (const fs::path& p : r.leftOvers)
        if (p.parent_path() != folder || !leftOvers.count(p.filename().string()) ||
            allowed.count(p.filename().string()))
            std::abort();
    for (std::size_t i = 0; i < r.records.size(); ++i) {
        const Record& rec = r.records[i];
        if (rec.name.empty() || rec.time.is_not_a_date_time() || rec.Files().empty())
            std::abort();
        for (const fs::path& p : rec.Files())
            check(p);
        if (i > 0 && std::tie(r.records[i - 1].time, r.records[i - 1].base) >= std::tie(rec.time, rec.base))
            std::abort();
    }
    return 0;
}

#include "pipeline/print_file_scan.h"

#include <algorithm>
#include <exception>
#include <map>
#include <tuple>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>

#include "core/replacement_file.h"

namespace Velbrook {
namespace PrintFileScan {

namespace fs = boost::filesystem;
namespace pt = boost::posix_time;

namespace {

// Strict UTF-8 (no overlong forms, no surrogates): names that are not are
// not print files of ours and stay where they are.
bool ScanNameIsUtf8(const std::string& s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        unsigned long cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

bool ScanEndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool ScanIsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int ScanNumber(const std::string& s, std::size_t pos, std::size_t len)
{
    int v = 0;
    for (std::size_t i = pos; i < pos + len; ++i)
        v = v * 10 + (s[i] - '0');
    return v;
}

const pt::ptime& LocalStampsEnd()
{
    static const pt::ptime end(boost::gregorian::date(2019, 3, 1), pt::hours(13));
    return end;
}

// Only a single name of the folder: a name holding "/" or a NUL (which the
// path's C string would cut, naming the folder itself) is never a file here.
bool ScanLeafIsName(const std::string& leaf)
{
    return !leaf.empty() && leaf != "." && leaf != ".." && leaf.find('/') == std::string::npos &&
           leaf.find('\0') == std::string::npos;
}

// The base names of the print files among `paths` that lie in `folder`.
std::set<std::string> ScanBasesIn(const fs::path& folder, const std::set<std::string>& paths)
{
    std::set<std::string> bases;
    for (const std::string& k : paths) {
        const fs::path kp(k);
        std::string base, name, stamp, layer;
        if (kp.parent_path() == folder && ParsePrintFileName(kp.filename().string(), base, name, stamp, layer))
            bases.insert(base);
    }
    return bases;
}

// The print file whose interrupted write left the entry `e` of `folder`
// behind, when `e` may go: a regular file named "." + a print file's name +
// "." + six characters, changed before the process started, and no file of
// a job that runs or waits (`activeBases`: their base names) is its print
// file or shares its base name. Empty otherwise.
fs::path LeftOverTarget(const fs::path& folder, const Entry& e, const Known& known,
                        const std::set<std::string>& activeBases)
{
    if (!ScanLeafIsName(e.leaf) || !e.regular || !e.measured || known.processStartedAt == 0 ||
        e.changed >= known.processStartedAt)
        return fs::path();
    const std::string targetLeaf = ReplacementFile::TargetName(e.leaf);
    std::string base, name, stamp, layer;
    if (targetLeaf.empty() || !ParsePrintFileName(targetLeaf, base, name, stamp, layer))
        return fs::path();
    const fs::path target = folder / targetLeaf;
    if (known.active.count(target.string()) || activeBases.count(base))
        return fs::path();
    return target;
}

// The folder's entries (not its subfolders'); links are no regular files.
std::vector<Entry> ScanListFolder(const fs::path& folder)
{
    std::vector<Entry> entries;
    boost::system::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        Entry e;
        const fs::path path = it->path();
        e.leaf = path.filename().string();
        boost::system::error_code sec;
        const fs::file_status st = fs::symlink_status(path, sec);
        e.regular = !sec && fs::is_regular_file(st);
        if (e.regular) {
            e.size = fs::file_size(path, sec);
            if (!sec)
                e.changed = fs::last_write_time(path, sec);
            e.measured = !sec;
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

// Deletes the left-over temporary files of `folder` among `paths`, each
// looked at again: a regular file directly in the folder, not held by a
// write in progress, still changed before the process started.
std::size_t ScanRemoveLeftOvers(const fs::path& folder, const std::vector<fs::path>& paths, const Known& known)
{
    std::size_t removed = 0;
    for (const fs::path& p : paths)
        if (p.parent_path() == folder && ReplacementFile::RemoveLeftOver(p.string(), known.processStartedAt))
            ++removed;
    return removed;
}

} // namespace

std::vector<fs::path> Record::Files() const
{
    std::vector<fs::path> files;
    for (const fs::path* p : {&mainFile, &colorFile, &highlightFile})
        if (!p->empty())
            files.push_back(*p);
    return files;
}

// The whole name must match "((.*)_(2[0-9]{13}))(__(color|white|highlight))?[.]qvp".
// A name ending in a layer suffix cannot also end in a stamp, so at most one
// split exists and the greedy job name is everything before the last stamp.
bool ParsePrintFileName(const std::string& leaf, std::string& base, std::string& name,
                        std::string& stamp, std::string& layer)
{
    static const std::string ext = ".qvp";
    if (!ScanEndsWith(leaf, ext))
        return false;
    std::string s = leaf.substr(0, leaf.size() - ext.size());
    std::string found;
    for (const char* l : {"color", "white", "highlight"}) {
        const std::string suffix = std::string("__") + l;
        if (ScanEndsWith(s, suffix)) {
            const std::string rest = s.substr(0, s.size() - suffix.size());
            // Only a layer when a stamp stands before it.
            if (rest.size() >= 15) {
                found = l;
                s = rest;
            }
            break;
        }
    }
    if (s.size() < 15)
        return false;
    const std::size_t at = s.size() - 15;
    if (s[at] != '_' || s[at + 1] != '2')
        return false;
    for (std::size_t i = at + 1; i < s.size(); ++i)
        if (!ScanIsDigit(s[i]))
            return false;
    base = s;
    name = s.substr(0, at);
    stamp = s.substr(at + 1);
    layer = found;
    return true;
}

pt::ptime PrintFileTime(const std::string& stamp)
{
    if (stamp.size() != 14 || !std::all_of(stamp.begin(), stamp.end(), ScanIsDigit))
        return pt::ptime();
    pt::ptime t;
    try {
        const int hour = ScanNumber(stamp, 8, 2), minute = ScanNumber(stamp, 10, 2),
                  second = ScanNumber(stamp, 12, 2);
        if (hour > 23 || minute > 59 || second > 59)
            return pt::ptime();
        // Throws on an impossible date (month 13, 30 February).
        const boost::gregorian::date day(static_cast<unsigned short>(ScanNumber(stamp, 0, 4)),
                                         static_cast<unsigned short>(ScanNumber(stamp, 4, 2)),
                                         static_cast<unsigned short>(ScanNumber(stamp, 6, 2)));
        t = pt::ptime(day, pt::time_duration(hour, minute, second));
        if (t < LocalStampsEnd()) {
            // Older programs stamped their files in local time: t + (t - L),
            // L being t read as UTC and shown in the local zone.
            const pt::ptime local = boost::date_time::c_local_adjustor<pt::ptime>::utc_to_local(t);
            t = t + (t - local);
        }
    } catch (const std::exception&) {
        // The time stays as far as it got.
    }
    return t;
}

Result ScanPrintFileNames(const fs::path& folder, const std::vector<Entry>& entries, const Known& known)
{
    struct Working {
        Record record;
        bool measuredAll = true;
        bool emptyFile = false;
        bool busy = false;  // a file changed since the loader started
        std::map<std::string, std::uintmax_t> sizes;
    };
    std::map<std::string, Working> byBase;
    // Every file of a known job's base name belongs to that job.
    std::set<std::string> knownBases = known.bases;
    for (const std::string& base : ScanBasesIn(folder, known.paths))
        knownBases.insert(base);
    const std::set<std::string> activeBases = ScanBasesIn(folder, known.active);
    Result result;
    for (const Entry& e : entries) {
        if (!ScanLeafIsName(e.leaf))
            continue;
        const fs::path path = folder / e.leaf;
        if (known.paths.count(path.string()) || !e.regular)
            continue;
        // A print file's name is bytes here (a job name need not be UTF-8).
        if (!LeftOverTarget(folder, e, known, activeBases).empty()) {
            result.leftOvers.push_back(path);
            continue;
        }
        if (!ScanNameIsUtf8(e.leaf))
            continue;
        std::string base, name, stamp, layer;
        if (!ParsePrintFileName(e.leaf, base, name, stamp, layer))
            continue;
        if (knownBases.count(base))
            continue;
        Working& w = byBase[base];
        w.sizes[path.string()] = e.size;
        if (!e.measured)
            w.measuredAll = false;
        else if (known.startedAt != 0 && e.changed >= known.startedAt)
            w.busy = true;
        Record& r = w.record;
        r.base = base;
        if (r.name.empty())
            r.name = name;
        fs::path& slot = layer == "color" ? r.colorFile : layer == "highlight" ? r.highlightFile : r.mainFile;
        slot = path;
        if (r.time.is_not_a_date_time())
            r.time = PrintFileTime(stamp);
    }

    for (auto& item : byBase) {
        Working& w = item.second;
        // A set still being written, or one whose files cannot be read, is
        // neither rebuilt nor deleted.
        if (w.busy || !w.measuredAll)
            continue;
        bool discard = w.record.name.empty() || w.record.time.is_not_a_date_time();
        if (!discard) {
            for (const fs::path& p : w.record.Files())
                if (w.sizes[p.string()] == 0)
                    discard = true;
        }
        if (discard) {
            for (const fs::path& p : w.record.Files())
                result.discarded.push_back(p);
        } else {
            result.records.push_back(std::move(w.record));
        }
    }
    std::sort(result.records.begin(), result.records.end(), [](const Record& a, const Record& b) {
        return std::tie(a.time, a.base) < std::tie(b.time, b.base);
    });
    return result;
}

Result ScanPrintFiles(const fs::path& folder, const Known& known)
{
    Result result = ScanPrintFileNames(folder, ScanListFolder(folder), known);
    for (const fs::path& p : result.discarded) {
        // Only a regular file directly in the folder is ever removed.
        boost::system::error_code rec;
        if (p.parent_path() == folder && fs::is_regular_file(fs::symlink_status(p, rec)))
            fs::remove(p, rec);
    }
    ScanRemoveLeftOvers(folder, result.leftOvers, known);
    return result;
}

std::vector<fs::path> LeftOverWritesOf(const fs::path& folder, const std::vector<Entry>& entries,
                                       const std::set<std::string>& targets, const Known& known)
{
    std::vector<fs::path> found;
    if (targets.empty())
        return found;
    const std::set<std::string> activeBases = ScanBasesIn(folder, known.active);
    for (const Entry& e : entries) {
        const fs::path target = LeftOverTarget(folder, e, known, activeBases);
        if (!target.empty() && targets.count(target.string()))
            found.push_back(folder / e.leaf);
    }
    return found;
}

std::size_t RemoveLeftOverWrites(const fs::path& folder, const std::set<std::string>& targets, const Known& known)
{
    if (targets.empty())
        return 0;
    return ScanRemoveLeftOvers(folder, LeftOverWritesOf(folder, ScanListFolder(folder), targets, known), known);
}

} // namespace PrintFileScan
} // namespace Velbrook

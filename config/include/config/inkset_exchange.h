#pragma once
// Ink-set exchange files ("*.inkset"): a ZIP archive that carries ink sets
// with every profile and curve they use, so that they move between
// installations.
//
// Entries: "profile1", "profile2", ... and "curve1", ... hold the unchanged
// bytes of the profile and curve files; "InkSets", "Profiles" and "Curves"
// are library documents (XML archives) of the ink sets and of the names and
// descriptions of the profiles and curves. Inside the file every object is
// named by a fresh UUID and carries its display name in "_preferred_name";
// ink sets refer to profiles and curves by the names of their data entries.
//
// An exchange file is outside input: entry names are checked as job archive
// entries are, sizes are capped, every data entry must parse before anything
// is registered or written, and files are written only into the library
// folder under names made safe there.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

#include "config/curve.h"
#include "config/inkset.h"
#include "config/profile.h"

namespace Velbrook {
namespace Printer {

// Bounds of an exchange file, taken from what ExportInkSets writes, with a
// margin; an import refuses a file beyond them before it parses anything,
// and an export refuses to write one.
//
// A curve entry is a curve file: the program writes at most five channels of
// 256 codes, under 6 KB; 64 KiB leaves room for comments and another
// layout of the same codes.
constexpr std::uint64_t kMaxExchangeCurveSize = 64ull << 10;
// A profile entry is an ICC profile: the program's own press profiles are
// 376 KB, and the output profiles of profiling tools (16-bit tables in each
// rendering direction) a few MB; 16 MiB holds the largest of those.
constexpr std::uint64_t kMaxExchangeProfileSize = 16ull << 20;
// The library documents ("InkSets", "Profiles", "Curves"): an ink set with
// every entry and role set takes about 7 KB of "InkSets", a profile's or
// curve's record about 1 KB; 512 KiB holds 70 such ink sets, or the records
// of every data entry a file may hold. Reading an XML archive costs far
// more than its bytes.
constexpr std::uint64_t kMaxExchangeDocumentSize = 512ull << 10;
// An ink set refers to at most 30 data entries (a profile and a curve for
// each role of its default entry and of the four qualities of a model);
// 256 entries hold 8 such ink sets with nothing shared.
constexpr std::size_t kMaxExchangeEntries = 256;
// The entries' bytes in all, and the file's own size: twice the largest
// profile entry, or 85 of the program's own profiles (the 20 ink sets of
// bench_inkset_exchange, sharing 30 of them, take 11 MiB). An import at this
// bound takes about a second, and holds five times the bytes at its peak.
constexpr std::uint64_t kMaxExchangeDataSize = 32ull << 20;
constexpr std::uint64_t kMaxExchangeFileSize = kMaxExchangeDataSize;

// The bound of one entry, by its name: a library document, a profile
// ("profile..."), or a curve or any other entry.
std::uint64_t ExchangeEntryBound(const std::string& name);

// Writes `inkSets` with their profiles and curves to `file` (replacing it
// only when complete). Changes nothing else. Refused (with `error` when
// given) when the file would lie beyond the bounds above: a profile or
// curve whose data is larger than its entry may be, too many entries, or
// too many bytes.
bool ExportInkSets(const boost::filesystem::path& file, const std::vector<InkSetPtr>& inkSets,
                   std::string* error = nullptr);

// The entries of an exchange file, read whole. False (with `error`) for
// bytes that are no readable ZIP archive, an entry name that is not a safe
// relative name, a name given twice, or a file beyond the bounds above
// (then `beyondBounds`, when given, is set; `error` names the bound).
bool ReadExchangeEntries(const std::string& bytes, std::map<std::string, std::string>& entries,
                         std::string& error, bool* beyondBounds = nullptr);

// Reads the "InkSets" document of an exchange file into `library` (its
// list), without registering: every reference stays a placeholder holding
// the name of the data entry it gave ("_source"), never looked up or loaded
// as a local file. False when the document cannot be read (what was read
// before the error stays in the list).
bool ReadExchangeInkSets(const std::string& document, InkSetLibrary& library);

// Why an import failed.
enum class ImportFailure {
    kNone,
    kUnreadableFile,   // the file itself could not be read
    kNotAnInkSetFile,  // no readable archive, or no ink set in it
    kUnreadableObject, // a profile or curve entry does not parse
    kBeyondBounds      // the file lies beyond the bounds above
};

struct ImportResult {
    std::vector<InkSetPtr> inkSets;        // registered, under unique names
    std::vector<IndexedClassPtr> profiles; // new or known, added to the library
    std::vector<IndexedClassPtr> curves;
    ImportFailure failure = ImportFailure::kNone;
    std::string error;                     // why the import failed
};

// Imports an exchange file: new profiles and curves are registered, added
// to the libraries and stored in "<userDataFolder>/data/Profiles"; the ink
// sets are registered under names that no registered ink set and none of
// `takenNames` has (the names of a window's unsaved copy): the name they
// were exported with ("_preferred_name"), else the name they were read
// with, with " (1)", " (2)", ... when it is taken. A reference that
// names no data entry of the file leaves its role empty (its profile and
// its curve alike). Refused as a whole,
// with nothing registered or written, when the file is not a readable
// exchange file ("File does not appear to be a Tintora inkset") or one of
// its data entries does not parse ("Error reading object"), or when it lies
// beyond the bounds above (the error names the file and the bound).
bool ImportInkSets(const boost::filesystem::path& file, Color::ProfileLibrary& profiles, CurveLibrary& curves,
                   const boost::filesystem::path& userDataFolder, ImportResult& result,
                   const std::set<std::string>& takenNames = std::set<std::string>());
bool ImportInkSetsFromBytes(const std::string& bytes, Color::ProfileLibrary& profiles, CurveLibrary& curves,
                            const boost::filesystem::path& userDataFolder, ImportResult& result,
                            const std::set<std::string>& takenNames = std::set<std::string>());

} // namespace Printer
} // namespace Velbrook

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

// Caps of an exchange file.
constexpr std::size_t kMaxExchangeEntries = 1024;
constexpr std::uint64_t kMaxExchangeEntrySize = kMaxObjectFileSize;
constexpr std::uint64_t kMaxExchangeFileSize = 256ull << 20;
// The library documents ("InkSets", "Profiles", "Curves") hold names,
// descriptions and references, a few KB per ink set: reading an XML
// archive costs far more than its bytes, so they are capped much lower.
constexpr std::uint64_t kMaxExchangeDocumentSize = 1ull << 20;

// Writes `inkSets` with their profiles and curves to `file` (replacing it
// only when complete). Changes nothing else.
bool ExportInkSets(const boost::filesystem::path& file, const std::vector<InkSetPtr>& inkSets);

// The entries of an exchange file, read whole. False (with `error`) for
// bytes that are no readable ZIP archive, an entry name that is not a safe
// relative name, a name given twice, or entries beyond the caps (a library
// document beyond kMaxExchangeDocumentSize).
bool ReadExchangeEntries(const std::string& bytes, std::map<std::string, std::string>& entries,
                         std::string& error);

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
    kUnreadableObject  // a profile or curve entry does not parse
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
// its data entries does not parse ("Error reading object").
bool ImportInkSets(const boost::filesystem::path& file, Color::ProfileLibrary& profiles, CurveLibrary& curves,
                   const boost::filesystem::path& userDataFolder, ImportResult& result,
                   const std::set<std::string>& takenNames = std::set<std::string>());
bool ImportInkSetsFromBytes(const std::string& bytes, Color::ProfileLibrary& profiles, CurveLibrary& curves,
                            const boost::filesystem::path& userDataFolder, ImportResult& result,
                            const std::set<std::string>& takenNames = std::set<std::string>());

} // namespace Printer
} // namespace Velbrook

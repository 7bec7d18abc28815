#pragma once
// The container of a saved job: a ZIP archive written through a temporary
// file that replaces the job file only when complete, and read back with
// every entry name checked.

#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace Velbrook {
namespace Queue {
namespace JobFile {

// Largest entry that is read into memory (the ZIP header's sizes are not
// trusted: reading stops here and the file counts as unreadable).
constexpr std::uint64_t kMaxEntrySize = 128ull << 20;
// Largest total of the entries one read takes into memory.
constexpr std::uint64_t kMaxTotalRead = 128ull << 20;
// Most entries a job file may hold (a few hundred ZIP bytes each could
// otherwise fill the memory with their names).
constexpr std::size_t kMaxEntries = 100000;

// True for a relative name of plain components: no empty, "." or ".."
// component, no leading "/" and no "\".
bool IsSafeEntryName(const std::string& name);

// What a job file holds: the top-level entries read whole, and the names of
// the entries inside folders, by their first component.
struct Contents {
    std::map<std::string, std::string> entries;
    std::map<std::string, std::vector<boost::filesystem::path>> folders;
    // Every entry the file holds, read or not.
    std::size_t entryCount = 0;
    // The entries that are not inside a folder (plain names, read or not).
    std::size_t topLevelCount = 0;
    // Why the file could not be read (empty when it was), e.g. "its entry
    // \"jobinfo\" holds more than 3145728 bytes".
    std::string error;
};

// False when the file cannot be opened, is no readable ZIP archive, has an
// entry that is too large, too many entries, or more bytes in the entries
// read than kMaxTotalRead.  Entries with unsafe names are skipped.
bool Read(const boost::filesystem::path& file, Contents& contents);
// The same, reading only the top-level entries named in `wanted` (the
// others are counted and skipped without being decompressed into memory).
bool Read(const boost::filesystem::path& file, Contents& contents, const std::set<std::string>& wanted);
// The same, each entry named in `wanted` read only up to its own most
// bytes (at most kMaxEntrySize): an entry that holds more is inflated no
// further than one byte beyond them, and the file is not read.
bool Read(const boost::filesystem::path& file, Contents& contents,
          const std::map<std::string, std::uint64_t>& wanted);

// The bytes of the first entry of that name; false when there is none.
bool ReadEntry(const boost::filesystem::path& file, const std::string& name, std::string& data);
// The same, reading at most `maxBytes` of the entry: `complete` tells
// whether that was all of it.
bool ReadEntry(const boost::filesystem::path& file, const std::string& name, std::string& data,
               std::uint64_t maxBytes, bool& complete);

class Writer {
public:
    explicit Writer(const boost::filesystem::path& target);
    ~Writer();   // discards an uncommitted file
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    bool IsOk() const;
    bool AddBytes(const std::string& name, const void* data, std::size_t size);
    bool AddBytes(const std::string& name, const std::string& data)
    {
        return AddBytes(name, data.data(), data.size());
    }
    // Copies a file's bytes.  A file that does not open adds no entry and
    // answers false (the writer stays usable); a read error part-way spoils
    // the archive.
    bool AddFile(const std::string& name, const boost::filesystem::path& source);
    // Finishes the archive, syncs it and renames it over the target.
    bool Commit();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace JobFile
} // namespace Queue
} // namespace Velbrook

#pragma once
// The container of a saved job: a ZIP archive written through a temporary
// file that replaces the job file only when complete, and read back with
// every entry name checked.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

namespace Velbrook {
namespace Queue {
namespace JobFile {

// Largest entry that is read into memory (the ZIP header's sizes are not
// trusted: reading stops here and the file counts as unreadable).
constexpr std::uint64_t kMaxEntrySize = 512ull << 20;

// True for a relative name of plain components: no empty, "." or ".."
// component, no leading "/" and no "\".
bool IsSafeEntryName(const std::string& name);

// What a job file holds: the top-level entries read whole, and the names of
// the entries inside folders, by their first component.
struct Contents {
    std::map<std::string, std::string> entries;
    std::map<std::string, std::vector<boost::filesystem::path>> folders;
};

// False when the file cannot be opened, is no readable ZIP archive, or has
// an entry that is too large.  Entries with unsafe names are skipped.
bool Read(const boost::filesystem::path& file, Contents& contents);

// The bytes of the first entry of that name; false when there is none.
bool ReadEntry(const boost::filesystem::path& file, const std::string& name, std::string& data);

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
    // Copies a file's bytes; a file that does not open gives an empty entry.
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

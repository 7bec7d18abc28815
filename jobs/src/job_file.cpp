/*
 * Reads and writes job archives in ZIP form, with bounds on how much one read may take into
 * memory. Reading goes through ForEachEntry, which walks the entries in stored order and hands
 * them to a callback whose return value steers the walk. ReadSome sorts entries into top-level
 * data and folder listings, while ReadEntry stops at the first match. Writer builds the archive in
 * a ReplacementFile through stacked streams, and its methods share an `ok` flag that blocks
 * further entries after a failure. Commit must come last, since it closes and drops the streams.
 */
#include "jobs/job_file.h"

#include "core/replacement_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <wx/datetime.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

namespace fs = boost::filesystem;

namespace Velbrook {
namespace Queue {
namespace JobFile {

namespace {

wxString EntryName(const std::string& name) { return wxString::FromUTF8(name.c_str()); }

} // namespace

// Accepts relative names only, with no empty, "." or ".." part, so the name by itself cannot lead
// out of the folder it is joined to.
bool IsSafeEntryName(const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Running up to and including name.size() catches a trailing slash: for "a/" the second round
    // starts at 2, finds an empty part and refuses the name. For "a" the start becomes 2, past the
    // size of 1, and the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

namespace {

// The sign of the callback's result decides: negative ends the walk as failed, zero goes on,
// positive ends it as successful. On a negative result `error` is left as the callback set it.
template <class Visit>
bool ForEachEntry(const fs::path& file, Visit visit, std::string& error)
{
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        error = "it cannot be opened";
        return false;
    }
    wxFFileInputStream in(f);   // closes f
    if (!in.IsOk()) {
        error = "it cannot be read";
        return false;
    }
    wxZipInputStream zip(in, wxConvUTF8);
    if (!zip.IsOk()) {
        error = "it is no readable ZIP archive";
        return false;
    }
    std::size_t count = 0;
    while (true) {
        std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry());
        if (!entry)
            break;
        // Exactly kMaxEntries entries pass; one more fails the whole walk. Folder entries count
        // too.
        if (++count > kMaxEntries) {
            error = "it holds more than " + std::to_string(kMaxEntries) + " entries";
            return false;
        }
        const std::string name(entry->GetInternalName().utf8_str());
        int r = visit(name, zip, *entry);
        if (r < 0)
            return false;
        if (r > 0)
            return true;
    }
    // A stream that stopped with an error is no readable archive.
    if (zip.GetLastError() == wxSTREAM_READ_ERROR) {
        error = "it is no readable ZIP archive";
        return false;
    }
    return true;
}

// Reads the current entry, `name`, whole when it holds at most `most`
// bytes; `budget` is what the whole read may still take into memory,
// lowered by what was read. Never inflates more than one byte beyond
// either: an entry beyond them is not read, and `error` says which was
// passed.
bool ReadWhole(wxZipInputStream& zip, const wxZipEntry& entry, const std::string& name, std::string& data,
               std::uint64_t most, std::uint64_t& budget, std::string& error)
{
    data.clear();
    // The size the entry states is not trusted, but it spares the copies
    // of a growing string within the bounds.
    const wxFileOffset stated = entry.GetSize();
    // wxWidgets gives an unknown size as a negative number, which would turn huge when cast to
    // unsigned.
    if (stated > 0)
        data.reserve(std::size_t(std::min({std::uint64_t(stated), most, budget})));
    char buffer[65536];
    while (true) {
        // The extra byte tells a full entry from one too long. With `most` 10 and `budget` 100 the
        // first round asks for 11 bytes: an entry of 10 passes, one of 11 is refused below. The
        // subtraction cannot wrap, because data.size() stays at or below `most`.
        const std::uint64_t room = std::min(most - data.size(), budget) + 1;
        zip.Read(buffer, std::size_t(std::min<std::uint64_t>(sizeof buffer, room)));
        const std::size_t n = zip.LastRead();
        if (n == 0)
            break;
        if (data.size() + n > most) {
            error = "its entry \"" + name + "\" holds more than " + std::to_string(most) + " bytes";
            return false;
        }
        if (n > budget) {
            error = "its entries hold more than the " + std::to_string(kMaxTotalRead) + " bytes one read takes";
            return false;
        }
        budget -= n;
        data.append(buffer, n);
    }
    // Zero bytes read can mean the end or a failure; only the last error tells them apart.
    if (zip.GetLastError() != wxSTREAM_EOF && zip.GetLastError() != wxSTREAM_NO_ERROR) {
        error = "its entry \"" + name + "\" cannot be inflated";
        return false;
    }
    return true;
}

// Reads at most `maxBytes` of the current entry; `complete` when that was
// all of it.
bool ReadStart(wxZipInputStream& zip, std::string& data, std::uint64_t maxBytes, bool& complete)
{
    data.clear();
    complete = false;
    char buffer[65536];
    while (data.size() < maxBytes) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buffer, maxBytes - data.size()));
        zip.Read(buffer, want);
        const std::size_t n = zip.LastRead();
        if (n == 0) {
            complete = true;
            break;
        }
        data.append(buffer, n);
    }
    // The loop also ends when the limit is reached, so one more byte is tried. With `maxBytes` 4,
    // an entry of 4 bytes yields nothing more and is complete, while one of 5 is not. A failed
    // read yields nothing as well, so `complete` counts only when the function returns true.
    if (!complete && zip.Read(buffer, 1).LastRead() == 0)
        complete = true;
    return zip.GetLastError() == wxSTREAM_EOF || zip.GetLastError() == wxSTREAM_NO_ERROR;
}

// Reads the top-level entries `wanted` names, each up to its own most
// bytes (all of them, up to kMaxEntrySize, when null).
bool ReadSome(const fs::path& file, Contents& contents, const std::map<std::string, std::uint64_t>* wanted)
{
    contents = Contents();
    // One budget serves the whole walk: ReadWhole lowers it by reference, so entries within their
    // own limits still cannot pass kMaxTotalRead together.
    std::uint64_t budget = kMaxTotalRead;
    bool ok = ForEachEntry(
        file,
        [&](const std::string& name, wxZipInputStream& zip, wxZipEntry& entry) {
            ++contents.entryCount;
            if (entry.IsDir())
                return 0;
            if (!IsSafeEntryName(name))
                return 0;   // never listed, never unpacked
            const std::size_t slash = name.find('/');
            if (slash != std::string::npos) {
                // Files in folders are listed, not read. "img/a/b.png" goes under "img" with its
                // full path.
                contents.folders[name.substr(0, slash)].push_back(fs::path(name));
                return 0;
            }
            ++contents.topLevelCount;
            std::uint64_t most = kMaxEntrySize;
            if (wanted) {
                const auto it = wanted->find(name);
                if (it == wanted->end())
                    return 0;
                // A caller's limit can lower the bound for an entry but not raise it above
                // kMaxEntrySize.
                most = std::min(most, it->second);
            }
            std::string data;
            if (!ReadWhole(zip, entry, name, data, most, budget, contents.error))
                return -1;
            contents.entries.emplace(name, std::move(data));
            return 0;
        },
        contents.error);
    // After a failure `contents` still holds what was gathered before it, so callers must check
    // the result first.
    return ok;
}

} // namespace

bool Read(const fs::path& file, Contents& contents) { return ReadSome(file, contents, nullptr); }

bool Read(const fs::path& file, Contents& contents, const std::set<std::string>& wanted)
{
    std::map<std::string, std::uint64_t> limits;
    for (const std::string& name : wanted)
        limits.emplace(name, kMaxEntrySize);
    return ReadSome(file, contents, &limits);
}

bool Read(const fs::path& file, Contents& contents, const std::map<std::string, std::uint64_t>& wanted)
{
    return ReadSome(file, contents, &wanted);
}

// Returns false both for a failed read and for a missing entry, and drops the error text. `data`
// may then hold part of the entry, or its old value if no entry matched.
bool ReadEntry(const fs::path& file, const std::string& wanted, std::string& data)
{
    bool found = false;
    std::string error;
    bool ok = ForEachEntry(
        file,
        [&](const std::string& name, wxZipInputStream& zip, wxZipEntry& entry) {
            if (name != wanted)
                return 0;
            std::uint64_t budget = kMaxTotalRead;
            if (!ReadWhole(zip, entry, name, data, kMaxEntrySize, budget, error))
                return -1;
            found = true;
            return 1;
        },
        error);
    return ok && found;
}

bool ReadEntry(const fs::path& file, const std::string& wanted, std::string& data, std::uint64_t maxBytes,
               bool& complete)
{
    bool found = false;
    complete = false;
    std::string error;
    bool ok = ForEachEntry(
        file,
        [&](const std::string& name, wxZipInputStream& zip, wxZipEntry&) {
            if (name != wanted)
                return 0;
            if (!ReadStart(zip, data, std::min(maxBytes, kMaxEntrySize), complete))
                return -1;
            found = true;
            return 1;
        },
        error);
    return ok && found;
}

// ---------------------------------------------------------------------------

struct Writer::Impl {
    std::unique_ptr<ReplacementFile> replacement;   // removed unless committed
    std::unique_ptr<wxFFileOutputStream> file;
    // Writes into `file`, so it has to be destroyed before it; declaring it later gives that
    // order.
    std::unique_ptr<wxZipOutputStream> zip;
    // Set to true only by the constructor; once a method clears it, it stays false.
    bool ok = false;
    bool committed = false;
    wxDateTime stamp = wxDateTime::Now();
};

Writer::Writer(const fs::path& target) : impl_(new Impl)
{
    try {
        impl_->replacement.reset(new ReplacementFile(target.string(), 0644));
    } catch (const std::exception&) {
        return;
    }
    // From here the descriptor is ours. A successful fdopen passes it on to the FILE; if that
    // fails it must be closed by hand.
    const int fd = impl_->replacement->ReleaseFd();
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        impl_->replacement.reset();
        return;
    }
    impl_->file.reset(new wxFFileOutputStream(f));
    impl_->zip.reset(new wxZipOutputStream(*impl_->file, -1, wxConvUTF8));
    impl_->ok = impl_->file->IsOk() && impl_->zip->IsOk();
}

Writer::~Writer()
{
    // Destroying the streams may still write, so they go first, while the replacement file they
    // write to exists.
    if (!impl_->committed) {
        impl_->zip.reset();
        impl_->file.reset();
    }
}

bool Writer::IsOk() const { return impl_->ok; }

bool Writer::AddBytes(const std::string& name, const void* data, std::size_t size)
{
    if (!impl_->ok)
        return false;
    if (!impl_->zip->PutNextEntry(EntryName(name), impl_->stamp)) {
        impl_->ok = false;
        return false;
    }
    if (size)
        impl_->zip->Write(data, size);
    if (!impl_->zip->CloseEntry() || !impl_->zip->IsOk())
        impl_->ok = false;
    return impl_->ok;
}

bool Writer::AddFile(const std::string& name, const fs::path& source)
{
    if (!impl_->ok)
        return false;
    // A file that cannot be read gives no entry at all: an empty entry would
    // be taken for the file when the job is loaded again.
    std::FILE* f = std::fopen(source.c_str(), "rb");
    // `ok` stays true here because nothing was written yet: the caller may leave this file out and
    // go on adding others.
    if (!f)
        return false;
    if (!impl_->zip->PutNextEntry(EntryName(name), impl_->stamp)) {
        std::fclose(f);
        impl_->ok = false;
        return false;
    }
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        impl_->zip->Write(buffer, n);
        if (!impl_->zip->IsOk())
            break;
    }
    // A read error part-way leaves a truncated entry: the archive is spoilt.
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (!impl_->zip->CloseEntry() || !impl_->zip->IsOk() || readError)
        impl_->ok = false;
    return impl_->ok;
}

bool Writer::Commit()
{
    if (!impl_->ok || impl_->committed)
        return false;
    // Close writes the ZIP directory at the end of the archive, so it must precede closing the
    // file, and both must precede the replacement's Commit. Each step runs only if the one before
    // succeeded, so a half-written archive does not get committed.
    bool ok = impl_->zip->Close();
    impl_->zip.reset();
    ok = ok && impl_->file->Close();   // flushes and closes the FILE (and fd)
    impl_->file.reset();
    ok = ok && impl_->replacement->Commit();
    if (!ok) {
        impl_->replacement.reset();
        impl_->ok = false;
        return false;
    }
    impl_->committed = true;
    return true;
}

} // namespace JobFile
} // namespace Queue
} // namespace Velbrook

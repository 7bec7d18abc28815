// Import of configuration objects into the library folders.

#include "config/import_object.h"

#include <cerrno>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/format.hpp>

#include <wx/log.h>

#include "platform/user_paths.h"

namespace fs = boost::filesystem;

namespace Velbrook {

namespace {

// Creates `target` exclusively (never through a link, never over another
// file) and writes `data`. 1 written, 0 the name exists, -1 error (the
// partial file is removed).
int WriteNew(const fs::path& target, const char* data, std::size_t size)
{
    // With O_EXCL a link under this name counts as existing, even a dangling one, so errno is
    // EEXIST and the caller moves on to another name.
    const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? 0 : -1;
    std::size_t done = 0;
    bool ok = true;
    // write may take fewer bytes than asked, so the loop continues from `done`. With size 0 it is
    // skipped and an empty file counts as written.
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A return of 0 is treated as an error too; otherwise the loop could spin without
        // progress.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // close can report a write error that was delayed until now, so its result decides success as
    // well.
    if (::close(fd) != 0)
        ok = false;
    // Removing the name is right here because the exclusive open proved that this call created the
    // file.
    if (!ok) {
        ::unlink(target.c_str());
        return -1;
    }
    return 1;
}

// Tests the type before opening, because opening a pipe could block, and the size before reading,
// so that an oversized file is not pulled into memory. A file of exactly kMaxObjectFileSize bytes
// is accepted.
bool ReadSource(const fs::path& source, std::string& bytes)
{
    boost::system::error_code ec;
    if (!fs::is_regular_file(source, ec))
        return false;
    const boost::uintmax_t size = fs::file_size(source, ec);
    if (ec || size > kMaxObjectFileSize)
        return false;
    std::ifstream in(source.string(), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Keeps ASCII letters and digits and drops the rest, so both a pattern and a real extension can be
// passed: "*.cfg" and ".cfg" give "cfg", ".*" gives an empty string. Callers then leave out the
// dot as well.
std::string SafeExtension(const std::string& token)
{
    std::string out;
    for (char c : token) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            out += c;
    }
    return out.substr(0, 16);
}

// Writes `bytes` into `target` under the first free name of `names` (full
// file names), then of "<base> (n).<extension>" for n = 1, 2, ... A name
// taken by any file or link is skipped. 1 written (`written` is the file),
// 0 no free name, -1 a write failed.
int WriteUnderFreeName(const fs::path& target, const std::vector<std::string>& names, const std::string& base,
                       const std::string& extension, const std::string& bytes, fs::path& written)
{
    boost::system::error_code ec;
    const auto attempt = [&](const std::string& name) {
        const fs::path file = target / name;
        // symlink_status looks at the link itself, so a link whose target is gone still counts as
        // a taken name.
        if (fs::exists(fs::symlink_status(file, ec)))
            return 0;
        const int result = WriteNew(file, bytes.data(), bytes.size());
        if (result > 0)
            written = file;
        return result;  // 0: appeared meanwhile
    };
    for (const std::string& name : names) {
        // Both success and a write error end the search; 0 alone moves on to the next name.
        const int result = attempt(name);
        if (result != 0)
            return result;
    }
    for (int n = 1; n < 100000; ++n) {
        // For base "lens", extension "cfg" and n = 1 this gives "lens (1).cfg". The base is an
        // argument and not part of the format, so a percent sign in it does no harm.
        const std::string stem = (boost::format("%s (%d)") % base % n).str();
        const int result = attempt(extension.empty() ? stem : stem + "." + extension);
        if (result != 0)
            return result;
    }
    return 0;
}

// canonical resolves links and dot parts, so two spellings of one folder compare equal. It fails
// for a path that does not exist, and the answer is then false.
bool SameFolder(const fs::path& a, const fs::path& b)
{
    boost::system::error_code ec1, ec2;
    const fs::path ca = fs::canonical(a, ec1);
    const fs::path cb = fs::canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
}

} // namespace

// Turns free text into one path component, possibly an empty one. For example "a/ b\.." first
// becomes "a b ..", because the slash and the blank after it share one blank, and then "a b" once
// the end is trimmed.
std::string SafeFileNameComponent(const std::string& name, std::size_t maxBytes)
{
    std::string out;
    for (unsigned char c : name) {
        const bool blank = c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ' ';
        if (!blank)
            out += static_cast<char>(c);
        else if (out.empty() || out.back() != ' ')
            out += ' ';  // runs of blanks and separators become one blank
    }
    // No leading dots or blanks (hidden files, "." and ".."), no trailing
    // blanks or dots.
    const std::size_t first = out.find_first_not_of(". ");
    // Text made of dots and blanks alone leaves nothing; callers must handle the empty result, by
    // a fallback name or by giving up.
    if (first == std::string::npos)
        return std::string();
    out.erase(0, first);
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.size() > maxBytes) {
        // out[cut] is the first byte to go. With maxBytes 4 and "abc" plus a two-byte character,
        // out[4] is a continuation byte, so cut drops to 3 and "abc" remains.
        std::size_t cut = maxBytes;
        // Do not cut a UTF-8 sequence: back up to the start of a character.
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
            --cut;
        // The cut can expose a blank or dot that stood inside the name, so the end is trimmed
        // again.
        out.erase(cut);
        while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
            out.pop_back();
    }
    return out;
}

bool ImportObject(const IndexedClassPtr& object, const std::string& folder, const std::string& extensions)
{
    return ImportObject(object, folder, extensions, fs::path(Platform::UserDataDirectory()));
}

bool ImportObject(const IndexedClassPtr& object, const std::string& folder, const std::string& extensions,
                  const fs::path& userDataFolder)
{
    if (!object)
        return false;
    // The cleaned name holds no separator and is not "..", so the target stays directly below
    // "data".
    const std::string safeFolder = SafeFileNameComponent(folder);
    if (safeFolder.empty() || userDataFolder.empty())
        return false;
    const fs::path target = userDataFolder / "data" / safeFolder;
    boost::system::error_code ec;
    fs::create_directories(target, ec);
    // The test on the folder decides, not the result of create_directories: a folder that already
    // exists is fine.
    if (!fs::is_directory(target, ec))
        return false;

    std::vector<std::string> tokens;
    boost::algorithm::split(tokens, extensions, boost::algorithm::is_any_of(";|,"));

    const fs::path source(object->GetSource());
    std::string base, extension;
    std::string bytes;
    // An absolute source names a real file, which is copied with its own stem and extension. Any
    // other source means the bytes come from the object's data, with the first entry of
    // `extensions` as the extension: "*.cfg;*.xml" gives "cfg".
    if (source.is_absolute()) {
        base = SafeFileNameComponent(source.stem().string());
        extension = SafeExtension(source.extension().string());
        if (!ReadSource(source, bytes))
            return false;
    } else {
        std::string preferred;
        if (!object->GetProperty(Attr::PreferredName(), preferred))
            preferred = object->GetName();
        base = SafeFileNameComponent(preferred);
        extension = tokens.empty() ? std::string() : SafeExtension(tokens.front());
        const Blob& data = object->GetData();
        if (data.GetData())
            bytes.assign(data.GetData(), data.GetSize());
    }
    if (base.empty())
        base = "imported";

    fs::path file;
    const int written =
        WriteUnderFreeName(target, {extension.empty() ? base : base + "." + extension}, base, extension, bytes, file);
    if (written < 0)
        wxLogError("Error writing file for %s", object->GetSource().c_str());
    if (written <= 0)
        return false;
    object->SetSource(file.string());
    return true;
}

LibraryCopy CopyIntoLibraryFolder(const IndexedClassPtr& object, const fs::path& file, const std::string& folder,
                                  const fs::path& userDataFolder)
{
    if (!object)
        return LibraryCopy::kFailed;
    // Shared exit for failures once the object is known to be non-null, since the message reads
    // its source.
    const auto fail = [&] {
        wxLogError("Error writing file for %s", object->GetSource().c_str());
        return LibraryCopy::kFailed;
    };
    const std::string safeFolder = SafeFileNameComponent(folder);
    if (safeFolder.empty() || userDataFolder.empty())
        return fail();
    const fs::path target = userDataFolder / "data" / safeFolder;
    boost::system::error_code ec;
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec))
        return fail();
    // A bare file name has an empty parent path; making it absolute first gives SameFolder a real
    // folder to compare.
    const fs::path chosen = fs::absolute(file);
    // A file directly in the target needs no copy and the object is left as it is. A file in a
    // sub-folder of the target does not match and is copied.
    if (SameFolder(chosen.parent_path(), target))
        return LibraryCopy::kInside;

    std::string bytes;
    if (!ReadSource(chosen, bytes))
        return fail();
    const std::string extension = SafeExtension(chosen.extension().string());
    const std::string ownStem = SafeFileNameComponent(chosen.stem().string());
    // The name made from the object's name.
    const std::string name = object->GetName();
    std::string base;
    if (name == chosen.filename().string()) {
        base = ownStem;
    } else {
        base = name;
        const std::string suffix = chosen.extension().string();
        // Drops the file's extension from the object's name so that it is not doubled: "Lens.cfg"
        // with a chosen "x.cfg" gives "Lens". The name must be longer than the suffix, so
        // something is left.
        if (!suffix.empty() && base.size() > suffix.size() &&
            base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
            base.erase(base.size() - suffix.size());
        base = SafeFileNameComponent(base);
    }
    if (base.empty())
        base = ownStem.empty() ? std::string("imported") : ownStem;
    const auto withExtension = [&](const std::string& stem) { return extension.empty() ? stem : stem + "." + extension; };
    // The file's own name is tried first, then the object's name, then numbered forms of the
    // latter. For "/tmp/a.cfg" and an object "Lens" that is "a.cfg", "Lens.cfg", "Lens (1).cfg".
    std::vector<std::string> names;
    if (!ownStem.empty())
        names.push_back(withExtension(ownStem));
    names.push_back(withExtension(base));

    fs::path copy;
    // SetSource refuses a path that another registered object holds. `copy` is set only after a
    // successful write, so a non-empty value means there is a new file to take back.
    if (WriteUnderFreeName(target, names, base, extension, bytes, copy) <= 0 || !object->SetSource(copy.string())) {
        if (!copy.empty())
            fs::remove(copy, ec);
        return fail();
    }
    return LibraryCopy::kCopied;
}

} // namespace Velbrook

// Helpers of the per-type libraries.

#include "config/indexed_class_library.h"

#include <cstdio>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "core/replacement_file.h"
#include "jobs/log_client.h"

namespace fs = boost::filesystem;

namespace Velbrook {
namespace LibraryDetail {

// Commit is reached only after the whole text was written and the descriptor closed without error.
// A failure on the way, returned or thrown, ends in one logged warning and false.
bool ReplaceFileContents(const fs::path& path, const std::string& text)
{
    try {
        ReplacementFile file(path.string());
        const int fd = file.ReleaseFd();
        std::size_t done = 0;
        bool ok = true;
        while (done < text.size()) {
            // A write may take fewer bytes than asked. If 4096 of 10000 bytes are taken, the next
            // round starts at offset 4096 with 5904 left.
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) {
                ok = false;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        // The descriptor is closed after a failed write too, and close is checked because it can
        // report a write error that came late.
        if (::close(fd) != 0)
            ok = false;
        if (ok && file.Commit())
            return true;
        LogLibraryProblem("Library file " + path.string() + " not written", "write failed");
    } catch (const std::exception& e) {
        LogLibraryProblem("Library file " + path.string() + " not written", e.what());
    }
    return false;
}

bool ReadFileContents(const fs::path& path, std::string& text)
{
    boost::system::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    const boost::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > kMaxObjectFileSize) {
        LogLibraryProblem("Library file " + path.string() + " not read", "too large");
        return false;
    }
    std::ifstream in(path.string(), std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The size is checked again after the read, since the file may have grown after its size was
    // taken.
    if (text.size() > kMaxObjectFileSize)
        return false;
    return true;
}

bool FirstElementIs(const std::string& text, const std::string& name)
{
    std::size_t at = text.find("<boost_serialization");
    if (at == std::string::npos)
        return false;
    at = text.find('>', at);
    if (at == std::string::npos)
        return false;
    at = text.find('<', at);
    if (at == std::string::npos || text.compare(at + 1, name.size(), name) != 0)
        return false;
    // The name must end here, or a search for "Ink" would also accept an element "<InkSet>".
    const std::size_t after = at + 1 + name.size();
    return after < text.size() && (text[after] == '>' || text[after] == ' ' || text[after] == '/');
}

bool ReadStream(std::istream& in, std::string& text)
{
    text.clear();
    char buffer[65536];
    // The last, short read fails but still delivers bytes. With 70000 bytes the second read fails
    // with a gcount of 4464, which is kept, and the third finds 0 and ends the loop.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > kMaxObjectFileSize)
            return false;
    }
    return true;
}

void LogLibraryProblem(const std::string& what, const std::string& detail)
{
    VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "%s: %s", what.c_str(), detail.c_str());
}

void MergeItem(IndexedClassBase& found, const IndexedClassBase& item)
{
    for (const auto& attribute : item.GetAttributes()) {
        if (attribute.first == Attr::Name())
            continue;
        // A property that cannot be edited keeps the value it has, but one that is absent from the
        // found object is still copied.
        if (found.GetAttributes().count(attribute.first) && !found.IsEditableProperty(attribute.first))
            continue;
        found.SetProperty(attribute.first, attribute.second);
    }
}

} // namespace LibraryDetail
} // namespace Velbrook

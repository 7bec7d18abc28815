#include "pipeline/feedwell_load.h"

#include <algorithm>
#include <exception>

#include <boost/filesystem/operations.hpp>

#include "core/serialization.h"
#include "jobs/queue_manager.h"
#include "pipeline/feedwell_store.h"

namespace fs = boost::filesystem;

namespace Velbrook {
namespace {

const char* const kReadError = "Error reading Feedwell Folder save file \"%s\"";
const char* const kCheckError = "Error in Feedwell Folder \"%s\":\n\t%s";
const char* const kCheckErrorBare = "Error in Feedwell Folder \"%s\"";
const char* const kAddError = "Error adding Feedwell Folder for \"%s\"";
const char* const kListError = "Error reading Feedwell Folder save folder \"%s\":\n\t%s";

std::string NameText(const QVHFConfig& record)
{
    return SerializationHelper::NarrowPath(record.Name);
}

// The folder with links and ".." resolved as far as it exists, without a
// trailing separator.
fs::path ResolvedFolder(const fs::path& folder)
{
    boost::system::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(folder), ec);
    if (ec)
        p = fs::absolute(folder).lexically_normal();
    while (p.filename() == "." && p.has_parent_path())
        p = p.parent_path();
    return p;
}

} // namespace

std::string FormatHotFolderMessage(const HotFolderMessage& message,
                                   const std::function<std::string(const std::string&)>& translate)
{
    const std::string pattern = translate ? translate(message.format) : message.format;
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            if (next < message.arguments.size())
                out += message.arguments[next];
            ++next;
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

std::vector<fs::path> ListHotFolderFiles(const fs::path& folder, std::vector<HotFolderMessage>* errors)
{
    std::vector<fs::path> files;
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
        return files;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        if (name.size() <= 5 || name[0] == '.' || path.extension() != ".qvhf")
            continue;
        boost::system::error_code statusError;
        if (!fs::is_regular_file(fs::status(path, statusError)) || statusError)
            continue;
        files.push_back(path);
    }
    if (ec && errors)
        errors->push_back({kListError, {folder.string(), ec.message()}});
    std::sort(files.begin(), files.end());
    return files;
}

bool ReadHotFolderFile(const fs::path& file, QVHFConfig& record)
{
    record = QVHFConfig();
    boost::system::error_code ec;
    if (!fs::is_regular_file(fs::status(file, ec)) || ec)
        return false;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size == 0 || size > kMaxHotFolderFileSize)
        return false;
    try {
        if (record.Load(SerializationHelper::WidePath(file.string())))
            return true;
    } catch (const std::exception&) {
    }
    record = QVHFConfig();
    return false;
}

bool CheckHotFolder(QVHFConfig& record, std::string& message)
{
    message.clear();
    try {
        return record.Check(&message, QVHFConfig::AskFunction());
    } catch (const std::exception& e) {
        message = e.what();
        return false;
    }
}

HotFolderLoadResult LoadHotFolders()
{
    HotFolderLoadResult result;
    std::vector<fs::path> files = ListHotFolderFiles(GetHotFolderDir(true), &result.errors);
    if (files.empty() && GetHotFolderDir(false) != GetHotFolderDir(true)) {
        files = ListHotFolderFiles(GetHotFolderDir(false), &result.errors);
        result.fromFallback = !files.empty();
    }
    if (files.empty())
        return result;

    Queue::Manager& manager = Queue::GetManager();
    for (const fs::path& file : files) {
        QVHFConfig record;
        if (!ReadHotFolderFile(file, record)) {
            result.errors.push_back({kReadError, {file.string()}});
            continue;
        }
        if (record.Active) {
            std::string message;
            if (!CheckHotFolder(record, message)) {
                record.Active = false;
                if (message.empty())
                    result.errors.push_back({kCheckErrorBare, {NameText(record)}});
                else
                    result.errors.push_back({kCheckError, {NameText(record), message}});
            }
        }
        std::uint32_t id = 0;
        bool added = false;
        try {
            added = manager.AddHotFolder(id, record, GetHotFolderPrototypeJob());
        } catch (const std::exception&) {
            added = false;
        }
        if (!added) {
            // No watch id: the folder stays out of the store (no entry of
            // another folder may be touched).
            result.errors.push_back({kAddError, {file.string()}});
            continue;
        }
        if (record.Active)
            ++result.active;
        ++result.registered;
        GetHotFolderMap()[id] = record;
        GetHotFolderFiles()[id] = file;
        if (result.fromFallback) {
            std::string error;
            const fs::path target = GetHotFolderFileName(record);
            if (SaveHotFolder(record, target, &error))
                GetHotFolderFiles()[id] = target;
            else
                result.errors.push_back({kHotFolderWriteError, {target.string()}});
        }
    }
    return result;
}

bool FindHotFolderOfInput(const fs::path& input, QVHFConfig& record, fs::path* file)
{
    if (input.empty())
        return false;
    const fs::path folder = ResolvedFolder(fs::absolute(input).parent_path());
    std::vector<fs::path> files = ListHotFolderFiles(GetHotFolderDir(true));
    if (files.empty() && GetHotFolderDir(false) != GetHotFolderDir(true))
        files = ListHotFolderFiles(GetHotFolderDir(false));
    for (const fs::path& candidate : files) {
        QVHFConfig read;
        if (!ReadHotFolderFile(candidate, read) || read.Root.empty())
            continue;
        if (ResolvedFolder(read.Root) == folder) {
            record = read;
            if (file)
                *file = candidate;
            return true;
        }
    }
    return false;
}

bool SameFolder(const fs::path& a, const fs::path& b)
{
    if (a.empty() || b.empty())
        return a.empty() && b.empty();
    return ResolvedFolder(a) == ResolvedFolder(b);
}

} // namespace Velbrook

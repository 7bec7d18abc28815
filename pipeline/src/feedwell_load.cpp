#include "pipeline/feedwell_load.h"

#include <algorithm>
#include <exception>
#include <map>
#include <set>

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
const char* const kRenamed =
    "The Feedwell Folder of \"%s\" has the name \"%s\" of another Feedwell Folder; it is renamed \"%s\"";
// The editor's own messages.
const char* const kNoTemplate = "No template specified";
const char* const kSameInput = "The \"%s\" Feedwell Folder uses the same input directory.";

struct LoadedFile {
    fs::path file;
    QVHFConfig record;
};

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

// The save file of a Name, in the primary save folder.
fs::path OwnFile(const std::wstring& name)
{
    return GetHotFolderDir(true) / HotFolderFileName(name);
}

// Makes the Names of the loaded folders distinct, so that the save file of
// each folder's Name is its own: a folder read from the file of its Name
// keeps it; of the others, in the order of the files, the first keeps its
// Name unless another folder has it or was read from that Name's file.
// Each folder that cannot keep its Name gets "<Name> (<n>)", the smallest
// n from 2 whose Name no loaded folder has and whose save file neither
// exists nor was read; the rename is reported. Files are not touched.
//
// A Name refused for one folder stays refused for every later folder (what
// is taken only grows), and "<Name> (<n>)" texts of different Names never
// meet, so the search for the next folder of a Name goes on from the number
// after the last one given: the whole load tries each number once.
void GiveDistinctNames(std::vector<LoadedFile>& loaded, std::vector<HotFolderMessage>& messages)
{
    // Files are kept as their texts: they are all named the one way (the
    // save folder's path and a file name), and texts compare far faster
    // than paths, element by element.
    std::set<std::wstring> names;   // every Name read
    std::set<std::string> files;    // every file read
    for (const LoadedFile& entry : loaded) {
        names.insert(entry.record.Name);
        files.insert(entry.file.native());
    }
    std::set<std::wstring> kept;
    std::vector<bool> owner(loaded.size(), false);
    for (std::size_t i = 0; i < loaded.size(); ++i)
        if (loaded[i].file == OwnFile(loaded[i].record.Name) && kept.insert(loaded[i].record.Name).second)
            owner[i] = true;
    std::map<std::wstring, unsigned> nextNumber;   // by Name: where its search goes on
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        if (owner[i])
            continue;
        QVHFConfig& record = loaded[i].record;
        const fs::path own = OwnFile(record.Name);
        if (!kept.count(record.Name) && !files.count(own.native())) {
            kept.insert(record.Name);
            continue;
        }
        unsigned& n = nextNumber.emplace(record.Name, 2u).first->second;
        std::wstring name;
        for (;; ++n) {
            name = record.Name + L" (" + std::to_wstring(n) + L")";
            boost::system::error_code ec;
            const fs::path file = OwnFile(name);
            if (!names.count(name) && !kept.count(name) && !files.count(file.native()) &&
                !fs::exists(fs::symlink_status(file, ec)))
                break;
        }
        ++n;
        messages.push_back({kRenamed, {loaded[i].file.string(), NameText(record),
                                       SerializationHelper::NarrowPath(name)}});
        record.Name = name;
        kept.insert(name);
    }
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
    // In the order of their paths: all lie in `folder`, so their texts sort
    // alike, and far faster.
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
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

const QVHFConfig* FindHotFolderOnInput(const fs::path& input, const QVHFConfig* except, bool activeOnly)
{
    if (input.empty())
        return nullptr;
    for (const auto& entry : GetHotFolderMap()) {
        const QVHFConfig& other = entry.second;
        if (&other == except || other.Root.empty() || (activeOnly && !other.Active))
            continue;
        if (SameFolder(other.Root, input))
            return &other;
    }
    return nullptr;
}

bool CheckLoadedHotFolder(QVHFConfig& record, std::string& message)
{
    // The input is checked as a folder, as the editor reads it: a plain
    // file or a device of that name is then missing.
    const fs::path root = record.Root;
    if (!root.empty() && root.string().back() != '/')
        record.Root = root.string() + "/";
    const bool checked = CheckHotFolder(record, message);
    record.Root = root;
    if (!checked)
        return false;
    if (record.Template.GetPath().empty()) {
        message = kNoTemplate;
        return false;
    }
    if (const QVHFConfig* other = FindHotFolderOnInput(record.Root, nullptr, true)) {
        message = FormatHotFolderMessage({kSameInput, {NameText(*other)}});
        return false;
    }
    return true;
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

    // Every file is read first: which folder keeps a Name that several
    // files give depends on all of them.
    std::vector<LoadedFile> loaded;
    for (const fs::path& file : files) {
        LoadedFile entry{file, QVHFConfig()};
        if (ReadHotFolderFile(file, entry.record))
            loaded.push_back(std::move(entry));
        else
            result.errors.push_back({kReadError, {file.string()}});
    }
    GiveDistinctNames(loaded, result.errors);

    Queue::Manager& manager = Queue::GetManager();
    for (LoadedFile& entry : loaded) {
        const fs::path& file = entry.file;
        QVHFConfig& record = entry.record;
        if (record.Active) {
            std::string message;
            if (!CheckLoadedHotFolder(record, message)) {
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

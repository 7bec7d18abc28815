#include "pipeline/feedwell_store.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

#include "core/md5.h"
#include "core/serialization.h"
#include "printjob/print_job.h"

namespace fs = boost::filesystem;

namespace Velbrook {

const char* const kHotFolderWriteError = "Error writing Feedwell Folder save file \"%s\"";

namespace {

const char* const kSaveFolderName = "Feedwell Folders";
const char* const kSaveExtension = ".qvhf";
// A file name of at most 245 bytes leaves room for the replacement file's
// name beside it ("." + name + ".XXXXXX") within the 255 bytes a name may
// hold.
constexpr std::size_t kPlainStemLimit = 240;
// A longer name keeps at most this much of its escaped text, then "%~" and
// 16 hex digits of its digest. Escaping never writes "%~", so no plain
// stem takes that form.
constexpr std::size_t kCutStemLimit = 222;

struct StoreState {
    HotFolderMap folders;
    std::map<std::uint32_t, fs::path> files;
    fs::path userData;
    fs::path olderData;
    bool havePrimary = false;
    bool haveFallback = false;
    fs::path primary;
    fs::path fallback;
};

StoreState& Store()
{
    static StoreState state;
    return state;
}

std::mutex& PrototypeMutex()
{
    static std::mutex mutex;
    return mutex;
}

HotFolderPrototypeFactory& Factory()
{
    static HotFolderPrototypeFactory factory;
    return factory;
}

Queue::JobPtr& Prototype()
{
    static Queue::JobPtr prototype;
    return prototype;
}

void AppendHex(std::string& out, unsigned value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0xF];
}

void EscapeByte(std::string& out, unsigned char byte)
{
    out += '%';
    AppendHex(out, byte, 2);
}

// The name as UTF-8 with "/", "%", control characters (C0, DEL, C1) and a
// leading "." escaped as "%XX" (their bytes); a wide character that is no
// Unicode scalar value becomes "%u" and eight hex digits.
std::string EscapedName(const std::wstring& name)
{
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned long c = static_cast<unsigned long>(static_cast<std::make_unsigned_t<wchar_t>>(name[i]));
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += "%u";
            AppendHex(out, static_cast<unsigned>(c), 8);
        } else if (c < 0x20 || c == 0x7F || c == '/' || c == '%' || (c == '.' && i == 0)) {
            EscapeByte(out, static_cast<unsigned char>(c));
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            const unsigned char b1 = static_cast<unsigned char>(0xC0 | (c >> 6));
            const unsigned char b2 = static_cast<unsigned char>(0x80 | (c & 0x3F));
            if (c < 0xA0) {   // C1 control characters
                EscapeByte(out, b1);
                EscapeByte(out, b2);
            } else {
                out += static_cast<char>(b1);
                out += static_cast<char>(b2);
            }
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The longest prefix of at most `limit` bytes that ends at a character
// boundary (never inside a UTF-8 sequence or a "%" escape).
std::size_t CutPoint(const std::string& text, std::size_t limit)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at + 1;
        const unsigned char b = static_cast<unsigned char>(text[at]);
        if (b == '%')
            next = at + (at + 1 < text.size() && text[at + 1] == 'u' ? 10 : 3);
        else if (b >= 0xF0)
            next = at + 4;
        else if (b >= 0xE0)
            next = at + 3;
        else if (b >= 0xC0)
            next = at + 2;
        if (next > limit)
            break;
        at = next;
    }
    return at;
}

} // namespace

HotFolderMap& GetHotFolderMap()
{
    return Store().folders;
}

std::map<std::uint32_t, fs::path>& GetHotFolderFiles()
{
    return Store().files;
}

void SetHotFolderBaseFolders(const fs::path& userDataFolder, const fs::path& olderDataFolder)
{
    StoreState& s = Store();
    s.userData = userDataFolder;
    s.olderData = olderDataFolder;
    s.havePrimary = s.haveFallback = false;
}

const fs::path& GetHotFolderDir(bool primary)
{
    StoreState& s = Store();
    if (primary) {
        if (!s.havePrimary) {
            s.primary = s.userData / kSaveFolderName;
            boost::system::error_code ec;
            if (!fs::is_directory(s.primary, ec))
                fs::create_directories(s.primary, ec);
            s.havePrimary = true;
        }
        return s.primary;
    }
    if (!s.haveFallback) {
        fs::path older = s.olderData;
        // "…/Tintora/data/" names its folder "data" too.
        while (!older.empty() && (older.filename() == "." || older.filename().empty()))
            older = older.parent_path();
        s.fallback = older.empty() ? s.userData / kSaveFolderName : older.parent_path() / kSaveFolderName;
        s.haveFallback = true;
    }
    return s.fallback;
}

std::string HotFolderFileName(const std::wstring& name)
{
    std::string stem = EscapedName(name);
    if (stem.empty()) {
        // Never ".qvhf" (a hidden file the load skips); a lone "%" is no
        // escape, so no other name gives it.
        stem = "%";
    } else if (stem.size() > kPlainStemLimit) {
        unsigned char digest[MD5::DigestSize];
        MD5::Compute(stem.data(), stem.size(), digest);
        stem.resize(CutPoint(stem, kCutStemLimit));
        stem += "%~";
        stem += MD5::ToHex(digest).substr(0, 16);
    }
    return stem + kSaveExtension;
}

fs::path GetHotFolderFileName(const QVHFConfig& record)
{
    return GetHotFolderDir(true) / HotFolderFileName(record.Name);
}

bool SaveHotFolder(const QVHFConfig& record, const fs::path& file, std::string* error)
{
    bool saved = false;
    try {
        // The archive is written beside the file and renamed over it.
        QVHFConfig copy(record);
        saved = copy.Save(SerializationHelper::WidePath(file.string()), SerializationHelper::kXmlArchive);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved && error) {
        std::string text = kHotFolderWriteError;
        text.replace(text.find("%s"), 2, file.string());
        *error = text;
    }
    return saved;
}

bool SaveHotFolder(const QVHFConfig& record, std::string* error)
{
    return SaveHotFolder(record, GetHotFolderFileName(record), error);
}

bool RemoveHotFolderFile(const fs::path& file)
{
    if (file.empty() || file.parent_path() != GetHotFolderDir(true))
        return false;
    boost::system::error_code ec;
    // Only a file (or a link) is removed: never a folder of that name.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || fs::is_directory(status))
        return false;
    return fs::remove(file, ec) && !ec;
}

QVHFConfig* FindHotFolderByName(const std::wstring& name)
{
    for (auto& entry : Store().folders)
        if (entry.second.Name == name)
            return &entry.second;
    return nullptr;
}

void SetHotFolderPrototypeFactory(HotFolderPrototypeFactory factory)
{
    std::lock_guard<std::mutex> hold(PrototypeMutex());
    Factory() = std::move(factory);
}

const Queue::JobPtr& GetHotFolderPrototypeJob()
{
    std::lock_guard<std::mutex> hold(PrototypeMutex());
    Queue::JobPtr& prototype = Prototype();
    if (!prototype) {
        if (Factory()) {
            prototype = Factory()();
        } else {
            auto job = std::make_shared<PrintJob>();
            job->SetSelf(job);
            prototype = job;
        }
    }
    return prototype;
}

void ResetHotFolderStore()
{
    StoreState& s = Store();
    s.folders.clear();
    s.files.clear();
    s.userData.clear();
    s.olderData.clear();
    s.havePrimary = s.haveFallback = false;
    std::lock_guard<std::mutex> hold(PrototypeMutex());
    Prototype().reset();
}

} // namespace Velbrook

// The saved printer store.
#include "printers/printer_store.h"

#include <mutex>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem.hpp>
#include <boost/serialization/map.hpp>
#include <boost/serialization/utility.hpp>

#include "core/archives.h"
#include "core/serialization_impl.h"
#include "jobs/log_client.h"
#include "printer_info_archive.h"

BOOST_CLASS_VERSION(Velbrook::Printer::Info::Saver, 1)
VELBROOK_SERIALIZATION_INSTANTIATE(Velbrook::Printer::Info::Saver)

namespace Velbrook {
namespace Printer {

namespace fs = boost::filesystem;
using SerializationHelper::NarrowPath;
using SerializationHelper::WidePath;

namespace {

// Held just to copy the hook in or out, not while a callback runs.
std::mutex g_hookLock;
Info::Saver::Hook g_hook;

const char kStoreName[] = "PrinterInfo";

// Moves a store file that could not be read out of the way of the next
// save: "PrinterInfo.unreadable-<time>[-n]". False when it stays in place.
bool MoveAside(const std::wstring& damaged)
{
    // A file that no longer exists counts as success, since there is nothing left for a save to
    // overwrite.
    const fs::path from(NarrowPath(damaged));
    boost::system::error_code ec;
    if (!fs::exists(from, ec))
        return true;   // gone already: nothing to keep
    // This ISO form has no colons, which Windows does not allow in file names.
    const std::string stamp =
        boost::posix_time::to_iso_string(boost::posix_time::second_clock::universal_time());
    // The first try has no number, then "-1" to "-99" follow for files set aside within the same
    // second. A failed rename ends the search.
    for (int n = 0; n < 100; ++n) {
        fs::path to = from;
        to += ".unreadable-" + stamp + (n ? "-" + std::to_string(n) : std::string());
        if (fs::exists(to, ec))
            continue;
        fs::rename(from, to, ec);
        if (ec)
            break;
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING, "The printer store %s could not be read; it was kept as %s",
               from.string().c_str(), to.string().c_str());
        return true;
    }
    VLFError(nullptr, "The printer store %s could not be read and could not be moved aside; it is not overwritten",
             from.string().c_str());
    return false;
}

// The folder text without one trailing separator.
std::wstring TrimFolder(std::wstring folder)
{
    // One separator is removed, so "data/" becomes "data" and a text without one is unchanged.
    if (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\'))
        folder.pop_back();
    return folder;
}

// Whether a last-access time can be written back: the date-time library
// saves the years 1400 to 9999 only and throws for a time beyond them,
// which a file's day and duration may give (the duration alone may span
// tens of thousands of years).
bool IsWritableTime(const boost::posix_time::ptime& time)
{
    static const boost::posix_time::ptime first(boost::date_time::min_date_time);
    static const boost::posix_time::ptime last(boost::date_time::max_date_time);
    // Special values such as "not a date-time" are writable too, which is what makes the cleared
    // value below acceptable.
    return time.is_special() || (time >= first && time <= last);
}

// Clears the last-access times of a loaded table that could not be saved
// again (logged, naming the printers): the printers are kept, their time
// becomes unknown.
void ClearUnwritableTimes(Info::Saver::Table& table, const std::wstring& path)
{
    std::size_t cleared = 0;
    std::string names;
    for (auto& entry : table) {
        if (IsWritableTime(entry.second.GetLastAccessed()))
            continue;
        entry.second.SetLastAccessed(boost::posix_time::ptime());
        // The log names at most five printers, each ID cut to 80 characters. Seven cleared times
        // give five names and "and 2 more".
        if (++cleared <= 5)
            names += (cleared > 1 ? ", \"" : "\"") + entry.first.substr(0, 80) + "\"";
    }
    if (cleared == 0)
        return;
    if (cleared > 5)
        names += " and " + std::to_string(cleared - 5) + " more";
    VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING,
           "The printer store %s gives %zu printer(s) a last-access time outside the years 1400 to 9999 "
           "(%s); the time was cleared",
           NarrowPath(path).c_str(), cleared, names.c_str());
}

void RunDiscoverSaved()
{
    // Works on a copy, so the callback runs without the hook lock and may itself read or replace
    // the hook.
    const Info::Saver::Hook hook = Info::Saver::GetHook();
    if (hook.DiscoverSaved)
        hook.DiscoverSaved();
}

} // namespace

// --- Saver ------------------------------------------------------------------

Info::Saver::Saver() : SerializationHelper::Mixin<Saver>(kStoreName) {}

Info::Saver& Info::Saver::Get()
{
    static Saver* store = new Saver();   // lives until exit, used by exit-time saves
    return *store;
}

// One lock for both the store's tables and the live list. It is created on first use and not
// destroyed, so saves at exit can still take it.
std::shared_mutex& Info::Saver::ListLock()
{
    static std::shared_mutex* lock = new std::shared_mutex();
    return *lock;
}

void Info::Saver::SetHook(Hook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

Info::Saver::Hook Info::Saver::GetHook()
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    return g_hook;
}

// Clears every table and both paths, so a path needed afterwards has to be set again.
void Info::Saver::Reset()
{
    m_supportedTypes.clear();
    m_path.clear();
    m_damaged.clear();
    m_saved.clear();
    m_imported.clear();
    m_builtIn.clear();
}

template <class Archive>
void Info::Saver::serialize(Archive& ar, const unsigned int version)
{
    SerializationHelper::RefuseNewerVersion<Archive>(version, kClassVersion);
    // The saved table is all that goes into the file; supported types, imported and built-in
    // printers live in memory alone.
    ar& boost::serialization::make_nvp("Info", m_saved);
}

// After a failed read neither of the later steps runs, and the caller decides what to do with the
// file.
bool Info::Saver::Load(const std::wstring& path, SerializationHelper::ArchiveType* kind)
{
    if (!LoadAs(path, kind))
        return false;
    ClearUnwritableTimes(m_saved, path);
    AfterLoad();
    return true;
}

bool Info::Saver::Load(const std::string& path, SerializationHelper::ArchiveType* kind)
{
    return Load(WidePath(path), kind);
}

// Tidies the tables after a load: joins imported printers, makes each key match its entry's ID,
// then drops duplicates that differ by a colon in the name.
void Info::Saver::AfterLoad()
{
    // Imported printers with an identity join the saved ones.
    for (auto it = m_imported.begin(); it != m_imported.end();) {
        const std::string id = it->second.GetIDText();
        // Without an ID there is no key to save it under, so the entry stays in the imported
        // table.
        if (id.empty()) {
            ++it;
            continue;
        }
        // An imported entry replaces the fields of a saved one with the same ID, but the saved
        // sort index stays if it was set.
        m_saved[id] = it->second;
        it = m_imported.erase(it);
    }
    // Keys are collected first, because erasing and inserting during the walk would disturb it.
    std::vector<std::string> rekey, colon;
    for (const auto& entry : m_saved) {
        if (entry.first != entry.second.GetIDText())
            rekey.push_back(entry.first);
        if (entry.second.GetName().find(':') != std::string::npos)
            colon.push_back(entry.first);
    }
    for (const std::string& key : rekey) {
        auto it = m_saved.find(key);
        if (it == m_saved.end())
            continue;
        // Copied before the erase, which destroys the original.
        const InfoBase entry = it->second;
        m_saved.erase(it);
        m_saved[entry.GetIDText()] = entry;
    }
    for (const std::string& key : colon) {
        auto it = m_saved.find(key);
        // The re-keying above may have moved or replaced an entry, so a collected key can be gone
        // by now.
        if (it == m_saved.end())
            continue;
        std::string name = it->second.GetName();
        // For "P1:" this gives "P1"; if another printer with the same connection type has that
        // name, the entry with the colon is dropped.
        name.pop_back();
        const int32_t type = it->second.GetConnectionTypeValue();
        for (const auto& other : m_saved)
            if (other.first != key && other.second.GetConnectionTypeValue() == type && other.second.GetName() == name) {
                m_saved.erase(it);
                // The iterator is no longer valid after the erase, so the search must end here.
                break;
            }
    }
}

// --- The store operations of Info -------------------------------------------

void Info::SetSupportedTypes(const std::set<std::string>& types)
{
    std::unique_lock<std::shared_mutex> hold(Saver::ListLock());
    Saver::Get().SupportedTypes() = types;
}

void Info::AddFilePrinter(const std::string& id, const std::string& name, const std::string& type,
                          int32_t sortIndex)
{
    InfoBase entry(name, id, type, File, sortIndex);
    entry.SetSupported(true);
    entry.SetPresent(true);   // stamps LastAccessed
    std::unique_lock<std::shared_mutex> hold(Saver::ListLock());
    Saver::Table& builtIn = Saver::Get().BuiltIn();
    // Erased first because emplace would not replace an existing entry, and assigning to it would
    // keep the old sort index.
    builtIn.erase(id);
    builtIn.emplace(id, entry);
}

// False also covers a folder without a store, as on a first run. The path is set by then, so
// SaveList can create the file.
bool Info::OpenList(const std::wstring& folderText)
{
    const fs::path folder(NarrowPath(TrimFolder(folderText)));
    if (!fs::is_directory(folder) && !fs::create_directories(folder))
        return false;
    const fs::path path = folder / kStoreName;
    bool hasSaved = false;
    {
        std::unique_lock<std::shared_mutex> hold(Saver::ListLock());
        Saver& store = Saver::Get();
        store.SetPath(WidePath(path.string()));
        boost::system::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return false;
        if (!store.Load(WidePath(path.string()))) {
            // Remembered so that SaveList moves the unreadable file aside before it writes to the
            // same path.
            store.SetDamagedPath(WidePath(path.string()));
            VLFError(nullptr, "The printer store %s could not be read; the saved printers were not loaded",
                     path.string().c_str());
            return false;
        }
        hasSaved = !store.Saved().empty();
    }
    // Runs after the list lock is released, so the back-ends' discovery does not execute under it.
    if (hasSaved)
        RunDiscoverSaved();
    return true;
}

// Collects printers from a store in another folder into the imported table. File printers are left
// out. Discovery runs if asked for, even when nothing was imported.
bool Info::ImportList(const std::wstring& folderText, bool rediscover)
{
    const fs::path folder(NarrowPath(TrimFolder(folderText)));
    bool result = false;
    boost::system::error_code ec;
    if (fs::is_directory(folder, ec)) {
        std::unique_lock<std::shared_mutex> hold(Saver::ListLock());
        Saver& store = Saver::Get();
        const fs::path path = folder / kStoreName;
        // Kept and put back at the end; otherwise the next SaveList would write into the imported
        // folder.
        const std::wstring ownPath = store.GetPath();
        store.SetPath(WidePath(path.string()));
        if (fs::is_regular_file(path, ec)) {
            if (store.Load(WidePath(path.string()))) {
                for (const auto& entry : store.Saved())
                    if (entry.second.GetConnectionTypeValue() != File) {
                        store.Imported().erase(entry.first);
                        store.Imported().emplace(entry.first, entry.second);
                    }
                result = true;
            } else {
                VLFError(nullptr, "The older printer store %s could not be read", path.string().c_str());
            }
        }
        // The load used the saved table as working space. Emptying it leaves the imported table as
        // the sole carrier of the result.
        store.Saved().clear();
        store.SetPath(ownPath);
    }
    if (rediscover)
        RunDiscoverSaved();
    return result;
}

// Brings the saved table up to date from the live list, then writes it. Both happen under one
// exclusive lock, so the list cannot change in between.
bool Info::SaveList()
{
    std::unique_lock<std::shared_mutex> hold(Saver::ListLock());
    Saver& store = Saver::Get();
    const Saver::Hook hook = Saver::GetHook();
    // With no live list yet, the saved table is written as it stands. Saved printers that the live
    // list lacks are kept too.
    if (const InfoMap* live = hook.LiveList ? hook.LiveList() : nullptr) {
        Saver::Table& saved = store.Saved();
        for (const auto& entry : *live) {
            if (!entry.second)
                continue;
            const int32_t type = entry.second->GetConnectionTypeValue();
            // USB, Ethernet and file printers are saved, except file printers of type "PBM". Those
            // and entries with an invalid connection are also removed if an earlier save held
            // them.
            const bool keep = type == USB || type == kEthernet || (type == File && entry.second->GetTypeName() != "PBM");
            if (keep)
                saved[entry.first] = *entry.second;
            else
                saved.erase(entry.first);
        }
    }
    // No path means OpenList has not set one; the table in memory is updated all the same.
    if (store.GetPath().empty())
        return false;
    if (!store.GetDamagedPath().empty()) {
        // If the unreadable file cannot be moved, saving stops here and its content stays
        // untouched. The mark remains, so the next save tries again.
        if (!MoveAside(store.GetDamagedPath()))
            return false;
        store.SetDamagedPath(std::wstring());
    }
    if (store.Save(store.GetPath(), SerializationHelper::kXmlArchive))
        return true;
    VLFError(nullptr, "The printer store %s could not be written; the changes of the printer list were not saved",
             NarrowPath(store.GetPath()).c_str());
    return false;
}

} // namespace Printer
} // namespace Velbrook

#pragma once
// The saved printer store: the file "PrinterInfo" of the user's settings
// folder (an archive of any of the three kinds; always saved as XML) with
// the printers the program remembers, plus three tables kept in memory only:
// the printers imported from an older settings folder, the built-in
// print-to-file printers and the supported printer types.
//
// Threads: the tables are guarded by the printer list's lock
// (Info::Saver::ListLock): changes are made with it held exclusively,
// reads with it held shared. Info::OpenList and Info::ImportList release it
// before they ask the back-ends for the saved printers (through the hook).
// Errors: a store file that cannot be read leaves the tables as they were;
// the file is kept, and moved aside (logged) before the next save, which
// writes a new file beside it and renames it into place. A loaded
// last-access time that could not be saved again (outside the years 1400 to
// 9999) is cleared, with a log line. A save that fails is logged and
// leaves the file as it was.

#include <functional>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>

#include "core/serialization.h"
#include "printers/printer_info.h"

namespace Velbrook {
namespace Printer {

class Info::Saver : public SerializationHelper::Mixin<Info::Saver> {
public:
    static constexpr unsigned int kClassVersion = 1;
    using Table = std::map<std::string, InfoBase>;

    // What the store asks of the printer list and the back-ends. Empty
    // functions do nothing.
    struct Hook {
        // Has the back-end classes build their back-ends for the saved
        // printers (discovery at level 0). Called without the list lock.
        std::function<void()> DiscoverSaved;
        // The live printer list; null when there is none. Called with the
        // list lock held exclusively.
        std::function<const InfoMap*()> LiveList;
    };

    // The process-wide store, created on first use.
    static Saver& Get();
    // The printer list's lock, which also guards the store's tables.
    static std::shared_mutex& ListLock();
    static void SetHook(Hook hook);
    static Hook GetHook();

    Saver();
    Saver(const Saver&) = default;
    Saver& operator=(const Saver&) = default;
    Saver(Saver&&) = default;
    Saver& operator=(Saver&&) = default;

    // Loads the file (kind detected); on success the imported entries move
    // in and the keys are tidied (AfterLoad). Loading replaces the saved
    // table only when the whole file was read.
    bool Load(const std::wstring& path, SerializationHelper::ArchiveType* kind = nullptr) override;
    bool Load(const std::string& path, SerializationHelper::ArchiveType* kind = nullptr) override;
    // Re-keys entries by ID and drops "P:" duplicates of a printer "P".
    void AfterLoad();

    // The tables; read and change them under ListLock.
    Table& Saved() { return m_saved; }
    Table& Imported() { return m_imported; }
    Table& BuiltIn() { return m_builtIn; }
    std::set<std::string>& SupportedTypes() { return m_supportedTypes; }
    const std::wstring& GetPath() const { return m_path; }
    void SetPath(const std::wstring& path) { m_path = path; }
    // A store file that could not be read and must not be overwritten;
    // empty when there is none.
    const std::wstring& GetDamagedPath() const { return m_damaged; }
    void SetDamagedPath(const std::wstring& path) { m_damaged = path; }
    // Forgets every table and path (tests).
    void Reset();

    template <class Archive> void serialize(Archive& ar, const unsigned int version);

private:
    std::set<std::string> m_supportedTypes;
    std::wstring m_path;
    std::wstring m_damaged;
    Table m_saved;
    Table m_imported;
    Table m_builtIn;
};

} // namespace Printer
} // namespace Velbrook

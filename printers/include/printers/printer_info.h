#pragma once
// One printer entry: a printer found on the network or on USB, entered by
// address, or a built-in print-to-file printer.
//
// InfoBase is the stored record (the store keeps maps of them, see
// printers/printer_store.h); Info adds an instance number and the entry's
// output back-end. The printer list hands out Info objects through shared
// pointers, so one entry is read and changed by several threads at once:
// every accessor takes the entry's own shared/exclusive lock for its own
// duration. Operations on two entries (assignment, UpdateFrom,
// ApplyUserEdits, comparison) copy the source under its lock first and
// only then lock the destination, so two threads updating two entries from
// each other never wait on each other.
// Errors: loading a record with an unknown connection-type text or a
// damaged date-time throws the archive's error (the whole load fails).

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <shared_mutex>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

#include "core/registered_string.h"
#include "jobsettings/printer_directory.h"
#include "printers/model_table.h"
#include "printjob/zentro_printer.h"

namespace Velbrook {
namespace Messaging { class Receiver; }
namespace Printer {

class InkSet;

// How a printer is reached. Archived as its text.
enum ConnectionType : int32_t { File = 0, USB = 1, kEthernet = 2, Invalid = 3 };

// "File", "USB", "kEthernet", "Invalid"; null for other values.
const char* ConnectionTypeText(int32_t type);
// One of the four texts, or a decimal number from 0 to 3; false otherwise.
bool ParseConnectionType(const std::string& text, int32_t& type);

class InfoBase {
public:
    static constexpr unsigned int kClassVersion = 7;

    InfoBase();
    // Enabled, not supported, type not from hardware, not present; the model
    // fields derived from the type.
    InfoBase(const std::string& name, const std::string& id, const std::string& type, int32_t connectionType,
             int32_t sortIndex);
    InfoBase(const InfoBase& other);
    // Takes the fields of an entry no other thread can see (a temporary).
    InfoBase(InfoBase&& other) noexcept : m_f(std::move(other.m_f)) {}
    // Copies every field but SortIndex (taken only into -1); Present becomes
    // the source's, or true for a print-to-file entry.
    InfoBase& operator=(const InfoBase& other);
    virtual ~InfoBase();

    // Name, ID, Type, Enabled, Supported, NickName, Platen, ConnectionType,
    // Connection and the ink set's name.
    bool operator==(const InfoBase& other) const;
    bool operator!=(const InfoBase& other) const { return !(*this == other); }

    // Accessors, each under the entry's lock.
    std::string GetName() const;
    std::string GetIDText() const;
    std::string GetTypeName() const;        // the model type name ("KT40", "Zu 7400", ...)
    bool IsTypeFromHardware() const;
    std::string GetModelKey() const;
    RegisteredStringA GetPrinterType() const;   // "Zentro", "KVX" or empty
    std::string GetNickName() const;
    bool IsNickNameFromUser() const;
    bool IsEnabled() const;
    void SetEnabled(bool enabled);
    bool IsSupported() const;
    void SetSupported(bool supported);
    std::string GetPlaten() const;
    void SetPlaten(const std::string& platen);
    int32_t GetConnectionTypeValue() const;
    std::string GetConnection() const;
    void SetConnection(int32_t type, const std::string& connection);
    int32_t GetSortIndex() const;
    void SetSortIndex(int32_t index);
    std::string GetInkSetName() const;
    bool IsPresent() const;
    // True also stamps LastAccessed with the current UTC time (whole seconds).
    void SetPresent(bool present);
    boost::posix_time::ptime GetLastAccessed() const;
    void SetLastAccessed(const boost::posix_time::ptime& time);
    // Sets NickName (NickNameFromUser untouched).
    void SetNickName(const std::string& nickName);
    // NickName follows when it equalled the old Name.
    void SetName(const std::string& name);
    void SetID(const std::string& id);
    // Only while Type is empty or the entry is a USB printer: replaces Type
    // and re-derives the model fields; false (nothing changed) otherwise.
    bool SetType(const std::string& type, bool fromHardware);
    // Binds the ink set (and its name; empty for null).
    void SetInkSet(const std::shared_ptr<InkSet>& inkSet);
    // The bound ink set, looked up by name in the ink-set library when not
    // bound yet; null when there is none.
    std::shared_ptr<InkSet> GetInkSet();

    // Re-derives ModelKey, PrinterType and an empty Platen from Type through
    // the built-in model table (a Type no model knows, on a connected
    // printer, is matched against the models' name patterns). Takes the lock.
    void UpdateModelFields();
    // Rewrites old identity forms: USB device-path IDs to
    // "USB:<Name>@<instance>", bare network IDs to "MAC:<ID>". Takes the lock.
    void UpgradeID();

    template <class Archive> void serialize(Archive& ar, const unsigned int version);

protected:
    // The fields, copied as one value.
    struct Fields {
        std::string Name;
        std::string ID;
        std::string Type;
        bool TypeIsFromHardware = false;
        std::string ModelKey;
        RegisteredStringA PrinterType;
        bool Enabled = false;
        bool Supported = false;
        std::string NickName;
        bool NickNameFromUser = false;
        std::string Platen;
        int32_t ConnectionType = Invalid;
        std::string Connection;
        int32_t SortIndex = -1;
        std::shared_ptr<InkSet> InkSetObject;
        std::string InkSetName;
        bool Present = false;
        boost::posix_time::ptime LastAccessed;
    };
    Fields Copy() const;
    static Fields Copy(const InfoBase& entry) { return entry.Copy(); }
    // Both need the exclusive lock held.
    static void UpdateModelFieldsLocked(Fields& f);
    static void UpgradeIDLocked(Fields& f);

    mutable std::shared_mutex m_lock;
    Fields m_f;
};

class Info : public InfoBase, public PrinterDirectory::Entry {
public:
    using BackEndPtr = std::shared_ptr<Zentro::ZentroPrinter>;

    // An entry of nothing: Name "invalid", a new instance number.
    Info();
    // An entry built from a back-end: its ID, name (the ID when it has
    // none), type and connection; a new instance number.
    explicit Info(const BackEndPtr& backEnd);
    // A copy of the base record with a new instance number and no back-end.
    explicit Info(const InfoBase& base);
    Info(const Info& other);
    Info& operator=(const Info& other);
    ~Info() override;

    // PrinterDirectory::Entry. GetType answers the back-end type ("Zentro",
    // "KVX"); the model type name is GetTypeName.
    std::string GetID() const override { return GetIDText(); }
    std::string GetName() const override { return InfoBase::GetName(); }
    std::string GetNickName() const override { return InfoBase::GetNickName(); }
    std::string GetType() const override { return GetPrinterType().str(); }
    std::string GetTypeName() const override { return InfoBase::GetTypeName(); }
    int32_t GetConnectionType() const override { return GetConnectionTypeValue(); }

    int32_t GetInstance() const;
    void SetInstance(int32_t instance);
    BackEndPtr GetPrinter() const;
    void SetPrinter(const BackEndPtr& backEnd);

    // Takes over what a newer view of the same printer reports (names, type,
    // supported flag, connection, ID); user choices stay. A type that did
    // not come from the hardware stays, with its supported flag and still
    // the operator's, while the newer view reports no type or the same one.
    void UpdateFrom(const InfoBase& src);
    // Takes over what the user edited in a copy of this entry (nickname,
    // type, platen, ink set, enabled); a changed type brings the copy's
    // supported flag and its own model fields.
    void ApplyUserEdits(const InfoBase& src);

    // The model table that GetModelInfo reads (process-wide, replaced whole).
    static void SetModels(const ModelTable& models);
    static std::shared_ptr<const ModelTable> GetModels();
    // The model whose type name equals this entry's Type (first in table
    // order); null when no table is set or no model matches.
    std::shared_ptr<const ZentroModelInfo> GetModelInfo() const;

    // The next instance number (process-wide, from 1).
    static int32_t NextInstance();

    // The saved printer store (printers/printer_store.h).
    class Saver;
    // The printer types this program supports (the models' hardware names).
    static void SetSupportedTypes(const std::set<std::string>& types);
    // Registers a built-in print-to-file printer (supported, present).
    static void AddFilePrinter(const std::string& id, const std::string& name, const std::string& type,
                               int32_t sortIndex);
    // Loads the store file "PrinterInfo" of the settings folder (created
    // when missing); false when there is no file or it cannot be read (a
    // file that cannot be read is kept and moved aside before the next save).
    static bool OpenList(const std::wstring& folder);
    // Takes over the network and USB printers of an older settings folder.
    static bool ImportList(const std::wstring& folder, bool rediscover);
    // Writes the printer list into the store file (always XML).
    static bool SaveList();

    // --- The printer list (printers/printer_list.h) ----------------------
    // Entries by key (their IDs when they were put in).
    using Map = std::map<std::string, std::shared_ptr<Info>>;
    // Owns the discovery thread and sends the printer-list message.
    class Getter;

    // A snapshot of the list (a new map holding the shared entries). The
    // first call builds the list and starts the discovery thread; a level
    // other than 0 waits for a discovery pass of that level first.
    static Map GetList(int level);
    // GetList(0), and registers the receiver for every later printer-list
    // message (mask 1).
    static Map Subscribe(const std::shared_ptr<Messaging::Receiver>& receiver);
    // For every key of the source: the destination's entry takes over from
    // the source's (UpdateFrom with `add`, else ApplyUserEdits); missing
    // keys are added (the shared entry) only with `add`.
    static void MergeLists(const Map& source, Map& destination, bool add);
    // A deep copy to edit: new entries with negated instance numbers and
    // the same back-ends.
    static std::shared_ptr<Map> CopyList(const Map& source);
    // The user's edits of a copy, for the entries still listed; then a
    // level-0 pass.
    static void ApplyChanges(const Map& edited);
    // Puts the entry into the list under its ID; then a level-0 pass. An
    // entry that replaces another of the same ID first takes the listed
    // one's operator-side fields (NickName, Platen, ink set, Enabled).
    static void AddToList(const std::shared_ptr<Info>& entry);
    // Removes the keys from the list, the store's tables and the back-end
    // registries.
    static void RemovePrinters(const std::set<std::string>& keys);
    // The listed network printer at `address`, else one found by asking
    // that address (added to the list when `add`); null when none answers.
    static std::shared_ptr<Info> FindOrAddByAddress(const std::string& address, const std::string& type, bool add);
    // Stops the discovery thread (waiters woken, thread joined) and forgets
    // the list and its Getter: at exit, and between tests.
    static void CloseList();

private:
    int32_t m_instance = 0;
    BackEndPtr m_backEnd;
};

using InfoPtr = std::shared_ptr<Info>;
// A printer list: entries by key (their IDs).
using InfoMap = std::map<std::string, InfoPtr>;

} // namespace Printer
} // namespace Velbrook

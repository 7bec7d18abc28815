// The printer entry.
#include "printers/printer_info.h"

#include <cstdlib>
#include <mutex>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "config/inkset.h"

namespace Velbrook {
namespace Printer {

namespace {

// Indexed by the connection type value, so the order must match File to Invalid. These exact words
// are also what the archive stores and what ParseConnectionType compares against; changing one
// would leave saved entries unreadable.
const char* const kConnectionTexts[] = {"File", "USB", "kEthernet", "Invalid"};

// Searching backwards from position 0 can match at the start of the text alone, so the rest of a
// long text is not scanned.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

boost::posix_time::ptime NowSeconds()
{
    const auto now = boost::posix_time::second_clock::universal_time();
    return now;
}

// What a model type name stands for.
struct TypeRow {
    std::string modelKey;
    RegisteredStringA printerType;
    std::string defaultPlaten;
};

// Hardware names of the built-in models to their model key, back-end type
// and default platen; a later model overwrites an earlier one.
const std::map<std::string, TypeRow>& TypeTable()
{
    // Built on the first call, under the language's guard for local statics, and not changed
    // afterwards, so callers may keep references and iterators into it without a lock.
    static const std::map<std::string, TypeRow> table = [] {
        std::map<std::string, TypeRow> t;
        for (const auto& entry : BuiltInModels()) {
            const ZentroModelInfo& m = entry.second;
            std::string platen;
            // With no platen flagged as default the name stays empty; with several flagged, the
            // last one wins.
            for (const auto& p : m.GetPlatens())
                if (p.Default)
                    platen = p.Name;
            for (const auto& name : m.GetHardwareNames())
                t[name] = TypeRow{m.GetModelKey(), m.GetPrinterType(), platen};
        }
        return t;
    }();
    return table;
}

// Guards the pointer g_models, not the table behind it: a published table is const and is replaced
// as a whole.
std::mutex g_modelsLock;
std::shared_ptr<const ModelTable> g_models;
// Last instance number handed out. It is atomic because entries may be constructed on several
// threads at once.
std::atomic<int32_t> g_instance{0};

} // namespace

// Gives null for a value outside the four types, so a caller must test the result before making a
// string of it.
const char* ConnectionTypeText(int32_t type)
{
    return type >= File && type <= Invalid ? kConnectionTexts[type] : nullptr;
}

// Accepts the stored word or a number: "USB" and "1" both give USB, while "7" and "1x" are
// refused. On failure the output is left as it was.
bool ParseConnectionType(const std::string& text, int32_t& type)
{
    for (int32_t i = File; i <= Invalid; ++i)
        if (text == kConnectionTexts[i]) {
            type = i;
            return true;
        }
    // A decimal number, as far as it is one of the four values: any other
    // value could never be saved again.
    if (text.empty() || text.size() > 11)
        return false;
    char* end = nullptr;
    // Eleven characters are enough for any 32-bit number with its sign. A longer value such as
    // "99999999999" either fits in long or is clamped to its limit, and the range test below
    // refuses it in both cases.
    const long value = std::strtol(text.c_str(), &end, 10);
    // The end pointer must reach the end of the text, which rejects trailing characters and
    // embedded zero bytes.
    if (end != text.c_str() + text.size() || value < File || value > Invalid)
        return false;
    type = static_cast<int32_t>(value);
    return true;
}

// --- InfoBase -----------------------------------------------------------------

InfoBase::InfoBase() = default;

// Model fields are derived last because they depend on the type and the connection type. No lock
// is needed while the object is still under construction.
InfoBase::InfoBase(const std::string& name, const std::string& id, const std::string& type, int32_t connectionType,
                   int32_t sortIndex)
{
    m_f.Name = name;
    m_f.ID = id;
    m_f.Type = type;
    m_f.ConnectionType = connectionType;
    m_f.SortIndex = sortIndex;
    m_f.Enabled = true;
    UpdateModelFieldsLocked(m_f);
}

// The new object gets its own mutex; just the fields are taken over, by way of the assignment
// operator.
InfoBase::InfoBase(const InfoBase& other) : InfoBase() { *this = other; }

InfoBase::~InfoBase() = default;

// Hands out a consistent snapshot of all fields. Methods that involve two entries work from such a
// copy, so they need not hold two entry locks together.
InfoBase::Fields InfoBase::Copy() const
{
    std::shared_lock<std::shared_mutex> hold(m_lock);
    return m_f;
}

InfoBase& InfoBase::operator=(const InfoBase& other)
{
    if (this == &other)
        return *this;
    // The source is copied and its lock released before this entry's lock is taken. Two threads
    // running a = b and b = a therefore cannot block each other.
    const Fields src = other.Copy();
    std::unique_lock<std::shared_mutex> hold(m_lock);
    const int32_t sortIndex = m_f.SortIndex;
    m_f = src;   // the registered type is re-interned when the registries differ
    // A sort index that is already set survives assignment; -1 counts as not set. Assigning a
    // source with index 7 to an entry with index 2 leaves 2, but an entry with -1 becomes 7.
    m_f.SortIndex = sortIndex == -1 ? src.SortIndex : sortIndex;
    // File printers have no device that could be missing, so they count as present whatever the
    // source says.
    m_f.Present = src.Present || src.ConnectionType == File;
    // A copied model key is taken as it is; the lookup runs when the source had none.
    if (m_f.ModelKey.empty())
        UpdateModelFieldsLocked(m_f);
    return *this;
}

// Compares identity and settings. Sort index, presence, last access, the derived model fields and
// the two origin flags are left out, so entries that differ in those alone are equal.
bool InfoBase::operator==(const InfoBase& other) const
{
    if (this == &other)
        return true;
    const Fields b = other.Copy();
    const Fields a = Copy();
    return a.Name == b.Name && a.ID == b.ID && a.Type == b.Type && a.Enabled == b.Enabled &&
           a.Supported == b.Supported && a.NickName == b.NickName && a.Platen == b.Platen &&
           a.ConnectionType == b.ConnectionType && a.Connection == b.Connection && a.InkSetName == b.InkSetName;
}

#define VELBROOK_GET(type, name, field)                                                                      \
    type InfoBase::name() const                                                                              \
    {                                                                                                        \
        std::shared_lock<std::shared_mutex> hold(m_lock);                                                    \
        return m_f.field;                                                                                    \
    }
// The getters return copies because a reference would outlive the lock. Two getter calls in a row
// may see different states; use Copy where fields must agree.
VELBROOK_GET(std::string, GetName, Name)
VELBROOK_GET(std::string, GetIDText, ID)
VELBROOK_GET(std::string, GetTypeName, Type)
VELBROOK_GET(bool, IsTypeFromHardware, TypeIsFromHardware)
VELBROOK_GET(std::string, GetModelKey, ModelKey)
VELBROOK_GET(RegisteredStringA, GetPrinterType, PrinterType)
VELBROOK_GET(std::string, GetNickName, NickName)
VELBROOK_GET(bool, IsNickNameFromUser, NickNameFromUser)
VELBROOK_GET(bool, IsEnabled, Enabled)
VELBROOK_GET(bool, IsSupported, Supported)
VELBROOK_GET(std::string, GetPlaten, Platen)
VELBROOK_GET(int32_t, GetConnectionTypeValue, ConnectionType)
VELBROOK_GET(std::string, GetConnection, Connection)
VELBROOK_GET(int32_t, GetSortIndex, SortIndex)
VELBROOK_GET(std::string, GetInkSetName, InkSetName)
VELBROOK_GET(bool, IsPresent, Present)
VELBROOK_GET(boost::posix_time::ptime, GetLastAccessed, LastAccessed)
#undef VELBROOK_GET

void InfoBase::SetEnabled(bool enabled)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.Enabled = enabled;
}

void InfoBase::SetSupported(bool supported)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.Supported = supported;
}

void InfoBase::SetPlaten(const std::string& platen)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.Platen = platen;
}

void InfoBase::SetConnection(int32_t type, const std::string& connection)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.ConnectionType = type;
    m_f.Connection = connection;
}

void InfoBase::SetSortIndex(int32_t index)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.SortIndex = index;
}

// Marking a printer present also stamps the access time under the same lock. Marking it absent
// keeps the old stamp, which then tells when it was last seen.
void InfoBase::SetPresent(bool present)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.Present = present;
    if (present)
        m_f.LastAccessed = NowSeconds();
}

void InfoBase::SetLastAccessed(const boost::posix_time::ptime& time)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.LastAccessed = time;
}

void InfoBase::SetNickName(const std::string& nickName)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.NickName = nickName;
}

void InfoBase::SetName(const std::string& name)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    // A nickname equal to the name follows a rename: "A"/"A" becomes "B"/"B", while nickname "Lab"
    // stays. The test must come before the name is overwritten.
    if (m_f.NickName == m_f.Name)
        m_f.NickName = name;
    m_f.Name = name;
}

void InfoBase::SetID(const std::string& id)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.ID = id;
}

// A type can be set while none is known, or at any time on a USB printer. Otherwise the call
// changes nothing and returns false.
bool InfoBase::SetType(const std::string& type, bool fromHardware)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    if (!m_f.Type.empty() && m_f.ConnectionType != USB)
        return false;
    m_f.Type = type;
    m_f.TypeIsFromHardware = fromHardware;
    UpdateModelFieldsLocked(m_f);
    return true;
}

void InfoBase::SetInkSet(const std::shared_ptr<InkSet>& inkSet)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.InkSetObject = inkSet;
    // The name is kept beside the object because the name is what gets archived and what GetInkSet
    // searches by. A null ink set clears both.
    m_f.InkSetName = inkSet ? inkSet->GetName() : std::string();
}

// Binds the ink set by name on first use. The common case, already bound or nothing to bind, needs
// just the shared lock.
std::shared_ptr<InkSet> InfoBase::GetInkSet()
{
    {
        std::shared_lock<std::shared_mutex> hold(m_lock);
        if (m_f.InkSetObject || m_f.InkSetName.empty())
            return m_f.InkSetObject;
    }
    std::unique_lock<std::shared_mutex> hold(m_lock);
    // Tested again because another thread may have bound or changed the ink set between the two
    // locks. A name that is not found leaves the object null, so the next call searches again.
    if (!m_f.InkSetObject && !m_f.InkSetName.empty()) {
        std::shared_ptr<InkSet> found;
        if (IndexedClass<InkSet>::FindByName(m_f.InkSetName, found))
            m_f.InkSetObject = found;
    }
    return m_f.InkSetObject;
}

void InfoBase::UpdateModelFields()
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    UpdateModelFieldsLocked(m_f);
}

// Derives the model key, printer type and default platen from the type name. Callers hold the
// entry lock exclusively, except for a constructor. With an empty or unknown type the model key
// ends up empty, while printer type and platen keep their values.
void InfoBase::UpdateModelFieldsLocked(Fields& f)
{
    f.ModelKey.clear();
    if (f.Type.empty())
        return;
    const auto& table = TypeTable();
    auto it = table.find(f.Type);
    if (it == table.end() && f.ConnectionType != File) {
        // A name the device reports in a form of its own: the first model
        // whose name pattern occurs in it gives the type name.
        for (const auto& entry : BuiltInModels())
            if (entry.second.MatchesNamePattern(f.Type)) {
                // The type itself is replaced by the model's own type name, so later comparisons
                // and saves see that form. The second lookup can still miss if that name is not
                // among the hardware names in the table.
                f.Type = entry.second.GetTypeName();
                it = table.find(f.Type);
                break;
            }
    }
    if (it == table.end())
        return;
    f.ModelKey = it->second.modelKey;
    f.PrinterType = it->second.printerType;
    // A platen already chosen is kept; the model default just fills an empty one.
    if (f.Platen.empty())
        f.Platen = it->second.defaultPlaten;
}

void InfoBase::UpgradeID()
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    UpgradeIDLocked(m_f);
}

// Brings an ID to its prefixed form. File printers with an ID, and USB printers whose ID is
// neither empty nor a path beginning with a backslash, are left alone. The caller holds the entry
// lock.
void InfoBase::UpgradeIDLocked(Fields& f)
{
    const bool usbPath = f.ConnectionType == USB && StartsWith(f.ID, "\\");
    if (!(f.ID.empty() || f.ConnectionType == kEthernet || usbPath))
        return;
    if (f.ConnectionType == USB) {
        if (StartsWith(f.ID, "USB_SN:"))
            return;
        // The ID is cut out of the connection path, between the second '#' and the '{'. For
        // "x#y#SN9#{g}" and name "P", the marks are at 1, 3 and 8; the '#' before the brace moves
        // the end to 7, leaving three characters: "USB:P@SN9". Without two '#' marks the ID is not
        // changed.
        const std::string& c = f.Connection;
        const auto p1 = c.find('#');
        if (p1 == std::string::npos)
            return;
        const auto p2 = c.find('#', p1 + 1);
        if (p2 == std::string::npos)
            return;
        auto p3 = c.find('{', p2 + 1);
        if (p3 == std::string::npos)
            p3 = c.size();
        // The length test keeps the second '#' from being taken for the closing one when nothing
        // stands between it and the brace; the part after '@' is then empty.
        if (p3 > p2 + 1 && c[p3 - 1] == '#')
            --p3;
        f.ID = "USB:" + f.Name + "@" + c.substr(p2 + 1, p3 > p2 + 1 ? p3 - p2 - 1 : 0);
    } else if (f.ConnectionType == kEthernet) {
        // Ethernet entries pass the test at the top on every call, so this check is what keeps the
        // prefix from being added twice.
        if (StartsWith(f.ID, "MAC:") || StartsWith(f.ID, "IP_SN:"))
            return;
        f.ID = "MAC:" + f.ID;
    }
}

// --- Info ---------------------------------------------------------------------

int32_t Info::NextInstance() { return ++g_instance; }

// The placeholder values matter: sort index -1 lets an assignment take the source's index, and
// type Invalid lets UpdateFrom take the source's connection type.
Info::Info() : InfoBase("invalid", "", "", Invalid, -1), m_instance(NextInstance()) {}

// A null back-end leaves the entry in its "invalid" state, with an instance number of its own.
Info::Info(const BackEndPtr& backEnd) : Info()
{
    m_backEnd = backEnd;
    if (!backEnd)
        return;
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_f.ID = backEnd->GetID();
    m_f.NickName = backEnd->GetName();
    m_f.Name = m_f.NickName;
    // A back-end without a name is shown under its ID, so name and nickname are equal and a later
    // SetName changes both.
    if (m_f.NickName.empty()) {
        m_f.Name = m_f.ID;
        m_f.NickName = m_f.Name;
    }
    m_f.ConnectionType = backEnd->GetConnectionType();
    m_f.Connection = backEnd->GetConnection();
    m_f.Type = backEnd->GetType();
    m_f.TypeIsFromHardware = !m_f.Type.empty();
    // Must follow the connection type as well as the type: matching by name pattern is skipped for
    // file printers.
    UpdateModelFieldsLocked(m_f);
}

Info::Info(const InfoBase& base) : Info()
{
    // Copies the base fields alone; the instance number stays the fresh one and there is no
    // back-end yet.
    InfoBase::operator=(base);
}

Info::Info(const Info& other) : InfoBase(other), PrinterDirectory::Entry(), m_instance(other.GetInstance()),
                                m_backEnd(other.GetPrinter())
{
}

Info& Info::operator=(const Info& other)
{
    if (this == &other)
        return *this;
    InfoBase::operator=(other);
    const int32_t instance = other.GetInstance();
    // Fetched through the other entry's own lock before this one is locked, as in the base
    // assignment.
    BackEndPtr backEnd = other.GetPrinter();
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_instance = instance;
    m_backEnd = std::move(backEnd);
    return *this;
}

Info::~Info() = default;

int32_t Info::GetInstance() const
{
    std::shared_lock<std::shared_mutex> hold(m_lock);
    return m_instance;
}

void Info::SetInstance(int32_t instance)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_instance = instance;
}

Info::BackEndPtr Info::GetPrinter() const
{
    std::shared_lock<std::shared_mutex> hold(m_lock);
    return m_backEnd;
}

void Info::SetPrinter(const BackEndPtr& backEnd)
{
    std::unique_lock<std::shared_mutex> hold(m_lock);
    m_backEnd = backEnd;
}

// Takes over what discovery found while keeping the operator's choices. Presence, platen, ink set,
// enabled flag and sort index are not touched; callers set those separately where needed.
void Info::UpdateFrom(const InfoBase& source)
{
    if (&source == static_cast<InfoBase*>(this))
        return;
    const Fields src = Copy(source);
    std::unique_lock<std::shared_mutex> hold(m_lock);
    Fields& f = m_f;
    // A nickname the user gave is kept as long as it differs from the name.
    if (!src.NickName.empty() && !(f.NickNameFromUser && f.NickName != f.Name))
        f.NickName = src.NickName;
    if (src.Name != f.Name) {
        // On a rename from "P1" to "P2", nickname "P1" becomes "P2", but a user's "Lab" stays.
        if (f.NickName == f.Name || !f.NickNameFromUser)
            f.NickName = src.Name;
        f.Name = src.Name;
    }
    // A type the operator chose for a printer that reports none stays
    // (with the supported flag and model fields it gave) until the
    // hardware reports another type of its own. (A back-end made from a
    // saved entry reports the entry's own type: that is still the
    // operator's choice.)
    const bool chosen = !f.Type.empty() && !f.TypeIsFromHardware;
    // With chosen type "A", a source reporting no type, or "A" again, keeps the choice; a source
    // reporting "B" replaces it, along with the origin and supported flags.
    const bool keepChosenType = chosen && (src.Type.empty() ? !src.TypeIsFromHardware : src.Type == f.Type);
    if (!keepChosenType) {
        f.TypeIsFromHardware = src.TypeIsFromHardware;
        if (src.Type != f.Type) {
            f.Type = src.Type;
            UpdateModelFieldsLocked(f);
        }
        f.Supported = src.Supported;
    }
    f.Connection = src.Connection;
    if (src.ID != f.ID)
        f.ID = src.ID;
    // Once known, the connection type is fixed; an update can fill it in but not change it.
    if (f.ConnectionType == Invalid)
        f.ConnectionType = src.ConnectionType;
}

// The counterpart of UpdateFrom: copies what a user can edit and leaves name, ID, connection,
// presence and sort index alone.
void Info::ApplyUserEdits(const InfoBase& source)
{
    if (&source == static_cast<InfoBase*>(this))
        return;
    const Fields src = Copy(source);
    std::unique_lock<std::shared_mutex> hold(m_lock);
    Fields& f = m_f;
    if (f.NickName != src.NickName) {
        f.NickName = src.NickName;
        // Set on an actual change. UpdateFrom reads this flag to decide whether discovery may
        // replace the nickname.
        f.NickNameFromUser = true;
    }
    if (f.Type != src.Type) {
        // The model fields and the supported flag follow the chosen type.
        f.Type = src.Type;
        f.TypeIsFromHardware = false;
        f.Supported = src.Supported;
        UpdateModelFieldsLocked(f);
    }
    // Comes after the model lookup, so the edited platen wins over a default the new type may have
    // filled in, even when it is empty.
    f.Platen = src.Platen;
    if (f.InkSetObject != src.InkSetObject) {
        f.InkSetObject = src.InkSetObject;
        f.InkSetName = src.InkSetObject ? src.InkSetObject->GetName() : std::string();
    }
    f.Enabled = src.Enabled;
}

void Info::SetModels(const ModelTable& models)
{
    // Copied before the lock is taken, so readers wait for no more than a pointer swap. Those
    // still using the old table keep it alive through their shared pointer.
    auto copy = std::make_shared<const ModelTable>(models);
    std::lock_guard<std::mutex> hold(g_modelsLock);
    g_models = std::move(copy);
}

std::shared_ptr<const ModelTable> Info::GetModels()
{
    std::lock_guard<std::mutex> hold(g_modelsLock);
    return g_models;
}

// Searches the table the application set, by type name. Null means that no table is set or that no
// model has this type.
std::shared_ptr<const ZentroModelInfo> Info::GetModelInfo() const
{
    const auto models = GetModels();
    if (!models)
        return nullptr;
    const std::string type = GetTypeName();
    for (const auto& entry : *models)
        if (entry.second.GetTypeName() == type)
            return std::shared_ptr<const ZentroModelInfo>(models, &entry.second);
    return nullptr;
}

} // namespace Printer
} // namespace Velbrook

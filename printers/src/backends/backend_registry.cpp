// The back-end registries, the three discovery functions and the
// enumerator of a discovery pass.
#include "printers/backend_registry.h"

#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "jobs/log_client.h"
#include "printercomm/linkwell.h"
#include "printers/backend_settings.h"
#include "printers/converter_backend.h"
#include "printers/pgm_backend.h"
#include "printers/printer_list.h"
#include "printers/swath_backend.h"

namespace Velbrook {
namespace Zentro {

namespace {

using Registry = std::map<std::string, std::shared_ptr<ZentroPrinter>>;

// Each registry has its own lock and a flag that its saved printers were read. The swath registry
// is keyed by ID and can hold converter back-ends too, since network search results are filed
// there whatever their class.
struct Registries {
    std::shared_mutex swathLock;
    Registry swath;
    bool swathLoaded = false;

    std::shared_mutex converterLock;
    Registry converter;
    bool converterLoaded = false;

    std::shared_mutex pgmLock;
    std::shared_ptr<ZentroPrinter> pgm;
    bool pgmLoaded = false;
};

Registries& Get()
{
    // The function-local static is initialised once even when several threads come here first.
    static Registries* registries = new Registries();   // lives until exit
    return *registries;
}

// The caller holds the registry's lock. The list shares ownership, so its back-ends stay alive
// after a later removal from the registry; their order is that of the IDs.
BackEndList Values(const Registry& registry)
{
    BackEndList list;
    list.reserve(registry.size());
    for (const auto& entry : registry)
        list.push_back(entry.second);
    return list;
}

// Searching backwards from position 0 tests just the start of the text instead of scanning all of
// it.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A back-end like `old` (same class and ID) with other name, type and
// connection; `old` itself when nothing differs.
std::shared_ptr<ZentroPrinter> Refiled(const std::shared_ptr<ZentroPrinter>& old, const std::string& id,
                                       const std::string& name, const std::string& type,
                                       const std::string& connection)
{
    // Returning the same object keeps its connection and cached status. A replacement takes over
    // nothing but the connection type, and whoever still holds the old object goes on using that
    // one.
    if (old->GetID() == id && old->GetName() == name && old->GetType() == type && old->GetConnection() == connection)
        return old;
    // Anything other than a PelltreeFilePrinter comes out as a SwathFilePrinter.
    if (dynamic_cast<PelltreeFilePrinter*>(old.get()))
        return std::make_shared<PelltreeFilePrinter>(name, id, old->GetConnectionType(), connection, type);
    return std::make_shared<SwathFilePrinter>(name, id, old->GetConnectionType(), connection, type);
}

// Back-ends of other classes are left as they are.
void MarkFound(const std::shared_ptr<ZentroPrinter>& backEnd)
{
    if (auto* swath = dynamic_cast<SwathFilePrinter*>(backEnd.get()))
        swath->MarkFound();
    else if (auto* converter = dynamic_cast<PelltreeFilePrinter*>(backEnd.get()))
        converter->MarkFound();
}

// An unset text of a discovered printer reads as empty.
std::string Text(const PrinterCommBase::Info::String& text) { return text.c_str() ? text.c_str() : ""; }

// The texts are copied, so the library's array can be freed afterwards. A null array gives an
// empty list whatever the count says.
template <class Array> std::vector<DiscoveryRecord> Records(const Array* infos, int count)
{
    std::vector<DiscoveryRecord> records;
    for (int i = 0; infos && i < count; ++i) {
        const PrinterCommBase::Info& info = infos[i];
        records.push_back(DiscoveryRecord{Text(info.name), Text(info.usbInstance), Text(info.model),
                                          Text(info.address), Text(info.id)});
    }
    return records;
}

// The caller holds the registry's lock exclusively. A record is matched by ID first, then by name
// among the USB back-ends; without a match it becomes a new swath back-end.
void UpdateFromUsbLocked(Registry& registry, const std::vector<DiscoveryRecord>& records)
{
    // The IDs of the whole search are collected first, so the order of the records does not
    // matter. Say A@1 is registered and the search reports A@2 and then A@1 under the same name:
    // without this set A@2 would take over the back-end of A@1.
    std::set<std::string> claimed;
    for (const DiscoveryRecord& r : records)
        claimed.insert(r.id);
    for (const DiscoveryRecord& r : records) {
        auto it = registry.find(r.id);
        std::shared_ptr<ZentroPrinter> old;
        if (it != registry.end()) {
            old = it->second;
        } else if (r.id.find('@') != std::string::npos) {
            // The same printer under a new instance part: its back-end moves
            // to the new key, unless another printer of this search owns it.
            for (auto other = registry.begin(); other != registry.end(); ++other)
                if (other->second->GetConnectionType() == ZentroPrinter::kUSB && other->second->GetName() == r.name &&
                    !claimed.count(other->first)) {
                    old = other->second;
                    // Erasing invalidates the iterator, so the loop must end right after it; the
                    // copy in old keeps the back-end alive.
                    registry.erase(other);
                    break;
                }
        }
        std::shared_ptr<ZentroPrinter> backEnd;
        if (!old) {
            backEnd = std::make_shared<SwathFilePrinter>(r.name, r.id, ZentroPrinter::kUSB, r.address, r.model);
        } else {
            // A record without a model keeps the type already known.
            const std::string type = r.model.empty() ? old->GetType() : r.model;
            // A name of the printer's own survives the search. It gives way to the reported one
            // when it is empty or merely repeats the old ID, the new ID or the USB instance:
            // "Desk" stays, a name equal to the ID is replaced.
            std::string name = old->GetName();
            if (!(r.name.empty() && r.id.empty()) &&
                (name.empty() || name == old->GetID() || name == r.id || name == r.usbInstance))
                name = r.name;
            backEnd = Refiled(old, r.id, name, type, r.address);
        }
        registry[r.id] = backEnd;
        MarkFound(backEnd);
    }
}

// Up to five of `names` joined for a log line, with the count of the rest.
std::string SomeOfTheNames(const std::vector<std::string>& names, std::size_t total)
{
    // The total is passed separately because the caller may have kept just the first names: 8
    // refused printers give five names and " and 3 more".
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < 5; ++i)
        text += (i ? ", " : "") + names[i].substr(0, 80);
    if (total > 5)
        text += " and " + std::to_string(total - 5) + " more";
    return text;
}

void UpdateFromNetworkLocked(Registry& registry, const std::vector<DiscoveryRecord>& records)
{
    // A search adds a bounded number of printers at addresses no back-end
    // had: a peer that answers with ever new identities or addresses fills
    // neither the list nor the store.
    const int maxNew = GetBackendSettings().maxNewNetworkPrinters;
    // Counts back-ends made at new addresses in this search; updates and changed identities at
    // known addresses do not use up the limit.
    int added = 0;
    std::size_t refused = 0;
    std::vector<std::string> refusedNames;
    for (const DiscoveryRecord& r : records) {
        auto it = registry.find(r.id);
        if (it != registry.end()) {
            // Unlike in a USB search, the reported name, model and address replace the old ones
            // even when they are empty.
            it->second = Refiled(it->second, r.id, r.name, r.model, r.address);
            MarkFound(it->second);
            continue;
        }
        // A new identity at a known address: the printer's old back-end goes.
        auto other = registry.begin();
        // The connection type is compared as well, so a USB back-end is not taken for the owner of
        // a network address.
        for (; other != registry.end(); ++other)
            if (other->second->GetConnectionType() == ZentroPrinter::kEthernet &&
                other->second->GetConnection() == r.address)
                break;
        const bool newAddress = other == registry.end();
        // With a limit of 2, the third new address is refused, but the loop goes on, because later
        // records may still update known printers.
        if (newAddress && added >= maxNew) {
            // The counter runs on past five while the names stop there, which bounds the memory
            // and the log line however many replies arrive.
            if (++refused <= 5)
                refusedNames.push_back(r.id.substr(0, 80) + " at " + r.address);
            continue;
        }
        if (!newAddress)
            registry.erase(other);
        // Null means that neither back-end class serves the printer's type; the record is then
        // skipped and not counted as added.
        std::shared_ptr<ZentroPrinter> backEnd = MakeNetworkBackEnd(r.name, r.id, r.address, r.model);
        if (!backEnd)
            continue;
        registry[r.id] = backEnd;
        if (newAddress)
            ++added;
        if (dynamic_cast<SwathFilePrinter*>(backEnd.get()))
            MarkFound(backEnd);
    }
    if (refused)
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING,
               "The network search found more new printers than one search adds (%d); %zu were not added: %s",
               maxNew, refused, SomeOfTheNames(refusedNames, refused).c_str());
}

// Logs the replies the library dropped from a network search: it keeps a
// bounded number in all and from one address.
void ReportDroppedReplies(const std::vector<DiscoveryRecord>& records)
{
    // The drops are inferred from the number of records: reaching a limit exactly is already
    // reported, as the records do not show whether more replies followed.
    const LinkwellSettings settings = GetLinkwellSettings();
    if (static_cast<long long>(records.size()) >= settings.discoveryMaxReplies)
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING,
               "The network search ended at its limit of %d replies; later replies were not read",
               settings.discoveryMaxReplies);
    std::map<std::string, int> perAddress;
    for (const DiscoveryRecord& r : records)
        ++perAddress[r.address];
    // Filled from the map, so the addresses appear in sorted order and once each.
    std::vector<std::string> full;
    for (const auto& item : perAddress)
        if (item.second >= settings.discoveryMaxRepliesPerAddress)
            full.push_back(item.first);
    if (!full.empty())
        VLFLog(nullptr, nullptr, VLF_LEVEL_WARNING,
               "The network search kept %d replies from %s, its limit for one address; later replies from there "
               "were dropped",
               settings.discoveryMaxRepliesPerAddress, SomeOfTheNames(full, full.size()).c_str());
}

// Shortens the types of these two families to the family name, keeping an "e" that follows
// directly: "KT20e-X" becomes "KT20e", "KT40-X" becomes "KT40", and "KT20" stays.
void TrimTypesLocked(Registry& registry)
{
    for (auto& entry : registry) {
        const std::string& type = entry.second->GetType();
        if (!StartsWith(type, "KT20") && !StartsWith(type, "KT40"))
            continue;
        const std::string cut = type.substr(0, type.size() > 4 && type[4] == 'e' ? 5 : 4);
        if (cut != type) {
            const auto& b = entry.second;
            // Only the mapped value changes, not the key, so the loop over the map stays valid.
            entry.second = Refiled(b, b->GetID(), b->GetName(), cut, b->GetConnection());
        }
    }
}

void UsbSearch(Registry& registry)
{
    PrinterCommBase::Info* infos = nullptr;
    const int count = CUSBPrinter::Discover(infos, true, true, 4096, 0, -1, 5);
    // The library's own delete function must free the array. The holder calls it even when copying
    // the records throws, and not at all for a null pointer.
    std::unique_ptr<PrinterCommBase::Info, void (*)(PrinterCommBase::Info*)> hold(infos, CUSBPrinter::DeleteInfoArray);
    UpdateFromUsbLocked(registry, Records(infos, count));
}

void NetworkSearch(Registry& registry)
{
    PrinterCommBase::Info* infos = nullptr;
    const int count = CIPPrinter::Discover(infos, nullptr);
    std::unique_ptr<PrinterCommBase::Info, void (*)(PrinterCommBase::Info*)> hold(infos, CIPPrinter::DeleteInfoArray);
    const std::vector<DiscoveryRecord> records = Records(infos, count);
    // Runs on the raw replies, before the update merges or refuses any of them, because the limits
    // concern replies and not back-ends.
    ReportDroppedReplies(records);
    UpdateFromNetworkLocked(registry, records);
}

// The first level-0 call of a registry: `load` gets the printer list (read
// before the registry lock is taken: lock order) and runs under the
// registry's exclusive lock while `loaded` is still false, for every
// entry; then `loaded` is set when `setLoaded` (else `load` decides).
template <class Load> void LoadSavedOnce(std::shared_mutex& lock, bool& loaded, bool setLoaded, Load load)
{
    {
        // A quick check under the shared lock spares later calls the copy of the printer list.
        std::shared_lock<std::shared_mutex> hold(lock);
        if (loaded)
            return;
    }
    const Printer::Info::Map saved = Printer::Info::GetList(0);
    std::unique_lock<std::shared_mutex> hold(lock);
    // Another thread may have loaded the registry while no lock was held, so the flag is tested
    // again before anything is changed.
    if (loaded)
        return;
    for (const auto& item : saved)
        if (item.second)
            load(*item.second);
    // Set after the loop: if an entry throws, the flag stays false and the next level-0 call tries
    // again.
    if (setLoaded)
        loaded = true;
}

} // namespace

std::shared_ptr<ZentroPrinter> MakeNetworkBackEnd(const std::string& name, const std::string& id,
                                                  const std::string& address, const std::string& model)
{
    // A swath back-end is built first because the printer type is asked of an Info made from a
    // back-end. For "Zentro" that same object is returned; for "KVX" it is dropped and a converter
    // back-end takes its place.
    auto swath = std::make_shared<SwathFilePrinter>(name, id, ZentroPrinter::kEthernet, address, model);
    const std::string printerType = Printer::Info(swath).GetPrinterType().str();
    if (printerType == "Zentro")
        return swath;
    if (printerType == "KVX")
        return std::make_shared<PelltreeFilePrinter>(name, id, ZentroPrinter::kEthernet, address, model);
    return nullptr;
}

// Applies given records as the USB search does, but without the shortening of types that follows a
// real search; TrimRegisteredTypes does that separately.
void UpdateFromUsbRecords(const std::vector<DiscoveryRecord>& records)
{
    Registries& r = Get();
    std::unique_lock<std::shared_mutex> hold(r.swathLock);
    UpdateFromUsbLocked(r.swath, records);
}

void UpdateFromNetworkRecords(const std::vector<DiscoveryRecord>& records)
{
    Registries& r = Get();
    std::unique_lock<std::shared_mutex> hold(r.swathLock);
    UpdateFromNetworkLocked(r.swath, records);
}

// Files a back-end of any class in the swath registry and replaces one with the same ID; null is
// ignored.
void RegisterBackEnd(const std::shared_ptr<ZentroPrinter>& backEnd)
{
    if (!backEnd)
        return;
    Registries& r = Get();
    std::unique_lock<std::shared_mutex> hold(r.swathLock);
    r.swath[backEnd->GetID()] = backEnd;
}

void TrimRegisteredTypes()
{
    Registries& r = Get();
    std::unique_lock<std::shared_mutex> hold(r.swathLock);
    TrimTypesLocked(r.swath);
}

// --- Discovery functions of the back-end classes ------------------------------

BackEndList SwathFilePrinter::Discover(int level)
{
    // Level 0 loads the saved printers once, levels 2 to 4 search, and any other level returns
    // what is registered already.
    Registries& r = Get();
    if (level == 0) {
        LoadSavedOnce(r.swathLock, r.swathLoaded, true, [&r](Printer::Info& entry) {
            // These entries are left to the Discover functions of the other two classes, which
            // pick them by the same type name and model key.
            if (entry.GetTypeName() == "PBM" || entry.GetModelKey() == "Z7400")
                return;
            auto backEnd = std::make_shared<SwathFilePrinter>(entry.InfoBase::GetName(), entry.GetIDText(),
                                                              entry.GetConnectionTypeValue(), entry.GetConnection(),
                                                              entry.GetTypeName());
            r.swath[backEnd->GetID()] = backEnd;
            // The list entry and the registry share one object, so a status cached in it is seen
            // through both.
            entry.SetPrinter(backEnd);
        });
    }
    if (level >= 2 && level <= 4) {
        // The lock is held exclusively for the whole search, so other users of this registry wait
        // until the search ends.
        std::unique_lock<std::shared_mutex> hold(r.swathLock);
        if (level == 2 || level == 4)
            UsbSearch(r.swath);
        if (level == 3 || level == 4)
            NetworkSearch(r.swath);
        // Must follow the searches, as they file the model text just as the printer reported it.
        TrimTypesLocked(r.swath);
    }
    // The lock is taken anew, so the result may already include changes another thread made since
    // the search.
    std::shared_lock<std::shared_mutex> hold(r.swathLock);
    return Values(r.swath);
}

BackEndList PelltreeFilePrinter::Discover(int level)
{
    // No search runs here at any level. Converter printers found on the network sit in the swath
    // registry and are returned by SwathFilePrinter::Discover.
    Registries& r = Get();
    if (level == 0) {
        LoadSavedOnce(r.converterLock, r.converterLoaded, true, [&r](Printer::Info& entry) {
            if (entry.GetModelKey() != "Z7400")
                return;
            auto backEnd = std::make_shared<PelltreeFilePrinter>(entry.InfoBase::GetName(), entry.GetIDText(),
                                                                 entry.GetConnectionTypeValue(),
                                                                 entry.GetConnection(), entry.GetTypeName());
            r.converter[backEnd->GetID()] = backEnd;
            entry.SetPrinter(backEnd);
        });
    }
    std::shared_lock<std::shared_mutex> hold(r.converterLock);
    return Values(r.converter);
}

BackEndList PBMPrinter::Discover(int level)
{
    Registries& r = Get();
    if (level == 0)
        LoadSavedOnce(r.pgmLock, r.pgmLoaded, false, [&r](Printer::Info& entry) {
            if (entry.GetTypeName() != "PBM")
                return;
            // Each saved PGM dump printer replaces the one before.
            r.pgm = std::make_shared<PBMPrinter>(entry.GetIDText(), entry.InfoBase::GetName(), entry.GetTypeName());
            entry.SetPrinter(r.pgm);
            // The flag is set here and not by LoadSavedOnce, so it stays false when there is no
            // saved printer of this type and the default one is made below.
            r.pgmLoaded = true;
        });
    // Exclusive, because the default printer may be created under it. Once that has happened the
    // flag is set, and later level-0 calls no longer read the saved entries.
    std::unique_lock<std::shared_mutex> hold(r.pgmLock);
    if (!r.pgm && !r.pgmLoaded) {
        r.pgm = std::make_shared<PBMPrinter>();
        r.pgmLoaded = true;
    }
    return r.pgm ? BackEndList{r.pgm} : BackEndList{};
}

// --- The enumerator -------------------------------------------------------------

BackEndList PrinterEnumerator::Enumerate(int level)
{
    // Progress is optional: without a worker the reports do nothing.
    auto report = [this](double fraction, const char* detail) {
        if (const auto w = worker)
            w->SetProgress(fraction, std::string("Enumerating Printers"), std::string(detail));
    };
    report(0.0, "Initializing");
    report(0.5, "Found Swath File Printer");
    BackEndList all = SwathFilePrinter::Discover(level);
    report(1.0, "Added Swath File Printer");
    report(0.5, "Found Swath File Printer");
    BackEndList more = PelltreeFilePrinter::Discover(level);
    // The lists are joined without comparing IDs, so an ID present in both registries appears
    // twice, with the swath registry's back-end first.
    all.insert(all.end(), more.begin(), more.end());
    report(0.75, "Added Swath File Printer");
    report(0.75, "Found PBM Printer");
    more = PBMPrinter::Discover(level);
    all.insert(all.end(), more.begin(), more.end());
    report(1.0, "Added PBM Printer");
    return all;
}

// The two locks are taken one after the other and never together. The loaded flags stay set, so a
// removed printer is not read back from the saved list, though a search may add it again. Unknown
// IDs are ignored, and the PGM dump printer is not affected.
void PrinterEnumerator::Remove(const std::vector<std::string>& ids)
{
    Registries& r = Get();
    {
        std::unique_lock<std::shared_mutex> hold(r.swathLock);
        for (const std::string& id : ids)
            r.swath.erase(id);
    }
    std::unique_lock<std::shared_mutex> hold(r.converterLock);
    for (const std::string& id : ids)
        r.converter.erase(id);
}

// Clearing the flags along with the back-ends makes the next level-0 discovery read the saved
// printers again. Each registry is reset under its own lock, so another thread can see some of
// them reset and others not yet.
void PrinterEnumerator::Reset()
{
    Registries& r = Get();
    {
        std::unique_lock<std::shared_mutex> hold(r.swathLock);
        r.swath.clear();
        r.swathLoaded = false;
    }
    {
        std::unique_lock<std::shared_mutex> hold(r.converterLock);
        r.converter.clear();
        r.converterLoaded = false;
    }
    std::unique_lock<std::shared_mutex> hold(r.pgmLock);
    r.pgm.reset();
    r.pgmLoaded = false;
}

} // namespace Zentro
} // namespace Velbrook

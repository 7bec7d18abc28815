// The printer list's editing operations: copies to edit, the edits
// applied, entries added and removed, a network printer looked up by its
// address.
#include <memory>
#include <vector>

#include "printer_list_private.h"
#include "printercomm/linkwell.h"
#include "printers/backend_registry.h"
#include "printers/swath_backend.h"

namespace Velbrook {
namespace Printer {

using namespace ListPrivate;

std::shared_ptr<Info::Map> Info::CopyList(const Map& source)
{
    auto copy = std::make_shared<Map>();
    for (const auto& item : source) {
        if (!item.second)
            continue;
        const Info& original = *item.second;
        auto entry = std::make_shared<Info>(static_cast<const InfoBase&>(original));
        const int32_t instance = original.GetInstance();
        entry->SetInstance(instance > 0 ? -instance : instance);
        entry->SetPrinter(original.GetPrinter());
        copy->emplace_hint(copy->end(), item.first, std::move(entry));
    }
    return copy;
}

void Info::ApplyChanges(const Map& edited)
{
    {
        std::unique_lock<std::shared_mutex> hold(ListLock());
        State& s = GetState();
        if (s.list)
            MergeLists(edited, *s.list, false);
    }
    Getter::RequestDiscovery(0, false);
}

void Info::AddToList(const std::shared_ptr<Info>& entry)
{
    if (!entry)
        return;
    {
        std::unique_lock<std::shared_mutex> hold(ListLock());
        EnsureListLocked();
        InfoPtr& slot = (*GetState().list)[entry->GetIDText()];
        // The same printer found again (by another address text, say) keeps
        // what the operator chose for it.
        if (slot && slot != entry) {
            const Fields old = Copy(*slot);
            std::unique_lock<std::shared_mutex> lock(entry->m_lock);
            Fields& f = entry->m_f;
            f.NickName = old.NickName;
            f.NickNameFromUser = old.NickNameFromUser;
            f.Platen = old.Platen;
            f.InkSetObject = old.InkSetObject;
            f.InkSetName = old.InkSetName;
            f.Enabled = old.Enabled;
        }
        slot = entry;
    }
    Getter::RequestDiscovery(0, false);
}

void Info::RemovePrinters(const std::set<std::string>& keys)
{
    std::unique_lock<std::shared_mutex> hold(ListLock());
    State& s = GetState();
    Saver& store = Saver::Get();
    std::vector<std::string> removed;
    for (const std::string& key : keys) {
        if (s.list)
            s.list->erase(key);
        store.Imported().erase(key);
        store.Saved().erase(key);
        removed.push_back(key);
    }
    Zentro::PrinterEnumerator().Remove(removed);
}

std::shared_ptr<Info> Info::FindOrAddByAddress(const std::string& address, const std::string& type, bool add)
{
    for (const auto& item : GetList(0))
        if (item.second->GetConnectionTypeValue() == kEthernet && item.second->GetConnection() == address)
            return item.second;

    PrinterCommBase::Info* infos = nullptr;
    const int count = CIPPrinter::Discover(infos, address.c_str());
    std::unique_ptr<PrinterCommBase::Info, void (*)(PrinterCommBase::Info*)> hold(infos, CIPPrinter::DeleteInfoArray);
    if (count <= 0 || !infos)
        return nullptr;
    const PrinterCommBase::Info& record = infos[0];
    auto text = [](const PrinterCommBase::Info::String& t) { return std::string(t.c_str() ? t.c_str() : ""); };
    const std::string name = text(record.name), id = text(record.id), model = text(record.model);
    // The reply carries the dotted address the text resolved to: the entry
    // connects there, whether a host name or an address was typed.
    const std::string dotted = text(record.address);
    const std::string& where = dotted.empty() ? address : dotted;

    // The model the printer reports, else the one the caller names, decides
    // the back-end: a converter printer must not get swath records.
    std::shared_ptr<Zentro::ZentroPrinter> backEnd = Zentro::MakeNetworkBackEnd(name, id, where, model);
    if (!backEnd && model.empty() && !type.empty())
        backEnd = Zentro::MakeNetworkBackEnd(name, id, where, type);
    if (!backEnd)
        backEnd = std::make_shared<Zentro::SwathFilePrinter>(name, id, kEthernet, where, model);
    auto entry = std::make_shared<Info>(backEnd);
    if (entry->GetTypeName().empty())
        entry->SetType(type, false);
    {
        std::shared_lock<std::shared_mutex> lock(ListLock());
        entry->SetSupported(Saver::Get().SupportedTypes().count(entry->GetTypeName()) != 0);
    }
    entry->SetPresent(true);   // stamps LastAccessed
    if (add) {
        std::unique_lock<std::shared_mutex> lock(ListLock());
        EnsureListLocked();
        (*GetState().list)[backEnd->GetID()] = entry;
    }
    return entry;
}

} // namespace Printer
} // namespace Velbrook

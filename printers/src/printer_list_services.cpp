// The printer list as the print jobs and the settings records see it: the
// printer directory and the printer services.
#include "printer_list_private.h"

#include "printers/converter_backend.h"
#include "printers/pgm_backend.h"
#include "printers/swath_backend.h"
#include "printjob/print_services.h"

namespace Velbrook {
namespace Printer {

using namespace ListPrivate;

namespace {

const Info* AsInfo(const PrinterDirectory::Entry& entry) { return dynamic_cast<const Info*>(&entry); }

class ListDirectory final : public PrinterDirectory {
public:
    Snapshot GetSnapshot() const override
    {
        Snapshot snapshot;
        for (auto& item : Info::GetList(0))
            snapshot.emplace_hint(snapshot.end(), item.first, item.second);
        return snapshot;
    }
};

class ListServices final : public PrinterServices {
public:
    std::string GetConnection(const PrinterDirectory::Entry& printer) const override
    {
        const Info* info = AsInfo(printer);
        return info ? info->GetConnection() : std::string();
    }

    std::shared_ptr<const ZentroModelInfo> GetModelInfo(const PrinterDirectory::Entry& printer) const override
    {
        const Info* info = AsInfo(printer);
        if (!info)
            return nullptr;
        if (Info::GetModels())
            return info->GetModelInfo();
        // Before the application set its table: the built-in models.
        const std::string type = info->GetTypeName();
        for (const auto& entry : BuiltInModels())
            if (entry.second.GetTypeName() == type)
                return std::shared_ptr<const ZentroModelInfo>(std::shared_ptr<const ZentroModelInfo>(), &entry.second);
        return nullptr;
    }

    std::shared_ptr<Zentro::ZentroPrinter> GetPrinter(const PrinterDirectory::Entry& printer) const override
    {
        const Info* info = AsInfo(printer);
        return info ? info->GetPrinter() : nullptr;
    }

    // A job waiting for its printer asks for a fresh look and waits for the
    // pass, as a snapshot of that level would.
    void RequestDiscovery(int level) const override { Info::Getter::RequestDiscovery(level, true); }

    void MarkPresent(const std::string& printerID) const override
    {
        InfoPtr entry;
        {
            std::shared_lock<std::shared_mutex> hold(ListLock());
            const auto& list = GetState().list;
            if (!list)
                return;
            auto it = list->find(printerID);
            if (it == list->end())
                return;
            entry = it->second;
        }
        entry->SetPresent(true);
    }
};

} // namespace

void InstallPrinterList()
{
    PrinterDirectory::Install(std::make_shared<ListDirectory>());
    PrinterServices::Install(std::make_shared<ListServices>());
    Info::Saver::Hook hook;
    hook.DiscoverSaved = [] {
        Zentro::PBMPrinter::Discover(0);
        Zentro::SwathFilePrinter::Discover(0);
        Zentro::PelltreeFilePrinter::Discover(0);
    };
    hook.LiveList = [] { return static_cast<const InfoMap*>(GetState().list.get()); };
    Info::Saver::SetHook(hook);
}

} // namespace Printer
} // namespace Velbrook

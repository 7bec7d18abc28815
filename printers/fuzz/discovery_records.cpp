// Fuzz target: sequences of discovery records (one per line: "U" for USB or
// "N" for network, then name, model, address, id and USB instance,
// separated by tabs) fed to the back-end registries, each search followed
// by a level-0 pass of the printer list (no searches, no status queries,
// so nothing leaves the process). After each pass no two entries may share
// a back-end, and a second pass must leave every nickname as it is (a
// suffix is never appended twice). One network search grows the registry
// by no more new printers than the back-end settings allow.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "printers/backend_registry.h"
#include "printers/backend_settings.h"
#include "printers/printer_list.h"
#include "printers/printer_store.h"

namespace {

using namespace Velbrook;

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// The number of registered back-ends.
std::size_t BackEndCount()
{
    return Zentro::PrinterEnumerator().Enumerate(1).size();
}

void Pass()
{
    Printer::Info::Getter::RequestDiscovery(0, true);
}

void Check()
{
    const Printer::Info::Map list = Printer::Info::GetList(0);
    std::set<const Zentro::ZentroPrinter*> backEnds;
    std::map<std::string, std::string> nickNames;
    for (const auto& item : list) {
        if (const auto backEnd = item.second->GetPrinter())
            if (!backEnds.insert(backEnd.get()).second)
                std::abort();   // two entries, one back-end
        nickNames[item.first] = item.second->GetNickName();
    }
    Pass();
    for (const auto& item : Printer::Info::GetList(0)) {
        auto it = nickNames.find(item.first);
        if (it != nickNames.end() && it->second != item.second->GetNickName())
            std::abort();   // a suffix appended again
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Velbrook;
    Printer::Info::CloseList();
    Zentro::PrinterEnumerator::Reset();
    {
        std::unique_lock<std::shared_mutex> hold(Printer::Info::Saver::ListLock());
        Printer::Info::Saver::Get().Reset();
        Printer::Info::Saver::Get().SupportedTypes() = {"KT40", "KT20", "KT40e", "Zu 7400"};
    }
    Printer::Info::GetList(0);
    Pass();

    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Zentro::DiscoveryRecord> usb, network;
    auto flush = [&] {
        if (!usb.empty())
            Zentro::UpdateFromUsbRecords(usb);
        if (!network.empty()) {
            const std::size_t before = BackEndCount();
            Zentro::UpdateFromNetworkRecords(network);
            const std::size_t after = BackEndCount();
            if (after > before + static_cast<std::size_t>(Zentro::GetBackendSettings().maxNewNetworkPrinters))
                std::abort();   // more new printers than one search may add
        }
        Zentro::TrimRegisteredTypes();
        usb.clear();
        network.clear();
        Pass();
        Check();
    };
    int lines = 0;
    for (const std::string& line : Split(text, '\n')) {
        if (++lines > 64)
            break;
        if (line.empty()) {
            flush();   // an empty line ends one search
            continue;
        }
        std::vector<std::string> f = Split(line.substr(1), '\t');
        f.resize(6);
        const Zentro::DiscoveryRecord record{f[1], f[5], f[2], f[3], f[4]};
        (line[0] == 'U' ? usb : network).push_back(record);
    }
    flush();
    Printer::Info::CloseList();
    return 0;
}

#pragma once
// The printer list: the one process-wide map of the printers the program
// knows (saved, built-in print-to-file, found on USB and on the network),
// with the background thread that discovers printers and keeps the list
// up to date.
//
// Nobody holds the live map: Info::GetList hands out snapshots (new maps
// holding the shared entries), and Info::Subscribe registers a receiver for
// the printer-list message that the discovery thread posts after every
// pass (mask kPrinterListMask; the payload is a PrinterListMessage, a
// snapshot taken when the pass ended).
//
// Threads: the list is guarded by the list lock (Info::Saver::ListLock),
// which also guards the store's tables; the discovery mutex is never held
// while the list lock is taken. Lock order: list lock, back-end registry
// locks, entry locks. The discovery thread starts with the first GetList
// and runs until CloseList (at exit, or between tests). A pass asks the
// printers' presence on a few threads at once (each network printer's
// query is bounded by Linkwell's connection limit); CloseList stops a pass:
// no further query starts, it waits for those under way, and the pass
// changes and posts nothing more.
// Errors: a pass that throws is logged and still ends like any pass (the
// waiters wake, the list is posted). RequestDiscovery with waiting on the
// discovery thread itself throws std::logic_error.

#include <cstdint>
#include <memory>

#include "core/messaging.h"
#include "printers/printer_info.h"

namespace Velbrook {
namespace Printer {

// Mask of the printer-list message.
constexpr std::uint32_t kPrinterListMask = 1;
// The printer-list message: the list as the pass left it.
using PrinterListMessage = std::shared_ptr<const Info::Map>;

class Info::Getter : public Messaging::Sender {
public:
    // Made once, with the discovery thread, by the first GetList.
    Getter();
    ~Getter() override;

    // Asks for a pass of `level` (0 saved printers only, 1 no search, 2 USB,
    // 3 network, 4 both). A request of a level not above the one pending
    // does nothing. With `wait`, returns when a pass that began after the
    // request ended (or the thread was stopped).
    static void RequestDiscovery(int level, bool wait);

    // The process-wide Getter; null before the first GetList.
    static std::shared_ptr<Getter> Get();

    // One discovery pass (the discovery thread's work; tests call it too,
    // never while the thread runs a pass).
    void Discover(int level);

    // Number of passes that ended since the thread started (0 after
    // CloseList).
    static std::uint64_t PassesDone();
};

// Installs the printer list as the process's printer directory and printer
// services (so jobs and Feedwell folders see real printers) and as the
// store's hook (the saved printers get their back-ends when the store is
// opened; SaveList writes the live list). The application calls it once at
// start, before Info::OpenList.
void InstallPrinterList();

} // namespace Printer
} // namespace Velbrook

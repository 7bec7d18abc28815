#pragma once
// The output back-ends of the known printers: process-wide registries keep
// one back-end per printer identity (the swath registry, which also holds
// the converter back-ends of converter printers found on the network; the
// converter registry of the saved converter printers; one PGM dump
// back-end). The back-end classes' Discover functions fill them from the
// saved printers (level 0), from USB and from the network; the enumerator
// collects them for a discovery pass of the printer list.
//
// Levels: 0 the saved printers' back-ends (made once per process) and the
// registered ones, 1 the registered ones without any search, 2 a USB
// search, 3 a network search, 4 both; other values act like 1.
//
// Back-ends are read-only once made: a printer that reports another name,
// type or address gets a new back-end under the same ID, which the list's
// entry takes at the next pass.
// Threads: each registry has a shared lock (listing shared, changes
// exclusive); searches run with the swath registry held exclusively. The
// level-0 loads read the printer list before they take a registry lock.
// Errors: a failing search finds nothing and leaves the registries as they
// are. The replies a network search had to drop (the library keeps a
// bounded number in all and from one address) are logged.

#include <memory>
#include <string>
#include <vector>

#include "core/progress.h"
#include "printjob/zentro_printer.h"

namespace Velbrook {
namespace Zentro {

using BackEndList = std::vector<std::shared_ptr<ZentroPrinter>>;

// One printer as a search reported it; empty texts are absent values.
struct DiscoveryRecord {
    std::string name;
    std::string usbInstance;
    std::string model;
    std::string address;
    std::string id;
};

// One per discovery pass.
class PrinterEnumerator {
public:
    // Reports the steps of Enumerate when set.
    std::shared_ptr<Progress::Worker> worker;

    // The swath registry's back-ends, then the converter registry's, then
    // the PGM dump back-end.
    BackEndList Enumerate(int level);
    // Drops the back-ends registered under these IDs (never the PGM dump).
    void Remove(const std::vector<std::string>& ids);

    // Forgets every back-end and loaded flag (tests).
    static void Reset();
};

// The registries' update from what a USB search found: known IDs are kept
// (renamed, re-addressed), an unknown ID with "@" takes over the back-end
// of a USB printer of the same name that no record of this search claims,
// others get new swath back-ends. Every back-end of a record is marked
// found (status ready, now).
void UpdateFromUsbRecords(const std::vector<DiscoveryRecord>& records);
// The same for a network search: an unknown ID replaces the back-end at its
// address; its model decides the back-end (swath, converter, or none for a
// model no table knows). Records at addresses no back-end has add at most
// BackendSettings::maxNewNetworkPrinters back-ends; the rest are logged and
// dropped.
void UpdateFromNetworkRecords(const std::vector<DiscoveryRecord>& records);
// After a search: "KT20..." and "KT40..." types are cut after the four
// characters, keeping one "e" right after them.
void TrimRegisteredTypes();
// Registers a back-end of any kind in the swath registry under its ID
// (replacing one held there): printers the searches cannot find, test and
// benchmark back-ends.
void RegisterBackEnd(const std::shared_ptr<ZentroPrinter>& backEnd);
// The back-end of a network printer of this model: converter for "KVX"
// models, swath for "Zentro" models, null for models no table knows.
std::shared_ptr<ZentroPrinter> MakeNetworkBackEnd(const std::string& name, const std::string& id,
                                                  const std::string& address, const std::string& model);

} // namespace Zentro
} // namespace Velbrook

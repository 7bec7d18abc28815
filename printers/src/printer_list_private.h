#pragma once
// The printer list's process-wide state, shared by the list, the discovery
// thread, the pass and the editing operations.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "printers/printer_list.h"
#include "printers/printer_store.h"

namespace Velbrook {
namespace Printer {
namespace ListPrivate {

struct State {
    // The live list; null until the first GetList. Guarded by the list
    // lock (Info::Saver::ListLock).
    std::shared_ptr<Info::Map> list;

    // Guards the Getter and the thread object.
    std::mutex getterLock;
    std::shared_ptr<Info::Getter> getter;
    std::thread thread;

    // The discovery mutex and what it guards.
    std::mutex discoveryLock;
    std::condition_variable wake;
    std::condition_variable passDone;
    int32_t requested = -1;
    std::uint64_t passesBegun = 0;
    std::uint64_t passesDone = 0;
    bool stop = false;
    std::uint64_t closings = 0;   // CloseList calls: waiters of an earlier thread give up
    std::thread::id threadId;
};

State& GetState();

inline std::shared_mutex& ListLock() { return Info::Saver::ListLock(); }

// Builds the live list from the store when there is none and starts the
// discovery thread. The caller holds the list lock exclusively.
void EnsureListLocked();

// Starts the discovery thread unless it runs; takes the Getter lock.
void StartThread();

// Whether the calling thread is the discovery thread or one that checks
// presence for its pass.
bool OnDiscoveryThread();

// Marks the calling thread as one that checks presence for a pass.
void MarkPresenceWorker();

// Whether the pass that the calling thread serves is to stop (CloseList);
// false on threads outside the discovery thread's passes.
bool PassStopped();

} // namespace ListPrivate
} // namespace Printer
} // namespace Velbrook

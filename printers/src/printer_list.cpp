// The printer list: building it from the store, snapshots, subscriptions
// and the merge of two lists.
#include "printer_list_private.h"

#include <set>

#include "jobs/log_client.h"

namespace Velbrook {
namespace Printer {

namespace ListPrivate {

State& GetState()
{
    static State* state = new State();   // lives until exit
    return *state;
}

void EnsureListLocked()
{
    State& s = GetState();
    if (s.list)
        return;
    // The store's tables are read below without a lock of their own; the list lock held by the
    // caller covers them.
    Info::Saver& store = Info::Saver::Get();
    const std::set<std::string>& supported = store.SupportedTypes();
    auto list = std::make_shared<Info::Map>();
    for (const auto& item : store.Saved()) {
        auto entry = std::make_shared<Info>();
        // The cast assigns the base fields alone, so the entry keeps its own instance number. Its
        // initial sort index of -1 lets the saved index through.
        static_cast<InfoBase&>(*entry) = item.second;
        // The saved presence is from an earlier run. Printers other than file printers start as
        // absent until they are found again.
        if (entry->GetConnectionTypeValue() != File)
            entry->SetPresent(false);
        entry->SetSupported(supported.count(entry->GetTypeName()) != 0);
        (*list)[item.first] = entry;
    }
    for (const auto& item : store.BuiltIn()) {
        const InfoBase& builtIn = item.second;
        auto it = list->find(item.first);
        // A saved entry keeps its settings, but its name and place come from the built-in table.
        if (it != list->end()) {
            it->second->SetName(builtIn.GetName());
            it->second->SetSortIndex(builtIn.GetSortIndex());
            continue;
        }
        // A built-in printer without a saved entry (the first run) takes its
        // place and presence from the built-in table.
        auto entry = std::make_shared<Info>();
        entry->UpdateFrom(builtIn);
        entry->SetSortIndex(builtIn.GetSortIndex());
        entry->SetPresent(builtIn.IsPresent());
        // Must follow SetPresent, which stamps the current time on a present printer and would
        // overwrite this value.
        entry->SetLastAccessed(builtIn.GetLastAccessed());
        (*list)[item.first] = entry;
    }
    // Published once it is complete; an exception while building leaves the list null and the next
    // call starts over.
    s.list = std::move(list);

    // The current hook is read and extended, so a DiscoverSaved callback installed earlier is
    // kept.
    Info::Saver::Hook hook = Info::Saver::GetHook();
    hook.LiveList = [] { return static_cast<const InfoMap*>(GetState().list.get()); };
    Info::Saver::SetHook(hook);

    StartThread();
}

} // namespace ListPrivate

using namespace ListPrivate;

// Returns a copy of the map, but the entries in it are shared with the live list. A call that
// builds the list returns at once, even for a level above 0.
Info::Map Info::GetList(int level)
{
    State& s = GetState();
    {
        std::shared_lock<std::shared_mutex> hold(ListLock());
        if (s.list && level == 0)
            return *s.list;
    }
    {
        std::unique_lock<std::shared_mutex> hold(ListLock());
        // Tested again, because another thread may have built the list between the two locks.
        if (!s.list) {
            EnsureListLocked();
            return *s.list;
        }
        if (level == 0)
            return *s.list;
    }
    // No list lock is held while waiting, so the discovery pass can take it to change the list.
    Getter::RequestDiscovery(level, true);
    std::shared_lock<std::shared_mutex> hold(ListLock());
    // CloseList may have dropped the list during the wait; the result is then empty.
    return s.list ? *s.list : Map();
}

Info::Map Info::Subscribe(const std::shared_ptr<Messaging::Receiver>& receiver)
{
    // Runs before the Getter lock is taken. Building the list takes that lock while the list lock
    // is held, so the opposite order here could deadlock.
    Map snapshot = GetList(0);
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.getterLock);
    if (s.getter && receiver)
        s.getter->AddReceiver(receiver, kPrinterListMask);
    return snapshot;
}

// With add, source is a newer view: unknown printers join and known ones are updated. Without it,
// source holds user edits, and printers missing from destination are skipped.
void Info::MergeLists(const Map& source, Map& destination, bool add)
{
    if (&source == &destination)
        return;
    for (const auto& item : source) {
        if (!item.second)
            continue;
        auto it = destination.find(item.first);
        if (it == destination.end()) {
            // The entry is shared between both maps, not copied; the identity test below catches
            // this on a later merge.
            if (add)
                destination.emplace(item.first, item.second);
            continue;
        }
        Info& target = *it->second;
        if (&target == item.second.get())
            continue;
        if (!add) {
            target.ApplyUserEdits(*item.second);
            continue;
        }
        target.UpdateFrom(*item.second);
        // The printer's back-end is the one the newer view found: the old one
        // may be gone from the registries.
        if (const BackEndPtr backEnd = item.second->GetPrinter())
            if (backEnd != target.GetPrinter())
                target.SetPrinter(backEnd);
    }
}

void Info::CloseList()
{
    State& s = GetState();
    std::thread thread;
    {
        std::lock_guard<std::mutex> hold(s.getterLock);
        // Moved out under the lock, so of two concurrent CloseList calls one gets the thread and
        // the other has nothing to join.
        thread = std::move(s.thread);
        s.getter.reset();
    }
    {
        std::lock_guard<std::mutex> hold(s.discoveryLock);
        // Changed under the discovery lock and announced afterwards, so a waiter cannot miss it
        // between its test and its wait.
        s.stop = true;
        ++s.closings;
    }
    s.wake.notify_all();
    s.passDone.notify_all();
    // No lock is held here, so the thread can still take one on its way out. If it is the
    // discovery thread itself that closes the list, it is detached, because a thread cannot join
    // itself.
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else
            thread.join();
    }
    {
        std::unique_lock<std::shared_mutex> hold(ListLock());
        s.list.reset();
    }
    std::lock_guard<std::mutex> hold(s.discoveryLock);
    s.requested = -1;
    s.passesBegun = s.passesDone = 0;   // waiters of the old thread went by `closings`
    s.threadId = std::thread::id();
}

} // namespace Printer
} // namespace Velbrook

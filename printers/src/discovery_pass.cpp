// One discovery pass: the back-ends found at a level matched to the list's
// entries, merged, checked for presence, nicknames told apart, the list
// posted.
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "jobs/log_client.h"
#include "printer_list_private.h"
#include "printers/backend_registry.h"
#include "printers/converter_backend.h"
#include "printers/swath_backend.h"

namespace Velbrook {
namespace Printer {

using namespace ListPrivate;

namespace {

bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The key of an entry of the same printer under another key; empty when
// none. Entries whose keys are IDs of this pass's back-ends are not taken:
// they belong to printers of their own.
std::string FindSamePrinter(const Info::Map& list, const Zentro::ZentroPrinter& backEnd,
                            const std::set<std::string>& foundIds)
{
    const int32_t type = backEnd.GetConnectionType();
    auto free = [&](const std::string& key) { return !foundIds.count(key); };
    if (type == kEthernet) {
        for (const auto& item : list)
            if (free(item.first) && item.second->GetConnectionTypeValue() == kEthernet &&
                item.second->GetConnection() == backEnd.GetConnection())
                return item.first;
    } else if (type == USB) {
        auto sameModel = [&](const Info& e) {
            return e.GetConnectionTypeValue() == USB && e.GetTypeName() == backEnd.GetType() &&
                   e.InfoBase::GetName() == backEnd.GetName();
        };
        for (const auto& item : list)
            if (free(item.first) && sameModel(*item.second) && item.second->GetIDText() == backEnd.GetID())
                return item.first;
        for (const auto& item : list)
            if (free(item.first) && sameModel(*item.second))
                return item.first;
    }
    return std::string();
}

// Whether the entry would change by taking over from what the back-end
// reports (Info::UpdateFrom): only then does the pass copy and merge.
bool WouldChange(const Info& entry, const Info& fresh)
{
    Info probe(static_cast<const InfoBase&>(entry));
    probe.UpdateFrom(fresh);
    return !(probe == entry) || probe.IsTypeFromHardware() != entry.IsTypeFromHardware();
}

void Rekey(Info::Map& list, const std::string& from, const std::string& to)
{
    auto it = list.find(from);
    if (it == list.end())
        return;
    InfoPtr entry = it->second;
    list.erase(it);
    list[to] = entry;
}

// Present from the back-end's status: its last one when it is newer than
// the pass start (a search of this pass found the printer); a back-end that
// a job holds is attached to it (its status is not waited for).
bool IsPresentNow(Zentro::ZentroPrinter& backEnd, const boost::posix_time::ptime& passStart)
{
    PrinterStatus status;
    if (auto* swath = dynamic_cast<Zentro::SwathFilePrinter*>(&backEnd)) {
        PrinterStatus cached;
        if (swath->GetCachedStatus(cached) == 0 && !cached.Time.is_special() && cached.Time > passStart)
            status = cached;
        else
            swath->GetStatusUnlessBusy(status);
    } else if (auto* converter = dynamic_cast<Zentro::PelltreeFilePrinter*>(&backEnd)) {
        converter->GetStatusUnlessBusy(status);
    } else {
        backEnd.GetStatus(status);
    }
    return status.State == PrinterStatus::kReady || status.State == PrinterStatus::kAttached;
}

// Presence checks that run at once: enough that a few silent network
// printers (each costs the connection limit) do not hold up the others.
constexpr std::size_t kPresenceThreads = 16;

// The presence of every found back-end, asked on up to kPresenceThreads
// threads (the calling one among them). Once the list is being closed no
// further check starts; the checks under way end within the connection
// limit. The first exception of a check is thrown after all have ended.
std::map<const Zentro::ZentroPrinter*, bool> CheckPresence(const Zentro::BackEndList& found,
                                                           const boost::posix_time::ptime& passStart)
{
    std::vector<Zentro::ZentroPrinter*> backEnds;
    std::set<const Zentro::ZentroPrinter*> seen;
    for (const auto& backEnd : found)
        if (backEnd && seen.insert(backEnd.get()).second)
            backEnds.push_back(backEnd.get());
    std::vector<char> present(backEnds.size(), 0);
    const bool mayStop = OnDiscoveryThread();
    std::atomic<std::size_t> next{0};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto work = [&] {
        for (;;) {
            if (mayStop && PassStopped())
                return;
            const std::size_t i = next++;
            if (i >= backEnds.size())
                return;
            try {
                present[i] = IsPresentNow(*backEnds[i], passStart);
            } catch (...) {
                std::lock_guard<std::mutex> hold(failureLock);
                if (!failure)
                    failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    try {
        for (std::size_t n = 1; n < std::min(backEnds.size(), kPresenceThreads); ++n)
            helpers.emplace_back([&work] {
                MarkPresenceWorker();
                work();
            });
    } catch (const std::system_error&) {
        // No further thread: the ones made do the checks.
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
    std::map<const Zentro::ZentroPrinter*, bool> result;
    for (std::size_t i = 0; i < backEnds.size(); ++i)
        result[backEnds[i]] = present[i] != 0;
    return result;
}

// The imported entry of an older settings folder that a newly found
// printer continues: its nickname, enabled flag and platen carry over.
void TakeOverImported(Info& entry)
{
    std::unique_lock<std::shared_mutex> hold(ListLock());
    Info::Saver::Table& imported = Info::Saver::Get().Imported();
    if (imported.empty())
        return;
    const std::string name = entry.InfoBase::GetName();
    const int32_t type = entry.GetConnectionTypeValue();
    const std::string connection = entry.GetConnection();
    auto same = [&](const InfoBase& old) {
        return old.GetConnectionTypeValue() == type && old.GetConnection() == connection;
    };
    auto it = imported.find(name);
    if (it == imported.end() || !same(it->second))
        for (it = imported.begin(); it != imported.end(); ++it)
            if (it->second.GetName() == name && same(it->second))
                break;
    if (it == imported.end())
        return;
    entry.SetNickName(it->second.GetNickName());
    entry.SetEnabled(it->second.IsEnabled());
    entry.SetPlaten(it->second.GetPlaten());
    imported.erase(it);
}

} // namespace

void Info::Getter::Discover(int level)
{
    State& s = GetState();
    try {
        const boost::posix_time::ptime passStart = boost::posix_time::second_clock::universal_time();
        const Zentro::BackEndList found = Zentro::PrinterEnumerator().Enumerate(level);
        std::set<std::string> foundIds;
        for (const auto& backEnd : found)
            if (backEnd)
                foundIds.insert(backEnd->GetID());
        // The printers' presence is asked before the list lock is taken: a
        // status query may wait for the network or a device.
        std::map<const Zentro::ZentroPrinter*, bool> present;
        if (level != 0) {
            present = CheckPresence(found, passStart);
            if (PassStopped())
                return;   // the list is being closed: the pass changes and posts nothing
        }

        std::shared_lock<std::shared_mutex> shared(ListLock());
        const std::shared_ptr<Map> live = s.list;
        if (!live)
            return;
        std::shared_ptr<Map> working = live;   // the live map until the first change
        bool copied = false;
        bool changed = false;
        const std::set<std::string> supported = Saver::Get().SupportedTypes();
        std::set<std::string> added;    // keys this pass put into the copy
        std::set<std::string> touched;  // keys of the copy this pass changed
        std::set<std::string> checked;  // back-ends whose presence was checked

        // The live entry under a key (for changes that must reach it while the
        // pass works on a copy).
        auto liveEntry = [&](const std::string& key) -> InfoPtr {
            std::shared_lock<std::shared_mutex> hold(ListLock());
            auto it = live->find(key);
            return it == live->end() ? nullptr : it->second;
        };

        for (std::size_t i = 0; i < found.size(); ++i) {
            const BackEndPtr& backEnd = found[i];
            if (!backEnd)
                continue;
            const std::string id = backEnd->GetID();
            InfoPtr entry;
            auto it = working->find(id);
            if (it != working->end()) {
                entry = it->second;
            } else {
                const std::string oldKey = FindSamePrinter(*working, *backEnd, foundIds);
                if (!oldKey.empty()) {
                    if (!copied)
                        shared.unlock();
                    {
                        std::unique_lock<std::shared_mutex> exclusive(ListLock());
                        Rekey(*live, oldKey, id);
                        if (copied)
                            Rekey(*working, oldKey, id);
                        Saver::Get().Saved().erase(oldKey);
                    }
                    if (!copied)
                        shared.lock();
                    auto again = working->find(id);
                    if (again != working->end())
                        entry = again->second;
                }
            }

            auto fresh = std::make_shared<Info>(backEnd);
            const bool isSupported = (backEnd->GetConnectionType() == USB && backEnd->GetType().empty()) ||
                                     supported.count(fresh->GetTypeName()) != 0;
            fresh->SetSupported(isSupported);
            if (!isSupported)
                fresh->SetEnabled(false);
            if (entry && !WouldChange(*entry, *fresh)) {
                if (entry->GetPrinter() != backEnd) {
                    entry->SetPrinter(backEnd);
                    if (copied)
                        if (const InfoPtr l = liveEntry(id))
                            l->SetPrinter(backEnd);
                }
            } else {
                if (!copied) {
                    // From the first change on, the pass works on a copy.
                    std::shared_ptr<Map> copy = CopyList(*working);
                    shared.unlock();
                    working = copy;
                    copied = true;
                    i = static_cast<std::size_t>(-1);   // again from the first back-end
                    continue;
                }
                changed = true;
                touched.insert(id);
                if (!entry) {
                    (*working)[id] = fresh;
                    added.insert(id);
                    TakeOverImported(*fresh);
                    entry = fresh;
                } else {
                    entry->UpdateFrom(*fresh);
                    entry->SetPrinter(backEnd);
                }
            }

            if (level != 0 && checked.insert(id).second) {
                const bool was = entry->IsPresent();
                const bool now = present[backEnd.get()];
                if (now != was) {
                    if (!now)
                        VLFLog(nullptr, nullptr, VLF_LEVEL_NOTICE,
                               "The printer %s (%s) did not answer the presence check; it is marked not present",
                               id.c_str(), entry->GetConnection().c_str());
                    entry->SetPresent(now);
                    if (copied)
                        if (const InfoPtr l = liveEntry(id))
                            l->SetPresent(now);
                    changed = true;
                }
            }
        }

        // Printers that share a nickname are told apart by their connection.
        // A nickname that carries its own suffix already counts without it,
        // so that an entry suffixed by an earlier pass still groups with one
        // that a search has just named again.
        struct Member {
            std::string key;
            InfoPtr entry;
            std::string nickName, suffix;
        };
        std::map<std::string, std::vector<Member>> groups;
        for (const auto& item : *working) {
            const int32_t type = item.second->GetConnectionTypeValue();
            Member m{item.first, item.second, item.second->GetNickName(),
                     type == USB ? " (USB)" : type == kEthernet ? " (" + item.second->GetConnection() + ")" : ""};
            const bool suffixed = !m.suffix.empty() && EndsWith(m.nickName, m.suffix);
            groups[suffixed ? m.nickName.substr(0, m.nickName.size() - m.suffix.size()) : m.nickName].push_back(m);
        }
        for (const auto& group : groups) {
            if (group.second.size() < 2)
                continue;
            changed = true;
            for (const Member& m : group.second) {
                touched.insert(m.key);
                if (!EndsWith(m.nickName, m.suffix))
                    m.entry->SetNickName(m.nickName + m.suffix);
            }
        }

        if (changed && copied) {
            std::unique_lock<std::shared_mutex> exclusive(ListLock());
            if (s.list == live) {
                // Only what the pass changed goes back (the other entries of the
                // copy are as the live ones were); printers removed while the
                // pass ran stay removed.
                Map changes;
                for (const std::string& key : touched) {
                    auto item = working->find(key);
                    if (item != working->end() && (live->count(key) || added.count(key)))
                        changes.emplace_hint(changes.end(), key, item->second);
                }
                MergeLists(changes, *live, true);
                // Taking over a new name resets the nickname to it: the live entry
                // keeps the nickname the pass gave (with its connection suffix)
                // unless the user typed one meanwhile.
                for (const auto& item : changes) {
                    const InfoPtr& target = live->at(item.first);
                    if (target == item.second || target->IsNickNameFromUser())
                        continue;
                    const std::string nickName = item.second->GetNickName();
                    if (target->GetNickName() != nickName)
                        target->SetNickName(nickName);
                }
            }
        }
    } catch (const std::exception& e) {
        VLFError(nullptr, "The printer discovery pass of level %d failed: %s", level, e.what());
    } catch (...) {
        VLFError(nullptr, "The printer discovery pass of level %d failed", level);
    }

    // The list as the pass left it, as a snapshot of its own.
    std::shared_ptr<const Map> snapshot;
    {
        std::shared_lock<std::shared_mutex> hold(ListLock());
        if (s.list)
            snapshot = std::make_shared<const Map>(*s.list);
    }
    if (snapshot)
        Send(boost::any(PrinterListMessage(snapshot)), kPrinterListMask);
}

} // namespace Printer
} // namespace Velbrook

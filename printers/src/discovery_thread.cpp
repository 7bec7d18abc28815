// The discovery thread: one pass per wake-up at the highest level asked
// for since the last pass began.
#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "printer_list_private.h"

namespace Velbrook {
namespace Printer {

using namespace ListPrivate;

namespace {

// Set on the threads that check the printers' presence for a pass: they
// count as the discovery thread.
thread_local bool t_presenceWorker = false;

bool IsPassThread(const std::thread::id& discoveryThread)
{
    return t_presenceWorker || discoveryThread == std::this_thread::get_id();
}

void Run(std::shared_ptr<Info::Getter> getter)
{
    State& s = GetState();
    std::unique_lock<std::mutex> hold(s.discoveryLock);
    int level = 0;
    while (!s.stop) {
        // Requests from now on are served by the pass after this one.
        level = std::max(level, s.requested);
        s.requested = -1;
        ++s.passesBegun;
        hold.unlock();
        getter->Discover(level);
        hold.lock();
        ++s.passesDone;
        s.passDone.notify_all();
        s.wake.wait(hold, [&s] { return s.stop || s.requested >= 0; });
        level = s.requested;
    }
}

} // namespace

namespace ListPrivate {

void StartThread()
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.getterLock);
    if (s.getter)
        return;
    static const bool stopAtExit = [] {
        std::atexit([] { Info::CloseList(); });
        return true;
    }();
    (void)stopAtExit;
    std::shared_ptr<Info::Getter> getter(new Info::Getter());
    getter->SetSelf(getter);
    {
        std::lock_guard<std::mutex> discovery(s.discoveryLock);
        s.stop = false;
        s.requested = -1;
    }
    s.getter = getter;
    s.thread = std::thread(Run, getter);
    std::lock_guard<std::mutex> discovery(s.discoveryLock);
    s.threadId = s.thread.get_id();
}

bool OnDiscoveryThread()
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.discoveryLock);
    return IsPassThread(s.threadId);
}

void MarkPresenceWorker()
{
    t_presenceWorker = true;
}

bool PassStopped()
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.discoveryLock);
    return s.stop && IsPassThread(s.threadId);
}

} // namespace ListPrivate

Info::Getter::Getter() = default;
Info::Getter::~Getter() = default;

std::shared_ptr<Info::Getter> Info::Getter::Get()
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.getterLock);
    return s.getter;
}

void Info::Getter::RequestDiscovery(int level, bool wait)
{
    State& s = GetState();
    std::unique_lock<std::mutex> hold(s.discoveryLock);
    if (wait && IsPassThread(s.threadId))
        throw std::logic_error("A discovery pass cannot wait for another discovery pass");
    if (s.threadId == std::thread::id() || s.stop)
        return;   // no discovery thread (yet)
    if (level <= s.requested)
        return;   // a pass of this level or higher is pending
    s.requested = level;
    s.wake.notify_all();
    if (!wait)
        return;
    const std::uint64_t target = s.passesBegun + 1;
    const std::uint64_t closings = s.closings;
    s.passDone.wait(hold, [&] { return s.passesDone >= target || s.closings != closings; });
}

std::uint64_t Info::Getter::PassesDone()
{
    State& s = GetState();
    std::lock_guard<std::mutex> hold(s.discoveryLock);
    return s.passesDone;
}

} // namespace Printer
} // namespace Velbrook

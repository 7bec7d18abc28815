// The per-printer send lock: one holder per printer ID with the job ids
// that wait for the printer and the one that holds the turn.
#include "pipeline/send_lock.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "jobsettings/printer_directory.h"
#include "printjob/print_services.h"

namespace Velbrook {

namespace {

// How often a waiting caller looks at its cancel test.
constexpr std::chrono::milliseconds kCancelPoll(50);

std::mutex g_registryLock;
std::map<std::string, std::shared_ptr<PrinterHolder>>& Registry()
{
    static auto* registry = new std::map<std::string, std::shared_ptr<PrinterHolder>>();
    return *registry;
}

bool Canceled(const PrinterHolder::CancelTest& canceled)
{
    try {
        return canceled && canceled();
    } catch (...) {
        return true;   // a cancel test that fails stops the wait
    }
}

} // namespace

PrinterHolder::PrinterHolder(std::string printerID) : printerID_(std::move(printerID)) {}

PrinterHolder::~PrinterHolder() = default;

PrinterHolder::LockerPtr PrinterHolder::GetLocker(int64_t jobID)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Ticket& ticket = tickets_[jobID];
    if (LockerPtr alive = ticket.locker.lock())
        return alive;
    // The last copy releases the ticket (unless a newer ticket of the same
    // job took its place meanwhile).
    LockerPtr locker(new Locker(this, jobID), [](Locker* l) {
        l->GetHolder().TicketGone(l);
        delete l;
    });
    ticket.locker = locker;
    ticket.raw = locker.get();
    if (current_ != jobID)
        waiting_.insert(jobID);
    return locker;
}

void PrinterHolder::TicketGone(const Locker* locker) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = tickets_.find(locker->GetJobID());
    if (it == tickets_.end() || it->second.raw != locker)
        return;   // a newer ticket of the job holds its place
    tickets_.erase(it);
    ReleaseLocked(locker->GetJobID());
}

PrinterHolder::BackendPtr PrinterHolder::Acquire(int64_t jobID, int64_t timeout, const CancelTest& canceled)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (current_ == -1 && !waiting_.empty()) {
        current_ = *waiting_.begin();
        waiting_.erase(waiting_.begin());
        turnChanged_.notify_all();
    }
    if (current_ == jobID) {
        heldBackend_ = FindPrinterLocked(timeout, canceled);
    } else if (timeout != 0) {
        while (current_ != jobID) {
            if (Canceled(canceled))
                return nullptr;
            // Only a ticket that is still waiting can ever get the turn.
            if (waiting_.count(jobID) == 0 && current_ != jobID)
                return nullptr;
            turnChanged_.wait_for(lock, kCancelPoll);
        }
        heldBackend_ = FindPrinterLocked(timeout, canceled);
    }
    return current_ == jobID ? heldBackend_ : nullptr;
}

void PrinterHolder::Release(int64_t jobID) noexcept
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseLocked(jobID);
}

void PrinterHolder::ReleaseLocked(int64_t jobID)
{
    if (jobID != current_) {
        waiting_.erase(jobID);   // a ticket that never got the turn
        return;
    }
    // Detached under the lock, so that the next job never attaches before
    // this detach is over.
    if (heldBackend_) {
        try {
            heldBackend_->Detach();
        } catch (...) {
        }
        heldBackend_.reset();
    }
    if (!waiting_.empty()) {
        current_ = *waiting_.begin();
        waiting_.erase(waiting_.begin());
    } else {
        current_ = -1;
    }
    turnChanged_.notify_all();
}

PrinterHolder::BackendPtr PrinterHolder::FindPrinter(int64_t timeout, const CancelTest& canceled)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return FindPrinterLocked(timeout, canceled);
}

PrinterHolder::BackendPtr PrinterHolder::FindPrinterLocked(int64_t timeout, const CancelTest& canceled)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto interval = std::chrono::microseconds(std::max<int64_t>(timeout / 5, 0));
    for (;;) {
        auto directory = PrinterDirectory::Get();
        auto services = PrinterServices::Get();
        if (!directory || !services)
            return nullptr;
        PrinterDirectory::EntryPtr entry;
        try {
            const auto list = directory->GetSnapshot();
            const auto it = list.find(printerID_);
            if (it != list.end())
                entry = it->second;
            if (!entry)
                return nullptr;
            if (auto backend = services->GetPrinter(*entry))
                return backend;
        } catch (...) {
            return nullptr;
        }
        if (timeout <= 0)
            return nullptr;
        // Sleep until the next look (a fifth of the time-out), in short
        // slices so that a cancel is seen.
        const auto next = std::min(Clock::now() + interval, start + std::chrono::microseconds(timeout));
        while (Clock::now() < next) {
            if (Canceled(canceled))
                return nullptr;
            std::this_thread::sleep_for(std::min<Clock::duration>(kCancelPoll, next - Clock::now()));
        }
        if (Clock::now() - start >= std::chrono::microseconds(timeout)) {
            // One last look at the time-out.
            try {
                const auto list = directory->GetSnapshot();
                const auto it = list.find(printerID_);
                if (it != list.end() && it->second)
                    return services->GetPrinter(*it->second);
            } catch (...) {
            }
            return nullptr;
        }
    }
}

int64_t PrinterHolder::GetCurrent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return current_;
}

std::vector<int64_t> PrinterHolder::GetWaiting() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::vector<int64_t>(waiting_.begin(), waiting_.end());
}

PrinterHolder::LockerPtr GetPrinterLocker(const std::string& printerID, int64_t jobID)
{
    std::shared_ptr<PrinterHolder> holder;
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto& slot = Registry()[printerID];
        if (!slot)
            slot = std::make_shared<PrinterHolder>(printerID);
        holder = slot;
    }
    return holder->GetLocker(jobID);
}

std::shared_ptr<PrinterHolder> FindPrinterHolder(const std::string& printerID)
{
    std::lock_guard<std::mutex> lock(g_registryLock);
    const auto it = Registry().find(printerID);
    return it == Registry().end() ? nullptr : it->second;
}

} // namespace Velbrook

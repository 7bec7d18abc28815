#pragma once
// The per-printer send lock: print jobs of one printer reach it one at a
// time and in the order of their job ids, even when several jobs run at
// once.
//
// Every printer ID has one PrinterHolder (made on first use, kept for the
// life of the process): a set of waiting job ids and the one job id that
// holds the turn. A job takes a ticket (a PrinterHolder::Locker, always held
// through a shared pointer) as soon as its pipeline starts, so its place is
// fixed early; it takes the turn with Acquire when it is about to talk to the
// printer, and gives ticket and turn up when the last copy of its ticket
// goes. While a job holds the turn, the holder keeps the printer's output
// back-end that the job sends through.
//
// The turn is granted by a release, to the smallest waiting id at that
// moment, or, when nobody holds it, by the first Acquire of any ticket
// holder, again to the smallest waiting id (which may be another job's).
//
// Threads: any runner thread. The registry's mutex is released before a
// holder's is taken; a holder's mutex is held while FindPrinter polls (so
// polling blocks other callers of the same holder, at most for the time-out)
// and released while waiting for the turn. Different printers never block
// each other.
// Time-outs are microseconds; 0 means no waiting.
// Cancel: Acquire and FindPrinter take an optional cancel test (it must not
// block); a waiting caller polls it and gives up with an empty pointer once
// it answers true.
// Errors: nothing here throws; a back-end's failure to detach is dropped.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "printjob/zentro_printer.h"

namespace Velbrook {

class PrinterHolder {
public:
    using BackendPtr = std::shared_ptr<Zentro::ZentroPrinter>;
    // Answers true when the waiting caller is to stop; must not block.
    using CancelTest = std::function<bool()>;

    // One job's ticket; the ticket (and the turn, when the job has it) is
    // released when the last shared copy goes.
    class Locker {
    public:
        Locker(PrinterHolder* holder, int64_t jobID) : holder_(holder), jobID_(jobID) {}
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

        // PrinterHolder::Acquire for this ticket's job.
        BackendPtr Acquire(int64_t timeout, const CancelTest& canceled = CancelTest())
        {
            return holder_->Acquire(jobID_, timeout, canceled);
        }
        int64_t GetJobID() const { return jobID_; }
        PrinterHolder& GetHolder() const { return *holder_; }

    private:
        PrinterHolder* holder_;   // holders live as long as the process
        int64_t jobID_;
    };
    using LockerPtr = std::shared_ptr<Locker>;

    // Nobody holds the turn, nobody waits, no back-end.
    explicit PrinterHolder(std::string printerID);
    ~PrinterHolder();
    PrinterHolder(const PrinterHolder&) = delete;
    PrinterHolder& operator=(const PrinterHolder&) = delete;

    // Puts the job id into the waiting set and answers its ticket. A job
    // has one ticket per printer: while one is alive, asking again answers
    // that one (so a second ticket can never give up the first one's turn).
    LockerPtr GetLocker(int64_t jobID);

    // Gives the turn to the smallest waiting id when nobody holds it. When
    // the caller holds the turn, finds the printer's back-end (FindPrinter
    // with the time-out) and answers it. Otherwise, with a time-out, waits
    // (without a time limit) until the caller has the turn, then finds the
    // back-end; with time-out 0 answers empty at once. A caller that holds
    // the turn but whose printer is not found keeps the turn. A cancelled
    // wait answers empty; the ticket stays until it is released.
    BackendPtr Acquire(int64_t jobID, int64_t timeout, const CancelTest& canceled = CancelTest());

    // The holder of the turn detaches the held back-end and passes the turn
    // to the smallest waiting id (or to nobody); any other job's ticket
    // simply leaves the waiting set. Never throws.
    void Release(int64_t jobID) noexcept;

    // The printer list's entry with the holder's printer ID and its
    // back-end: without an entry, empty at once; an entry without a back-end
    // is asked again every fifth of the time-out until the time-out passed
    // (time-out 0: once). Callers other than Acquire do not hold the turn.
    BackendPtr FindPrinter(int64_t timeout, const CancelTest& canceled = CancelTest());

    const std::string& GetPrinterID() const { return printerID_; }
    // The job id that holds the turn; -1 when nobody does.
    int64_t GetCurrent() const;
    // The waiting job ids, smallest first.
    std::vector<int64_t> GetWaiting() const;

private:
    BackendPtr FindPrinterLocked(int64_t timeout, const CancelTest& canceled);
    void ReleaseLocked(int64_t jobID);
    // The last copy of a ticket went.
    void TicketGone(const Locker* locker) noexcept;

    struct Ticket {
        std::weak_ptr<Locker> locker;
        const Locker* raw = nullptr;
    };
    std::map<int64_t, Ticket> tickets_;

    mutable std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::set<int64_t> waiting_;
    const std::string printerID_;
    BackendPtr heldBackend_;
    int64_t current_ = -1;
};

// The ticket of a job for a printer: the printer's holder is looked up
// (made on first use) by its exact, case-sensitive ID.
PrinterHolder::LockerPtr GetPrinterLocker(const std::string& printerID, int64_t jobID);

// The holder of a printer ID; null when nobody asked for it yet.
std::shared_ptr<PrinterHolder> FindPrinterHolder(const std::string& printerID);

} // namespace Velbrook

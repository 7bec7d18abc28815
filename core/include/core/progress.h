// Hierarchical progress reporting.
//
// A Worker is a named unit of work that reports how far it has come (a
// fraction from 0 to 1), a status text and a detail text, can be asked to
// pause and to cancel, measures its running time, and can be made of weighted
// child workers whose progress adds up to its own.  A Watcher observes
// workers: it subscribes to a worker's reports on the message bus and
// receives them on the bus's delivery thread through OnProgress.  A worker is
// a watcher of its children.
//
// Reports travel as bus messages whose payload is a WorkerInfo and whose
// mask is the report's change flags (1 fraction, 2 text, 4 detail, 8 state).
//
// Usage: create a worker in a shared_ptr and call SetSelf with it right away
// (NewWorker and NewChild do this for you).
#pragma once

#include "core/messaging.h"
#include "core/registered_string.h"

#include <cstdint>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

// The running time's type; a caller of GetRunningTime includes
// <boost/date_time/posix_time/posix_time_types.hpp> itself.
namespace boost {
namespace posix_time {
class time_duration;
} // namespace posix_time
} // namespace boost

namespace Velbrook {
namespace Progress {

class Worker;

// One progress report; shared and not changed once sent.
struct Info {
    enum Flags : std::uint8_t {
        FRACTION = 1,
        TEXT = 2,
        DETAIL = 4,
        STATE = 8, // finished or paused
        ALL = 15,
    };

    std::uint8_t m_changed = 0;
    double m_fraction = 0;   // valid with FRACTION
    bool m_bFinished = false; // the report announces the end of the work
    bool m_bPaused = false;   // the worker waits in a pause (STATE)
    VarString m_text;         // valid with TEXT
    VarString m_detail;       // valid with DETAIL
};

// The payload of progress messages.
struct WorkerInfo {
    std::shared_ptr<const Info> info;
    std::shared_ptr<Worker> worker; // may be empty before SetSelf
};

class Watcher {
public:
    class WatcherImpl;

    Watcher();
    virtual ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // A report of a watched worker, on the bus's delivery thread.
    virtual void OnProgress(const std::shared_ptr<Worker>& worker, const WorkerInfo& info) = 0;
    // Spare hook; does nothing.
    virtual void Hook(int) {}

    // Subscribes to the worker's reports whose flags share a bit with `mask`
    // (8 bits; 15 for all).  Gives the worker its self reference when it has
    // none.  False when already subscribed or the worker is empty.
    bool ConnectChild(const std::shared_ptr<Worker>& worker, std::uint8_t mask);
    // Stops watching the worker.
    bool Unwatch(const std::shared_ptr<Worker>& worker);

protected:
    // No report reaches OnProgress after this call (one being delivered is
    // waited for). The destructor calls it; a derived watcher calls it first
    // thing in its own destructor, as the message thread would otherwise
    // call into it while its members are being destroyed.
    void StopReports();

    std::shared_ptr<WatcherImpl> m_pWatcherImpl;
};

class Worker : public Watcher {
public:
    class WorkerImpl;

    explicit Worker(const char* name = nullptr);
    explicit Worker(const std::string& name);
    ~Worker() override;

    // Called with every report of a child (after the worker's own handling).
    void OnProgress(const std::shared_ptr<Worker>& worker, const WorkerInfo& info) override {}
    // A new worker in a shared pointer with its self reference set.  The
    // default makes a plain, unnamed worker.
    virtual std::shared_ptr<Worker> NewWorker(const char* name, std::uint8_t mask);

    void SetSelf(const std::shared_ptr<Worker>& self);
    std::shared_ptr<Worker> GetShared() const;

    std::string GetName() const;
    void SetName(const std::string& name);

    // Reports.  Unchanged values are not sent again.
    void SetProgress(double fraction);
    void SetProgress(double fraction, const VarString& text);
    void SetProgress(double fraction, const VarString& text, const VarString& detail);
    void SetText(const VarString& text);
    // Owned copies of plain texts.
    void SetProgress(double fraction, const std::string& text);
    void SetProgress(double fraction, const std::string& text, const std::string& detail);
    void SetText(const std::string& text);
    void SetText(const char* text) { SetText(std::string(text ? text : "")); }

    // Stepping: Step(n) adds n step sizes; a report is sent only when the
    // fraction has grown by more than 0.01 since the last one.
    void SetStepSize(double step);
    double GetStepSize() const;
    void Step(int count = 1);

    double GetProgress() const;
    VarString GetText() const;
    VarString GetDetail() const;

    // true: report finished (fraction 1), once; false: unfinished again,
    // without a report.
    void SetFinished(bool finished = true);
    bool IsFinished() const;

    // Children.  The weights of weighted children add up to at most 1;
    // unweighted children share what is left equally.
    void AddChild(const std::shared_ptr<Worker>& child, double weight, std::uint8_t mask = Info::ALL);
    void AddChild(const std::shared_ptr<Worker>& child, std::uint8_t mask = Info::ALL);
    std::shared_ptr<Worker> NewChild(double weight, std::uint8_t mask = Info::ALL);
    std::shared_ptr<Worker> NewChild(std::uint8_t mask = Info::ALL);
    void ClearChildren();
    std::vector<std::shared_ptr<Worker>> GetChildren() const;
    std::size_t GetChildCount() const;
    // The child's share of this worker's fraction; -1 when it is no child.
    double GetChildWeight(const std::shared_ptr<Worker>& child) const;
    // With exactly one child, pass its reports on as this worker's own.
    void SetForwardSingleChild(bool forward);

    // Requests, for this worker and all its children.
    void Pause();
    void Resume();
    void Cancel();
    // Blocks while a pause is requested; answers whether cancellation was
    // requested.
    bool CheckPause();
    // Whether a pause is requested (without waiting).
    bool ShouldPause();
    // Whether a cancel is requested (without waiting).
    bool ShouldCancel();
    bool IsPauseRequested() const;
    bool IsCancelRequested() const;
    // The cancel state as of the last CheckPause (or MarkCanceled).
    bool IsCanceled() const;
    void MarkCanceled();
    // Waits until no pause is requested or a cancel is, at most `timeout`,
    // without counting as a poll; woken at once by Resume and Cancel.
    // True while a pause is still requested and no cancel is.
    bool WaitForPauseEnd(std::chrono::milliseconds timeout);
    // Whether the worker is waiting in a pause, as of the last poll.
    bool IsPaused() const;
    bool WasPausePolled() const;
    bool WasCancelPolled() const;

    // Running-time clock.  It also starts when a fraction other than 1 is
    // reported and stops when the worker finishes.
    void StartTiming();
    void StopTiming();
    bool IsTiming() const;
    // Accumulated running time (including the current run); not-a-date-time
    // before the clock first started.
    boost::posix_time::time_duration GetRunningTime() const;

    const std::shared_ptr<WorkerImpl>& GetImpl() const { return m_pImpl; }

protected:
    // No report reaches this worker's handlers after this call. The
    // destructor calls it; a derived worker calls it first thing in its own
    // destructor, so that the message thread never calls into an object
    // whose derived part is being destroyed.
    void StopReports();

private:
    friend class Watcher;
    std::shared_ptr<WorkerImpl> m_pImpl;
};

} // namespace Progress
} // namespace Velbrook

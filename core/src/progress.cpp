/*
 * Tracks the fraction, texts, pause and cancel state and running time of jobs, and passes reports
 * up a tree of workers. A setter fills an Info, Apply compares it with the stored state and sends
 * on what changed. A WatcherImpl receives it and calls its owner's OnProgress or, when the owner
 * is itself a Worker, HandleChildReport, which first works the child's share into the parent's
 * fraction. Pause and cancel run the other way, from parent to children, as request flags that the
 * working code has to poll. Where both are held, m_childrenLock is taken before m_stateLock.
 */
#include "core/progress.h"

#include "core/quantity.h" // Fraction

#include <boost/date_time/posix_time/posix_time.hpp>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>

namespace Velbrook {
namespace Progress {

namespace pt = boost::posix_time;

// ---------------------------------------------------------------------------
// Implementation classes

class Worker::WorkerImpl : public Messaging::Sender, public Messaging::Receiver {
public:
    explicit WorkerImpl(Worker* owner, const std::string& name) : m_pOwner(owner), m_name(name) {}

    // Receiver: reports of a worker whose sender this receiver was
    // registered with go to the owner's OnProgress.
    bool Receive(const std::shared_ptr<Messaging::Sender>& sender, const boost::any& message) override;

    // Applies a report to the state and sends what changed.
    void Apply(const std::shared_ptr<Info>& info);
    // Sends a report as it is.
    void SendReport(const std::shared_ptr<Info>& info);
    // A report of a child, on the delivery thread.
    void HandleChildReport(WorkerImpl* child, const WorkerInfo& report);
    void StartTimingIfStopped();
    void StopTiming();
    bool TakeCancelRequest(); // sets the cancel-polled flag

    // The part one child plays in the parent's fraction: its weight, either given or an equal
    // share of the rest, and the fraction it last reported.
    struct Entry {
        bool weighted;
        double weight;
        double fraction;
    };

    // Without lock.
    std::mutex m_nameLock;
    // Set to null by StopReports. The implementation is held by shared pointers and can outlive
    // the Worker, so each use checks it first.
    Worker* m_pOwner; // guarded by m_receiveLock
    std::string m_name;
    std::atomic<bool> m_bForwardSingleChild{false};
    // Weak, so that a worker does not keep itself alive. Reports carry the pointer obtained from
    // it, which is empty if no shared pointer owns the worker.
    std::weak_ptr<Worker> m_self;
    std::mutex m_selfLock;
    // Held while OnProgress runs; recursive, so that a handler may stop reports on its own thread.
    std::recursive_mutex m_receiveLock;

    // Children.
    mutable std::shared_mutex m_childrenLock;
    bool m_bHasTable = false;
    std::vector<std::shared_ptr<Worker>> m_children;
    std::map<const WorkerImpl*, Entry> m_entries;

    // State.
    mutable std::shared_mutex m_stateLock;
    double m_fraction = 0;
    // The fraction at which Step or a child's report last got past the 0.01 threshold; it limits
    // how many reports are sent.
    double m_lastReported = 0;
    double m_step = 0;
    VarString m_text;
    VarString m_detail;
    bool m_bFinished = false;
    // The pause state last sent out, so that Apply announces each change of it once.
    bool m_bAnnouncedPause = false;

    // Timing.
    mutable std::mutex m_timingLock;
    pt::ptime m_start;
    bool m_bRunning = false;
    // Sum of the finished runs; not_a_date_time until the clock is first started.
    pt::time_duration m_total = pt::time_duration(pt::not_a_date_time);

    // Poll results.
    mutable std::mutex m_pollLock;
    // What the worker found at its last poll, as opposed to the requests below, which take effect
    // only when it polls.
    bool m_bPaused = false;
    bool m_bCanceled = false;

    // Requests.
    mutable std::mutex m_requestLock;
    std::condition_variable m_requestCondition;
    bool m_bPauseRequested = false;
    bool m_bCancelRequested = false;

    // Polled flags.
    std::atomic<bool> m_bPausePolled{false};
    // These record that the working code has asked at all, which shows whether it can react to a
    // request.
    std::atomic<bool> m_bCancelPolled{false};

    std::shared_ptr<Worker> Self()
    {
        std::lock_guard<std::mutex> g(m_selfLock);
        return m_self.lock();
    }
};

class Watcher::WatcherImpl : public Messaging::Receiver {
public:
    explicit WatcherImpl(Watcher* owner) : m_pOwner(owner) {}

    bool Receive(const std::shared_ptr<Messaging::Sender>& sender, const boost::any& message) override;

    std::recursive_mutex m_lock;
    Watcher* m_pOwner; // none once the watcher is destroyed
    // Set when the owner is a Worker; reports then go through its child accounting instead of
    // straight to OnProgress.
    std::weak_ptr<Worker::WorkerImpl> m_parent;
    bool m_bParentKnown = false;
};

// ---------------------------------------------------------------------------
// Watcher

Watcher::Watcher() : m_pWatcherImpl(std::make_shared<WatcherImpl>(this))
{
    m_pWatcherImpl->SetSelf(m_pWatcherImpl);
}

Watcher::~Watcher() { StopReports(); }

// Taking m_lock waits for a handler running on another thread, so no call into the owner is under
// way or can begin once this returns. A derived class whose handler uses its own members must call
// it from its own destructor, because ~Watcher runs after those members are gone.
void Watcher::StopReports()
{
    std::lock_guard<std::recursive_mutex> g(m_pWatcherImpl->m_lock);
    m_pWatcherImpl->m_pOwner = nullptr;
}

// Registers this watcher for the kinds of change in `mask`. It also gives the child its self
// pointer if nobody has done so, since the reports have to name their worker.
bool Watcher::ConnectChild(const std::shared_ptr<Worker>& worker, std::uint8_t mask)
{
    if (!worker)
        return false;
    {
        std::lock_guard<std::mutex> g(worker->m_pImpl->m_selfLock);
        if (worker->m_pImpl->m_self.expired())
            worker->m_pImpl->m_self = worker;
    }
    {
        std::lock_guard<std::recursive_mutex> g(m_pWatcherImpl->m_lock);
        // Found out on the first connection and not in the constructor: while the Watcher base is
        // being built, the object is not yet a Worker and the cast would fail.
        if (!m_pWatcherImpl->m_bParentKnown) {
            m_pWatcherImpl->m_bParentKnown = true;
            if (Worker* self = dynamic_cast<Worker*>(this))
                m_pWatcherImpl->m_parent = self->m_pImpl;
        }
    }
    return worker->m_pImpl->AddReceiver(m_pWatcherImpl, static_cast<std::uint32_t>(mask & 0xff));
}

bool Watcher::Unwatch(const std::shared_ptr<Worker>& worker)
{
    if (!worker)
        return false;
    return worker->m_pImpl->RemoveReceiver(m_pWatcherImpl.get());
}

// Returns false for messages that are not worker reports. A report that comes in after the owner
// has gone is accepted and dropped.
bool Watcher::WatcherImpl::Receive(const std::shared_ptr<Messaging::Sender>& sender, const boost::any& message)
{
    const WorkerInfo* report = boost::any_cast<WorkerInfo>(&message);
    Worker::WorkerImpl* child = dynamic_cast<Worker::WorkerImpl*>(sender.get());
    if (!report || !child || !report->info)
        return false;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (!m_pOwner)
        return true;
    if (std::shared_ptr<Worker::WorkerImpl> parent = m_parent.lock())
        parent->HandleChildReport(child, *report);
    else
        m_pOwner->OnProgress(report->worker, *report);
    return true;
}

// ---------------------------------------------------------------------------
// Worker: construction and names

Worker::Worker(const char* name) : Worker(std::string(name ? name : "")) {}

// The Sender and Receiver bases each keep their own self pointer, so both are set.
Worker::Worker(const std::string& name) : m_pImpl(std::make_shared<WorkerImpl>(this, name))
{
    m_pImpl->Messaging::Sender::SetSelf(m_pImpl);
    m_pImpl->Messaging::Receiver::SetSelf(m_pImpl);
}

// Must run here as well as in ~Watcher, because m_pImpl is destroyed before the base destructor is
// reached.
Worker::~Worker() { StopReports(); }

void Worker::StopReports()
{
    // No report reaches this worker's handlers from now on.
    Watcher::StopReports();
    std::lock_guard<std::recursive_mutex> g(m_pImpl->m_receiveLock);
    m_pImpl->m_pOwner = nullptr;
}

// Workers made here have their self pointer from the start, so GetShared works before the worker
// is connected to anything.
std::shared_ptr<Worker> Worker::NewWorker(const char*, std::uint8_t)
{
    std::shared_ptr<Worker> worker = std::make_shared<Worker>();
    worker->SetSelf(worker);
    return worker;
}

void Worker::SetSelf(const std::shared_ptr<Worker>& self)
{
    std::lock_guard<std::mutex> g(m_pImpl->m_selfLock);
    m_pImpl->m_self = self;
}

std::shared_ptr<Worker> Worker::GetShared() const
{
    return m_pImpl->Self();
}

std::string Worker::GetName() const
{
    std::lock_guard<std::mutex> g(m_pImpl->m_nameLock);
    return m_pImpl->m_name;
}

void Worker::SetName(const std::string& name)
{
    std::lock_guard<std::mutex> g(m_pImpl->m_nameLock);
    m_pImpl->m_name = name;
}

// Serves receivers registered directly with a sender: the report goes to OnProgress without
// touching the child table or this worker's fraction.
bool Worker::WorkerImpl::Receive(const std::shared_ptr<Messaging::Sender>&, const boost::any& message)
{
    const WorkerInfo* report = boost::any_cast<WorkerInfo>(&message);
    if (!report)
        return false;
    std::lock_guard<std::recursive_mutex> g(m_receiveLock);
    if (m_pOwner)
        m_pOwner->OnProgress(report->worker, *report);
    return true;
}

// ---------------------------------------------------------------------------
// Reports

void Worker::WorkerImpl::SendReport(const std::shared_ptr<Info>& info)
{
    WorkerInfo payload;
    payload.info = info;
    payload.worker = Self();
    Send(boost::any(payload), info->m_changed);
}

// Stores the fields named in m_changed and clears the bits of those that already had the same
// value, so `info` is altered and must not be shared with others yet. Nothing is sent when no bit
// stands for a change. The first finish is sent even if the fraction was already 1.0; a repeated
// one is not.
void Worker::WorkerImpl::Apply(const std::shared_ptr<Info>& info)
{
    bool changed = false;
    bool send = false;
    bool startClock = false;
    bool stopClock = false;
    {
        std::unique_lock<std::shared_mutex> state(m_stateLock);
        if (info->m_changed & Info::FRACTION) {
            // Decided before the comparison, so that setting an unchanged fraction still starts
            // the clock. A fraction of 1.0 does not start it.
            if (info->m_fraction != 1.0)
                startClock = true;
            if (info->m_fraction == m_fraction) {
                info->m_changed &= std::uint8_t(~Info::FRACTION);
            } else {
                m_fraction = info->m_fraction;
                changed = true;
            }
        }
        if (info->m_changed & Info::TEXT) {
            if (info->m_text == m_text) {
                info->m_changed &= std::uint8_t(~Info::TEXT);
            } else {
                m_text = info->m_text;
                changed = true;
            }
        }
        if (info->m_changed & Info::DETAIL) {
            if (info->m_detail == m_detail) {
                info->m_changed &= std::uint8_t(~Info::DETAIL);
            } else {
                m_detail = info->m_detail;
                changed = true;
            }
        }
        if (info->m_bFinished) {
            if (!m_bFinished) {
                m_bFinished = true;
                stopClock = true;
                send = true;
            }
        } else {
            // Entering and leaving a pause are announced as state changes.
            if ((info->m_changed & Info::STATE) && info->m_bPaused != m_bAnnouncedPause) {
                m_bAnnouncedPause = info->m_bPaused;
                changed = true;
            } else {
                info->m_changed &= std::uint8_t(~Info::STATE);
            }
            send = changed;
        }
    }
    // Clock and sending wait until m_stateLock is released, since receivers may call this worker's
    // getters, which take the same lock.
    if (startClock)
        StartTimingIfStopped();
    if (stopClock)
        StopTiming();
    if (send)
        SendReport(info);
}

void Worker::SetProgress(double fraction)
{
    auto info = std::make_shared<Info>();
    info->m_changed = Info::FRACTION;
    info->m_fraction = fraction;
    m_pImpl->Apply(info);
}

void Worker::SetProgress(double fraction, const VarString& text)
{
    auto info = std::make_shared<Info>();
    info->m_changed = Info::FRACTION | Info::TEXT;
    info->m_fraction = fraction;
    info->m_text = text;
    m_pImpl->Apply(info);
}

// All three fields travel in one Info, so receivers get one report with a consistent set and not
// three.
void Worker::SetProgress(double fraction, const VarString& text, const VarString& detail)
{
    auto info = std::make_shared<Info>();
    info->m_changed = Info::FRACTION | Info::TEXT | Info::DETAIL;
    info->m_fraction = fraction;
    info->m_text = text;
    info->m_detail = detail;
    m_pImpl->Apply(info);
}

void Worker::SetText(const VarString& text)
{
    auto info = std::make_shared<Info>();
    info->m_changed = Info::TEXT;
    info->m_text = text;
    m_pImpl->Apply(info);
}

void Worker::SetProgress(double fraction, const std::string& text)
{
    SetProgress(fraction, VarString(text, VarString::COPY));
}

void Worker::SetProgress(double fraction, const std::string& text, const std::string& detail)
{
    SetProgress(fraction, VarString(text, VarString::COPY), VarString(detail, VarString::COPY));
}

void Worker::SetText(const std::string& text)
{
    SetText(VarString(text, VarString::COPY));
}

void Worker::SetStepSize(double step)
{
    std::unique_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
    m_pImpl->m_step = step;
}

double Worker::GetStepSize() const
{
    std::shared_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
    return m_pImpl->m_step;
}

// Adds `count` steps but reports only when the fraction is more than 0.01 above the last reported
// one. With a step of 0.004, and Fraction leaving the values as they are, 0.004 and 0.008 are
// stored silently and 0.012 is reported.
void Worker::Step(int count)
{
    double report = -1;
    bool startClock = false;
    {
        std::unique_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
        const double x = Fraction(count * m_pImpl->m_step + m_pImpl->m_fraction);
        if (x > m_pImpl->m_lastReported + 0.01) {
            // m_fraction is left alone on this branch: SetProgress stores it through Apply, which
            // would see no change and send nothing if it were already set.
            m_pImpl->m_lastReported = x;
            report = x;
        } else {
            m_pImpl->m_fraction = x;
            // The silent branch bypasses Apply, so it has to see to the clock itself.
            startClock = x != 1.0;
        }
    }
    if (report >= 0)
        SetProgress(report);
    else if (startClock)
        m_pImpl->StartTimingIfStopped();
}

double Worker::GetProgress() const
{
    std::shared_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
    return m_pImpl->m_fraction;
}

VarString Worker::GetText() const
{
    std::shared_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
    return m_pImpl->m_text;
}

VarString Worker::GetDetail() const
{
    std::shared_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
    return m_pImpl->m_detail;
}

// Passing true sets the fraction to 1.0, stops the clock and sends one final report. Passing false
// only clears the flag, without a report, and leaves fraction and clock as they are; child reports
// count again from then on.
void Worker::SetFinished(bool finished)
{
    if (!finished) {
        std::unique_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
        m_pImpl->m_bFinished = false;
        return;
    }
    auto info = std::make_shared<Info>();
    info->m_changed = Info::FRACTION | Info::STATE;
    info->m_fraction = 1.0;
    info->m_bFinished = true;
    m_pImpl->Apply(info);
}

bool Worker::IsFinished() const
{
    std::shared_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
    return m_pImpl->m_bFinished;
}

// ---------------------------------------------------------------------------
// Children

namespace {

// Divides what the fixed weights leave over equally among the other children: with one fixed
// weight of 0.5 and two children without, each of the two gets 0.25. The caller holds
// m_childrenLock exclusively.
void RecomputeShares(std::map<const Worker::WorkerImpl*, Worker::WorkerImpl::Entry>& entries)
{
    double weighted = 0;
    std::size_t unweighted = 0;
    for (const auto& e : entries) {
        if (e.second.weighted)
            weighted += e.second.weight;
        else
            ++unweighted;
    }
    if (unweighted == 0)
        return;
    const double share = (1.0 - weighted) / static_cast<double>(unweighted);
    for (auto& e : entries)
        if (!e.second.weighted)
            e.second.weight = share;
}

double WeightedSum(const std::map<const Worker::WorkerImpl*, Worker::WorkerImpl::Entry>& entries)
{
    double sum = 0;
    for (const auto& e : entries)
        sum += e.second.weight * e.second.fraction;
    return sum;
}

} // namespace

// Adds a child with a fixed weight. An empty child or one already in the table throws
// std::logic_error, and the duplicate check comes before any change to the lists.
void Worker::AddChild(const std::shared_ptr<Worker>& child, double weight, std::uint8_t mask)
{
    if (!child)
        throw std::logic_error("Trying to add an empty child");
    {
        std::unique_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
        m_pImpl->m_bHasTable = true;
        const WorkerImpl* key = child->m_pImpl.get();
        if (m_pImpl->m_entries.count(key))
            throw std::logic_error("Trying to add the same child a second time");
        m_pImpl->m_children.push_back(child);
        m_pImpl->m_entries[key] = WorkerImpl::Entry{true, weight, 0.0};
        RecomputeShares(m_pImpl->m_entries);
    }
    // Connecting comes after the entry is made, so that the child's first report finds it, and
    // after the lock is released, because HandleChildReport takes the same lock.
    ConnectChild(child, mask);
}

// Adds a child that shares the remaining weight. Unlike the overload with a weight, it accepts a
// known child: the entry stays as it is and only the connection is made again.
void Worker::AddChild(const std::shared_ptr<Worker>& child, std::uint8_t mask)
{
    if (!child)
        throw std::logic_error("Trying to add an empty child");
    {
        std::unique_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
        m_pImpl->m_bHasTable = true;
        const WorkerImpl* key = child->m_pImpl.get();
        if (!m_pImpl->m_entries.count(key)) {
            m_pImpl->m_children.push_back(child);
            m_pImpl->m_entries[key] = WorkerImpl::Entry{false, 0.0, 0.0};
        }
        RecomputeShares(m_pImpl->m_entries);
        std::unique_lock<std::shared_mutex> state(m_pImpl->m_stateLock);
        m_pImpl->m_fraction = 0;
        // New shares can lower the fraction: a single child at 0.5 gives 0.5, but with a second
        // child it counts only 0.25. Resetting the threshold lets the next child reports through
        // although the value has fallen.
        m_pImpl->m_lastReported = 0;
        m_pImpl->m_fraction = WeightedSum(m_pImpl->m_entries);
    }
    ConnectChild(child, mask);
}

std::shared_ptr<Worker> Worker::NewChild(double weight, std::uint8_t mask)
{
    std::shared_ptr<Worker> child = NewWorker(nullptr, mask);
    AddChild(child, weight, mask);
    return child;
}

std::shared_ptr<Worker> Worker::NewChild(std::uint8_t mask)
{
    std::shared_ptr<Worker> child = NewWorker(nullptr, mask);
    AddChild(child, mask);
    return child;
}

// Empties the table but leaves the connections and the fraction alone. Later reports of these
// children still reach OnProgress, just without changing the fraction.
void Worker::ClearChildren()
{
    std::unique_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
    m_pImpl->m_bHasTable = false;
    m_pImpl->m_children.clear();
    m_pImpl->m_entries.clear();
}

std::vector<std::shared_ptr<Worker>> Worker::GetChildren() const
{
    std::shared_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
    return m_pImpl->m_children;
}

std::size_t Worker::GetChildCount() const
{
    std::shared_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
    return m_pImpl->m_children.size();
}

// Gives -1 for an empty pointer or a worker that is not a child.
double Worker::GetChildWeight(const std::shared_ptr<Worker>& child) const
{
    if (!child)
        return -1;
    std::shared_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
    auto it = m_pImpl->m_entries.find(child->m_pImpl.get());
    return it == m_pImpl->m_entries.end() ? -1 : it->second.weight;
}

void Worker::SetForwardSingleChild(bool forward)
{
    m_pImpl->m_bForwardSingleChild = forward;
}

// Works a child's report into this worker in fixed order: its fraction, then optional forwarding,
// then a pending cancel, and last OnProgress with the child's own report. A sender not in the
// table gets only the last step. Once this worker is finished, the report is dropped entirely.
void Worker::WorkerImpl::HandleChildReport(WorkerImpl* child, const WorkerInfo& report)
{
    const Info& info = *report.info;
    {
        std::shared_lock<std::shared_mutex> state(m_stateLock);
        if (m_bFinished)
            return;
    }

    bool known = false;
    std::size_t childCount = 0;
    std::shared_ptr<Info> parentReport;
    {
        std::unique_lock<std::shared_mutex> children(m_childrenLock);
        childCount = m_children.size();
        auto it = m_entries.find(child);
        known = it != m_entries.end();
        if (known) {
            bool haveFraction = true;
            double g = 0;
            // A finished child counts as 1.0 whatever its fraction field says; a report of text
            // alone leaves the sum untouched.
            if (info.m_bFinished)
                g = 1.0;
            else if (info.m_changed & Info::FRACTION)
                g = info.m_fraction;
            else
                haveFraction = false;
            if (haveFraction) {
                const double previous = it->second.fraction;
                it->second.fraction = g;
                std::unique_lock<std::shared_mutex> state(m_stateLock);
                // Only the difference is added: at weight 0.25, a child going from 0.2 to 0.6 adds
                // 0.1. If the sum passes 1.0, it is rebuilt from the table.
                m_fraction += it->second.weight * (g - previous);
                if (m_fraction > 1.0)
                    m_fraction = WeightedSum(m_entries);
                if (m_fraction > m_lastReported + 0.01 || info.m_bFinished) {
                    m_lastReported = m_fraction;
                    parentReport = std::make_shared<Info>();
                    parentReport->m_changed = Info::FRACTION;
                    parentReport->m_fraction = Fraction(m_fraction);
                }
            }
        }
    }
    if (known) {
        // Goes straight to SendReport, because m_fraction already holds the new value and Apply
        // would find nothing changed.
        if (parentReport)
            SendReport(parentReport);

        if (m_bForwardSingleChild && childCount == 1) {
            // A copy, because Apply clears bits in its argument and the child's report is still
            // needed below. The finished flag is taken out so that the end of the child does not
            // finish the parent.
            auto forwarded = std::make_shared<Info>(info);
            forwarded->m_changed |= Info::FRACTION | Info::STATE;
            forwarded->m_bFinished = false;
            Apply(forwarded);
        }

        // A child that reports after this worker's cancel request is
        // cancelled as well (children added after the request included).
        if (!info.m_bFinished && TakeCancelRequest() && report.worker)
            report.worker->Cancel();
    }

    std::lock_guard<std::recursive_mutex> g(m_receiveLock);
    if (m_pOwner)
        m_pOwner->OnProgress(report.worker, report);
}

// ---------------------------------------------------------------------------
// Pause and cancel

bool Worker::WorkerImpl::TakeCancelRequest()
{
    m_bCancelPolled = true;
    std::lock_guard<std::mutex> g(m_requestLock);
    return m_bCancelRequested;
}

// Only leaves a request here and in all children; the work stops when it next calls CheckPause.
void Worker::Pause()
{
    {
        std::lock_guard<std::mutex> g(m_pImpl->m_requestLock);
        m_pImpl->m_bPauseRequested = true;
    }
    // Setting the present value sends no report, as Apply finds it unchanged, but it starts a
    // stopped clock unless the fraction is 1.0.
    SetProgress(GetProgress());
    m_pImpl->m_requestCondition.notify_all();
    // The list must not change during the walk. Each child then passes the call on to its own
    // children.
    std::unique_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
    for (const auto& child : m_pImpl->m_children)
        child->Pause();
}

// Clears the request under m_requestLock before notifying, so that a worker about to wait in
// CheckPause cannot miss it.
void Worker::Resume()
{
    {
        std::lock_guard<std::mutex> g(m_pImpl->m_requestLock);
        m_pImpl->m_bPauseRequested = false;
    }
    SetProgress(GetProgress());
    m_pImpl->m_requestCondition.notify_all();
    std::unique_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
    for (const auto& child : m_pImpl->m_children)
        child->Resume();
}

// The request is never withdrawn: nothing sets the flag back, so a cancelled worker stays so. The
// notification also wakes a paused worker, whose wait ends on cancel too.
void Worker::Cancel()
{
    {
        std::lock_guard<std::mutex> g(m_pImpl->m_requestLock);
        m_pImpl->m_bCancelRequested = true;
    }
    SetProgress(GetProgress());
    m_pImpl->m_requestCondition.notify_all();
    std::unique_lock<std::shared_mutex> children(m_pImpl->m_childrenLock);
    for (const auto& child : m_pImpl->m_children)
        child->Cancel();
}

// The polling point for working code: blocks while a pause is requested, and returns true when the
// work should be given up. A cancel ends the wait even if the pause request still stands.
bool Worker::CheckPause()
{
    m_pImpl->m_bPausePolled = true;
    m_pImpl->m_bCancelPolled = true;
    bool waited = false;
    {
        std::unique_lock<std::mutex> request(m_pImpl->m_requestLock);
        waited = m_pImpl->m_bPauseRequested;
    }
    if (waited) {
        {
            std::lock_guard<std::mutex> g(m_pImpl->m_pollLock);
            m_pImpl->m_bPaused = true;
        }
        auto info = std::make_shared<Info>();
        info->m_changed = Info::STATE;
        info->m_bPaused = true;
        // Announced without holding m_requestLock, so that Resume and Cancel are not held up by
        // the sending. If either comes in meanwhile, the wait below sees it at once, because the
        // condition is tested before sleeping.
        m_pImpl->Apply(info);
        std::unique_lock<std::mutex> request(m_pImpl->m_requestLock);
        m_pImpl->m_requestCondition.wait(
            request, [this] { return !m_pImpl->m_bPauseRequested || m_pImpl->m_bCancelRequested; });
    }
    // Read again after the wait, since either request may have changed while the worker slept.
    bool pause, cancel;
    {
        std::lock_guard<std::mutex> g(m_pImpl->m_requestLock);
        pause = m_pImpl->m_bPauseRequested;
        cancel = m_pImpl->m_bCancelRequested;
    }
    {
        std::lock_guard<std::mutex> g(m_pImpl->m_pollLock);
        m_pImpl->m_bPaused = pause;
        m_pImpl->m_bCanceled = cancel;
    }
    if (waited) {
        auto info = std::make_shared<Info>();
        info->m_changed = Info::STATE;
        info->m_bPaused = false;
        m_pImpl->Apply(info);
    }
    return cancel;
}

// Asks without blocking; a worker that uses it does its own waiting, for instance with
// WaitForPauseEnd.
bool Worker::ShouldPause()
{
    m_pImpl->m_bPausePolled = true;
    std::lock_guard<std::mutex> g(m_pImpl->m_requestLock);
    return m_pImpl->m_bPauseRequested;
}

bool Worker::ShouldCancel()
{
    return m_pImpl->TakeCancelRequest();
}

// Returns true if the pause still holds when the time is up, and false once it has been lifted or
// a cancel has been requested. It changes neither the polled flags nor IsPaused.
bool Worker::WaitForPauseEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> request(m_pImpl->m_requestLock);
    m_pImpl->m_requestCondition.wait_for(
        request, timeout, [this] { return !m_pImpl->m_bPauseRequested || m_pImpl->m_bCancelRequested; });
    return m_pImpl->m_bPauseRequested && !m_pImpl->m_bCancelRequested;
}

// Unlike ShouldPause, this leaves the polled flag alone, so an observer can ask without seeming to
// be the worker.
bool Worker::IsPauseRequested() const
{
    std::lock_guard<std::mutex> g(m_pImpl->m_requestLock);
    return m_pImpl->m_bPauseRequested;
}

bool Worker::IsCancelRequested() const
{
    std::lock_guard<std::mutex> g(m_pImpl->m_requestLock);
    return m_pImpl->m_bCancelRequested;
}

// Tells what CheckPause last found or MarkCanceled set; a fresh request shows first in
// IsCancelRequested.
bool Worker::IsCanceled() const
{
    std::lock_guard<std::mutex> g(m_pImpl->m_pollLock);
    return m_pImpl->m_bCanceled;
}

// For work that ends itself without a request. A later CheckPause overwrites the mark with the
// state of the request.
void Worker::MarkCanceled()
{
    std::lock_guard<std::mutex> g(m_pImpl->m_pollLock);
    m_pImpl->m_bCanceled = true;
}

bool Worker::IsPaused() const
{
    std::lock_guard<std::mutex> g(m_pImpl->m_pollLock);
    return m_pImpl->m_bPaused;
}

bool Worker::WasPausePolled() const
{
    return m_pImpl->m_bPausePolled;
}

bool Worker::WasCancelPolled() const
{
    return m_pImpl->m_bCancelPolled;
}

// ---------------------------------------------------------------------------
// Timing

void Worker::WorkerImpl::StartTimingIfStopped()
{
    std::lock_guard<std::mutex> g(m_timingLock);
    if (m_bRunning)
        return;
    // Adding to not_a_date_time would give not_a_date_time again, so the first start sets the
    // total to zero.
    if (m_total.is_special())
        m_total = pt::time_duration(0, 0, 0);
    m_start = pt::microsec_clock::local_time();
    m_bRunning = true;
}

void Worker::WorkerImpl::StopTiming()
{
    std::lock_guard<std::mutex> g(m_timingLock);
    if (!m_bRunning)
        return;
    // Runs add up: two seconds, a stop and three more seconds give five.
    m_total += pt::microsec_clock::local_time() - m_start;
    m_bRunning = false;
}

void Worker::StartTiming()
{
    m_pImpl->StartTimingIfStopped();
}

void Worker::StopTiming()
{
    m_pImpl->StopTiming();
}

bool Worker::IsTiming() const
{
    std::lock_guard<std::mutex> g(m_pImpl->m_timingLock);
    return m_pImpl->m_bRunning;
}

// Includes the run in progress. A worker whose clock never started gives not_a_date_time, so
// callers should test for a special value before doing arithmetic.
pt::time_duration Worker::GetRunningTime() const
{
    std::lock_guard<std::mutex> g(m_pImpl->m_timingLock);
    if (!m_pImpl->m_bRunning)
        return m_pImpl->m_total;
    return m_pImpl->m_total + (pt::microsec_clock::local_time() - m_pImpl->m_start);
}

} // namespace Progress
} // namespace Velbrook

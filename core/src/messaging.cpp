#include "core/messaging.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace Velbrook {
namespace Messaging {

class MessageQueue;

namespace {

struct ReceiverInfo {
    std::weak_ptr<Receiver> receiver;
    std::uint32_t mask;
};
using ReceiverList = std::vector<ReceiverInfo>;

// One message on its way.
struct Posted {
    // The sender's receiver list as it was at send time (shared, never
    // changed while a message holds it).
    std::shared_ptr<const ReceiverList> receivers;
    std::shared_ptr<Sender> sender;
    std::uint32_t mask = 0;
    boost::any payload;
    bool synchronous = false;
};

} // namespace

class Receiver::ReceiverImpl {
public:
    // Calls receiver.Receive under its delivery lock. Returns the receiver's
    // answer; a receiver without its self reference is skipped (true).
    static bool DeliverTo(Receiver& receiver, const Posted& message);

    // Taken around every call of Receive (recursive, so that a receiver can
    // send a synchronous message that comes back to itself).
    std::recursive_mutex deliveryLock;
    std::weak_ptr<Receiver> owner; // guarded by deliveryLock
    std::shared_ptr<MessageQueue> queue;
};

// The process-wide queue of asynchronous messages and its delivery thread.
class MessageQueue : public std::enable_shared_from_this<MessageQueue> {
public:
    ~MessageQueue() {
        // The delivery thread holds the queue, so when this runs the thread
        // has been joined or was never started.
        if (m_thread.joinable()) m_thread.detach();
    }

    bool Post(Posted&& message);
    static bool Deliver(const Posted& message);
    void WaitUntilIdle();
    void Stop();

private:
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_work; // the delivery thread waits for messages
    std::condition_variable m_idle; // WaitUntilIdle waits for the lists to drain
    std::vector<Posted> m_incoming;
    bool m_busy = false;         // the delivery thread is delivering a batch
    bool m_threadWaiting = false;
    bool m_stopped = false;      // set once by Stop while a thread ran
    std::thread m_thread;
    std::thread::id m_threadId;
};

namespace {

struct Globals {
    std::mutex lock;
    std::shared_ptr<MessageQueue> queue;
};

Globals& GetGlobals() {
    // Never destroyed: senders and receivers may outlive static destruction.
    static Globals* globals = new Globals;
    return *globals;
}

std::shared_ptr<MessageQueue> AcquireQueue() {
    Globals& g = GetGlobals();
    std::lock_guard<std::mutex> lock(g.lock);
    if (!g.queue) g.queue = std::make_shared<MessageQueue>();
    return g.queue;
}

std::shared_ptr<MessageQueue> CurrentQueue() {
    Globals& g = GetGlobals();
    std::lock_guard<std::mutex> lock(g.lock);
    return g.queue;
}

} // namespace

// --- Receiver ---------------------------------------------------------------

Receiver::Receiver() : m_pImpl(std::make_shared<ReceiverImpl>()) { m_pImpl->queue = AcquireQueue(); }

Receiver::~Receiver() = default;

void Receiver::SetSelf(const std::shared_ptr<Receiver>& self) {
    std::lock_guard<std::recursive_mutex> lock(m_pImpl->deliveryLock);
    m_pImpl->owner = self;
}

bool Receiver::ReceiverImpl::DeliverTo(Receiver& receiver, const Posted& message) {
    // The caller holds `receiver` alive, so its implementation lives too.
    ReceiverImpl& impl = *receiver.m_pImpl;
    std::lock_guard<std::recursive_mutex> lock(impl.deliveryLock);
    // Skipped unless its owner set the self reference. The owner is the
    // receiver itself, which the caller keeps alive, so the self reference
    // cannot expire under us: no need to take it.
    if (impl.owner.expired()) return true;
    try {
        return receiver.Receive(message.sender, message.payload);
    } catch (const std::exception& e) {
        std::cerr << "Message receiver failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "Message receiver failed: unknown exception" << std::endl;
    }
    return false;
}

// --- Sender -----------------------------------------------------------------

class Sender::SenderImpl {
public:
    mutable std::shared_mutex lock;
    // Never changed once made: a change makes a new list. A list may still
    // be read by the delivery thread after the message that carried it has
    // let go of it (the use count alone does not order that reading before
    // a change made in place).
    std::shared_ptr<ReceiverList> receivers;
    std::weak_ptr<Sender> self;
    std::shared_ptr<MessageQueue> queue;

    // A new list to change, in place of the current one. Entries of
    // receivers that no longer exist are dropped on the way.
    ReceiverList& Writable() {
        auto copy = std::make_shared<ReceiverList>();
        if (receivers) {
            copy->reserve(receivers->size() + 1);
            for (const auto& entry : *receivers)
                if (!entry.receiver.expired()) copy->push_back(entry);
        }
        receivers = std::move(copy);
        return *receivers;
    }
};

Sender::Sender() : m_pImpl(std::make_shared<SenderImpl>()) { m_pImpl->queue = AcquireQueue(); }

Sender::~Sender() = default;

void Sender::SetSelf(const std::shared_ptr<Sender>& self) {
    std::unique_lock<std::shared_mutex> lock(m_pImpl->lock);
    m_pImpl->self = self;
}

bool Sender::AddReceiver(const std::shared_ptr<Receiver>& receiver, std::uint32_t mask) {
    if (!receiver) return false;
    SenderImpl& impl = *m_pImpl;
    std::unique_lock<std::shared_mutex> lock(impl.lock);
    if (impl.receivers) {
        for (const auto& entry : *impl.receivers)
            if (entry.receiver.lock() == receiver) return false;
    }
    ReceiverList& list = impl.Writable();
    list.push_back(ReceiverInfo{receiver, mask});
    return true;
}

bool Sender::RemoveReceiver(const std::shared_ptr<Receiver>& receiver) { return RemoveReceiver(receiver.get()); }

bool Sender::RemoveReceiver(const Receiver* receiver) {
    if (!receiver) return false;
    SenderImpl& impl = *m_pImpl;
    std::unique_lock<std::shared_mutex> lock(impl.lock);
    if (!impl.receivers) return false;
    std::size_t index = 0;
    const ReceiverList& current = *impl.receivers;
    for (; index < current.size(); ++index)
        if (current[index].receiver.lock().get() == receiver) break;
    if (index == current.size()) return false;
    auto copy = std::make_shared<ReceiverList>(current);
    copy->erase(copy->begin() + std::ptrdiff_t(index));
    impl.receivers = std::move(copy);
    return true;
}

void Sender::Rebind() {
    std::shared_ptr<MessageQueue> queue = AcquireQueue();
    std::unique_lock<std::shared_mutex> lock(m_pImpl->lock);
    m_pImpl->queue = std::move(queue);
}

std::size_t Sender::GetReceiverCount() const {
    std::shared_lock<std::shared_mutex> lock(m_pImpl->lock);
    return m_pImpl->receivers ? m_pImpl->receivers->size() : 0;
}

bool Sender::Send(const boost::any& message, std::uint32_t mask, bool synchronous) {
    Posted posted;
    std::shared_ptr<MessageQueue> queue;
    {
        std::shared_lock<std::shared_mutex> lock(m_pImpl->lock);
        if (!m_pImpl->receivers || m_pImpl->receivers->empty()) return false;
        posted.receivers = m_pImpl->receivers;
        posted.sender = m_pImpl->self.lock();
        queue = m_pImpl->queue;
    }
    posted.mask = mask;
    posted.payload = message;
    posted.synchronous = synchronous;
    return queue->Post(std::move(posted));
}

// --- MessageQueue -----------------------------------------------------------

bool MessageQueue::Deliver(const Posted& message) {
    bool result = true;
    for (const ReceiverInfo& entry : *message.receivers) {
        if ((entry.mask & message.mask) == 0) continue;
        std::shared_ptr<Receiver> receiver = entry.receiver.lock();
        if (!receiver) continue;
        if (!Receiver::ReceiverImpl::DeliverTo(*receiver, message)) result = false;
    }
    return result;
}

bool MessageQueue::Post(Posted&& message) {
    if (message.synchronous) return Deliver(message);

    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_stopped) {
        // Nothing delivers any more; keeping the message would only grow
        // the list.
        return true;
    }
    m_incoming.push_back(std::move(message));
    if (m_thread.joinable()) {
        if (m_threadWaiting) {
            lock.unlock();
            m_work.notify_one();
        }
        return true;
    }
    try {
        std::shared_ptr<MessageQueue> self = shared_from_this();
        m_thread = std::thread([self] { self->Run(); });
        m_threadId = m_thread.get_id();
    } catch (const std::system_error&) {
        m_incoming.pop_back();
        return false;
    }
    return true;
}

void MessageQueue::Run() {
    std::vector<Posted> batch;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_incoming.empty()) {
            m_busy = false;
            m_idle.notify_all();
            if (m_stopped) break;
            m_threadWaiting = true;
            m_work.wait(lock, [this] { return m_stopped || !m_incoming.empty(); });
            m_threadWaiting = false;
            continue;
        }
        // Take the whole list at once, so that posting never waits for a
        // delivery in progress.
        batch.swap(m_incoming);
        m_busy = true;
        lock.unlock();
        for (Posted& message : batch) {
            Deliver(message);
            message = Posted(); // release the payload and the sender now
        }
        batch.clear();
        lock.lock();
    }
}

void MessageQueue::WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_thread.joinable() && std::this_thread::get_id() == m_threadId)
        throw std::logic_error("WaitUntilIdle called on the message delivery thread");
    m_idle.wait(lock, [this] { return m_stopped || (m_incoming.empty() && !m_busy); });
}

void MessageQueue::Stop() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) return;
        m_stopped = true;
        thread = std::move(m_thread);
    }
    m_work.notify_all();
    m_idle.notify_all();
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach(); // called from a receiver: the loop ends after this batch
    else
        thread.join();
}

void WaitUntilIdle() {
    if (std::shared_ptr<MessageQueue> queue = CurrentQueue()) queue->WaitUntilIdle();
}

void Shutdown() {
    std::shared_ptr<MessageQueue> queue;
    {
        Globals& g = GetGlobals();
        std::lock_guard<std::mutex> lock(g.lock);
        queue.swap(g.queue);
    }
    if (queue) queue->Stop();
}

} // namespace Messaging
} // namespace Velbrook

#pragma once
// In-process message bus.
//
// An object that owns a Sender posts messages: any value, wrapped in a
// boost::any, with an unsigned 32-bit mask. Receivers registered with that
// sender, each with a mask of its own, get every message whose mask shares at
// least one bit with theirs. One process-wide delivery thread delivers all
// asynchronous messages of all senders, in the order they were posted;
// synchronous messages are delivered at once on the sending thread.
//
// Usage: create the receiving object in a shared_ptr and call
// Receiver::SetSelf with it, then register it with AddReceiver. A sending
// object calls Sender::SetSelf once it is held by a shared_ptr, so that its
// messages carry the sender, and then calls Send at will. At exit, wait for
// outstanding messages with WaitUntilIdle and stop the thread with Shutdown.

#include <boost/any.hpp>

#include <cstdint>
#include <memory>

namespace Velbrook {
namespace Messaging {

class Receiver;

class Sender {
public:
    class SenderImpl;

    // Binds the sender to the process-wide message queue (created on first
    // use).
    Sender();
    virtual ~Sender();
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;

    // Remembers (weakly) the shared_ptr that owns this sender; from then on
    // messages carry it.
    void SetSelf(const std::shared_ptr<Sender>& self);

    // Registers `receiver` at the end of the list with `mask`. False for an
    // empty pointer or a receiver already registered (its mask is kept).
    bool AddReceiver(const std::shared_ptr<Receiver>& receiver, std::uint32_t mask);

    // Removes `receiver`; false when it was not registered.
    bool RemoveReceiver(const std::shared_ptr<Receiver>& receiver);
    bool RemoveReceiver(const Receiver* receiver);

    // Posts `message` (copied) to the receivers whose mask shares a bit with
    // `mask`. Returns false, posting nothing, when no receiver is registered.
    // Asynchronous: true once the message is queued. Synchronous: delivers
    // on this thread and returns false when any receiver declined it.
    bool Send(const boost::any& message, std::uint32_t mask, bool synchronous = false);

    // Number of entries in the receiver list. Entries of receivers that no
    // longer exist count until the next AddReceiver drops them.
    std::size_t GetReceiverCount() const;

    // Binds the sender to the current process-wide queue (a new one after
    // Shutdown). For a process-wide sender, such as the job queue's manager,
    // that serves a program started again in the same process (tests).
    void Rebind();

private:
    std::shared_ptr<SenderImpl> m_pImpl;
};

class Receiver {
public:
    class ReceiverImpl;

    Receiver();
    virtual ~Receiver();
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // Remembers (weakly) the shared_ptr that owns this receiver. A receiver
    // without it is never called.
    void SetSelf(const std::shared_ptr<Receiver>& self);

    // Handles one message. `sender` is empty when the sender never called
    // SetSelf. The result tells whether the message was taken; it matters
    // only for synchronous sends. Calls on one receiver never overlap. It
    // runs on the delivery thread (or a synchronous sender's thread), so it
    // must not wait for the delivery thread. An exception thrown here is
    // caught by the bus, reported on standard error and counts as false;
    // delivery goes on with the next receiver.
    virtual bool Receive(const std::shared_ptr<Sender>& sender, const boost::any& message) = 0;

private:
    friend class Sender;
    friend class MessageQueue;
    std::shared_ptr<ReceiverImpl> m_pImpl;
};

// Blocks until no posted message is waiting or being delivered. Returns at
// once when the bus was never used or has been shut down. Must not be called
// from a receiver (std::logic_error).
void WaitUntilIdle();

// Stops the delivery thread and releases the process-wide queue. Messages
// posted afterwards through existing senders are dropped (Send still answers
// true); synchronous sends still deliver. Senders and receivers created after
// Shutdown get a new queue.
void Shutdown();

} // namespace Messaging
} // namespace Velbrook

/*
 * Checks how Sender and Receiver objects pass messages: which receivers a bit mask picks, on which
 * thread and in what order they are called, how their answers shape the result of Send, and how
 * the process-wide queue is stopped and replaced. A plain Send queues the message for one delivery
 * thread, while a true third argument has the receivers called before Send returns. Tests of
 * queued messages therefore wait for the queue to run empty before they look at results, and some
 * hold the delivery thread at a gate to act while messages are still waiting.
 */
#include "core/messaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace messaging_test {

using namespace Velbrook::Messaging;
using namespace std::chrono_literals;

namespace {

// SetSelf needs the finished shared pointer, so it cannot be done in the constructor. Delivery
// skips a receiver that has not been given it, so a test that forgets this step sees no messages.
template <class T, class... Args>
std::shared_ptr<T> MakeReceiver(Args&&... args) {
    auto r = std::make_shared<T>(std::forward<Args>(args)...);
    r->SetSelf(r);
    return r;
}

// Without SetSelf the sender still delivers, but its receivers get a null sender pointer.
template <class T = Sender>
std::shared_ptr<T> MakeSender() {
    auto s = std::make_shared<T>();
    s->SetSelf(s);
    return s;
}

// Records every message (as int) with the sender and the thread it came on.
class Recorder : public Receiver {
public:
    struct Entry {
        // Kept for comparison and not to be followed: it does not keep the sender alive, and it is
        // null for a sender without SetSelf.
        Sender* sender;
        int value;
        std::thread::id thread;
    };

    // The answer is what Receive returns; false makes a synchronous Send report false.
    explicit Recorder(bool answer = true) : m_answer(answer) {}

    bool Receive(const std::shared_ptr<Sender>& sender, const boost::any& message) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The cast throws for anything but an int, so tests that use a Recorder must send plain
        // ints.
        m_entries.push_back({sender.get(), boost::any_cast<int>(message), std::this_thread::get_id()});
        return m_answer;
    }
    // Returns a copy made under the lock, so the caller can walk it while the delivery thread goes
    // on adding entries.
    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries;
    }
    std::vector<int> Values() {
        std::vector<int> values;
        // The lock is taken inside Entries. Taking it here as well would deadlock, since
        // std::mutex cannot be locked twice by one thread.
        for (const auto& e : Entries()) values.push_back(e.value);
        return values;
    }

private:
    bool m_answer;
    std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// Runs a function for every message.
class Callback : public Receiver {
public:
    // The function runs on whichever thread delivers, with no lock taken here. What it captures by
    // reference must outlive the delivery and be atomic or guarded if another thread uses it too.
    explicit Callback(std::function<bool(const std::shared_ptr<Sender>&, const boost::any&)> f) : m_f(std::move(f)) {}
    bool Receive(const std::shared_ptr<Sender>& sender, const boost::any& message) override {
        return m_f(sender, message);
    }

private:
    std::function<bool(const std::shared_ptr<Sender>&, const boost::any&)> m_f;
};

// Holds the delivery thread inside Receive until opened, so that tests can
// queue messages behind it.
class Gate {
public:
    // The blocker points back to this gate, so the gate must live until the blocker has returned.
    std::shared_ptr<Receiver> MakeBlocker() {
        return MakeReceiver<Callback>([this](const std::shared_ptr<Sender>&, const boost::any&) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_entered = true;
            m_cv.notify_all();
            // Waiting releases the mutex, which lets Open in. The time limit keeps a test that
            // fails before Open from hanging the run for good, and the condition covers an Open
            // that came first.
            m_cv.wait_for(lock, 30s, [this] { return m_open; });
            return true;
        });
    }
    // Gives false after 30 seconds, so callers assert on it. Once entered, the flag stays set: a
    // gate serves for one use.
    bool WaitEntered() {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, 30s, [this] { return m_entered; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_entered = false;
    bool m_open = false;
};

} // namespace

TEST(Messaging, SendWithoutReceiversPostsNothing) {
    auto sender = MakeSender();
    // The mask has all bits set, so false here comes from the missing receivers and not from a
    // mismatch.
    EXPECT_FALSE(sender->Send(1, ~0u));
    EXPECT_FALSE(sender->Send(1, ~0u, true));
    auto r = MakeReceiver<Recorder>();
    ASSERT_TRUE(sender->AddReceiver(r, 1));
    ASSERT_TRUE(sender->RemoveReceiver(r));
    EXPECT_FALSE(sender->Send(1, ~0u));
}

TEST(Messaging, MasksMustShareABit) {
    struct Case {
        std::uint32_t receiverMask;
        std::uint32_t messageMask;
        bool delivered;
    };
    // A row states the outcome for its own two masks, such as 6 and 3, which share bit 2. All
    // messages go to all receivers, though, so the full lists are worked out below.
    const Case cases[] = {
        {1, 1, true},           {1, 2, false},          {0xF, 8, true},         {0xF, 0x10, false},
        {0, 0xFFFFFFFF, false}, {0xFFFFFFFF, 0, false}, {0x80000000, 0x80000001, true}, {6, 3, true},
    };
    auto sender = MakeSender();
    std::vector<std::shared_ptr<Recorder>> receivers;
    for (const auto& c : cases) {
        receivers.push_back(MakeReceiver<Recorder>());
        ASSERT_TRUE(sender->AddReceiver(receivers.back(), c.receiverMask));
    }
    std::vector<std::uint32_t> messageMasks;
    for (const auto& c : cases) messageMasks.push_back(c.messageMask);
    for (std::size_t m = 0; m < messageMasks.size(); ++m)
        EXPECT_TRUE(sender->Send(int(m), messageMasks[m])); // true even when nobody matches
    WaitUntilIdle();
    for (std::size_t r = 0; r < receivers.size(); ++r) {
        std::vector<int> expected;
        // The receiver with mask 6, for example, expects messages 1, 4 and 7, whose masks 2,
        // 0xFFFFFFFF and 3 share a bit with it.
        for (std::size_t m = 0; m < messageMasks.size(); ++m)
            if (cases[r].receiverMask & messageMasks[m]) expected.push_back(int(m));
        EXPECT_EQ(receivers[r]->Values(), expected) << "receiver mask " << cases[r].receiverMask;
        // Sanity check of the table against its own column.
        const bool gotOwn = std::find(expected.begin(), expected.end(), int(r)) != expected.end();
        EXPECT_EQ(gotOwn, cases[r].delivered) << r;
    }
}

TEST(Messaging, AddReceiverRejectsEmptyAndDuplicates) {
    auto sender = MakeSender();
    auto r = MakeReceiver<Recorder>();
    EXPECT_FALSE(sender->AddReceiver(nullptr, 1));
    EXPECT_TRUE(sender->AddReceiver(r, 1));
    EXPECT_FALSE(sender->AddReceiver(r, 2)); // first mask kept
    EXPECT_EQ(sender->GetReceiverCount(), 1u);
    // This one would arrive if the refused second call had replaced or widened the mask.
    sender->Send(10, 2);
    sender->Send(11, 1);
    WaitUntilIdle();
    EXPECT_EQ(r->Values(), std::vector<int>{11});
}

TEST(Messaging, RemoveReceiver) {
    auto sender = MakeSender();
    auto a = MakeReceiver<Recorder>();
    auto b = MakeReceiver<Recorder>();
    auto c = MakeReceiver<Recorder>();
    sender->AddReceiver(a, 1);
    sender->AddReceiver(b, 1);
    sender->AddReceiver(c, 1);
    EXPECT_TRUE(sender->RemoveReceiver(b));
    EXPECT_FALSE(sender->RemoveReceiver(b));
    EXPECT_FALSE(sender->RemoveReceiver(nullptr));
    // The receiver is registered, but with another sender, and that does not count.
    EXPECT_FALSE(MakeSender()->RemoveReceiver(a));
    sender->Send(1, 1);
    WaitUntilIdle();
    EXPECT_EQ(a->Values(), std::vector<int>{1});
    EXPECT_TRUE(b->Values().empty());
    EXPECT_EQ(c->Values(), std::vector<int>{1});
    // Removal also works by plain pointer, for callers that hold no shared one.
    EXPECT_TRUE(sender->RemoveReceiver(a.get()));
    EXPECT_EQ(sender->GetReceiverCount(), 1u);
}

TEST(Messaging, EntriesOfDestroyedReceiversAreDroppedOnTheNextAdd) {
    auto sender = MakeSender();
    for (int i = 0; i < 10; ++i) {
        auto shortLived = MakeReceiver<Recorder>();
        // The receiver dies at the end of each turn and leaves a dead entry behind, which a later
        // add clears out.
        ASSERT_TRUE(sender->AddReceiver(shortLived, 1));
    }
    auto kept = MakeReceiver<Recorder>();
    ASSERT_TRUE(sender->AddReceiver(kept, 1));
    EXPECT_EQ(sender->GetReceiverCount(), 1u);
    sender->Send(7, 1);
    WaitUntilIdle();
    EXPECT_EQ(kept->Values(), std::vector<int>{7});
}

TEST(Messaging, MessagesCarryTheSenderOnceSet) {
    auto withSelf = MakeSender();
    // Lives on the stack, so no shared pointer to it exists that could travel with its messages.
    Sender withoutSelf;
    auto r = MakeReceiver<Recorder>();
    withSelf->AddReceiver(r, 1);
    withoutSelf.AddReceiver(r, 1);
    withSelf->Send(1, 1);
    withoutSelf.Send(2, 1);
    WaitUntilIdle();
    auto entries = r->Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].sender, withSelf.get());
    EXPECT_EQ(entries[1].sender, nullptr);
}

TEST(Messaging, AsynchronousDeliveryRunsOnOneOtherThread) {
    auto s1 = MakeSender();
    auto s2 = MakeSender();
    auto r = MakeReceiver<Recorder>();
    s1->AddReceiver(r, 1);
    s2->AddReceiver(r, 1);
    for (int i = 0; i < 20; ++i) (i % 2 ? s2 : s1)->Send(i, 1);
    WaitUntilIdle();
    auto entries = r->Entries();
    ASSERT_EQ(entries.size(), 20u);
    for (int i = 0; i < 20; ++i) {
        // Even numbers came from one sender and odd ones from the other, so this order holds only
        // if both feed the same queue.
        EXPECT_EQ(entries[i].value, i); // order of posting across senders
        EXPECT_EQ(entries[i].sender, (i % 2 ? s2 : s1).get());
        EXPECT_NE(entries[i].thread, std::this_thread::get_id());
        EXPECT_EQ(entries[i].thread, entries[0].thread);
    }
}

TEST(Messaging, SynchronousDeliveryOnCallerThread) {
    auto sender = MakeSender();
    auto yes = MakeReceiver<Recorder>(true);
    auto no = MakeReceiver<Recorder>(false);
    auto other = MakeReceiver<Recorder>(false);
    sender->AddReceiver(yes, 1);
    sender->AddReceiver(no, 2);
    sender->AddReceiver(other, 4);

    struct Case {
        std::uint32_t mask;
        bool result;
    };
    // A single refusal makes the result false: mask 3 reaches one receiver that agrees and one
    // that does not. Mask 8 reaches nobody, so nobody refuses and the result is true.
    const Case cases[] = {{1, true}, {2, false}, {3, false}, {8, true}, {7, false}};
    for (const auto& c : cases) EXPECT_EQ(sender->Send(int(c.mask), c.mask, true), c.result) << c.mask;
    // Delivered before Send returned, on this thread, to every matching receiver.
    EXPECT_EQ(yes->Values(), (std::vector<int>{1, 3, 7}));
    EXPECT_EQ(no->Values(), (std::vector<int>{2, 3, 7}));
    EXPECT_EQ(other->Values(), (std::vector<int>{7}));
    for (const auto& e : yes->Entries()) EXPECT_EQ(e.thread, std::this_thread::get_id());
}

TEST(Messaging, ReceiverWithoutSelfIsNotCalled) {
    auto sender = MakeSender();
    auto unset = std::make_shared<Recorder>(false); // SetSelf never called
    auto set = MakeReceiver<Recorder>();
    sender->AddReceiver(unset, 1);
    sender->AddReceiver(set, 1);
    // The receiver without SetSelf would answer false, so true shows that it was not asked.
    EXPECT_TRUE(sender->Send(1, 1, true)); // the skipped receiver does not count
    sender->Send(2, 1);
    WaitUntilIdle();
    EXPECT_TRUE(unset->Values().empty());
    EXPECT_EQ(set->Values(), (std::vector<int>{1, 2}));
}

TEST(Messaging, ThrowingReceiverDoesNotStopDelivery) {
    auto sender = MakeSender();
    std::atomic<int> thrown{0};
    // Odd messages throw a standard exception and even ones a plain int, so delivery must catch
    // both kinds. The return type has to be spelled out because the body returns nothing.
    auto thrower = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>&, const boost::any& m) -> bool {
        ++thrown;
        if (boost::any_cast<int>(m) % 2) throw std::runtime_error("receiver failure (expected by the test)");
        throw 42; // not even a std::exception
    });
    auto after = MakeReceiver<Recorder>();
    sender->AddReceiver(thrower, 1);
    sender->AddReceiver(after, 1);
    // Send is true because the message was queued; what a receiver does later cannot change that.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(sender->Send(i, 1));
    WaitUntilIdle();
    EXPECT_EQ(thrown.load(), 4);
    EXPECT_EQ(after->Values(), (std::vector<int>{0, 1, 2, 3}));

    // The delivery thread is still alive.
    sender->RemoveReceiver(thrower);
    sender->Send(4, 1);
    WaitUntilIdle();
    EXPECT_EQ(after->Values().back(), 4);

    // Synchronous: the failure counts as a refusal, later receivers still run.
    sender->AddReceiver(thrower, 1);
    // Added after the thrower, so it gets the message only if the loop goes on past the exception.
    auto late = MakeReceiver<Recorder>();
    sender->AddReceiver(late, 1);
    EXPECT_FALSE(sender->Send(5, 1, true));
    EXPECT_EQ(late->Values(), std::vector<int>{5});
}

TEST(Messaging, DestroyedReceiverIsNotCalledForQueuedMessages) {
    auto sender = MakeSender();
    Gate gate;
    auto blocker = gate.MakeBlocker();
    // The counter is shared with the function, so it can still be read after the receiver is gone.
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto doomed = MakeReceiver<Callback>([calls](const std::shared_ptr<Sender>&, const boost::any&) {
        ++*calls;
        return true;
    });
    sender->AddReceiver(blocker, 1);
    sender->AddReceiver(doomed, 2);
    sender->Send(0, 1);
    ASSERT_TRUE(gate.WaitEntered());
    // The delivery thread is stuck in the blocker, so these five are certain to be still queued
    // when the receiver goes.
    for (int i = 0; i < 5; ++i) sender->Send(i, 2);
    // Drops the test's only reference. A queue that kept receivers alive would still deliver and
    // give a count of 5.
    doomed.reset();
    gate.Open();
    WaitUntilIdle();
    EXPECT_EQ(calls->load(), 0);
}

TEST(Messaging, MessagesKeepTheReceiverListOfTheirSendTime) {
    auto sender = MakeSender();
    Gate gate;
    auto blocker = gate.MakeBlocker();
    auto removed = MakeReceiver<Recorder>();
    auto added = MakeReceiver<Recorder>();
    sender->AddReceiver(blocker, 1);
    sender->AddReceiver(removed, 2);
    sender->Send(0, 1);
    // Message 1 must still be waiting when the list changes. Without the blocker it could be
    // delivered before the removal, and the test would prove nothing.
    ASSERT_TRUE(gate.WaitEntered());
    sender->Send(1, 2);                 // in flight with the old list
    EXPECT_TRUE(sender->RemoveReceiver(removed));
    EXPECT_TRUE(sender->AddReceiver(added, 2));
    sender->Send(2, 2);                 // the new list
    gate.Open();
    WaitUntilIdle();
    EXPECT_EQ(removed->Values(), std::vector<int>{1});
    EXPECT_EQ(added->Values(), std::vector<int>{2});
}

TEST(Messaging, WaitUntilIdleWaitsForTheLastMessage) {
    auto sender = MakeSender();
    std::atomic<int> done{0};
    auto slow = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>&, const boost::any&) {
        std::this_thread::sleep_for(20ms);
        ++done;
        return true;
    });
    sender->AddReceiver(slow, 1);
    for (int i = 0; i < 5; ++i) sender->Send(i, 1);
    // A wait that ended as soon as the queue was empty, with the last receiver still in its 20 ms
    // sleep, would find 4 here.
    WaitUntilIdle();
    EXPECT_EQ(done.load(), 5);
    WaitUntilIdle(); // idle already: returns at once
}

TEST(Messaging, WaitUntilIdleInsideReceiverIsRefused) {
    auto sender = MakeSender();
    std::promise<std::string> outcome;
    auto r = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>&, const boost::any&) {
        try {
            // On the delivery thread this would wait for the very message being delivered, which
            // could not end, so the call throws instead.
            WaitUntilIdle();
            outcome.set_value("returned");
        } catch (const std::logic_error&) {
            outcome.set_value("refused");
        }
        return true;
    });
    sender->AddReceiver(r, 1);
    sender->Send(1, 1);
    auto future = outcome.get_future();
    // The time limit turns a hang into a failure.
    ASSERT_EQ(future.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(future.get(), "refused");
    // The receiver uses local variables by reference, so it must have returned before they go out
    // of scope.
    WaitUntilIdle();
}

TEST(Messaging, SendFromInsideReceive) {
    auto sender = MakeSender();
    auto r = MakeReceiver<Recorder>();
    auto relay = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>& from, const boost::any& m) {
        const int v = boost::any_cast<int>(m);
        // The next number is queued, not delivered on the spot. The recorder, which comes after
        // the relay in the list, therefore gets 0 before 1 although 1 is already posted.
        if (v < 5) from->Send(v + 1, 1);
        return true;
    });
    sender->AddReceiver(relay, 1);
    sender->AddReceiver(r, 1);
    sender->Send(0, 1);
    // Each hop is posted while the previous one is delivered; wait for all.
    for (int i = 0; i < 100 && r->Values().size() < 6; ++i) WaitUntilIdle();
    EXPECT_EQ(r->Values(), (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // A synchronous send that comes back to the receiver on the same thread.
    auto echo = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>& from, const boost::any& m) {
        // 101 enters the receiver while it is still busy with 100 on the same thread. Whatever
        // keeps two threads out of a receiver must let the same thread in again, or this would
        // hang. 101 sends nothing more, so it ends after one level.
        if (boost::any_cast<int>(m) == 100) from->Send(101, 8, true);
        return true;
    });
    auto s2 = MakeSender();
    s2->AddReceiver(echo, 8);
    EXPECT_TRUE(s2->Send(100, 8, true));
}

TEST(Messaging, SeveralSendingThreads) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 2000;
    constexpr int kSyncEvery = 100; // every 100th message goes synchronously
    std::vector<std::shared_ptr<Sender>> senders;
    for (int t = 0; t < kThreads; ++t) senders.push_back(MakeSender());

    // Asynchronous messages (mask 3) must arrive in the order each thread
    // posted them; synchronous ones (mask 1) overtake the queue and are left
    // out of that check.
    std::mutex mutex;
    // Starts below the first number, so message 0 passes the order check.
    std::vector<int> last(kThreads, -1);
    std::vector<int> asyncCount(kThreads, 0);
    std::atomic<int> outOfOrder{0};
    auto orderChecker = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>&, const boost::any& m) {
        auto p = boost::any_cast<std::pair<int, int>>(m);
        std::lock_guard<std::mutex> lock(mutex);
        // A repeated number counts as out of order too, which catches a message delivered twice.
        if (p.second <= last[p.first]) ++outOfOrder;
        last[p.first] = p.second;
        ++asyncCount[p.first];
        return true;
    });
    // Gets every message, from the delivery thread and from the senders'
    // threads, and must never be entered twice at once.
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> total{0};
    auto overlapChecker = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>&, const boost::any&) {
        // fetch_add gives the count before the addition, so anything but 0 means another call is
        // still inside.
        if (inside.fetch_add(1) != 0) ++overlaps;
        ++total;
        inside.fetch_sub(1);
        return true;
    });
    for (auto& s : senders) {
        // Mask 3 reaches both receivers and mask 1 just the second, which keeps synchronous
        // messages out of the order check.
        s->AddReceiver(orderChecker, 2);
        s->AddReceiver(overlapChecker, 1);
    }

    // Holds the threads back until all are started, so that they really send at the same time.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run.
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                // True for 99, 199 and so on up to 1999, which makes 20 synchronous messages in a
                // thread and leaves 1980 for the queue.
                const bool sync = (i % kSyncEvery) == kSyncEvery - 1;
                EXPECT_TRUE(senders[t]->Send(std::make_pair(t, i), sync ? 1 : 3, sync));
            }
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    // Joining shows only that everything was posted; the queue may still hold messages.
    WaitUntilIdle();
    EXPECT_EQ(outOfOrder.load(), 0);
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(total.load(), kThreads * kPerThread);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(asyncCount[t], kPerThread - kPerThread / kSyncEvery) << t;
        EXPECT_EQ(last[t], kPerThread - 2) << t; // the last message was synchronous
    }
}

// Stops the process-wide queue; tests after it in this program get a new one.
TEST(Messaging, ShutdownStopsAsynchronousDelivery) {
    auto sender = MakeSender();
    auto r = MakeReceiver<Recorder>();
    sender->AddReceiver(r, 1);
    sender->Send(1, 1);
    WaitUntilIdle();
    ASSERT_EQ(r->Values(), std::vector<int>{1});

    Shutdown();
    WaitUntilIdle(); // no process-wide queue: returns at once
    EXPECT_TRUE(sender->Send(2, 1));       // accepted ...
    EXPECT_TRUE(sender->Send(3, 1, true)); // synchronous still delivered
    // Waiting for idle returns at once without a queue, so a pause gives message 2 the time to
    // turn up if it were delivered after all.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(r->Values(), (std::vector<int>{1, 3})); // ... but 2 never arrives
    Shutdown(); // twice is harmless

    // New senders work on a fresh queue.
    auto fresh = MakeSender();
    // The receiver is not tied to the stopped queue and works with a new sender as it is.
    fresh->AddReceiver(r, 1);
    fresh->Send(4, 1);
    WaitUntilIdle();
    EXPECT_EQ(r->Values(), (std::vector<int>{1, 3, 4}));
    // Stops the new queue as well, so that later tests start without one.
    Shutdown();
}

TEST(Messaging, AReboundSenderDeliversAgainAfterShutdown) {
    auto sender = MakeSender();
    auto r = MakeReceiver<Recorder>();
    sender->AddReceiver(r, 1);
    sender->Send(1, 1);
    WaitUntilIdle();
    Shutdown();
    sender->Send(2, 1);   // dropped: the sender's queue has stopped
    // Moves the sender to a running queue. Its receivers stay registered, as message 3 arrives
    // without another AddReceiver, but message 2 is not sent again.
    sender->Rebind();
    sender->Send(3, 1);
    WaitUntilIdle();
    EXPECT_EQ(r->Values(), (std::vector<int>{1, 3}));
    Shutdown();
}

TEST(Messaging, ShutdownDeliversWhatWasAlreadyPosted) {
    auto sender = MakeSender();
    std::atomic<int> done{0};
    auto slow = MakeReceiver<Callback>([&](const std::shared_ptr<Sender>&, const boost::any&) {
        std::this_thread::sleep_for(5ms);
        ++done;
        return true;
    });
    sender->AddReceiver(slow, 1);
    for (int i = 0; i < 10; ++i) sender->Send(i, 1);
    // Returns after the posted messages have been delivered, so the count can be read without
    // WaitUntilIdle. The 5 ms sleeps make it likely that most of the ten are still queued when the
    // call is made.
    Shutdown();
    EXPECT_EQ(done.load(), 10);
}

} // namespace messaging_test

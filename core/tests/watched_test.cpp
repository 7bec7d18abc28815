/*
 * Exercises the protocol between a watched object and its watchers: registration, change reports,
 * locks that hold reports back, and destruction of either side first. Value reports a change from
 * Set and Counter tallies what reaches Update, so tests compare tallies before and after a lock is
 * released. Later cases lock from inside Update, report from several threads, and nest one
 * object's lock in another's. Inner scopes decide which side is destroyed first and when a lock is
 * released.
 */
#include "core/watched.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

// This file's own names: test files are compiled together in batches.
namespace watched_test {

using namespace Velbrook;

namespace {

// Passing itself as the template argument lets Update's Watched<Value>* be cast statically back to
// Value, as Reentrant does.
struct Value : Watched<Value> {
    int v = 0;
    void Set(int x)
    {
        v = x;
        // Must follow the store: with no lock held, watchers run before Set returns and may read
        // v.
        Changed();
    }
};

struct Counter : Watcher<Value> {
    int changes = 0;
    int goingAway = 0;
    // Entries are only compared as addresses, since one can outlive the object it names.
    std::vector<Watched<Value>*> sources;
    void Update(Watched<Value>* source, bool sourceGoingAway) override
    {
        sources.push_back(source);
        if (sourceGoingAway)
            ++goingAway;
        else
            ++changes;
    }
};

} // namespace

TEST(Watched, ChangeNotifiesEveryWatcher)
{
    Value value;
    Counter a, b;
    value.AddWatcher(&a);
    value.AddWatcher(&b);
    value.Set(3);
    EXPECT_EQ(a.changes, 1);
    EXPECT_EQ(b.changes, 1);
    ASSERT_EQ(a.sources.size(), 1u);
    EXPECT_EQ(a.sources[0], &value);
    EXPECT_TRUE(a.IsWatching(&value));
    EXPECT_TRUE(value.HasWatcher(&a));
}

TEST(Watched, ChangedWithoutWatchersDoesNothing)
{
    Value value;
    value.Changed();
    EXPECT_FALSE(value.IsChangePending());
    EXPECT_EQ(value.GetWatcherCount(), 0u);
}

TEST(Watched, TwoChangesUnderOneLockGiveOneNotification)
{
    Value value;
    Counter c;
    value.AddWatcher(&c);
    {
        // Holds reports back until the closing brace, where the two Set calls come out as one.
        Watched<Value>::LockPtr lock = value.AcquireLock();
        value.Set(1);
        value.Set(2);
        EXPECT_EQ(c.changes, 0);
        EXPECT_EQ(value.GetLockCount(), 1);
    }
    EXPECT_EQ(c.changes, 1);
    EXPECT_EQ(value.GetLockCount(), 0);
}

TEST(Watched, NoChangeUnderLockGivesNone)
{
    Value value;
    Counter c;
    value.AddWatcher(&c);
    {
        auto lock = value.AcquireLock();
    }
    EXPECT_EQ(c.changes, 0);
}

TEST(Watched, NestedAcquireSharesOneLockAndNotifiesWhenOuterReleases)
{
    Value value;
    Counter c;
    value.AddWatcher(&c);
    Watched<Value>::LockPtr outer = value.AcquireLock();
    {
        Watched<Value>::LockPtr inner = value.AcquireLock();
        // AcquireLock hands out the lock already held, so the count stays 1 and dropping inner
        // releases nothing while outer remains.
        EXPECT_EQ(inner.get(), outer.get());
        EXPECT_EQ(value.GetLockCount(), 1);
        value.Set(5);
    }
    EXPECT_EQ(c.changes, 0);
    outer.reset();
    EXPECT_EQ(c.changes, 1);
    // A fresh lock after the release is a new one.
    auto again = value.AcquireLock();
    EXPECT_EQ(value.GetLockCount(), 1);
}

TEST(Watched, SeparateLocksHoldUntilTheLastIsReleased)
{
    Value value;
    Counter c;
    value.AddWatcher(&c);
    // Unlike AcquireLock, each NewLock call makes a separate lock that the caller owns, hence a
    // count of 2.
    std::unique_ptr<Watched<Value>::Lock> first(value.NewLock());
    std::unique_ptr<Watched<Value>::Lock> second(value.NewLock());
    EXPECT_EQ(value.GetLockCount(), 2);
    value.Set(1);
    // The count falls from 2 to 1, so the change made by Set(1) stays pending.
    first.reset();
    EXPECT_EQ(c.changes, 0);
    second.reset();
    EXPECT_EQ(c.changes, 1);
}

TEST(Watched, WatcherDestroyedFirstIsForgotten)
{
    Value value;
    {
        Counter c;
        value.AddWatcher(&c);
        EXPECT_EQ(value.GetWatcherCount(), 1u);
    }
    EXPECT_EQ(value.GetWatcherCount(), 0u);
    value.Set(2); // must not reach the destroyed watcher
}

TEST(Watched, WatchedDestroyedFirstTellsItsWatchersOnce)
{
    Counter c;
    // Saved because value is out of scope by the time the recorded source is compared.
    Watched<Value>* address = nullptr;
    {
        Value value;
        address = &value;
        value.AddWatcher(&c);
    }
    EXPECT_EQ(c.goingAway, 1);
    EXPECT_EQ(c.changes, 0);
    ASSERT_EQ(c.sources.size(), 1u);
    EXPECT_EQ(c.sources[0], address);
    EXPECT_EQ(c.GetWatchedCount(), 0u);
}

TEST(Watched, AddingTwiceAndRemovingOnceUnregisters)
{
    Value value;
    Counter c;
    value.AddWatcher(&c);
    value.AddWatcher(&c);
    // A repeated add leaves a single entry, which is why one removal is enough below.
    EXPECT_EQ(value.GetWatcherCount(), 1u);
    value.RemoveWatcher(&c);
    EXPECT_EQ(value.GetWatcherCount(), 0u);
    EXPECT_FALSE(c.IsWatching(&value));
    value.Set(1);
    EXPECT_EQ(c.changes, 0);
}

TEST(Watched, StopWatchingAllUnregistersEverywhere)
{
    Value a, b;
    Counter c;
    a.AddWatcher(&c);
    b.AddWatcher(&c);
    EXPECT_EQ(c.GetWatchedCount(), 2u);
    c.StopWatchingAll();
    EXPECT_EQ(c.GetWatchedCount(), 0u);
    EXPECT_FALSE(a.HasWatcher(&c));
    EXPECT_FALSE(b.HasWatcher(&c));
}

TEST(Watched, CopyStartsWithoutWatchersOrLocks)
{
    Value value;
    Counter c;
    value.AddWatcher(&c);
    auto lock = value.AcquireLock();
    // Copied while the source has both a watcher and a held lock, so neither zero below is
    // trivial.
    Value copy(value);
    EXPECT_EQ(copy.GetWatcherCount(), 0u);
    EXPECT_EQ(copy.GetLockCount(), 0);
}

TEST(Watched, IgnoreFlagIsReadAndRestored)
{
    Counter c;
    EXPECT_FALSE(c.GetIgnore());
    {
        IgnoreGuard<Value> guard(c);
        EXPECT_TRUE(c.GetIgnore());
    }
    EXPECT_FALSE(c.GetIgnore());
    // SetIgnore returns the previous flag: false here, then true on the next call.
    EXPECT_FALSE(c.SetIgnore(true));
    EXPECT_TRUE(c.SetIgnore(false));
}

namespace {
// A watcher that reads back into the object and locks it from Update.
struct Reentrant : Watcher<Value> {
    int seen = -1;
    void Update(Watched<Value>* source, bool goingAway) override
    {
        if (goingAway)
            return;
        // Reached only for changes; a source that is going away is being destroyed and must not be
        // used as a Value.
        Value* v = static_cast<Value*>(source);
        auto lock = v->AcquireLock();
        seen = v->v;
    }
};
} // namespace

TEST(Watched, UpdateMayLockTheNotifyingObject)
{
    Value value;
    Reentrant r;
    value.AddWatcher(&r);
    value.Set(7);
    EXPECT_EQ(r.seen, 7);
}

TEST(Watched, ChangesFromManyThreadsReachTheWatcher)
{
    Value value;
    struct Atomic : Watcher<Value> {
        // Atomic because Update may run on several of the threads at once.
        std::atomic<int> n{0};
        void Update(Watched<Value>*, bool) override { ++n; }
    } w;
    value.AddWatcher(&w);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                value.Changed();
        });
    for (auto& t : threads)
        t.join();
    // 4 threads times 1000 calls: with no lock held, no report may be merged or lost.
    EXPECT_EQ(w.n.load(), 4000);
}

namespace {
// A value whose lock also holds the lock of another value, taken while its
// own count is raised (as a Dimension's lock holds its axes' locks).
struct Holder : Value {
    struct HolderLock : Watched<Value>::Lock {
        // The base is built before held, so the holder's own lock is taken first and the inner one
        // second. Destruction runs in reverse: held lets go of the inner lock before the base part
        // ends.
        explicit HolderLock(Holder* h) : Watched<Value>::Lock(h), held(h->inner->AcquireLock()) {}
        Watched<Value>::LockPtr held;
    };
    Holder* inner = nullptr;
    Watched<Value>::Lock* NewLock() override
    {
        // The inner Holder has no inner of its own and takes the plain lock, which also keeps
        // HolderLock from dereferencing null.
        return inner ? new HolderLock(this) : Watched<Value>::NewLock();
    }
};
} // namespace

TEST(Watched, ALaterObjectAtTheSameAddressHasLockOrdersOfItsOwn)
{
    // Two pairs of objects in the same two places, the second pair with the
    // places swapped: the first takes place 0's locks before place 1's, the
    // second the other way round.  They are four different objects, so there
    // is no lock-order cycle; the thread-sanitizer build fails this test if
    // the first pair's mutexes outlive their objects in its eyes.
    alignas(Holder) unsigned char places[2][sizeof(Holder)];
    for (int round = 0; round < 2; ++round) {
        Holder* outer = new (places[round]) Holder;
        Holder* inner = new (places[1 - round]) Holder;
        outer->inner = inner;
        Counter counter;
        outer->AddWatcher(&counter);
        {
            auto lock = outer->AcquireLock();
            // Shows that AcquireLock goes through the NewLock override, as nothing here locks
            // inner directly.
            EXPECT_EQ(inner->GetLockCount(), 1);
            outer->Set(round + 1);
            outer->Set(round + 2);
        }
        EXPECT_EQ(counter.changes, 1);
        EXPECT_EQ(outer->GetLockCount(), 0);
        EXPECT_EQ(inner->GetLockCount(), 0);
        // Unregisters while both are alive, so the destructor call below has no watcher to tell.
        outer->RemoveWatcher(&counter);
        // Placement new needs explicit destructor calls; both lifetimes must end before the next
        // round reuses the bytes.
        inner->~Holder();
        outer->~Holder();
    }
}

} // namespace watched_test

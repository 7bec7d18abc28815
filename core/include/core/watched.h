// Observable values and their observers.
//
// A Watched<T> keeps the set of its Watcher<T>s and calls each of them when it
// changes; a watcher keeps the set of objects it watches, so either side may
// go away first and the other forgets it.  While a Watched<T>::Lock lives on
// an object, changes only mark it as changed; one notification is sent when
// the last lock is released.
#pragma once

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <pthread.h>

#include <mutex>
#include <set>
#include <vector>

namespace Velbrook {

// A recursive mutex whose life ends as a POSIX mutex's does.  libstdc++'s
// std::recursive_mutex never calls pthread_mutex_destroy, so a checker that
// follows mutexes by address (the thread sanitizer's lock-order graph) takes
// the mutex of a later object at the same address (a reused stack frame) for
// the old one and joins the lock orders of unrelated objects.  Watched
// values live on the stack by the thousand (every Dimension holds three).
class EndingRecursiveMutex : public std::recursive_mutex {
public:
    EndingRecursiveMutex() = default;
    ~EndingRecursiveMutex() { pthread_mutex_destroy(native_handle()); }
    EndingRecursiveMutex(const EndingRecursiveMutex&) = delete;
    EndingRecursiveMutex& operator=(const EndingRecursiveMutex&) = delete;
};

template <class T> class Watcher;

template <class T>
class Watched {
public:
    typedef Watcher<T> WatcherType;

    // Holds notifications of its target back while it lives.  Created only
    // through NewLock, owned by a shared pointer (normally AcquireLock's).
    class Lock {
    public:
        explicit Lock(Watched* target) : m_pTarget(target) {
            std::lock_guard<std::recursive_mutex> g(m_pTarget->m_countLock);
            ++m_pTarget->m_nLockCount;
        }
        virtual ~Lock() {
            bool notify = false;
            {
                std::lock_guard<std::recursive_mutex> g(m_pTarget->m_countLock);
                if (m_pTarget->m_nLockCount-- == 1 && m_pTarget->m_bPending) {
                    m_pTarget->m_bPending = false;
                    notify = true;
                }
            }
            if (notify)
                m_pTarget->Changed();
        }
        Watched* GetTarget() const { return m_pTarget; }

        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    protected:
        Watched* m_pTarget;
    };
    typedef boost::shared_ptr<Lock> LockPtr;

    Watched() = default;
    // A copy starts with no watchers, no locks and nothing pending.
    Watched(const Watched&) {}
    Watched& operator=(const Watched&) { return *this; }

    virtual ~Watched() {
        std::set<WatcherType*> watchers;
        {
            std::lock_guard<std::recursive_mutex> g(m_watcherLock);
            watchers.swap(m_watchers);
        }
        for (WatcherType* w : watchers) {
            w->Update(this, true);
            std::lock_guard<std::recursive_mutex> g(w->m_watchedLock);
            w->m_watched.erase(this);
        }
    }

    virtual void AddWatcher(WatcherType* watcher) {
        if (!watcher)
            return;
        {
            std::lock_guard<std::recursive_mutex> g(m_watcherLock);
            m_watchers.insert(watcher);
        }
        std::lock_guard<std::recursive_mutex> g(watcher->m_watchedLock);
        watcher->m_watched.insert(this);
    }

    virtual void RemoveWatcher(WatcherType* watcher, bool alreadyUnlinked = false) {
        if (!watcher)
            return;
        {
            std::lock_guard<std::recursive_mutex> g(m_watcherLock);
            m_watchers.erase(watcher);
        }
        if (!alreadyUnlinked) {
            std::lock_guard<std::recursive_mutex> g(watcher->m_watchedLock);
            watcher->m_watched.erase(this);
        }
    }

    // Tells every watcher about a change, or marks the change while a lock
    // lives.  Watchers are called on this thread, under the watcher lock.
    virtual void Changed() {
        {
            std::lock_guard<std::recursive_mutex> g(m_countLock);
            if (m_nLockCount > 0) {
                m_bPending = true;
                return;
            }
        }
        std::lock_guard<std::recursive_mutex> g(m_watcherLock);
        for (WatcherType* w : m_watchers)
            w->Update(this, false);
    }

    virtual Lock* NewLock() { return new Lock(this); }

    // The lock shared by nested or overlapping operations on this object.
    LockPtr AcquireLock() {
        std::lock_guard<std::recursive_mutex> g(m_countLock);
        LockPtr lock = m_sharedLock.lock();
        if (!lock) {
            lock.reset(NewLock());
            m_sharedLock = lock;
        }
        return lock;
    }

    bool HasWatcher(const WatcherType* watcher) const {
        std::lock_guard<std::recursive_mutex> g(m_watcherLock);
        return m_watchers.count(const_cast<WatcherType*>(watcher)) != 0;
    }
    std::size_t GetWatcherCount() const {
        std::lock_guard<std::recursive_mutex> g(m_watcherLock);
        return m_watchers.size();
    }
    int GetLockCount() const {
        std::lock_guard<std::recursive_mutex> g(m_countLock);
        return m_nLockCount;
    }
    bool IsChangePending() const {
        std::lock_guard<std::recursive_mutex> g(m_countLock);
        return m_bPending;
    }

private:
    friend class Watcher<T>;

    mutable EndingRecursiveMutex m_watcherLock;
    std::set<WatcherType*> m_watchers;
    boost::weak_ptr<Lock> m_sharedLock;
    mutable EndingRecursiveMutex m_countLock;
    int m_nLockCount = 0;
    bool m_bPending = false;
};

template <class T>
class Watcher {
public:
    typedef Watched<T> WatchedType;

    Watcher() = default;
    // A copy watches nothing.
    Watcher(const Watcher&) {}
    Watcher& operator=(const Watcher&) { return *this; }

    virtual ~Watcher() { StopWatchingAll(); }

    // `source` changed (sourceGoingAway false) or is being destroyed (true).
    virtual void Update(WatchedType* source, bool sourceGoingAway) = 0;

    void StopWatchingAll() {
        std::set<WatchedType*> watched;
        {
            std::lock_guard<std::recursive_mutex> g(m_watchedLock);
            watched.swap(m_watched);
        }
        for (WatchedType* w : watched)
            w->RemoveWatcher(this, true);
    }

    bool IsWatching(const WatchedType* object) const {
        std::lock_guard<std::recursive_mutex> g(m_watchedLock);
        return m_watched.count(const_cast<WatchedType*>(object)) != 0;
    }
    std::size_t GetWatchedCount() const {
        std::lock_guard<std::recursive_mutex> g(m_watchedLock);
        return m_watched.size();
    }

    // The ignore flag is honoured by Update implementations that choose to:
    // an owner sets it around changes it makes itself.
    bool GetIgnore() const {
        std::lock_guard<std::mutex> g(m_ignoreLock);
        return m_bIgnore;
    }
    // Sets the flag and returns its previous value.
    bool SetIgnore(bool ignore) {
        std::lock_guard<std::mutex> g(m_ignoreLock);
        bool previous = m_bIgnore;
        m_bIgnore = ignore;
        return previous;
    }

private:
    friend class Watched<T>;

    mutable EndingRecursiveMutex m_watchedLock;
    std::set<WatchedType*> m_watched;
    mutable std::mutex m_ignoreLock;
    bool m_bIgnore = false;
};

// Sets a watcher's ignore flag for the life of the guard and restores the
// previous value afterwards.
template <class T>
class IgnoreGuard {
public:
    explicit IgnoreGuard(Watcher<T>& watcher) : m_watcher(watcher), m_bPrevious(watcher.SetIgnore(true)) {}
    ~IgnoreGuard() { m_watcher.SetIgnore(m_bPrevious); }
    IgnoreGuard(const IgnoreGuard&) = delete;
    IgnoreGuard& operator=(const IgnoreGuard&) = delete;

private:
    Watcher<T>& m_watcher;
    bool m_bPrevious;
};

} // namespace Velbrook

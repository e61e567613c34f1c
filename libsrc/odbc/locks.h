// Locks of the driver core.
//
// `RecursiveLock` stands for a critical section: the global lock, the connect
// lock and the process-wide call lock are re-entered by the thread that holds
// them (an environment call that releases connections takes the global lock
// again inside itself).
//
// `ConnLock` is the per-connection call lock.  It is recursive for its owner
// like a critical section, but unlike a mutex it may be released by a thread
// other than the one that took it: the DTC objects take it in their prepare
// and give it back in commit or abort, which can run on another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class RecursiveLock {
public:
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool try_lock() { return m_.try_lock(); }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period> &d)
    {
        return m_.try_lock_for(d);
    }

private:
    std::recursive_timed_mutex m_;
};

class ConnLock {
public:
    // Waits until the lock is free or already held by the calling thread.
    void enter();
    // Releases one level of ownership, whichever thread calls it.
    void leave();

private:
    // Taken on every call of the connection and nearly always free, so the
    // holder and its depth share one word that a single compare-and-swap
    // changes; the mutex and condition only serve threads that must wait.
    bool tryEnter(uint64_t self);

    std::atomic<uint64_t> word_{0};  // owner's token | depth; 0 when free
    std::atomic<uint32_t> waiters_{0};  // threads in enter() waiting for the lock
    std::mutex m_;
    std::condition_variable cv_;
};

// Process-wide locks, made once and never destroyed: the library's
// destructor runs after the C++ static destructors at process exit, and
// threads that are still inside the driver may hold them then.
RecursiveLock &GlobalLock();
RecursiveLock &ConnectLock();
RecursiveLock &CallLock();

// Locks of the driver core.
//
// `RecursiveLock` stands for a critical section: the global lock, the connect
// lock, the process-wide call lock and the handle tables' locks are
// re-entered by the thread that holds them (an environment call that
// releases connections takes the global lock again inside itself).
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
    void lock()
    {
        if (try_lock())
            return;
        acquireWaiting(nullptr);
        own(std::this_thread::get_id());
    }
    void unlock()
    {
        if (--depth_ > 0)
            return;
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        held_.store(false);
        if (waiters_.load() > 0) [[unlikely]]
            wakeWaiters();
    }
    bool try_lock()
    {
        const std::thread::id self = std::this_thread::get_id();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (!tryAcquire(std::memory_order_acquire))
            return false;
        own(self);
        return true;
    }
    template <class Rep, class Period>
    bool try_lock_for(const std::chrono::duration<Rep, Period> &d)
    {
        if (try_lock())
            return true;
        const auto deadline = std::chrono::steady_clock::now() + d;
        if (!acquireWaiting(&deadline))
            return false;
        own(std::this_thread::get_id());
        return true;
    }

private:
    // Taken on every call of the driver and nearly always free: the owner
    // is a word that only its own thread can find equal to itself, the
    // hold a flag that one compare-and-swap takes and one exchange frees;
    // the mutex and condition only serve threads that must wait.
    bool tryAcquire(std::memory_order order)
    {
        bool free = false;
        return held_.compare_exchange_strong(free, true, order, std::memory_order_relaxed);
    }
    // The flag just taken: the thread becomes the owner, once.
    void own(std::thread::id self)
    {
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    // Waits for the flag (until the deadline, when there is one).
    bool acquireWaiting(const std::chrono::steady_clock::time_point *deadline);
    // Wakes the threads waiting for the flag just freed.
    void wakeWaiters();

    std::atomic<bool> held_{false};
    std::atomic<std::thread::id> owner_{};
    uint32_t depth_ = 0;  // written by the owner only
    std::atomic<uint32_t> waiters_{0};
    std::mutex m_;
    std::condition_variable cv_;
};

namespace locks_detail {
// The calling thread's token for ConnLock: given at its first lock, never
// given again.  Plain thread storage without a constructor, read on every
// call of the driver (the files that take the lock on every call are built
// with TLS descriptors, so that the read is a few instructions in a library
// that is loaded at run time).
extern __thread uint64_t t_lockToken;
}  // namespace locks_detail

class ConnLock {
public:
    // Waits until the lock is free or already held by the calling thread.
    // Free, the common case, with the thread's token given: one
    // compare-and-swap.
    void enter()
    {
        const uint64_t self = locks_detail::t_lockToken;
        uint64_t w = 0;
        if (self != 0 && word_.compare_exchange_strong(w, self | 1)) [[likely]]
            return;
        enterOther();
    }
    // Enters when that needs no wait; false otherwise.  For a thread that
    // must not wait inside the lock's memory (its connection may be freed
    // meanwhile).
    bool try_enter();
    // Whether no thread (the calling one included) holds the lock now; what
    // its last holder wrote before leaving is seen after a true answer.
    bool isFree() const { return word_.load(std::memory_order_acquire) == 0; }
    // Releases one level of ownership, whichever thread calls it.  Every
    // call of the connection ends here, nearly always with the one level
    // its own enter() took: that case is one compare-and-swap.
    void leave()
    {
        uint64_t w = word_.load(std::memory_order_relaxed);
        if ((w & kDepthMask) == 1 && word_.compare_exchange_strong(w, 0)) {
            if (waiters_.load() > 0)
                wakeWaiters();
            return;
        }
        leaveNested();
    }

private:
    // The low bits of the lock word count the holder's nesting, the high
    // bits name the holding thread by a token that no other live thread has.
    static constexpr unsigned kDepthBits = 20;
    static constexpr uint64_t kDepthMask = (uint64_t{1} << kDepthBits) - 1;

    // Taken on every call of the connection and nearly always free, so the
    // holder and its depth share one word that a single compare-and-swap
    // changes; the mutex and condition only serve threads that must wait.
    bool tryEnter(uint64_t self);
    // enter() for a thread without its token yet, or a lock not free.
    void enterOther();
    void enterWaiting(uint64_t self);
    void leaveNested();
    void wakeWaiters();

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

#include "shared/locks.h"

namespace {

// The low bits of the lock word count the holder's nesting, the high bits
// name the holding thread by a token that no other live thread has.
constexpr unsigned kDepthBits = 20;
constexpr uint64_t kDepthMask = (uint64_t{1} << kDepthBits) - 1;

uint64_t ThreadToken()
{
    static std::atomic<uint64_t> next{1};
    thread_local const uint64_t token = next.fetch_add(1, std::memory_order_relaxed) << kDepthBits;
    return token;
}

}  // namespace

bool ConnLock::tryEnter(uint64_t self)
{
    uint64_t w = word_.load();
    for (;;) {
        uint64_t next;
        if (w == 0)
            next = self | 1;
        else if ((w & ~kDepthMask) == self)
            next = w + 1;
        else
            return false;
        if (word_.compare_exchange_weak(w, next))
            return true;
    }
}

void ConnLock::enter()
{
    const uint64_t self = ThreadToken();
    if (tryEnter(self))
        return;
    std::unique_lock<std::mutex> guard(m_);
    // Counted before the lock word is looked at again, so that a leave()
    // that frees the word either is seen here or sees the waiter.
    ++waiters_;
    while (!tryEnter(self))
        cv_.wait(guard);
    --waiters_;
}

bool ConnLock::try_enter() { return tryEnter(ThreadToken()); }

void ConnLock::leave()
{
    uint64_t w = word_.load();
    uint64_t next;
    do {
        if ((w & kDepthMask) == 0)
            return;
        next = (w & kDepthMask) == 1 ? 0 : w - 1;
    } while (!word_.compare_exchange_weak(w, next));
    if (next == 0 && waiters_.load() > 0) {
        // A waiter holds the mutex from its last look at the word until it
        // sleeps: taking it here means the wake-up finds it asleep.
        { std::lock_guard<std::mutex> guard(m_); }
        cv_.notify_all();
    }
}

bool RecursiveLock::acquireWaiting(const std::chrono::steady_clock::time_point *deadline)
{
    std::unique_lock<std::mutex> guard(m_);
    // Counted before the flag is looked at again, so that a release that
    // frees it either is seen here or sees the waiter.
    ++waiters_;
    bool got = true;
    while (!tryAcquire(std::memory_order_seq_cst)) {
        if (!deadline) {
            cv_.wait(guard);
        } else if (cv_.wait_until(guard, *deadline) == std::cv_status::timeout) {
            got = tryAcquire(std::memory_order_seq_cst);
            break;
        }
    }
    --waiters_;
    return got;
}

void RecursiveLock::release()
{
    held_.store(false);
    if (waiters_.load() > 0) {
        // A waiter holds the mutex from its last look at the flag until it
        // sleeps: taking it here means the wake-up finds it asleep.
        { std::lock_guard<std::mutex> guard(m_); }
        cv_.notify_all();
    }
}

RecursiveLock &GlobalLock()
{
    static auto *lock = new RecursiveLock;
    return *lock;
}

RecursiveLock &ConnectLock()
{
    static auto *lock = new RecursiveLock;
    return *lock;
}

RecursiveLock &CallLock()
{
    static auto *lock = new RecursiveLock;
    return *lock;
}

#include "shared/locks.h"

__thread uint64_t locks_detail::t_lockToken = 0;

namespace {

using locks_detail::t_lockToken;
std::atomic<uint64_t> g_nextToken{1};

[[gnu::noinline]] uint64_t NewThreadToken(unsigned depthBits)
{
    t_lockToken = g_nextToken.fetch_add(1, std::memory_order_relaxed) << depthBits;
    return t_lockToken;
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

void ConnLock::enterOther()
{
    uint64_t self = t_lockToken;
    if (self == 0) [[unlikely]]
        self = NewThreadToken(kDepthBits);
    // The thread's first lock may find the lock free.
    uint64_t w = 0;
    if (word_.compare_exchange_strong(w, self | 1))
        return;
    enterWaiting(self);
}

void ConnLock::enterWaiting(uint64_t self)
{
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

bool ConnLock::try_enter()
{
    uint64_t self = t_lockToken;
    if (self == 0)
        self = NewThreadToken(kDepthBits);
    return tryEnter(self);
}

void ConnLock::leaveNested()
{
    uint64_t w = word_.load();
    uint64_t next;
    do {
        if ((w & kDepthMask) == 0)
            return;
        next = (w & kDepthMask) == 1 ? 0 : w - 1;
    } while (!word_.compare_exchange_weak(w, next));
    if (next == 0 && waiters_.load() > 0)
        wakeWaiters();
}

void ConnLock::wakeWaiters()
{
    // A waiter holds the mutex from its last look at the word until it
    // sleeps: taking it here means the wake-up finds it asleep.
    { std::lock_guard<std::mutex> guard(m_); }
    cv_.notify_all();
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

void RecursiveLock::wakeWaiters()
{
    // A waiter holds the mutex from its last look at the flag until it
    // sleeps: taking it here means the wake-up finds it asleep.
    { std::lock_guard<std::mutex> guard(m_); }
    cv_.notify_all();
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

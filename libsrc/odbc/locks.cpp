/*
 * Keeps a per-connection lock as an owner and a depth guarded by a mutex, and makes the
 * process-wide locks on first use.
 */
#include "odbc/locks.h"

void ConnLock::enter()
{
    std::unique_lock<std::mutex> guard(m_);
    const auto self = std::this_thread::get_id();
    if (count_ != 0 && owner_ != self) {
        ++waiters_;
        cv_.wait(guard, [&] { return count_ == 0 || owner_ == self; });
        --waiters_;
    }
    owner_ = self;
    ++count_;
}

void ConnLock::leave()
{
    std::unique_lock<std::mutex> guard(m_);
    if (count_ == 0)
        return;
    if (--count_ == 0) {
        owner_ = std::thread::id{};
        // Read while m_ is still held; notifying after the unlock lets the woken thread take m_
        // without blocking on this one.
        const bool wake = waiters_ > 0;
        guard.unlock();
        if (wake)
            cv_.notify_one();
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

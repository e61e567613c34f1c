#include "odbc/locks.h"

void ConnLock::enter()
{
    std::unique_lock<std::mutex> guard(m_);
    const auto self = std::this_thread::get_id();
    cv_.wait(guard, [&] { return count_ == 0 || owner_ == self; });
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
        guard.unlock();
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

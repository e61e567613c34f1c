// The per-connection lock: recursive for its owner, and releasable by a
// thread other than the one that took it.
#include "shared/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(ConnLock, IsRecursiveForItsOwner)
{
    ConnLock lock;
    lock.enter();
    lock.enter();
    lock.leave();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.enter();
        entered = true;
        lock.leave();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered);
    lock.leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(ConnLock, AnotherThreadMayGiveItBack)
{
    ConnLock lock;
    // Taken on one thread, as DTC's prepare does; that thread stays alive,
    // so no later thread can share its id.
    std::atomic<bool> taken{false}, done{false};
    std::thread taker([&] {
        lock.enter();
        taken = true;
        while (!done)
            std::this_thread::sleep_for(1ms);
    });
    while (!taken)
        std::this_thread::sleep_for(1ms);
    std::atomic<bool> entered{false};
    std::thread waiter([&] {
        lock.enter();
        entered = true;
        lock.leave();
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(entered);
    lock.leave();  // given back on this thread, as commit does
    waiter.join();
    EXPECT_TRUE(entered);
    done = true;
    taker.join();
}

// Many threads taking turns: each gets in (no wake-up is lost) and the
// lock keeps them apart.
TEST(ConnLock, ThreadsTakingTurnsAllGetIn)
{
    ConnLock lock;
    int inside = 0, total = 0;
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                lock.enter();
                if (++inside != 1)
                    overlapped = true;
                ++total;
                --inside;
                lock.leave();
            }
        });
    }
    for (auto &t : threads)
        t.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(total, 6 * 3000);
}

}  // namespace

/*
 * Checks two thread primitives with real threads: a critical section that its holder may enter
 * again, and an event whose set is remembered until one wait takes it.
 */
#include "osc/threadsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace qv;

TEST(CriticalSectionLock, TheHolderTakesItAgainWhileOthersWaitForBothReleases)
{
    EPtr<ICriticalSection> mutex(NewCriticalSection());
    ASSERT_TRUE(mutex);
    mutex->Enter();
    mutex->Enter();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        TCriticalSectionLock lock(*mutex);
        entered = true;
    });
    mutex->Leave();
    // Two enters and one leave so far, so the holder still owns it; the pause gives the other
    // thread time to try and block.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(entered);
    mutex->Leave();
    other.join();
    EXPECT_TRUE(entered);
}

TEST(ThreadEvent, ASetWithNobodyWaitingSatisfiesTheNextWaitOnce)
{
    EPtr<IThreadEvent> event(NewThreadEvent());
    ASSERT_TRUE(event);
    event->Set();
    EXPECT_TRUE(event->Wait(-1));
    const auto start = std::chrono::steady_clock::now();
    // The first wait used up the set, so this one runs out its 10 ms and returns false.
    EXPECT_FALSE(event->Wait(10));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(10));
    std::thread setter([&] { event->Set(); });
    EXPECT_TRUE(event->Wait(-1));
    setter.join();
}

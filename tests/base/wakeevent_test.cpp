/*
 * Checks that one post lets one wait through, whether it comes during the wait or before it, and
 * that a wait without a post times out.
 */
#include "base/wakeevent.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qv;

TEST(WakeEvent, AWaitEndsWithAPostFromAnotherThreadOrTimesOut)
{
    TWakeEvent event;
    EXPECT_FALSE(event.Wait(1));
    std::thread poster([&] { event.Post(); });
    EXPECT_TRUE(event.Wait(10000));
    poster.join();
    event.Post();   // a post nobody waited for is kept
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.Wait(0));
}

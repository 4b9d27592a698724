#include "model/ensemble/midiqueue.h"

#include <gtest/gtest.h>

using namespace qv;

// A run of messages (a SysEx dump's pairs) goes in whole or not at all, so
// the consumer never delivers part of one.
TEST(SpscQueue, ARunIsQueuedWholeOrNotAtAll)
{
    TSpscQueue<int, 4> queue;
    const int run[] = {1, 2, 3};
    EXPECT_TRUE(queue.PushAll(run, 3));
    EXPECT_FALSE(queue.PushAll(run, 2)) << "one place left";
    EXPECT_EQ(queue.DroppedCount(), 2u);
    for (int expected : run) {
        int got = 0;
        ASSERT_TRUE(queue.Pop(got));
        EXPECT_EQ(got, expected);
    }
    EXPECT_TRUE(queue.PushAll(run, 3)) << "round the end of the slots";
    int got = 0;
    for (int expected : run) {
        ASSERT_TRUE(queue.Pop(got));
        EXPECT_EQ(got, expected);
    }
    EXPECT_FALSE(queue.Pop(got));
}

// The event schedule: when events leave, in which order, and what a clear
// and a full schedule do.
#include "osc/eventscheduler.h"
#include "osc/oscwire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

using namespace qv;

namespace {

constexpr double kTick = 1.0 / 64; // exact in binary, so sums of ticks are too

struct TDelivered {
    int tick, kind, status, data1, data2;
    bool operator==(const TDelivered&) const = default;
};

struct EventScheduler : ::testing::Test {
    static void Record(void* self, int kind, int status, int data1, int data2)
    {
        auto& t = *static_cast<EventScheduler*>(self);
        t.delivered.push_back({t.tick, kind, status, data1, data2});
    }
    // Runs n ticks; answers the number delivered in them.
    size_t Ticks(int n)
    {
        const size_t before = delivered.size();
        for (int i = 0; i < n; ++i) {
            ++tick;
            scheduler.DeliverDue(kTick);
        }
        return delivered.size() - before;
    }

    TOSCEventScheduler scheduler{this, &EventScheduler::Record};
    std::vector<TDelivered> delivered;
    int tick = 0;
};

} // namespace

TEST_F(EventScheduler, TheFirstEventLeavesAtTheNextTickWhateverItsTime)
{
    scheduler.Schedule(1, 3, 60, 100, 12345.0);
    EXPECT_EQ(scheduler.PendingCount(), 1);
    Ticks(1);
    EXPECT_EQ(delivered, (std::vector<TDelivered>{{1, 1, 3, 60, 100}}));
    EXPECT_EQ(scheduler.PendingCount(), 0);
}

TEST_F(EventScheduler, LaterEventsLeaveAtTheFirstTickTheirDistanceHasPassed)
{
    scheduler.Schedule(1, 0, 60, 100, 10.0);
    scheduler.Schedule(0, 0, 60, 0, 10.5); // 32 ticks later
    scheduler.Schedule(1, 0, 62, 100, 10.0);
    scheduler.Schedule(0, 0, 62, 0, 10.0); // equal times leave in one tick, in the order they came
    EXPECT_EQ(Ticks(31), 3u);
    EXPECT_EQ(Ticks(1), 1u);
    EXPECT_EQ(delivered, (std::vector<TDelivered>{
                             {1, 1, 0, 60, 100}, {1, 1, 0, 62, 100}, {1, 0, 0, 62, 0}, {32, 0, 0, 60, 0}}));
}

TEST_F(EventScheduler, AnOffsetDelaysEveryEventByWholeTicks)
{
    scheduler.SetTimeOffset(0.1); // 6.4 ticks: the seventh
    scheduler.Schedule(1, 0, 60, 100, 0.0);
    EXPECT_EQ(Ticks(6), 0u);
    EXPECT_EQ(Ticks(1), 1u);
    scheduler.SetTimeOffset(-1.0); // never before the next tick
    scheduler.Schedule(1, 0, 61, 100, 0.5);
    EXPECT_EQ(Ticks(1), 1u);
}

TEST_F(EventScheduler, The513thEventFiledBetweenTwoTicksIsDroppedUntilTheNextTick)
{
    for (int i = 0; i < TOSCEventScheduler::kCapacity; ++i)
        ASSERT_TRUE(scheduler.Schedule(1, 0, 60, 100, 1.0 + i));
    EXPECT_FALSE(scheduler.Schedule(1, 0, 61, 100, 1.0));
    EXPECT_EQ(Ticks(1), 1u);
    EXPECT_TRUE(scheduler.Schedule(1, 0, 61, 100, 1.0));
    EXPECT_EQ(scheduler.PendingCount(), TOSCEventScheduler::kCapacity);
}

TEST_F(EventScheduler, TimesThatAreNoNumberAreRefusedAndLeaveTheClockAlone)
{
    for (double time : {std::nan(""), HUGE_VAL, -HUGE_VAL})
        EXPECT_FALSE(scheduler.Schedule(1, 0, 60, 100, time)) << time;
    EXPECT_FALSE(scheduler.ScheduleAfter(1, 0, 60, 100, std::nan("")));
    EXPECT_EQ(scheduler.PendingCount(), 0);
    scheduler.Schedule(1, 0, 61, 100, 10.0);
    scheduler.Schedule(0, 0, 61, 0, 10.25); // 16 ticks after
    EXPECT_EQ(Ticks(1), 1u);
    EXPECT_EQ(Ticks(15), 1u);
}

// A flood of far-future events fills the heap; what is due still gets in
// and leaves at once, pushing out the farthest, and the count stays bounded.
TEST_F(EventScheduler, FarFutureEventsNeverKeepDueOnesOut)
{
    scheduler.Schedule(1, 0, 1, 100, 0.0); // sets the clock
    Ticks(1);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < TOSCEventScheduler::kCapacity; ++i)
            ASSERT_TRUE(scheduler.Schedule(1, 0, 2, 100, 1e6 + round * 1000 + i));
        Ticks(1);
    }
    EXPECT_EQ(scheduler.PendingCount(), TOSCEventScheduler::kCapacity);
    ASSERT_TRUE(scheduler.Schedule(1, 0, 3, 100, kOSCImmediately));
    ASSERT_TRUE(scheduler.Schedule(1, 0, 4, 100, 0.25)); // the 16th tick after the clock was set
    EXPECT_EQ(Ticks(1), 1u);                              // the 5th
    EXPECT_EQ(delivered.back().data1, 3);
    EXPECT_EQ(Ticks(10), 0u);
    EXPECT_EQ(Ticks(1), 1u);
    EXPECT_EQ(delivered.back().data1, 4);
    EXPECT_EQ(scheduler.PendingCount(), TOSCEventScheduler::kCapacity - 2);
}

TEST_F(EventScheduler, DelayedEventsCountFromTheClockWhenTaken)
{
    scheduler.ScheduleAfter(1, 0, 60, 100, 0.25); // unsynced: the clock starts at 0
    EXPECT_EQ(Ticks(15), 0u);
    EXPECT_EQ(Ticks(1), 1u);
    scheduler.ScheduleAfter(1, 0, 61, 100, -3.0); // already past: at once
    scheduler.Schedule(1, 0, 62, 100, 1.0);       // the clock's own time base: 0.75 s on
    EXPECT_EQ(Ticks(1), 1u);
    EXPECT_EQ(delivered.back().data1, 61);
    EXPECT_EQ(Ticks(47), 1u);
}

TEST_F(EventScheduler, ClearDropsEverythingFiledBeforeItAndTheNextEventSetsTheClock)
{
    scheduler.Schedule(1, 0, 60, 100, 1.0);
    Ticks(1);
    for (int i = 0; i < 5; ++i)
        scheduler.Schedule(1, 0, 61, 100, 2.0);
    scheduler.Clear();
    EXPECT_EQ(Ticks(1), 0u);
    EXPECT_EQ(scheduler.PendingCount(), 0); // every event given back
    scheduler.Schedule(1, 0, 62, 100, 500.0); // far after the old clock: sets it afresh
    scheduler.Clear();
    scheduler.Schedule(1, 0, 63, 100, 500.0); // filed after the clear: kept
    EXPECT_EQ(Ticks(1), 1u);
    EXPECT_EQ(delivered.back().data1, 63);
}

TEST_F(EventScheduler, FilersOnAnotherThreadMeetTheTicksWithoutLoss)
{
    constexpr int kEvents = 20000;
    std::thread filer([&] {
        for (int i = 0; i < kEvents; ++i)
            while (!scheduler.Schedule(1, 0, i % 128, 1, kOSCImmediately))
                std::this_thread::yield();
    });
    while (delivered.size() < size_t(kEvents))
        Ticks(1);
    filer.join();
    for (int i = 0; i < kEvents; ++i)
        ASSERT_EQ(delivered[size_t(i)].data1, i % 128);
}

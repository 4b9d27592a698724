// The queue of the UI thread's changes: order kept, a full queue never
// blocks, the newest change of a control wins in the overflow, and the
// counts that tell when a block may be freed.
#include "model/ensemble/panelqueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv;

namespace {

std::vector<std::string> gApplied;

void Record(const TPanelPost& post)
{
    gApplied.push_back((post.module ? "control" : "note") + std::to_string(post.part) + "="
                       + std::to_string(post.value[0]));
}

TPanelPost Change(TSModul* module, int part, int value)
{
    TPanelPost post;
    post.apply = Record;
    post.module = module;
    post.part = part;
    post.value[0] = value;
    return post;
}

TSModul* const kAControl = reinterpret_cast<TSModul*>(0x1000);
TSModul* const kAnotherControl = reinterpret_cast<TSModul*>(0x2000);

struct PanelQueue : ::testing::Test {
    PanelQueue() { gApplied.clear(); }
    TPanelQueue queue;
};

} // namespace

TEST_F(PanelQueue, ChangesGoInInTheOrderTheyWerePosted)
{
    queue.Post(Change(kAControl, 0, 1));
    queue.Post(Change(nullptr, 0, 60));
    queue.Post(Change(kAControl, 0, 2));
    EXPECT_TRUE(gApplied.empty()) << "nothing applies before the owner drains";
    queue.Drain();
    EXPECT_EQ(gApplied, (std::vector<std::string>{"control0=1", "note0=60", "control0=2"}));
    EXPECT_EQ(queue.Applied(), queue.Entered());
}

TEST_F(PanelQueue, AFullQueueKeepsTheNewestChangeOfEachControlAndEveryNote)
{
    for (uint32_t i = 0; i < TPanelQueue::kCapacity; ++i)
        ASSERT_TRUE(queue.Post(Change(nullptr, 0, 0)));
    // The overflow: two controls (one with two parts) moved again and again, notes between.
    for (int value = 1; value <= 3; ++value) {
        EXPECT_TRUE(queue.Post(Change(kAControl, 0, value)));
        EXPECT_TRUE(queue.Post(Change(kAControl, 1, 10 + value)));
        EXPECT_TRUE(queue.Post(Change(nullptr, 0, 60 + value)));
        EXPECT_TRUE(queue.Post(Change(kAnotherControl, 0, 20 + value)));
    }
    queue.Drain();
    EXPECT_LT(queue.Applied(), queue.Entered()) << "the overflow still waits";
    gApplied.clear();
    queue.Flush();
    queue.Drain();
    EXPECT_EQ(gApplied, (std::vector<std::string>{"control0=3", "control1=13", "note0=61", "control0=23", "note0=62",
                                                  "note0=63"}));
    EXPECT_EQ(queue.Applied(), queue.Entered());
    EXPECT_EQ(queue.DroppedCount(), 0u);
}

TEST_F(PanelQueue, OnlyAChangeThatAlsoFindsTheOverflowFullIsDroppedAndCounted)
{
    for (uint32_t i = 0; i < TPanelQueue::kCapacity + TPanelQueue::kOverflowCapacity; ++i)
        ASSERT_TRUE(queue.Post(Change(nullptr, 0, 0)));
    EXPECT_FALSE(queue.Post(Change(kAControl, 0, 1)));
    EXPECT_EQ(queue.DroppedCount(), 1u);
    queue.Drain();
    queue.Flush();
    queue.Drain();
    EXPECT_EQ(queue.Applied(), queue.Entered()) << "a dropped change is never waited for";
}

TEST_F(PanelQueue, DroppedChangesCountAsDoneAndNeverApply)
{
    queue.Post(Change(kAControl, 0, 1));
    const uint64_t mark = queue.Entered();
    EXPECT_LT(queue.Applied(), mark);
    queue.DropAll();
    EXPECT_GE(queue.Applied(), mark);
    queue.Drain();
    EXPECT_TRUE(gApplied.empty());
}

// The queue of the UI thread's changes: order kept under any load, a press
// and its release never merged, a change that must arrive never refused
// while the owner applies changes, and the counts that tell when a block may
// be freed.
#include "model/ensemble/panelqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace qv;

namespace {

std::vector<std::string> gApplied;

void Record(const TPanelPost& post)
{
    gApplied.push_back(post.module ? "control" + std::to_string(post.part) + "=" + std::to_string(post.value[0])
                                   : "note" + std::to_string(post.value[0]) + "/" + std::to_string(post.value[1]));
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

// A fader's or pad axis's position.
TPanelPost Move(TSModul* module, int part, int value)
{
    TPanelPost post = Change(module, part, value);
    post.replaceable = true;
    return post;
}
// A button's: pressed at 127, let go at 0.
TPanelPost Button(TSModul* module, int value)
{
    TPanelPost post = Change(module, 0, value);
    post.mustArrive = value == 0;
    return post;
}
TPanelPost Note(int key, int velocity)
{
    TPanelPost post = Change(nullptr, 0, key);
    post.value[1] = velocity;
    post.mustArrive = velocity == 0;
    return post;
}
const std::string kFiller = "note0/0";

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
    EXPECT_EQ(gApplied, (std::vector<std::string>{"control0=1", "note60/0", "control0=2"}));
    EXPECT_EQ(queue.Applied(), queue.Entered());
}

// The thread that owns the engine while no block runs makes a change after
// everything waiting, the overflow list too, though it held more than the
// full queue has room for.
TEST_F(PanelQueue, AChangeMadeHereComesAfterAFullQueueAndItsOverflow)
{
    for (uint32_t i = 0; i < TPanelQueue::kCapacity; ++i)
        queue.Post(Note(0, 0));
    for (int i = 0; i < TPanelQueue::kOverflowCapacity; ++i) {
        TPanelPost setting = Change(kAControl, 0, i);
        setting.mustArrive = true;
        ASSERT_TRUE(queue.Post(setting)) << i;
    }
    queue.MakeHere(Change(kAnotherControl, 1, 1));
    gApplied.erase(std::remove(gApplied.begin(), gApplied.end(), kFiller), gApplied.end());
    ASSERT_EQ(gApplied.size(), size_t(TPanelQueue::kOverflowCapacity + 1));
    for (int i = 0; i < TPanelQueue::kOverflowCapacity; ++i)
        ASSERT_EQ(gApplied[size_t(i)], "control0=" + std::to_string(i));
    EXPECT_EQ(gApplied.back(), "control1=1") << "the change made here went before what waited";
    EXPECT_EQ(queue.Applied(), queue.Entered());
}

// Each case on a full queue, with the overflow list empty or its free places
// taken: what is refused, and what the owner applies once it catches up,
// fillers left out.
TEST_F(PanelQueue, UnderLoadOrderIsKeptPressesStayAndReleasesGetIn)
{
    struct TCase {
        const char* name;
        int overflowFillers;
        std::vector<TPanelPost> posts;
        std::vector<std::string> applied;
        std::vector<bool> accepted;
    };
    constexpr int kFree = TPanelQueue::kOverflowCapacity - TPanelQueue::kReleaseReserve;
    const TCase cases[] = {
        {"a fader moved around a note keeps its place",
         0,
         {Move(kAControl, 0, 10), Note(60, 100), Move(kAControl, 0, 90)},
         {"control0=10", "note60/100", "control0=90"},
         {true, true, true}},
        {"two clicks of a button stay two presses and two releases",
         0,
         {Button(kAControl, 127), Button(kAControl, 0), Button(kAControl, 127), Button(kAControl, 0)},
         {"control0=127", "control0=0", "control0=127", "control0=0"},
         {true, true, true, true}},
        {"a fader moved on and on ends where it was left",
         0,
         {Move(kAControl, 0, 1), Move(kAControl, 0, 2), Move(kAControl, 0, 3)},
         {"control0=3"},
         {true, true, true}},
        {"another axis between two moves keeps both",
         0,
         {Move(kAControl, 0, 1), Move(kAControl, 1, 5), Move(kAControl, 0, 2), Move(kAnotherControl, 0, 7)},
         {"control0=1", "control1=5", "control0=2", "control0=7"},
         {true, true, true, true}},
        {"with the free places taken a note-on is refused, its note-off and a button's release get in",
         kFree,
         {Note(62, 100), Note(60, 0), Button(kAControl, 127), Button(kAControl, 0)},
         {"note60/0", "control0=0"},
         {false, true, false, true}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPanelQueue full;
        for (uint32_t i = 0; i < TPanelQueue::kCapacity + uint32_t(c.overflowFillers); ++i)
            ASSERT_TRUE(full.Post(Change(nullptr, 0, 0)));
        std::vector<bool> accepted;
        for (const TPanelPost& post : c.posts)
            accepted.push_back(full.Post(post));
        EXPECT_EQ(accepted, c.accepted);
        gApplied.clear();
        while (full.Applied() < full.Entered()) {
            full.Drain();
            full.Flush();
        }
        std::erase(gApplied, kFiller);
        EXPECT_EQ(gApplied, c.applied);
        EXPECT_EQ(full.DroppedCount(), uint32_t(std::count(c.accepted.begin(), c.accepted.end(), false)));
    }
}

// With even the kept places taken, a note-off waits for the owner to make
// room and goes in behind everything before it; an owner that never comes
// leaves it refused after the wait, and counted.
TEST_F(PanelQueue, ANoteOffFindingEveryPlaceTakenWaitsForTheOwner)
{
    for (uint32_t i = 0; i < TPanelQueue::kCapacity + TPanelQueue::kOverflowCapacity - 1; ++i)
        ASSERT_TRUE(queue.Post(Note(0, 0)));
    ASSERT_TRUE(queue.Post(Note(60, 0)));
    std::atomic<bool> posting{true};
    std::thread owner([&] {
        while (posting.load())
            queue.Drain();
    });
    EXPECT_TRUE(queue.Post(Note(61, 0)));
    posting.store(false);
    owner.join();
    while (queue.Applied() < queue.Entered()) {
        queue.Drain();
        queue.Flush();
    }
    std::erase(gApplied, kFiller);
    EXPECT_EQ(gApplied, (std::vector<std::string>{"note60/0", "note61/0"}));

    TPanelQueue stalled;
    for (uint32_t i = 0; i < TPanelQueue::kCapacity + TPanelQueue::kOverflowCapacity; ++i)
        ASSERT_TRUE(stalled.Post(Note(0, 0)));
    EXPECT_FALSE(stalled.Post(Note(62, 0)));
    EXPECT_EQ(stalled.DroppedCount(), 1u);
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

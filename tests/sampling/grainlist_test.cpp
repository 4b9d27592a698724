// The grain list: its two orderings after initialisation, sorting by event
// time, releasing and taking slots, and the terminator that is never taken.
#include "sampling/grainlist.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using namespace qv::sampling;

namespace {

using CG = TCloudGrainSlot;
using TMonoGrainList = TGrainList<TMonoState>;

// A list in a mono block of its own, its slots bound to nothing.
class GrainListTest : public testing::Test {
protected:
    static constexpr TGrainListPlace kPlace{0, 6};

    GrainListTest() { list.Init([](const TSampleVoice<TMonoState>&) {}); }
    static TMem* MakeBlock()
    {
        TMem* block = TMem::Alloc();
        // The terminator is a slot with links of its own, so the block needs kTerminator + 1
        // records after the offset kPlace.grains.
        block->Init(nullptr, 0, kPlace.grains + (TMonoGrainList::kTerminator + 1) * CG::slots, 0, 1);
        EXPECT_TRUE(block->AllocateVoiceData());
        return block;
    }
    ~GrainListTest() override
    {
        mem->FreeAll();
        TMem::Free(mem);
    }

    // The time chain from the head, `n` slots long.
    std::vector<int32_t> TimeChain(int n) const
    {
        // The limit n also ends the walk if a broken link closes the chain into a ring. Free slots
        // follow the used ones here, so a larger n returns them too.
        std::vector<int32_t> chain;
        for (int32_t g = list.Head(); g != TMonoGrainList::kNone && int(chain.size()) < n; g = list.I(g, CG::next))
            chain.push_back(g);
        return chain;
    }
    // The age chain, oldest first.
    std::vector<int32_t> AgeChain() const
    {
        std::vector<int32_t> chain;
        for (int32_t g = list.Oldest(); g != TMonoGrainList::kNone; g = list.I(g, CG::newer))
            chain.push_back(g);
        return chain;
    }
    // Takes a slot due at tick t and sorts it in.
    int32_t Take(int64_t t) const
    {
        // The slot taken becomes the head, and SortHead then moves it back by its event time, so
        // the time has to be set before sorting.
        const int32_t n = list.TakeFree();
        list.SetEventTime(n, t);
        list.SortHead();
        return n;
    }
    // Every prev link mirrors a next link, and the used part is in time order.
    void ExpectConsistent() const
    {
        EXPECT_EQ(list.I(list.Head(), CG::prev), TMonoGrainList::kNone);
        int used = 0;
        for (int32_t g = list.Head(); g != TMonoGrainList::kTerminator; g = list.I(g, CG::next)) {
            // This runs before the break, so the first free slot's links are checked as well. With
            // every slot used, FirstFree is the terminator and the loop condition ends the walk
            // instead.
            EXPECT_EQ(list.I(list.I(g, CG::next), CG::prev), g);
            if (g == list.FirstFree())
                break;
            ++used;
            const int32_t next = list.I(g, CG::next);
            // The last used slot is followed by a free one, whose event time has no part in the
            // order, so that pair is not compared.
            if (next != list.FirstFree()) {
                EXPECT_LE(list.EventTime(g), list.EventTime(next));
            }
        }
        EXPECT_EQ(used, list.Count());
        EXPECT_EQ(int(AgeChain().size()), list.Count());
    }

    // Members are initialised in the order of their declaration: mem has to stay above list, which
    // is built on it.
    TMem* mem = MakeBlock();
    TMonoGrainList list{TMonoState(mem), kPlace};
};

TEST_F(GrainListTest, InitialisationLeavesSlotZeroWaitingAndEverySlotChainedToTheTerminator)
{
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Head(), 0);
    EXPECT_EQ(list.Oldest(), 0);
    EXPECT_EQ(list.Newest(), 0);
    EXPECT_EQ(list.FirstFree(), 1);
    // The limit lies far above the chain's length, so the walk ends at kNone and the size counts
    // every linked slot, the terminator included.
    const std::vector<int32_t> chain = TimeChain(1000);
    ASSERT_EQ(chain.size(), 192u);
    for (int32_t g = 0; g < 192; ++g)
        EXPECT_EQ(chain[size_t(g)], g);
    EXPECT_EQ(list.I(TMonoGrainList::kTerminator, CG::next), TMonoGrainList::kNone);
    EXPECT_EQ(list.I(0, CG::nextEvent), kGrainStart);
    EXPECT_EQ(list.EventTime(0), 0);
    ExpectConsistent();
}

TEST_F(GrainListTest, TheHeadSortsBehindEarlierSlotsAndBeforeEqualOnes)
{
    // Slot 0 waits at time 0. When c arrives at 20, it passes 0 and a (10) and stops before b,
    // which is also due at 20.
    const int32_t a = Take(10), b = Take(20), c = Take(20);
    EXPECT_EQ(TimeChain(4), (std::vector<int32_t>{0, a, c, b})) << "a slot goes before those of its time";
    list.SetEventTime(0, 20);
    list.SortHead();
    EXPECT_EQ(TimeChain(4), (std::vector<int32_t>{a, 0, c, b}));
    list.SetEventTime(a, 10);
    list.SortHead();
    EXPECT_EQ(list.Head(), a) << "an equal time leaves the order";
    // Resort takes a slot from anywhere in the used part: c stands third here and moves ahead of
    // a, as 5 is below 10.
    list.SetEventTime(c, 5);
    list.Resort(c);
    EXPECT_EQ(list.Head(), c) << "a slot whose time fell becomes the head";
    list.SetEventTime(c, 99);
    list.Resort(c);
    EXPECT_EQ(TimeChain(4), (std::vector<int32_t>{a, 0, b, c})) << "the last used slot";
    ExpectConsistent();
}

TEST_F(GrainListTest, ReleasingRelinksBothChainsAndTheReleasedSlotIsTakenNext)
{
    // The times rise in the order of taking, so both chains start out alike. The releases below
    // then unlink the newest slot, the oldest (also the head) and one from the middle.
    const int32_t a = Take(1), b = Take(2), c = Take(3), d = Take(4);
    EXPECT_EQ(AgeChain(), (std::vector<int32_t>{0, a, b, c, d}));
    list.Release(d);
    EXPECT_EQ(list.Newest(), c);
    list.Release(0);
    EXPECT_EQ(list.Oldest(), a);
    list.Release(b);
    EXPECT_EQ(AgeChain(), (std::vector<int32_t>{a, c}));
    ExpectConsistent();
    EXPECT_EQ(list.FirstFree(), b);
    EXPECT_EQ(Take(7), b) << "the slot freed last is taken first";
    // The used slots are now a (1), c (3) and b (7), so a is the head that goes.
    list.ReleaseHead();
    EXPECT_EQ(list.FirstFree(), a);
    EXPECT_EQ(list.Count(), 2);
    ExpectConsistent();
}

TEST_F(GrainListTest, TheLastUsedSlotStaysAndTheTerminatorIsNeverFree)
{
    // Only slot 0 is in use, so this release must change nothing.
    list.ReleaseHead();
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Head(), 0);
    // Slot 0 is already used, hence kSlots - 1 takes fill the list. The times repeat from 0 to 6,
    // which sorts many equal ones.
    for (int i = 1; i < TMonoGrainList::kSlots; ++i) {
        ASSERT_TRUE(list.HasFreeSlot());
        Take(i % 7);
    }
    EXPECT_EQ(list.Count(), TMonoGrainList::kSlots);
    EXPECT_FALSE(list.HasFreeSlot()) << "only the terminator is left";
    ExpectConsistent();
}

} // namespace

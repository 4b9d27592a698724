/*
 * Checks the data block of a module: how it is sized and aligned, how its event fan-outs and input
 * signals are bound and removed, and how it changes its voice count. Init only takes the sizes;
 * AllocateVoiceData must follow before values can be read or written. For a new voice count,
 * CloneForVoices makes a second block, and ExchangeVoiceData swaps the data so that the first
 * keeps its address. The unique_ptr alias frees a block's arrays and then the block when a test
 * ends.
 */
#include "model/modules/mem.h"

#include "model/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace qv;

namespace {

struct TMemDeleter {
    void operator()(TMem* m) const
    {
        // FreeAll works through the block itself, so it has to run before the block is given back.
        m->FreeAll();
        TMem::Free(m);
    }
};
using TMemPtr = std::unique_ptr<TMem, TMemDeleter>;

TMemPtr MakeBlock(int inputs, int values, int outs, int voices)
{
    // The allocation is checked with EXPECT because gtest's ASSERT macros can only be used in
    // functions returning void.
    TMemPtr m(TMem::Alloc());
    m->Init(nullptr, inputs, values, outs, voices);
    EXPECT_TRUE(m->AllocateVoiceData());
    return m;
}

// Two empty handlers with different addresses, so that removal by handler can tell entries of the
// same target apart.
void HandlerA(TMem*, int, float) {}
void HandlerB(TMem*, int, float) {}

} // namespace

TEST(Mem, PolyBlockKeepsWholeAlignedGroupsPerSlot)
{
    // Five voices round up to two groups of four, so each slot takes 8 floats and the three slots
    // start at offsets 0, 8 and 16.
    TMemPtr m = MakeBlock(2, 3, 0, 5);
    EXPECT_EQ(m->mNumGroups, 2);
    EXPECT_EQ(m->RunFloats(), 8);
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(m->mppValues[slot], m->mppValues[0] + 8 * slot);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(m->mppValues[slot]) % 16, 0u);
        // Runs to 8, not 5: the three padding lanes after the last voice have to be zero as well.
        for (int v = 0; v < 8; ++v)
            EXPECT_EQ(m->mppValues[slot][v], 0.0f);
    }
    ASSERT_NE(m->mpRateFactorVec, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m->mpRateFactorVec) % 16, 0u);
    // An unwired input points at the shared zero signal instead of null, so it can be read without
    // a check.
    EXPECT_EQ(m->mppInputs[0], NullSignal());
    EXPECT_EQ(m->mppInputs[1], NullSignal());
}

TEST(Mem, BlockWithoutSizesHasNoArraysAndDefaults)
{
    TMemPtr m = MakeBlock(0, 0, 0, 1);
    EXPECT_EQ(m->mppInputs, nullptr);
    EXPECT_EQ(m->mpValues, nullptr);
    EXPECT_EQ(m->mpNumTargets, nullptr);
    EXPECT_EQ(m->mpRateFactorVec, nullptr);
    EXPECT_EQ(m->mMax, 1.0f);
    EXPECT_EQ(m->mResolution, 127);
}

TEST(Mem, NullSignalIsAlignedZeroForEveryVoice)
{
    EXPECT_EQ(reinterpret_cast<uintptr_t>(NullSignal()) % 16, 0u);
    for (int v = 0; v < kNullSignalFloats; ++v)
        EXPECT_EQ(NullSignal()[v], 0.0f);
}

TEST(Mem, InitTakesSizesAndVoicesFromTheTypeRecord)
{
    struct Case {
        TModuleType type;
        int voices;
    } cases[] = {{types::kEventAdd3, 8}, {types::kEventMult3, 8}, {types::kOrder, 8}, {types::kModulo, 8}};
    for (const Case& c : cases) {
        const TModuleDescriptor* d = GetModuleDescriptor(c.type.category, c.type.number);
        ASSERT_NE(d, nullptr);
        TMemPtr m(TMem::Alloc());
        // AllocateVoiceData is not called here, so the deleter's FreeAll also has to cope with a
        // block that only went through Init.
        m->Init(nullptr, *d, c.voices);
        EXPECT_EQ(m->mNumInputs, d->signalSlots);
        EXPECT_EQ(m->mNumValues, d->stateWords);
        EXPECT_EQ(m->mNumEventOuts, d->eventOutputSlots);
        // A type marked monoOnly gets one voice, whatever count was asked for.
        EXPECT_EQ(m->mNumVoices, d->monoOnly ? 1 : c.voices);
    }
}

TEST(Mem, StartValuesOnlyForEventMultipliers)
{
    // The adder is the counterexample: its slot 4 stays at 0.0, while the multipliers have 1.0
    // there in all 8 lanes, padding included.
    for (TModuleType type : {types::kEventMult3, types::kEventMult2, types::kEventMult4, types::kEventAdd3}) {
        TMemPtr m = MakeBlock(0, 5, 0, 5);
        m->SetStartValues(type.category, type.number);
        float expected = type == types::kEventAdd3 ? 0.0f : 1.0f;
        for (int v = 0; v < 8; ++v) {
            EXPECT_EQ(m->Value(0, v), 0.0f);
            EXPECT_EQ(m->Value(4, v), expected) << type.number;
        }
    }
}

TEST(Mem, ResolveVoiceCountFollowsMonoAndSpreaderRules)
{
    // A result of 0 means that nothing has to change. Mono turns any request into 1, so 4 voices
    // give 1 but a block already at 1 gives 0. A spreader refuses to go from 4 to 1 yet accepts 8,
    // and a request of 0 is ignored.
    struct Case {
        int current, requested;
        bool mono, spreader;
        int expected;
    } cases[] = {
        {4, 1, false, false, 1},  {1, 8, false, false, 8}, {4, 4, false, false, 0},
        {4, 8, true, false, 1},   {1, 8, true, false, 0},  {4, 1, false, true, 0},
        {4, 8, false, true, 8},   {4, 0, false, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveVoiceCount(c.current, c.requested, c.mono, c.spreader), c.expected)
            << c.current << "->" << c.requested << " mono " << c.mono << " spreader " << c.spreader;
}

TEST(Mem, ExchangeKeepsAddressFanOutsAndVoiceZero)
{
    // Declared first and so destroyed last: the fan-out of the other block points to it.
    TMemPtr target = MakeBlock(0, 1, 0, 1);
    TMemPtr m = MakeBlock(1, 2, 1, 4);
    ASSERT_TRUE(m->AddEventTarget(kInPlace, 0, HandlerA, target.get()));
    for (int v = 0; v < 4; ++v) {
        m->Value(0, v) = 10.0f + v;
        m->Value(1, v) = 20.0f + v;
    }
    TMem* address = m.get();

    // The clone supplies arrays for one voice; until the exchange, the old block keeps its own
    // data.
    TMemPtr fresh(m->CloneForVoices(1));
    ASSERT_NE(fresh, nullptr);
    m->ExchangeVoiceData(*fresh);

    EXPECT_EQ(m.get(), address);
    EXPECT_EQ(m->mNumVoices, 1);
    // One voice needs no groups, and with them the rate factor vector goes too.
    EXPECT_EQ(m->mNumGroups, 0);
    EXPECT_EQ(m->mpRateFactorVec, nullptr);
    EXPECT_EQ(m->Value(0, 0), 10.0f);
    EXPECT_EQ(m->Value(1, 0), 20.0f);
    EXPECT_EQ(m->mppInputs[0], NullSignal());
    EXPECT_EQ(m->mpNumTargets[0], 1);
    EXPECT_EQ(m->mppTargetMems[0][0], target.get());
    // The superseded poly data now lives in the fresh block and goes with it.
    EXPECT_EQ(fresh->mNumVoices, 4);
    // Slot 1 of voice 3 was set to 20 + 3, so 23 shows that the old data moved over whole.
    EXPECT_EQ(fresh->Value(1, 3), 23.0f);
}

TEST(Mem, MonoToPolyPutsOldValueInVoiceZeroAndDefaultsElsewhere)
{
    TMemPtr m = MakeBlock(0, 5, 0, 1);
    // Set while the block is mono and has no vector; after the exchange each lane of the new
    // vector must hold it.
    m->mRateFactor = 0.5f;
    for (int slot = 0; slot < 5; ++slot)
        m->Value(slot, 0) = 3.0f + slot;

    TMemPtr fresh(m->CloneForVoices(8));
    // Has to come before the exchange, which overwrites voice 0 only. Slot 3, for example, ends
    // with 6.0 in voice 0 and 1.0 in voices 1 to 7.
    fresh->SetStartValues(types::kEventMult3.category, types::kEventMult3.number); // factors start at 1.0
    m->ExchangeVoiceData(*fresh);

    ASSERT_EQ(m->mNumVoices, 8);
    EXPECT_EQ(m->mNumGroups, 2);
    for (int slot = 0; slot < 5; ++slot) {
        EXPECT_EQ(m->Value(slot, 0), 3.0f + slot);
        for (int v = 1; v < 8; ++v)
            EXPECT_EQ(m->Value(slot, v), slot == 0 ? 0.0f : 1.0f) << "slot " << slot << " voice " << v;
    }
    for (int lane = 0; lane < kGroupVoices; ++lane)
        EXPECT_EQ(m->mpRateFactorVec[lane], 0.5f);
}

TEST(Mem, PolyToPolyKeepsTheVoicesBothHave)
{
    TMemPtr m = MakeBlock(0, 1, 0, 8);
    for (int v = 0; v < 8; ++v)
        m->Value(0, v) = float(v + 1);
    // Both counts need two groups, so the run length stays 8 while the voice count drops; voices 0
    // to 4 keep 1.0 to 5.0.
    TMemPtr fresh(m->CloneForVoices(5));
    m->ExchangeVoiceData(*fresh);
    ASSERT_EQ(m->mNumVoices, 5);
    for (int v = 0; v < 5; ++v)
        EXPECT_EQ(m->Value(0, v), float(v + 1));
}

TEST(Mem, FanOutHoldsFortyTargetsAndDropsEmptyArrays)
{
    TMemPtr target = MakeBlock(0, 1, 0, 1);
    TMemPtr other = MakeBlock(0, 1, 0, 1);
    TMemPtr m = MakeBlock(0, 2, 2, 1);
    // The same handler and target may be entered repeatedly, and each entry counts towards the
    // limit.
    for (int i = 0; i < kMaxEventTargets; ++i)
        ASSERT_TRUE(m->AddEventTarget(kInPlace, 1, HandlerA, target.get()));
    EXPECT_FALSE(m->AddEventTarget(kInPlace, 1, HandlerA, target.get()));
    // The block has two event outputs, so index 2 is out of range and is refused.
    EXPECT_FALSE(m->AddEventTarget(kInPlace, 2, HandlerA, target.get()));
    EXPECT_EQ(m->mppTargetFkts[0], nullptr);

    // Without a handler, every entry of the target goes. The result is the number removed, and an
    // emptied output gives up its arrays.
    EXPECT_EQ(m->RemoveEventTargets(kInPlace, target.get()), kMaxEventTargets);
    EXPECT_EQ(m->mpNumTargets[1], 0);
    EXPECT_EQ(m->mppTargetFkts[1], nullptr);
    EXPECT_EQ(m->mppTargetMems[1], nullptr);

    ASSERT_TRUE(m->AddEventTarget(kInPlace, 1, HandlerA, target.get()));
    ASSERT_TRUE(m->AddEventTarget(kInPlace, 1, HandlerB, target.get()));
    ASSERT_TRUE(m->AddEventTarget(kInPlace, 1, HandlerA, other.get()));
    ASSERT_TRUE(m->AddEventTarget(kInPlace, 1, HandlerB, target.get()));
    // Of A/target, B/target, A/other and B/target the second and fourth go; the remaining two
    // close up in their old order.
    EXPECT_EQ(m->RemoveEventTargets(kInPlace, target.get(), HandlerB), 2);
    ASSERT_EQ(m->mpNumTargets[1], 2);
    EXPECT_EQ(m->mppTargetMems[1][0], target.get());
    EXPECT_EQ(m->mppTargetFkts[1][0], HandlerA);
    EXPECT_EQ(m->mppTargetMems[1][1], other.get());
}

TEST(Mem, UnbindingLeavesNoInputReadingTheSource)
{
    TMemPtr monoSource = MakeBlock(0, 3, 0, 1);
    TMemPtr polySource = MakeBlock(0, 2, 0, 6);
    TMemPtr keep = MakeBlock(0, 1, 0, 1);
    TMemPtr reader = MakeBlock(5, 0, 0, 6);
    // The signals lie at different offsets, here the last slot of its source, so unbinding has to
    // match the source's whole value range and not just its start.
    reader->mppInputs[0] = monoSource->SlotSignal(2);
    reader->mppInputs[1] = polySource->SlotSignal(1);
    reader->mppInputs[2] = polySource->SlotSignal(0);
    reader->mppInputs[3] = keep->SlotSignal(0);

    reader->UnbindInputsInto(kInPlace, *monoSource);
    reader->UnbindInputsInto(kInPlace, *polySource);
    // Input 3 reads a block that was not unbound and keeps its signal; input 4 was never bound.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(reader->mppInputs[i], i == 3 ? keep->SlotSignal(0) : NullSignal()) << "input " << i;

    reader->UnbindInput(kInPlace, keep->SlotSignal(0));
    EXPECT_EQ(reader->mppInputs[3], NullSignal());
}

TEST(Mem, XYBlockStartsWithItsAxisDefaults)
{
    TMemXY* xy = TMemXY::AllocXY();
    // The embedded base is initialized first, then the XY part. TMemPtr is not used because its
    // deleter calls FreeAll, not FreeAllXY.
    xy->mBase.Init(nullptr, 0, 2, 2, 1);
    xy->InitXY();
    EXPECT_EQ(xy->mMaxY, 1.0f);
    EXPECT_FLOAT_EQ(xy->mStepY, 1.0f / 127.0f);
    EXPECT_EQ(xy->mResolutionY, 127);
    EXPECT_EQ(xy->mXYState[2], 0x8018);
    EXPECT_EQ(TMemXY::FromMem(&xy->mBase), xy);
    xy->FreeAllXY();
    TMem::Free(&xy->mBase);
}

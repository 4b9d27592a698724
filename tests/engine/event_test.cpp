/*
 * Checks that sending an event stores its value in the output's slot and calls the handlers of the
 * live targets at once, so a relay's own sends finish before the sender goes on. Blocks come from
 * the bench, whose capture handler logs target, voice and value. Cycles are cut by nesting depth,
 * and handlers are looked up by id.
 */
#include "base/messagerecorder.h"
#include "engine/event.h"
#include "eventtest.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

std::vector<TReceived> TEventBench::sLog;

namespace {

// Stores the value and passes it on, as a handler of a module with one
// event output does.
void Forward(TMem* mem, int, float value) { SendEvent(mem, 0, value); }

class EventDispatch : public ::testing::Test {
protected:
    // The log is static, since a handler is a plain function without access to the bench, so it
    // outlives each test and must be emptied here.
    void SetUp() override { TEventBench::sLog.clear(); }
    TEventBench bench;
};

} // namespace

TEST_F(EventDispatch, OutputWithoutConnectionsOnlyStoresItsSlot)
{
    TMem* m = bench.Block(3, 3);
    SendEvent(m, 1, 0.5f);
    EXPECT_EQ(m->mpValues[1], 0.5f);
    EXPECT_TRUE(TEventBench::sLog.empty());
}

TEST_F(EventDispatch, MonoSourceReachesEveryVoiceOfAPolyTarget)
{
    TMem* source = bench.Block(1, 1);
    TMem* poly = bench.Capture(source, 0, 8);
    SendEvent(source, 0, 2.0f);
    ASSERT_EQ(TEventBench::sLog.size(), 8u);
    for (int v = 0; v < 8; ++v)
        EXPECT_EQ(TEventBench::sLog[size_t(v)], (TReceived{poly, v, 2.0f}));
}

TEST_F(EventDispatch, PolySenderKeepsItsVoice)
{
    TMem* source = bench.Block(1, 1, 4);
    TMem* target = bench.Capture(source, 0, 4);
    SendEventVoice(source, 0, 2, 3.0f);
    EXPECT_EQ(source->mppValues[0][2], 3.0f);
    EXPECT_EQ(source->mppValues[0][1], 0.0f);
    EXPECT_EQ(TEventBench::sLog, (std::vector<TReceived>{{target, 2, 3.0f}}));
}

TEST_F(EventDispatch, InactiveTargetsAndTargetsWithoutModuleAreSkipped)
{
    TMem* source = bench.Block(1, 1);
    TMem* orphan = bench.Capture(source, 0);
    // Both skipped targets stay connected. This one has no module to ask whether it is active, so
    // that case must be ruled out first.
    orphan->mpMod = nullptr;
    TMem* inactive = bench.Capture(source, 0);
    inactive->mpMod->SetInactive();
    TMem* live = bench.Capture(source, 0);
    SendEvent(source, 0, 1.0f);
    EXPECT_EQ(TEventBench::sLog, (std::vector<TReceived>{{live, 0, 1.0f}}));
}

TEST_F(EventDispatch, FirstOutputsWholeGraphRunsBeforeTheSecondOutput)
{
    TMem* order = bench.Block(3, 3);
    TMem* relay = bench.Block(1, 1);
    order->AddEventTarget(kInPlace, 0, Forward, relay);
    TMem* deep = bench.Capture(relay, 0);
    TMem* second = bench.Capture(order, 1);
    // Handler 206 sends to output 0, then to output 1. The relay forwards inside the first send,
    // so `deep` logs before `second`; a queue would reverse them.
    GetMonoEventFkt(206)(order, 0, 0.5f);
    EXPECT_EQ(TEventBench::sLog, (std::vector<TReceived>{{deep, 0, 0.5f}, {second, 0, 0.5f}}));
}

TEST_F(EventDispatch, EventCycleIsCutAndReportedOnce)
{
    TMem* a = bench.Block(1, 1);
    TMem* b = bench.Block(1, 1);
    a->AddEventTarget(kInPlace, 0, Forward, b);
    b->AddEventTarget(kInPlace, 0, Forward, a);
    // The count runs on across sends, so only the difference is tested: the whole cycle costs one
    // dropped event.
    uint64_t before = DroppedEventCount();
    SendEvent(a, 0, 1.0f);
    EXPECT_EQ(DroppedEventCount(), before + 1);
    EXPECT_EQ(b->mpValues[0], 1.0f);
    TMessageRecorder recorder;
    ShowEventCycleReport();
    SendEvent(a, 0, 2.0f);
    ShowEventCycleReport();
    EXPECT_EQ(recorder.shown.size(), 1u);
    // Depth is counted per nesting, not per event: a fresh send still works.
    TMem* c = bench.Block(1, 1);
    TMem* seen = bench.Capture(c, 0);
    SendEvent(c, 0, 3.0f);
    EXPECT_EQ(TEventBench::sLog, (std::vector<TReceived>{{seen, 0, 3.0f}}));
}

TEST(EventHandlers, MonoSelectorAnswersByHandlerId)
{
    // NullEventFkt is a real function and differs from a null pointer, which means that the id has
    // no mono handler.
    for (int id : {0, 214, 215, 216, 217, 218})
        EXPECT_EQ(GetMonoEventFkt(id), NullEventFkt) << id;
    for (int id : {1, 2, 247, -1})
        EXPECT_EQ(GetMonoEventFkt(id), nullptr) << id;
    for (int id : {3, 9, 17, 206, 211})
        EXPECT_NE(GetMonoEventFkt(id), nullptr) << id;
}

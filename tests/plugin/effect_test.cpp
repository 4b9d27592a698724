// The effect as a host drives it through its record: what reaches the engine and what comes back.
#include "base/messagerecorder.h"
#include "pluginfixture.h"
#include "plugin/ovvstx.h"

#include <cstring>
#include <vector>

namespace qv::plugin::test {
namespace {

// Two channels of a few frames, the inputs counting up.
struct TStereoBlock {
    static constexpr int kFrames = 8;
    TStereoBlock()
    {
        for (int i = 0; i < kFrames; ++i) {
            left[i] = float(i);
            right[i] = float(-i);
        }
    }
    float left[kFrames], right[kFrames];
    float outLeft[kFrames] = {}, outRight[kFrames] = {};
    float* inputs[2] = {left, right};
    float* outputs[2] = {outLeft, outRight};
};

class EffectTest : public ::testing::Test {
protected:
    TEffectRecord* Make()
    {
        TEffectRecord* effect = CreateEffect(TPluginHost::Callback);
        if (effect)
            made.push_back(effect);
        return effect;
    }
    TEffectRecord* MakeOpen()
    {
        TEffectRecord* effect = Make();
        Dispatch(effect, kEffOpen);
        Dispatch(effect, kEffResume);
        return effect;
    }
    void Delete(TEffectRecord* effect)
    {
        std::erase(made, effect);
        Dispatch(effect, kEffDelete);
    }
    void TearDown() override
    {
        while (!made.empty())
            Delete(made.back());
    }

    TPluginSettings settings;
    TPluginHost host;
    TMessageRecorder messages;
    std::vector<TEffectRecord*> made;
};

TEST_F(EffectTest, DescribesAStereoEffectOfSixtyFourParametersHeldAsOneChunk)
{
    const TEffectRecord& effect = *Make();
    EXPECT_EQ(effect.magic, kEffectMagic);
    EXPECT_EQ(effect.numInputs, 2);
    EXPECT_EQ(effect.numOutputs, 2);
    EXPECT_EQ(effect.numParams, 64);
    EXPECT_EQ(effect.numPrograms, 0);
    EXPECT_EQ(effect.uniqueId, 'O' << 24 | 'v' << 16 | '3' << 8 | 'x');
    EXPECT_EQ(effect.flags,
              kEffectHasEditor | kEffectCanMono | kEffectCanReplacing | kEffectProgramChunks);
}

TEST_F(EffectTest, AHostWithoutVersionAndAFifthInstanceGetNoEffect)
{
    host.version = 0;
    EXPECT_EQ(Make(), nullptr);
    host.version = 2400;
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(Make(), nullptr);
    Delete(made.front());
    EXPECT_NE(Make(), nullptr);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(EffectTest, OpeningCreatesTheEngineAndPassesTheHostsTexts)
{
    TEffectRecord* effect = MakeOpen();
    const TFakeEngine& engine = *SlotEngine(1);
    EXPECT_EQ(engine.calls[kEntryCreate], 1);
    EXPECT_STREQ(engine.vendor, "Orvant Test");
    EXPECT_STREQ(engine.product, "unspecified");
    EXPECT_EQ(host.wantEvents, 1);
    EXPECT_EQ(engine.calls[kEntryResume], 1);
    Dispatch(effect, kEffClose);
    EXPECT_EQ(engine.calls[kEntryDestroy], 1);
}

TEST_F(EffectTest, BlocksReachTheEngineReplacingOrAddingWithTheHostsTime)
{
    TEffectRecord* effect = MakeOpen();
    TStereoBlock block;
    block.outLeft[3] = 100.0f;
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    EXPECT_EQ(block.outLeft[3], 1.5f);
    EXPECT_EQ(block.outRight[4], -2.0f);
    const TProcessRecord& seen = SlotEngine(1)->lastProcess;
    EXPECT_EQ(seen.frames, TStereoBlock::kFrames);
    EXPECT_EQ(seen.accumulate, 0);
    EXPECT_EQ(seen.inputCount, 2);
    EXPECT_EQ(seen.outputCount, 2);
    EXPECT_EQ(seen.time, &host.time);
    EXPECT_EQ(host.timeFlags, 0x3E02);

    effect->process(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    EXPECT_EQ(block.outLeft[3], 3.0f);
    EXPECT_EQ(SlotEngine(1)->lastProcess.accumulate, 1);
}

TEST_F(EffectTest, AtMost4096MidiEventsOfACallReachTheEngineAndItsOwnGoToTheHostOnce)
{
    TEffectRecord* effect = MakeOpen();
    TMidiList midi(5001);
    midi.events[0].type = 2; // not MIDI: skipped
    EXPECT_EQ(Dispatch(effect, kEffProcessEvents, 0, 0, &midi.list), 1);
    const TFakeEngine& engine = *SlotEngine(1);
    EXPECT_EQ(engine.midiCount, 4096);
    EXPECT_EQ(engine.firstMidi.frameOffset, 1);
    EXPECT_EQ(engine.firstMidi.midiData[1], 1);
    EXPECT_EQ(engine.lastMidi.frameOffset, 4096);
    EXPECT_EQ(engine.lastMidi.midiData[1], 4096 % 128);
    EXPECT_EQ(engine.lastMidi.midiData[2], 100);

    TStereoBlock block;
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    EXPECT_EQ(host.received, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(engine.calls[kEntryResetEventBuffer], 1);
}

TEST_F(EffectTest, ParametersAreControllersSixtyFourUp)
{
    TEffectRecord* effect = MakeOpen();
    const struct {
        int index;
        float value;
        int passed;
    } cases[] = {{0, 1.0f, 64 * 256 + 127}, {63, 0.5f, 127 * 256 + 63}, {10, 0.0f, 74 * 256}};
    for (const auto& c : cases) {
        effect->setParameter(effect, c.index, c.value);
        EXPECT_EQ(SlotEngine(1)->parameter, c.passed) << c.index << " " << c.value;
    }
    char name[kTextSize];
    Dispatch(effect, kEffGetParameterName, 5, 0, name);
    EXPECT_STREQ(name, "CC 69 ");
    Dispatch(effect, kEffGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "");
    Dispatch(effect, kEffSetProgramName, 0, 0, name);
    EXPECT_EQ(host.displayUpdates, 1);
}

TEST_F(EffectTest, TheStateTravelsAsTheEnginesChunk)
{
    TEffectRecord* effect = Make();
    void* data = &data;
    EXPECT_EQ(Dispatch(effect, kEffGetChunk, 0, 0, &data), 0); // no engine yet
    EXPECT_EQ(data, nullptr);
    Dispatch(effect, kEffOpen);
    char state[] = "ensemble bytes";
    EXPECT_EQ(Dispatch(effect, kEffSetChunk, 0, sizeof state, state), 0);
    ASSERT_EQ(Dispatch(effect, kEffGetChunk, 0, 0, &data), intptr_t(sizeof state));
    EXPECT_STREQ(static_cast<const char*>(data), state);
}

TEST_F(EffectTest, RateIsPassedWholeAndOnlyTwoOutputPinsExist)
{
    TEffectRecord* effect = MakeOpen();
    Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, 48000.9f);
    EXPECT_EQ(SlotEngine(1)->samplingRate, 48000);
    TPinProperties pin{};
    EXPECT_EQ(Dispatch(effect, kEffGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_EQ(pin.flags, kPinActive);
    EXPECT_EQ(Dispatch(effect, kEffGetOutputProperties, 2, 0, &pin), 0);
}

TEST_F(EffectTest, AnEngineThatRefusesCreationLeavesEveryCallDoingNothing)
{
    TEffectRecord* effect = Make();
    TFakeEngine& engine = *SlotEngine(1);
    engine.refuseCreate = 1;
    Dispatch(effect, kEffOpen);
    TStereoBlock block;
    block.outLeft[2] = 7.0f;
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    effect->setParameter(effect, 0, 1.0f);
    EXPECT_EQ(block.outLeft[2], 7.0f);
    EXPECT_EQ(engine.calls[kEntryProcessAudio], 0);
    EXPECT_EQ(engine.calls[kEntrySetParameter], 0);
    EXPECT_EQ(engine.calls[kEntrySetHostVendor], 0);
}

} // namespace
} // namespace qv::plugin::test

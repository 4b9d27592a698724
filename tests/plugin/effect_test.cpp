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
    // Left runs from 0 to 7 and right from 0 to -7, so swapped channels show in the sign of a
    // sample.
    TStereoBlock()
    {
        for (int i = 0; i < kFrames; ++i) {
            left[i] = float(i);
            right[i] = float(-i);
        }
    }
    float left[kFrames], right[kFrames];
    float outLeft[kFrames] = {}, outRight[kFrames] = {};
    // These point into the block's own arrays. A copied block would still point at the buffers of
    // the first, so use it in place.
    float* inputs[2] = {left, right};
    float* outputs[2] = {outLeft, outRight};
};

// Keeps a list of the effects a test made, so that each is closed at the end even when the test
// stops early. A test that closes one itself must do it through Delete, or TearDown would close it
// again.
class EffectTest : public ::testing::Test {
protected:
    TEffectRecord* Make()
    {
        TEffectRecord* effect = CreateEffect(TPluginHost::Callback);
        // A refused creation gives null, which must not get into the list that TearDown closes.
        if (effect)
            made.push_back(effect);
        return effect;
    }
    // Brings an effect to where a host would start to play: opened, then switched on with a mains
    // value of 1. It needs a creation that succeeds.
    TEffectRecord* MakeOpen()
    {
        TEffectRecord* effect = Make();
        Dispatch(effect, kEffOpen);
        Dispatch(effect, kEffMainsChanged, 0, 1);
        return effect;
    }
    void Delete(TEffectRecord* effect)
    {
        // Taken off the list first, because closing deletes the effect and leaves the pointer
        // dangling.
        std::erase(made, effect);
        Dispatch(effect, kEffClose);
    }
    void TearDown() override
    {
        // Delete shortens the list, so the loop ends. The settings and the host are members and
        // outlive TearDown, so they are still there while the effects close.
        while (!made.empty())
            Delete(made.back());
    }

    TPluginSettings settings;
    TPluginHost host;
    TMessageRecorder messages;
    std::vector<TEffectRecord*> made;
};

TEST_F(EffectTest, DescribesAnInstrumentOfSixtyFourParametersHeldAsOneChunk)
{
    TEffectRecord& effect = *Make();
    // The published record: 'VstP', the flags' bits, the id in its place.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&effect);
    // Read by byte offset and not by field name, so that a moved field or changed padding fails
    // here. The offsets 56 and 112 hold for pointers of eight bytes.
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(bytes), 0x56737450);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(bytes + 56), 0x1 | 0x8 | 0x10 | 0x20 | 0x100);
    EXPECT_EQ(*reinterpret_cast<const int32_t*>(bytes + 112), 'O' << 24 | 'v' << 16 | '3' << 8 | 'x');
    EXPECT_EQ(effect.numInputs, 2);
    EXPECT_EQ(effect.numOutputs, 2);
    EXPECT_EQ(effect.numParams, 64);
    EXPECT_EQ(effect.numPrograms, 0);
    EXPECT_EQ(effect.version, 3000);

    char text[kVendorTextSize] = {};
    EXPECT_EQ(Dispatch(&effect, kEffGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Quorvel");
    EXPECT_EQ(Dispatch(&effect, kEffGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Orvant");
    EXPECT_EQ(Dispatch(&effect, kEffGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Quorvel VST");
    EXPECT_EQ(Dispatch(&effect, kEffGetPlugCategory), kPlugCategorySynth);
    EXPECT_EQ(Dispatch(&effect, kEffGetVstVersion), 2400);
    EXPECT_EQ(Dispatch(&effect, kEffGetVendorVersion), 3000);
    EXPECT_EQ(Dispatch(&effect, kEffGetNumMidiInputChannels), 16);
    EXPECT_EQ(Dispatch(&effect, kEffGetNumMidiOutputChannels), 16);
    // An answer of -1 is a definite no, while 0 would leave the host without an answer.
    const struct {
        const char* capability;
        intptr_t answer;
    } capabilities[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstEvents", 1},
                        {"sendVstMidiEvent", 1}, {"receiveVstTimeInfo", 1},  {"offline", -1}};
    for (const auto& c : capabilities)
        EXPECT_EQ(Dispatch(&effect, kEffCanDo, 0, 0, const_cast<char*>(c.capability)), c.answer) << c.capability;
    TPinProperties pin{};
    // Pins are asked for from 0 but labelled from 1, so index 1 is "Quorvel In 2".
    EXPECT_EQ(Dispatch(&effect, kEffGetInputProperties, 1, 0, &pin), 1);
    EXPECT_STREQ(pin.label, "Quorvel In 2");
    EXPECT_EQ(pin.flags, kPinActive | kPinStereo);
}

TEST_F(EffectTest, OpcodesItDoesNotKnowOrWithoutTheirPointerAnswerZero)
{
    TEffectRecord* effect = MakeOpen();
    // Starts below the first opcode and runs past the known ones, so that unknown numbers on both
    // sides are tried too.
    for (int32_t opcode = -1; opcode < 100; ++opcode) {
        // Closing would delete the effect under the loop. Opening the editor without a window is
        // asked for after it.
        if (opcode == kEffClose || opcode == kEffEditOpen)
            continue;
        const intptr_t answer = Dispatch(effect, opcode, 0, 0, nullptr);
        // These answer something even without a pointer. Their values are left unchecked here;
        // every other opcode in the sweep must answer 0.
        const bool answersSomething = opcode == kEffGetVstVersion || opcode == kEffGetPlugCategory
            || opcode == kEffGetVendorVersion || opcode == kEffCanBeAutomated
            || opcode == kEffGetNumMidiInputChannels || opcode == kEffGetNumMidiOutputChannels || opcode == kEffIdle
            || opcode == kEffEditClose || opcode == kEffEditIdle;
        if (!answersSomething) {
            EXPECT_EQ(answer, 0) << opcode;
        }
    }
    EXPECT_EQ(Dispatch(effect, kEffEditOpen, 0, 0, nullptr), 0);
}

TEST_F(EffectTest, MainsChangedSuspendsAndResumesAndTheEnginesLatencyIsTheInitialDelay)
{
    TEffectRecord* effect = Make();
    TFakeEngine& engine = *SlotEngine(1);
    // Set before opening, since opening is when the latency is first read and told to the host.
    engine.latency = 256;
    Dispatch(effect, kEffOpen);
    EXPECT_EQ(effect->initialDelay, 256);
    EXPECT_EQ(host.ioChanges, 1);
    Dispatch(effect, kEffMainsChanged, 0, 1);
    EXPECT_EQ(engine.calls[kEntryResume], 1);
    EXPECT_EQ(host.ioChanges, 1); // unchanged: the host is not told again
    Dispatch(effect, kEffMainsChanged, 0, 0);
    EXPECT_EQ(engine.calls[kEntrySuspend], 1);

    engine.latency = 512;
    // A new rate makes the effect read the latency again. It went from 256 to 512, so the host is
    // told a second time.
    Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, 96000.0f);
    EXPECT_EQ(effect->initialDelay, 512);
    EXPECT_EQ(host.ioChanges, 2);
}

TEST_F(EffectTest, AHostWithoutVersionAndAFifthInstanceGetNoEffect)
{
    // A host that answers 0 for its version is refused without using up a slot: four instances
    // still fit afterwards.
    host.version = 0;
    EXPECT_EQ(Make(), nullptr);
    host.version = 2400;
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(Make(), nullptr);
    // Closing one instance frees its slot, and the next creation succeeds. None of the refusals in
    // this test shows a message.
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
    // Closing deletes the effect; a reference of the test's own keeps what the engine saw.
    void* kept = ::dlopen(EngineFile(QV_ENGINES_DIR, 1).c_str(), RTLD_NOW);
    // Deleting an open effect must destroy its engine as well, exactly once.
    Delete(effect);
    EXPECT_EQ(engine.calls[kEntryDestroy], 1);
    ::dlclose(kept);
}

TEST_F(EffectTest, BlocksReachTheEngineReplacingOrAddingWithTheHostsTime)
{
    TEffectRecord* effect = MakeOpen();
    TStereoBlock block;
    // A leftover from the host that replacing must overwrite. The test engine halves its input:
    // left frame 3 becomes 1.5, not 101.5, and right frame 4 goes from -4 to -2.
    block.outLeft[3] = 100.0f;
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    EXPECT_EQ(block.outLeft[3], 1.5f);
    EXPECT_EQ(block.outRight[4], -2.0f);
    const TProcessRecord& seen = SlotEngine(1)->lastProcess;
    EXPECT_EQ(seen.frames, TStereoBlock::kFrames);
    EXPECT_EQ(seen.accumulate, 0);
    EXPECT_EQ(seen.inputCount, 2);
    EXPECT_EQ(seen.outputCount, 2);
    // The engine gets the host's own time record by address, not a copy.
    EXPECT_EQ(seen.time, &host.time);
    EXPECT_EQ(host.timeFlags, 0x3E02);

    // The adding call puts another 1.5 on the 1.5 already in the buffer, which gives 3.0.
    effect->process(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    EXPECT_EQ(block.outLeft[3], 3.0f);
    EXPECT_EQ(SlotEngine(1)->lastProcess.accumulate, 1);
}

TEST_F(EffectTest, AtMost4096MidiEventsOfACallReachTheEngineAndItsOwnGoToTheHostOnce)
{
    TEffectRecord* effect = MakeOpen();
    // Each event carries its index as frame offset, and index modulo 128 as its first data byte
    // after the status. With event 0 skipped, 5000 remain and the engine gets 1 to 4096. If the
    // skipped one counted towards the limit, the last would be 4095.
    TMidiList midi(5001);
    midi.events[0].type = 2; // not MIDI: skipped
    EXPECT_EQ(Dispatch(effect, kEffProcessEvents, 0, 0, midi.List()), 1);
    const TFakeEngine& engine = *SlotEngine(1);
    EXPECT_EQ(engine.midiCount, 4096);
    EXPECT_EQ(engine.firstMidi.frameOffset, 1);
    EXPECT_EQ(engine.firstMidi.midiData[1], 1);
    EXPECT_EQ(engine.lastMidi.frameOffset, 4096);
    EXPECT_EQ(engine.lastMidi.midiData[1], 4096 % 128);
    EXPECT_EQ(engine.lastMidi.midiData[2], 100);

    TStereoBlock block;
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    // The second block has nothing left to send: the host's list stays at the eight events of the
    // first, and the engine's buffer was reset just once.
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    EXPECT_EQ(host.received, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(engine.calls[kEntryResetEventBuffer], 1);
}

TEST_F(EffectTest, ParametersAreControllersSixtyFourUp)
{
    TEffectRecord* effect = MakeOpen();
    // The engine gets controller times 256 plus value, where the controller is 64 plus the index
    // and the value is the parameter times 127, cut to a whole number. Index 63 at 0.5 is
    // controller 127 with 63.5 cut to 63.
    const struct {
        int index;
        float value;
        int passed;
    } cases[] = {{0, 1.0f, 64 * 256 + 127}, {63, 0.5f, 127 * 256 + 63}, {10, 0.0f, 74 * 256}};
    for (const auto& c : cases) {
        effect->setParameter(effect, c.index, c.value);
        EXPECT_EQ(SlotEngine(1)->parameter, c.passed) << c.index << " " << c.value;
    }
    char name[kVendorTextSize];
    Dispatch(effect, kEffGetParamName, 5, 0, name);
    EXPECT_STREQ(name, "CC 69 ");
    Dispatch(effect, kEffGetParamName, 63, 0, name);
    EXPECT_STREQ(name, "CC 127 ");
    // The host reads back the very number it set, not 63 / 127, while the display shows the
    // controller's value.
    EXPECT_EQ(effect->getParameter(effect, 63), 0.5f);
    Dispatch(effect, kEffGetParamDisplay, 63, 0, name);
    EXPECT_STREQ(name, "63");
    Dispatch(effect, kEffGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "");
    Dispatch(effect, kEffSetProgramName, 0, 0, name);
    EXPECT_EQ(host.displayUpdates, 1);
}

TEST_F(EffectTest, TheStateTravelsAsTheEnginesChunk)
{
    TEffectRecord* effect = Make();
    // Points at itself so as not to start as null: the null checked below must have been written
    // by the effect.
    void* data = &data;
    EXPECT_EQ(Dispatch(effect, kEffGetChunk, 0, 0, &data), 0); // no engine yet
    EXPECT_EQ(data, nullptr);
    Dispatch(effect, kEffOpen);
    char state[] = "ensemble bytes";
    // The size takes in the closing zero, 15 bytes in all, so what comes back can be compared as a
    // string.
    EXPECT_EQ(Dispatch(effect, kEffSetChunk, 0, sizeof state, state), 1);
    ASSERT_EQ(Dispatch(effect, kEffGetChunk, 0, 0, &data), intptr_t(sizeof state));
    EXPECT_STREQ(static_cast<const char*>(data), state);
}

// A host saving its session while no engine runs gets back, byte for byte, what it set; an engine
// that starts later takes it as its state.
TEST_F(EffectTest, AStateSetWhileNoEngineRunsComesBackWholeAndBecomesTheEnginesOnceItStarts)
{
    std::string state(200, '\0');
    // Since 37 is odd, the 200 bytes all differ, and a shifted or cut copy can't pass. The first
    // is zero, which would end a copy made as a C string at once.
    for (size_t i = 0; i < state.size(); ++i)
        state[i] = char(i * 37 % 256); // zeros and high bytes among them
    // Sets the state, asks for it straight away and copies it out by the length answered. Null
    // gives an empty string, which fails the comparison.
    const auto setThenGet = [&](TEffectRecord* effect) {
        EXPECT_EQ(Dispatch(effect, kEffSetChunk, 0, intptr_t(state.size()), state.data()), 1);
        void* data = nullptr;
        const intptr_t bytes = Dispatch(effect, kEffGetChunk, 0, 0, &data);
        return data ? std::string(static_cast<const char*>(data), size_t(bytes)) : std::string();
    };

    TEffectRecord* notYetOpen = Make();
    EXPECT_EQ(setThenGet(notYetOpen), state);
    // Opening creates the engine, which must then be handed the state kept for it.
    Dispatch(notYetOpen, kEffOpen);
    const TFakeEngine& started = *SlotEngine(1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(started.state), size_t(started.stateBytes)), state);

    TEffectRecord* refused = Make();
    // The first effect still holds slot 0, so this one has the second library. The refusal is set
    // before opening, because opening is what creates the engine.
    SlotEngine(2)->refuseCreate = 1;
    Dispatch(refused, kEffOpen);
    EXPECT_EQ(setThenGet(refused), state);
    // The state came back from the effect's own keeping: the refusing engine was never given it.
    EXPECT_EQ(SlotEngine(2)->calls[kEntrySetState], 0);
}

TEST_F(EffectTest, RateIsPassedWholeAndOnlyTwoOutputPinsExist)
{
    TEffectRecord* effect = MakeOpen();
    // The fraction is cut off, not rounded, which would give 48001.
    Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, 48000.9f);
    EXPECT_EQ(SlotEngine(1)->samplingRate, 48000);
    TPinProperties pin{};
    EXPECT_EQ(Dispatch(effect, kEffGetOutputProperties, 1, 0, &pin), 1);
    EXPECT_EQ(pin.flags, kPinActive | kPinStereo);
    EXPECT_STREQ(pin.label, "Quorvel Out 2");
    // Index 2 is one past the last pin, and 0 tells the host there is none.
    EXPECT_EQ(Dispatch(effect, kEffGetOutputProperties, 2, 0, &pin), 0);
}

TEST_F(EffectTest, AnEngineThatRefusesCreationIsSilentAndEveryOtherCallDoesNothing)
{
    TEffectRecord* effect = Make();
    TFakeEngine& engine = *SlotEngine(1);
    // Opening now leaves the effect with a loaded library but no running engine, the state the
    // rest of the test works in.
    engine.refuseCreate = 1;
    Dispatch(effect, kEffOpen);
    TStereoBlock block;
    block.outLeft[2] = 7.0f;
    effect->processReplacing(effect, block.inputs, block.outputs, TStereoBlock::kFrames);
    effect->setParameter(effect, 0, 1.0f);
    EXPECT_EQ(block.outLeft[2], 0.0f); // silence, not whatever the host left there
    EXPECT_EQ(engine.calls[kEntryProcessAudio], 0);
    EXPECT_EQ(engine.calls[kEntrySetParameter], 0);
    // The host's texts are passed on only to an engine that was created.
    EXPECT_EQ(engine.calls[kEntrySetHostVendor], 0);
}

} // namespace
} // namespace qv::plugin::test

/*
 * Checks how wires become pointers the engine can follow. UpdateAllConnections writes signal wires
 * into mppInputs of the reading block, and event wires into the target lists of the sending block.
 * The fixture activates modules as it inserts them, so their values exist and one binding pass is
 * enough, without a full rebuild. An input that is open, or whose wire the mono and poly rules
 * forbid, must read NullSignal(). When a test alters a block or port behind the tree's back, it
 * sets the rebind flag itself before the next pass.
 */
#include "enginefake.h"

#include "base/messagerecorder.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct BindingTest : ::testing::Test {
    TEngineFake ens;
    TMessageRecorder messages;

    TSModul* Add(TSModul* parent, TModuleType type)
    {
        TSModul* m = ens.Insert(parent, type);
        TEngineFake::Activate(m);
        return m;
    }
    // SetMono comes before Activate, so the module is already mono when it is activated.
    TSModul* AddMono(TSModul* parent, TModuleType type)
    {
        TSModul* m = ens.Insert(parent, type);
        m->SetMono();
        TEngineFake::Activate(m);
        return m;
    }
    // The slot counts inputs of the block, not ports of the module: port 2 of a k1PoleF module is
    // slot 0, while port 1 is slot 1.
    static const float* Input(TSModul* m, int slot) { return m->mpMem->mppInputs[slot]; }
    static int Targets(TSModul* m, int out)
    {
        // A block without a target array has no event targets, so it counts as zero.
        return m->mpMem->mpNumTargets ? m->mpMem->mpNumTargets[out] : 0;
    }
};

// One port is given a series of ids, and each id decides whether an open input is reset. With four
// voices the result is either four calls, for voices 0 to 3, or none.
TEST_F(BindingTest, AnOpenEventInputOfAPolyModuleGetsZeroPerVoiceExceptSettingInputs)
{
    TSModul* saw = Add(ens.Instrument(4), types::kSawFm);
    TInPort* pitch = saw->mpInPorts[0];
    struct {
        int id;
        size_t calls;
    } cases[] = {{34, 4}, {147, 0}, {148, 4}, {149, 0}, {152, 0}, {158, 0}, {163, 0}, {164, 4},
                 {166, 0}, {167, 0}, {168, 4}, {241, 0}, {246, 0}, {247, 4}};
    for (auto c : cases) {
        // The record is shared by all cases, so it is emptied before each pass to be counted.
        EventCalls().clear();
        pitch->mId = c.id;
        pitch->BuildEventFanOut(kInPlace);
        // Asserted, because the loop below indexes the calls up to this count.
        ASSERT_EQ(EventCalls().size(), c.calls) << "id " << c.id;
        for (size_t v = 0; v < c.calls; ++v) {
            EXPECT_EQ(EventCalls()[v].voice, int(v));
            EXPECT_EQ(EventCalls()[v].value, 0.0f);
            EXPECT_TRUE(EventCalls()[v].poly);
            EXPECT_EQ(EventCalls()[v].block, saw->mpMem);
        }
    }
    // A muted input is reset whatever its id; an id without a handler gets nothing.
    pitch->mId = 147;
    pitch->Mute();
    EventCalls().clear();
    pitch->BuildEventFanOut(kInPlace);
    EXPECT_EQ(EventCalls().size(), 4u);
    // The input is still muted here, so the missing handler alone accounts for the empty record.
    ens.noHandler.insert(147);
    EventCalls().clear();
    pitch->BuildEventFanOut(kInPlace);
    EXPECT_TRUE(EventCalls().empty());
}

// Two wires join the same two ports, and the input counts both, yet the fader must call the saw
// once for each event, so they share one target entry.
TEST_F(BindingTest, ADoubledWireAddsOneFanOutEntryAndRebindingKeepsIt)
{
    TSModul* instr = ens.Instrument(4);
    TSModul* fader = Add(instr, types::kFader);
    TSModul* saw = Add(instr, types::kSawFm);
    ASSERT_EQ(Wire(fader, 0, saw, 0), 0);
    ASSERT_EQ(Wire(fader, 0, saw, 0), 0);
    ASSERT_EQ(saw->mpInPorts[0]->mNumConnections, 2);
    ens.top->UpdateAllConnections(kInPlace);
    ASSERT_EQ(Targets(fader, 0), 1);
    EXPECT_EQ(fader->mpMem->mppTargetFkts[0][0], &PolyHandler);
    EXPECT_EQ(fader->mpMem->mppTargetMems[0][0], saw->mpMem);
    EXPECT_FALSE(saw->mpInPorts[0]->NeedsRebind());

    // Binding cleared the flag; setting it again sends the same wires through a second pass, which
    // must find the entry instead of adding another.
    saw->mpInPorts[0]->SetRebindFlag(true);
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Targets(fader, 0), 1);

    // The last wire going takes the entry; the arrays stay, as the audio
    // thread may be reading them while the UI thread binds.
    saw->mpInPorts[0]->DisconnectAll();
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Targets(fader, 0), 0);
    EXPECT_NE(fader->mpMem->mppTargetFkts[0], nullptr);
}

// The fader has just two wires, which keeps it within the limit for wires on one output. One of
// them leads to a terminal that spreads to kMaxWires saws, so the fader reaches kMaxWires + 1
// inputs in all.
TEST_F(BindingTest, AnOutputReachingMoreThanFortyInputsKeepsFortyEntries)
{
    TSModul* instr = ens.Instrument(2);
    TSModul* fader = Add(instr, types::kFader);
    TSModul* macro = ens.Insert(instr, types::kMacro);
    TSModul* in = ens.Insert(macro, kCategoryInTerminal, kPinPolyEvent);
    ASSERT_EQ(Wire(fader, 0, macro, 0), 0);
    for (int i = 0; i < kMaxWires; ++i)
        ASSERT_EQ(Wire(in, 0, Add(macro, types::kSawFm), 0), 0);
    ASSERT_EQ(Wire(fader, 0, Add(instr, types::kSawFm), 0), 0);
    // Messages from the wiring are dropped, so that the comparison sees only what binding reports.
    messages.shown.clear();
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Targets(fader, 0), kMaxEventTargets);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Too many wires connnected to one output !"});
}

TEST_F(BindingTest, MonoOutputsOfPolyModulesBindVoiceZeroOnlyForTheVoiceCombiningTypes)
{
    TSModul* instr = ens.Instrument(4);
    TSModul* target = AddMono(instr, types::kInvert);
    struct {
        TModuleType type;
        int kind;
        bool bound;
    } cases[] = {{types::kAudioCombiner, kPinMonoAudio, true},
                 {types::kSelectMax, kPinMonoAudio, true}, // its output taken as mono
                 {types::kSawFm, kPinMonoAudio, false},    // a Saw's output taken as mono
                 {types::kSawFm, kPinPolyAudio, false}};
    for (auto c : cases) {
        TSModul* source = Add(instr, c.type);
        TOutPort* out = source->mpOutPorts[0];
        // Changes the kind alone; the output keeps its value slot.
        out->SetKindAndIndex(c.kind, out->mIndex);
        Wire(source, 0, target, 0);
        // Wiring may have marked the input invalid. With the mark cleared, the result depends on
        // the binding rules for the source's type.
        target->mpInPorts[0]->mFlags &= ~PortFlag::Invalid;
        // The target is used for every case, so a pointer bound by the case before must not pass
        // for a result of this one.
        target->mpMem->mppInputs[0] = NullSignal();
        ens.top->UpdateAllConnections(kInPlace);
        const float* expected = c.bound ? source->mpMem->mppValues[out->mIndex] : NullSignal();
        EXPECT_EQ(Input(target, 0), expected) << "type " << c.type.number;
    }
}

// The direct wire to port 2 stays silent while the same oscillator arrives at port 1 by way of the
// spreader.
TEST_F(BindingTest, AMonoSourceFeedsAPolyModuleOnlyThroughASpreader)
{
    TSModul* instr = ens.Instrument(4);
    TSModul* osc = AddMono(instr, types::kSawFm);
    TSModul* filter = Add(instr, types::k1PoleF);
    TSModul* spreader = Add(instr, types::kAudioSpreader);
    Wire(osc, 0, filter, 2);
    Wire(osc, 0, spreader, 0);
    Wire(spreader, 0, filter, 1);
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Input(filter, 0), NullSignal());
    EXPECT_EQ(Input(spreader, 0), osc->mpMem->mpValues + 2);
    EXPECT_EQ(Input(filter, 1), spreader->mpMem->mppValues[0]);
}

TEST_F(BindingTest, AConnectionTheRulesLeaveOpenReadsTheNullSignalAgain)
{
    TSModul* instr = ens.Instrument(4);
    TSModul* saw = Add(instr, types::kSawFm);
    TSModul* filter = Add(instr, types::k1PoleF);
    Wire(saw, 0, filter, 2);
    ens.top->UpdateAllConnections(kInPlace);
    ASSERT_EQ(Input(filter, 0), saw->mpMem->mppValues[2]);

    // The saw's block turns mono: its old run is gone, and a mono source
    // does not feed a poly input directly.
    saw->mpMem->FreeVoiceData();
    // The count changes between freeing and allocating, so the old data is released under the
    // count it was made with and the new data is laid out for one voice.
    saw->mpMem->mNumVoices = 1;
    saw->mpMem->AllocateVoiceData();
    // Changing the block by hand leaves the input unaware of it. Without the flag the filter could
    // keep the address of the freed run.
    filter->mpInPorts[2]->SetRebindFlag(true);
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Input(filter, 0), NullSignal());
}

TEST_F(BindingTest, ASoloPlaysOutputAOnChannelOneAndBOrAOnChannelTwo)
{
    TSModul* a = Add(ens.top, types::kSawFm);
    TSModul* b = Add(ens.top, types::k1PoleF);
    TSModul* out = Add(ens.top, types::kAudioOut);
    const float* signalA = a->mpMem->mpValues + 2;
    const float* signalB = b->mpMem->mpValues + 1;
    Wire(b, 0, out, 2);
    ens.top->UpdateAllConnections(kInPlace);
    ASSERT_EQ(Input(out, 0), signalB);

    // The solo needs both parts: the flag on the audio out and the outputs named by the ensemble.
    // It overrides the wire from b, which stays in place.
    out->mFlags |= ModFlag::Solo;
    ens.soloA = a->mpOutPorts[0];
    ens.soloB = b->mpOutPorts[0];
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Input(out, 0), signalA);
    EXPECT_EQ(Input(out, 1), signalB);
    EXPECT_EQ(Input(out, 2), NullSignal());

    // With no second output, the first one plays on both channels.
    ens.soloB = nullptr;
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Input(out, 0), signalA);
    EXPECT_EQ(Input(out, 1), signalA);

    // The solo ends: channel 1 plays its own wire again, channel 2 nothing.
    out->mFlags &= ~ModFlag::Solo;
    ens.soloA = nullptr;
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Input(out, 0), signalB);
    EXPECT_EQ(Input(out, 1), NullSignal());
}

TEST_F(BindingTest, TheSongPositionsAudioOutputReadsThePortsSignal)
{
    TSModul* song = Add(ens.top, types::kSongPos);
    TSModul* mixer = Add(ens.top, types::kMixer2);
    Wire(song, 1, mixer, 0); // "96a", a mono audio output
    Wire(song, 0, mixer, 2); // "96", an event output read as a signal
    ens.top->UpdateAllConnections(kInPlace);
    // Output 1 is bound to the ensemble's own variable, output 0 to the module's value slot 0.
    EXPECT_EQ(Input(mixer, 0), &ens.songPosition);
    EXPECT_EQ(Input(mixer, 1), song->mpMem->mpValues + 0);
}

TEST_F(BindingTest, WiringTheAudioOutBindsTheChannelAndMarksTheDeviceChannelUsed)
{
    TSModul* osc = Add(ens.top, types::kSawFm);
    TSModul* out = Add(ens.top, types::kAudioOut);
    Wire(osc, 0, out, 3);
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Input(out, 1), osc->mpMem->mpValues + 2);
    // Port 3 is slot 1 of the block and is reported as channel 2, as the reported channels count
    // from one.
    EXPECT_EQ(ens.enabledChannels, std::vector<int>{2});

    // Muting the input reads the null signal and keeps the rebind flag.
    out->mpInPorts[3]->Mute();
    out->mpInPorts[3]->SetRebindFlag(true);
    ens.top->UpdateAllConnections(kInPlace);
    EXPECT_EQ(Input(out, 1), NullSignal());
    EXPECT_TRUE(out->mpInPorts[3]->NeedsRebind());
}

} // namespace

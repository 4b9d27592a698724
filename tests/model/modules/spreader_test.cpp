/*
 * Checks that a rebuild places a voice spreader where a mono source feeds poly modules, shares it
 * between several targets, and removes it once it is not needed. The tests wire modules inside a
 * four-voice instrument, call ens.Rebuild and then look at two levels. The ports show how the
 * structure is wired, and the input pointers in each module's memory show which values it will
 * really read. Changes to wires, voices or modules affect the spreaders only at the next Rebuild,
 * so one has to follow each change.
 */
#include "enginefake.h"

#include "base/messagerecorder.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

constexpr int kFilterIn = 2; // the 1-Pole Filter's audio input

struct SpreaderTest : ::testing::Test {
    TEngineFake ens;
    TMessageRecorder messages;
    TSModul* instr = nullptr;
    TSModul* osc = nullptr;

    void SetUp() override
    {
        instr = ens.Instrument(4);
        osc = ens.Insert(instr, types::kSawFm);
        // A mono oscillator inside a four-voice instrument is the mismatch that calls for a
        // spreader.
        osc->SetMono();
    }

    // A 1-Pole Filter that the Audio Out hears, fed by `source`.
    TSModul* HeardFilter(TSModul* parent, TSModul* source)
    {
        TSModul* filter = ens.Insert(parent, types::k1PoleF);
        // Nothing is wired to the filter's output, so this setting stands in for a listener and
        // keeps the filter active.
        filter->SetAlwaysActive(true);
        // The arguments are source, output, target and input, and a result of 0 means that the
        // wire was made.
        EXPECT_EQ(Wire(source, 0, filter, kFilterIn), 0);
        return filter;
    }

    // Looks at direct children only. A spreader inside a nested macro is not found from the
    // instrument, which the last test relies on.
    static std::vector<TSModul*> Spreaders(TSModul* structure)
    {
        std::vector<TSModul*> found;
        for (int i = 0; i < structure->mNumChildren; ++i)
            if (structure->GetChild(i)->IsVoiceSpreader())
                found.push_back(structure->GetChild(i));
        return found;
    }

    // Gives the first source of an input. The input must have at least one wire.
    static TOutPort* FeedOf(TSModul* m, int input) { return m->mpInPorts[input]->mpSources[0]; }

    void SetInstrumentVoices(int voices)
    {
        // The instrument's count and the voices of its children are set separately, so both steps
        // are needed before the next rebuild. Only direct children are reached.
        instr->mpInstr->SetVoices(voices, 1, 1);
        for (int i = 0; i < instr->mNumChildren; ++i)
            instr->GetChild(i)->ChangeVoices(voices);
    }
};

TEST_F(SpreaderTest, AMonoOscillatorReachesPolyFiltersThroughOneSharedSpreader)
{
    TSModul* first = HeardFilter(instr, osc);
    ens.Rebuild();
    auto spreaders = Spreaders(instr);
    ASSERT_EQ(spreaders.size(), 1u);
    TSModul* spreader = spreaders[0];
    EXPECT_TRUE(spreader->IsType(types::kAudioSpreader));
    EXPECT_EQ(FeedOf(spreader, 0), osc->mpOutPorts[0]);
    EXPECT_EQ(FeedOf(first, kFilterIn), spreader->mpOutPorts[0]);
    // The new spreader is placed 36 units to the right of the source that it serves.
    EXPECT_EQ(spreader->mPos.x, osc->mPos.x + 36);
    EXPECT_FALSE(spreader->IsInactive());
    // The filter's voices read the spreader's run, which reads the oscillator.
    EXPECT_EQ(first->mpMem->mppInputs[0], spreader->mpMem->mppValues[0]);
    EXPECT_EQ(spreader->mpMem->mppInputs[0], osc->mpMem->mpValues + 2);

    TSModul* second = HeardFilter(instr, osc);
    ens.Rebuild();
    EXPECT_EQ(Spreaders(instr).size(), 1u);
    // The second filter was wired straight to the oscillator. The rebuild moves that wire to the
    // spreader already there instead of making another one.
    EXPECT_EQ(FeedOf(second, kFilterIn), spreader->mpOutPorts[0]);

    // One voice: the spreader is bypassed and deleted in the same rebuild.
    SetInstrumentVoices(1);
    ens.Rebuild();
    EXPECT_TRUE(Spreaders(instr).empty());
    EXPECT_EQ(FeedOf(first, kFilterIn), osc->mpOutPorts[0]);
    EXPECT_EQ(FeedOf(second, kFilterIn), osc->mpOutPorts[0]);
    EXPECT_EQ(first->mpMem->mppInputs[0], osc->mpMem->mpValues + 2);
}

TEST_F(SpreaderTest, APolySourceBypassesTheSpreaderAndItIsDeleted)
{
    TSModul* filter = HeardFilter(instr, osc);
    ens.Rebuild();
    ASSERT_EQ(Spreaders(instr).size(), 1u);
    osc->SetPoly();
    ens.Rebuild();
    EXPECT_TRUE(Spreaders(instr).empty());
    EXPECT_EQ(FeedOf(filter, kFilterIn), osc->mpOutPorts[0]);
    // A poly source is read voice by voice through mppValues[2], whereas the mono one in the test
    // above is read at mpValues + 2.
    EXPECT_EQ(filter->mpMem->mppInputs[0], osc->mpMem->mppValues[2]);
}

TEST_F(SpreaderTest, ASpreaderThatLostItsSourceGoesWithItsWires)
{
    TSModul* filter = HeardFilter(instr, osc);
    ens.Rebuild();
    ASSERT_EQ(Spreaders(instr).size(), 1u);
    // Deleting the oscillator takes its wire to the spreader away but leaves the spreader and its
    // wire to the filter. The rebuild has to clear up both.
    instr->DeleteModule(osc, true);
    ens.Rebuild();
    EXPECT_TRUE(Spreaders(instr).empty());
    EXPECT_EQ(filter->mpInPorts[kFilterIn]->mNumConnections, 0);
}

TEST_F(SpreaderTest, ASpreaderFedThroughAnEmptySwitchHandsItsTargetsToTheSwitch)
{
    TSModul* sw = ens.Insert(instr, types::kAudioSwitch2);
    Wire(osc, 0, sw, 0);
    TSModul* filter = HeardFilter(instr, sw);
    ens.Rebuild();
    auto spreaders = Spreaders(instr);
    ASSERT_EQ(spreaders.size(), 1u);
    // The spreader sits behind the switch and not between oscillator and switch, so the switch
    // output is what the filter is reconnected to later.
    EXPECT_EQ(FeedOf(spreaders[0], 0), sw->mpOutPorts[0]);

    // The switch's selected input loses its wire: no real source is left.
    sw->mpInPorts[0]->DisconnectAll();
    ens.Rebuild();
    EXPECT_TRUE(Spreaders(instr).empty());
    // Unlike the deleted oscillator above, the switch still exists. The filter therefore keeps a
    // wire, now straight from the switch, although no sound source is behind it.
    EXPECT_EQ(FeedOf(filter, kFilterIn), sw->mpOutPorts[0]);
}

TEST_F(SpreaderTest, AFullInstrumentGetsNoSpreaderAndKeepsItsWiresUntilASlotFreesUp)
{
    TSModul* filter = HeardFilter(instr, osc);
    // Fills the instrument exactly to the limit, so the rebuild finds no slot for the spreader it
    // wants to add.
    while (instr->mNumChildren < TSModul::kMaxChildren)
        ASSERT_NE(ens.Insert(instr, types::kSawFm), nullptr);
    ens.Rebuild();
    EXPECT_TRUE(Spreaders(instr).empty());
    EXPECT_EQ(instr->mNumChildren, TSModul::kMaxChildren);
    // The refused insertion must leave no half-added child behind, and the original wire must be
    // neither lost nor doubled.
    EXPECT_EQ(instr->mpNewChild, nullptr);
    EXPECT_EQ(FeedOf(filter, kFilterIn), osc->mpOutPorts[0]);
    EXPECT_EQ(osc->mpOutPorts[0]->mNumConnections, 1);

    // Removes the last filler oscillator. The rebuild then tries again by itself, without any new
    // wiring.
    instr->DeleteModule(instr->GetChild(TSModul::kMaxChildren - 1), true);
    ens.Rebuild();
    ASSERT_EQ(Spreaders(instr).size(), 1u);
    EXPECT_EQ(FeedOf(filter, kFilterIn), Spreaders(instr)[0]->mpOutPorts[0]);
}

TEST_F(SpreaderTest, AMonoSourceOutsideGetsItsSpreaderAtTheFirstWireInsideThePolyInstrument)
{
    TSModul* top = ens.top; // one voice
    TSModul* source = ens.Insert(top, types::kSawFm);
    // The signal path runs from the source in the one-voice top through this mono terminal into
    // outer, then inner, and ends at the filter. Each macro is entered through a poly terminal.
    TSModul* in = ens.Insert(instr, kCategoryInTerminal, kPinMonoAudio);
    TSModul* outer = ens.Insert(instr, types::kMacro);
    TSModul* outerIn = ens.Insert(outer, kCategoryInTerminal, kPinPolyAudio);
    TSModul* inner = ens.Insert(outer, types::kMacro);
    TSModul* innerIn = ens.Insert(inner, kCategoryInTerminal, kPinPolyAudio);
    TSModul* filter = ens.Insert(inner, types::k1PoleF);
    ASSERT_EQ(Wire(innerIn, 0, filter, kFilterIn), 0);
    // The filter is heard through the macros' outputs, which makes them active.
    TSModul* innerOut = ens.Insert(inner, kCategoryOutTerminal, kPinPolyAudio);
    TSModul* outerOut = ens.Insert(outer, kCategoryOutTerminal, kPinPolyAudio);
    TSModul* mixer = ens.Insert(instr, types::kMixer2);
    mixer->SetAlwaysActive(true);
    ASSERT_EQ(Wire(filter, 1, innerOut, 0), 0);
    ASSERT_EQ(Wire(inner, 0, outerOut, 0), 0);
    ASSERT_EQ(Wire(outer, 0, mixer, 0), 0);
    ASSERT_EQ(Wire(source, 0, instr, 0), 0);
    ASSERT_EQ(Wire(in, 0, outer, 0), 0);
    ASSERT_EQ(Wire(outerIn, 0, inner, 0), 0);
    ens.Rebuild();
    auto spreaders = Spreaders(instr);
    ASSERT_EQ(spreaders.size(), 1u);
    // The spreader belongs on the wire from the terminal to outer, the first one inside the poly
    // instrument. Placing it deeper would leave the macros' poly terminals with a mono feed.
    EXPECT_EQ(FeedOf(spreaders[0], 0), in->mpOutPorts[0]);
    EXPECT_EQ(FeedOf(outer, 0), spreaders[0]->mpOutPorts[0]);
    EXPECT_TRUE(Spreaders(outer).empty());
    EXPECT_TRUE(Spreaders(inner).empty());
    // The two terminals in between add no copies: the filter's first voice reads the spreader's
    // values directly.
    EXPECT_EQ(filter->mpMem->mppInputs[0], spreaders[0]->mpMem->mppValues[0]);
}

} // namespace

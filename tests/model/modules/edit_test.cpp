/*
 * Builds small module trees through the fixture's `ens` and checks how far an edit on one module
 * spreads. Mute, mono and solo travel from a macro to its children, to its terminals and to the
 * ports those terminals stand for, while selection reaches the wires. A test inserts modules,
 * wires them where needed, calls one edit and then reads flags, pin kinds and the counters and
 * solo ports kept in `ens`. The order of the setup matters: an inserted module arrives selected,
 * and flags set beforehand decide what a later edit passes over.
 */
#include "treetest.h"

using namespace qv;

using EditTest = TTreeTest;

TEST_F(EditTest, MutingAMacroLeavesAPreMutedChildAloneAndUnmutingReleasesIt)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* in = ens.Insert(macro, types::kInTerminalPolyAudio);
    TSModul* inner = ens.Insert(macro, types::kMacro);
    TSModul* deep = Saw(inner);
    TSModul* other = Saw(macro);
    // This line and the next build a muted macro that holds an unmuted child. A mute that went
    // down into already muted children would set the flag on `deep` again and fail the check
    // below.
    inner->Mute();
    deep->mFlags &= ~ModFlag::Mute; // a child the earlier mute left alone stays so
    macro->Mute();
    EXPECT_TRUE(macro->IsMuted() && other->IsMuted() && in->IsMuted());
    EXPECT_TRUE(macro->mpInPorts[0]->IsMuted()) << "the In terminal mutes the port it stands for";
    EXPECT_FALSE(deep->IsMuted());
    macro->Unmute();
    // `inner` was muted before `macro` was, yet it is released as well: unmuting does not remember
    // which children had been muted on their own.
    EXPECT_FALSE(inner->IsMuted() || other->IsMuted() || in->IsMuted() || macro->mpInPorts[0]->IsMuted());
}

TEST_F(EditTest, MonoSwitchesOnlySwitchableModulesAndTheirPorts)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* in = ens.Insert(macro, types::kInTerminalPolyAudio);
    TSModul* saw = Saw(macro);
    TSModul* combiner = ens.Insert(macro, types::kAudioCombiner);
    TSModul* sequencer = ens.Insert(ens.top, types::kSequencer6); // not switchable
    // The whole flag word is kept, so a change to some other flag would show too, not just the
    // mono switch.
    uint32_t before = sequencer->mFlags;
    sequencer->SetMono();
    sequencer->SetPoly();
    EXPECT_EQ(sequencer->mFlags, before);
    TSModul* instr = ens.Insert(ens.top, types::kInstrument); // not switchable either
    // A saw can be switched, as the macro below shows, so this one stays poly only because the
    // walk stops at the instrument.
    TSModul* inInstr = Saw(instr);
    instr->SetMono();
    EXPECT_FALSE(instr->IsMonoSwitch() || inInstr->IsMonoSwitch()) << "its subtree is not visited";

    macro->SetMono();
    EXPECT_TRUE(macro->IsMonoSwitch() && saw->IsMonoSwitch() && in->IsMonoSwitch());
    // The combiner sits beside the saw in the same macro. A child that cannot switch is passed
    // over and does not stop its siblings from switching.
    EXPECT_FALSE(combiner->IsMonoSwitch());
    // The macro's outer pin and the terminal's inner pin are two ends of one connection, so their
    // kinds have to change together.
    EXPECT_EQ(macro->mpInPorts[0]->mKind, kPinMonoAudio);
    EXPECT_EQ(in->mpOutPorts[0]->mKind, kPinMonoAudio);
    macro->SetPoly();
    EXPECT_FALSE(saw->IsMonoSwitch());
    EXPECT_EQ(macro->mpInPorts[0]->mKind, kPinPolyAudio);
}

TEST_F(EditTest, AVoiceChangeWhileAudioRunsQueuesAnExchangeAndKeepsTheBlock)
{
    ens.audioStopped = false;
    // With four voices, going mono is a real change of the block's voice count. With one voice
    // there might be nothing to exchange.
    Instr(ens.top)->voices = 4;
    TSModul* saw = Saw(ens.top);
    TMem* block = saw->mpMem;
    saw->SetMono();
    // The audio may still be using the old block, so the module keeps it until the queued exchange
    // is carried out.
    EXPECT_EQ(saw->mpMem, block);
    EXPECT_EQ(ens.exchanges, 1);
    EXPECT_TRUE(saw->mpInPorts[1]->NeedsRebind());
}

TEST_F(EditTest, SoloingAnotherModuleEndsTheFirstSolo)
{
    TSModul* out = ens.Insert(ens.top, types::kAudioOut);
    TSModul* x = Saw(ens.top);
    TSModul* y = Saw(ens.top);
    TSModul* feed = Saw(ens.top);
    // The channels of an audio out begin at input 2, so `feed` is the ordinary signal on the first
    // channel, which a solo has to exclude.
    ASSERT_EQ(Wire(feed, 0, out, 2), 0);
    x->Solo();
    EXPECT_TRUE(x->IsSolo() && out->IsSolo());
    EXPECT_EQ(ens.soloA, x->mpOutPorts[0]);
    EXPECT_EQ(ens.soloB, nullptr) << "one output: channel 2 plays A";
    EXPECT_TRUE(feed->mpOutPorts[0]->IsExcluded());
    // There is no Unsolo in between: the second solo must itself end the first one and still leave
    // `feed` excluded.
    y->Solo();
    EXPECT_FALSE(x->IsSolo());
    EXPECT_TRUE(y->IsSolo());
    EXPECT_EQ(ens.soloA, y->mpOutPorts[0]);
    EXPECT_TRUE(feed->mpOutPorts[0]->IsExcluded());
    y->Unsolo();
    EXPECT_FALSE(y->IsSolo() || out->IsSolo());
    EXPECT_FALSE(feed->mpOutPorts[0]->IsExcluded());
    EXPECT_EQ(ens.soloA, nullptr);
}

TEST_F(EditTest, SoloingAMacroPlaysTheSourceOfItsFirstOutTerminal)
{
    // Nothing is wired to it, but a solo is refused in a tree without an audio out.
    ens.Insert(ens.top, types::kAudioOut);
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* saw = Saw(macro);
    TSModul* terminal = ens.Insert(macro, types::kOutTerminalPolyAudio);
    ASSERT_EQ(Wire(saw, 0, terminal, 0), 0);
    macro->Solo();
    // The solo follows the terminal's input back to the saw, so what plays is the output port
    // inside the macro, not a port of the macro.
    EXPECT_EQ(ens.soloA, saw->mpOutPorts[0]);
    EXPECT_TRUE(saw->IsSolo());
    ens.top->UnsoloTree();
    EXPECT_FALSE(saw->IsSolo() || macro->IsSolo());
}

TEST_F(EditTest, SoloNeedsAnAudioOutAndANodeBelowTheTop)
{
    TSModul* saw = Saw(ens.top);
    // The saw lies below the top, so the missing audio out is the only reason for this refusal.
    saw->Solo();
    EXPECT_FALSE(saw->IsSolo());
    ens.Insert(ens.top, types::kAudioOut);
    // Now an audio out exists, which leaves being the top as the only reason.
    ens.top->Solo();
    EXPECT_FALSE(ens.top->IsSolo());
}

TEST_F(EditTest, SelectionHighlightsTheModulesWiresAndSeveralSelectedGiveNone)
{
    ens.top->StructureTitle();
    TSModul* a = Saw(ens.top);
    TSModul* b = Saw(ens.top);
    // Inserted modules come in selected, so the selection is emptied to let the Select calls below
    // start from none.
    ens.top->DeselectAll();
    ASSERT_EQ(Wire(a, 0, b, 1), 0);
    auto* wire = dynamic_cast<TFakeWireView*>(b->mpInPorts[1]->mpWires[0]);
    ASSERT_NE(wire, nullptr);
    a->Select();
    EXPECT_TRUE(wire->highlighted);
    EXPECT_EQ(ens.top->GetSelectedModule(), a);
    EXPECT_EQ(ens.top->GetSelectionInstrument(), ens.top->mpInstr);
    b->Select();
    EXPECT_EQ(ens.top->GetSelectedModule(), nullptr);
    // `b` holds the other end of the wire and is still selected, so deselecting one end is enough
    // to end the highlight.
    a->Deselect();
    EXPECT_FALSE(wire->highlighted);
}

TEST_F(EditTest, SelectionAcrossInstrumentsHasNoInstrument)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    TSModul* inside = Saw(instr);
    TSModul* outside = Saw(ens.top);
    ens.top->DeselectAll();
    EXPECT_EQ(ens.top->GetSelectionInstrument(), ens.top->mpInstr) << "nothing selected";
    inside->Select();
    EXPECT_EQ(ens.top->GetSelectionInstrument(), instr->mpInstr);
    // The selection now spans the nested instrument and the top one, so there is no single
    // instrument to return.
    outside->Select();
    EXPECT_EQ(ens.top->GetSelectionInstrument(), nullptr);
}

// While audio runs each block the switch reaches is copied at its new voice
// count; when a copy cannot be made, none of the modules switches (a kernel
// would read a block at the old count as a mono one), and the switch is
// dropped.
TEST_F(EditTest, AMonoSwitchThatCannotCopyEveryBlockSwitchesNoModule)
{
    ens.audioStopped = false;
    Instr(ens.top)->voices = 4;
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    ens.Insert(macro, types::kInTerminalPolyAudio);
    // Two saws mean two blocks to copy, so a complete switch queues two exchanges, and there is a
    // middle case in which the first copy succeeds and the second fails.
    TSModul* saws[] = {Saw(macro), Saw(macro)};
    int halfway = 0;
    // Each round lets one more engine allocation through before the failure, so every possible
    // point of failure is passed until the switch succeeds.
    for (int n = 0;; ++n) {
        ASSERT_LT(n, 1000) << "the switch never found the memory it needs";
        // The counter is never reset, and a round that fails halfway raises it too, so only the
        // difference within a round tells how many copies were made.
        const int before = ens.exchanges;
        FailEngineAllocationsAfter(n);
        macro->SetMono();
        // Turns the failure off again, so that nothing after the switch is affected by it.
        FailEngineAllocationsAfter(-1);
        const bool whole = ens.exchanges - before == 2;
        for (TSModul* saw : saws)
            EXPECT_EQ(saw->IsMonoSwitch(), whole) << "failing at " << n;
        EXPECT_EQ(macro->mpInPorts[0]->mKind, whole ? kPinMonoAudio : kPinPolyAudio) << "failing at " << n;
        if (whole)
            break;
        halfway += ens.exchanges - before == 1;
    }
    EXPECT_GT(halfway, 0) << "no case where the first copy was made and the second was not";
}

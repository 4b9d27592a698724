/*
 * Checks the wiring rules between module ports on small trees built under ens.top. Wire gives 0
 * when the wire is made and 1 when it is refused, and the tests then look at both ends, since an
 * input and an output each keep their own connection count. A wire may also be made and yet be
 * invalid, in which case its input resolves to no source. Ports of macros and instruments stand
 * for terminals inside them, so sources and targets are looked up through the containers to the
 * modules that really produce or take the signal.
 */
#include "treetest.h"

using namespace qv;

using PortTest = TTreeTest;

TEST_F(PortTest, SecondWireOnAnAudioInputReplacesTheFirstWhileEventInputsCollect)
{
    TSModul* a = Saw(ens.top);
    TSModul* b = Saw(ens.top);
    TSModul* target = Saw(ens.top);
    EXPECT_EQ(Wire(a, 0, target, 1), 0);
    EXPECT_EQ(Wire(b, 0, target, 1), 0);
    TInPort* freq = target->mpInPorts[1];
    ASSERT_EQ(freq->mNumConnections, 1);
    EXPECT_EQ(freq->mpSources[0], b->mpOutPorts[0]);
    // Replacing the wire has to clear the far end too, or a would go on listing a target that no
    // longer listens to it.
    EXPECT_EQ(a->mpOutPorts[0]->mNumConnections, 0);

    TSModul* f1 = Fader(ens.top);
    TSModul* f2 = Fader(ens.top);
    EXPECT_EQ(Wire(f1, 0, target, 0), 0);
    EXPECT_EQ(Wire(f2, 0, target, 0), 0);
    EXPECT_EQ(target->mpInPorts[0]->mNumConnections, 2);
    // Each source is also kept as the index of its module among the parent's children, in the same
    // slot as the source itself.
    EXPECT_EQ(target->mpInPorts[0]->mSourceModIndex[1], ens.top->GetChildIndex(f2));
}

TEST_F(PortTest, WiresThatTheRulesForbidAreRefusedAndLeaveNoTrace)
{
    TSModul* saw = Saw(ens.top);
    TSModul* other = Saw(ens.top);
    TSModul* fader = Fader(ens.top);
    EXPECT_EQ(Wire(saw, 0, other, 0), 1) << "audio output into an event input";
    EXPECT_EQ(Wire(saw, 0, saw, 1), 1) << "a module wired to itself";
    EXPECT_EQ(other->mpInPorts[0]->mNumConnections + saw->mpInPorts[1]->mNumConnections, 0);
    EXPECT_EQ(saw->mpOutPorts[0]->mNumConnections, 0);
    EXPECT_EQ(Wire(fader, 0, saw, 1), 0) << "an event output may feed an audio input";
}

TEST_F(PortTest, PolySourceIntoAMonoModuleIsInvalidUntilTheWireGoes)
{
    Instr(ens.top)->voices = 4;
    TSModul* poly = Saw(ens.top);
    TSModul* mono = Saw(ens.top);
    mono->SetMono();
    ASSERT_TRUE(mono->IsMonoSwitch());
    // The wire is accepted in spite of the voice mismatch; only the input is marked invalid.
    EXPECT_EQ(Wire(poly, 0, mono, 1), 0);
    TInPort* in = mono->mpInPorts[1];
    EXPECT_TRUE(in->IsInvalid());
    EXPECT_EQ(in->GetFirstSource(), nullptr) << "an invalid input resolves to nothing";
    // Cleared first, so that the flag found set at the end can only come from Disconnect.
    in->SetRebindFlag(false);
    in->Disconnect(poly->mpOutPorts[0]);
    EXPECT_FALSE(in->IsInvalid());
    EXPECT_TRUE(in->NeedsRebind());
}

TEST_F(PortTest, PolySourceIntoAnotherInstrumentIsInvalidAtItsMonoPort)
{
    Instr(ens.top)->voices = 4;
    TSModul* source = Saw(ens.top);
    TSModul* instr = ens.Insert(ens.top, kCategoryInstrument, 0);
    TSModul* in = ens.Insert(instr, kCategoryInTerminal, 1);
    TSModul* inside = Saw(instr);
    EXPECT_EQ(in->GetNumber(), 0) << "instrument ports are monophonic";
    // The mismatch sits at the instrument's own port, between 4 voices outside and a mono terminal
    // inside. The saw inside then gets no source, although its own wire is in order.
    EXPECT_EQ(Wire(source, 0, instr, 0), 0);
    EXPECT_EQ(Wire(in, 0, inside, 1), 0);
    EXPECT_TRUE(instr->mpInPorts[0]->IsInvalid());
    EXPECT_EQ(inside->mpInPorts[1]->GetFirstSource(), nullptr);
}

// S -> [macro M1: In -> [macro M2: In -> Switch 2 (input 0 selected) -> Out] -> Out] -> T,
// with a second source S2 on the switch's unselected input.
TEST_F(PortTest, WiresResolveThroughNestedMacrosAndTheSelectedSwitchInput)
{
    TSModul* s = Saw(ens.top);
    TSModul* m1 = ens.Insert(ens.top, kCategoryMacro, 0);
    TSModul* t = Saw(ens.top);
    TSModul* in1 = ens.Insert(m1, kCategoryInTerminal, 1);
    TSModul* m2 = ens.Insert(m1, kCategoryMacro, 0);
    TSModul* out1 = ens.Insert(m1, kCategoryOutTerminal, 1);
    TSModul* in2 = ens.Insert(m2, kCategoryInTerminal, 1);
    TSModul* sw = ens.Insert(m2, kCategorySwitch, 1);
    TSModul* s2 = Saw(m2);
    TSModul* out2 = ens.Insert(m2, kCategoryOutTerminal, 1);
    // Input 0 is the selected one, so input 1 counts as unused and normal lookups pass it by.
    ASSERT_TRUE(sw->mpInPorts[1]->IsUnused());
    ASSERT_FALSE(sw->mpInPorts[0]->IsUnused());
    for (auto [from, to] : {std::pair{s, m1}, {in1, m2}, {in2, sw}, {sw, out2}, {m2, out1}})
        ASSERT_EQ(Wire(from, 0, to, 0), 0);
    ASSERT_EQ(Wire(s2, 0, sw, 1), 0);
    ASSERT_EQ(Wire(m1, 0, t, 1), 0);

    TInPort* target = t->mpInPorts[1];
    EXPECT_EQ(target->GetFirstSource(), s->mpOutPorts[0]);
    TOutPort* sources[kMaxWires];
    int count = 0;
    target->CollectSources(sources, count, false);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(sources[0], s->mpOutPorts[0]);
    // count is passed by reference and still holds 1 from the call before, so it is reset for each
    // collection.
    count = 0;
    target->CollectSources(sources, count, true);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(sources[0], s2->mpOutPorts[0]) << "selection on follows only the unused input";

    TInPort* targets[kMaxWires];
    count = 0;
    s->mpOutPorts[0]->CollectTargets(targets, count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(targets[0], target);
    TInPort* inputPath[kMaxWires] = {};
    TOutPort* outputPath[kMaxWires] = {};
    ASSERT_TRUE(s->mpOutPorts[0]->FindPath(target, inputPath, outputPath, 0, kMaxWires));
    EXPECT_EQ(inputPath[0], m1->mpInPorts[0]);
    // The path has one entry per wire: m1, m2, sw, out2, out1 and then t. The sixth input, index
    // 5, is therefore the target.
    EXPECT_EQ(inputPath[5], target);
}

TEST_F(PortTest, MacrosFeedingEachOtherInACircleResolveToNothing)
{
    TSModul* a = ens.Insert(ens.top, kCategoryMacro, 0);
    TSModul* b = ens.Insert(ens.top, kCategoryMacro, 0);
    for (TSModul* m : {a, b}) {
        TSModul* in = ens.Insert(m, kCategoryInTerminal, 1);
        TSModul* out = ens.Insert(m, kCategoryOutTerminal, 1);
        // Each macro passes its input straight to its output, so the circle closed below holds no
        // module that could be a source. The lookup has to notice this and end with null instead
        // of going round for ever.
        ASSERT_EQ(Wire(in, 0, out, 0), 0);
    }
    ASSERT_EQ(Wire(a, 0, b, 0), 0);
    ASSERT_EQ(Wire(b, 0, a, 0), 0);
    EXPECT_EQ(a->mpInPorts[0]->GetFirstSource(), nullptr);
}

TEST_F(PortTest, FortyFirstWireOfAnOutputIsRefusedAtBothEnds)
{
    TSModul* fader = Fader(ens.top);
    // Each wire goes to a new saw, so the limit reached is that of the fader's output and not that
    // of an input.
    for (int i = 0; i < kMaxWires; ++i)
        ASSERT_EQ(Wire(fader, 0, Saw(ens.top), 0), 0);
    TSModul* last = Saw(ens.top);
    EXPECT_EQ(Wire(fader, 0, last, 0), 1);
    EXPECT_EQ(last->mpInPorts[0]->mNumConnections, 0);
    EXPECT_EQ(fader->mpOutPorts[0]->mNumConnections, kMaxWires);
    EXPECT_EQ(messages.Texts().back(), "Too many wires connnected to one output !");
}

TEST_F(PortTest, RemovingTheLastWireOfAnAudioOutChannelFreesItsDeviceChannel)
{
    TSModul* out = ens.Insert(ens.top, kCategoryModule, 114);
    TSModul* saw = Saw(ens.top);
    saw->SetMono();
    ASSERT_EQ(Wire(saw, 0, out, 5), 0);
    out->mpInPorts[5]->Disconnect(saw->mpOutPorts[0]);
    // Input 5 gives back device channel 4, one less than its index.
    EXPECT_EQ(ens.freedOutputChannels, std::vector<int>{4});
}

TEST_F(PortTest, ContainerPortNamesAndMutesReachTheTerminalInside)
{
    TSModul* macro = ens.Insert(ens.top, kCategoryMacro, 0);
    TSModul* in = ens.Insert(macro, kCategoryInTerminal, 1);
    macro->mpInPorts[0]->SetName(MakeStr("Cutoff"));
    EXPECT_STREQ(in->mName.CStr(), "Cutoff");
    macro->mpInPorts[0]->Mute();
    EXPECT_TRUE(in->IsMuted());
    EXPECT_TRUE(in->mpOutPorts[0]->IsMuted());
    // Muting went from the macro's port to the terminal; unmuting starts at the terminal and must
    // reach the port, so the link works both ways.
    in->Unmute();
    EXPECT_FALSE(macro->mpInPorts[0]->IsMuted());
}

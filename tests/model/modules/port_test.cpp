/*
 * Builds small module trees and checks how ports are wired, resolved, stored and shown. Wire takes
 * an output and an input by module and index and returns 0 when the wire is made, 1 when it is
 * refused. A wire is recorded at both ends, so the tests look at the output's count as well as the
 * input's. Resolving follows wires through macros, instruments, terminals and switches to the real
 * source or target. An accepted wire can still make an input invalid, and then the input resolves
 * to nothing.
 */
#include "treetest.h"

#include "base/memorystream.h"
#include "model/modules/wireviews.h"

#include <algorithm>
#include <memory>

using namespace qv;

using PortTest = TTreeTest;

TEST_F(PortTest, SecondWireOnAnAudioInputReplacesTheFirstWhileEventInputsCollect)
{
    TSModul* a = Saw(ens.top);
    TSModul* b = Saw(ens.top);
    TSModul* target = Saw(ens.top);
    EXPECT_EQ(Wire(a, 0, target, 1), 0);
    // The second wire succeeds by pushing out the first, which has to vanish at its output too;
    // otherwise a would keep a target that no longer knows it.
    EXPECT_EQ(Wire(b, 0, target, 1), 0);
    TInPort* freq = target->mpInPorts[1];
    ASSERT_EQ(freq->mNumConnections, 1);
    EXPECT_EQ(freq->mpSources[0], b->mpOutPorts[0]);
    EXPECT_EQ(a->mpOutPorts[0]->mNumConnections, 0);

    TSModul* f1 = Fader(ens.top);
    TSModul* f2 = Fader(ens.top);
    EXPECT_EQ(Wire(f1, 0, target, 0), 0);
    EXPECT_EQ(Wire(f2, 0, target, 0), 0);
    EXPECT_EQ(target->mpInPorts[0]->mNumConnections, 2);
    // The input also keeps the source's child index, the form in which a port record names the
    // module.
    EXPECT_EQ(target->mpInPorts[0]->mSourceModIndex[1], ens.top->GetChildIndex(f2));
}

TEST_F(PortTest, WiresThatTheRulesForbidAreRefusedAndLeaveNoTrace)
{
    TSModul* saw = Saw(ens.top);
    TSModul* other = Saw(ens.top);
    TSModul* fader = Fader(ens.top);
    EXPECT_EQ(Wire(saw, 0, other, 0), 1) << "audio output into an event input";
    EXPECT_EQ(Wire(saw, 0, saw, 1), 1) << "a module wired to itself";
    // The refused wires must not have been counted at either end.
    EXPECT_EQ(other->mpInPorts[0]->mNumConnections + saw->mpInPorts[1]->mNumConnections, 0);
    EXPECT_EQ(saw->mpOutPorts[0]->mNumConnections, 0);
    EXPECT_EQ(Wire(fader, 0, saw, 1), 0) << "an event output may feed an audio input";
}

TEST_F(PortTest, PolySourceIntoAMonoModuleIsInvalidUntilTheWireGoes)
{
    // With four voices the modules are polyphonic until they are switched to mono.
    Instr(ens.top)->voices = 4;
    TSModul* poly = Saw(ens.top);
    TSModul* mono = Saw(ens.top);
    mono->SetMono();
    ASSERT_TRUE(mono->IsMonoSwitch());
    // The wire is made although the input cannot use it; the fault is marked at the input instead
    // of the wire being refused.
    EXPECT_EQ(Wire(poly, 0, mono, 1), 0);
    TInPort* in = mono->mpInPorts[1];
    EXPECT_TRUE(in->IsInvalid());
    EXPECT_EQ(in->GetFirstSource(), nullptr) << "an invalid input resolves to nothing";
    // Cleared first, so that the flag checked below can only come from Disconnect.
    in->SetRebindFlag(false);
    in->Disconnect(poly->mpOutPorts[0]);
    EXPECT_FALSE(in->IsInvalid());
    EXPECT_TRUE(in->NeedsRebind());
}

TEST_F(PortTest, PolySourceIntoAnotherInstrumentIsInvalidAtItsMonoPort)
{
    Instr(ens.top)->voices = 4;
    TSModul* source = Saw(ens.top);
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    TSModul* in = ens.Insert(instr, types::kInTerminalPolyAudio);
    TSModul* inside = Saw(instr);
    // A polyphonic terminal was asked for, but inside an instrument the monophonic type is
    // inserted.
    EXPECT_EQ(in->GetNumber(), types::kInTerminalMonoAudio.number) << "instrument ports are monophonic";
    EXPECT_EQ(Wire(source, 0, instr, 0), 0);
    EXPECT_EQ(Wire(in, 0, inside, 1), 0);
    // The mark sits at the instrument's own port, and modules inside that read through its
    // terminal find no source.
    EXPECT_TRUE(instr->mpInPorts[0]->IsInvalid());
    EXPECT_EQ(inside->mpInPorts[1]->GetFirstSource(), nullptr);
}

// S -> [macro M1: In -> [macro M2: In -> Switch 2 (input 0 selected) -> Out] -> Out] -> T,
// with a second source S2 on the switch's unselected input.
TEST_F(PortTest, WiresResolveThroughNestedMacrosAndTheSelectedSwitchInput)
{
    TSModul* s = Saw(ens.top);
    TSModul* m1 = ens.Insert(ens.top, types::kMacro);
    TSModul* t = Saw(ens.top);
    TSModul* in1 = ens.Insert(m1, types::kInTerminalPolyAudio);
    TSModul* m2 = ens.Insert(m1, types::kMacro);
    TSModul* out1 = ens.Insert(m1, types::kOutTerminalPolyAudio);
    TSModul* in2 = ens.Insert(m2, types::kInTerminalPolyAudio);
    TSModul* sw = ens.Insert(m2, types::kAudioSwitch2);
    TSModul* s2 = Saw(m2);
    TSModul* out2 = ens.Insert(m2, types::kOutTerminalPolyAudio);
    // Input 0 is the selected one. The collections below depend on this, since the last argument
    // of CollectSources decides which side of the switch is followed.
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
    // count is passed by reference and goes back to 0 before each new collection.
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
    // The path lists each input passed, in order: m1 at 0, m2 at 1, the switch at 2, the Out of m2
    // at 3, the Out of m1 at 4 and the target at 5.
    ASSERT_TRUE(s->mpOutPorts[0]->FindPath(target, inputPath, outputPath, 0, kMaxWires));
    EXPECT_EQ(inputPath[0], m1->mpInPorts[0]);
    EXPECT_EQ(inputPath[5], target);
}

// S feeds macro A, whose In reaches 40 modules, then macros B and C, whose Ins reach one each:
// the collection keeps 40, and B's and C's levels each stop with the message.
TEST_F(PortTest, CollectingTargetsStopsAtFortyOnlyAtTheLevelThatMeetsThem)
{
    TSModul* s = Saw(ens.top);
    for (int inside : {40, 1, 1}) {
        TSModul* macro = ens.Insert(ens.top, types::kMacro);
        TSModul* in = ens.Insert(macro, types::kInTerminalPolyAudio);
        // The first macro's 40 wires fill the In's output exactly to kMaxWires, so no wire is
        // refused here.
        for (int i = 0; i < inside; ++i)
            ASSERT_EQ(Wire(in, 0, Saw(macro), 1), 0);
        ASSERT_EQ(Wire(s, 0, macro, 0), 0);
    }
    messages.shown.clear(); // wiring collects the targets too
    TInPort* targets[kMaxWires];
    int count = 0;
    EXPECT_FALSE(s->mpOutPorts[0]->CollectTargets(targets, count));
    EXPECT_EQ(count, kMaxWires);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>(2, "Too many wires connnected to one output !"));
}

TEST_F(PortTest, MacrosFeedingEachOtherInACircleResolveToNothing)
{
    TSModul* a = ens.Insert(ens.top, types::kMacro);
    TSModul* b = ens.Insert(ens.top, types::kMacro);
    for (TSModul* m : {a, b}) {
        TSModul* in = ens.Insert(m, types::kInTerminalPolyAudio);
        TSModul* out = ens.Insert(m, types::kOutTerminalPolyAudio);
        ASSERT_EQ(Wire(in, 0, out, 0), 0);
    }
    ASSERT_EQ(Wire(a, 0, b, 0), 0);
    ASSERT_EQ(Wire(b, 0, a, 0), 0);
    // Each macro passes its input straight through, so following the wires leads back to the
    // start. The search has to notice this and end with null rather than go on for ever.
    EXPECT_EQ(a->mpInPorts[0]->GetFirstSource(), nullptr);
}

TEST_F(PortTest, FortyFirstWireOfAnOutputIsRefusedAtBothEnds)
{
    TSModul* fader = Fader(ens.top);
    // Each wire goes to an event input of a new module, so only the limit of the output can stop
    // the next one.
    for (int i = 0; i < kMaxWires; ++i)
        ASSERT_EQ(Wire(fader, 0, Saw(ens.top), 0), 0);
    TSModul* last = Saw(ens.top);
    EXPECT_EQ(Wire(fader, 0, last, 0), 1);
    // The input has room, but it must not keep a wire that its output refused.
    EXPECT_EQ(last->mpInPorts[0]->mNumConnections, 0);
    EXPECT_EQ(fader->mpOutPorts[0]->mNumConnections, kMaxWires);
    EXPECT_EQ(messages.Texts().back(), "Too many wires connnected to one output !");
}

TEST_F(PortTest, RemovingTheLastWireOfAnAudioOutChannelFreesItsDeviceChannel)
{
    TSModul* out = ens.Insert(ens.top, types::kAudioOut);
    TSModul* saw = Saw(ens.top);
    saw->SetMono();
    ASSERT_EQ(Wire(saw, 0, out, 5), 0);
    out->mpInPorts[5]->Disconnect(saw->mpOutPorts[0]);
    // Input 5 stands for device channel 4 here. Comparing the whole vector also shows that the
    // channel is freed exactly once.
    EXPECT_EQ(ens.freedOutputChannels, std::vector<int>{4});
}

TEST_F(PortTest, ContainerPortNamesAndMutesReachTheTerminalInside)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* in = ens.Insert(macro, types::kInTerminalPolyAudio);
    macro->mpInPorts[0]->SetName(MakeStr("Cutoff"));
    EXPECT_STREQ(in->mName.CStr(), "Cutoff");
    // Muting goes inwards, from the container's port to the terminal and on to the terminal's
    // output; the unmute below goes the other way, from the terminal to the container.
    macro->mpInPorts[0]->Mute();
    EXPECT_TRUE(in->IsMuted());
    EXPECT_TRUE(in->mpOutPorts[0]->IsMuted());
    in->Unmute();
    EXPECT_FALSE(macro->mpInPorts[0]->IsMuted());
}

namespace {

// The fields of a port record as a file of the given version holds them.
void WriteInPortRecord(TMemoryStream& s, int version, int kind, int id,
                       std::vector<std::pair<int, int>> wires, int flags)
{
    // The wire count comes before the pairs of module and port index, so a reader knows how many
    // pairs to expect.
    s.WriteInt32(kind).WriteInt32(id).WriteInt32(int32_t(wires.size()));
    for (auto [module, port] : wires)
        s.WriteInt32(module).WriteInt32(port);
    // Records before version 120 have three more words at this point. A reader that did not skip
    // them would take the 7 for the flags and lose its place in the stream.
    if (version < 120)
        s.WriteInt32(7).WriteInt32(8).WriteInt32(9);
    s.WriteInt32(flags);
    // A set flag means that no text follows, which is why the flags are stored ahead of both
    // strings.
    if (!(flags & PortFlag::DefaultName))
        s.WriteString(MakeStr("Freq"));
    if (!(flags & PortFlag::DefaultInfo))
        s.WriteString(MakeStr("Pitch offset"));
}

} // namespace

TEST_F(PortTest, PortRecordsOfOldFilesAreReadWithTheirExtraWordsSkipped)
{
    TSModul* saw = Saw(ens.top);
    // 119 and 120 lie on either side of the format change.
    for (int version : {119, 120, 304}) {
        TMemoryStream s;
        WriteInPortRecord(s, version, kPinPolyAudio, 5, {{3, 0}, {4, 1}}, 0);
        std::unique_ptr<TInPort> in(ReadInPort(s, saw, version));
        ASSERT_NE(in, nullptr);
        // Nothing left over shows that the reader took exactly the words this version holds.
        EXPECT_EQ(s.Remaining(), 0) << version;
        EXPECT_EQ(in->mId, 0) << "a stored id comes from the descriptor";
        EXPECT_EQ(in->mNumConnections, 2);
        EXPECT_EQ(in->mSourceModIndex[1], 4);
        EXPECT_EQ(in->mSourcePortIndex[1], 1);
        // Reading fills in the indices only; the pointers stay null until the wires are resolved.
        EXPECT_EQ(in->mpSources[1], nullptr);
        EXPECT_STREQ(in->mInfo.CStr(), "Pitch offset");
        in->mNumConnections = 0; // never resolved: nothing to cut
    }
}

TEST_F(PortTest, DefaultTextsAreNotStoredAndTooManyWiresAreARefusedRecord)
{
    TSModul* saw = Saw(ens.top);
    TMemoryStream plain;
    WriteInPortRecord(plain, 120, kPinMonoEvent, -1, {}, PortFlag::DefaultName | PortFlag::DefaultInfo);
    std::unique_ptr<TInPort> in(ReadInPort(plain, saw, 120));
    EXPECT_EQ(plain.Remaining(), 0);
    // An id of -1 is kept, unlike the 5 in the test above, which is replaced.
    EXPECT_EQ(in->mId, -1);
    EXPECT_TRUE(in->mName.IsEmpty());

    // One wire more than an input can hold. The count has to be refused, or the pairs would run
    // past the fixed arrays.
    std::vector<std::pair<int, int>> many(41, {0, 0});
    TMemoryStream damaged;
    WriteInPortRecord(damaged, 304, kPinMonoEvent, 0, many, 0);
    EXPECT_ANY_THROW(ReadInPort(damaged, saw, 304));
    TMemoryStream truncated;
    WriteInPortRecord(truncated, 304, kPinMonoEvent, 0, {{1, 0}}, 0);
    // Kind, id and wire count take 12 bytes, so the cut at 14 falls in the middle of the first
    // wire's module index.
    truncated.bytes.resize(14);
    EXPECT_ANY_THROW(ReadInPort(truncated, saw, 304));
}

TEST_F(PortTest, OutPortRecordsDropTheStoredLabelOfInTerminalsAndMakeTheGatePerVoice)
{
    TSModul* in = ens.Insert(ens.top, types::kInTerminalPolyAudio);
    TSModul* gate = ens.Insert(ens.top, types::kGate);
    // One record is read for two owners, because the owner's type decides what is kept: the In
    // terminal drops the name but not the info, and the gate turns the stored mono event kind into
    // a poly one.
    for (TSModul* owner : {in, gate}) {
        TMemoryStream s;
        s.WriteInt32(kPinMonoEvent)
            .WriteInt32(2)
            .WriteInt32(0)
            .WriteString(MakeStr("Label"))
            .WriteString(MakeStr("Info"));
        std::unique_ptr<TOutPort> out(ReadOutPort(s, owner, 304));
        EXPECT_EQ(out->mIndex, 2);
        if (owner == in) {
            EXPECT_TRUE(out->mName.IsEmpty());
            EXPECT_STREQ(out->mInfo.CStr(), "Info");
        } else {
            EXPECT_EQ(out->mKind, kPinPolyEvent);
            EXPECT_STREQ(out->mName.CStr(), "Label");
        }
    }
}

// Wires made while no window side was installed (the plug-in's engine reads its host's state before
// its editor first opens) get their views, at both ends, once one is; wires that have one keep it.
TEST_F(PortTest, WiresMadeWithoutAWindowSideGetTheirViewsOnceOneIsInstalled)
{
    TSModul* f = Fader(ens.top);
    TSModul* saw = Saw(ens.top);
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* inner = Saw(macro);
    TSModul* other = Saw(ens.top);
    // The factory is shared by all wiring, so it is taken away only for the next two wires and put
    // back before the third.
    SetViewFactory(nullptr);
    EXPECT_EQ(Wire(f, 0, saw, 0), 0);
    // Lies inside the macro, so the later pass over the top level has to go down into containers
    // to find it.
    EXPECT_EQ(Wire(Fader(macro), 0, inner, 0), 0);
    SetViewFactory(&views);
    EXPECT_EQ(Wire(f, 0, other, 0), 0);
    IWireView* kept = other->mpInPorts[0]->mpWires[0];
    const int made = views.wires.made;
    // Shows that the wire was really made without a view, or the pass below would prove nothing.
    ASSERT_EQ(saw->mpInPorts[0]->mpWires[0], nullptr);

    MakeMissingWireViews(*ens.top);
    // Two wires lacked a view, and each gets a single one shared by both ends.
    EXPECT_EQ(views.wires.made, made + 2);
    EXPECT_EQ(other->mpInPorts[0]->mpWires[0], kept);
    for (TSModul* m : {saw, inner}) {
        TInPort* in = m->mpInPorts[0];
        ASSERT_NE(in->mpWires[0], nullptr);
        TOutPort* out = in->mpSources[0];
        const auto end = out->mpTargets + out->mNumConnections;
        // The output's targets and views are parallel arrays, so the position of this input among
        // the targets is also the place of its view.
        const auto at = std::find(out->mpTargets, end, in);
        ASSERT_NE(at, end);
        EXPECT_EQ(out->mpWires[at - out->mpTargets], in->mpWires[0]);
    }
}

/*
 * Covers the ways modules enter a structure: inserted by type, conformed from a record, read from
 * a file or pasted as a group. Each way has to leave the same things in order, namely pins from
 * the catalogue, an engine block, a registered control and wires that lead to the right ports. The
 * tests also check what a refusal leaves behind: the structure, its control count and the undo
 * steps stay as they were. In the file tests a module is first written to a scratch folder and
 * then read back under the same top.
 */
#include "treetest.h"

#include "base/scratchfolder.h"
#include "model/files/ensfile.h"
#include "model/tables/curvetable.h"

using namespace qv;

using InsertTest = TTreeTest;

TEST_F(InsertTest, SawFMInAMacroTakesItsPinsFromTheCatalogueAndIsSelected)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* saw = ens.Insert(macro, types::kSawFm);
    ASSERT_NE(saw, nullptr);
    EXPECT_STREQ(saw->mName.CStr(), "Saw FM");
    ASSERT_EQ(saw->mNumInPorts, 3);
    const char* labels[] = {"P", "F", "A"};
    const int kinds[] = {kPinPolyEvent, kPinPolyAudio, kPinPolyAudio};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(saw->mpInPorts[i]->mName.CStr(), labels[i]);
        EXPECT_EQ(saw->mpInPorts[i]->mKind, kinds[i]);
    }
    ASSERT_EQ(saw->mNumOutPorts, 1);
    EXPECT_STREQ(saw->mpOutPorts[0]->mName.CStr(), "Out");
    EXPECT_EQ(saw->GetDisplayType(), 0);
    EXPECT_TRUE(saw->IsSelected());
    EXPECT_EQ(saw->mpMem->mNumValues, 3);
    // The block points back to its module, so code that holds only the block can still find the
    // module.
    EXPECT_EQ(saw->mpMem->mpMod, saw);
    EXPECT_FLOAT_EQ(saw->mpMem->mRateFactor, 2.0f / 44100.0f);

    TSModul* next = ens.Insert(macro, types::kSawFm);
    // The second module is set 16 to the right of and 16 below the first, so it does not cover it.
    EXPECT_EQ(next->mPos.x - saw->mPos.x, 16);
    EXPECT_EQ(next->mPos.y - saw->mPos.y, 16);
}

TEST_F(InsertTest, InsertingWithUndoRecordsTheStepFirst)
{
    ens.top->InsertModule(types::kSawFm, 4, true);
    EXPECT_EQ(ens.undoKinds, std::vector<int>{UndoKind::Insert});
    EXPECT_EQ(ens.top->GetChild(0)->mPos.x, 20);
    EXPECT_EQ(ens.top->GetChild(0)->mPos.y, 60);
}

TEST_F(InsertTest, AFullStructureRefusesTheHundredthChild)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    for (int i = 0; i < TSModul::kMaxChildren; ++i)
        ASSERT_NE(ens.Insert(macro, types::kSawFm), nullptr);
    // The refusal must leave neither a half inserted child in the list nor a pointer in
    // mpNewChild. It is also silent, unlike the refusal of a terminal below.
    EXPECT_EQ(ens.Insert(macro, types::kSawFm), nullptr);
    EXPECT_EQ(macro->mNumChildren, TSModul::kMaxChildren);
    EXPECT_EQ(macro->mpNewChild, nullptr);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(InsertTest, TheTwentiethInTerminalIsRefusedWithItsMessage)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    // Each In terminal takes a child place and also an input port of the macro. The ports run out
    // first, so it is their limit that is reported.
    for (int i = 0; i < TSModul::kMaxPorts; ++i)
        ASSERT_NE(ens.Insert(macro, types::kInTerminalPolyAudio), nullptr);
    EXPECT_EQ(ens.Insert(macro, types::kInTerminalPolyAudio), nullptr);
    EXPECT_EQ(macro->mNumInPorts, TSModul::kMaxPorts);
    EXPECT_EQ(macro->mNumChildren, TSModul::kMaxPorts);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"No more In-Terminals in this module allowed."});
    // Inputs and outputs are numbered apart, so a macro whose inputs are full still takes an Out
    // terminal, at index 0.
    EXPECT_EQ(ens.Insert(macro, types::kOutTerminalPolyAudio)->mPortIndex, 0);
}

TEST_F(InsertTest, TerminalsOfInstrumentsAreMonophonic)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    // Both structures are asked for the same poly terminal. The instrument turns it into the mono
    // type, with its number, its flag and the kind of the outer port all agreeing, while the macro
    // keeps it poly.
    TSModul* inInstr = ens.Insert(instr, types::kInTerminalPolyEvent);
    TSModul* inMacro = ens.Insert(macro, types::kInTerminalPolyEvent);
    EXPECT_EQ(inInstr->GetNumber(), types::kInTerminalMonoEvent.number);
    EXPECT_TRUE(inInstr->IsMonoSwitch());
    EXPECT_EQ(instr->mpInPorts[0]->mKind, kPinMonoEvent);
    EXPECT_EQ(inMacro->GetNumber(), types::kInTerminalPolyEvent.number);
    EXPECT_EQ(macro->mpInPorts[0]->mKind, kPinPolyEvent);
    EXPECT_EQ(inMacro->mPortIndex, 0);
}

TEST_F(InsertTest, AFaderTakesItsInstrumentsPanelPlaceAndControlNumber)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    TSModul* first = ens.Insert(instr, types::kFader);
    TSModul* fader = ens.Insert(instr, types::kFader);
    EXPECT_EQ(fader->GetDisplayType(), 20);
    EXPECT_EQ(fader->GetViewSize().x, 0);
    EXPECT_EQ(fader->GetViewSize().y, 91);
    EXPECT_EQ(fader->GetPanelPos().x, 16);
    EXPECT_EQ(fader->GetEnsemblePanelPos().y, 16);
    // A control that is no terminal uses mPortIndex for its control number. The instrument hands
    // these out from 10000, so the second fader gets 10001.
    EXPECT_EQ(first->mPortIndex, 10000);
    EXPECT_EQ(fader->mPortIndex, 10001);
    EXPECT_EQ(instr->GetControlCount(), 2);
    // Controls are listed in the order they were inserted, so index 1 is the second fader.
    EXPECT_EQ(instr->GetControl(1), fader);
    EXPECT_NE(fader->mpMem->mpSnapValues, nullptr);
}

TEST_F(InsertTest, AnInstrumentsOwnControlRegistersWithItsParent)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    EXPECT_EQ(instr->GetDisplayType(), 110);
    // The instrument has an mpInstr of its own, but as a control it belongs to the structure
    // around it and so is found through the top.
    EXPECT_EQ(ens.top->GetControl(0), instr);
    EXPECT_NE(instr->mpInstr, ens.top->mpInstr);
}

TEST_F(InsertTest, ReadModulesConformToTheirRecordAndTheirWiresResolve)
{
    TSModul* saw = ens.Insert(ens.top, types::kSawFm);
    TSModul* target = ens.Insert(ens.top, types::kSawFm);
    saw->mName = MakeStr("My Saw");
    saw->mNumInPorts = 1; // as a record of an older version might leave it
    TInPort* in = target->mpInPorts[1];
    // The wires are given as a stored record holds them, by child and port index. The first names
    // child 0, which is `saw`; the second names child 7, while the top has only two children.
    in->mNumConnections = 2;
    in->mSourceModIndex[0] = 0;
    in->mSourcePortIndex[0] = 0;
    in->mSourceModIndex[1] = 7; // no such child
    in->mSourcePortIndex[1] = 0;
    // The pins are brought back from 1 to the 3 of the descriptor, but the name from the record is
    // kept.
    saw->ConformToDescriptor(*saw->GetDescriptor(), false);
    EXPECT_STREQ(saw->mName.CStr(), "My Saw");
    EXPECT_EQ(saw->mNumInPorts, 3);
    // Turns the index pairs into port pointers at both ends of the wire. A pair that leads nowhere
    // is dropped, so the count falls from 2 to 1 and no empty source stays in the list.
    ens.top->ResolveWires();
    ASSERT_EQ(in->mNumConnections, 1);
    EXPECT_EQ(in->mpSources[0], saw->mpOutPorts[0]);
    EXPECT_EQ(saw->mpOutPorts[0]->mpTargets[0], in);
}

TEST_F(InsertTest, GrainCloudGetsStraightEnvelopeCurves)
{
    TSModul* cloud = ens.Insert(ens.top, types::kGrainCloud);
    ASSERT_NE(cloud->mpCurveTable, nullptr);
    const TCurveTable& c = *cloud->mpCurveTable;
    EXPECT_EQ(c.mCurveLength, 32);
    EXPECT_EQ(c.Rising()[0], 0.0f);
    // A straight curve of 4096 points has the value i / 4095 at point i, which makes the last
    // point exactly 1.
    EXPECT_FLOAT_EQ(c.Rising()[2048], 2048.0f / 4095.0f);
    EXPECT_EQ(c.Rising()[4095], 1.0f);
    EXPECT_EQ(c.Falling()[0], 1.0f);
    EXPECT_EQ(c.Falling()[4095], 0.0f);
}

TEST(CurveTable, ShapedCurvesRiseFromZeroToOne)
{
    TCurveTable c;
    c.SetRising(3);
    EXPECT_NEAR(c.Rising()[0], 0.0f, 1e-6f);
    EXPECT_EQ(c.Rising()[4095], 1.0f);
    for (int i = 1; i < TCurveTable::kPoints; ++i)
        ASSERT_GT(c.Rising()[i], c.Rising()[i - 1]);
    EXPECT_GT(c.Rising()[2048], 2048.0f / 4095.0f) << "1.3^-3 bends the curve upward";
}

TEST_F(InsertTest, AudioPortModulesOfferTheChannelsTheirPortHas)
{
    TSModul* out = ens.Insert(ens.top, types::kAudioOut);
    TSModul* in = ens.Insert(ens.top, types::kAudioIn);
    // The loops and the checks below index the ports directly, so too few of them must end the
    // test here.
    ASSERT_GE(out->mNumInPorts, 7);
    ASSERT_GE(in->mNumOutPorts, 3);
    // The channels of the audio out start at input 2. With four channels, inputs 2 to 5 are
    // offered and those from 6 on are not.
    for (int i = 2; i < out->mNumInPorts; ++i)
        EXPECT_EQ(out->mpInPorts[i]->IsUnavailable(), i >= 6) << i; // four channels
    for (int i = 0; i < in->mNumOutPorts; ++i)
        EXPECT_EQ(in->mpOutPorts[i]->IsExcluded(), i >= 2) << i;
    ens.audioOutChannels = 1;
    // The new channel count reaches the ports only through this call.
    ens.top->UpdateAudioPortModules();
    EXPECT_FALSE(out->mpInPorts[3]->IsUnavailable()) << "channels 1 and 2 stay";
    // Input 4 is the third channel. It was offered with four channels and is withdrawn now that
    // there is one.
    EXPECT_TRUE(out->mpInPorts[4]->IsUnavailable());
}

TEST_F(InsertTest, AMacroFileComesInWithItsWiresAndARefusedOneLeavesNothingBehind)
{
    TScratchFolder folder;
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    macro->mName = MakeStr("Lead");
    // The fader goes in before the saw, so they become children 0 and 1, which the check of the
    // copied wire relies on.
    TSModul* fader = Fader(macro);
    TSModul* saw = Saw(macro);
    ASSERT_EQ(Wire(fader, 0, saw, 0), 0);
    EPtr<IFileName> good(NewFileName());
    good->SetPath(MakeStr((folder / "lead.mdl").c_str()));
    WriteModuleFile(*macro, *good);
    // Counted after the macro was built, so that the difference later is what the copy alone adds.
    int controls = ens.top->GetControlCount();

    TSModul* copy = ens.top->InsertModuleFromFile(*good, 1, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ens.undoKinds, std::vector<int>{UndoKind::Insert});
    EXPECT_STREQ(copy->mName.CStr(), "Lead");
    EXPECT_EQ(copy->mpFileName->GetPath().Std(), folder / "lead.mdl");
    ASSERT_EQ(copy->mNumChildren, 2);
    // The wire in the copy must start at the copy's own fader. A source left pointing into the
    // original macro would tie the two together.
    EXPECT_EQ(copy->GetChild(1)->mpInPorts[0]->mpSources[0], copy->GetChild(0)->mpOutPorts[0]);
    EXPECT_EQ(ens.top->GetControlCount(), controls + 2) << "the macro and its fader";

    std::string bytes = TScratchFolder::Get(folder / "lead.mdl");
    // Three quarters of the file is enough for some modules to be read before the data ends, so
    // the refusal has something to undo.
    TScratchFolder::Put(folder / "cut.mdl", bytes.substr(0, bytes.size() * 3 / 4));
    EPtr<IFileName> cut(NewFileName());
    cut->SetPath(MakeStr((folder / "cut.mdl").c_str()));
    int children = ens.top->mNumChildren;
    size_t blocks = ens.blocks.size();
    ens.undoKinds.clear();
    // Undo is asked for here as well, but no step may remain, since a step for a refused file
    // would undo nothing.
    EXPECT_EQ(ens.top->InsertModuleFromFile(*cut, 1, true), nullptr);
    EXPECT_TRUE(ens.undoKinds.empty()) << "a refused file is no edit: no step, no changed mark";
    EXPECT_EQ(ens.top->mNumChildren, children);
    // Controls of modules that were already read must be taken off the list again, or it would
    // point to deleted modules.
    EXPECT_EQ(ens.top->GetControlCount(), controls + 2);
    EXPECT_GT(ens.blocks.size(), blocks) << "what was read went to the deferred deletion";
    EXPECT_FALSE(messages.shown.empty());
}

// Pasted modules nest where they go, not one level below: a macro holding a
// macro pastes into a structure two levels above the deepest, and one level
// further down it is refused with the depth named.
TEST_F(InsertTest, PastingNestsAsDeepAsModulesNestAndNoDeeper)
{
    TScratchFolder folder;
    TSModul* outer = ens.Insert(ens.top, types::kMacro);
    ens.Insert(outer, types::kMacro);
    EPtr<IFileName> copied(NewFileName());
    copied->SetPath(MakeStr((folder / "copied.mdl").c_str()));
    WriteModuleGroupFile({outer}, *copied);

    TSModul* place = ens.top;
    // With a limit of 100 this puts `place` at depth 98, so the pasted macro lands at 99 and the
    // macro inside it at 100, the last depth allowed.
    for (int depth = 0; depth < kMaxNesting - 2; ++depth)
        place = ens.Insert(place, types::kMacro);
    const auto keep = [](TSModul&) {};
    const std::vector<TSModul*> pasted = place->PasteChildrenFromFile(*copied, UndoKind::Insert, keep);
    ASSERT_EQ(pasted.size(), 1u);
    ASSERT_EQ(pasted[0]->mNumChildren, 1);
    EXPECT_EQ(NestingDepth(*pasted[0]->GetChild(0)), kMaxNesting);
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();

    // The target is now at depth 99, so the outer macro would still fit at 100 but its child would
    // be at 101. The whole paste is refused, not just the part that goes too deep.
    EXPECT_TRUE(pasted[0]->PasteChildrenFromFile(*copied, UndoKind::Insert, keep).empty());
    EXPECT_EQ(pasted[0]->mNumChildren, 1);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.Texts().front(), "Modules cannot be nested more than 100 levels deep.");
}

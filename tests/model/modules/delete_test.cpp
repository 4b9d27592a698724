/*
 * Checks that DeleteModule leaves the rest of the tree consistent. A wire is stored both as a
 * pointer to its source and as a pair of child and output indices, so a deletion must cut the
 * wires of the module that goes and renumber those of the modules behind it. Blocks and engine
 * instruments are handed to the ensemble, whose lists the tests then read. Other tests look at
 * views, meter values and the flags set by RebindInputs.
 */
#include "treetest.h"

using namespace qv;

namespace {

// Every wire's stored (child, output) indices name the output it is linked to.
void ExpectStoredIndicesMatch(TSModul* parent)
{
    for (int c = 0; c < parent->mNumChildren; ++c) {
        TSModul* child = parent->mpChildren[c];
        for (int i = 0; i < child->mNumInPorts; ++i) {
            TInPort* in = child->mpInPorts[i];
            for (int k = 0; k < in->mNumConnections; ++k) {
                // The child index is looked up in the parent's list, which shifts with each
                // deletion. A failed assertion leaves only this helper; the calling test goes on.
                TSModul* source = parent->GetChild(in->mSourceModIndex[k]);
                ASSERT_NE(source, nullptr);
                EXPECT_EQ(source->mpOutPorts[in->mSourcePortIndex[k]], in->mpSources[k]);
            }
        }
    }
}
} // namespace

using DeleteTest = TTreeTest;

// The terminals make ports 0, 1 and 2 of the macro. When the middle one goes, in[2] moves from
// port 2 to port 1 together with the wire from feed[2], and feed[1] loses its wire.
TEST_F(DeleteTest, DeletingTheMiddleInTerminalRenumbersTheOneAboveAndItsWiresFollow)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* in[3];
    TSModul* feed[3];
    for (int i = 0; i < 3; ++i) {
        in[i] = ens.Insert(macro, types::kInTerminalPolyAudio);
        feed[i] = Saw(ens.top);
        ASSERT_EQ(Wire(feed[i], 0, macro, i), 0);
    }
    ens.top->DeleteModule(in[1], false);
    EXPECT_EQ(macro->mNumInPorts, 2);
    EXPECT_EQ(macro->mpInPorts[2], nullptr);
    EXPECT_EQ(in[2]->mPortIndex, 1);
    EXPECT_EQ(macro->mpInPorts[1]->mpSources[0], feed[2]->mpOutPorts[0]);
    EXPECT_EQ(feed[1]->mpOutPorts[0]->mNumConnections, 0);
}

TEST_F(DeleteTest, DeletingAnOutTerminalRenumbersTheStoredPortOfOutsideWires)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* first = ens.Insert(macro, types::kOutTerminalPolyAudio);
    ens.Insert(macro, types::kOutTerminalPolyAudio);
    TSModul* target = Saw(ens.top);
    ASSERT_EQ(Wire(macro, 1, target, 1), 0);
    // The deletion happens inside the macro, but the wire to correct lies outside it: output 1
    // becomes output 0, in the pointer and in the stored index.
    macro->DeleteModule(first, false);
    TInPort* in = target->mpInPorts[1];
    EXPECT_EQ(in->mpSources[0], macro->mpOutPorts[0]);
    EXPECT_EQ(in->mSourcePortIndex[0], 0);
}

TEST_F(DeleteTest, DeletingTheMiddleOfTenKeepsEveryOtherWireValid)
{
    TSModul* chain[10];
    for (TSModul*& m : chain)
        m = Saw(ens.top);
    for (int i = 0; i + 1 < 10; ++i)
        ASSERT_EQ(Wire(chain[i], 0, chain[i + 1], 1), 0);
    ens.top->DeleteModule(chain[4], false);
    EXPECT_EQ(ens.top->mNumChildren, 9);
    EXPECT_EQ(chain[5]->mpInPorts[1]->mNumConnections, 0);
    EXPECT_EQ(chain[3]->mpOutPorts[0]->mNumConnections, 0);
    // The source is chain[6], which moved from place 6 to place 5 when the module at place 4 went.
    EXPECT_EQ(chain[7]->mpInPorts[1]->mSourceModIndex[0], 5);
    ExpectStoredIndicesMatch(ens.top);
}

TEST_F(DeleteTest, TheTopNodeFindsAModuleThreeLevelsDown)
{
    TSModul* outer = ens.Insert(ens.top, types::kMacro);
    TSModul* inner = ens.Insert(outer, types::kMacro);
    TSModul* saw = Saw(inner);
    Saw(inner);
    // Asked of the top node, not of the parent, so the module has to be searched for. One block is
    // queued, as the second saw stays.
    ens.top->DeleteModule(saw, true);
    EXPECT_EQ(inner->mNumChildren, 1);
    EXPECT_EQ(ens.propertiesClosed, 1);
    EXPECT_EQ(ens.blocks.size(), 1u);
}

TEST_F(DeleteTest, DeletingAnInstrumentQueuesItsBlocksAndFreesNothingAtOnce)
{
    ens.audioStopped = false;
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    // Noted now, since instr cannot be asked once it is deleted.
    IModuleInstr* engineInstr = instr->mpInstr;
    TSModul* macro = ens.Insert(instr, types::kMacro);
    // Twenty saws go into the instrument and nineteen into the macro. The 39 queued blocks are
    // therefore all from saws, on both levels.
    for (int i = 0; i < 39; ++i)
        Saw(i < 20 ? instr : macro);
    TMem* someBlock = instr->GetChild(1)->mpMem;
    ens.top->DeleteModule(instr, false);
    EXPECT_EQ(ens.top->mNumChildren, 0);
    EXPECT_EQ(ens.instrsLater, std::vector<IModuleInstr*>{engineInstr});
    EXPECT_EQ(ens.blocks.size(), 39u);
    EXPECT_EQ(someBlock->mpMod, nullptr) << "the queued block no longer names its module";
    EXPECT_EQ(ens.top->GetControlCount(), 0);
}

// An instrument module of an old file shares its parent's engine instrument;
// deleting the module must not free it (the fuzz target found it freed twice).
TEST_F(DeleteTest, AnInstrumentSharingItsParentsEngineInstrumentLeavesItToTheParent)
{
    TSModul* instr = ens.Insert(ens.top, types::kInstrument);
    IModuleInstr* engineInstr = instr->mpInstr;
    TSModul* shared = ens.Insert(instr, types::kMacro);
    // Set directly instead of through SetCategory, which leaves the macro with its parent's engine
    // instrument; the assertion below confirms that.
    shared->mCategory = kCategoryInstrument;
    ASSERT_EQ(shared->mpInstr, engineInstr);
    instr->DeleteModule(shared, true);
    EXPECT_TRUE(ens.instrsLater.empty());
    ens.top->DeleteModule(instr, true);
    EXPECT_EQ(ens.instrsLater, std::vector<IModuleInstr*>{engineInstr});
}

// The second argument of DeleteModule is the quiet flag. With true the views and the wire still go
// but the window is not refreshed; with false it is refreshed once.
TEST_F(DeleteTest, DeletionRemovesViewsAndRefreshesTheOpenStructureUnlessQuiet)
{
    auto* window = dynamic_cast<TFakeStructWnd*>(ens.top->StructureTitle());
    ASSERT_NE(window, nullptr);
    TSModul* a = Saw(ens.top);
    TSModul* b = Saw(ens.top);
    ASSERT_EQ(Wire(a, 0, b, 1), 0);
    EXPECT_EQ(views.modViews.live, 2);
    EXPECT_EQ(views.wires.live, 1);
    ens.top->DeleteModule(a, true);
    EXPECT_EQ(window->refreshed, 0);
    EXPECT_EQ(views.modViews.live, 1);
    EXPECT_EQ(views.wires.live, 0);
    ens.top->DeleteModule(b, false);
    EXPECT_EQ(window->refreshed, 1);
}

TEST_F(DeleteTest, AMeterWhoseMemoryGoesShowsNothing)
{
    TSModul* meter = ens.Insert(ens.top, types::kLevelMeter);
    // The voice data must exist before Value can be written.
    ASSERT_TRUE(meter->mpMem->AllocateVoiceData());
    meter->mpMem->Value(1, 0) = -3.0f;
    meter->ResetDisplayValue();
    EXPECT_EQ(meter->mpMem->Value(1, 0), -41.0f);
}

TEST_F(DeleteTest, RebindingFlagsInputsThatBreakTheMonoPolyRules)
{
    auto* instr = Instr(ens.top);
    TSModul* source = Saw(ens.top);
    TSModul* target = Saw(ens.top);
    target->mFlags |= ModFlag::Mono;
    ASSERT_EQ(Wire(source, 0, target, 1), 0);
    EXPECT_FALSE(target->mpInPorts[1]->IsInvalid()) << "one voice: nothing is poly";
    // Changes the fake's field without telling the tree, so the wire stays valid until
    // RebindInputs looks again. With eight voices the source is poly and the target still mono.
    instr->voices = 8;
    ens.top->RebindInputs();
    EXPECT_TRUE(target->mpInPorts[1]->IsInvalid());
}

/*
 * Drives the storing, recalling, comparing and listing of snapshots on a top instrument and on one
 * nested in it. The tests write control positions straight into a module's memory, store or recall
 * by slot number, and then compare the positions, the slot numbers and what the host and engine
 * fakes recorded. A control takes part only once it is registered as a source module, which the
 * Control helper does. Slots count from 0 to 127, while the numbers shown to the user are one
 * higher.
 */
#include "instrfixture.h"

namespace qv {
namespace {

class Snapshots : public InstrTest {
protected:
    // A registered control of the top instrument.
    TSModul* Control(TModuleType type = types::kController, TSModul* parent = nullptr)
    {
        TSModul* m = tree.Insert(parent ? parent : tree.top, type);
        // Storing writes a control's value into mpSnapValues, so a module without that array would
        // be of no use to these tests.
        EXPECT_TRUE(m && m->mpMem && m->mpMem->mpSnapValues);
        m->mpInstr->EngineInstr()->RegisterSourceModule(kInPlace, m);
        return m;
    }
    TInstr& instr() { return *tree.TopInstr(); }
    // A nested instrument of the top one.
    TInstr& Nested()
    {
        TSModul* m = tree.Insert(tree.top, types::kInstrument);
        EXPECT_NE(nullptr, m);
        return *m->mpInstr->EngineInstr();
    }

    TInstrTree tree{host, owned};
};

// Records what FillSnapshotList sends. Starting selected at -1 tells a list without any selection
// from one that selects entry 0.
struct TListed : ISnapshotListControl {
    void AddEntry(const TStr& text) override { entries.push_back(text.Std()); }
    void SelectEntry(int position) override { selected = position; }
    std::vector<std::string> entries;
    int selected = -1;
};

TEST_F(Snapshots, CompareBringsBackTheEditedValuesAndThenTheRecalledOnes)
{
    TSModul* knob = Control();
    // A reference into the module's memory, so each recall below shows up in position at once.
    int& position = knob->mpMem->mPosition;
    position = 30;
    // The second argument is the unison: snapshot 3 holds 2 and snapshot 5 holds 1, so the recalls
    // can be checked on more than the knob.
    instr().SetVoices(4, 2, -1);
    instr().StoreSnapshot(3, MakeStr("three"));
    position = 50;
    instr().SetVoices(-1, 1, -1);
    instr().StoreSnapshot(5, MakeStr("five"));

    instr().SaveEditBuffer();
    // The edit buffer was saved while the knob stood at 50, and 77 is set after that. Compare mode
    // still brings back 77, so the first recall must take the current values into the buffer, and
    // the second recall must not replace them with the recalled 30.
    position = 77;
    instr().RecallSnapshot(3, nullptr, false);
    EXPECT_EQ(30, position);
    EXPECT_EQ(2, instr().GetUnison());
    instr().RecallSnapshot(5, nullptr, false);
    EXPECT_EQ(50, position);
    EXPECT_EQ(1, instr().GetUnison());

    instr().SetCompareMode(true);
    EXPECT_EQ(77, position) << "the values edited before the first recall";
    EXPECT_TRUE(instr().IsCompareMode());
    // Leaving compare mode returns to the snapshot recalled last, number 5 with position 50, not
    // to the edited 77.
    instr().SetCompareMode(false);
    EXPECT_EQ(50, position);
    EXPECT_EQ((std::vector<bool>{true, false}), host.compareChecks);
    for (bool restoring : engine.restoring)
        EXPECT_TRUE(restoring) << "stored values are sent while restoring";
    EXPECT_FALSE(IsRestoringValues());
}

TEST_F(Snapshots, RecallingAnEmptySnapshotOnlySelectsIt)
{
    TSModul* knob = Control();
    knob->mpMem->mPosition = 12;
    instr().StoreSnapshot(2, MakeStr("two"));
    knob->mpMem->mPosition = 40;
    instr().RecallSnapshot(9, nullptr, false);
    // Slot 9 was never stored, so the knob keeps 40 although all three numbers move to 9.
    EXPECT_EQ(40, knob->mpMem->mPosition);
    EXPECT_EQ(9, instr().GetStoreNumber());
    EXPECT_EQ(9, instr().GetSnapshotNumber());
    EXPECT_EQ(9, instr().GetCurrentSnapshot());
    EXPECT_TRUE(instr().IsSnapshotValid());
    // 128 is the first number past the slots. The tempo log in a later test shows the edit buffer
    // stored under it, so it must not be recallable as a snapshot.
    instr().RecallSnapshot(128, nullptr, false);
    EXPECT_EQ(9, instr().GetCurrentSnapshot()) << "numbers outside 0..127 do nothing";
}

TEST_F(Snapshots, FadersStorePositionsRelativeToTheirResolution)
{
    TSModul* fader = Control(types::kFader);
    TSModul* xy = Control(types::kXY);
    fader->mpMem->mResolution = 254;
    fader->mpMem->mPosition = 127;
    TMemXY* pad = TMemXY::FromMem(xy->mpMem);
    pad->mBase.mResolution = 127;
    pad->mBase.mPosition = 127;
    pad->mResolutionY = 100;
    pad->mPositionY = 25;
    instr().StoreSnapshot(0, TStr());
    // Stored values are scaled so that full travel is 127000. Here 127 of 254 is one half, giving
    // 63500, and below, 25 of 100 gives 31750. The resolution can differ per control, or per axis
    // on a pad.
    EXPECT_EQ(63500, fader->mpMem->mpSnapValues[0]);
    EXPECT_EQ(127000, xy->mpMem->mpSnapValues[0]);
    EXPECT_EQ(31750, pad->mpSnapValuesY[0]);
    pad->FreeAllXY(); // the tree's stand-in ensemble frees every block as an ordinary one
}

TEST_F(Snapshots, StoringAndRecallingTellSnapShotModulesAndMidi)
{
    TSModul* snapShot = tree.Insert(tree.top, types::kSnapShot);
    ASSERT_NE(nullptr, snapShot);
    instr().RegisterSourceModule(kInPlace, snapShot);
    instr().StoreSnapshot(6, MakeStr("six"));
    // One store sends two values from the module: the slot number plus one on the first output,
    // then a second one on output 1.
    ASSERT_EQ(2u, engine.outputs.size());
    EXPECT_EQ(7.0f, engine.outputs[0].value) << "shown as number 7";
    EXPECT_EQ(1, engine.outputs[1].output);
    EXPECT_EQ((std::vector<int>{128, 6}), host.storedTempos) << "edit buffer, then the snapshot";

    instr().SetSendChannel(3);
    instr().SetAllPanelToMidi(true);
    instr().RecallSnapshot(6, nullptr, false);
    instr().SetInternalRouting(true);
    instr().RecallSnapshot(6, nullptr, false);
    // Channel 3 arrives as 2, as the host counts from 0, and 6 is the slot. Switching to internal
    // routing changes only the first number, from 0 to -1.
    EXPECT_EQ((std::vector<std::vector<int>>{{0, 2, 6}, {-1, 2, 6}}), host.programChanges);
}

// A recall walks the snapshot list once: each module hears of it in list order.
TEST_F(Snapshots, ARecallReachesTheListedModulesInTheirOrder)
{
    TSModul* first = Control();
    TSModul* snapShot = tree.Insert(tree.top, types::kSnapShot);
    ASSERT_NE(nullptr, snapShot);
    instr().RegisterSourceModule(kInPlace, snapShot);
    TSModul* last = Control();
    instr().StoreSnapshot(2, MakeStr("two"));
    // Cleared because only the touches made by the recall are of interest.
    engine.touched.clear();
    instr().RecallSnapshot(2, nullptr, false);
    // The snapshot module is touched twice in a row, between the two controls, because it was
    // registered between them.
    EXPECT_EQ((std::vector<const TSModul*>{first, snapShot, snapShot, last}), engine.touched);
}

TEST_F(Snapshots, NestedInstrumentsStoreByParentUpToTheLastSlot)
{
    TInstr& nested = Nested();
    nested.SetStoreByParent(true);
    // Fills slots 0 to 126, which leaves 127 as the only free one for the parent's store.
    for (int n = 0; n < 127; ++n)
        nested.SetSnapshotStored(n, true, TStr());
    instr().StoreSnapshot(4, MakeStr("verse"));
    EXPECT_TRUE(nested.IsSnapshotStored(127));
    EXPECT_EQ("verse", nested.GetSnapshotName(127).Std());
    EXPECT_EQ(127, nested.GetParentSnapMap(4));

    instr().StoreSnapshot(6, MakeStr("chorus"));
    // -1 means that the parent's slot has no counterpart. The store must not fall back to reusing
    // 127, so the name checked next is still the first one.
    EXPECT_EQ(-1, nested.GetParentSnapMap(6)) << "no slot left above 127";
    EXPECT_EQ("verse", nested.GetSnapshotName(127).Std());

    // Moves the nested instrument away from 127, so that only the parent's recall can bring it
    // back there.
    nested.RecallSnapshot(0, nullptr, false);
    instr().RecallSnapshot(4, nullptr, false);
    EXPECT_EQ(127, nested.GetCurrentSnapshot()) << "the parent's 4 maps to the nested 127";
}

TEST_F(Snapshots, RecallByParentMapsToTheCurrentSnapshotUntilSwitchedOff)
{
    TInstr& nested = Nested();
    nested.SetRecallByParent(true);
    // Storing makes 9 the nested instrument's current snapshot, and that is the number the
    // parent's store puts into the map.
    nested.StoreSnapshot(9, MakeStr("pad"));
    instr().StoreSnapshot(1, MakeStr("intro"));
    EXPECT_EQ(9, nested.GetParentSnapMap(1));
    // Switching off clears the map, and switching on again does not restore it, so the old link
    // from 1 to 9 is gone.
    nested.SetRecallByParent(false);
    nested.SetRecallByParent(true);
    EXPECT_EQ(-1, nested.GetParentSnapMap(1));
}

TEST_F(Snapshots, TheListShowsStoredSnapshotsAndSelectsTheCurrentOne)
{
    TListed empty;
    int first = 0, last = 0;
    instr().FillSnapshotList(empty, first, last);
    EXPECT_TRUE(empty.entries.empty());
    EXPECT_EQ(-1, first);
    EXPECT_EQ(-1, last);

    instr().StoreSnapshot(2, MakeStr("a"));
    instr().StoreSnapshot(7, MakeStr("b"));
    TListed listed;
    instr().FillSnapshotList(listed, first, last);
    // Entries show the slot plus one, so slots 2 and 7 are listed as 3 and 8.
    EXPECT_EQ((std::vector<std::string>{"3 - a", "8 - b"}), listed.entries);
    EXPECT_EQ(1, listed.selected);
    // This is the slot of the selected entry, not the lowest stored one, which would be 2.
    EXPECT_EQ(7, first);
    EXPECT_EQ(7, last);

    instr().RecallSnapshot(4, nullptr, false);
    TListed again;
    instr().FillSnapshotList(again, first, last);
    EXPECT_EQ(0, again.selected) << "the current one is not stored";
    EXPECT_EQ(2, first);
    // Counts stored snapshots from 0: with slots 2 and 7 stored, index 1 gives slot 7.
    EXPECT_EQ(7, instr().NthStoredSnapshot(1));
    instr().DeleteSnapshot(7);
    EXPECT_EQ(2, instr().LastStoredSnapshot());
    EXPECT_TRUE(instr().GetSnapshotName(7).IsEmpty());
}

} // namespace
} // namespace qv

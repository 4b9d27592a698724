// Snapshot files: an instrument's snapshots travel to the same instrument in
// another ensemble, controls found by their ids or places, and a damaged
// file, or one of another instrument, is refused with its message and
// changes nothing.
#include "base/file.h"
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "ensemblefixture.h"
#include "instrfixture.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/snapfile.h"
#include "model/files/ensfile.h"
#include "model/modules/smodul.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdlib.h>

namespace qv {
namespace {

// Builds small ensembles, writes the snapshots of one instrument to a file in a scratch folder
// with WriteSnapshotFile and loads them with LoadSnapshotFile, into another ensemble or another
// instrument. A load that works is judged by the positions, names, voices and tempos that arrive;
// one that is refused, by the single message shown and by what stayed as it was. The tests share
// the stub engine, the folder and the message recorder, while each makes ensembles of its own.
// TLayout finds the fields of a written file so that the last test can damage them one at a time.
class SnapshotFileTest : public ::testing::Test {
protected:
    // The body runs after the members are constructed, so the engine is complete when it is
    // installed. The destructor takes it out again before the members go, so no pointer to a dead
    // engine stays behind.
    SnapshotFileTest() { SetInstrEngine(&engine); }
    ~SnapshotFileTest() override { SetInstrEngine(nullptr); }

    // The controls of the top instrument: a fader, an XY pad and a switch,
    // a button inside a macro, and a fader of a nested instrument, which
    // keeps its own snapshots.
    struct TControls {
        TSModul* fader;
        TSModul* xy;
        TSModul* sw;
        TSModul* button;
        TSModul* nestedFader;
        // Leaves nestedFader out: a load into the top instrument must not reach it, so it is
        // checked apart from these.
        std::vector<TSModul*> Own() const { return {fader, xy, sw, button}; }
    };
    // Inserts a control and registers it with the instrument it sits in. The type must be one that
    // keeps snapshot positions, since callers write to mpSnapValues straight away.
    static TSModul* Control(TSModul* parent, TModuleType type)
    {
        TSModul* m = parent->InsertModule(type, 1, false);
        EXPECT_TRUE(m && m->mpMem && m->mpMem->mpSnapValues);
        m->mpMem->mpInstr->RegisterSourceModule(kInPlace, m);
        return m;
    }
    // The order of insertion fixes each control's child index: the fader is child 0 of the top
    // module, which the undo check relies on. Two ensembles built here have the same tree, so the
    // places in a file written from one fit the other.
    static TControls Build(TEnsemble& e)
    {
        TSModul* top = e.GetTopModule();
        TControls c{};
        c.fader = Control(top, types::kFader);
        c.xy = Control(top, types::kXY);
        c.sw = Control(top, types::kAudioSwitch1);
        c.button = Control(top->InsertModule(types::kMacro, 1, false), types::kButton);
        c.nestedFader = Control(top->InsertModule(types::kInstrument, 1, false), types::kFader);
        return c;
    }
    static TInstr& Top(TEnsemble& e) { return *e.GetTopModule()->mpInstr->EngineInstr(); }
    static int32_t* Y(TSModul* xy) { return TMemXY::FromMem(xy->mpMem)->mpSnapValuesY; }
    // Every slot of every control, the edit and compare buffers too, holds a
    // value of its own, within the control's range for seed 0 (faders and XY
    // pads up to 127000, switches and buttons up to 127).
    static void Fill(const TControls& c, int seed)
    {
        // k numbers the controls from 1, so with seed 0 slot 4 holds 1004 in the fader, 2004 in
        // the pad, 34 in the switch, 44 in the button and 5004 in the nested fader. The remainder
        // keeps the button in range: its slot 100 gets 140 % 128 = 12.
        int k = 0;
        for (TSModul* m : {c.fader, c.xy, c.sw, c.button, c.nestedFader}) {
            ++k;
            const bool midi = m == c.sw || m == c.button;
            for (int slot = 0; slot < TInstr::kSnapshotSlots; ++slot)
                m->mpMem->mpSnapValues[slot] = seed + (midi ? (10 * k + slot) % 128 : k * 1000 + slot);
        }
        // Y counts down from 127000 while X counts up from 2000, so a load that mixed up the two
        // axes would show.
        for (int slot = 0; slot < TInstr::kSnapshotSlots; ++slot)
            Y(c.xy)[slot] = seed + 127000 - slot;
    }
    EPtr<IFileName> Name(const std::string& leaf) { return NameOf(folder / leaf); }
    std::string Bytes(const std::string& leaf) { return TScratchFolder::Get(folder / leaf); }
    // The file the top instrument of e writes.
    std::string Written(TEnsemble& e, const std::string& leaf)
    {
        // Returns the raw bytes, so that two instruments can be compared by everything a snapshot
        // file holds.
        WriteSnapshotFile(e, Top(e), *Name(leaf));
        return Bytes(leaf);
    }

    TLoggingInstrEngine engine;
    TScratchFolder folder;
    TMessageRecorder messages;
};

TEST_F(SnapshotFileTest, TheSnapshotsGoToTheSameInstrumentOfAnotherEnsembleWhichRecallsItsCurrentOne)
{
    ::setenv("XDG_STATE_HOME", folder.path.c_str(), 1);
    TEnsembleFixture first;
    TControls a = Build(*first.ensemble);
    Fill(a, 0);
    TInstr& from = Top(*first.ensemble);
    from.SetSnapshotStored(4, true, MakeStr("Bright Lead"));
    from.SetSlotVoiceSettings(4, 3, 2, 0.0125f);
    // 127 is the last of the 128 snapshots, and the name has letters outside ASCII, so both the
    // end of the list and the text encoding are put to the test.
    from.SetSnapshotStored(127, true, MakeStr("Grüße"));
    first.ensemble->SetSnapshotTempo(4, 133.5f);
    const std::string saved = Written(*first.ensemble, "lead.ssf");

    TEnsembleFixture second;
    // The undo history keeps its files under XDG_STATE_HOME, which is why that was pointed at the
    // scratch folder first.
    second.ensemble->SetUndoEnabled(true);
    TControls b = Build(*second.ensemble);
    // The seed lies above every value the first ensemble holds (127000 at most), so any position
    // of 500000 or more is one the load left alone.
    Fill(b, 500000);
    TInstr& to = Top(*second.ensemble);
    to.SetVoices(4, -1, -1);
    // Stored here but not in the file: the load has to replace the list, not merge into it, so
    // this one must be gone afterwards.
    to.SetSnapshotStored(9, true, MakeStr("old"));
    to.RecallSnapshot(4, nullptr, false); // not stored here: only made current
    ASSERT_TRUE(LoadSnapshotFile(*second.ensemble, to, *Name("lead.ssf")));
    EXPECT_TRUE(messages.shown.empty());

    // The second ensemble's buffers and nested fader still differ from the first's by 500000, so
    // equal bytes also show that neither goes into the file.
    EXPECT_EQ(Written(*second.ensemble, "again.ssf"), saved) << "names, words, tempos and positions all came over";
    EXPECT_TRUE(to.IsSnapshotStored(4));
    EXPECT_FALSE(to.IsSnapshotStored(9));
    EXPECT_EQ(to.GetSnapshotName(127).Std(), "Grüße");
    EXPECT_EQ(to.GetSlotUnison(4), 3);
    EXPECT_FLOAT_EQ(second.ensemble->GetSnapshotTempo(4), 133.5f);
    for (TSModul* m : b.Own())
        for (int slot : {TInstr::kEditBuffer, TInstr::kCompareBuffer})
            EXPECT_GE(m->mpMem->mpSnapValues[slot], 500000) << "the session's buffers stay";
    EXPECT_EQ(b.nestedFader->mpMem->mpSnapValues[4], 500000 + 5000 + 4) << "a nested instrument keeps its own";
    EXPECT_EQ(Y(b.xy)[4], 127000 - 4);
    // Snapshot 4 is current: the panel shows its loaded positions from the
    // next block on.
    second.ensemble->DeliverQueuedEvents();
    // The switch is the third control filled: 10 * 3 + 4 = 34.
    EXPECT_EQ(b.sw->mpMem->mPosition, 30 + 4);
    EXPECT_EQ(TMemXY::FromMem(b.xy->mpMem)->mPositionY, 127000 - 4);
    // The live unison follows the slot's, set to 3 in the first ensemble, because snapshot 4 was
    // current when the load came.
    EXPECT_EQ(to.GetUnison(), 3);
    EXPECT_TRUE(to.IsSnapshotValid());

    // One step undoes the whole load.
    EXPECT_EQ(second.ensemble->GetUndoText(), MakeStr("&Undo Change Snapshot\tCtrl+Z"));
    // The first call fetches the history, the second takes the step back. The instrument is then
    // looked up again instead of using what was fetched before the undo.
    second.ensemble->Undo().Undo();
    TInstr& back = Top(*second.ensemble);
    EXPECT_TRUE(back.IsSnapshotStored(9));
    EXPECT_FALSE(back.IsSnapshotStored(4));
    // Child 0 is the fader, back at the value Fill gave it before the load: 501004.
    EXPECT_EQ(back.GetModule()->GetChild(0)->mpMem->mpSnapValues[4], 500000 + 1000 + 4);
    ::unsetenv("XDG_STATE_HOME");
}

// A control with an id is found by it where it sits now; one without, at
// its place.
TEST_F(SnapshotFileTest, ControlsWithAnIdAreFoundWhereTheyMovedAndOthersAtTheirPlace)
{
    {
        TEnsembleFixture source;
        TSModul* top = source.ensemble->GetTopModule();
        Control(top, types::kFader)->mpMem->mpSnapValues[3] = 30;
        Control(top, types::kParameter)->mpMem->mpSnapValues[3] = 2;
        Written(*source.ensemble, "moved.ssf");
    }
    TEnsembleFixture target;
    TSModul* top = target.ensemble->GetTopModule();
    // The macro takes child index 0, where the source has its fader, so the fader can be matched
    // by its id alone. The parameter inserted next gets index 1, the same place as in the source.
    TSModul* fader = Control(top->InsertModule(types::kMacro, 1, false), types::kFader);
    TSModul* parameter = Control(top, types::kParameter);
    ASSERT_TRUE(LoadSnapshotFile(*target.ensemble, Top(*target.ensemble), *Name("moved.ssf")));
    EXPECT_EQ(fader->mpMem->mpSnapValues[3], 30);
    EXPECT_EQ(parameter->mpMem->mpSnapValues[3], 2);
}

// A control as deep in macros as the program lets modules nest travels in
// the instrument's snapshot file like any other.
TEST_F(SnapshotFileTest, AControlAtTheDeepestNestingTravelsLikeAnyOther)
{
    // Builds the same chain of macros in both ensembles, so the long path in the file leads to the
    // same place in the target.
    const auto deepest = [](TEnsemble& e) {
        TSModul* parent = e.GetTopModule();
        // Stops at a parent one level short of kMaxNesting, which leaves the last level for the
        // fader.
        while (NestingDepth(*parent) + 1 < kMaxNesting)
            parent = parent->InsertModule(types::kMacro, 1, false);
        return Control(parent, types::kFader);
    };
    {
        TEnsembleFixture source;
        deepest(*source.ensemble)->mpMem->mpSnapValues[2] = 1234;
        Written(*source.ensemble, "deep.ssf");
    }
    TEnsembleFixture target;
    TSModul* fader = deepest(*target.ensemble);
    ASSERT_TRUE(LoadSnapshotFile(*target.ensemble, Top(*target.ensemble), *Name("deep.ssf")));
    EXPECT_EQ(fader->mpMem->mpSnapValues[2], 1234);
}

// The ensemble's own snapshots loaded into one of its instruments would only
// empty the instrument's list.
TEST_F(SnapshotFileTest, TheEnsemblesSnapshotsAreRefusedByAnInstrument)
{
    TEnsembleFixture fixture;
    TEnsemble& e = *fixture.ensemble;
    Top(e).SetSnapshotStored(1, true, MakeStr("whole"));
    TInstr& instrument = *e.GetTopModule()->InsertModule(types::kInstrument, 1, false)->mpInstr->EngineInstr();
    // Uses another slot than the ensemble's snapshot 1, so a load that went through would show
    // twice: 3 gone and 1 there.
    instrument.SetSnapshotStored(3, true, MakeStr("mine"));
    WriteSnapshotFile(e, Top(e), *Name("ensemble.ssf"));
    EXPECT_FALSE(LoadSnapshotFile(e, instrument, *Name("ensemble.ssf")));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.Std().find("are the ensemble's, not an instrument's."), std::string::npos)
        << messages.shown[0].text.Std();
    EXPECT_TRUE(instrument.IsSnapshotStored(3));
    EXPECT_FALSE(instrument.IsSnapshotStored(1));
}

// Overwrites four bytes in place, so the text must reach at least to at + 4. It copies because
// names of any length put the later fields at offsets that need not be aligned for an int32_t.
void PutInt(std::string& bytes, size_t at, int32_t value) { std::memcpy(&bytes[at], &value, 4); }
int32_t IntAt(const std::string& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

// Where the fields of a snapshot file lie.
struct TLayout {
    // An eight-byte signature comes first, then two integers, then the names from byte 16.
    static constexpr size_t kVersion = 8;
    static constexpr size_t kCount = 12;
    static constexpr size_t kNames = 16;
    size_t tempoFlag = 0, tempos = 0, controls = 0;
    // Offsets counted from the start of the file, not of the record; end is one past the last
    // position and so the start of the next record.
    struct TRecord {
        size_t at, number, id, depth, path, end;
    };
    std::vector<TRecord> records;

    // Walks the file from its own lengths and counts without checking them, so it may be given
    // nothing but a file the program wrote whole.
    explicit TLayout(const std::string& b)
    {
        size_t at = kNames;
        // Each name is a length, that many bytes and four bytes more: a length of 0 takes 8 bytes,
        // a length of 4 takes 12.
        for (int n = 0; n < 128; ++n)
            at += 4 + size_t(IntAt(b, at)) + 4;
        tempoFlag = at;
        tempos = at + 4;
        // The 128 tempos are there when the flag is not zero. Without them the control count
        // follows the flag directly, so controls equals tempos.
        controls = tempos + (IntAt(b, tempoFlag) ? 128 * 4 : 0);
        at = controls + 4;
        for (int k = 0; k < IntAt(b, controls); ++k) {
            TRecord r{};
            r.at = at;
            r.number = at + 4;
            r.id = at + 8;
            // A text with its length in front stands between id and depth: with a length of 5,
            // depth lies at id + 13.
            r.depth = r.id + 4 + 4 + size_t(IntAt(b, r.id + 4));
            r.path = r.depth + 4;
            // The path has one child index per level, followed by 128 positions: at depth 1 the
            // record ends 4 + 512 bytes after path starts.
            r.end = r.path + 4 * size_t(IntAt(b, r.depth)) + 128 * 4;
            records.push_back(r);
            at = r.end;
        }
    }
};

TEST_F(SnapshotFileTest, ADamagedFileOrOneOfAnotherInstrumentIsRefusedAndChangesNothing)
{
    std::string good;
    {
        TEnsembleFixture source;
        TSModul* top = source.ensemble->GetTopModule();
        Control(top, types::kFader)->mpMem->mpSnapValues[0] = 77;
        Control(top, types::kParameter);
        good = Written(*source.ensemble, "good.ssf");
    }
    const TLayout file(good);
    ASSERT_EQ(file.records.size(), 2u);
    // Proves that the walk used up the file exactly. Were an offset wrong, the cases below would
    // damage other bytes than they name.
    ASSERT_EQ(file.records[1].end, good.size());
    const TLayout::TRecord fader = file.records[0], parameter = file.records[1];
    // The position of slot n lies 4 * n bytes further on.
    const size_t faderPositions = fader.path + 4 * size_t(IntAt(good, fader.depth));
    const std::string notValid = "Not a valid snapshot file !";
    auto other = [](const char* control) { return FormatStr("are for another instrument: \"%s\" is not part of this one.", control).Std(); };
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        // A part of the message is enough; it is searched for in the text shown.
        std::string message;
    } cases[] = {
        {"empty", [](std::string& b) { b.clear(); }, notValid},
        {"an ensemble's signature", [](std::string& b) { b.replace(0, 8, std::string("\x3A\x01\x01\x00\x00\x00\x00\x00", 8)); }, notValid},
        {"cut in the names", [](std::string& b) { b.resize(TLayout::kNames + 100); }, notValid},
        {"cut in the positions", [](std::string& b) { b.resize(b.size() - 1); }, notValid},
        {"a byte too many", [](std::string& b) { b.push_back('\0'); }, notValid},
        {"version 0", [](std::string& b) { PutInt(b, TLayout::kVersion, 0); }, notValid},
        {"a newer version", [](std::string& b) { PutInt(b, TLayout::kVersion, 2); }, "created by a newer version (2)"},
        {"127 snapshots", [](std::string& b) { PutInt(b, TLayout::kCount, 127); }, notValid},
        {"a name longer than the file", [](std::string& b) { PutInt(b, TLayout::kNames, 1 << 30); }, notValid},
        {"a tempo flag of 2", [&](std::string& b) { PutInt(b, file.tempoFlag, 2); }, notValid},
        {"a tempo that is no number", [&](std::string& b) { PutInt(b, file.tempos + 8, 0x7FC00000); }, notValid},
        {"more controls than bytes", [&](std::string& b) { PutInt(b, file.controls, 3); }, notValid},
        {"a negative control count", [&](std::string& b) { PutInt(b, file.controls, -1); }, notValid},
        {"depth 0", [&](std::string& b) { PutInt(b, parameter.depth, 0); }, notValid},
        {"depth 65", [&](std::string& b) { PutInt(b, parameter.depth, 65); }, notValid},
        {"an id the instrument does not have", [&](std::string& b) { PutInt(b, fader.id, IntAt(b, fader.id) + 7); }, other("Fader")},
        {"a child that is not there", [&](std::string& b) { PutInt(b, parameter.path, 5); }, other("Parameter")},
        {"a negative child index", [&](std::string& b) { PutInt(b, parameter.path, -1); }, other("Parameter")},
        {"the fader's place", [&](std::string& b) { PutInt(b, parameter.path, 0); }, other("Parameter")},
        {"a knob of the fader's id",
         [&](std::string& b) { PutInt(b, fader.number, types::kController.number); },
         other("Fader")},
        {"no control", [&](std::string& b) { PutInt(b, file.controls, 0), b.resize(fader.at); },
         "they name none of this one's controls."},
        {"an instrument's snapshots",
         [&](std::string& b) { PutInt(b, file.tempoFlag, 0), b.erase(file.tempos, 128 * 4); },
         "are an instrument's, not the ensemble's."},
        {"a position past the fader's scale", [&](std::string& b) { PutInt(b, faderPositions + 4 * 5, 0x7fffffff); }, notValid},
        {"a negative position", [&](std::string& b) { PutInt(b, faderPositions + 4 * 127, -999999); }, notValid},
        {"the same control twice",
         [&](std::string& b) {
             // The count goes up along with the extra record, so the lengths still add up and the
             // repeated control is all that is wrong.
             PutInt(b, file.controls, 3);
             // The parameter's record is the last, so everything from its start to the end of the
             // file is exactly that one record.
             b += b.substr(parameter.at);
         },
         notValid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::setenv("XDG_STATE_HOME", folder.path.c_str(), 1);
        // A new target for each case, so that nothing a case did could hide in the next.
        TEnsembleFixture target;
        // With undo off there would be no step to find, and the CanUndo check below would prove
        // nothing.
        target.ensemble->SetUndoEnabled(true);
        TSModul* top = target.ensemble->GetTopModule();
        // Differs from the 77 in the file, so a load that gave up halfway would show in the bytes
        // compared below.
        Control(top, types::kFader)->mpMem->mpSnapValues[0] = 5;
        Control(top, types::kParameter);
        Top(*target.ensemble).SetSnapshotStored(2, true, MakeStr("mine"));
        const std::string before = Written(*target.ensemble, "before.ssf");
        std::string bytes = good;
        c.damage(bytes);
        TScratchFolder::Put(folder / "damaged.ssf", bytes);
        // The recorder serves all the cases; without this the count of one message would include
        // those of earlier ones.
        messages.shown.clear();
        EXPECT_FALSE(LoadSnapshotFile(*target.ensemble, Top(*target.ensemble), *Name("damaged.ssf")));
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_NE(messages.shown[0].text.Std().find(c.message), std::string::npos) << messages.shown[0].text.Std();
        // Covers names and positions at once, snapshot 2 with its name among them.
        EXPECT_EQ(Written(*target.ensemble, "after.ssf"), before);
        EXPECT_FALSE(target.ensemble->Undo().CanUndo());
        // A refusal must also leave the audio running.
        EXPECT_TRUE(target.driver->running);
        ::unsetenv("XDG_STATE_HOME");
    }
}

} // namespace
} // namespace qv

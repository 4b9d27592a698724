// Ensemble files: the ensemble record with the whole tree, read aside so that
// a refused file leaves the open ensemble playing as it was.
#include "base/file.h"
#include "base/message.h"
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/wndproperty.h"
#include "base/shortagemessage.h"
#include "ensemblefixture.h"
#include "model/allocationcount.h"
#include "model/ensemble/ensemble.h"
#include "model/files/ensfile.h"
#include "model/files/ensfile_types.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/modules/soundrefs.h"
#include "model/modules/table.h"
#include "model/views/bmpmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qv {
namespace {

class EnsembleFileTest : public ::testing::Test {
protected:
    EPtr<IFileName> Name(const std::string& leaf)
    {
        EPtr<IFileName> name(NewFileName());
        name->SetPath(MakeStr((folder / leaf).c_str()));
        return name;
    }
    // A top with an instrument holding a few modules, a tempo and a snapshot tempo.
    static void Build(TEnsemble& e)
    {
        TSModul* top = e.GetTopModule();
        TSModul* instr = top->InsertModule(types::kInstrument, 1, false);
        for (TModuleType type : {types::kSawtooth, types::kSawFm, types::kAudioOut})
            instr->InsertModule(type, 1, false);
        top->InsertModule(types::kFader, 1, false);
        e.GetAudioDriver()->Transport().SetTempo(97.5f);
        e.SetSnapshotTempo(3, 140.0f);
    }
    std::string Bytes(const std::string& leaf) { return TScratchFolder::Get(folder / leaf); }
    // An audio table module whose table of path holds value in every one of
    // its cells, counted in units of the whole range (kUnitRange) or cells.
    static TSModul* TableModule(TEnsemble& e, const TStr& path, float value, int cells = 4,
                                int32_t unit = TParamUnitsParams::kIndex)
    {
        TSModul* m = e.GetTopModule()->InsertModule(types::kAudioTable, 1, false);
        auto* t = new TRealArray;
        t->SetFileName(path);
        t->Resize(cells, 1);
        t->FillRegion(value, 0, cells, 0, 1);
        t->XUnits().SetUnit(unit);
        t->AttachTo(m);
        t->AddUser(m);
        return m;
    }

    TScratchFolder folder;
    TMessageRecorder messages;
};

// What a user writes on the info page of an instrument, a macro, a comment
// or a control stays with the module through the file.
TEST_F(EnsembleFileTest, InfoTextsTheUserEditedSurviveTheFile)
{
    const TModuleType kinds[] = {types::kInstrument, types::kMacro, types::kOldComment, types::kComment, types::kFader};
    TEnsembleFixture first;
    for (TModuleType type : kinds) {
        TSModul* m = first.ensemble->GetTopModule()->InsertModule(type, 1, false);
        ASSERT_NE(m, nullptr);
        m->mInfo = FormatStr("mine %d/%d", type.category, type.number);
        m->mFlags &= ~ModFlag::DefaultInfo;
    }
    WriteEnsembleFile(*first.ensemble, *Name("info.ens"), false);
    TEnsembleFixture second;
    ASSERT_TRUE(LoadEnsembleFile(*second.ensemble, *Name("info.ens")));
    TSModul* top = second.ensemble->GetTopModule();
    ASSERT_EQ(top->mNumChildren, int(std::size(kinds)));
    for (int i = 0; i < top->mNumChildren; ++i)
        EXPECT_EQ(top->GetChild(i)->mInfo.Std(), FormatStr("mine %d/%d", kinds[i].category, kinds[i].number).Std());
}

// Copied modules are written from a copy of the stored values of the
// instrument they sit in, made for this file whichever module comes first:
// a fader beside a nested instrument keeps the stored position it has now,
// not the one an earlier save copied.
TEST_F(EnsembleFileTest, CopiedModulesKeepTheStoredPositionsTheyHaveNow)
{
    TEnsembleFixture f;
    TSModul* top = f.ensemble->GetTopModule();
    TSModul* nested = top->InsertModule(types::kInstrument, 1, false);
    TSModul* fader = top->InsertModule(types::kFader, 1, false);
    fader->mpMem->mpSnapValues[3] = 1000;
    WriteEnsembleFile(*f.ensemble, *Name("before.ens"), false);
    fader->mpMem->mpSnapValues[3] = 2000;
    WriteModuleGroupFile({nested, fader}, *Name("copied.mdl"));
    const std::vector<TSModul*> pasted =
        top->PasteChildrenFromFile(*Name("copied.mdl"), UndoKind::Insert, [](TSModul&) {});
    ASSERT_EQ(pasted.size(), 2u);
    ASSERT_TRUE(pasted[1]->IsType(types::kFader) && pasted[1]->mpMem);
    EXPECT_EQ(pasted[1]->mpMem->mpSnapValues[3], 2000);
}

TEST_F(EnsembleFileTest, AnEnsembleWritesAndReadsBackTheSameFile)
{
    TEnsembleFixture first;
    Build(*first.ensemble);
    WriteEnsembleFile(*first.ensemble, *Name("a.ens"), false);
    TEnsembleFixture second;
    ASSERT_TRUE(LoadEnsembleFile(*second.ensemble, *Name("a.ens")));
    EXPECT_EQ(second.ensemble->GetTopModule()->mNumChildren, 2);
    EXPECT_EQ(second.ensemble->GetSnapshotTempo(3), 140.0f);
    EXPECT_EQ(second.driver->tempo, 97.5f);
    EXPECT_TRUE(second.driver->running);
    // Reading gives the top module its record's description; from then on
    // writing and reading change nothing.
    WriteEnsembleFile(*second.ensemble, *Name("b.ens"), false);
    TEnsembleFixture third;
    ASSERT_TRUE(LoadEnsembleFile(*third.ensemble, *Name("b.ens")));
    WriteEnsembleFile(*third.ensemble, *Name("c.ens"), false);
    EXPECT_TRUE(Bytes("b.ens") == Bytes("c.ens"));
}

// A load stops the audio, whose stop returns once no block runs, and waits
// for nothing else: the quickest of a few loads of a small file takes far
// less than a settling pause of 50 ms would (the quickest, so that a busy
// machine cannot fail it).
TEST_F(EnsembleFileTest, LoadingWaitsOnNoClock)
{
    TEnsembleFixture first;
    Build(*first.ensemble);
    WriteEnsembleFile(*first.ensemble, *Name("a.ens"), false);
    TEnsembleFixture second;
    auto quickest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(LoadEnsembleFile(*second.ensemble, *Name("a.ens")));
        quickest = std::min(quickest, std::chrono::steady_clock::now() - start);
    }
    EXPECT_LT(quickest, std::chrono::milliseconds(25));
    EXPECT_TRUE(second.driver->running);
}

// The file keeps the live window layout in a string older readers skip; a
// file without it, or with a line that is no layout, changes no record.
TEST_F(EnsembleFileTest, TheWindowLayoutTravelsWithTheFileAndBadTextsChangeNothing)
{
    TEnsembleFixture first;
    first.ensemble->MainWindowPlacement(0).SetPosition({120, 80});
    first.ensemble->MainWindowPlacement(0).SetRect({0, 0, 900, 700});
    TToolWndProperty& box = first.ensemble->ToolWindowState(0, TEnsemble::kPlayerBox);
    box.Set(1, 333, 222, 1, kDockBottom, 5, 6);
    WriteEnsembleFile(*first.ensemble, *Name("layout.ens"), false);

    TEnsembleFixture second;
    EPtr<IFileName> name = Name("layout.ens");
    TEnsembleRecord record;
    TSModul* top = ReadEnsembleAside(*second.ensemble, *name, record);
    ASSERT_NE(top, nullptr);
    ReplaceEnsemble(*second.ensemble, top, record, *name);
    EXPECT_EQ(record.windowLayout.Std(), WindowLayoutText(*first.ensemble).Std());
    ASSERT_TRUE(ApplyWindowLayoutText(*second.ensemble, record.windowLayout));
    EXPECT_EQ(second.ensemble->MainWindowPlacement(0).GetPosition().x, 120);
    EXPECT_EQ(second.ensemble->MainWindowPlacement(0).GetRect().bottom, 700);
    const TToolWndProperty& read = second.ensemble->ToolWindowState(0, TEnsemble::kPlayerBox);
    EXPECT_EQ(read.GetFloatPos().x, 333);
    EXPECT_EQ(read.GetDockSide(), kDockBottom);
    EXPECT_EQ(read.GetDockPos().y, 6);

    const std::string good = WindowLayoutText(*first.ensemble).Std();
    for (const std::string& bad : {std::string(), std::string("garbage"), good.substr(0, good.size() - 2),
                                  good + " 7", std::string("QvWindows1 2") + good.substr(12)}) {
        SCOPED_TRACE(bad);
        TEnsembleFixture third;
        const std::string before = WindowLayoutText(*third.ensemble).Std();
        EXPECT_FALSE(ApplyWindowLayoutText(*third.ensemble, MakeStr(bad.c_str())));
        EXPECT_EQ(WindowLayoutText(*third.ensemble).Std(), before);
    }
}

TEST_F(EnsembleFileTest, RefusedFilesLeaveTheOpenEnsembleAsItWas)
{
    TEnsembleFixture source;
    Build(*source.ensemble);
    WriteEnsembleFile(*source.ensemble, *Name("good.ens"), false);
    const std::string good = Bytes("good.ens");

    TEnsembleFixture open;
    Build(*open.ensemble);
    TSModul* top = open.ensemble->GetTopModule();
    TSModul* instr = top->GetChild(0);
    std::string newer = good;
    const size_t header = kSignatureBytes + RecordTag(kEnsembleClass).size();
    newer[header + 1] = char(305 & 0xFF);
    newer[header + 2] = char(305 >> 8);
    for (const std::string& bytes : {good.substr(0, good.size() / 2), good.substr(0, 77), newer}) {
        TScratchFolder::Put(folder / "bad.ens", bytes);
        EXPECT_FALSE(LoadEnsembleFile(*open.ensemble, *Name("bad.ens")));
        EXPECT_EQ(open.ensemble->GetTopModule(), top);
        EXPECT_EQ(top->mNumChildren, 2);
        EXPECT_EQ(top->GetChild(0), instr);
        EXPECT_TRUE(open.driver->running);
    }
    const std::vector<std::string> texts = messages.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "This file was created by a newer version (3.0.5). Please get a software update !");
}

// Engine lists that memory does not suffice for leave the open ensemble as
// it was, told once: its tree, the instruments MIDI reaches, its Audio Out,
// its undo steps, the table it shares by path with the file (cells and the
// scales of its users) and its tempos.
TEST_F(EnsembleFileTest, ALoadWhoseListsRunShortLeavesTheOpenEnsembleAsItWas)
{
    const TStr path = MakeStr("/nowhere/shared.ovt");
    {
        TEnsembleFixture source;
        Build(*source.ensemble);
        TableModule(*source.ensemble, path, 2.0f, 8, TParamUnitsParams::kUnitRange);
        WriteEnsembleFile(*source.ensemble, *Name("good.ens"), false);
    }
    TEnsembleFixture open;
    TEnsemble& e = *open.ensemble;
    Build(e);
    TSModul* reader = TableModule(e, path, 0.5f);
    TRealArray* live = reader->mpTable.load();
    ASSERT_TRUE(reader->mpMem->AllocateVoiceData()); // as the engine's lists give it
    ApplyTable(reader);
    ASSERT_EQ(reader->mpMem->Value(3, 0), 1.0f);
    e.GetAudioDriver()->Transport().SetTempo(80.0f);
    e.SetSnapshotTempo(3, 60.0f);
    TSModul* top = e.GetTopModule();
    e.SetAudioOutModule(top->GetChild(0)->GetChild(2));
    e.Undo().SetUndoEnabled(true);
    e.EditDone(13);
    const int steps = e.Undo().StepCount();
    ASSERT_GT(steps, 0);
    auto receivers = [&e] {
        std::vector<TInstr*> all;
        for (int c = 0; c < TEnsemble::kMidiChannels; ++c)
            for (int i = 0; i < e.ChannelInstrumentCount(c); ++i)
                all.push_back(e.ChannelInstrument(c, i));
        return all;
    };
    const std::vector<TInstr*> before = receivers();
    ASSERT_FALSE(before.empty());

    open.driver->wholeRebuildsRunShort = true;
    EXPECT_FALSE(LoadEnsembleFile(e, *Name("good.ens")));
    EXPECT_EQ(e.GetTopModule(), top);
    EXPECT_EQ(top->mNumChildren, 3);
    EXPECT_EQ(e.GetAudioOutModule(), top->GetChild(0)->GetChild(2));
    EXPECT_EQ(receivers(), before);
    EXPECT_EQ(e.Undo().StepCount(), steps);
    EXPECT_TRUE(open.driver->running);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Out of Memory !!!"});
    EXPECT_EQ(FindTableByPath(path), live);
    EXPECT_EQ(live->GetWidth(), 4);
    EXPECT_EQ(live->GetValue(2, 0, 0, true), 0.5f);
    EXPECT_EQ(reader->mpMem->Value(3, 0), 1.0f) << "the scale of the file's table";
    EXPECT_EQ(live->GetUserCount(), 1);
    EXPECT_EQ(open.driver->tempo, 80.0f);
    EXPECT_EQ(e.GetSnapshotTempo(3), 60.0f);

    open.driver->wholeRebuildsRunShort = false;
    ASSERT_TRUE(LoadEnsembleFile(e, *Name("good.ens")));
    EXPECT_NE(e.GetTopModule(), top);
    EXPECT_EQ(receivers().size(), before.size());
}

// What a read that ran short would leave out (an instrument module's
// instrument, a module's file name or port, a fader's snapshot values) is
// there in every module of the tree; answers how many modules it holds.
int ExpectWhole(const TSModul& m)
{
    SCOPED_TRACE(m.mName.Std());
    EXPECT_NE(m.mpFileName.Get(), nullptr);
    if (m.IsCategory(kCategoryInstrument)) {
        EXPECT_NE(m.mpInstr, nullptr);
    }
    for (int i = 0; i < m.mNumInPorts; ++i)
        EXPECT_NE(m.mpInPorts[i], nullptr) << "in-port " << i;
    for (int i = 0; i < m.mNumOutPorts; ++i)
        EXPECT_NE(m.mpOutPorts[i], nullptr) << "out-port " << i;
    if (m.IsType(types::kFader) && m.mpMem) {
        EXPECT_NE(m.mpMem->mpSnapValues, nullptr);
    }
    int modules = 1;
    for (int i = 0; i < m.mNumChildren; ++i)
        modules += ExpectWhole(*m.GetChild(i));
    return modules;
}

// Runs `read` with its n-th allocation failing, n = 1, 2, ... until it
// makes fewer. Each time either it went in (`wentIn`, which checks the tree,
// answers so) and nobody was told, or the user read one "Out of Memory !!!".
void SweepShortages(TMessageRecorder& messages, const std::function<void()>& read, const std::function<bool()>& wentIn)
{
    for (int n = 1;; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        messages.shown.clear();
        bool failed = false;
        {
            const TFailAllocation failing(n);
            read();
            failed = failing.Failed();
        }
        const bool whole = wentIn();
        if (whole) {
            EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
        } else {
            EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Out of Memory !!!"});
        }
        if (!failed) {
            EXPECT_TRUE(whole) << "a read that no allocation failed goes in";
            return;
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

// Whichever allocation of a load or of a macro file's insertion fails, the
// tree afterwards is the old one, the user told once of the shortage, or it
// holds the file whole and nobody was told.
TEST_F(EnsembleFileTest, AReadShortOfMemoryGoesInWholeOrNotAtAll)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "the thread sanitizer's operator new cannot be made to fail";
    int fileModules = 0;
    int macroModules = 0;
    {
        TEnsembleFixture source;
        Build(*source.ensemble);
        TSModul* macro = source.ensemble->GetTopModule()->InsertModule(types::kMacro, 1, false);
        macro->InsertModule(types::kFader, 1, false);
        TSModul* nested = macro->InsertModule(types::kInstrument, 1, false);
        nested->InsertModule(types::kSawtooth, 1, false);
        WriteEnsembleFile(*source.ensemble, *Name("whole.ens"), false);
        WriteModuleFile(*macro, *Name("lead.mdl"));
        fileModules = ExpectWhole(*source.ensemble->GetTopModule());
        macroModules = ExpectWhole(*macro);
    }
    TEnsembleFixture open;
    TEnsemble& e = *open.ensemble;
    const auto ensembleFile = Name("whole.ens");
    const auto macroFile = Name("lead.mdl");

    TSModul* before = nullptr;
    bool loaded = false;
    SweepShortages(
        messages,
        [&] {
            before = e.GetTopModule();
            loaded = LoadEnsembleFile(e, *ensembleFile);
        },
        [&] {
            EXPECT_EQ(loaded, e.GetTopModule() != before);
            EXPECT_EQ(ExpectWhole(*e.GetTopModule()), loaded ? fileModules : ExpectWhole(*before));
            return loaded;
        });

    TSModul* top = e.GetTopModule();
    const int children = top->mNumChildren;
    const int modulesBefore = ExpectWhole(*top);
    TSModul* inserted = nullptr;
    SweepShortages(
        messages, [&] { RunUserEdit([&] { inserted = top->InsertModuleFromFile(*macroFile, 1, true); }); },
        [&] {
            EXPECT_EQ(top->mNumChildren, children + (inserted ? 1 : 0));
            EXPECT_EQ(ExpectWhole(*top), modulesBefore + (inserted ? macroModules : 0));
            if (!inserted)
                return false;
            top->DeleteModule(std::exchange(inserted, nullptr), true);
            return true;
        });
}

// The head check, which a plug-in host's thread runs before the UI thread reads
// a state, refuses only files the reader refuses, with the reader's message,
// and catches what goes wrong before the modules.
TEST_F(EnsembleFileTest, TheHeadCheckRefusesOnlyWhatTheReaderRefusesWithItsMessage)
{
    TEnsembleFixture source;
    Build(*source.ensemble);
    WriteEnsembleFile(*source.ensemble, *Name("good.ens"), false);
    const std::string good = Bytes("good.ens");
    constexpr size_t kHead = 700; // past the ensemble record and the top module's head
    ASSERT_GT(good.size(), kHead);
    std::vector<std::string> files{good};
    for (size_t length = 0; length < kHead; ++length)
        files.push_back(good.substr(0, length));
    for (size_t at = 0; at < kHead; ++at) {
        files.push_back(good);
        files.back()[at] = char(files.back()[at] ^ 0x5A);
    }
    TEnsembleFixture open;
    int checkRefused = 0;
    for (const std::string& bytes : files) {
        TScratchFolder::Put(folder / "state.ens", bytes);
        std::string refusal;
        try {
            CheckEnsembleFileHead(*Name("state.ens"));
        } catch (...) {
            refusal = CaughtErrorText().Std();
        }
        if (refusal.empty())
            continue;
        ++checkRefused;
        SCOPED_TRACE(testing::Message() << bytes.size() << " bytes: " << refusal);
        messages.shown.clear();
        EXPECT_FALSE(LoadEnsembleFile(*open.ensemble, *Name("state.ens")));
        ASSERT_FALSE(messages.Texts().empty());
        EXPECT_EQ(messages.Texts().back(), refusal);
    }
    TScratchFolder::Put(folder / "state.ens", good);
    EXPECT_NO_THROW(CheckEnsembleFileHead(*Name("state.ens")));
    // Every cut before the top module's head is refused, and most flips there.
    EXPECT_GT(checkRefused, 600);
}

// The refusal names the kind of file, never leaving a gap ("Not a valid  file !").
TEST_F(EnsembleFileTest, ARefusalNamesTheKindOfFile)
{
    TEnsembleFixture source;
    WriteEnsembleFile(*source.ensemble, *Name("good.ens"), false);
    const std::string good = Bytes("good.ens");
    std::string badSignature = good;
    badSignature[1] = 0x03;
    TEnsembleFixture open;
    for (const std::string& bytes : {good.substr(0, good.size() - 8), badSignature}) {
        messages.shown.clear();
        TScratchFolder::Put(folder / "bad.ens", bytes);
        EXPECT_FALSE(LoadEnsembleFile(*open.ensemble, *Name("bad.ens")));
        ASSERT_FALSE(messages.Texts().empty());
        for (const std::string& text : messages.Texts())
            EXPECT_EQ(text, "Not a valid ensemble file !");
    }
}

TEST_F(EnsembleFileTest, ARefusedFileLeavesTheLiveTableOfItsEmbeddedTablesPathAsItWas)
{
    const TStr path = MakeStr("/nowhere/shared.ovt");
    {
        TEnsembleFixture source;
        TableModule(*source.ensemble, path, 2.0f);
        Build(*source.ensemble); // records after the table's, so the cut below falls past it
        WriteEnsembleFile(*source.ensemble, *Name("good.ens"), false);
    }
    ASSERT_EQ(FindTableByPath(path), nullptr);
    const std::string good = Bytes("good.ens");
    TScratchFolder::Put(folder / "bad.ens", good.substr(0, good.size() - 8));

    TEnsembleFixture open;
    TRealArray* live = TableModule(*open.ensemble, path, 0.5f)->mpTable.load();
    EXPECT_FALSE(LoadEnsembleFile(*open.ensemble, *Name("bad.ens")));
    EXPECT_EQ(FindTableByPath(path), live);
    EXPECT_EQ(live->GetValue(2, 0, 0, true), 0.5f);
    EXPECT_EQ(live->GetUserCount(), 1);

    ASSERT_TRUE(LoadEnsembleFile(*open.ensemble, *Name("good.ens")));
    TRealArray* loaded = FindTableByPath(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetValue(2, 0, 0, true), 2.0f);
    EXPECT_EQ(loaded->GetUserCount(), 1);
    EXPECT_EQ(open.ensemble->GetTopModule()->GetChild(0)->mpTable.load(), loaded);
}

// Reading a table and a Sampler binds them, and binding asks the driver to
// choose their kernels again: a module read beside the playing ensemble must
// never reach the driver, which would list its block for the blocks to run
// after a refusal freed it.
TEST_F(EnsembleFileTest, ARefusedFileHandsTheDriverNoneOfItsModules)
{
    {
        TEnsembleFixture source;
        TSModul* top = source.ensemble->GetTopModule();
        TSModul* reader = top->InsertModule(types::kAudioTable, 1, false);
        auto* table = new TRealArray;
        table->Resize(4, 1);
        table->AttachTo(reader);
        table->AddUser(reader);
        TSModul* sampler = top->InsertModule(types::kSampler, 1, false);
        TSampleMapEntryRef entry;
        entry.sound.folder = MakeStr("/nowhere");
        entry.sound.name = MakeStr("piano.wav");
        sampler->mSounds.map.entries.push_back(entry);
        Build(*source.ensemble); // records after theirs, so the cut below falls past them
        WriteEnsembleFile(*source.ensemble, *Name("good.ens"), false);
    }
    const std::string good = Bytes("good.ens");
    TScratchFolder::Put(folder / "bad.ens", good.substr(0, good.size() - 8));

    TEnsembleFixture open;
    Build(*open.ensemble);
    open.driver->updated.clear();
    EXPECT_FALSE(LoadEnsembleFile(*open.ensemble, *Name("bad.ens")));
    EXPECT_TRUE(open.driver->updated.empty());
}

TEST_F(EnsembleFileTest, ARefusedFileChangesNoPictureTheOpenEnsembleShows)
{
    const TStr name = MakeStr("panel.tga");
    // A macro showing the picture of that name, whose one pixel is colour.
    auto pictureMacro = [&](TEnsemble& e, uint32_t colour) {
        TSModul* m = e.GetTopModule()->InsertModule(types::kMacro, 1, false);
        auto* picture = new TPicture{1, 1, {colour}};
        (new TSharedBmp(picture, name))->AddUser(m);
        m->mPanelPicture.Reset(picture);
        return picture;
    };
    {
        TEnsembleFixture source;
        pictureMacro(*source.ensemble, 0xFF0000FFu);
        Build(*source.ensemble); // records after the picture's, so the cut below falls past it
        WriteEnsembleFile(*source.ensemble, *Name("good.ens"), false);
    }
    const std::string good = Bytes("good.ens");
    TScratchFolder::Put(folder / "bad.ens", good.substr(0, good.size() - 8));

    TEnsembleFixture open;
    TPicture* shown = pictureMacro(*open.ensemble, 0xFFFF0000u);
    EXPECT_FALSE(LoadEnsembleFile(*open.ensemble, *Name("bad.ens")));
    EXPECT_EQ(shown->pixels, std::vector<uint32_t>{0xFFFF0000u});
    EXPECT_EQ(TSharedBmp::FindByImage(shown)->UserCount(), 1);

    // An accepted file brings its pixels; loading it over the same name keeps the picture.
    ASSERT_TRUE(LoadEnsembleFile(*open.ensemble, *Name("good.ens")));
    TPicture* loaded = open.ensemble->GetTopModule()->GetChild(0)->mPanelPicture.Get();
    EXPECT_EQ(loaded, shown);
    EXPECT_EQ(loaded->pixels, std::vector<uint32_t>{0xFF0000FFu});
}

TEST_F(EnsembleFileTest, AnUndoSnapshotKeepsTheModuleSerials)
{
    TEnsembleFixture first;
    Build(*first.ensemble);
    WriteEnsembleFile(*first.ensemble, *Name("snap.ens"), true);
    const std::string snapshot = Bytes("snap.ens");
    WriteEnsembleFile(*first.ensemble, *Name("plain.ens"), false);
    EXPECT_GT(snapshot.size(), Bytes("plain.ens").size());
}

TEST_F(EnsembleFileTest, UndoAndRedoOfAnInsertRestoreTheEnsembleFromItsSnapshots)
{
    ::setenv("XDG_STATE_HOME", folder.path.c_str(), 1);
    {
        TEnsembleFixture f;
        f.ensemble->SetUndoEnabled(true);
        f.ensemble->GetTopModule()->InsertModule(types::kSawtooth, 1, true);
        EXPECT_EQ(f.ensemble->GetTopModule()->mNumChildren, 1);
        EXPECT_EQ(f.ensemble->GetUndoText(), MakeStr("&Undo Insert Module\tCtrl+Z"));
        EXPECT_FALSE(f.ensemble->IsUnchanged());
        EXPECT_TRUE(std::filesystem::exists(folder / "quorvel/undo1.ens"));
        f.ensemble->Undo().Undo();
        EXPECT_EQ(f.ensemble->GetTopModule()->mNumChildren, 0);
        EXPECT_EQ(f.ensemble->GetRedoText(), MakeStr("&Redo Insert Module\tCtrl+Y"));
        f.ensemble->Undo().Redo();
        EXPECT_EQ(f.ensemble->GetTopModule()->mNumChildren, 1);
        EXPECT_EQ(f.ensemble->GetTopModule()->GetChild(0)->GetNumber(), types::kSawtooth.number);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "quorvel/undo1.ens")) << "snapshots go with the ensemble";
    ::unsetenv("XDG_STATE_HOME");
}

} // namespace
} // namespace qv

// The undo history: which edits make steps, the menu texts, the snapshot
// files and the restore offer after an abnormal end.
#include "base/file.h"
#include "base/filename.h"
#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/settings.h"
#include "base/tempfolder.h"
#include "model/ensemble/undo.h"
#include "model/files/ensfile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace qv {
namespace {

// Writes each snapshot as one byte, the number of snapshots written so far,
// and records what is opened.
class TUndoHostFake : public IUndoHost {
public:
    void WriteSnapshot(IFileName& name) override
    {
        if (failWrites)
            RaiseError(kCannotWriteId);
        if (ownerSilent)
            throw TOwnerSilentError(TMessage(MakeStr("The ensemble could not be written.")));
        EPtr<IFile> file(NewFile());
        file->Create(&name, 0);
        file->WriteInt8(++written);
        file->Close();
        if (shortHalfway)
            throw std::bad_alloc();
    }
    bool OpenSnapshot(IFileName& name) override
    {
        opened.push_back(name.GetName(1).Std());
        return true;
    }
    void SetUndoText(const TStr& text) override { undoText = text.Std(); }
    void SetRedoText(const TStr& text) override { redoText = text.Std(); }
    void SetUnchanged(bool on) override { unchanged = on; }

    static constexpr int kCannotWriteId = 20074;
    bool failWrites = false;
    bool ownerSilent = false; // the engine's owner made no copy to write
    bool shortHalfway = false; // memory runs out once the file is written
    int written = 0;
    std::vector<std::string> opened;
    std::string undoText;
    std::string redoText;
    bool unchanged = true;
};

class UndoTest : public ::testing::Test {
protected:
    UndoTest()
    {
        ::setenv("XDG_CONFIG_HOME", config.path.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
        ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
        RegistryOpen(MakeStr("Quorvel Undo Test"));
    }
    ~UndoTest() override
    {
        RegistryClose();
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_RUNTIME_DIR");
        ::unsetenv("XDG_STATE_HOME");
    }
    // The snapshot files in the private state folder.
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(PrivateStateFolder().Std()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // What the next start opens when the user takes the restore it offers.
    std::vector<std::string> OpenedByTheNextStart()
    {
        TUndoHostFake nextHost;
        TUndoHistory next(nextHost, true, 20);
        messages.answers.push_back(TButton::Yes);
        EXPECT_TRUE(next.OfferRestoreLastSession());
        return nextHost.opened;
    }

    // The byte a snapshot file holds: which write made it.
    static int ByteOf(const std::string& file)
    {
        std::ifstream in(PrivateStateFolder().Std() + "/" + file, std::ios::binary);
        return in.get();
    }

    TScratchFolder config;
    TScratchFolder runtime;
    TScratchFolder state;
    TUndoHostFake host;
    TMessageRecorder messages;
    int module = 0;
    TSModul* Module(int i) { return reinterpret_cast<TSModul*>(&module + i); }
};

TEST_F(UndoTest, DisabledUndoRecordsNothingButMarksTheEnsembleChanged)
{
    TUndoHistory history(host, false, 20);
    history.EditDone(13, nullptr, 0);
    history.WriteStateOnceSettled();
    history.WriteStateOnceSettled();
    EXPECT_EQ(history.StepCount(), 0);
    EXPECT_FALSE(host.unchanged);
    EXPECT_EQ(host.written, 0);
}

TEST_F(UndoTest, WithoutAStateFolderNothingIsRecordedAndItIsSaidOnce)
{
    TScratchFolder::Put(state / "file", "");
    ::setenv("XDG_STATE_HOME", (state / "file").c_str(), 1);
    const auto entries = [] { return std::distance(std::filesystem::directory_iterator("."), {}); };
    const auto before = entries();
    TUndoHistory history(host, true, 20);
    testing::internal::CaptureStderr();
    history.EditDone(13, nullptr, 0);
    history.EditDone(17, nullptr, 0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(history.StepCount(), 0);
    EXPECT_EQ(host.written, 0);
    EXPECT_FALSE(host.unchanged);
    EXPECT_FALSE(history.HasLastSessionFile());
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(entries(), before);
}

// Every undo kind with its menu name and whether it makes a step, written out
// as the history's kind table has them; 32 is the cleared pending step, and
// the values either side of the table name nothing and make no step.
struct TUndoKindRow {
    int kind;
    const char* name;
    bool makesStep;
};
constexpr TUndoKindRow kUndoKinds[] = {
    {-1, "", false},
    {0, "Change Sample Rate", true},
    {1, "Change Number of Voices", true},
    {2, "Change Max Unison Voices", true},
    {3, "Change Midi Channel", true},
    {4, "Change Properties", true},
    {5, "Move Window", false},
    {6, "Change Snapshot", true},
    {7, "Recall Snapshot", false},
    {8, "Open Panel", false},
    {9, "Close Panel", false},
    {10, "Lock Panel", false},
    {11, "Unlock Panel", false},
    {12, "Panel Always on Top", false},
    {13, "Insert Module", true},
    {14, "Move Module(s)", false},
    {15, "Paste Module(s)", true},
    {16, "Cut Module(s)", true},
    {17, "Delete Module(s)", true},
    {18, "Mute Module(s)", false},
    {19, "Unmute Module(s)", false},
    {20, "Set Module(s) Mono", false},
    {21, "Set Module(s) Poly", false},
    {22, "Solo Module", false},
    {23, "UnSolo Module", false},
    {24, "Create Wire", true},
    {25, "Delete Wire", true},
    {26, "Insert Control", true},
    {27, "Move Control(s)", false},
    {28, "Paste Control(s)", true},
    {29, "Cut Control(s)", true},
    {30, "Delete Control(s)", true},
    {31, "Change Control(s)", false},
    {32, "", false},
    {33, "", false},
};

TEST_F(UndoTest, OnlyTheStructuralKindsMakeSteps)
{
    TUndoHistory history(host, true, 40);
    int steps = 0;
    for (const TUndoKindRow& row : kUndoKinds) {
        history.EditDone(row.kind, nullptr, 0);
        steps += row.makesStep ? 1 : 0;
        EXPECT_EQ(history.StepCount(), steps) << row.kind;
        EXPECT_EQ(UndoKindName(row.kind).Std(), row.name) << row.kind;
    }
    EXPECT_EQ(steps, 16);
}

TEST_F(UndoTest, ADragOfOneControlRecordsOneStep)
{
    TUndoHistory history(host, true, 20);
    for (int i = 0; i < 5; ++i)
        history.RecordUndoNow(4, Module(0), 0);
    EXPECT_EQ(history.StepCount(), 1);
    history.RecordUndoNow(4, Module(1), 0);
    EXPECT_EQ(history.StepCount(), 2);
}

TEST_F(UndoTest, MenuTextsNameTheStepsToUndoAndRedo)
{
    TUndoHistory history(host, true, 20);
    history.UpdateUndoMenu();
    EXPECT_EQ(host.undoText, "&Undo\tCtrl+Z");
    EXPECT_EQ(host.redoText, "&Redo\tCtrl+Y");
    history.EditDone(24, nullptr, 0);
    history.EditDone(13, nullptr, 0);
    EXPECT_EQ(host.undoText, "&Undo Insert Module\tCtrl+Z");
    history.Undo();
    EXPECT_EQ(host.undoText, "&Undo Create Wire\tCtrl+Z");
    EXPECT_EQ(host.redoText, "&Redo Insert Module\tCtrl+Y");
}

TEST_F(UndoTest, UndoOpensTheStepsSnapshotAndRedoTheStateItReplaced)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    history.EditDone(17, nullptr, 0);
    history.Undo();
    history.Undo();
    EXPECT_FALSE(history.CanUndo());
    history.Redo();
    EXPECT_EQ(host.opened, (std::vector<std::string>{"undo2.ens", "undo1.ens", "undo-1.ens"}));
    EXPECT_TRUE(history.CanRedo());
}

TEST_F(UndoTest, AnUndoWhoseRedoStateCannotBeSavedChangesNothingAndSaysWhy)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    const std::string undoText = host.undoText;
    host.failWrites = true;
    history.Undo();
    EXPECT_TRUE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(host.undoText, undoText);
    EXPECT_TRUE(host.opened.empty());
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST_F(UndoTest, ANewStepDropsTheStepsThatWereUndone)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    history.EditDone(17, nullptr, 0);
    history.Undo();
    ASSERT_TRUE(history.CanRedo());
    history.EditDone(24, nullptr, 0);
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.StepCount(), 2);
    EXPECT_EQ(host.undoText, "&Undo Create Wire\tCtrl+Z");
}

// An edit whose step the engine's owner made no copy for could not be
// undone: under a guard that tells it is dropped, with the step it recorded
// before and however deep the guard, the history standing as it did and the
// user told once; outside any guard nothing can stop it, so it goes on
// without that step, the user told why.
TEST_F(UndoTest, AnEditWhoseStepTheOwnerRefusedIsDroppedWithItsSteps)
{
    struct TCase {
        const char* name;
        void (*run)(TUndoHistory& history, const std::function<void()>& edit);
        bool dropped;
        const char* told;
    };
    const TCase cases[] = {
        {"its own guard", [](TUndoHistory& h, const std::function<void()>& edit) { RunUndoableEdit(&h, edit); },
         true, "not made"},
        {"a command's guard around it",
         [](TUndoHistory& h, const std::function<void()>& edit) { RunUserEdit([&] { RunUndoableEdit(&h, edit); }); },
         true, "not made"},
        {"no guard", [](TUndoHistory&, const std::function<void()>& edit) { edit(); }, false, "could not be written"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TUndoHistory history(host, true, 20);
        history.EditDone(13, nullptr, 0);
        history.EditDone(17, nullptr, 0);
        history.MarkSaved();
        messages.shown.clear();
        bool changed = false;
        c.run(history, [&] {
            history.EditDone(24, nullptr, 0);
            host.ownerSilent = true;
            history.EditDone(25, nullptr, 0);
            changed = true;
        });
        host.ownerSilent = false;
        EXPECT_EQ(changed, !c.dropped);
        ASSERT_EQ(messages.Texts().size(), 1u);
        EXPECT_NE(messages.Texts()[0].find(c.told), std::string::npos) << messages.Texts()[0];
        if (c.dropped) {
            EXPECT_EQ(history.StepCount(), 2) << "a step of the dropped edit kept";
            EXPECT_EQ(host.undoText, "&Undo Delete Module(s)\tCtrl+Z");
            EXPECT_TRUE(host.unchanged);
        } else {
            EXPECT_EQ(history.StepCount(), 3);
            EXPECT_EQ(host.undoText, "&Undo Create Wire\tCtrl+Z");
            EXPECT_FALSE(host.unchanged);
        }
        EXPECT_EQ(history.PendingKind(), UndoKind::kNone);
    }
}

// The changed mark says whether the ensemble differs from its file, through
// edits, Undo and Redo. Script letters: e an edit that makes a step, m one
// that makes none (a module moved), l one whose step memory did not suffice
// for, u Undo, r Redo, s saved, x a new undo limit (the list is emptied).
TEST_F(UndoTest, TheChangedMarkSaysWhetherTheEnsembleDiffersFromItsFile)
{
    struct TCase {
        const char* script;
        bool unchanged;
        int limit = 20;
    };
    const TCase cases[] = {
        {"eeeu", false},
        {"eeeuuu", true},         // back where it was loaded
        {"eeeuuur", false},
        {"eseeuu", true},         // back where it was saved
        {"esu", false},
        {"esur", true},
        {"emu", true},            // the move came after the step's state
        {"meu", false},           // the move is in the step's state
        {"esm", false},
        {"esmeu", false},         // the saved state is gone with the move
        {"esueu", false},         // the step back to it was dropped
        {"eseeuu", true, 2},      // the oldest step went, the saved state stays in reach
        {"eeeuu", false, 2},      // the loaded state went with the oldest step
        {"esxeu", true},
        {"exeu", false},
        {"esl", false},
        {"eselu", true},          // the lost step's edit is undone with the one before
    };
    for (const TCase& c : cases) {
        TUndoHostFake fake;
        TUndoHistory history(fake, true, c.limit);
        history.ResetUndoHistory();
        for (const char* op = c.script; *op; ++op) {
            switch (*op) {
            case 'e': history.EditDone(13, nullptr, 0); break;
            case 'm': history.EditDone(14, nullptr, 0); break;
            case 'l':
                fake.shortHalfway = true;
                history.EditDone(13, nullptr, 0);
                fake.shortHalfway = false;
                break;
            case 'u': history.Undo(); break;
            case 'r': history.Redo(); break;
            case 's': history.MarkSaved(); break;
            case 'x': history.SetMaxUndo(history.GetMaxUndo() + 1); break;
            }
        }
        EXPECT_EQ(fake.unchanged, c.unchanged) << c.script << " with room for " << c.limit;
    }
}

// Memory that runs out while a step's snapshot is written costs that step
// alone, unsaid: the steps before stay whole, at the limit too (the lost
// snapshot wrote over none of theirs), and the next edit adds to them.
TEST_F(UndoTest, AnEditWhoseStepRanShortKeepsTheHistoryAndTheNextEditAddsToIt)
{
    TUndoHistory history(host, true, 2);
    history.EditDone(13, nullptr, 0);
    history.EditDone(17, nullptr, 0);
    host.shortHalfway = true;
    history.EditDone(24, nullptr, 0);
    host.shortHalfway = false;
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(history.StepCount(), 2);
    EXPECT_EQ(host.undoText, "&Undo Delete Module(s)\tCtrl+Z");
    EXPECT_EQ(ByteOf("undo1.ens"), 1);

    history.EditDone(25, nullptr, 0);
    EXPECT_EQ(history.StepCount(), 2);
    EXPECT_EQ(OpenedByTheNextStart(), std::vector<std::string>{"undo3.ens"}) << "the newest step";
    history.Undo();
    history.Undo();
    EXPECT_EQ(host.opened, (std::vector<std::string>{"undo3.ens", "undo2.ens"}));
    EXPECT_EQ(ByteOf("undo3.ens"), 4) << "the state the lost step's edit left";
    EXPECT_EQ(ByteOf("undo2.ens"), 2);
}

// An edit that did not go through takes back its step, and with it the
// oldest step it pushed beyond the limit comes back, its snapshot whole; one
// that an edit which went through pushed out stays out.
TEST_F(UndoTest, AnEditTakenBackAtTheLimitKeepsEveryStep)
{
    TUndoHistory history(host, true, 2);
    history.EditDone(13, nullptr, 0);
    history.EditDone(17, nullptr, 0);
    history.EditDone(24, nullptr, 0);
    history.TakeBackSince(history.Mark()); // taken back before it recorded a step
    EXPECT_EQ(history.StepCount(), 2);

    const TUndoHistory::TMark mark = history.Mark();
    history.EditDone(25, nullptr, 0);
    history.TakeBackSince(mark);
    EXPECT_EQ(history.StepCount(), 2);
    EXPECT_EQ(host.undoText, "&Undo Create Wire\tCtrl+Z");
    history.Undo();
    history.Undo();
    EXPECT_EQ(host.opened, (std::vector<std::string>{"undo3.ens", "undo2.ens"}));
    EXPECT_EQ(ByteOf("undo3.ens"), 3);
    EXPECT_EQ(ByteOf("undo2.ens"), 2);
}

TEST_F(UndoTest, ChangingTheLimitEmptiesTheListAndTheSameLimitKeepsIt)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    history.SetMaxUndo(20);
    EXPECT_EQ(history.StepCount(), 1);
    history.SetMaxUndo(10);
    EXPECT_EQ(history.StepCount(), 0);
}

TEST_F(UndoTest, SnapshotsStayPrivateAndANormalEndLeavesNoRestoreOffer)
{
    {
        TUndoHistory history(host, true, 2);
        for (int i = 0; i < 3; ++i)
            history.EditDone(13, nullptr, 0);
        history.Undo();
        EXPECT_EQ(Files(), (std::vector<std::string>{"undo-3.ens", "undo1.ens", "undo2.ens", "undo3.ens"}));
        EXPECT_EQ(history.StepCount(), 2);
        EXPECT_TRUE(history.HasLastSessionFile());
    }
    EXPECT_TRUE(Files().empty());
    TUndoHistory next(host, true, 2);
    EXPECT_FALSE(next.HasLastSessionFile());
    EXPECT_FALSE(next.OfferRestoreLastSession());
}

// The restore offer is for a power loss too: the snapshots live where a
// reboot leaves them, in a folder closed to others.
TEST_F(UndoTest, SnapshotsLiveInThePrivateStateFolderThatSurvivesAReboot)
{
    TScratchFolder home;
    const char* oldHome = ::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.path.c_str(), 1);
    for (bool fromXdg : {true, false}) {
        SCOPED_TRACE(fromXdg);
        if (!fromXdg)
            ::unsetenv("XDG_STATE_HOME");
        const std::string folder = (fromXdg ? state.path : home.path + "/.local/state") + "/quorvel";
        TUndoHistory history(host, true, 20);
        history.EditDone(13, nullptr, 0);
        EXPECT_TRUE(std::filesystem::exists(folder + "/undo1.ens"));
        EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
        EXPECT_TRUE(std::filesystem::is_empty(runtime.path));
    }
    ::setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(UndoTest, AfterAnAbnormalEndTheLastSnapshotIsOfferedAndOpened)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    TUndoHostFake nextHost;
    TUndoHistory next(nextHost, true, 20);
    messages.answers.push_back(TButton::Yes);
    EXPECT_TRUE(next.OfferRestoreLastSession());
    EXPECT_EQ(nextHost.opened, std::vector<std::string>{"undo1.ens"});
    EXPECT_FALSE(nextHost.unchanged);
}

// A step holds the state before its edit; the state after the newest edit is
// written once edits settle (a timer pass without a report), once for a whole
// drag, and that is what the next start offers.
TEST_F(UndoTest, AfterAnAbnormalEndTheStateAfterTheNewestEditIsOffered)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    history.WriteStateOnceSettled();
    EXPECT_EQ(host.written, 1) << "the pass that saw the edit waits";
    history.WriteStateOnceSettled();
    history.WriteStateOnceSettled();
    EXPECT_EQ(host.written, 2) << "one write once settled, none while nothing changes";
    for (int move = 0; move < 5; ++move) {
        history.RecordUndoNow(UndoKind::kControlChange, Module(0), 0);
        history.WriteStateOnceSettled();
    }
    EXPECT_EQ(host.written, 2) << "nothing written while the drag goes on";
    history.WriteStateOnceSettled();
    EXPECT_EQ(host.written, 3);
    EXPECT_EQ(OpenedByTheNextStart(), std::vector<std::string>{"undo0.ens"});
}

// The next start reports edits before it offers the restore (a new
// ensemble, while its first questions stand): the state it offers is not
// written over until the offer was made.
TEST_F(UndoTest, TheStateAnAbnormalEndLeftStaysWholeUntilItsRestoreWasOffered)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    history.WriteStateOnceSettled();
    history.WriteStateOnceSettled();
    ASSERT_EQ(host.written, 2);
    TUndoHostFake nextHost;
    nextHost.written = 100;
    TUndoHistory next(nextHost, true, 20);
    next.ResetUndoHistory();
    next.WriteStateOnceSettled();
    next.WriteStateOnceSettled();
    EXPECT_EQ(nextHost.written, 100);
    messages.answers.push_back(TButton::Yes);
    EXPECT_TRUE(next.OfferRestoreLastSession());
    EXPECT_EQ(nextHost.opened, std::vector<std::string>{"undo0.ens"});
    std::ifstream restored(PrivateStateFolder().Std() + "/undo0.ens", std::ios::binary);
    EXPECT_EQ(restored.get(), 2) << "the state the first left";
    next.WriteStateOnceSettled();
    EXPECT_EQ(nextHost.written, 101) << "written once the offer was made";
}

// A state that cannot be written leaves the restore to the newest step, not
// to an older state written before it.
TEST_F(UndoTest, AStateThatCannotBeWrittenLeavesTheRestoreToTheNewestStep)
{
    TUndoHistory history(host, true, 20);
    history.EditDone(13, nullptr, 0);
    history.WriteStateOnceSettled();
    history.WriteStateOnceSettled();
    history.EditDone(17, nullptr, 0);
    host.failWrites = true;
    history.WriteStateOnceSettled();
    testing::internal::CaptureStderr();
    history.WriteStateOnceSettled();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("restore after a crash"), std::string::npos);
    EXPECT_EQ(OpenedByTheNextStart(), std::vector<std::string>{"undo2.ens"});
}

// Two programs at once: the second (started while the first holds the
// settings) keeps its snapshots in a folder of its own and leaves the first's
// newest number alone, so the first's snapshots stay whole and are offered
// after its abnormal end.
TEST_F(UndoTest, ARunBesideAnotherKeepsItsSnapshotsApartAndTheOthersOfferWhole)
{
    HoldSettingsForThisRun();
    TUndoHistory first(host, true, 20);
    first.EditDone(13, nullptr, 0);
    first.EditDone(13, nullptr, 0);
    {
        // The first program's hold on the settings, as its own process has it.
        const std::string lock = SettingsFilePath(MakeStr("Quorvel Undo Test")).Std() + ".lock";
        const int held = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_SH), 0);
        TUndoHostFake secondHost;
        secondHost.written = 100;
        {
            TUndoHistory second(secondHost, true, 20);
            for (int i = 0; i < 3; ++i)
                second.EditDone(13, nullptr, 0);
            EXPECT_EQ(secondHost.written, 103);
            EXPECT_FALSE(second.HasLastSessionFile()) << "a run beside another offers nothing";
        }
        ::close(held);
    }
    EXPECT_EQ(Files(), (std::vector<std::string>{"undo1.ens", "undo2.ens"})) << "the second left nothing behind";
    EXPECT_EQ(ByteOf("undo1.ens"), 1);
    EXPECT_EQ(ByteOf("undo2.ens"), 2);

    // Were the first to end abnormally now, the next start would offer its
    // newest snapshot.
    TUndoHostFake nextHost;
    TUndoHistory next(nextHost, true, 20);
    messages.answers.push_back(TButton::Yes);
    EXPECT_TRUE(next.OfferRestoreLastSession());
    EXPECT_EQ(nextHost.opened, std::vector<std::string>{"undo2.ens"});
}

} // namespace
} // namespace qv

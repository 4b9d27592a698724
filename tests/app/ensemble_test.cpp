// Opening, saving and replacing ensembles through the application core.
#include "appfixture.h"
#include "base/scripteddialogs.h"
#include "frame/screenshot.h"
#include "base/stringtable.h"
#include "base/tempfolder.h"
#include "base/wndproperty.h"
#include "devices/drivers.h"
#include "model/catalogue/catalogue.h"
#include "model/files/ensfile.h"

#include <QtWidgets/QWidget>

#include <fstream>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::test {
namespace {

// Looks at the direct children of top and does not descend into them, so a module nested deeper is
// not found.
bool HasModule(TSModul& top, TModuleType type)
{
    for (int i = 0; i < top.mNumChildren; ++i)
        if (top.GetChild(i)->IsType(type))
            return true;
    return false;
}

// An empty path stands for a start without a file on the command line. The new ensemble already
// bears the name Untitled.ens, which also goes into the setting for the last ensemble.
TEST_F(TAppTest, WithoutAFileTheDefaultEnsembleStartsAt33075HzWithAudioOut)
{
    app->Start(TStr());
    EXPECT_EQ(Title(), "Quorvel - Untitled.ens");
    EXPECT_EQ(app->Ensemble().GetStoredSampleRate(), 33075);
    EXPECT_TRUE(HasModule(Top(), types::kAudioOut));
    // Audio input depends on the machine, so the test compares two answers instead of demanding
    // the module: it must be there exactly when there are channels to feed it.
    EXPECT_EQ(HasModule(Top(), types::kAudioIn), MaxAudioChannelCount() > 0);
    for (int i = 0; i < Top().mNumChildren; ++i)
        EXPECT_FALSE(Top().GetChild(i)->IsSelected()) << "a first drag would move " << Top().GetChild(i)->mName.Std();
    EXPECT_EQ(RegistryReadStrId(kSettingLastEnsPath, TStr()).Std(), "Untitled.ens");
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "app-main-window"));
}

TEST_F(TAppTest, ASavedEnsembleOpensFromTheCommandLineUnderItsName)
{
    app->Start(TStr());
    EPtr<IFileName> file = File("song.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    // Only the file itself: the writing beside it was renamed into place.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);

    // The first program must be gone before the second is made. Assigning alone would build the
    // new one while the old one still lived, both on the same scheduler and screen.
    app.reset();
    app = std::make_unique<TQuorvel>(scheduler, screen);
    // Drops what the first session reported, so that the loop below judges the messages of the
    // second start.
    messages.shown.clear();
    app->Start(file->GetPath());
    // The title and the setting follow the load at the next tick.
    scheduler.Tick();
    EXPECT_EQ(Title(), "Quorvel - song.ens");
    EXPECT_TRUE(HasModule(Top(), types::kAudioOut));
    EXPECT_EQ(RegistryReadStrId(kSettingLastEnsPath, TStr()), file->GetPath());
    // Only the driver without audio says that it plays nothing.
    for (const std::string& text : messages.Texts())
        EXPECT_EQ(text.find("Error"), std::string::npos) << text;
    app->Frame().show();
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "app-open-ensemble"));
}

// A name another system or the user gave in upper case is the file's name:
// it opens from the command line, saves over itself, saves as another such
// name and is listed as it is.
TEST_F(TAppTest, AnEnsembleNamedInUpperCaseOpensFromTheCommandLineAndSavesUnderItsName)
{
    namespace fs = std::filesystem;
    app->Start(TStr());
    EPtr<IFileName> written = File("written.ens");
    ASSERT_TRUE(app->WriteEnsemble(*written));
    const fs::path song = folder / "SONG.ENS";
    // Renaming outside the program gives an upper-case name that its own saving had no part in.
    fs::rename(written->GetPath().Std(), song);
    struct stat before {};
    ASSERT_EQ(::stat(song.c_str(), &before), 0);

    app.reset();
    app = std::make_unique<TQuorvel>(scheduler, screen);
    app->Start(MakeStr(song.c_str()));
    scheduler.Tick();
    EXPECT_EQ(Title(), "Quorvel - SONG.ENS");
    EXPECT_EQ(RegistryReadStrId(kSettingLastEnsPath, TStr()).Std(), song.string());
    // The second start must list the file once and in its own spelling; a lower-case twin would
    // raise the count or change the path.
    ASSERT_EQ(app->RecentFiles().Count(), 1);
    EXPECT_EQ(app->RecentFiles().GetFile(0)->GetPath().Std(), song.string());

    ASSERT_TRUE(app->SaveEnsemble());
    struct stat after {};
    ASSERT_EQ(::stat(song.c_str(), &after), 0);
    // A file written beside the old one exists together with it until the rename, so the two
    // cannot share an inode. An equal number would mean the old file was overwritten in place.
    EXPECT_NE(after.st_ino, before.st_ino) << "written anew and renamed into place";

    TScriptedFileDialogs dialogs;
    dialogs.answers = {(folder / "X.ENS").string()};
    ASSERT_TRUE(app->SaveEnsembleAs());
    scheduler.Tick();
    EXPECT_EQ(Title(), "Quorvel - X.ENS");
    EXPECT_EQ(app->RecentFiles().GetFile(0)->GetPath().Std(), (folder / "X.ENS").string());
    // The whole folder is compared, which also catches a temporary file left behind or a second
    // copy under another spelling or ending.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"SONG.ENS", "X.ENS"}));
}

// Whatever the damage, loading must fail before the open ensemble is touched: the same top module,
// title and setting remain, and the user sees one message, not one for each level of reading that
// failed.
TEST_F(TAppTest, ADamagedFileIsReportedOnceAndTheOpenEnsembleKept)
{
    app->Start(TStr());
    EPtr<IFileName> whole = File("whole.ens");
    ASSERT_TRUE(app->WriteEnsemble(*whole));
    std::ifstream in(whole->GetPath().Std(), std::ios::binary);
    const std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string scrambled = saved;
    // The first third stays whole so that reading gets well past the signature before it meets bad
    // bytes. With 300 bytes saved, the bytes at 100, 107, 114 and so on up to 296 become 0xff.
    for (size_t i = saved.size() / 3; i < saved.size(); i += 7)
        scrambled[i] = char(0xff);
    const struct {
        const char* name;
        std::string bytes;
    } damaged[] = {
        {"text", "not an ensemble at all"},
        {"empty", ""},
        {"signature only", saved.substr(0, 5)},
        {"cut in half", saved.substr(0, saved.size() / 2)},
        {"scrambled tree", scrambled},
    };
    TSModul* before = &Top();
    for (const auto& file : damaged) {
        EPtr<IFileName> name = File("damaged.ens");
        // The stream is a temporary and closes at the end of this statement, so the bytes are on
        // disk before OpenFile reads them.
        std::ofstream(name->GetPath().Std(), std::ios::binary | std::ios::trunc) << file.bytes;
        messages.shown.clear();
        EXPECT_FALSE(app->OpenFile(*name)) << file.name;
        ASSERT_EQ(messages.shown.size(), 1u) << file.name << ": " << ::testing::PrintToString(messages.Texts());
        // rfind with position 0 can match only at the start, so a result of 0 means that the
        // message begins with this text. What follows the colon is left open, as the reason
        // differs with the damage.
        EXPECT_EQ(messages.Texts().back().rfind("Error while reading file " + name->GetPath().Std() + ":", 0), 0u)
            << messages.Texts().back();
        EXPECT_EQ(&Top(), before) << file.name;
        EXPECT_EQ(Title(), "Quorvel - Untitled.ens");
        EXPECT_EQ(RegistryReadStrId(kSettingLastEnsPath, TStr()).Std(), "Untitled.ens");
    }
}

TEST_F(TAppTest, AFileOfAnotherKindChosenInTheOpenDialogIsReportedOnce)
{
    app->Start(TStr());
    TSModul* before = &Top();
    for (const char* other : {"notes.txt", "take.wav", "no-extension"}) {
        EPtr<IFileName> name = File(other);
        std::ofstream(name->GetPath().Std()) << "something else";
        // Made anew for each name, so the request count below starts from zero and shows that the
        // user was asked once.
        TScriptedFileDialogs dialogs;
        dialogs.answers = {name->GetPath().Std()};
        messages.shown.clear();
        app->AskAndOpen();
        ASSERT_EQ(dialogs.requests.size(), 1u);
        EXPECT_STREQ(dialogs.requests[0].filters.front().description, "Ensembles (*.ens)");
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Sorry, this is an unknown file format !"}) << other;
        EXPECT_EQ(&Top(), before) << other;
    }
}

TEST_F(TAppTest, AChangedEnsembleAsksToBeSavedBeforeItIsReplaced)
{
    app->Start(TStr());
    EPtr<IFileName> file = File("first.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    TSModul* before = &Top();

    MarkChanged();
    messages.shown.clear();
    // Cancel must stop the opening before anything is replaced: OpenFile returns false and the top
    // module is still the same object.
    messages.answers = {TButton::Cancel};
    EXPECT_FALSE(app->OpenFile(*file));
    EXPECT_EQ(&Top(), before);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, kBoxYesNoCancel);

    // No drops the changes and goes on. The top module is then another object, and the ensemble
    // read from the file counts as unchanged.
    messages.answers = {TButton::No};
    EXPECT_TRUE(app->OpenFile(*file));
    EXPECT_NE(&Top(), before);
    EXPECT_FALSE(app->IsEnsembleChanged());
}

// The star must follow the state at once: the test itself lets no scheduler tick pass between a
// change or a save and the look at the title.
TEST_F(TAppTest, TheTitleMarksUnsavedChangesUntilTheEnsembleIsSaved)
{
    app->Start(TStr());
    EXPECT_EQ(Title(), "Quorvel - Untitled.ens");
    MarkChanged();
    EXPECT_EQ(Title(), "Quorvel - Untitled.ens*");
    TScriptedFileDialogs dialogs;
    dialogs.answers = {File("song.ens")->GetPath().Std()};
    ASSERT_TRUE(app->SaveEnsembleAs());
    EXPECT_EQ(Title(), "Quorvel - song.ens");
    MarkChanged();
    EXPECT_EQ(Title(), "Quorvel - song.ens*");
    ASSERT_TRUE(app->SaveEnsemble());
    EXPECT_EQ(Title(), "Quorvel - song.ens");
}

TEST_F(TAppTest, ClosingTheMainWindowWithChangesCanBeCancelled)
{
    app->Start(TStr());
    // The guard is an event filter on the window, so it sees the close event first and can refuse
    // it; close() then returns false and the window stays visible.
    app->Frame().installEventFilter(&app->CloseGuard());
    MarkChanged();
    messages.answers = {TButton::Cancel};
    EXPECT_FALSE(app->Frame().close());
    EXPECT_TRUE(app->Frame().isVisible());
    messages.answers = {TButton::No};
    EXPECT_TRUE(app->Frame().close());
}


TEST_F(TAppTest, TheSampleRateItemsReadTheRatesOfTheirFactorsAtThePortsRate)
{
    app->Ensemble().PortSampleRate().Set(48000.0f, nullptr);
    // The six items stand for the factors 0.5, 0.75, 1, 1.5, 2 and 3; at 48000 Hz the second reads
    // 48000 * 0.75 = 36000.
    const char* expected[] = {"24000 Hz", "36000 Hz", "48000 Hz", "72000 Hz", "96000 Hz", "144000 Hz"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(app->MenuItemText(1160 + i).Std(), expected[i]);
}


// Acts out a crash by hand: a snapshot is written under the undo history's own name for number 3,
// the program is ended, and the setting is then made to name snapshot 3 as if the session had
// never finished.
TEST_F(TAppTest, AfterAnAbnormalEndTheLastSessionIsOfferedAndRestoredUnderItsName)
{
    app->Start(TStr());
    EPtr<IFileName> file = File("live.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    ASSERT_TRUE(app->OpenFile(*file));
    scheduler.Tick();
    std::string before = Title();
    EPtr<IFileName> snapshot(NewFileName());
    snapshot->CopyFrom(app->Ensemble().Undo().SnapshotName(3));
    // The undo history writes its snapshots with the module serials.
    WriteEnsembleFile(app->Ensemble(), *snapshot, true);

    app.reset();
    // What the undo history leaves of a session that never ended.
    RegistryWriteInt(MakeStr(FindResString(kSettingUndoNo)), 3);
    app = std::make_unique<TQuorvel>(scheduler, screen);
    messages.shown.clear();
    messages.answers = {TButton::Yes};
    app->Start(TStr());
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_EQ(messages.Texts()[0].rfind("The application did not terminate correctly last time.", 0), 0u);
    // The restored session takes the name of the file it came from, not that of the snapshot, and
    // is marked as changed because the file on disk lacks its changes.
    EXPECT_EQ(Title(), before + "*") << "under its name, its changes not saved";
    EXPECT_EQ(messages.shown.size(), 1u) << messages.Texts().back();
    EXPECT_TRUE(HasModule(Top(), types::kAudioOut));
    EXPECT_TRUE(app->IsEnsembleChanged());
    app->Ensemble().Undo().ResetUndoHistory();
}


// The marks a running program keeps in the settings (its audio runs, its
// newest undo snapshot) are no abnormal end for a second start beside it:
// that start asks nothing. Once the first has gone, the next start asks.
TEST_F(TAppTest, AStartBesideARunningProgramAsksNeitherAboutItsAudioNorItsSession)
{
    HoldSettingsForThisRun(); // as the program does at its start
    app->Start(TStr());
    EPtr<IFileName> snapshot(NewFileName());
    snapshot->CopyFrom(app->Ensemble().Undo().SnapshotName(3));
    WriteEnsembleFile(app->Ensemble(), *snapshot, true);
    app.reset();
    // The first program, running: its lock on the settings and its marks.
    const std::string lock = SettingsFilePath(MakeStr("Quorvel Frame Test")).Std() + ".lock";
    const int first = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(first, 0);
    // An flock lock belongs to the open file, not to the process, so this descriptor can play
    // another program within the same test. Closing it releases the lock, which stands for the
    // first program's end.
    ASSERT_EQ(::flock(first, LOCK_SH), 0);
    // One whole start and end of a second program, returning what it asked. Both marks are written
    // anew each time, so the second call does not depend on what the first left in the settings.
    // Two answers are ready, one for each question that may come.
    const auto startBeside = [&] {
        RegistryWriteInt(MakeStr(FindResString(kSettingUndoNo)), 3);
        RegistryWriteStrId(kSettingAudioRunning, MakeStr("Yes"));
        messages.shown.clear();
        messages.answers = {TButton::No, TButton::No};
        app = std::make_unique<TQuorvel>(scheduler, screen);
        app->Start(TStr());
        const std::vector<std::string> asked = messages.Texts();
        app.reset();
        return asked;
    };
    EXPECT_EQ(startBeside(), std::vector<std::string>{});
    ::close(first);
    // With the lock gone the same two marks count as an abnormal end, and each brings its own
    // question: one for the audio, one for the session.
    EXPECT_EQ(startBeside().size(), 2u) << "after the first program ended";
}

TEST_F(TAppTest, AFatalErrorSavesTheEnsembleAsACrashFileInThePrivateTemporaryFolder)
{
    app->Start(TStr());
    EPtr<IFileName> file = File("live.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    ASSERT_TRUE(app->OpenFile(*file));
    messages.shown.clear();
    TStr crash = app->OnFatalException();
    EXPECT_TRUE(IsInPrivateTempFolder(crash));
    EXPECT_EQ(std::filesystem::path(crash.Std()).filename(), "CRASH_live.ens");
    ASSERT_EQ(messages.shown.size(), 1u);
    // The one message must name the full path, since that is how the user finds the crash file.
    EXPECT_NE(messages.Texts()[0].find(crash.Std()), std::string::npos);
    EPtr<IFileName> saved(NewFileName());
    saved->SetPath(crash);
    // The crash file has to be a complete ensemble that opens in the ordinary way, not a mere
    // dump.
    EXPECT_TRUE(app->OpenFile(*saved));
    EXPECT_TRUE(HasModule(Top(), types::kAudioOut));
    // The crash file is meant to outlast the error, so the test has to remove it itself.
    std::filesystem::remove(crash.Std());
}


TEST_F(TAppTest, AMainWindowLayoutRoundTrips)
{
    TWindowPlacement placement = app->Frame().CurrentPlacement();
    placement.showCommand = kShowNormal;
    placement.normal = {100, 80, 900, 700};
    app->Frame().ApplyPlacement(placement);
    app->StoreWindowLayout(3, 1);
    // The stored record splits the placement: the position holds 100, 80 and the rectangle starts
    // at 0, 0 with the size 900 by 700 unchanged.
    const TWndProperty& record = app->Ensemble().MainWindowPlacement(3);
    EXPECT_TRUE(record.GetPosition().Equal({100, 80}));
    EXPECT_TRUE(record.GetRect().Equal({0, 0, 900, 700}));

    // Moves the window away first, so that finding the old placement afterwards can come only from
    // SelectLayout.
    placement.normal = {10, 10, 500, 400};
    app->Frame().ApplyPlacement(placement);
    app->SelectLayout(3);
    EXPECT_TRUE(app->Frame().CurrentPlacement().normal.Equal({100, 80, 900, 700}));
    // Selecting layout 3 also copies its placement into slot 0.
    EXPECT_TRUE(app->Ensemble().MainWindowPlacement(0).GetPosition().Equal({100, 80}));
}

} // namespace
} // namespace qv::test

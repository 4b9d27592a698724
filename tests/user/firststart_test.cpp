// The program as a new user meets it: started offscreen in a fresh home with
// fresh XDG folders and an empty current folder, against a dummy JACK server
// of the test's own, or without any sound device at all.
#include "app/appfixture.h"
#include "app/libraryfiles.h"
#include "devices/jackpeer.h"
#include "devices/jackserver.h"
#include "devices/synth.h"
#include "frame/menu.h"
#include "frame/screenshot.h"
#include "structure/structwnd.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStatusBar>

#include <algorithm>

#include <csignal>
#include <fstream>
#include <iterator>
#include <sstream>

namespace qv::test {
namespace {

namespace fs = std::filesystem;

class FirstStart : public TAppTest {
protected:
    FirstStart()
    {
        for (const char* leaf : {"home", "config", "data", "state", "tmp", "current"})
            fs::create_directories(Fresh(leaf));
    }
    ~FirstStart() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(5000);
        }
    }

    fs::path Fresh(const char* leaf) const { return folder / "user" / leaf; }

    // Starts the program as a user does, offscreen; answers the line it
    // printed once it had started ("" when it did not).
    std::string Start(const QStringList& arguments, const QProcessEnvironment& extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const std::pair<const char*, const char*> folders[] = {{"HOME", "home"},
                                                               {"XDG_CONFIG_HOME", "config"},
                                                               {"XDG_DATA_HOME", "data"},
                                                               {"XDG_STATE_HOME", "state"},
                                                               {"TMPDIR", "tmp"}};
        for (const auto& [name, leaf] : folders)
            env.insert(QString::fromUtf8(name), QString::fromStdString(Fresh(leaf).string()));
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        env.insert(extra);
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QString::fromStdString(Fresh("current").string()));
        program.start(QStringLiteral(QV_PROGRAM), arguments);
        if (!program.waitForStarted(5000) || !program.waitForReadyRead(20000))
            return {};
        return program.readAllStandardOutput().toStdString();
    }

    // Ends the program through its Exit command; answers its error output.
    std::string Quit()
    {
        ::kill(pid_t(program.processId()), SIGTERM);
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitCode(), 0);
        return Said();
    }
    // The program's error output so far.
    const std::string& Said()
    {
        program.waitForReadyRead(10);
        errors += program.readAllStandardError().toStdString();
        return errors;
    }

    // The program's settings before its start, as an earlier session left them.
    void StoreSetting(int id, const char* value)
    {
        const std::string own = std::getenv("XDG_CONFIG_HOME");
        ::setenv("XDG_CONFIG_HOME", Fresh("config").c_str(), 1);
        RegistryOpen(MakeStr("Quorvel 3.0"));
        RegistryWriteStrId(id, MakeStr(value));
        ::setenv("XDG_CONFIG_HOME", own.c_str(), 1);
        RegistryOpen(MakeStr("Quorvel Frame Test"));
    }

    void ExpectFoldersOfItsOwn()
    {
        for (const char* leaf : {"Ensembles", "Instruments", "Macros", "Audio", "Tables", "Images"})
            EXPECT_TRUE(fs::is_directory(Fresh("data") / "Quorvel" / leaf)) << leaf;
        for (const char* file : {"Macros/Empty Macro.mdl", "Instruments/Empty Instrument.ism"})
            EXPECT_TRUE(fs::is_regular_file(Fresh("data") / "Quorvel" / file)) << file;
        EXPECT_TRUE(fs::is_empty(Fresh("current"))) << "nothing is written to the current folder";
    }

    QProcess program;
    std::string errors;
};

int Lines(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        count += line.rfind(start, 0) == 0;
    return count;
}

// The program's ports are there and wired a moment before its audio runs
// (longer on a loaded machine), and a note played in that moment goes
// unheard: the peer plays the note again, three times at most.
bool PlaysANote(TPeer& peer)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        const size_t on = peer.Play(0x90, 69, 100, 0);
        const bool heard = peer.WaitForSound(0, on, TPeer::kRate, 0.1f);
        peer.Play(0x80, 69, 0, 0);
        if (heard)
            return true;
    }
    return false;
}

// What tells a program that went silent from a peer the server stopped serving.
std::string PeerState(const TPeer& peer)
{
    return "the peer's frames: " + std::to_string(peer.Frames()) + (peer.ShutOut() ? ", shut out by the server" : "");
}

// The user's own wiring of the peer: its MIDI into the program, the
// program's first output into the peer.
void WirePeer(TPeer& peer)
{
    jack_connect(peer.Handle(), "peer:midi_out", "Quorvel:midi_in");
    jack_connect(peer.Handle(), "Quorvel:out_1", "peer:in_1");
}

TEST_F(FirstStart, WithAJackServerItPlaysThroughJackAndFollowsTheServerWhenItComesBack)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    app->Start(TStr());
    BuildSynth(app->Ensemble());
    EPtr<IFileName> file = File("synth.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    auto server = std::make_unique<TDummyJackServer>();
    ASSERT_TRUE(server->Ready());

    const std::string started = Start({QString::fromStdString(file->GetPath().Std())});
    EXPECT_NE(started.find("Quorvel started: synth.ens on JACK"), std::string::npos) << started;
    auto peer = std::make_unique<TPeer>();
    ASSERT_TRUE(peer->IsOpen());
    // The program looks for a lost server once a second, and attaching again takes several calls to a
    // server just started, which a busy machine answers slowly.
    const auto connected = [&](const char* port, const char* to) {
        return WaitFor([&] { return IsConnected(peer->Handle(), port, to); }, std::chrono::seconds(20));
    };
    EXPECT_TRUE(connected("Quorvel:out_1", "system:playback_1"));
    EXPECT_TRUE(connected("Quorvel:out_2", "system:playback_2"));
    WirePeer(*peer);
    EXPECT_TRUE(PlaysANote(*peer)) << "a note from a JACK MIDI client is heard; " << PeerState(*peer) << "\n" << Said();

    // The server dies and, once the program has said so, comes back: audio
    // and MIDI return without the user.
    peer.reset();
    server->Kill();
    ASSERT_TRUE(WaitFor([&] { return Said().find("Quorvel: The JACK server has stopped.") != std::string::npos; },
                        std::chrono::seconds(10)))
        << errors;
    ASSERT_TRUE(server->Restart());
    peer = std::make_unique<TPeer>();
    ASSERT_TRUE(peer->IsOpen());
    EXPECT_TRUE(connected("Quorvel:out_1", "system:playback_1")) << "attached again within a few seconds";
    EXPECT_TRUE(connected("Quorvel:out_2", "system:playback_2"));
    ASSERT_TRUE(WaitFor([&] { return jack_port_by_name(peer->Handle(), "Quorvel:midi_in") != nullptr; },
                        std::chrono::seconds(5)));
    WirePeer(*peer);
    EXPECT_TRUE(PlaysANote(*peer)) << "the MIDI input and the outputs work again; " << PeerState(*peer) << "\n" << Said();

    peer.reset();
    const std::string said = Quit();
    EXPECT_EQ(Lines(said, "Quorvel (box)"), 0) << said;
    EXPECT_EQ(Lines(said, "Quorvel: The JACK server has stopped."), 1) << said;
    ExpectFoldersOfItsOwn();
}

TEST_F(FirstStart, WithoutAnyDeviceItStartsOnNoAudioAndSaysSoInOneLine)
{
    const fs::path noDevices = Fresh("home") / "asound.conf";
    std::ofstream(noDevices) << "\n";
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("ALSA_CONFIG_PATH"), QString::fromStdString(noDevices.string()));
    extra.insert(QStringLiteral("JACK_DEFAULT_SERVER"), QStringLiteral("quorvel-test-none"));
    const std::string started = Start({}, extra);
    EXPECT_NE(started.find("Quorvel started: Untitled.ens on no audio"), std::string::npos) << started;
    const std::string said = Quit();
    EXPECT_EQ(Lines(said, "Quorvel"), 1) << said;
    EXPECT_EQ(Lines(said, "Quorvel: No JACK server and no ALSA device answered"), 1) << said;
    ExpectFoldersOfItsOwn();
}

TEST_F(FirstStart, StartedBeforeTheServerItPlaysWhenTheServerStarts)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    StoreSetting(kSettingAudioPort, "ASIO");
    TDummyJackServer server(256, false);
    const std::string started = Start({});
    EXPECT_NE(started.find("on JACK"), std::string::npos) << started;
    ASSERT_TRUE(server.Restart());
    TPeer peer;
    ASSERT_TRUE(peer.IsOpen());
    EXPECT_TRUE(WaitFor([&] { return IsConnected(peer.Handle(), "Quorvel:out_1", "system:playback_1"); },
                        std::chrono::seconds(10)));
    const std::string said = Quit();
    EXPECT_EQ(Lines(said, "Quorvel (box)"), 0) << said;
    EXPECT_EQ(Lines(said, "Quorvel: No JACK server is running."), 1) << said;
}

// Killed (SIGKILL) once a macro given on its command line went in, the
// program leaves what the next start restores: the ensemble with the macro,
// as the user last saw it, not as it was before the insert.
TEST_F(FirstStart, AfterAKillTheRestoreBringsBackTheLastInsert)
{
    app->Start(TStr()); // writes the library's starting points, an empty macro among them
    const fs::path macro = folder / "Mine.mdl";
    fs::copy_file(fs::path(std::getenv("XDG_DATA_HOME")) / "Quorvel" / "Macros" / "Empty Macro.mdl", macro);
    const std::string own = std::getenv("XDG_CONFIG_HOME");
    const auto useProgramsSettings = [&] {
        ::setenv("XDG_CONFIG_HOME", Fresh("config").c_str(), 1);
        RegistryOpen(MakeStr("Quorvel 3.0"));
    };
    useProgramsSettings();
    RegistryWriteInt(TStr(kSettingUndoEnabled), 1);
    RegistryWriteStrId(kSettingAudioPort, MakeStr("None"));
    ::setenv("XDG_CONFIG_HOME", own.c_str(), 1);
    RegistryOpen(MakeStr("Quorvel Frame Test"));

    const std::string started = Start({QString::fromStdString(macro.string())});
    EXPECT_NE(started.find("Quorvel started: Untitled.ens"), std::string::npos) << started;
    // The insert made its undo step at once; the state after it is written
    // once the edit has settled, and named in the settings as the newest.
    const fs::path settings = Fresh("config") / "Orvant" / "Quorvel 3.0.conf";
    const auto settled = [&] {
        std::ifstream in(settings);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find("UndoNo\t0\n") != std::string::npos;
    };
    EXPECT_TRUE(WaitFor(settled, std::chrono::seconds(20)));
    ::kill(pid_t(program.processId()), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(10000));

    // Started again, in this process on the program's settings and state.
    app.reset();
    useProgramsSettings();
    ::setenv("XDG_STATE_HOME", Fresh("state").c_str(), 1);
    ReleaseFolderObjects();
    messages.shown.clear();
    // The killed run also left its audio marked as running: not reopened.
    messages.answers = {TButton::No, TButton::Yes};
    app = std::make_unique<TQuorvel>(scheduler, screen);
    app->Frame().show();
    // The start reports a new ensemble and, while its first questions stand,
    // the timer passes: nothing the next start offers is written over.
    app->Ensemble().Undo().ResetUndoHistory();
    for (int pass = 0; pass < 3; ++pass)
        scheduler.Tick();
    app->Start(TStr());
    Pump();
    const std::vector<std::string> asked = messages.Texts();
    ASSERT_EQ(asked.size(), 2u) << ::testing::PrintToString(asked);
    EXPECT_NE(asked[0].find("Open the last used audio port again?"), std::string::npos);
    EXPECT_NE(asked[1].find("did not terminate correctly"), std::string::npos);
    int macros = 0;
    for (int i = 0; i < Top().mNumChildren; ++i)
        macros += Top().GetChild(i)->IsCategory(kCategoryMacro) ? 1 : 0;
    EXPECT_EQ(macros, 1) << "the insert made before the kill is there";
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-restored-after-kill"));
    app.reset();
    ::setenv("XDG_CONFIG_HOME", own.c_str(), 1);
    RegistryOpen(MakeStr("Quorvel Frame Test"));
}

// The first window after a fresh start, in this process: JACK chosen, no
// box, the notice-free status line; its picture is left for people to see.
TEST_F(FirstStart, TheFirstWindowAfterAFreshStart)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    TDummyJackServer server;
    ASSERT_TRUE(server.Ready());
    app.reset();
    const std::string data = Fresh("data").string();
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    ReleaseFolderObjects();
    RegistryWriteStrId(kSettingAudioPort, MakeStr(""));
    messages.shown.clear();   // the fixture's start-up
    app = std::make_unique<TQuorvel>(scheduler, screen);
    app->Frame().resize(1024, 768);
    app->Frame().show();
    app->Start(TStr());
    for (int tick = 0; tick < 10; ++tick)
        scheduler.Tick();
    QCoreApplication::processEvents();
    EXPECT_STREQ(CurrentDriverName(), "JACK");
    EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.Texts());
    const QList<QWidget*> windows = app->Frame().findChildren<QWidget*>() + QApplication::topLevelWidgets();
    EXPECT_TRUE(std::any_of(windows.begin(), windows.end(), [](QWidget* w) {
        return w->isVisible() && w->windowTitle().endsWith(QStringLiteral(" - Panel"));
    })) << "a new ensemble shows its top module's panel";
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-first-window"));
    EXPECT_EQ(Title(), "Quorvel - Untitled.ens");
    app.reset();
    ::unsetenv("XDG_DATA_HOME");
    ReleaseFolderObjects();
}

// A first start fills the empty libraries: the structure window's Macros and
// Instruments menus offer an empty macro and an empty instrument, which come
// in with their ports for two audio channels.
TEST_F(FirstStart, TheLibraryMenusOfAFirstStartOfferAnEmptyMacroAndAnEmptyInstrument)
{
    SetUiUpdateLock(&DWnd::UpdateLock());
    app->Start(TStr());
    EXPECT_EQ(Title(), "Quorvel - Untitled.ens") << "the start ensemble is left unchanged";
    const fs::path library = fs::path(std::getenv("XDG_DATA_HOME")) / "Quorvel";
    auto* structure = dynamic_cast<TStructWnd*>(Top().StructureTitle());
    ASSERT_NE(structure, nullptr);
    Pump();
    QMenu* context = dynamic_cast<DMenu*>(StructureContextMenu())->GetPopup();
    ASSERT_NE(context, nullptr);
    const auto entry = [context](const char* submenu, const char* text) -> QAction* {
        for (QAction* action : context->actions())
            if (action->menu() && action->menu()->title() == QString::fromUtf8(submenu))
                for (QAction* item : action->menu()->actions())
                    if (item->text() == QString::fromUtf8(text))
                        return item;
        return nullptr;
    };
    struct TEntry {
        const char* submenu;
        const char* text;
        int category;
        int inputs;
    };
    for (const TEntry& e : {TEntry{"Macros", "Empty Macro", kCategoryMacro, 2},
                            TEntry{"Instruments", "Empty Instrument", kCategoryInstrument, 0}}) {
        QAction* item = entry(e.submenu, e.text);
        ASSERT_NE(item, nullptr) << e.text;
        const int before = Top().mNumChildren;
        structure->Window().OnCommand(ActionCommand(*item));
        ASSERT_EQ(Top().mNumChildren, before + 1) << e.text;
        TSModul* inserted = Top().GetChild(before);
        EXPECT_TRUE(inserted->IsCategory(e.category)) << e.text;
        EXPECT_EQ(inserted->mNumInPorts, e.inputs) << e.text;
        EXPECT_EQ(inserted->mNumOutPorts, 2) << e.text;
        EXPECT_EQ(inserted->mNumChildren, e.inputs + 2) << e.text << ": nothing but its terminals";
    }
    Pump();
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "user-library-starting-points"));

    // A library the user filled keeps what it holds; an emptied one gets its
    // starting point back.
    const int children = Top().mNumChildren;
    fs::remove(library / "Macros" / "Empty Macro.mdl");
    std::ofstream(library / "Macros" / "Mine.mdl") << "x";
    fs::remove(library / "Instruments" / "Empty Instrument.ism");
    WriteLibraryStartingPoints(Top());
    EXPECT_FALSE(fs::exists(library / "Macros" / "Empty Macro.mdl"));
    EXPECT_TRUE(fs::is_regular_file(library / "Instruments" / "Empty Instrument.ism"));
    EXPECT_EQ(Top().mNumChildren, children) << "what lent the place is left as it was";
}

} // namespace
} // namespace qv::test

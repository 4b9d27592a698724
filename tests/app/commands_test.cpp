// The main menu's commands through the application's command routing: which
// ids it takes, what they do, and the checks and texts they leave.
#include "appfixture.h"
#include "devices/alsapcm.h"
#include "devices/jackpeer.h"
#include "devices/jackserver.h"
#include "devices/synth.h"
#include "frame/screenshot.h"
#include "frame/menu.h"
#include "model/ensemble/audioport.h"
#include "model/catalogue/catalogue.h"
#include "model/ensemble/mfplayer.h"
#include "osc/oscdispatcher.h"
#include "osc/oscportmanager.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>

#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::test {
namespace {

// A UDP socket bound to a port of the system's choice, whose number goes to
// port; -1 when none could be bound.
int BindAnyUdpPort(int& port)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    socklen_t length = sizeof address;
    if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (socket >= 0)
            ::close(socket);
        return -1;
    }
    port = ntohs(address.sin_port);
    return socket;
}

struct TCommandTest : TAppTest {
    TCommandTest() { app->Start(TStr()); }

    void Run(int id) { app->Frame().OnCommand(id); }
    // -1 when the application does not take the id.
    int Enabled(int id)
    {
        int result = 0;
        return app->AppView()->IsCommandEnabled(id, result) ? result : -1;
    }
    int Checked(int id) { return app->IsMenuItemChecked(id); }
    std::string Text(int id) { return app->MenuItemText(id).Std(); }
    QMenu* Popup(const char* title)
    {
        for (QAction* action : app->Frame().menuBar()->actions())
            if (action->menu() && action->menu()->title() == QLatin1String(title))
                return action->menu();
        return nullptr;
    }
    // Opens the popup as the user would: its enable rules run.
    QAction* OpenAndFind(QMenu& popup, int id)
    {
        popup.popup(QPoint(20, 20));
        for (QAction* action : popup.actions())
            if (ActionCommand(*action) == id)
                return action;
        return nullptr;
    }
};

TEST_F(TCommandTest, TheApplicationTakesOnlyItsListedIdsAndAnswersItsRules)
{
    for (int id : {999, 1008, 1309, 1210, 1307})
        EXPECT_EQ(Enabled(id), -1) << id;
    for (int id : {1000, 1003, 1220, 1221, 1300, 1306})
        EXPECT_EQ(Enabled(id), 1) << id;
    for (int id : {1223, 1224, 1225})
        EXPECT_EQ(Enabled(id), 0) << id;
    EXPECT_EQ(Enabled(1222), 1); // the command flag

    // MIDI learn's check is set on the menu, never answered by the query.
    Run(1228);
    EXPECT_TRUE(app->Ensemble().IsMidiLearn());
    int checked = -1;
    EXPECT_TRUE(app->AppView()->IsCommandChecked(1228, checked));
    EXPECT_EQ(checked, 0);
    EXPECT_EQ(Checked(1228), 1);
    Run(1228);
    EXPECT_EQ(Checked(1228), 0);
}

TEST_F(TCommandTest, AControlRateChecksItsItemOnly)
{
    EXPECT_EQ(Checked(1174), 1); // the start's 400 Hz
    Run(1175);
    EXPECT_EQ(app->Ensemble().GetControlRate(), 800);
    for (int id = 1170; id <= 1176; ++id)
        EXPECT_EQ(Checked(id), id == 1175 ? 1 : 0) << id;
    Run(1178);
    EXPECT_EQ(app->Ensemble().GetControlRate(), 3200);
    EXPECT_EQ(Checked(1175), 0);
}

TEST_F(TCommandTest, ARateFactorChecksItsItemAndTheItemsReadThePortRates)
{
    Run(1164);
    EXPECT_EQ(app->Ensemble().RateFactor().Get(), 2.0f);
    for (int id = 1160; id <= 1165; ++id)
        EXPECT_EQ(Checked(id), id == 1164 ? 1 : 0) << id;
    const int portRate = int(app->Ensemble().PortSampleRate().Get());
    EXPECT_EQ(Text(1162), std::to_string(portRate) + " Hz");
}

// Every subscriber of the rate factor (the driver's block length and
// resamplers, the modules' rates) follows a change from the menu with
// processing stopped, as from the tool box: no block runs on half of it.
TEST_F(TCommandTest, ARateFactorFromTheMenuChangesWithProcessingStopped)
{
    struct TStopProbe : TNotified {
        explicit TStopProbe(TEnsemble& e) : ensemble(e)
        {
            Subscribe(e.RateFactor(), &TStopProbe::Heard, TStr(), false);
        }
        ~TStopProbe() override { Unsubscribe(ensemble.RateFactor()); }
        void Heard(TShared&) { stoppedWhenHeard.push_back(ensemble.IsAudioStopped()); }
        TEnsemble& ensemble;
        std::vector<bool> stoppedWhenHeard;
    } probe(app->Ensemble());
    ASSERT_FALSE(app->Ensemble().IsAudioStopped());
    Run(1164);
    EXPECT_EQ(probe.stoppedWhenHeard, std::vector<bool>{true});
    EXPECT_FALSE(app->Ensemble().IsAudioStopped());
}

TEST_F(TCommandTest, PlayMidiFileStopsAndStartsTheLoadedFile)
{
    EXPECT_EQ(Enabled(1155), 0); // nothing loaded
    const std::string midi = (folder / "tune.mid").string();
    const std::string script = "import mido\n"
                               "f = mido.MidiFile()\n"
                               "t = mido.MidiTrack(); f.tracks.append(t)\n"
                               "t.append(mido.Message('note_on', note=60, velocity=90, time=0))\n"
                               "t.append(mido.Message('note_off', note=60, velocity=0, time=960))\n"
                               "f.save('" + midi + "')\n";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\"").c_str()), 0);
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(midi.c_str()));
    app->PlayMidiFile(*name);
    IMFPlayer* player = app->Ensemble().GetMidiFilePlayer();
    ASSERT_TRUE(player && player->IsLoaded());
    EXPECT_EQ(Enabled(1155), 1);
    EXPECT_EQ(Checked(1155), 1);

    Run(1155);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_EQ(Checked(1155), 0);
    Run(1155);
    EXPECT_TRUE(player->IsPlaying());
    EXPECT_EQ(Checked(1155), 1);
    Run(1155);
    EXPECT_FALSE(app->IsMidiFilePlaying());
    EXPECT_EQ(Checked(1155), 0);

    Run(1156);
    EXPECT_TRUE(player->GetLoop());
    EXPECT_EQ(Checked(1156), 1);
}

TEST_F(TCommandTest, OscComesOnAndOffWithItsItemText)
{
    TOSCDispatcher* osc = OSCDispatcher();
    ASSERT_NE(osc, nullptr);
    EXPECT_EQ(Enabled(1305), 0);
    Run(1306);
    EXPECT_TRUE(osc->IsEnabled());
    EXPECT_EQ(Text(1306), "&Disable OSC");
    Run(1306);
    EXPECT_FALSE(osc->IsEnabled());
    EXPECT_EQ(Text(1306), "&Enable OSC");
}

// The OSC layer reports a stored in port it cannot open itself, in the status
// line (a second instance must not wait for a click), and sends on: the item
// follows whether OSC is on after the attempt.
TEST_F(TAppTest, AnOscInPortInUseIsReportedInOneLineAndTheItemFollowsOsc)
{
    // A port some other program holds.
    int port = 0;
    const int taken = BindAnyUdpPort(port);
    ASSERT_GE(taken, 0);
    RegistryWriteInt(MakeStr("OSCInPort_Port"), port);
    app.reset();
    app = std::make_unique<TQuorvel>(scheduler, screen);
    app->Start(TStr());
    messages.shown.clear();
    app->Frame().OnCommand(1306);
    EXPECT_TRUE(messages.shown.empty()) << messages.Texts().front();
    EXPECT_EQ(app->Frame().statusBar()->currentMessage().toStdString(),
              "Network Error: port " + std::to_string(port) + " already in use");
    EXPECT_EQ(app->MenuItemText(1306).Std(), OSCDispatcher()->IsEnabled() ? "&Disable OSC" : "&Enable OSC");
    ::close(taken);
}

TEST_F(TAppTest, OscsSwitchAndInPortAreKeptForTheNextRun)
{
    // A port free now: bound by the system's choice, then let go.
    int inPort = 0;
    const int probe = BindAnyUdpPort(inPort);
    ASSERT_GE(probe, 0);
    ::close(probe);

    app->Start(TStr());
    app->Frame().OnCommand(1306);
    ASSERT_TRUE(OSCDispatcher()->IsEnabled());
    OSCDispatcher()->PortManager()->SetInPort(inPort);
    for (const bool on : {true, false}) {
        app.reset();
        app = std::make_unique<TQuorvel>(scheduler, screen);
        app->Start(TStr());
        ASSERT_EQ(OSCDispatcher()->IsEnabled(), on);
        EXPECT_EQ(app->MenuItemText(1306).Std(), on ? "&Disable OSC" : "&Enable OSC");
        if (on) {
            EXPECT_EQ(OSCDispatcher()->PortManager()->ListeningPort(), inPort);
            app->Frame().OnCommand(1306);
        }
    }
    for (const std::string& text : messages.Texts())
        EXPECT_EQ(text.find("Network Error"), std::string::npos) << text;
}

TEST_F(TCommandTest, UndoAndRedoRestoreTheEnsembleAndTheirTextsFollow)
{
    app->Ensemble().SetUndoEnabled(true);
    const std::string undoText = Text(1050);
    EXPECT_EQ(Enabled(1050), 0);
    const int before = Top().mNumChildren;
    Top().InsertModule(types::kSawtooth, 1, true); // a Sawtooth, undoable
    ASSERT_EQ(Top().mNumChildren, before + 1);
    EXPECT_EQ(Enabled(1050), 1);
    EXPECT_NE(Text(1050), undoText);

    Run(1050);
    // The tool box follows the step's tree at the next tick.
    scheduler.Tick();
    EXPECT_EQ(Top().mNumChildren, before);
    EXPECT_EQ(Enabled(1050), 0);
    EXPECT_EQ(Enabled(1051), 1);
    EXPECT_EQ(Text(1050), undoText);
    ASSERT_NE(app->GetCurrentInstrument(), nullptr);

    Run(1051);
    EXPECT_EQ(Top().mNumChildren, before + 1);
    EXPECT_EQ(Enabled(1051), 0);
}

TEST_F(TCommandTest, MuteSoloAndPanelLockFlipAndCheck)
{
    TSModul* module = &Top();
    EXPECT_EQ(Enabled(1231), 0); // the top instrument cannot solo
    Run(1232);
    EXPECT_TRUE(module->IsMuted());
    EXPECT_EQ(Checked(1232), 1);
    Run(1232);
    EXPECT_FALSE(module->IsMuted());
    EXPECT_EQ(Checked(1232), 0);

    EXPECT_EQ(Checked(1234), 1); // the start locks the panels
    Run(1234);
    EXPECT_FALSE(app->Ensemble().IsPanelLocked());
    EXPECT_EQ(Checked(1234), 0);
}

TEST_F(TCommandTest, StopAudioStopsProcessingUntilRunAudio)
{
    Run(1200);
    EXPECT_TRUE(app->Ensemble().IsAudioStopped());
    EXPECT_EQ(Text(1200), "Run &Audio\tNum 0");
    EXPECT_EQ(Enabled(1201), 0);
    Run(1200);
    EXPECT_FALSE(app->Ensemble().IsAudioStopped());
    EXPECT_EQ(Text(1200), "Stop &Audio\tNum 0");
    EXPECT_EQ(Enabled(1201), 1);
}

TEST_F(TCommandTest, TheMenusGreyWhatCannotRunWhenTheyOpen)
{
    QMenu* file = Popup("&File");
    ASSERT_NE(file, nullptr);
    QAction* save = OpenAndFind(*file, 1002);
    ASSERT_NE(save, nullptr);
    EXPECT_FALSE(save->isEnabled()); // nothing changed yet
    EXPECT_TRUE(SaveScreenshot(file->grab().toImage(), "app-menu-file"));
    file->hide();
    MarkChanged();
    EXPECT_TRUE(OpenAndFind(*file, 1002)->isEnabled());
    file->hide();

    QMenu* system = Popup("&System");
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(OpenAndFind(*system, 1206)->isEnabled());
    EXPECT_TRUE(SaveScreenshot(system->grab().toImage(), "app-menu-system"));
    system->hide();
    for (const char* title : {"&Edit", "I&nstrument", "&MIDI", "&Window"}) {
        QMenu* popup = Popup(title);
        ASSERT_NE(popup, nullptr) << title;
        popup->popup(QPoint(20, 20));
        EXPECT_TRUE(SaveScreenshot(popup->grab().toImage(), std::string("app-menu-") + (title + 1)));
        popup->hide();
    }
    // The Insert popup waits for an editor window: the ensemble's structure
    // (a new ensemble shows its panel, closed here).
    app->CloseAllPanels();
    QMenu* insert = Popup("&Insert");
    ASSERT_NE(insert, nullptr);
    EXPECT_FALSE(insert->menuAction()->isVisible());
    EXPECT_EQ(Enabled(1254), 1);
    Run(1254);
    EXPECT_EQ(Enabled(1254), 0);
    EXPECT_TRUE(insert->menuAction()->isVisible());
    insert->popup(QPoint(20, 20));
    EXPECT_TRUE(SaveScreenshot(insert->grab().toImage(), "app-menu-Insert"));
    insert->hide();
    EXPECT_TRUE(SaveScreenshot(app->Frame().grab().toImage(), "app-main-window-structure"));
    Run(1256);
    EXPECT_EQ(Enabled(1254), 1);
}

TEST_F(TCommandTest, TheAudioPortSwitchesBetweenJackAndNoAudioAndTheEngineCarriesOver)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed";
    TDummyJackServer server;
    ASSERT_TRUE(server.Ready());
    EXPECT_EQ(Checked(1219), 1);
    app->Ensemble().GetAudioDriver()->Transport().SetTempo(97.0f);

    Run(1214);
    EXPECT_STREQ(CurrentDriverName(), "JACK");
    EXPECT_EQ(Checked(1214), 1);
    EXPECT_EQ(Checked(1219), 0);
    EXPECT_EQ(app->Ensemble().GetAudioDriver()->Transport().GetTempo(), 97.0f);
    EXPECT_TRUE(app->Ensemble().GetAudioDriver()->IsProcessing());
    EXPECT_EQ(Text(1162), std::to_string(int(app->Ensemble().PortSampleRate().Get())) + " Hz");

    Run(1214); // already the port's kind: nothing changes
    EXPECT_EQ(Checked(1214), 1);
    Run(1219);
    EXPECT_STREQ(CurrentDriverName(), "no audio");
    EXPECT_EQ(Checked(1219), 1);
    EXPECT_EQ(Checked(1214), 0);
    EXPECT_EQ(app->Ensemble().GetAudioDriver()->Transport().GetTempo(), 97.0f);
}

// Every switch of the audio port away from JACK and back, and a server that
// goes and comes back, leaves the program playing at once: a note from a
// JACK MIDI client is heard through JACK each time, with no edit between.
TEST_F(TCommandTest, SoundAndMidiComeBackAtOnceAfterTheAudioPortSwitchesBackToJack)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed";
    auto server = std::make_unique<TDummyJackServer>();
    ASSERT_TRUE(server->Ready());
    // ALSA's device is one that takes what it is given and plays nothing.
    const std::unique_ptr<IPcmSystem> alsa = NewAlsaPcmSystem("pcm.null { type null }");
    const struct TPcmSystemAgain {
        IPcmSystem* machine;
        ~TPcmSystemAgain() { SetPcmSystem(machine); }
    } machine{SetPcmSystem(alsa.get())};
    BuildSynth(app->Ensemble());
    const size_t shown = messages.shown.size();
    auto peer = std::make_unique<TPeer>();
    ASSERT_TRUE(peer->IsOpen());
    const auto heard = [&](const char* after) {
        jack_connect(peer->Handle(), "peer:midi_out", "Quorvel:midi_in");
        jack_connect(peer->Handle(), "Quorvel:out_1", "peer:in_1");
        for (int tick = 0; tick < 3; ++tick)
            scheduler.Tick();
        const size_t on = peer->Play(0x90, 69, 100, 0);
        const bool sounds = peer->WaitForFrames(on + TPeer::kRate / 4) && Peak(peer->Capture(0), on + 2048) > 0.1f;
        const size_t off = peer->Play(0x80, 69, 0, 0);
        EXPECT_TRUE(peer->WaitForFrames(off + TPeer::kRate / 4));
        EXPECT_TRUE(sounds) << "a note is heard after " << after;
    };

    Run(1214);
    ASSERT_STREQ(CurrentDriverName(), "JACK");
    heard("No Audio, then JACK");
    Run(1212);
    ASSERT_STREQ(CurrentDriverName(), "ALSA");
    Run(1214);
    heard("JACK, then ALSA, then JACK");
    Run(1219);
    Run(1214);
    heard("JACK, then No Audio, then JACK");

    peer.reset();
    server->Kill();
    ASSERT_TRUE(server->Restart());
    peer = std::make_unique<TPeer>();
    ASSERT_TRUE(peer->IsOpen());
    ASSERT_TRUE(WaitFor([&] {
        scheduler.Tick();
        return jack_port_by_name(peer->Handle(), "Quorvel:midi_in") && jack_port_by_name(peer->Handle(), "Quorvel:out_1");
    }, std::chrono::seconds(10)));
    heard("the JACK server went and came back");
    EXPECT_EQ(messages.shown.size(), shown) << messages.Texts().back();
}

} // namespace
} // namespace qv::test

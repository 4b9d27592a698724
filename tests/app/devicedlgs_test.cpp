// The drivers' settings dialogs as a user works them: the low-latency driver
// and the MIDI ports on a dummy JACK server of the test's own, the sound card
// over a scripted PCM system.
#include "app/devicedlgs.h"

#include "base/messagerecorder.h"
#include "devices/asio.h"
#include "devices/drivers.h"
#include "devices/ensembleport.h"
#include "devices/fakepcm.h"
#include "devices/jackports.h"
#include "devices/jackserver.h"
#include "devices/multimedia.h"
#include "devices/multimediamidi.h"
#include "devices/runnertest.h"
#include "devices/scratchsettings.h"
#include "frame/screenshot.h"
#include "frame/scripteddialogs.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"

#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>

using namespace qv;
using namespace qv::test;

namespace {

// A user's move of a slider: it has the focus, and one step goes.
void Step(QDialog& dialog, QSlider& slider, QAbstractSlider::SliderAction action)
{
    // triggerAction works synchronously: the slider's value and its signals have gone through when
    // this returns, so a caller can check the driver on its next line.
    Activate(dialog);
    slider.setFocus();
    slider.triggerAction(action);
}

// The program on the low-latency driver, with a JACK client "peer" whose
// MIDI outputs are there before the program lists its MIDI ports.
class JackDialogs : public ::testing::Test {
protected:
    // The order matters: the server must be up before the peer joins it, and the settings,
    // factories and dialogs must be in place before the ensemble is built, because its driver and
    // MIDI object are fetched right after construction.
    void SetUp() override
    {
        // A skip leaves SetUp here, but TearDown still runs, so the members it touches must cope
        // with never having been filled.
        if (!JackdInstalled())
            GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
        server = std::make_unique<TDummyJackServer>(256);
        ASSERT_TRUE(server->Ready()) << "the dummy JACK server did not start";
        // JackNoStartServer keeps the client library from launching a server by itself; the peer
        // can then only join one that is already running.
        peer = jack_client_open("peer", JackNoStartServer, nullptr);
        ASSERT_NE(peer, nullptr);
        // The order is relied on later: peerPorts[1] is "gone", the port the MIDI test
        // unregisters.
        for (const char* name : {"out", "gone"})
            peerPorts.push_back(jack_port_register(peer, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0));
        jack_activate(peer);
        TScratchSettings::Write(kSettingAudioPort, "ASIO");
        TScratchSettings::Write(kSettingAudioRunning, "No");
        SetAudioPortFactory(NewEnsemblePort);
        SetMidiInOutFactory(CreateSystemMidiInOut);
        InstallDeviceDialogs();
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        // The ensemble's audio driver is a TEnsemblePort wrapped around the real one, so two casts
        // are needed to reach the TASIO that the tests question directly.
        driver = dynamic_cast<TASIO*>(dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver())->Driver());
        ASSERT_NE(driver, nullptr);
        auto* midi = dynamic_cast<TMultiMediaMidi*>(ensemble->GetMidiInOut());
        ASSERT_NE(midi, nullptr);
        // Both ports must be listed before a test body starts. The MIDI test takes "gone" away
        // afterwards and counts on finding its name still offered in the dialog.
        for (const char* name : {"JACK: peer:out", "JACK: peer:gone"})
            ASSERT_GE(WaitForMidiDevice(*midi, name, TMidiDirection::kInput), 0) << name;
        ensemble->OpenAudioPort();
        ASSERT_TRUE(driver->IsRunning()) << ::testing::PrintToString(messages.Texts());
    }
    // Teardown runs against the setup: the ensemble with its driver goes first, then the peer
    // client, and the server last, so that no client outlives it. The factories and dialogs are
    // global and are put back to empty for the tests that follow.
    void TearDown() override
    {
        ensemble.reset();
        if (peer)
            jack_client_close(peer);
        server.reset();
        SetMidiInOutFactory(nullptr);
        SetAudioPortFactory(nullptr);
        SetASIODialogs({});
        for (const int kind : {kAudioMultiMedia, kAudioASIO})
            SetDriverDialogs(kind, {});
    }

    // Members are destroyed in reverse order, so whatever the ensemble is built on, such as the
    // host and the scheduler, is declared before it.
    TScratchSettings settings;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    TScriptedDialogs dialogs;
    std::unique_ptr<TDummyJackServer> server;
    jack_client_t* peer = nullptr;
    std::vector<jack_port_t*> peerPorts;
    std::unique_ptr<TEnsemble> ensemble;
    // Not owned: it points into the ensemble and dangles once TearDown has reset that.
    TASIO* driver = nullptr;
};

// JACK runs at its own period: a size the server does not run at fails with
// the driver's message, and Cancel puts the period size back.
TEST_F(JackDialogs, SettingsShowTheServerAndCancelPutsTheSizeBack)
{
    // The script is merely stored here and runs inside ShowSettingsDialog below. Its checks see
    // the open dialog; those after the call see what Cancel left behind.
    dialogs.run = [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("JACK Properties"));
        EXPECT_EQ(ControlIn<QComboBox>(d, 3740).currentText(), QStringLiteral("JACK"));
        EXPECT_EQ(ControlIn<QComboBox>(d, 3741).currentText(), QStringLiteral("JACK server"));
        QSlider& size = ControlIn<QSlider>(d, 3820);
        // Position p stands for 32 * (p + 1) samples, so the positions 0 to 7 cover 32 to 256 and
        // the server's 256 sits at the top.
        EXPECT_EQ(size.maximum(), 7) << "32 to 256 in steps of 32";
        EXPECT_EQ(size.value(), 7);
        EXPECT_EQ(ControlIn<QLineEdit>(d, 3609).text(), QStringLiteral("256 Samples"));
        EXPECT_EQ(ControlIn<QLineEdit>(d, 3621).text(), QStringLiteral("256 Samples"));
        EXPECT_FALSE(ControlIn<QLineEdit>(d, 3609).isEnabled());
        EXPECT_FALSE(ControlIn<QPushButton>(d, 3580).isEnabled()) << "JACK has no control panel to open";
        SaveScreenshot(d.grab().toImage(), "asio_settings");
        // One step down goes from position 7 to 6, which is 32 * 7 = 224. The driver takes the
        // size at once, without waiting for OK, and that is why Cancel has something to undo.
        Step(d, size, QAbstractSlider::SliderSingleStepSub);
        EXPECT_EQ(driver->GetBufferSize(), 224);
        EXPECT_EQ(ControlIn<QLineEdit>(d, 3609).text(), QStringLiteral("224 Samples"));
        EXPECT_FALSE(messages.shown.empty()) << "the server refuses the size";
        d.reject();
    };
    ShowSettingsDialog(*driver, 0);
    EXPECT_EQ(driver->GetBufferSize(), 256);
    EXPECT_TRUE(driver->IsRunning()) << ::testing::PrintToString(messages.Texts());
}

// A server channel feeds one program input at a time: choosing it for a second input takes it from
// the first. Changes reach the driver while the dialog is open, and Cancel has to bring back the
// routes from before.
TEST_F(JackDialogs, RoutingGivesAChannelToOneInputAndCancelRestoresTheRoutes)
{
    dialogs.run = [&](QDialog& d) {
        QComboBox& input1 = ControlIn<QComboBox>(d, 3740);
        // Entries 0 to 15 are the 16 channels and entry 16 is "Off", which the driver reports as
        // route -1.
        EXPECT_EQ(input1.count(), 17);
        EXPECT_EQ(input1.itemText(0), QStringLiteral("system:capture_1")) << "the server's physical ports";
        EXPECT_EQ(input1.itemText(16), QStringLiteral("Off"));
        EXPECT_EQ(ControlIn<QComboBox>(d, 3771).itemText(15), QStringLiteral("out_16"));
        EXPECT_TRUE(ControlIn<QComboBox>(d, 3771).isEnabled()) << "the server has 16 channels each way";
        // The control ids run on from 3740 for input 0, so 3742 is input 2; the outputs follow
        // from 3756 for output 0 to 3771 for output 15. Giving channel 0 to input 2 turns input 0
        // off.
        ControlIn<QComboBox>(d, 3742).setCurrentIndex(0);
        EXPECT_EQ(input1.currentText(), QStringLiteral("Off")) << "in the same step";
        EXPECT_EQ(driver->InputRoute(2), 0);
        EXPECT_EQ(driver->InputRoute(0), -1);
        ControlIn<QPushButton>(d, 3583).click();
        EXPECT_EQ(ControlIn<QComboBox>(d, 3756).currentText(), QStringLiteral("Off"));
        EXPECT_EQ(driver->OutputRoute(0), -1);
        SaveScreenshot(d.grab().toImage(), "asio_routing");
        d.reject();
    };
    ShowRoutingDialog(*driver);
    // The routes are one to one again: input 0 on channel 0 and input 2 on channel 2, although the
    // script had moved both.
    EXPECT_EQ(driver->InputRoute(0), 0);
    EXPECT_EQ(driver->InputRoute(2), 2);
    EXPECT_EQ(driver->OutputRoute(0), 0);
    EXPECT_TRUE(driver->IsRunning());
}

// Text after the number is dropped, so "44100.5 Hz" gives 44100.5. A cancelled dialog gives 0,
// which is what the "fast" case checks, since it ends with reject and not with OK.
TEST_F(JackDialogs, TheClockRateFieldStartsEmptyAndGivesItsLeadingNumber)
{
    struct TCase {
        const char* typed;
        bool escape;
        float rate;
    };
    for (const TCase c : {TCase{"48000", false, 48000.0f}, TCase{"44100.5 Hz", false, 44100.5f},
                          TCase{"fast", true, 0.0f}}) {
        dialogs.run = [&](QDialog& d) {
            QLineEdit& field = ControlIn<QLineEdit>(d, 3620);
            EXPECT_TRUE(field.text().isEmpty());
            field.setText(QString::fromLatin1(c.typed));
            if (c.rate == 48000.0f)
                SaveScreenshot(d.grab().toImage(), "asio_clockrate");
            c.escape ? d.reject() : d.accept();
        };
        // Comparing floats exactly is sound here: 48000, 44100.5 and 0 all have an exact float
        // value.
        EXPECT_EQ(AskASIOClockRate(*driver), c.rate) << c.typed;
    }
}

// Ports act at once; the switches only on OK, and only those the user changed.
TEST_F(JackDialogs, MidiPortsInsertAndRemoveAndOnlyChangedSwitchesAreWritten)
{
    auto* midi = dynamic_cast<TMultiMediaMidi*>(ensemble->GetMidiInOut());
    ASSERT_NE(midi, nullptr);
    ASSERT_TRUE(HasMidiSettingsDialog(midi));
    jack_port_unregister(peer, peerPorts[1]);   // listed, then gone
    dialogs.run = [&](QDialog& d) {
        QListWidget& available = ControlIn<QListWidget>(d, 3780);
        QListWidget& installed = ControlIn<QListWidget>(d, 3781);
        // Picks a port by its full name and clicks the insert button. An ASSERT inside a lambda
        // leaves just the lambda, so the script goes on after a failed choice. Ids belong to a
        // dialog: 3580 was the control panel button in the driver settings.
        const auto choose = [&](const char* name) {
            const QList<QListWidgetItem*> items = available.findItems(QString::fromLatin1(name), Qt::MatchExactly);
            ASSERT_EQ(items.size(), 1) << name;
            available.setCurrentItem(items[0]);
            ControlIn<QPushButton>(d, 3580).click();
        };
        choose("JACK: peer:gone");
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.Std(), "Not Available, already in use by an other Application !");
        EXPECT_EQ(messages.shown[0].caption.Std(), "JACK: peer:gone");
        EXPECT_EQ(installed.count(), 0);
        choose("JACK: peer:out");
        choose("JACK: peer:out");
        ASSERT_EQ(installed.count(), 1) << "an open port is not inserted twice";
        EXPECT_EQ(midi->OpenInCount(), 1);

        // Channel 3 is id 3675 and channel 5 is 3677. Two clicks bring this box back to its first
        // state, so it must count as unchanged on OK.
        QCheckBox& channel3 = ControlIn<QCheckBox>(d, 3675);
        channel3.click();
        channel3.click();
        ControlIn<QCheckBox>(d, 3677).click();   // channel 5
        ControlIn<QCheckBox>(d, 3662).click();   // input filter: Control Change
        SaveScreenshot(d.grab().toImage(), "midi_settings");
        // The box still shows channel 3 as on while the driver now has it off. If OK wrote all
        // boxes, it would switch the channel on again, and the check after the dialog would fail.
        midi->SetInputChannelEnabled(3, false);   // meanwhile, elsewhere
        installed.setCurrentRow(0);
        ControlIn<QPushButton>(d, 3581).click();
        EXPECT_EQ(installed.count(), 0);
        EXPECT_EQ(midi->OpenInCount(), 0);
        d.accept();
    };
    RunMidiSettingsDialog(midi);
    EXPECT_FALSE(midi->IsInputChannelEnabled(3)) << "a box toggled twice writes nothing";
    EXPECT_FALSE(midi->IsInputChannelEnabled(5));
    EXPECT_TRUE(midi->IsInputChannelEnabled(6));
    // The filters for input and output are separate: the same index 3 is set for input and stays 0
    // for output.
    EXPECT_EQ(midi->GetInputFilter(3), 1);
    EXPECT_EQ(midi->GetOutputFilter(3), 0);
}

// ---- the sound card

struct SoundcardDialog : ::testing::Test {
    // Ports count from 1 in the order of this list, with 0 for none: "card" is port 1 and "busy"
    // is port 2.
    SoundcardDialog()
    {
        pcm.inputs = {"card", "busy"};
        auto timer = std::make_unique<TFakeTimer>();
        driver = std::make_unique<TMultiMedia>(&host, pcm, std::move(timer), clock);
        driver->OpenPort();
    }
    ~SoundcardDialog() override { driver->ClosePort(); }

    TScratchSettings settings;
    TMessageRecorder messages;
    TFakeHost host;
    TFakeClock clock;
    TFakePcm pcm;
    TScriptedDialogs dialogs;
    // Declared last so that it is destroyed first, before the host, PCM system and clock it was
    // built on.
    std::unique_ptr<TMultiMedia> driver;
};

TEST_F(SoundcardDialog, APortInUseStaysUnchosenNoneDisablesTheDelayAndDelaysGoInFives)
{
    ASSERT_TRUE(driver->SelectInPort(1));
    // Set after port 1 has been selected, so the failure meets the later choice of "busy" and not
    // the port already in use.
    pcm.failing = {"busy"};
    // The dialog reads this as 120 ms: 123 goes down to the multiple of five below it, not to the
    // nearer 125.
    driver->SetOutDelay(123);
    dialogs.run = [&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("ALSA Properties"));
        QComboBox& in = ControlIn<QComboBox>(d, 3740);
        EXPECT_EQ(in.currentIndex(), 1);
        EXPECT_EQ(ControlIn<QLineEdit>(d, 3621).text(), QStringLiteral("120 ms"));
        in.setCurrentIndex(2);
        EXPECT_EQ(messages.shown.size(), 1u) << "the driver's message";
        EXPECT_EQ(in.currentIndex(), 1) << "back to the port in force";

        QSlider& inDelay = ControlIn<QSlider>(d, 3820);
        // Starting from the lowest position makes the result independent of the delay before: one
        // step of five from there gives 10 ms.
        inDelay.setValue(inDelay.minimum());
        Step(d, inDelay, QAbstractSlider::SliderSingleStepAdd);
        EXPECT_EQ(driver->GetInDelay(), 10);
        EXPECT_EQ(ControlIn<QLineEdit>(d, 3620).text(), QStringLiteral("10 ms"));
        SaveScreenshot(d.grab().toImage(), "soundcard_settings");

        ControlIn<QComboBox>(d, 3741).setCurrentIndex(0);
        EXPECT_EQ(driver->OutPort(), 0);
        EXPECT_FALSE(ControlIn<QSlider>(d, 3821).isEnabled()) << "no output, no play-ahead";
        d.accept();
    };
    RunSoundcardDialog(*driver, true);
}

} // namespace

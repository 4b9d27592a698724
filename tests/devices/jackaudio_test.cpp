// The low-latency driver on a real JACK server: a dummy server of the test's
// own and a peer client that plays notes into the program through JACK MIDI
// and captures what the program plays.
#include "devices/asio.h"

#include "base/messagerecorder.h"
#include "devices/ensembleport.h"
#include "devices/jackclient.h"
#include "devices/alsapcm.h"
#include "devices/multimediamidi.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/smodul.h"

#include "fakepcm.h"
#include "jackpeer.h"
#include "jackports.h"
#include "jackserver.h"
#include "scratchsettings.h"
#include "synth.h"

#include <gtest/gtest.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// The error output captured for a stretch of a test, given back to the test
// also when a fatal failure ends the stretch early: what was said then is
// printed, and so is what the test's JACK server said.
class TCapturedStderr {
public:
    TCapturedStderr() { testing::internal::CaptureStderr(); }
    ~TCapturedStderr()
    {
        if (!mTaken)
            std::cerr << Take();
    }
    TCapturedStderr(const TCapturedStderr&) = delete;
    TCapturedStderr& operator=(const TCapturedStderr&) = delete;
    std::string Take()
    {
        mTaken = true;
        return testing::internal::GetCapturedStderr();
    }

private:
    bool mTaken = false;
};

constexpr int kRate = TPeer::kRate;

// A client that counts the program's clients as the server registers them.
// The server notifies in order, so once a port of the program's is seen,
// every client the program opened before it has been counted.
class TClientWatch {
public:
    TClientWatch()
    {
        // A name of the process's own: no test reads it, and a client's
        // socket is named after the client alone, whatever its server.
        mClient = OpenTestClient(("watch-" + std::to_string(getpid())).c_str());
        if (!mClient)
            return;
        jack_set_client_registration_callback(mClient, &TClientWatch::OnClient, this);
        jack_set_port_registration_callback(mClient, &TClientWatch::OnPort, this);
        jack_on_shutdown(mClient, [](void* self) { static_cast<TClientWatch*>(self)->mServerGone.store(true); }, this);
        jack_activate(mClient);
    }
    // As the peer's (jackpeer.h): one whose server went is the library's to free.
    ~TClientWatch()
    {
        if (mClient && !mServerGone.load())
            jack_client_close(mClient);
    }
    bool IsOpen() const { return mClient != nullptr; }
    // How many clients the program opened until one of its ports appeared.
    int ProgramClientsOpened() const
    {
        return WaitFor([&] { return mProgramPortSeen.load(); }) ? mProgramClients.load() : -1;
    }

private:
    static bool IsProgram(const char* name) { return std::string_view(name).starts_with("Quorvel"); }
    static void OnClient(const char* name, int registered, void* self)
    {
        if (registered && IsProgram(name))
            static_cast<TClientWatch*>(self)->mProgramClients.fetch_add(1);
    }
    static void OnPort(jack_port_id_t id, int registered, void* self)
    {
        auto* watch = static_cast<TClientWatch*>(self);
        const jack_port_t* port = jack_port_by_id(watch->mClient, id);
        if (registered && port && IsProgram(jack_port_name(port)))
            watch->mProgramPortSeen.store(true);
    }

    jack_client_t* mClient = nullptr;
    std::atomic<int> mProgramClients{0};
    std::atomic<bool> mProgramPortSeen{false};
    std::atomic<bool> mServerGone{false};
};

// The synthesizer on the low-latency driver, its outputs wired to the peer
// and the peer's MIDI to its MIDI input.
class JackAudio : public ::testing::Test {
protected:
    void Start(int periodFrames)
    {
        if (!JackdInstalled())
            GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
        server = std::make_unique<TDummyJackServer>(periodFrames);
        ASSERT_TRUE(server->Ready()) << "the dummy JACK server did not start";
        peer = std::make_unique<TPeer>();
        ASSERT_TRUE(peer->IsOpen());
        watch = std::make_unique<TClientWatch>();
        ASSERT_TRUE(watch->IsOpen());
        TScratchSettings::Write(kSettingAudioPort, "ASIO");
        TScratchSettings::Write(kSettingAudioRunning, "No");
        InstallSourceRoutines();
        SetAudioPortFactory(NewEnsemblePort);
        SetMidiInOutFactory(CreateSystemMidiInOut);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        driver = dynamic_cast<TASIO*>(dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver())->Driver());
        ASSERT_NE(driver, nullptr) << "the JACK driver was chosen";
        auto* midi = dynamic_cast<TMultiMediaMidi*>(ensemble->GetMidiInOut());
        ASSERT_NE(midi, nullptr);
        const int input = WaitForMidiDevice(*midi, "JACK: peer:midi_out", TMidiDirection::kInput);
        ASSERT_GE(input, 0) << "the peer's MIDI output is in the program's list";
        ASSERT_EQ(midi->OpenInput(input), TMultiMediaMidi::kOpened);
        BuildSynth(*ensemble, {.envelopeOnRight = true});
        ensemble->SetSampleRate(float(kRate));
        ensemble->RebuildLists();
        ensemble->OpenAudioPort();
        ASSERT_TRUE(driver->IsRunning()) << ::testing::PrintToString(messages.Texts());
        ASSERT_TRUE(peer->ConnectFrom("Quorvel:out_1", 0));
        ASSERT_TRUE(peer->ConnectFrom("Quorvel:out_2", 1));
    }
    void TearDown() override
    {
        ensemble.reset();
        watch.reset();
        peer.reset();
        server.reset();
        SetMidiInOutFactory(nullptr);
        SetAudioPortFactory(nullptr);
        SetInstrEngine(nullptr);
    }
    // The server killed as a crash would, then started again with a new
    // peer: returns once the driver plays on it.
    void RestartServer()
    {
        watch.reset();
        peer.reset();
        server->Kill();
        ASSERT_TRUE(PumpUntil([&] { return driver->IsWaitingForServer(); }));
        ASSERT_TRUE(server->Restart());
        watch = std::make_unique<TClientWatch>();
        ASSERT_TRUE(watch->IsOpen());
        peer = std::make_unique<TPeer>();
        ASSERT_TRUE(peer->IsOpen());
        ASSERT_TRUE(PumpUntil([&] { return driver->IsRunning(); }, kBackWithin));
    }
    // Pumps the UI thread's timers until the condition holds.
    template <class F> bool PumpUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return WaitFor(
            [&] {
                scheduler.Tick();
                return done();
            },
            limit);
    }
    // The driver looks for a lost server once a second, and attaching again takes several calls
    // to a server just started, which a busy machine answers slowly.
    static constexpr std::chrono::seconds kBackWithin{15};

    TScratchSettings settings;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TDummyJackServer> server;
    std::unique_ptr<TPeer> peer;
    std::unique_ptr<TClientWatch> watch;
    std::unique_ptr<TEnsemble> ensemble;
    TASIO* driver = nullptr;
};

TEST_F(JackAudio, ANoteSoundsAtItsPitchDecaysAndStartsAtItsFrameWithinThePeriod)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    const size_t on = peer->Play(0x90, 69, 100, 0);
    ASSERT_TRUE(peer->WaitForFrames(on + kRate / 2));
    const std::vector<float>& left = peer->Capture(0);
    const std::vector<float> held(left.begin() + long(on + 2048), left.begin() + long(on + kRate / 2));
    EXPECT_GT(Peak(held, 0), 0.1f) << "the note sounds";
    EXPECT_NEAR(MeanPeriod(held, 0), double(kRate) / 440.0, 0.5) << "at 440 Hz";

    const size_t off = peer->Play(0x80, 69, 0, 0);
    ASSERT_TRUE(peer->WaitForFrames(off + kRate / 2));
    const std::vector<float> released(left.begin() + long(off + kRate / 4), left.begin() + long(off + kRate / 2));
    EXPECT_LT(Peak(released, 0), 1e-3f) << "and decays to silence";

    // The right channel carries the envelope: a note at frame 20 of its
    // period and one at frame 120 of another start 100 frames apart.
    size_t onsets[2] = {};
    const uint32_t frames[2] = {20, 120};
    for (int n = 0; n < 2; ++n) {
        const size_t period = peer->Play(0x90, 60, 100, frames[n]);
        const size_t onset = peer->WaitForLevel(1, period, 2 * kRate, 0.2f, false);
        ASSERT_NE(onset, SIZE_MAX);
        onsets[n] = onset - period;
        const size_t release = peer->Play(0x80, 60, 0, 0);
        ASSERT_TRUE(peer->WaitForFrames(release + kRate / 4));
    }
    EXPECT_EQ(onsets[1] - onsets[0], 100u) << "the notes start at their frames within the period";
}

TEST_F(JackAudio, ANewPeriodSizeRestartsTheDriver)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(driver->GetBufferSize(), 256);
    // A loaded server may refuse the change while it is busy; asked again, one that has made it
    // answers at once.
    ASSERT_TRUE(WaitFor([&] { return jack_set_buffer_size(peer->Handle(), 512) == 0; }));
    ASSERT_TRUE(PumpUntil([&] { return driver->GetBufferSize() == 512 && driver->IsRunning(); }))
        << "restarted with the new size";
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "peer:in_1")) << "the port is there again, connected as it was";
    const size_t on = peer->Play(0x90, 69, 100, 0);
    EXPECT_TRUE(peer->WaitForSound(0, on, 4 * kRate, 0.1f)) << "and plays";
    EXPECT_TRUE(messages.shown.empty());
}

// Engine outputs 1 and 2 go to the dummy's playback ports when the driver
// opens; when the server dies and comes back the driver attaches again by
// itself, its ports connected as they were (a connection made just before
// the server stopped too), and the MIDI input works again.
TEST_F(JackAudio, TheOutputsFollowTheRoutingAndALostServerIsPickedUpAgain)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "system:playback_1"));
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_2", "system:playback_2"));
    EXPECT_FALSE(IsConnected(peer->Handle(), "Quorvel:out_3", "system:playback_3"));
    for (int tick = 0; tick < 25; ++tick)
        scheduler.Tick();   // the wiring is seen
    // A connection made the moment before the server stops: taken as it was made, not at a later
    // look.
    ASSERT_EQ(jack_connect(peer->Handle(), "Quorvel:out_1", "system:playback_2"), 0);
    peer.reset();
    TCapturedStderr captured;
    server->Kill();
    ASSERT_TRUE(PumpUntil([&] { return driver->IsWaitingForServer(); }));
    EXPECT_FALSE(driver->IsRunning());
    ASSERT_TRUE(server->Restart());
    peer = std::make_unique<TPeer>();
    ASSERT_TRUE(peer->IsOpen());
    const bool back = PumpUntil([&] { return driver->IsRunning(); }, kBackWithin);
    const std::string said = captured.Take();
    ASSERT_TRUE(back) << "not playing again; the program said: " << said;
    EXPECT_NE(said.find("The JACK server has stopped."), std::string::npos) << said;
    EXPECT_EQ(said.find("JACK: "), std::string::npos) << "the library's own lines stay unshown: " << said;
    EXPECT_NE(said.find("The JACK server answers"), std::string::npos) << said;
    EXPECT_TRUE(messages.shown.empty()) << "no box";
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "system:playback_1"));
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "peer:in_1")) << "as the ports were connected";
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "system:playback_2")) << "the last connection too";
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:midi_in", "peer:midi_out")) << "the MIDI input is opened again";

    const size_t on = peer->Play(0x90, 69, 100, 0);
    EXPECT_TRUE(peer->WaitForSound(0, on, 4 * kRate, 0.1f)) << "the note sounds again";
}

// A fader set to poly aftertouch on key 60 follows the pressure a JACK MIDI
// client sends for that key.
TEST_F(JackAudio, PolyAftertouchFromAJackClientMovesAFaderSetToIt)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    TSModul* fader = InsertInto(ensemble->GetTopModule(), types::kFader);
    ASSERT_TRUE(fader && fader->mpMem);
    fader->SetRemote(true);
    fader->SetMidiKind(1);
    fader->SetMidiNumber(60);
    ensemble->RebuildLists();
    for (const int pressure : {127, 20}) {
        peer->Play(0xA0, 60, uint8_t(pressure), 0);
        EXPECT_TRUE(WaitFor([&] { return fader->mpMem->mPosition == pressure; })) << pressure;
    }
}

// Connections the user made to the program's ports from outside come back
// when the port comes back to JACK from another driver.
TEST_F(JackAudio, ConnectionsMadeFromOutsideComeBackAfterAPortSwitch)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    auto nullDevice = NewAlsaPcmSystem("pcm.null { type null }");
    ASSERT_NE(nullDevice, nullptr);
    TPcmScope scope(*nullDevice);
    TScratchSettings::Write(kSettingMmeOutPort, "null");
    ASSERT_EQ(jack_connect(peer->Handle(), "Quorvel:out_1", "system:playback_2"), 0);
    // No Audio is chosen as the menu chooses it: a kind without a driver
    // class (0 would name the stored kind).
    for (const auto& [away, kind] : {std::pair{int(kAudioUnnamed), int(kAudioNone)}, {kAudioMultiMedia, kAudioMultiMedia}}) {
        SCOPED_TRACE(kind);
        ensemble->SelectAudioPort(away);
        ASSERT_EQ(dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver())->Driver()->GetKind(), kind);
        ASSERT_TRUE(WaitFor([&] { return PeersOf(peer->Handle(), "Quorvel:out_1").empty(); })) << "away from JACK";
        ensemble->SelectAudioPort(kAudioASIO);
        driver = dynamic_cast<TASIO*>(dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver())->Driver());
        ASSERT_TRUE(driver && driver->IsRunning());
        for (const auto& [own, other] : {std::pair{"Quorvel:out_1", "peer:in_1"}, {"Quorvel:out_2", "peer:in_2"},
                                         {"Quorvel:out_1", "system:playback_2"}, {"Quorvel:out_1", "system:playback_1"}})
            EXPECT_TRUE(IsConnected(peer->Handle(), own, other)) << own << " to " << other;
    }
}

// A connection the user removed from outside stays removed when the port is
// made again, after a port switch and after the server's return, while the
// port's other connections come back; no automatic connection takes its place.
TEST_F(JackAudio, AConnectionRemovedFromOutsideStaysRemovedAfterAPortSwitchAndTheServersReturn)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "system:playback_1")) << "connected automatically";
    // The ports that appeared at the start are seen first (the last
    // connection made is known, and a few ticks look at what appeared):
    // remembered peers connected as they appear would race the disconnection.
    ASSERT_TRUE(PumpUntil([] { return TJackClient::KeepsConnection("out_2", "peer:in_2"); }));
    for (int tick = 0; tick < 25; ++tick)
        scheduler.Tick();
    ASSERT_EQ(jack_disconnect(peer->Handle(), "Quorvel:out_1", "system:playback_1"), 0);
    ASSERT_TRUE(PumpUntil([] { return !TJackClient::KeepsConnection("out_1", "system:playback_1"); }))
        << "the disconnection is judged the user's";
    const auto expectWiring = [&](const char* after) {
        EXPECT_FALSE(IsConnected(peer->Handle(), "Quorvel:out_1", "system:playback_1")) << after;
        EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "peer:in_1")) << after;
        EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_2", "system:playback_2")) << after;
    };

    ensemble->SelectAudioPort(kAudioUnnamed);
    ASSERT_TRUE(WaitFor([&] { return PeersOf(peer->Handle(), "Quorvel:out_1").empty(); })) << "away from JACK";
    ensemble->SelectAudioPort(kAudioASIO);
    driver = dynamic_cast<TASIO*>(dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver())->Driver());
    ASSERT_TRUE(driver && driver->IsRunning());
    expectWiring("a port switch");

    ASSERT_NO_FATAL_FAILURE(RestartServer());
    ASSERT_TRUE(PumpUntil([&] { return IsConnected(peer->Handle(), "Quorvel:out_1", "peer:in_1"); }));
    expectWiring("the server's return");
}

// A MIDI connection made from outside comes back with the server, and the
// note it held when the server died no longer sounds; the library's own
// lines about the lost server stay unshown.
TEST_F(JackAudio, AMidiConnectionComesBackWithTheServerAndTheNoteItHeldIsReleased)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    auto* midi = dynamic_cast<TMultiMediaMidi*>(ensemble->GetMidiInOut());
    // The program lets go what its input held when the server tells it the connection went,
    // which a loaded machine delays: told after the note below, it would let that note go.
    TJackClient* client = TJackClient::Acquire();
    ASSERT_NE(client, nullptr);
    const uint32_t sourcesGone = client->MidiSourcesGone();
    ASSERT_EQ(midi->CloseInput(midi->InDeviceId(MakeStr("JACK: peer:midi_out"))), 0);
    const bool told = WaitFor([&] { return client->MidiSourcesGone() > sourcesGone; });
    TJackClient::Release(client);
    ASSERT_TRUE(told) << "the closed connection is counted";
    ASSERT_EQ(jack_connect(peer->Handle(), "peer:midi_out", "Quorvel:midi_in"), 0);
    // The server takes a new connection into its graph from a coming period on.
    const uint32_t before = midi->ReceivedCount();
    ASSERT_TRUE(WaitFor([&] {
        peer->Play(0xB0, 1, 0, 0);
        return midi->ReceivedCount() > before;
    }));
    const size_t on = peer->Play(0x90, 69, 100, 0);
    ASSERT_TRUE(peer->WaitForSound(0, on, 4 * kRate, 0.1f)) << "the note sounds";

    testing::internal::CaptureStderr();
    RestartServer();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(IsConnected(peer->Handle(), "Quorvel:midi_in", "peer:midi_out"));
    ASSERT_TRUE(IsConnected(peer->Handle(), "Quorvel:out_1", "peer:in_1"));
    const size_t back = peer->Frames();
    ASSERT_TRUE(peer->WaitForFrames(back + kRate / 2));
    EXPECT_LT(Peak(peer->Capture(0), back + kRate / 4), 1e-3f) << "the held note is silent";
    EXPECT_EQ(said.find("JACK: "), std::string::npos) << said;
    EXPECT_EQ(said.find("Cannot"), std::string::npos) << said;
}

// The program's ports tell the server how late they are: an output as late
// as what feeds its client's inputs, an input as late as where its client's
// outputs go (the engine adds no latency of its own).
// The server is asked once, at start and when it comes back: the client
// that tells the driver list a server runs is the one the MIDI devices and
// the driver play on.
TEST_F(JackAudio, StartUpAndAServerThatComesBackOpenOneClientEach)
{
    Start(256);
    if (IsSkipped() || HasFatalFailure())
        return;
    EXPECT_EQ(watch->ProgramClientsOpened(), 1);
    RestartServer();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(watch->ProgramClientsOpened(), 1);
}

TEST(JackLatency, OurPortsCarryTheLatencyOfThePhysicalPortsAroundThem)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    TDummyJackServer server(512);
    ASSERT_TRUE(server.Ready());
    TJackClient* client = TJackClient::Acquire();
    ASSERT_NE(client, nullptr);
    jack_client_t* handle = client->Handle();
    jack_port_t* in = jack_port_register(handle, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_port_t* out = jack_port_register(handle, "out_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    ASSERT_TRUE(in && out);
    const std::string own = client->Name();
    ASSERT_EQ(jack_connect(handle, "system:capture_1", (own + ":in_1").c_str()), 0);
    ASSERT_EQ(jack_connect(handle, (own + ":out_1").c_str(), "system:playback_1"), 0);

    const auto range = [&](const char* name, jack_latency_callback_mode_t mode) {
        jack_latency_range_t r = {};
        jack_port_get_latency_range(jack_port_by_name(handle, name), mode, &r);
        const jack_nframes_t min = r.min, max = r.max; // the record is packed
        return std::pair(min, max);
    };
    const auto captured = range("system:capture_1", JackCaptureLatency);
    const auto played = range("system:playback_1", JackPlaybackLatency);
    EXPECT_GT(captured.second, 0u) << "the dummy server's ports are late by its period";
    jack_recompute_total_latencies(handle);
    EXPECT_TRUE(WaitFor([&] { return range((own + ":out_1").c_str(), JackCaptureLatency) == captured; }));
    EXPECT_TRUE(WaitFor([&] { return range((own + ":in_1").c_str(), JackPlaybackLatency) == played; }));

    jack_port_unregister(handle, in);
    jack_port_unregister(handle, out);
    TJackClient::Release(client);
}

// The program looks for a server at its socket, without a client: a server
// killed leaves its socket behind, which then answers no more.
TEST(JackServerLook, FindsOnlyAServerThatRuns)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    TDummyJackServer server;
    ASSERT_TRUE(server.Ready()) << "the dummy JACK server did not start";
    EXPECT_TRUE(JackServerAnswers());
    server.Kill();
    EXPECT_FALSE(JackServerAnswers()) << "a killed server";
    ASSERT_TRUE(server.Restart());
    EXPECT_TRUE(JackServerAnswers()) << "the server back";
    server.Stop();
    EXPECT_FALSE(JackServerAnswers()) << "a server stopped";
}

// A long run at a short period: the engine keeps up with the server. Any
// client's lateness counts, so this needs a machine that is not loaded by
// other work: it runs when QV_XRUN_TEST is set.
TEST_F(JackAudio, NoXrunOverTenSecondsAt128Frames)
{
    if (!getenv("QV_XRUN_TEST"))
        GTEST_SKIP() << "set QV_XRUN_TEST=1 on an otherwise idle machine";
    Start(128);
    if (IsSkipped() || HasFatalFailure())
        return;
    peer->Play(0x90, 69, 100, 0);
    TJackClient* client = TJackClient::Acquire();
    const uint32_t before = client->XrunCount();
    const size_t start = peer->Frames();
    ASSERT_TRUE(WaitFor([&] { return peer->Frames() >= start + 10 * kRate; }, std::chrono::seconds(15)));
    EXPECT_EQ(client->XrunCount(), before);
    TJackClient::Release(client);
}

} // namespace

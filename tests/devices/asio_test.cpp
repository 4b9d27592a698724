// The low-latency driver over a scripted host layer: the driver list and its
// crash guard, the stored settings, the buffer records, a stream through
// Audio In and Audio Out, and the sample conversions.
#include "devices/asio.h"
#include "devices/asioedit.h"

#include "base/channelbuffer.h"
#include "base/messagerecorder.h"
#include "base/settings.h"
#include "devices/ensembleport.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "model/recordingmidi.h"
#include "fakeasiohost.h"
#include "scratchsettings.h"
#include "synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

class ASIODriver : public ::testing::Test {
protected:
    ASIODriver() { TFakeAsioHost::script = TFakeScript(); }
    ~ASIODriver() override
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
    }

    static IAudioPort* NewPort(int kind, TEnsemble& e)
    {
        return new TEnsemblePort(e, kind, [](int, IAudioHost* host) -> IAudioInOut* {
            auto* driver = new TASIO(host, std::make_unique<TFakeAsioHost>());
            driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
            return driver;
        });
    }
    TASIO& Open()
    {
        SetAudioPortFactory(&ASIODriver::NewPort);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
        return *dynamic_cast<TASIO*>(port->Driver());
    }
    static void Store(const std::string& name, int value) { RegistryWriteInt(MakeStr(name.c_str()), value); }
    static int Stored(const std::string& name) { return RegistryReadInt(MakeStr(name.c_str()), -99); }

    TScratchSettings settings;
    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TEnsemblePort* port = nullptr;
};

TEST_F(ASIODriver, TheGenericDriversAreNoDriversAndTheCrashGuardAsksOrRefuses)
{
    EXPECT_EQ(UsableDriverNames({"ASIO Multimedia Driver", "Card", "ASIO DirectX Driver",
                                 "ASIO DirectX Full Duplex Driver", "ASIO DirectX Driver 2"}),
              (std::vector<std::string>{"Card", "ASIO DirectX Driver 2"}));
    TFakeAsioHost list;
    TFakeAsioHost::script.listed = {"ASIO Multimedia Driver"};
    EXPECT_FALSE(EnumerateASIODrivers(list)) << "only a generic driver";
    TFakeAsioHost::script.listed = {"Card"};
    EXPECT_TRUE(EnumerateASIODrivers(list));
    EXPECT_EQ(Stored("ASIOInit"), 0);

    Store("ASIOInit", 2);
    EXPECT_FALSE(EnumerateASIODrivers(list));
    EXPECT_TRUE(messages.shown.empty()) << "disabled without a question";
    Store("ASIOInit", 1);
    messages.answers = {TButton::No};
    EXPECT_FALSE(EnumerateASIODrivers(list));
    EXPECT_EQ(Stored("ASIOInit"), 1) << "asked again at the next start";
    messages.answers = {TButton::Yes};
    EXPECT_TRUE(EnumerateASIODrivers(list));
    EXPECT_EQ(list.listings, 3);
}

TEST_F(ASIODriver, StoredSettingsBeyondTheDriverFallBack)
{
    struct TCase {
        const char* what;
        int storedIndex, storedSize, storedPreferred;
        int wantSize;
    };
    const TCase cases[] = {
        {"index beyond the list, size kept", 3, 128, 64, 128},
        {"a crash left size 0", 0, 0, 64, 64},
        {"below 16", 0, 15, 64, 64},
        {"the preferred size changed", 0, 128, 256, 64},
    };
    for (const TCase& c : cases) {
        Store("ASIO DriverIndex", c.storedIndex);
        Store("Fake BufferSize", c.storedSize);
        Store("Fake Preferred BufferSize", c.storedPreferred);
        Store("Fake InputChannel 0", 9);   // beyond the 8 inputs
        Store("Fake OutputChannel 1", 7);
        TASIO& driver = Open();
        EXPECT_EQ(driver.GetDriverIndex(), 0) << c.what;
        EXPECT_EQ(driver.GetBufferSize(), c.wantSize) << c.what;
        EXPECT_EQ(Stored("Fake BufferSize"), 0) << c.what << ": the crash guard while open";
        EXPECT_EQ(driver.InputRoute(0), -1) << c.what;
        EXPECT_EQ(driver.InputRoute(1), 1) << c.what;
        EXPECT_EQ(driver.OutputRoute(1), 7) << c.what;
        EXPECT_EQ(driver.InputRoute(8), -1) << c.what << ": engine channels beyond the driver's";
        ensemble.reset();
        EXPECT_EQ(Stored("Fake BufferSize"), c.wantSize) << c.what << ": written back at close";
    }
}

TEST_F(ASIODriver, AFailedLoadIsToldOnceWithoutABox)
{
    TFakeAsioHost::script.loadResult = kAsioInUse;
    Open();
    testing::internal::CaptureStderr();
    ensemble->OpenAudioPort();
    ensemble->GetAudioDriver()->ClosePort();
    ensemble->OpenAudioPort();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quorvel: The JACK client is in use by another application.\n");
    EXPECT_TRUE(messages.shown.empty());
}

// A server that will not start the client, when the port opens or when a
// load restarts processing: the driver says so once, asks no more, and
// processing stays stopped (no rebuild waits for a block) until the port
// opens again, though the server would start it now.
TEST_F(ASIODriver, AStartTheServerRefusesLeavesProcessingStoppedWithOneNotice)
{
    TASIO& driver = Open();
    const auto staysStopped = [&](const char* when) {
        EXPECT_FALSE(driver.IsRunning()) << when;
        EXPECT_FALSE(driver.Runner().IsProcessing()) << when;
        EXPECT_EQ(RegistryReadStrId(kSettingAudioRunning, TStr()).Std(), "No") << when;
        EXPECT_EQ(TFakeAsioHost::script.refusedStarts, 0) << when << ": asked once";
    };
    testing::internal::CaptureStderr();
    TFakeAsioHost::script.refusedStarts = 1;
    ensemble->OpenAudioPort();
    staysStopped("the port opened");
    port->ClosePort();
    ensemble->OpenAudioPort();
    ASSERT_TRUE(driver.IsRunning());
    port->StopProcessing();
    TFakeAsioHost::script.refusedStarts = 1;
    port->StartProcessing();
    staysStopped("processing restarted");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quorvel: Couldn't start JACK.\n");
    EXPECT_TRUE(messages.shown.empty());
}

// A server that comes back but refuses the start is reported as refusing, never as playing.
TEST_F(ASIODriver, AServerThatReturnsButRefusesTheStartIsNotSaidToPlay)
{
    TFakeAsioHost::script.listed.clear();
    TASIO& driver = Open();
    ensemble->OpenAudioPort();
    TFakeAsioHost::script.listed = {"Fake"};
    TFakeAsioHost::script.refusedStarts = 1;
    testing::internal::CaptureStderr();
    for (int t = 0; t < 25; ++t)
        scheduler.Tick();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quorvel: Couldn't start JACK.\n");
    EXPECT_FALSE(driver.IsRunning());
    EXPECT_FALSE(driver.Runner().IsProcessing());
}

// Without a server the driver waits silently and attaches, about a second
// of timer ticks after one appears, with the MIDI devices made anew first.
TEST_F(ASIODriver, WithoutAServerTheDriverWaitsAndAttachesWhenOneAnswers)
{
    TFakeAsioHost::script.listed.clear();
    TASIO& driver = Open();
    ensemble->OpenAudioPort();
    EXPECT_TRUE(driver.IsWaitingForServer());
    EXPECT_FALSE(driver.IsRunning());
    const auto tick = [&](int ticks) {
        for (int t = 0; t < ticks; ++t)
            scheduler.Tick();
    };
    tick(40);
    EXPECT_TRUE(driver.IsWaitingForServer());

    TFakeAsioHost::script.listed = {"Fake"};
    testing::internal::CaptureStderr();
    tick(25);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(driver.IsWaitingForServer());
    EXPECT_TRUE(driver.IsRunning());
    EXPECT_EQ(said, "Quorvel: The JACK server answers: Quorvel plays through it.\n");
    EXPECT_TRUE(messages.shown.empty());
}

// A server that went away and is back by the time the driver is reset: the
// MIDI devices move to it first, restarting processing while the driver is
// still unloaded. The driver then opens on the server and plays, and no
// notice says that the server is missing.
TEST_F(ASIODriver, AServerBackBeforeTheResetIsPlayedThroughWithoutANotice)
{
    TASIO& driver = Open();
    ensemble->OpenAudioPort();
    ASSERT_TRUE(driver.IsRunning());
    driver.SetServerReturnHandler([&] {
        port->StopProcessing();
        port->StartProcessing();
    });
    testing::internal::CaptureStderr();
    TFakeAsioHost::last->callbacks->Message(kAsioResetRequest, 0);
    scheduler.Tick();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(driver.IsRunning());
    EXPECT_EQ(said, "");
    EXPECT_TRUE(messages.shown.empty());
}

// Engine inputs 0..2 routed to driver inputs 2, 0, 1 and wired through Audio
// In and Audio Out to engine outputs 0..2 on driver outputs 0..2: four
// buffers per direction, the fillers on the highest channels left free.
TEST_F(ASIODriver, ThreeRoutedChannelsStreamThroughFourBuffersWithTheFillerUntouched)
{
    const int inputRoute[] = {2, 0, 1};
    for (int n = 0; n < 8; ++n) {
        Store("Fake InputChannel " + std::to_string(n), n < 3 ? inputRoute[n] : -1);
        Store("Fake OutputChannel " + std::to_string(n), n < 3 ? n : -1);
    }
    TASIO& driver = Open();
    TSModul* top = ensemble->GetTopModule();
    TSModul* in = InsertInto(top, types::kAudioIn);
    TSModul* out = InsertInto(top, types::kAudioOut);
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(OutPortAt(in, c)->Connect(InPortAt(out, 2 + c)), 0);
        driver.Runner().EnableInputChannel(c + 1);
    }
    ensemble->RebuildLists(top);
    out->mpMem->mpValues[0] = 1.0f;   // level
    ensemble->OpenAudioPort();

    TFakeAsioHost& fake = *TFakeAsioHost::last;
    ASSERT_EQ(driver.RecordCount(), 8);
    const int wantChannels[] = {2, 0, 1, 7, 0, 1, 2, 7};
    for (int r = 0; r < 8; ++r) {
        EXPECT_EQ(fake.made[size_t(r)].isInput, r < 4 ? 1 : 0) << r;
        EXPECT_EQ(fake.made[size_t(r)].channel, wantChannels[r]) << r;
    }
    // Driver input c holds the 16-bit value 1000 * (c + 1) in every frame.
    for (int half = 0; half < 2; ++half)
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < fake.size; ++i) {
                const int16_t v = int16_t(1000 * (wantChannels[r] + 1));
                std::memcpy(fake.Buffer(r, half) + 2 * i, &v, 2);
            }
    for (int s = 0; s < 4; ++s)
        fake.callbacks->BufferSwitch(s % 2);
    const auto sample24 = [&](int record, int frame) {
        const uint8_t* p = fake.Buffer(record, 1) + 3 * frame;
        return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    };
    for (int e = 0; e < 3; ++e) {
        const double want = 1000.0 * (inputRoute[e] + 1) / 32768.0 * 8388607.0;
        EXPECT_NEAR(sample24(4 + e, fake.size - 1), want, 300.0) << "engine channel " << e;
    }
    for (int i = 0; i < fake.size; ++i)
        ASSERT_EQ(sample24(7, i), 0) << "the output filler is cleared, never written";
    const int16_t* inputFiller = reinterpret_cast<const int16_t*>(fake.Buffer(3, 1));
    EXPECT_EQ(uint16_t(inputFiller[0]), 0xABAB) << "the input filler is never touched";
}

// The server's MIDI of a period the driver skips (after a start, or after a
// block that cleared the output) is dispatched on the server's thread as a
// block's is: what it asks of the UI (here a MIDI Learn step) waits for the
// UI thread's next tick instead of running on the server's thread.
TEST_F(ASIODriver, MidiOfASkippedPeriodLeavesTheUiWorkToTheUiThread)
{
    struct TRecordingMidiFactory {
        TRecordingMidiFactory()
        {
            SetMidiInOutFactory([](TEnsemble&) -> IMidiInOut* { return new TRecordingMidi; });
        }
        ~TRecordingMidiFactory() { SetMidiInOutFactory(nullptr); }
    } midiFactory;
    Open();
    TSModul* button = ensemble->GetTopModule()->InsertModule(types::kButton, 1, false);
    ASSERT_TRUE(button && button->mpMem);
    button->Select();
    ensemble->OpenAudioPort();
    ensemble->SetMidiLearn(true);

    TFakeAsioHost& fake = *TFakeAsioHost::last;
    const int refreshes = host.fullRefreshes;
    fake.periodMidi = {{0, {uint8_t(kMidiNoteOn), 0, 40, 100}}};
    fake.callbacks->BufferSwitch(0);   // the first period after the start is skipped
    fake.periodMidi.clear();
    EXPECT_FALSE(button->IsRemote()) << "learned on the server's thread";
    EXPECT_EQ(host.fullRefreshes, refreshes) << "the tool box refreshed from the server's thread";

    for (int tick = 0; tick < 10 && !button->IsRemote(); ++tick)
        scheduler.Tick();
    EXPECT_TRUE(button->IsRemote());
    EXPECT_EQ(button->mpMem->mMidiNumber, 40);
}

// A driver channel serves one engine channel; the buttons cover the channels
// the driver has; cancelling hands back the routes of the start.
TEST_F(ASIODriver, RoutingMovesAChannelDefaultsSwitchesOffAndRestores)
{
    TFakeAsioHost::script.inputs = 2;
    TFakeAsioHost::script.outputs = 8;
    TASIO& driver = Open();
    ensemble->OpenAudioPort();
    TASIORouting routing(driver);
    EXPECT_EQ(routing.RoutableCount(true), 2);
    EXPECT_EQ(routing.RoutableCount(false), 8);
    EXPECT_EQ(routing.Entry(true, 1), 1);

    EXPECT_TRUE(routing.Choose(true, 1, 0));
    EXPECT_EQ(routing.Entry(true, 0), routing.OffEntry(true)) << "input 1 gave its channel up";
    EXPECT_EQ(driver.InputRoute(0), -1);
    EXPECT_EQ(driver.InputRoute(1), 0) << "applied at once";
    EXPECT_FALSE(routing.Choose(true, 1, 0)) << "the entry in force changes nothing";
    EXPECT_FALSE(routing.Choose(true, 2, 0)) << "beyond the driver's inputs";

    routing.RouteNone(true);
    routing.RouteNone(false);
    EXPECT_EQ(driver.RecordCount(), 0) << "no channel, no buffers";
    EXPECT_TRUE(messages.shown.empty()) << "silence without a message";
    routing.RouteDefault(false);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(driver.OutputRoute(n), n < 8 ? n : -1) << n;

    routing.Restore();
    EXPECT_EQ(driver.InputRoute(0), 0);
    EXPECT_EQ(driver.InputRoute(1), 1);
    EXPECT_EQ(driver.OutputRoute(7), 7);
}

TEST_F(ASIODriver, SettingsOfferThePreferredSizeAtMostAndCancelRestoresDriverFirst)
{
    TFakeAsioHost::script.listed = {"Fake", "Other"};
    TFakeAsioHost::script.preferred = 256;
    TASIO& driver = Open();
    ensemble->OpenAudioPort();
    TASIOSettingsEdit edit(driver);
    EXPECT_EQ(edit.SmallestSize(), 32);
    EXPECT_EQ(edit.LargestSize(), 256);
    const int size = driver.GetBufferSize();
    EXPECT_FALSE(edit.ChooseBufferSize(size));
    edit.ChooseDriver(1);
    EXPECT_EQ(TFakeAsioHost::last->loaded, "Other");
    EXPECT_TRUE(edit.ChooseBufferSize(96));
    EXPECT_EQ(TFakeAsioHost::last->size, 96);
    edit.Restore();
    EXPECT_EQ(driver.GetDriverIndex(), 0);
    EXPECT_EQ(TFakeAsioHost::last->loaded, "Fake");
    EXPECT_EQ(driver.GetBufferSize(), size) << "the size is set on the driver restored";
}

TEST(ASIOClockRate, TheTypedTextGivesItsLeadingNumber)
{
    const std::pair<const char*, float> cases[] = {
        {"", 0.0f}, {"48000", 48000.0f}, {"44100.5 Hz", 44100.5f}, {"Hz 48000", 0.0f}, {"-", 0.0f}};
    for (const auto& [text, rate] : cases)
        EXPECT_EQ(ParseClockRate(MakeStr(text)), rate) << text;
}

// An external clock without a rate of its own asks for one; what is no
// number leaves the port rate as it was.
TEST_F(ASIODriver, AnExternalClockAsksForItsRate)
{
    TFakeAsioHost::script.externalClocks = 2;
    TASIO& driver = Open();
    static float answer = 0;
    static int asked = 0;
    asked = 0;
    SetASIODialogs({[](IASIO&) {
        ++asked;
        return answer;
    }});
    // The program's first choice may take a stored rate instead: make it here.
    driver.SetClockIndex(1);
    driver.SetClockIndex(0);
    asked = 0;
    const float before = ensemble->PortSampleRate().Get();
    answer = 0;
    driver.SetClockIndex(2);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(ensemble->PortSampleRate().Get(), before);
    driver.SetClockIndex(0);
    answer = 48000.9f;
    driver.SetClockIndex(1);
    EXPECT_EQ(ensemble->PortSampleRate().Get(), 48000.0f) << "whole hertz";
    driver.SetClockIndex(0);
    EXPECT_EQ(ensemble->PortSampleRate().Get(), 44100.0f) << "the internal clock's own";
    answer = 1e30f;
    driver.SetClockIndex(2);
    EXPECT_EQ(ensemble->PortSampleRate().Get(), 44100.0f) << "no sensible rate";
    SetASIODialogs({});
}

TEST(ASIOConversion, EveryListedTypeBothWays)
{
    struct TCase {
        int32_t type;
        float value;
        std::vector<uint8_t> bytes;   // the processor's (little-endian) order
    };
    const TCase out[] = {
        {kAsioInt16, 0.9999695f, {0xFE, 0x7F}},                     // 32766
        {kAsioInt16, -1.0f, {0x01, 0x80}},                          // -32767
        {kAsioInt24, 1.0f, {0xFF, 0xFF, 0x7F}},                     // 8388607
        {kAsioInt24, -1.0f, {0x01, 0x00, 0x80}},                    // -8388607
        {kAsioInt32, 1.0f, {0xFF, 0xFF, 0xFF, 0x7F}},
        {kAsioInt32Bits16, -0.5f, {0x01, 0xC0, 0xFF, 0xFF}},        // -16383
        {kAsioInt32Bits18, 1.0f, {0xFF, 0xFF, 0x01, 0x00}},         // 131071
        {kAsioInt32Bits20, 1.0f, {0xFF, 0xFF, 0x07, 0x00}},         // 524287
        {kAsioInt32Bits24, 2.0f, {0xFF, 0xFF, 0x7F, 0x00}},         // held at full scale
        {kAsioInt16 + kAsioBigEndianOffset, 0.5f, {0xFF, 0x3F}},    // 16383, native order
    };
    for (const TCase& c : out) {
        std::vector<uint8_t> bytes(size_t(AsioBytesPerSample(c.type)), 0);
        AsioFromFloat(c.type, &c.value, bytes.data(), 1);
        EXPECT_EQ(bytes, c.bytes) << "type " << c.type << " value " << c.value;
    }
    const TCase in[] = {
        {kAsioInt24, float(8388607.0 / 8388608.0), {0xFF, 0xFF, 0x7F}},
        {kAsioInt24, -1.0f, {0x00, 0x00, 0x80}},
        {kAsioInt16, -1.0f, {0x00, 0x80}},
        {kAsioInt32, 0.5f, {0x00, 0x00, 0x00, 0x40}},
        {kAsioInt32Bits20, 0.5f, {0x00, 0x00, 0x04, 0x00}},
    };
    for (const TCase& c : in) {
        float value = 0.0f;
        AsioToFloat(c.type, c.bytes.data(), &value, 1);
        EXPECT_EQ(value, c.value) << "type " << c.type;
    }
    const double wide = 0.25;
    float narrowed = 0.0f;
    AsioToFloat(kAsioFloat64, &wide, &narrowed, 1);
    EXPECT_EQ(narrowed, 0.25f);
    for (int32_t unlisted : {5, 7, 12, 15, 21, 23, 28, -1}) {
        EXPECT_EQ(AsioBytesPerSample(unlisted), 0) << unlisted;
        float untouched = 3.0f;
        AsioToFloat(unlisted, "abcdefgh", &untouched, 1);
        EXPECT_EQ(untouched, 3.0f) << unlisted;
    }
}

} // namespace

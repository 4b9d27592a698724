// The sound-card driver on real ALSA devices, configured in memory: the
// "null" device, and the "file" device recording a note played through the
// MIDI dispatch. And the machine itself when it has no sound card.
#include "runnertest.h"
#include "fakepcm.h"
#include "scratchsettings.h"
#include "synth.h"
#include "waitfor.h"

#include "base/messagerecorder.h"
#include "devices/alsapcm.h"
#include "devices/ensembleport.h"
#include "devices/multimedia.h"
#include "engine/sources.h"
#include "model/ensemblefixture.h"
#include "model/modules/instr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

constexpr int kNoteOn = 1;

// Counts the frames written to the devices of another system.
class TCountingPcm : public IPcmSystem {
public:
    explicit TCountingPcm(IPcmSystem& inner) : mInner(inner) {}
    std::vector<std::string> Devices(TPcmDirection direction) override { return mInner.Devices(direction); }
    TPcmStreamPtr Open(const std::string& name, TPcmDirection direction) override
    {
        TPcmStreamPtr stream = mInner.Open(name, direction);
        return stream ? std::make_unique<TStream>(std::move(stream), written) : nullptr;
    }
    std::atomic<int> written{0};

private:
    class TStream : public IPcmStream {
    public:
        TStream(TPcmStreamPtr inner, std::atomic<int>& written) : mInner(std::move(inner)), mWritten(written) {}
        int Capacity() const override { return mInner->Capacity(); }
        int Queued() override { return mInner->Queued(); }
        int Write(const int16_t* frames, int count) override
        {
            const int taken = mInner->Write(frames, count);
            mWritten.fetch_add(std::max(taken, 0));
            return taken;
        }
        int Read(int16_t* frames, int count) override { return mInner->Read(frames, count); }
        bool Start() override { return mInner->Start(); }

    private:
        TPcmStreamPtr mInner;
        std::atomic<int>& mWritten;
    };
    IPcmSystem& mInner;
};

struct TAlsa : ::testing::Test {
    // The PCMs of the text, installed for the test.
    IPcmSystem& Install(const std::string& config)
    {
        system = NewAlsaPcmSystem(config);
        EXPECT_NE(system, nullptr);
        scope = std::make_unique<TPcmScope>(*system);
        return *system;
    }

    TScratchSettings settings;
    TMessageRecorder messages;
    std::unique_ptr<IPcmSystem> system;
    std::unique_ptr<TPcmScope> scope;
};

TEST_F(TAlsa, TheNullDeviceOpensRunsForASecondAndCloses)
{
    TFakeHost host;
    TMultiMedia driver(&host, Install("pcm.null { type null }"), NewTickThread());
    ASSERT_EQ(driver.OutPortName(driver.OutPort()), MakeStr("ALSA: null"));
    // A device that plays at once takes a long block on each 5 ms tick; a
    // crowded machine may skip ticks, so the run lasts a second and as long
    // after as a steady run of blocks takes, but never gets ahead of its ticks.
    const auto opened = std::chrono::steady_clock::now();
    driver.OpenPort();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(WaitFor([&] { return host.blockStarts.load() > 20; }, std::chrono::seconds(30)));
    driver.ClosePort();
    const auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - opened);
    EXPECT_LE(host.blockStarts.load(), ran.count() / TMultiMedia::kTickMs + 1);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TAlsa, TheFileDeviceRecordsANote)
{
    const std::string raw = settings.folder / "out.raw";
    TCountingPcm counting(Install("pcm.rec { type file slave.pcm \"null\" file \"" + raw + "\" format \"raw\" }\npcm.null { type null }"));
    const TPcmScope countingScope(counting);
    TScratchSettings::Write(kSettingAudioPort, "MultiMedia");
    TScratchSettings::Write(kSettingAudioRunning, "No");
    TScratchSettings::Write(kSettingMmeOutPort, "rec");
    RegistryWriteInt(TStr(kSettingMmeOutDelay), 20);
    InstallSourceRoutines();
    SetAudioPortFactory(NewEnsemblePort);
    TPumpedScheduler scheduler;
    TRecordingHost host;
    auto ensemble = std::make_unique<TEnsemble>(&host, scheduler);
    ASSERT_NE(QueryIMultiMedia(dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver())->Driver()), nullptr);
    BuildSynth(*ensemble);
    ensemble->SetSampleRate(44100.0f);
    ensemble->RebuildLists();

    // Four blocks of priming, then the note for at least 40 blocks; the
    // file device lags the frames written by a few blocks.
    const int wanted = 44 * TMultiMedia::kLongFrames;
    ensemble->OpenAudioPort();
    // Played while the audio thread is held, as MIDI from the user's side is.
    ensemble->GetAudioDriver()->StopProcessing();
    ensemble->DispatchMidi(kNoteOn, 0, 69, 100);
    ensemble->GetAudioDriver()->StartProcessing();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (counting.written.load() < 2 * wanted && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ensemble->GetAudioDriver()->ClosePort();
    ensemble.reset();
    SetAudioPortFactory(nullptr);
    SetInstrEngine(nullptr);

    const std::string bytes = TScratchFolder::Get(raw);
    ASSERT_GE(bytes.size(), size_t(wanted) * 4);
    std::vector<float> left;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
        left.push_back(float(int16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)) / 32768.0f);
    const size_t primed = 4 * TMultiMedia::kLongFrames;
    EXPECT_EQ(Peak(std::vector<float>(left.begin(), left.begin() + long(primed)), 0), 0.0f);
    EXPECT_NEAR(MeanPeriod(left, primed + 256), 100.2, 0.3);   // 440 Hz
    EXPECT_GT(Peak(left, primed + 256), 0.3f);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(TAlsa, AMissingCardIsNotListedAndChoosingItSaysSoOnce)
{
    Install("pcm.card { type hw card 31 }");
    EXPECT_TRUE(system->Devices(TPcmDirection::Playback).empty());
    EXPECT_EQ(system->Open("card", TPcmDirection::Playback), nullptr);
    EXPECT_FALSE(MultiMediaOutputAvailable());
    TFakeHost host;
    EPtr<IAudioInOut> driver(CreateAudioDriver(kAudioMultiMedia, &host));
    EXPECT_EQ(driver.Get(), nullptr) << "the driver playing stays";
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text.Std(), "Error setting up the ALSA audio port!");
}

TEST_F(TAlsa, WithoutSoundDevicesTheMachineOffersNone)
{
    if (std::filesystem::exists("/dev/snd"))
        GTEST_SKIP() << "this machine has sound devices";
    std::unique_ptr<IPcmSystem> machine = NewAlsaPcmSystem();
    EXPECT_TRUE(machine->Devices(TPcmDirection::Playback).empty());
    EXPECT_TRUE(machine->Devices(TPcmDirection::Capture).empty());
    EXPECT_EQ(machine->Open("default", TPcmDirection::Playback), nullptr);
}

} // namespace

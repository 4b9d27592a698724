// Driver choice from the settings, the port operations, the driver without
// audio, and rebuilds under a driver that clocks the engine.
#include "clockeddriver.h"
#include "fakepcm.h"
#include "jackserver.h"
#include "runnertest.h"
#include "scratchsettings.h"

#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/settings.h"
#include "devices/drivers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdlib.h>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// Settings in a folder of their own for each test.
struct TSettings : ::testing::Test {
    static std::string Read(int nameId) { return TScratchSettings::Read(nameId); }
    static void Write(int nameId, const char* value) { TScratchSettings::Write(nameId, value); }

    // Declared first, so it is built before and destroyed after the recorder, the host and
    // whatever a derived fixture adds.
    TScratchSettings settings;
    TMessageRecorder messages;
    TFakeHost host;
};

// No sound card unless a test lists one.
struct TChoice : TSettings {
    TChoice()
    {
        pcm.outputs.clear();
        pcm.inputs.clear();
    }
    TFakePcm pcm;
    // Holds a reference to pcm and so stands after it: the scope ends while the fake card still
    // exists.
    TPcmScope pcmScope{pcm};

    // The driver the settings lead to; deleted at the end of the test.
    IAudioInOut* Create(int kind = kAudioNone)
    {
        // The new driver is created before Reset lets go of the one held. A test that needs the
        // old one gone first empties the pointer itself, as the loops below do at the end of a
        // pass.
        driver.Reset(CreateAudioDriver(kind, &host));
        return driver.Get();
    }
    // The last member is destroyed first, so the driver goes while the fake card, the host and the
    // scratch settings are still there.
    EPtr<IAudioInOut> driver;
};

// At start a missing device is one line on the error output, never a box.
TEST_F(TChoice, AtStartTheDriverAUserHasIsChosenAndAMissingOneIsSaidOnce)
{
    constexpr const char* kNothing = "No JACK server and no ALSA device answered: Quorvel runs without audio.";
    struct TCase {
        const char* saved;
        std::vector<std::string> outputs;
        int kind;
        std::string said;
    } cases[] = {
        {"", {}, kAudioNone, kNothing},
        {"", {"card"}, kAudioMultiMedia, ""},
        {"MultiMedia", {"card"}, kAudioMultiMedia, ""},
        {"MultiMedia", {}, kAudioNone, std::string("Error setting up the ALSA audio port! ") + kNothing},
        {"DornBoard", {"card"}, kAudioMultiMedia, "Cannot open last used Audioport! Quorvel plays through ALSA."},
        {"ActiveMovie", {}, kAudioNone, std::string("Cannot open last used Audioport! ") + kNothing},
        {"None", {"card"}, kAudioNone, ""},
        // A chosen JACK waits for its server.
        {"ASIO", {}, kAudioASIO, "No JACK server is running. Quorvel waits for one and plays when it starts."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.saved) + " with " + std::to_string(c.outputs.size()) + " devices");
        pcm.outputs = c.outputs;
        Write(kSettingAudioPort, c.saved);
        // A stored "Yes" can bring up the restart question, which these cases must not meet.
        // Creating the driver leaves "Yes" behind (checked below), so each pass has to write "No"
        // again.
        Write(kSettingAudioRunning, "No");
        // Starts away from 44100 so that the check below can see the choice of no audio put the
        // rate back; left at 44100 it would pass without any change.
        host.portRate.Set(48000.0f, nullptr);
        testing::internal::CaptureStderr();
        ASSERT_NE(Create(), nullptr);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(driver->GetKind(), c.kind);
        // The whole captured text is compared, so a second line or a repeated message fails as
        // well as a missing one.
        EXPECT_EQ(said, c.said.empty() ? "" : "Quorvel: " + c.said + "\n");
        EXPECT_TRUE(messages.shown.empty()) << "no box";
        // Reads as an implication: only the cases that end without audio must have 44100 Hz; for
        // the others the rate is not checked.
        EXPECT_TRUE(c.kind != kAudioNone || host.portRate.Get() == 44100.0f);
        EXPECT_EQ(Read(kSettingAudioRunning), "Yes");
        driver.Reset();
    }
}

// Without a stored driver, JACK is tried first, then ALSA, then no audio:
// each is chosen while those before it do not answer.
TEST_F(TChoice, AtAFirstStartJackIsTriedBeforeAlsaAndAlsaBeforeNoAudio)
{
    if (!JackdInstalled())
        GTEST_SKIP() << "jackd is not installed on this machine (package jackd2)";
    TDummyJackServer server;
    ASSERT_TRUE(server.Ready());
    struct TStep {
        bool serverUp;
        std::vector<std::string> outputs;
        int kind;
    } steps[] = {{true, {"card"}, kAudioASIO}, {false, {"card"}, kAudioMultiMedia}, {false, {}, kAudioNone}};
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.kind);
        // The server is not started again, so the step that needs it comes first. The last step
        // calls Kill on a server that is already down.
        if (!step.serverUp)
            server.Kill();
        pcm.outputs = step.outputs;
        Write(kSettingAudioPort, "");
        Write(kSettingAudioRunning, "No");
        ASSERT_NE(Create(), nullptr);
        EXPECT_EQ(driver->GetKind(), step.kind);
        driver.Reset();
    }
}

// A kind asked for by name is not replaced by another one: failure gives null and one box. That
// differs from following the settings, where a saved "ASIO" without a server still yields a JACK
// driver that waits.
TEST_F(TChoice, AChosenDriverThatFailsSaysSoOnceAndGivesNone)
{
    for (const int kind : {kAudioMultiMedia, kAudioASIO}) {
        messages.shown.clear();
        EXPECT_EQ(Create(kind), nullptr);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_EQ(messages.shown[0].text.Std(), kind == kAudioASIO
                      ? "No JACK server is running. The low-latency audio port is not available!"
                      : "Error setting up the ALSA audio port!");
    }
    // The same request succeeds once a card is listed, which ties the failure above to the missing
    // device.
    pcm.outputs = {"card"};
    ASSERT_NE(Create(kAudioMultiMedia), nullptr);
    EXPECT_EQ(driver->GetKind(), kAudioMultiMedia);
}

TEST_F(TChoice, DecliningTheRestartStartsWithoutAudioAndForgetsTheWavePorts)
{
    Write(kSettingAudioPort, "MultiMedia");
    // Opening a port stores "Yes", and pausing or closing it stores "No". A "Yes" found at start
    // is what brings up the yes/no box here.
    Write(kSettingAudioRunning, "Yes");
    // Queued beforehand, because the question is asked and answered inside Create.
    messages.answers.push_back(TButton::No);
    testing::internal::CaptureStderr();
    ASSERT_NE(Create(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Quorvel: Quorvel runs without audio.\n");
    EXPECT_EQ(driver->GetKind(), kAudioNone);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].kind, kBoxYesNo);
    EXPECT_EQ(Read(kSettingMmeInPort), "None");
    EXPECT_EQ(Read(kSettingMmeOutPort), "None");
}

TEST_F(TChoice, KindsWithoutADriverClassGiveNone)
{
    // Unlike a driver that fails to open, a kind with no class returns null silently; the empty
    // message list below checks that.
    EXPECT_EQ(Create(kAudioUnnamed), nullptr);
    EXPECT_EQ(Create(kAudioActiveMovie), nullptr);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(IsAudioPortKindAvailable(kAudioASIO));
    EXPECT_EQ(MaxAudioChannelCount(), 2);
}

TEST_F(TChoice, DeletingTheDriverWithoutAudioKeepsTheSavedPort)
{
    Write(kSettingAudioPort, "ASIO");
    Create(kAudioNone);
    driver.Reset();
    EXPECT_EQ(Read(kSettingAudioPort), "ASIO");
}

TEST_F(TChoice, TheDriverFollowsTheRateFactor)
{
    Create();
    ASSERT_NE(driver.Get(), nullptr);
    // The host starts at 44100 Hz with factor 1, so 0.75 gives 44100 * 0.75 = 33075 samples a
    // second. The driver must pick this up from the change alone, as nothing else is called in
    // between.
    host.rateFactor.Set(0.75f, nullptr);
    EXPECT_EQ(driver->Runner().SamplesPerControlTick(), 82);   // trunc(33075 / 400)
}

// ---- port operations ----

struct TPort : TSettings {
    TFakeClock clock;
    // The driver is built on a reference to the clock, so the clock has to be declared before it.
    TTestDriver driver{&host, clock};
    TEngineRunner& runner = driver.Runner();
};

TEST_F(TPort, StopsNestAndOnlyTheOutermostPairPausesAndResumes)
{
    driver.OpenPort();
    EXPECT_EQ(Read(kSettingAudioRunning), "Yes");
    driver.StopProcessing();
    driver.StopProcessing();
    driver.StartProcessing();
    // The second stop and the first start only move the nesting depth (1, 2, 1), so the driver has
    // seen one pause and no restart yet.
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"start", "pause"}));
    EXPECT_EQ(Read(kSettingAudioRunning), "No");
    EXPECT_FALSE(host.audioShown);
    driver.StartProcessing();
    EXPECT_EQ(driver.calls.back(), "restart");
    EXPECT_EQ(host.oscResets, 2);
    EXPECT_TRUE(host.audioShown);
}

TEST_F(TPort, ClosingWhilePausedRestartsBeforeStopping)
{
    driver.OpenPort();
    driver.StopProcessing();
    driver.ClosePort();
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"start", "pause", "restart", "stop"}));
    EXPECT_FALSE(runner.IsProcessing());
    EXPECT_EQ(Read(kSettingAudioRunning), "No");
}

// A stop made before the port opens still counts: the driver is started and paused within
// OpenPort, and the running setting ends as "No".
TEST_F(TPort, OpeningWhileStoppedPausesAtOnce)
{
    driver.StopProcessing();
    driver.OpenPort();
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"start", "pause"}));
    EXPECT_EQ(Read(kSettingAudioRunning), "No");
}

// ---- the driver without audio, and a driver that clocks the engine ----

void Count(TMem* mem) { ++mem->mPosition; }

TEST_F(TSettings, DriverWithoutAudioNeverClocksTheEngine)
{
    TFakeClock clock;
    TNoAudio driver(&host, clock);
    TEngineRunner& runner = driver.Runner();
    EXPECT_TRUE(messages.shown.empty()) << "the driver choice says why there is no audio";
    EXPECT_EQ(driver.GetOutputChannelCount(), 2);
    EXPECT_EQ(driver.GetInputChannelCount(), 2);
    EXPECT_EQ(runner.GetPeakLeft(), 0.0f);
    TKernelSelectors selectors;
    // Every module gets Count as its kernel, so mPosition tells how often the engine ran the
    // module.
    selectors.mono = [](const TModuleFacts&) { return &Count; };
    runner.SetKernelSelectors(selectors);
    TFakeModule counter(types::kAdd3);
    host.onPasses = [&] { runner.AddModule(counter.Module()); };

    driver.OpenPort();
    EXPECT_TRUE(runner.IsProcessing());
    EXPECT_EQ(runner.RebuildLists(counter.Module()), 1);   // nothing to wait for
    EXPECT_EQ(clock.waits, 0);
    // Gives a thread that might be running blocks real time to show itself; both counters must
    // still be 0 afterwards.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));   // several block periods
    driver.ClosePort();
    EXPECT_EQ(host.blockStarts, 0);
    EXPECT_EQ(counter.mem.mPosition, 0);
}

// The UI thread rebuilds again and again while a clocked driver runs blocks:
// no block idles through a rebuild and every block runs whole lists.
TEST_F(TSettings, RebuildsWhileTheAudioThreadRuns)
{
    host.portRate.Set(float(TClockedDriver::kPortRate), nullptr);
    TClockedDriver driver(&host);
    TEngineRunner& runner = driver.Runner();
    TKernelSelectors selectors;
    selectors.mono = [](const TModuleFacts&) { return &Count; };
    runner.SetKernelSelectors(selectors);
    TFakeModule a(types::kAdd3), b(types::kAdd3);
    bool withB = false;
    host.onPasses = [&] {
        runner.AddModule(a.Module());
        // The flag flips before each rebuild, so b is in the lists after the 1st, 3rd and every
        // other odd rebuild, and out after the even ones, the 12th included.
        withB ? runner.AddModule(b.Module()) : runner.RemoveModule(&b.mem, true);
    };
    driver.OpenPort();
    for (int i = 0; i < 12; ++i) {
        withB = !withB;
        EXPECT_EQ(runner.RebuildLists(a.Module()), 1);
        EXPECT_FALSE(runner.IsRebuildRequested());
        const int blocks = host.blockStarts;
        // The second new start can only follow the end of the first new block, so at least one
        // whole block has run since the rebuild. There is no time limit: if the blocks stop, the
        // test hangs here.
        while (host.blockStarts < blocks + 2)   // a few blocks run
            std::this_thread::yield();
    }
    driver.ClosePort();
    // One exchange for each of the twelve rebuilds; opening and closing the port must add none.
    EXPECT_EQ(host.exchanges, 12);
    EXPECT_EQ(driver.idled, 0);
    // Read after ClosePort because the counter is a plain integer that the audio thread writes. A
    // whole block adds a multiple of kPortFrames, so a block cut short or switched to other lists
    // midway would leave a remainder.
    EXPECT_EQ(a.mem.mPosition % TNoAudio::kPortFrames, 0);
    EXPECT_EQ(b.mem.mPosition % TNoAudio::kPortFrames, 0);
    // Zero also passes the remainder check, so this makes sure that b really ran.
    EXPECT_GT(b.mem.mPosition, 0);
}

} // namespace

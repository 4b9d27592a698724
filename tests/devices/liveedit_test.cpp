// Edits while an ensemble plays through a driver that clocks the engine in
// 256-frame periods: the engine keeps computing every block.
#include "clockeddriver.h"
#include "runnertest.h"

#include "base/messagerecorder.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>
#include <thread>

using namespace qv;
using namespace qv::test;

namespace {

// An ensemble on a driver of the factory's.
struct TLiveEnsemble {
    explicit TLiveEnsemble(TAudioPortFactory factory)
    {
        InstallSourceRoutines(); // the faders send their positions when the lists are built
        SetAudioPortFactory(factory);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
        driver = dynamic_cast<TClockedDriver*>(port->Driver());
    }
    ~TLiveEnsemble()
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
    }
    TLiveEnsemble(const TLiveEnsemble&) = delete;
    TLiveEnsemble& operator=(const TLiveEnsemble&) = delete;

    TSModul* Add(int category, int number) { return Add(ensemble->GetTopModule(), category, number); }
    static TSModul* Add(TSModul* parent, int category, int number)
    {
        return parent->InsertModule(category, number, 0, false);
    }
    static void Connect(TSModul* from, TSModul* to, int input)
    {
        ASSERT_EQ(OutPortAt(from, 0)->Connect(InPortAt(to, input)), 0);
    }
    TSModul* Fader(float position) { return Fader(ensemble->GetTopModule(), position); }
    static TSModul* Fader(TSModul* parent, float position)
    {
        TSModul* fader = Add(parent, kCategorySource, 1);
        fader->mpMem->mPosition = int32_t(position * float(fader->mpMem->mResolution));
        return fader;
    }

    TMessageRecorder messages;
    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TEnsemblePort* port = nullptr;
    TClockedDriver* driver = nullptr;   // null on another driver
};

struct TLiveEdits : ::testing::Test, TLiveEnsemble {
    explicit TLiveEdits(TAudioPortFactory factory = TClockedDriver::NewPort) : TLiveEnsemble(factory) {}
};

constexpr int kSaw = 88, kInvert = 7, kAdd = 0, kAudioOut = 114;
constexpr int kMixer4 = 86, kMixer8 = 162, kVoicesIntoOne = 69, kOutTerminal = 1;

// While it lives, the calling thread and the threads it starts run on the
// one processor it runs on now.
class TOneCore {
public:
    TOneCore()
    {
        sched_getaffinity(0, sizeof mBefore, &mBefore);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    ~TOneCore() { sched_setaffinity(0, sizeof mBefore, &mBefore); }
    TOneCore(const TOneCore&) = delete;
    TOneCore& operator=(const TOneCore&) = delete;

private:
    cpu_set_t mBefore;
};

// The edits beside a running engine at a period of 5.8 ms.
struct TLiveEditsAtScale : TLiveEdits {
    TLiveEditsAtScale() : TLiveEdits(TClockedDriver::NewPortAt<44100>) {}
};

// A sawtooth through a chain of 93 inverters, a sum and the Audio Out, with
// three faders: 99 modules in the top instrument, 100 with it. Each edit
// wires the pitch fader into the sum's second input (an offset) or takes
// that wire away, and rebuilds.
TEST_F(TLiveEdits, AHundredEditsOnAHundredModulesDropNoBlock)
{
    ASSERT_NE(driver, nullptr);
    TSModul* saw = Add(kCategoryModule, kSaw);
    TSModul* pitch = Fader(0.5f);
    Connect(pitch, saw, 0);
    Connect(Fader(1.0f), saw, 1);
    TSModul* last = saw;
    for (int i = 0; i < 93; ++i) {
        TSModul* invert = Add(kCategoryModule, kInvert);
        Connect(last, invert, 0);
        last = invert;
    }
    TSModul* sum = Add(kCategoryModule, kAdd);
    TSModul* out = Add(kCategoryModule, kAudioOut);
    Connect(last, sum, 0);
    Connect(sum, out, 2);
    Connect(sum, out, 3);
    Connect(Fader(1.0f), out, 1);
    ensemble->RebuildLists();
    ASSERT_EQ(ensemble->GetTopModule()->mNumChildren, TSModul::kMaxChildren);
    ASSERT_GE(port->GetModuleCount(), 95);

    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    for (int edit = 0; edit < 100; ++edit) {
        if (edit % 2 == 0)
            Connect(pitch, sum, 1);
        else
            OutPortAt(pitch, 0)->Disconnect(InPortAt(sum, 1));
        ensemble->RebuildLists();
        // The next edit falls elsewhere in the period.
        std::this_thread::sleep_for(std::chrono::microseconds(edit * 3571 % 10000));
    }
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_GT(driver->computed, 4);
    EXPECT_EQ(driver->idled, 0) << "blocks not computed";
    EXPECT_EQ(driver->silent, 0);
}

// The voice change is queued while blocks run and installed at a block
// boundary; the lists that match follow before the rebuild returns.
TEST_F(TLiveEdits, VoicesChangeWhileTheAudioThreadRuns)
{
    TSModul* top = ensemble->GetTopModule();
    TSModul* saw = Add(kCategoryModule, kSaw);
    TSModul* voicesIntoOne = Add(kCategoryModule, 69);
    TSModul* out = Add(kCategoryModule, kAudioOut);
    Connect(saw, voicesIntoOne, 0);
    Connect(voicesIntoOne, out, 2);
    ensemble->RebuildLists(top);
    TMem* block = saw->mpMem;
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    for (int voices : {4, 8, 2}) {
        top->mpInstr->SetVoices(voices, -1, -1);
        EXPECT_EQ(saw->mpMem, block);   // the engine keeps the block's address
        EXPECT_EQ(block->mNumVoices, voices);
        EXPECT_FALSE(port->Runner()->IsRebuildRequested());
    }
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_EQ(port->Runner()->GetModuleRecord(0), block);
    EXPECT_EQ(driver->idled, 0);
}

// Two mono saws summed run as one chain of links, and the links hold the
// saws' slots and inputs. A voice change replaces the saws' voice data and
// frees the old (under the address sanitizer a chain still holding it reads
// freed memory); the chain the rebuild installs must hold the new data, and
// back in mono the saws must sound from the first block on.
TEST_F(TLiveEdits, SawsInOneRunKeepSoundingThroughVoiceChanges)
{
    TSModul* top = ensemble->GetTopModule();
    TSModul* pitch = Fader(0.5f);
    TSModul* full = Fader(1.0f);
    TSModul* sum = Add(kCategoryModule, kAdd);
    for (int input = 0; input < 2; ++input) {
        TSModul* saw = Add(kCategoryModule, kSaw);
        Connect(pitch, saw, 0);
        Connect(full, saw, 1);
        Connect(saw, sum, input);
    }
    TSModul* out = Add(kCategoryModule, kAudioOut);
    Connect(sum, out, 2);
    Connect(sum, out, 3);
    Connect(full, out, 1);
    ensemble->RebuildLists(top);
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    for (int voices : {4, 1, 8, 1}) {
        // Every block after the change returns computes the new voices.
        top->mpInstr->SetVoices(voices, -1, -1);
        const int computed = driver->computed, silent = driver->silent;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (voices == 1) {
            EXPECT_GT(driver->computed, computed);
            EXPECT_EQ(driver->silent, silent);
        }
    }
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_EQ(driver->idled, 0);
}

} // namespace

namespace {

// 24 macros in a poly instrument, each a pitch and a level fader, four saws
// (each behind a voice spreader the rebuild puts in), their mixer and a chain
// of six inverters: 336 modules and the spreaders, summed by Mixer 8s into
// the voices' sum and the Audio Out. The UI thread and the audio thread share
// one processor. A hundred edits take the last saw of a macro out of its
// mixer or put it back (it leaves the engine or comes back), every fifth
// changes the voice count. No block may idle, and none may wait for the UI
// thread: the rebuilds are made beside the running engine.
TEST_F(TLiveEditsAtScale, EditsAndVoiceChangesOnAFewHundredModulesOnOneCoreNeverHoldTheAudioThread)
{
    TSModul* top = ensemble->GetTopModule();
    top->mpInstr->SetVoices(4, -1, -1);
    constexpr int kMacros = 24;
    TSModul* lastSaw[kMacros] = {};
    TSModul* mixer[kMacros] = {};
    TSModul* sum = Add(kCategoryModule, kMixer8);
    TSModul* groups[3] = {};
    for (int g = 0; g < 3; ++g) {
        groups[g] = Add(kCategoryModule, kMixer8);
        Connect(groups[g], sum, 2 * g);
    }
    for (int m = 0; m < kMacros; ++m) {
        TSModul* macro = Add(kCategoryMacro, 0);
        TSModul* pitch = Fader(macro, 0.3f + 0.02f * float(m));
        TSModul* level = Fader(macro, 0.1f);
        mixer[m] = Add(macro, kCategoryModule, kMixer4);
        for (int i = 0; i < 4; ++i) {
            TSModul* saw = Add(macro, kCategoryModule, kSaw);
            Connect(pitch, saw, 0);
            Connect(level, saw, 1);
            Connect(saw, mixer[m], 2 * i);
            lastSaw[m] = saw;
        }
        TSModul* last = mixer[m];
        for (int i = 0; i < 6; ++i) {
            TSModul* invert = Add(macro, kCategoryModule, kInvert);
            Connect(last, invert, 0);
            last = invert;
        }
        Connect(last, Add(macro, kCategoryOutTerminal, kOutTerminal), 0);
        Connect(macro, groups[m / 8], 2 * (m % 8));
    }
    TSModul* voices = Add(kCategoryModule, kVoicesIntoOne);
    TSModul* out = Add(kCategoryModule, kAudioOut);
    Connect(sum, voices, 0);
    Connect(voices, out, 2);
    Connect(voices, out, 3);
    Connect(Fader(1.0f), out, 1);
    ensemble->RebuildLists(top);
    ASSERT_GE(port->GetModuleCount(), 260);   // computed; the faders and event spreaders are not

    const TOneCore oneCore;   // the clock thread starts on it too
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    constexpr int kVoiceCounts[] = {2, 8, 3, 4};
    for (int edit = 0; edit < 100; ++edit) {
        TSModul* saw = lastSaw[edit / 2 % kMacros];
        TSModul* mix = mixer[edit / 2 % kMacros];
        if (edit % 2 == 0)
            OutPortAt(saw, 0)->Disconnect(InPortAt(mix, 6));
        else
            Connect(saw, mix, 6);
        ensemble->RebuildLists(top);
        if (edit % 5 == 4) {
            const int count = kVoiceCounts[edit / 5 % 4];
            top->mpInstr->SetVoices(count, -1, -1);
            EXPECT_EQ(mix->mpMem->mNumVoices, count);
        }
        EXPECT_EQ(saw->IsInactive(), edit % 2 == 0);
        std::this_thread::sleep_for(std::chrono::microseconds(edit * 1571 % 3000));
    }
    const int waited = port->Runner()->BlocksThatWaited();
    ensemble->GetAudioDriver()->ClosePort();
    EXPECT_GT(driver->computed, 20);
    EXPECT_EQ(driver->idled, 0) << "blocks not computed";
    EXPECT_EQ(waited, 0) << "blocks that waited for the UI thread";
    EXPECT_EQ(driver->silent, 0);
}

} // namespace

namespace {

// A driver whose blocks the test runs; a wait of the UI thread for the audio
// thread runs the next block when the test says so.
TFakeClock gSteppedClock;

IAudioPort* NewSteppedPort(int kind, TEnsemble& ensemble)
{
    return new TEnsemblePort(ensemble, kind, [](int, IAudioHost* host) -> IAudioInOut* {
        auto* driver = new TTestDriver(host, gSteppedClock);
        driver->Subscribe(host->RateFactor(), &TAudioInOut::CallUpdateSampleRate, TStr(), false);
        return driver;
    });
}

// Three saws at three pitches into a mixer, in an instrument of four voices.
// Blocks are rendered, and between them wires change: the third saw leaves
// the mixer and comes back, a fader takes over the first saw's pitch and
// lets go of it again. Made beside the running engine (the audio thread
// installs each edit at its next block, rendered while the UI thread waits)
// or in place with the engine stopped before that block, the output is the
// same to the bit.
std::vector<float> RenderEdits(bool beside)
{
    TLiveEnsemble fixture(NewSteppedPort);
    TEnsemble& ensemble = *fixture.ensemble;
    auto* driver = dynamic_cast<TTestDriver*>(fixture.port->Driver());
    TSModul* top = ensemble.GetTopModule();
    top->mpInstr->SetVoices(4, -1, -1);
    TSModul* level = fixture.Fader(0.2f);
    TSModul* other = fixture.Fader(0.7f);
    TSModul* mix = fixture.Add(kCategoryModule, kMixer4);
    TSModul* saws[3] = {};
    TSModul* pitches[3] = {};
    for (int i = 0; i < 3; ++i) {
        saws[i] = fixture.Add(kCategoryModule, kSaw);
        pitches[i] = fixture.Fader(0.3f + 0.1f * float(i));
        TLiveEnsemble::Connect(pitches[i], saws[i], 0);
        TLiveEnsemble::Connect(level, saws[i], 1);
        TLiveEnsemble::Connect(saws[i], mix, 2 * i);
    }
    TSModul* voices = fixture.Add(kCategoryModule, kVoicesIntoOne);
    TSModul* out = fixture.Add(kCategoryModule, kAudioOut);
    TLiveEnsemble::Connect(mix, voices, 0);
    TLiveEnsemble::Connect(voices, out, 2);
    TLiveEnsemble::Connect(voices, out, 3);
    TLiveEnsemble::Connect(fixture.Fader(1.0f), out, 1);
    ensemble.RebuildLists(top);
    ensemble.OpenAudioPort();

    std::vector<float> rendered;
    auto render = [&] {
        driver->ProcessBuffer();
        if (!driver->written.empty())
            rendered.insert(rendered.end(), driver->written[0].begin(), driver->written[0].end());
    };
    const std::function<void()> edits[] = {
        [&] { OutPortAt(saws[2], 0)->Disconnect(InPortAt(mix, 4)); },
        [&] { TLiveEnsemble::Connect(saws[2], mix, 4); },
        [&] {
            OutPortAt(pitches[0], 0)->Disconnect(InPortAt(saws[0], 0));
            TLiveEnsemble::Connect(other, saws[0], 0);
        },
        [&] {
            OutPortAt(other, 0)->Disconnect(InPortAt(saws[0], 0));
            TLiveEnsemble::Connect(pitches[0], saws[0], 0);
        },
    };
    for (int i = 0; i < 3; ++i)
        render();
    for (const auto& edit : edits) {
        edit();
        if (beside) {
            gSteppedClock.onWait = render;   // the audio thread's next block installs the edit
            ensemble.RebuildLists(top);
            gSteppedClock.onWait = nullptr;
        } else {
            ensemble.AddAudioStop();
            ensemble.RebuildLists(top);
            ensemble.ReleaseAudioStop();
            render();
        }
        EXPECT_FALSE(fixture.port->Runner()->IsRebuildRequested());
        for (int i = 0; i < 2; ++i)
            render();
    }
    EXPECT_EQ(fixture.port->Runner()->BlocksThatWaited(), 0);
    ensemble.GetAudioDriver()->ClosePort();
    return rendered;
}

TEST(TLiveEditsRendered, EditsBesideTheRunningEngineSoundAsEditsInPlace)
{
    const std::vector<float> beside = RenderEdits(true);
    const std::vector<float> inPlace = RenderEdits(false);
    ASSERT_EQ(beside.size(), inPlace.size());
    ASSERT_GT(beside.size(), 0u);
    EXPECT_GT(*std::max_element(beside.begin(), beside.end()), 0.01f);
    EXPECT_TRUE(beside == inPlace) << "the renders differ";
}

} // namespace

// Edits while an ensemble plays through a driver that clocks the engine in
// 256-frame periods: the engine keeps computing every block.
#include "clockeddriver.h"
#include "runnertest.h"
#include "steppedport.h"

#include "base/filename.h"
#include "base/messagerecorder.h"
#include "model/allocationcount.h"
#include "base/scratchfolder.h"
#include "base/shortagemessage.h"
#include "engine/panelmidi.h"
#include "engine/sources.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemblefixture.h"
#include "model/modules/soundlayer.h"
#include "model/modules/mem.h"
#include "model/modules/port.h"
#include "model/modules/smodul.h"
#include "sampling/selection.h"
#include "sound/audiofilemap.h"
#include "sound/modulesounds.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// An ensemble on a driver of the factory's.
struct TLiveEnsemble {
    explicit TLiveEnsemble(TAudioPortFactory factory)
    {
        InstallSourceRoutines(); // the faders send their positions when the lists are built
        sampling::InstallSampleModules();
        InstallSoundLayer();   // sample maps and delay lines as the program makes them
        SetAudioPortFactory(factory);
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        port = dynamic_cast<TEnsemblePort*>(ensemble->GetAudioDriver());
        driver = dynamic_cast<TClockedDriver*>(port->Driver());
    }
    ~TLiveEnsemble()
    {
        ensemble.reset();
        SetAudioPortFactory(nullptr);
        SetSoundLayer(previousLayer);
    }
    TLiveEnsemble(const TLiveEnsemble&) = delete;
    TLiveEnsemble& operator=(const TLiveEnsemble&) = delete;

    TSModul* Add(TModuleType type) { return Add(ensemble->GetTopModule(), type); }
    static TSModul* Add(TSModul* parent, TModuleType type)
    {
        return parent->InsertModule(type, 0, false);
    }
    static void Connect(TSModul* from, TSModul* to, int input)
    {
        ASSERT_EQ(OutPortAt(from, 0)->Connect(InPortAt(to, input)), 0);
    }
    TSModul* Fader(float position) { return Fader(ensemble->GetTopModule(), position); }
    static TSModul* Fader(TSModul* parent, float position)
    {
        TSModul* fader = Add(parent, types::kFader);
        fader->mpMem->mPosition = int32_t(position * float(fader->mpMem->mResolution));
        return fader;
    }

    ISoundLayer* previousLayer = GetSoundLayer();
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

    // Until the engine ran `count` more periods (what MIDI posted before
    // has been played by then).
    void AwaitPeriods(int count)
    {
        const int from = driver->periods;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (driver->periods < from + count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
};

// A sawtooth through a chain of 93 inverters, a sum and the Audio Out, with
// three faders: 99 modules in the top instrument, 100 with it. Each edit
// wires the pitch fader into the sum's second input (an offset) or takes
// that wire away, and rebuilds.
TEST_F(TLiveEdits, AHundredEditsOnAHundredModulesDropNoBlock)
{
    ASSERT_NE(driver, nullptr);
    TSModul* saw = Add(types::kSawtooth);
    TSModul* pitch = Fader(0.5f);
    Connect(pitch, saw, 0);
    Connect(Fader(1.0f), saw, 1);
    TSModul* last = saw;
    for (int i = 0; i < 93; ++i) {
        TSModul* invert = Add(types::kInvert);
        Connect(last, invert, 0);
        last = invert;
    }
    TSModul* sum = Add(types::kAdd2);
    TSModul* out = Add(types::kAudioOut);
    Connect(last, sum, 0);
    Connect(sum, out, 2);
    Connect(sum, out, 3);
    Connect(Fader(1.0f), out, 1);
    ensemble->RebuildLists();
    ASSERT_EQ(ensemble->GetTopModule()->mNumChildren, TSModul::kMaxChildren);
    ASSERT_GE(port->Lists().GetModuleCount(), 95);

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
    TSModul* saw = Add(types::kSawtooth);
    TSModul* voicesIntoOne = Add(types::kAudioCombiner);
    TSModul* out = Add(types::kAudioOut);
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
    TSModul* sum = Add(types::kAdd2);
    for (int input = 0; input < 2; ++input) {
        TSModul* saw = Add(types::kSawtooth);
        Connect(pitch, saw, 0);
        Connect(full, saw, 1);
        Connect(saw, sum, input);
    }
    TSModul* out = Add(types::kAudioOut);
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
// the voices' sum and the Audio Out, beside a Sampler whose map holds a
// sound. The UI thread and the audio thread share one processor. A hundred
// edits take the last saw of a macro out of its mixer or put it back (it
// leaves the engine or comes back); every fifth changes the voice count (the
// Sampler's voices bind its sound); every tenth puts a fader (a MIDI source
// of the instrument) on a saw's level and an inverter at the end of a chain,
// and five edits later deletes both. No block may idle, and none may wait
// for the UI thread: the rebuilds are made beside the running engine.
TEST_F(TLiveEditsAtScale, EditsDeletesAndVoiceChangesOnAFewHundredModulesOnOneCoreNeverHoldTheAudioThread)
{
    TSModul* top = ensemble->GetTopModule();
    top->mpInstr->SetVoices(4, -1, -1);
    constexpr int kMacros = 24;
    TSModul* lastSaw[kMacros] = {};
    TSModul* mixer[kMacros] = {};
    TSModul* chainEnd[kMacros] = {};
    TSModul* terminal[kMacros] = {};
    TSModul* sum = Add(types::kMixer8);
    TSModul* groups[3] = {};
    for (int g = 0; g < 3; ++g) {
        groups[g] = Add(types::kMixer8);
        Connect(groups[g], sum, 2 * g);
    }
    for (int m = 0; m < kMacros; ++m) {
        TSModul* macro = Add(types::kMacro);
        TSModul* pitch = Fader(macro, 0.3f + 0.02f * float(m));
        TSModul* level = Fader(macro, 0.1f);
        mixer[m] = Add(macro, types::kMixer4);
        for (int i = 0; i < 4; ++i) {
            TSModul* saw = Add(macro, types::kSawtooth);
            Connect(pitch, saw, 0);
            Connect(level, saw, 1);
            Connect(saw, mixer[m], 2 * i);
            lastSaw[m] = saw;
        }
        chainEnd[m] = mixer[m];
        for (int i = 0; i < 6; ++i) {
            TSModul* invert = Add(macro, types::kInvert);
            Connect(chainEnd[m], invert, 0);
            chainEnd[m] = invert;
        }
        terminal[m] = Add(macro, types::kOutTerminalPolyAudio);
        Connect(chainEnd[m], terminal[m], 0);
        Connect(macro, groups[m / 8], 2 * (m % 8));
    }
    TSModul* sampler = Add(types::kSampler);
    const TScratchFolder folder;
    const std::string sound = folder / "tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 44100 -b 16 " + sound + " synth 0.2 sine 440 vol 0.5").c_str()), 0);
    IAudioFileMap* map = sampler->GetSampleMap();   // the sound layer's
    ASSERT_NE(map, nullptr);
    EPtr<IFileName> name(NewFileName());
    name->SetPath(MakeStr(sound.c_str()));
    map->AddSample(*name);
    ASSERT_EQ(map->GetEntryCount(), 1);
    Connect(sampler, sum, 6);
    TSModul* voices = Add(types::kAudioCombiner);
    TSModul* out = Add(types::kAudioOut);
    Connect(sum, voices, 0);
    Connect(voices, out, 2);
    Connect(voices, out, 3);
    Connect(Fader(1.0f), out, 1);
    ensemble->RebuildLists(top);
    ASSERT_GE(port->Lists().GetModuleCount(), 260);   // computed; the faders and event spreaders are not

    const TOneCore oneCore;   // the clock thread starts on it too
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());
    constexpr int kVoiceCounts[] = {2, 8, 3, 4};
    TSModul* extraFader = nullptr;
    TSModul* extraInvert = nullptr;
    for (int edit = 0; edit < 100; ++edit) {
        const int m = edit / 2 % kMacros;
        TSModul* saw = lastSaw[m];
        if (edit % 2 == 0)
            OutPortAt(saw, 0)->Disconnect(InPortAt(mixer[m], 6));
        else
            Connect(saw, mixer[m], 6);
        const int e = edit / 10 % kMacros;
        TSModul* macro = terminal[e]->mpParent;
        if (edit % 10 == 3) {
            extraFader = Fader(macro, 0.05f);
            Connect(extraFader, lastSaw[e], 1);
            extraInvert = Add(macro, types::kInvert);
            OutPortAt(chainEnd[e], 0)->Disconnect(InPortAt(terminal[e], 0));
            Connect(chainEnd[e], extraInvert, 0);
            Connect(extraInvert, terminal[e], 0);
        } else if (edit % 10 == 8) {
            macro->DeleteModule(extraFader, true);
            macro->DeleteModule(extraInvert, true);
            Connect(chainEnd[e], terminal[e], 0);
        }
        ensemble->RebuildLists(top);
        if (edit % 5 == 4) {
            const int count = kVoiceCounts[edit / 5 % 4];
            top->mpInstr->SetVoices(count, -1, -1);
            EXPECT_EQ(mixer[m]->mpMem->mNumVoices, count);
            EXPECT_EQ(sampler->mpMem->mNumVoices, count);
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

// A fader played by MIDI while the UI thread switches its remote control,
// its MIDI kind and its place in the MIDI-in list over and over, as the
// property page and MIDI Learn do. The audio thread walks the instrument's
// source lists and reads the fader's flags for every message meanwhile; each
// switch goes in as an edit, so the thread sanitizer sees nothing written
// under a reader. Afterwards the message the settings name moves the fader,
// as the same settings made with processing stopped do.
TEST_F(TLiveEditsAtScale, RemoteSettingsSwitchedWhileMidiPlaysTheFaderGoInAsEdits)
{
    enum { kNoteOn = 1, kControlChange = 3 };
    constexpr int kNumber = 7;
    TSModul* top = ensemble->GetTopModule();
    TSModul* fader = Fader(0.0f);
    Connect(fader, Add(types::kAudioOut), 1);
    fader->SetMidiNumber(kNumber);
    ensemble->RebuildLists(top);
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());

    std::atomic<bool> playing{true};
    std::thread keyboard([&] {
        for (int value = 0; playing.load(std::memory_order_relaxed); value = (value + 1) % 128) {
            ensemble->PostMidi(kControlChange, 0, kNumber, value);
            ensemble->PostMidi(kNoteOn, 0, kNumber, value);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 60; ++i) {
        fader->SetRemote(i % 3 != 0);
        fader->SetMidiKind(i % 2 * 2);
        fader->SetMidiInListExclusion(i % 4 == 1);
    }
    playing = false;
    keyboard.join();

    // The position a controller of 100 and then a note of velocity 30
    // leave, played through the running engine.
    const auto played = [&] {
        ensemble->PostMidi(kControlChange, 0, kNumber, 100);
        ensemble->PostMidi(kNoteOn, 0, kNumber, 30);
        AwaitPeriods(3);
        return fader->mpMem->mPosition;
    };
    struct TSettings {
        bool remote;
        int kind;
        bool excluded;
    };
    const TSettings settings[] = {{true, 2, true}, {true, 0, false}, {false, 0, false}, {true, 2, false}};
    auto* audio = ensemble->GetAudioDriver();
    std::vector<int32_t> positions;
    for (const TSettings& s : settings) {
        SCOPED_TRACE(testing::Message() << "remote " << s.remote << ", kind " << s.kind << ", excluded " << s.excluded);
        const auto apply = [&] {
            fader->mpMem->mPosition = 0;
            fader->SetRemote(s.remote);
            fader->SetMidiKind(s.kind);
            fader->SetMidiInListExclusion(s.excluded);
        };
        audio->StopProcessing();
        apply();
        audio->StartProcessing();
        const int32_t inPlace = played();
        // From the other kind and exclusion, made beside the running engine.
        fader->SetMidiKind(2 - s.kind);
        fader->SetMidiInListExclusion(!s.excluded);
        apply();
        EXPECT_EQ(played(), inPlace);
        EXPECT_EQ(inPlace != 0, s.remote);
        positions.push_back(inPlace);
    }
    EXPECT_NE(positions[0], positions[1]);   // the note, then the controller
    EXPECT_EQ(positions[0], positions[3]);
    audio->ClosePort();
}

// A four-input switch played by MIDI on the audio thread while the UI thread
// takes its input and output wires away and puts them back, rebuilding with
// the rebuild timer between. The audio thread only records the entry, so the
// thread sanitizer sees no wire array or port flag written under a reader.
// Afterwards each entry played through the running engine routes the input
// the same play made with processing stopped routes.
TEST_F(TLiveEditsAtScale, SwitchPlayedByMidiWhileItsWiresChangeRoutesAsWhenStopped)
{
    constexpr int kControlChange = 3;
    constexpr int kNumber = 9;
    TSModul* top = ensemble->GetTopModule();
    TSModul* sw = Add(types::kAudioSwitch4);
    TSModul* faders[4];
    for (int i = 0; i < 4; ++i) {
        faders[i] = Fader(0.2f * float(i + 1));
        Connect(faders[i], sw, i);
    }
    TSModul* out = Add(types::kAudioOut);
    TSModul* invert = Add(types::kInvert);
    Connect(sw, out, 2);
    sw->SetRemote(true);
    sw->SetMidiNumber(kNumber);
    ensemble->RebuildLists(top);
    ensemble->OpenAudioPort();
    ASSERT_TRUE(port->IsProcessing());

    std::atomic<bool> playing{true};
    std::thread keyboard([&] {
        for (int value = 0; playing.load(std::memory_order_relaxed); value = (value + 37) % 128) {
            ensemble->PostMidi(kControlChange, 0, kNumber, value);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    for (int i = 0; i < 60; ++i) {
        OutPortAt(faders[i % 4], 0)->Disconnect(InPortAt(sw, i % 4));
        if (i % 2 == 0)
            Connect(sw, invert, 0);
        else
            OutPortAt(sw, 0)->Disconnect(InPortAt(invert, 0));
        scheduler.Tick();
        Connect(faders[i % 4], sw, i % 4);
        ensemble->RebuildLists(top);
    }
    playing = false;
    keyboard.join();
    AwaitPeriods(3);   // the keyboard's last messages go in before the checks

    auto* audio = ensemble->GetAudioDriver();
    const auto routed = [&] {
        ensemble->RebuildLists(top);
        return InPortAt(out, 2)->GetFirstSource();
    };
    const auto playStopped = [&](int value) {
        audio->StopProcessing();
        MidiSource_Switch(sw->mpMem, kNumber, value, 0, 0);
        audio->StartProcessing();
    };
    // Controller values of the entries 0 to 3, each played from another entry.
    for (int value : {0, 40, 70, 127}) {
        SCOPED_TRACE(testing::Message() << "controller value " << value);
        const int other = (value + 64) % 128;
        playStopped(other);
        playStopped(value);
        TOutPort* inPlace = routed();
        EXPECT_EQ(inPlace, OutPortAt(faders[3 - value * 4 / 128], 0));
        playStopped(other);
        routed();
        ensemble->PostMidi(kControlChange, 0, kNumber, value);
        AwaitPeriods(3);
        EXPECT_EQ(routed(), inPlace);
    }
    audio->ClosePort();
}

namespace {

// Three saws at three pitches into a mixer, in an instrument of four voices,
// on the stepped driver: the test renders the blocks, and a rebuild beside
// the running engine renders the block that installs it.
struct TSteppedPatch {
    TSteppedPatch()
    {
        top->mpInstr->SetVoices(4, -1, -1);
        level = fixture.Fader(0.2f);
        other = fixture.Fader(0.7f);
        mix = fixture.Add(types::kMixer4);
        for (int i = 0; i < 3; ++i) {
            saws[i] = fixture.Add(types::kSawtooth);
            pitches[i] = fixture.Fader(0.3f + 0.1f * float(i));
            TLiveEnsemble::Connect(pitches[i], saws[i], 0);
            TLiveEnsemble::Connect(level, saws[i], 1);
            TLiveEnsemble::Connect(saws[i], mix, 2 * i);
        }
        TSModul* voices = fixture.Add(types::kAudioCombiner);
        TSModul* out = fixture.Add(types::kAudioOut);
        TLiveEnsemble::Connect(mix, voices, 0);
        TLiveEnsemble::Connect(voices, out, 2);
        TLiveEnsemble::Connect(voices, out, 3);
        TLiveEnsemble::Connect(fixture.Fader(1.0f), out, 1);
        ensemble.RebuildLists(top);
        ensemble.OpenAudioPort();
    }
    ~TSteppedPatch() { ensemble.GetAudioDriver()->ClosePort(); }
    TSteppedPatch(const TSteppedPatch&) = delete;
    TSteppedPatch& operator=(const TSteppedPatch&) = delete;

    void Render(int blocks = 1)
    {
        for (int i = 0; i < blocks; ++i) {
            driver->Runner().ProcessBlock();
            if (!driver->written.empty())
                rendered.insert(rendered.end(), driver->written[0].begin(), driver->written[0].end());
        }
    }
    // The audio thread's next block installs the edit, if the rebuild makes one.
    void RebuildBeside()
    {
        Beside([this] { ensemble.RebuildLists(top); });
    }
    // Each wait of the UI thread for the audio thread while `rebuild` runs
    // renders a block.
    template <typename F> void Beside(F&& rebuild)
    {
        SteppedClock().onWait = [this] { Render(); };
        rebuild();
        SteppedClock().onWait = nullptr;
    }
    void RebuildInPlace()
    {
        ensemble.AddAudioStop();
        ensemble.RebuildLists(top);
        ensemble.ReleaseAudioStop();
        Render();
    }
    int Shortages() const
    {
        const std::vector<std::string> texts = fixture.messages.Texts();
        return int(std::count(texts.begin(), texts.end(), "Out of Memory !!!"));
    }

    TLiveEnsemble fixture{NewSteppedPort};
    TEnsemble& ensemble = *fixture.ensemble;
    TTestDriver* driver = dynamic_cast<TTestDriver*>(fixture.port->Driver());
    TSModul* top = ensemble.GetTopModule();
    TSModul* level = nullptr;
    TSModul* other = nullptr;
    TSModul* mix = nullptr;
    TSModul* saws[3] = {};
    TSModul* pitches[3] = {};
    std::vector<float> rendered;
};

// Blocks are rendered, and between them the ensemble changes: the third saw
// leaves the mixer and comes back, a fader takes over the first saw's pitch
// and lets go of it again, a new fader (a MIDI source of the instrument)
// takes over the second saw's pitch, its old pitch fader is deleted, and
// the third saw is deleted. Made beside the running engine (the audio thread
// installs each edit at its next block, rendered while the UI thread waits)
// or in place with the engine stopped before that block, the output is the
// same to the bit.
std::vector<float> RenderEdits(bool beside)
{
    TSteppedPatch p;
    const std::function<void()> edits[] = {
        [&] { OutPortAt(p.saws[2], 0)->Disconnect(InPortAt(p.mix, 4)); },
        [&] { TLiveEnsemble::Connect(p.saws[2], p.mix, 4); },
        [&] {
            OutPortAt(p.pitches[0], 0)->Disconnect(InPortAt(p.saws[0], 0));
            TLiveEnsemble::Connect(p.other, p.saws[0], 0);
        },
        [&] {
            OutPortAt(p.other, 0)->Disconnect(InPortAt(p.saws[0], 0));
            TLiveEnsemble::Connect(p.pitches[0], p.saws[0], 0);
        },
        [&] {
            TSModul* fader = p.fixture.Fader(0.45f);
            OutPortAt(p.pitches[1], 0)->Disconnect(InPortAt(p.saws[1], 0));
            TLiveEnsemble::Connect(fader, p.saws[1], 0);
        },
        [&] { p.top->DeleteModule(p.pitches[1], true); },
        [&] { p.top->DeleteModule(p.saws[2], true); },
    };
    p.Render(3);
    for (const auto& edit : edits) {
        edit();
        if (beside)
            p.RebuildBeside();
        else
            p.RebuildInPlace();
        EXPECT_FALSE(p.fixture.port->Runner()->IsRebuildRequested());
        p.Render(2);
    }
    EXPECT_EQ(p.fixture.port->Runner()->BlocksThatWaited(), 0);
    return p.rendered;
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

// How a rebuild runs short of memory: the engine heap fails after `n`
// allocations from then on, or the n-th allocation of operator new on the UI
// thread (n from 1) fails once, as containers, strings and new objects meet it.
enum class TShortage { EngineHeap, OperatorNew };

// An edit of the stepped patch: `prepare` changes the ensemble before the
// rebuild, `commit` rebuilds beside the running engine (with memory short
// when the test says so). An edit dropped for want of memory plays as
// `late` and a rebuild after it do: edits the model holds go in with the
// next rebuild; a voice change or a mono switch the user was told of stays
// dropped.
struct TShortEdit {
    const char* name;
    std::function<void(TSteppedPatch&)> prepare;
    std::function<void(TSteppedPatch&)> commit;
    std::function<void(TSteppedPatch&)> late;
};

// The third saw leaves the mixer, an inverter goes between the second saw
// and the mixer, a new fader takes over the first saw's pitch (a voice
// spreader goes in before the saw) and the third saw's pitch fader is
// deleted; then the ensemble is rebuilt.
void EditWiresAndModules(TSteppedPatch& p)
{
    OutPortAt(p.saws[2], 0)->Disconnect(InPortAt(p.mix, 4));
    TSModul* invert = p.fixture.Add(types::kInvert);
    OutPortAt(p.saws[1], 0)->Disconnect(InPortAt(p.mix, 2));
    TLiveEnsemble::Connect(p.saws[1], invert, 0);
    TLiveEnsemble::Connect(invert, p.mix, 2);
    TSModul* fader = p.fixture.Fader(0.45f);
    OutPortAt(p.pitches[0], 0)->Disconnect(InPortAt(p.saws[0], 0));
    TLiveEnsemble::Connect(fader, p.saws[0], 0);
    p.top->DeleteModule(p.pitches[2], true);
}

// The instrument goes from four voices to eight, which rebuilds.
void EightVoices(TSteppedPatch& p) { p.Beside([&] { p.top->mpInstr->SetVoices(8, -1, -1); }); }

// The first saw goes mono (one voice of its own); the rebuild after it puts it in.
void MonoSaw(TSteppedPatch& p) { p.saws[0]->SetMono(); }

const TShortEdit kShortEdits[] = {
    {"wires and modules", EditWiresAndModules, [](TSteppedPatch& p) { p.RebuildBeside(); }, [](TSteppedPatch&) {}},
    {"voice change", [](TSteppedPatch&) {}, EightVoices, [](TSteppedPatch&) {}},
    {"mono switch", [](TSteppedPatch&) {},
     [](TSteppedPatch& p) {
         // One edit, as the window's Mono command makes it: one message. A
         // switch dropped at once leaves nothing to rebuild.
         TOneShortageMessage once;
         MonoSaw(p);
         if (p.saws[0]->IsMonoSwitch())
             p.RebuildBeside();
         once.ShowHeld();
     },
     [](TSteppedPatch&) {}},
};

// Counts the boxes shown without allocating, so that no allocation the
// test makes fail is the counter's own.
class TBoxCounter : public IMessageSink {
public:
    TBoxCounter() : mPrevious(SetMessageSink(this)) {}
    ~TBoxCounter() override { SetMessageSink(mPrevious); }
    TBoxCounter(const TBoxCounter&) = delete;
    TBoxCounter& operator=(const TBoxCounter&) = delete;

    TButton Show(const TStr& text, const TStr&, int) override
    {
        if (text.Std() == "Out of Memory !!!")
            ++shortages;
        else if (others++ == 0)
            std::snprintf(firstOther, sizeof firstOther, "%s", text.CStr());
        return TButton::Ok;
    }

    int shortages = 0;
    int others = 0;
    char firstOther[200] = {};

private:
    IMessageSink* mPrevious;
};

// What a rebuild short of memory left.
struct TShortOutcome {
    std::vector<float> rendered;
    int shortages = 0;
    int otherBoxes = 0;
    std::string firstOther;
    bool failed = false;           // the allocation of operator new made to fail came
    bool voicesAgree = true;       // each block had its module's voice count after it (mono: one)
    int voices = 0;                // the instrument's, after it
};

// Renders three blocks, makes the edit (memory short after `n` allocations
// as `shortage` says; not at all when n is negative: the edit goes in late),
// two more blocks, rebuilds once more and renders three blocks.
TShortOutcome RenderShortEdit(const TShortEdit& edit, TShortage shortage, int n)
{
    TShortOutcome outcome;
    TSteppedPatch p;
    p.Render(3);
    edit.prepare(p);
    if (n >= 0) {
        TBoxCounter boxes;
        if (shortage == TShortage::EngineHeap) {
            FailEngineAllocationsAfter(n);
            edit.commit(p);
            FailEngineAllocationsAfter(-1);
        } else {
            const TFailAllocation failing(n);
            edit.commit(p);
            outcome.failed = failing.Failed();
        }
        outcome.shortages = boxes.shortages;
        outcome.otherBoxes = boxes.others;
        outcome.firstOther = boxes.firstOther;
    }
    outcome.voices = p.top->mpInstr->GetVoices();
    for (TSModul* m : {p.mix, p.saws[0], p.saws[1]})
        outcome.voicesAgree = outcome.voicesAgree && m->mpMem->mNumVoices == (m->IsMonoSwitch() ? 1 : outcome.voices);
    p.Render(2);
    if (n < 0)
        edit.late(p);
    p.RebuildBeside();
    p.Render(3);
    outcome.rendered = std::move(p.rendered);
    return outcome;
}

size_t FirstDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    return size_t(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

// Whichever allocation of a rebuild beside the running engine fails, in the
// engine heap or anywhere else on the UI thread, the edit is dropped whole
// (the engine plays on as before it, the instrument keeps the voices its
// blocks have; the next rebuild puts in what the model holds, and a voice
// change or mono switch the user was told of stays out), or it goes in whole;
// never half. The user is told once and by no other box. Once the rebuild
// finds all it needs, the edit goes in at once.
TEST(TLiveEditsRendered, AnEditThatRunsShortOfMemoryIsDroppedWholeAndGoesInWithTheNextRebuild)
{
    for (const TShortEdit& edit : kShortEdits) {
        const TShortOutcome late = RenderShortEdit(edit, TShortage::EngineHeap, -1);
        const TShortOutcome atOnce = RenderShortEdit(edit, TShortage::EngineHeap, 1 << 30);
        ASSERT_EQ(atOnce.shortages, 0) << edit.name;
        ASSERT_FALSE(atOnce.rendered == late.rendered) << edit.name;
        for (TShortage shortage : {TShortage::EngineHeap, TShortage::OperatorNew}) {
            if (shortage == TShortage::OperatorNew && !TFailAllocation::Possible())
                continue;
            const char* how = shortage == TShortage::EngineHeap ? "engine heap" : "operator new";
            int dropped = 0;
            for (int n = shortage == TShortage::EngineHeap ? 0 : 1;; ++n) {
                SCOPED_TRACE(testing::Message() << edit.name << ", " << how << " failing at " << n);
                ASSERT_LT(n, 100000) << "the rebuild never found all it needs";
                const TShortOutcome o = RenderShortEdit(edit, shortage, n);
                EXPECT_EQ(o.otherBoxes, 0) << o.firstOther;
                EXPECT_TRUE(o.voicesAgree);
                if (shortage == TShortage::EngineHeap ? o.shortages == 0 : !o.failed) {
                    EXPECT_EQ(o.shortages, 0);
                    EXPECT_TRUE(o.rendered == atOnce.rendered)
                        << "the edit did not go in whole, from sample " << FirstDifference(o.rendered, atOnce.rendered);
                    break;
                }
                if (o.shortages == 0 && o.rendered == atOnce.rendered)
                    continue;   // the failure was met without loss
                EXPECT_EQ(o.shortages, 1);
                if (o.rendered == atOnce.rendered)
                    continue;   // whole, a part without memory made as such (a module's file name)
                EXPECT_EQ(o.voices, late.voices);
                EXPECT_TRUE(o.rendered == late.rendered) << "the engine changed though the edit failed, from sample "
                                                         << FirstDifference(o.rendered, late.rendered);
                ++dropped;
            }
            EXPECT_GT(dropped, 3) << edit.name << ", " << how;
        }
    }
}

} // namespace

// Every thread that reaches the engine, at once, beside blocks of a real
// ensemble (a synthesizer of sixteen voices, a nested instrument, faders, a
// Tapedeck) that a controller thread holds stuck for 0.3 s, 1 s and 5 s at
// moments a seed picks. Meanwhile the UI thread makes the user's steps, each
// under RunUserEdit (fader moves, pastes of more changes than the queue holds
// with settings that must arrive, snapshot stores and recalls, voice and
// unison edits, the transport, keyboard chords, a tape edit, a save), and
// ticks as its timer does; a MIDI device thread plays notes, the
// sustain pedal and a controller; a loader thread checks each saved
// ensemble's head and reads a sound file, as a load beside the playing
// ensemble does. Afterwards: every change a sender was told was taken is
// made once and in its order, what the user was told was refused is the only
// loss, no note sounds once the keys and the pedal are let go, and no step
// kept the window waiting past one budget of waiting (with room for a loaded
// machine: a bound, not a speed). Built under ThreadSanitizer and ASan it
// shows that none of those threads meets the blocks unguarded.
#include "devices/clockedensemble.h"
#include "devices/synth.h"
#include "sound/soundfiles.h"

#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/shortagemessage.h"
#include "base/useraction.h"
#include "engine/controls.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/owner.h"
#include "model/ensemble/scheduler.h"
#include "model/ensemble/transport.h"
#include "model/ensemblefixture.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "sound/audiofile.h"
#include "sound/recordbuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;
using namespace std::chrono_literals;

namespace {

using TClock = std::chrono::steady_clock;

constexpr unsigned kSeed = 105;
// The stalls, in an order the seed shuffles; the 5 s one past every wait a
// user step may make.
constexpr std::chrono::milliseconds kStalls[] = {300ms, 1000ms, 5000ms, 300ms, 1000ms};
// One step's wall time: its budget of waiting, with room for the work a
// save or a voice edit does on two busy cores under a sanitizer.
constexpr auto kStepBound = kUserActionWait + 2000ms;

// The changes one paste makes: more than the owner's queue holds, so one
// paste behind a stuck block fills it.
constexpr int kPastedPerStep = 1300;
// The settings that must arrive a paste carries: one into an empty queue
// takes every place the queue leaves them, so that the keys let go after it
// find none; later ones, fewer, while the paste's sender still keeps some.
constexpr int kSettingsIntoAnEmptyQueue = 72, kSettingsBehindAFullOne = 8;
constexpr int kSustainPedal = 64;
constexpr int kVolumeController = 7;
constexpr int kSoundFrames = 2000;
int SoundSample(int f) { return (f * 53) % 30000 - 15000; }

// What the blocks record, on the audio thread into room made beforehand.
struct TBlockRecord {
    static constexpr int kRoom = 1 << 19;
    std::array<int32_t, kRoom> faderPositions{};
    std::atomic<int> faderCount{0};
    struct TMade {
        std::array<int32_t, kRoom> values{};
        std::atomic<int> count{0};
    };
    TMade pasted;
    TMade settings;
    std::atomic<float> lastPeak{0.0f};
    std::atomic<float> loudest{0.0f};
    // The controller thread's hold on the block.
    std::atomic<bool> stick{false};
    std::atomic<int> stuckBlocks{0};
};

// [audio] A change the UI thread counts: the owner makes it in its place.
void Record(TBlockRecord::TMade& made, int32_t value)
{
    const int n = made.count.load(std::memory_order_relaxed);
    if (n < TBlockRecord::kRoom)
        made.values[size_t(n)] = value;
    made.count.store(n + 1, std::memory_order_release);
}
void RecordPasted(const TPanelPost& post) { Record(static_cast<TBlockRecord*>(post.target)->pasted, post.value[0]); }
void RecordSetting(const TPanelPost& post) { Record(static_cast<TBlockRecord*>(post.target)->settings, post.value[0]); }

// The paste's sender: a change the owner refuses stays its own, in order,
// behind which newer ones wait, and goes again at the UI thread's next tick.
struct TPasteSender {
    TOwner* owner = nullptr;
    TBlockRecord* record = nullptr;
    std::deque<int32_t> waiting;
    int refused = 0;

    TPanelPost Change(int32_t value) const
    {
        TPanelPost post;
        post.apply = RecordPasted;
        post.target = record;
        post.value[0] = value;
        return post;
    }
    void Send(int32_t value)
    {
        if (waiting.empty() && owner->Post(Change(value)) == TPostAnswer::kTaken)
            return;
        waiting.push_back(value);
        ++refused;
    }
    void SendAgain()
    {
        while (!waiting.empty() && owner->Post(Change(waiting.front())) == TPostAnswer::kTaken)
            waiting.pop_front();
    }
};

enum class TStepKind { kFader, kKeysDown, kPaste, kKeysUp, kSnapshot, kVoices, kTransport, kTape, kSave };
// A round of steps in this order: the keys a chord pressed before a paste
// go up after it, when the paste may have taken the places a key's release
// finds in the queue.
constexpr TStepKind kStepKinds[] = {TStepKind::kFader,    TStepKind::kKeysDown, TStepKind::kPaste,
                                    TStepKind::kKeysUp,   TStepKind::kSnapshot, TStepKind::kVoices,
                                    TStepKind::kTransport, TStepKind::kTape,    TStepKind::kSave};
const char* NameOfKind(TStepKind kind)
{
    static const char* const names[] = {"fader move", "key pressed", "paste",     "key let go", "snapshot",
                                        "voice edit", "transport",   "tape edit", "save"};
    return names[int(kind)];
}

struct TSlowStep {
    int step;
    TStepKind kind;
    std::chrono::milliseconds took;
};

class StressAllThreads : public TClockedEnsembleTest {
protected:
    StressAllThreads() : TClockedEnsembleTest(TModules::kWithSamples) {}
    void TearDown() override
    {
        done = true;
        record.stick = false;
        for (std::thread* thread : {&staller, &midi, &loader})
            if (thread->joinable())
                thread->join();
        TClockedEnsembleTest::TearDown();
    }

    TInstr& NestedInstr() { return InstrOf(nested); }
    IRecordBuffer& Tape() { return dynamic_cast<IRecordBuffer&>(*deck->mpRecordBuffer.Get()); }

    TSModul* AddFader(TSModul* parent, int resolution)
    {
        TSModul* added = InsertInto(parent, types::kFader);
        SetResolution(*added, resolution);
        return added;
    }

    void BuildEnsemble()
    {
        BuildSynth(*ensemble, {.voices = 16});
        TopInstr().SetVoices(16, 1, 1);
        fader = AddFader(Top(), 1 << 24);
        nested = InsertInto(Top(), types::kInstrument);
        snapFader = AddFader(nested, 1000);
        deck = InsertInto(Top(), types::kTapedeck1);
        Tape().GetFileName()->Assign(*NameOf(folder / "tape.wav"));
        host.shown = &TopInstr();
        paste.owner = &ensemble->Owner();
        paste.record = &record;
        ensemble->RebuildLists();
        std::string data;
        for (int f = 0; f < kSoundFrames; ++f)
            data += Le16(SoundSample(f));
        TScratchFolder::Put(folder / "sound.wav", Riff(Fmt(1, 44100, 16) + Chunk("data", data)));
    }

    // Blocks at the port's pace; each written one records the fader's
    // position as the blocks read it and its output's peak, and sticks there
    // while the controller thread holds it.
    void Play()
    {
        TClockedEnsembleTest::Play(TPace::kPortPace, [this](const TChannelBuffer& out) {
            if (record.stick.load()) {
                record.stuckBlocks.fetch_add(1);
                while (record.stick.load())
                    std::this_thread::sleep_for(1ms);
            }
            const int n = record.faderCount.load(std::memory_order_relaxed);
            if (n < TBlockRecord::kRoom)
                record.faderPositions[size_t(n)] = LoadPosition(fader->mpMem->mPosition);
            record.faderCount.store(n + 1, std::memory_order_release);
            float peak = 0.0f;
            for (int i = 0; i < out.Length(); ++i)
                peak = std::max(peak, std::fabs(out.Channel(0)[i]));
            record.lastPeak.store(peak);
            if (peak > record.loudest.load())
                record.loudest.store(peak);
        });
    }

    // The controller thread: each stall after a pause the seed picks, held
    // from inside a block for its whole length.
    void StartStalls()
    {
        staller = std::thread([this] {
            std::minstd_rand random(kSeed);
            std::vector<std::chrono::milliseconds> stalls(std::begin(kStalls), std::end(kStalls));
            std::shuffle(stalls.begin(), stalls.end(), random);
            for (std::chrono::milliseconds stall : stalls) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 800));
                const int before = record.stuckBlocks.load();
                record.stick = true;
                while (record.stuckBlocks.load() == before && !done.load())
                    std::this_thread::sleep_for(1ms);
                std::this_thread::sleep_for(stall);
                record.stick = false;
            }
            // The UI thread goes on a while after the last stall, so that
            // what it kept goes in and its last changes meet running blocks.
            std::this_thread::sleep_for(500ms);
            stallsOver = true;
        });
    }

    // A device's rule: a message that ends a note or lets the pedal go is
    // sent again until its queue takes it; what begins one may be dropped.
    void PostUntilTaken(int kind, int data1, int data2)
    {
        while (!ensemble->PostMidi(kind, 0, data1, data2))
            std::this_thread::sleep_for(1ms);
    }

    void StartMidi()
    {
        midi = std::thread([this] {
            std::minstd_rand random(kSeed + 1);
            std::array<bool, 128> down{};
            bool pedal = false;
            int heldByPedal = 0;
            while (!done.load()) {
                // Three keys, and the pedal let go once it holds three notes:
                // the device's notes take six voices at most, so that none of
                // the keyboard's is ended by a voice stolen.
                const int key = 40 + int(random() % 3);
                if (down[size_t(key)]) {
                    PostUntilTaken(kMidiNoteOn, key, 0);
                    down[size_t(key)] = false;
                } else if (ensemble->PostMidi(kMidiNoteOn, 0, key, 100)) {
                    down[size_t(key)] = true;
                    heldByPedal += pedal ? 1 : 0;
                }
                if (pedal && (heldByPedal >= 3 || random() % 8 == 0)) {
                    PostUntilTaken(kMidiControlChange, kSustainPedal, 0);
                    pedal = false;
                } else if (!pedal && random() % 8 == 0) {
                    // A press dropped leaves a let-go that ends nothing.
                    (void)ensemble->PostMidi(kMidiControlChange, 0, kSustainPedal, 127);
                    pedal = true;
                    heldByPedal = 0;
                }
                (void)ensemble->PostMidi(kMidiControlChange, 0, kVolumeController, int(random() % 128));
                std::this_thread::sleep_for(std::chrono::microseconds(200 + random() % 2000));
            }
            for (int key = 0; key < 128; ++key)
                if (down[size_t(key)])
                    PostUntilTaken(kMidiNoteOn, key, 0);
            PostUntilTaken(kMidiControlChange, kSustainPedal, 0);
        });
    }

    // Reads what was saved last and the sound file over and over.
    void StartLoader()
    {
        loader = std::thread([this] {
            while (!done.load()) {
                const int saved = savedLast.load();
                if (saved >= 0) {
                    try {
                        CheckEnsembleFileHead(*NameOf(SavePath(saved)));
                    } catch (...) {
                        loaderFaults.fetch_add(1);
                    }
                }
                EPtr<IAudioFile> sound(OpenAudioFile(*NameOf(folder / "sound.wav"), kSoundFrames, 0));
                if (!sound || sound->GetFrameCount() != kSoundFrames || sound->LoadFrames(0) != kSoundFrames) {
                    loaderFaults.fetch_add(1);
                } else {
                    for (int f = 0; f < kSoundFrames; f += 97)
                        if (sound->GetValue(f, 0) != float(SoundSample(f)) / 32768.0f)
                            loaderFaults.fetch_add(1);
                }
                loads.fetch_add(1);
                std::this_thread::sleep_for(5ms);
            }
        });
    }

    std::string SavePath(int n) const { return folder / ("saved" + std::to_string(n) + ".ens"); }

    // The UI's timer: the ensemble's tick, and what the program's idle
    // callback does after a block took seconds: the engine measures anew
    // rather than staying muted (the stall was no load of its own).
    void Tick()
    {
        scheduler.Tick();
        paste.SendAgain();
        if (driver->Runner().IsMuted())
            ensemble->GetAudioDriver()->ResetCpuMeasurement();
    }

    // One step of the user's, timed; whether the user was told anything.
    template <class Step> bool UserStep(int n, TStepKind kind, Step&& step)
    {
        const size_t told = messages.shown.size();
        const auto start = TClock::now();
        RunUserEdit([&] {
            try {
                step();
            } catch (...) {
                ShowCaughtError();
            }
        });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start);
        longest = std::max(longest, took);
        if (took > kStepBound)
            slowSteps.push_back({n, kind, took});
        return messages.shown.size() > told;
    }

    void MakeStep(int n)
    {
        const TStepKind kind = kStepKinds[size_t(n) % std::size(kStepKinds)];
        const int round = n / int(std::size(kStepKinds));
        switch (kind) {
        case TStepKind::kFader:
            UserStep(n, kind, [&] { SetPosition(*fader, ++faderSent); });
            break;
        case TStepKind::kPaste:
            // Many changes in one step, as a paste or a preset recall makes
            // them, then a setting that must arrive.
            noteShift = round % 24 - 12;
            UserStep(n, kind, [&] {
                const int settings = paste.waiting.empty() ? kSettingsIntoAnEmptyQueue : kSettingsBehindAFullOne;
                for (int i = 0; i < kPastedPerStep; ++i)
                    paste.Send(pastedSent++);
                for (int i = 0; i < settings; ++i) {
                    TPanelPost setting;
                    setting.apply = RecordSetting;
                    setting.target = &record;
                    setting.mustArrive = true;
                    setting.value[0] = settingsSent++;
                    SendOnOwner(ensemble.get(), setting);
                }
                TopInstr().SetNoteShift(noteShift);
            });
            break;
        case TStepKind::kSnapshot: {
            const int slot = round % 3;
            if (round % 2 == 0) {
                UserStep(n, kind, [&] {
                    SetPosition(*snapFader, round % 1000);
                    NestedInstr().StoreSnapshot(slot, TStr());
                });
                stored[size_t(slot)] = round % 1000;
                snapExpected = round % 1000;
            } else if (stored[size_t(slot)] >= 0) {
                UserStep(n, kind, [&] { NestedInstr().RecallSnapshot(slot, nullptr, false); });
                snapExpected = stored[size_t(slot)];
            }
            break;
        }
        case TStepKind::kVoices:
            // The voices of the nested instrument, whose blocks the change
            // makes anew while the blocks run, and the playing one's unison.
            voices = 2 + round % 3;
            unison = 1 + round % 4;
            UserStep(n, kind, [&] {
                NestedInstr().SetVoices(voices, 1, 1);
                TopInstr().SetVoices(-1, unison, 1);
            });
            break;
        case TStepKind::kTransport:
            UserStep(n, kind, [&] {
                ITransport& transport = ensemble->GetAudioDriver()->Transport();
                if (round % 2 == 0) {
                    transport.TransportStart();
                } else {
                    const TTransportTogether together(transport);
                    transport.TransportStop();
                    transport.SetSongPosition(24 * (round % 50));
                }
            });
            songPosition = 24 * (round % 50);
            running = round % 2 == 0;
            break;
        case TStepKind::kKeysDown:
            // A key whose release was refused is never pressed again: a later
            // press and release would end the note were the release lost.
            for (int key = 0; key < 3; ++key) {
                const int pressed = 20 + (round * 3 + key) % 100;
                if (releaseRefused[size_t(pressed)])
                    continue;
                bool played = false;
                UserStep(n, kind, [&] { played = ensemble->PlayNote(pressed, 100); });
                keyDown[size_t(pressed)] = played;
            }
            break;
        case TStepKind::kKeysUp:
            LetGoOfKeys(n);
            break;
        case TStepKind::kTape: {
            const int length = Tape().GetAudioBuf()->GetLength();
            const int ms = 20 + round % 7 * 30;
            const bool told = UserStep(n, kind, [&] { Tape().SetLengthMs(ms); });
            const IAudioBuf& sound = *Tape().GetAudioBuf();
            if (told)
                EXPECT_EQ(sound.GetLength(), length) << "a tape edit refused changed the tape, step " << n;
            else
                EXPECT_EQ(sound.GetLength(), int(sound.GetRate() * double(ms) * 0.001))
                    << "a tape edit not made, nothing told, step " << n;
            break;
        }
        case TStepKind::kSave: {
            if (round % 8 != 0)
                break;
            const int saved = savedLast.load() + 1;
            const std::string path = SavePath(saved);
            const bool told = UserStep(n, kind, [&] { WriteEnsembleFile(*ensemble, *NameOf(path), false); });
            const bool written = std::filesystem::exists(path);
            EXPECT_NE(told, written) << "a save told of " << told << ", its file there " << written << ", step " << n;
            if (written && !told)
                savedLast = saved;
            break;
        }
        }
    }

    // A step for each key held.
    void LetGoOfKeys(int n)
    {
        for (int key = 0; key < 128; ++key)
            if (keyDown[size_t(key)]) {
                bool taken = true;
                UserStep(n, TStepKind::kKeysUp, [&] { taken = ensemble->PlayNote(key, 0); });
                releaseRefused[size_t(key)] = releaseRefused[size_t(key)] || !taken;
                keyDown[size_t(key)] = false;
            }
    }

    // The keys the UI thread holds go up, and what it kept goes in.
    void LetGoAndSettle()
    {
        LetGoOfKeys(-1);
        for (int i = 0; i < 20 || !paste.waiting.empty(); ++i) {
            Tick();
            AwaitBlocks(2);
        }
    }

    // Every change the sender counted was made once, in the order sent.
    static void ExpectEachOnceInOrder(const TBlockRecord::TMade& made, int32_t sent, const char* what)
    {
        const int count = made.count.load(std::memory_order_acquire);
        ASSERT_LT(count, TBlockRecord::kRoom);
        EXPECT_EQ(count, sent) << what << ": one lost or made twice";
        for (int i = 0; i < std::min(count, sent); ++i)
            ASSERT_EQ(made.values[size_t(i)], i) << what << ": made out of order, twice or not at all at " << i;
        std::printf("%s: %d sent, %d made\n", what, sent, count);
    }

    TSModul* fader = nullptr;
    TSModul* nested = nullptr;
    TSModul* snapFader = nullptr;
    TSModul* deck = nullptr;
    TBlockRecord record;
    TPasteSender paste;

    std::atomic<bool> done{false};
    std::atomic<bool> stallsOver{false};
    std::atomic<int> savedLast{-1};
    std::atomic<int> loaderFaults{0};
    std::atomic<int> loads{0};
    std::thread staller, midi, loader;

    // The UI thread's own account of what it asked.
    int32_t faderSent = 0;
    int noteShift = 0;
    int voices = 1;
    int unison = 1;
    std::array<int, 3> stored{-1, -1, -1};
    int snapExpected = 0;
    int songPosition = 0;
    bool running = false;
    std::array<bool, 128> keyDown{};
    std::array<bool, 128> releaseRefused{};
    int32_t pastedSent = 0;
    int32_t settingsSent = 0;
    std::chrono::milliseconds longest{0};
    std::vector<TSlowStep> slowSteps;
};

TEST_F(StressAllThreads, EveryChangeOnceInOrderNoNoteLeftAndNoStepPastItsBound)
{
    BuildEnsemble();
    Play();
    StartLoader();
    StartMidi();
    StartStalls();
    int steps = 0;
    while (!stallsOver.load() && !HasFatalFailure()) {
        MakeStep(steps++);
        Tick();
        std::this_thread::sleep_for(1ms);
    }
    // Every kind of step once more with the blocks running.
    for (size_t k = 0; k < std::size(kStepKinds) && !HasFatalFailure(); ++k) {
        MakeStep(steps++);
        Tick();
    }
    done = true;
    staller.join();
    midi.join();
    loader.join();
    LetGoAndSettle();

    std::printf("%d user steps, longest %lld ms, %zu messages; %d blocks; %d loads\n", steps,
                (long long)longest.count(), messages.shown.size(), driver->periods.load(), loads.load());
    for (const TSlowStep& slow : slowSteps)
        ADD_FAILURE() << NameOfKind(slow.kind) << " (step " << slow.step << ") kept the window waiting "
                      << slow.took.count() << " ms";
    for (const auto& shown : messages.shown)
        std::printf("told: %s\n", shown.text.Std().c_str());
    std::printf("pasted changes refused and sent again: %d\n", paste.refused);
    ExpectEachOnceInOrder(record.pasted, pastedSent, "pasted changes");
    ExpectEachOnceInOrder(record.settings, settingsSent, "settings that must arrive");
    EXPECT_EQ(loaderFaults.load(), 0) << "a saved file or the sound read beside the blocks";

    // The last change of each kind holds, as the blocks read it.
    const int faderSeen = std::min(record.faderCount.load(), TBlockRecord::kRoom);
    for (int i = 1; i < faderSeen; ++i)
        ASSERT_LE(record.faderPositions[size_t(i - 1)], record.faderPositions[size_t(i)])
            << "a fader move made out of order, block " << i;
    EXPECT_EQ(LoadPosition(fader->mpMem->mPosition), faderSent);
    EXPECT_EQ(TopInstr().GetNoteShift(), noteShift);
    EXPECT_EQ(NestedInstr().GetVoices(), voices);
    EXPECT_EQ(TopInstr().GetUnison(), unison);
    EXPECT_EQ(LoadPosition(snapFader->mpMem->mPosition), snapExpected);
    EXPECT_EQ(driver->Runner().IsTransportRunning(), running);
    if (!running) {
        // The runner's position is the last whole clock; the next one is the position set.
        EXPECT_EQ(driver->Runner().GetSongPosition() + 1.0f, float(songPosition));
    }

    // Every note ends once its key and the pedal are up.
    EXPECT_GT(record.loudest.load(), 0.1f) << "no note sounded";
    EXPECT_FALSE(driver->Runner().IsMuted());
    const int written = driver->computed.load();
    AwaitBlocks(10);
    EXPECT_GT(driver->computed.load(), written) << "no block written";
    EXPECT_LT(record.lastPeak.load(), 1e-3f) << "a note left sounding";
}

// A load the user opens while a block stays stuck past the wait: within the bound the file's
// ensemble is in place or the load is refused and says so once, the open ensemble playing on.
TEST_F(StressAllThreads, ALoadBehindAStuckBlockIsWholeOrRefusedWithinTheBound)
{
    BuildEnsemble();
    Play();
    const std::string path = SavePath(0);
    WriteEnsembleFile(*ensemble, *NameOf(path), false);
    TSModul* const before = Top();
    record.stick = true;
    while (record.stuckBlocks.load() == 0)
        std::this_thread::sleep_for(1ms);
    std::thread releaser([this] {
        std::this_thread::sleep_for(5000ms);
        record.stick = false;
    });
    bool loaded = false;
    const auto start = TClock::now();
    const bool told = UserStep(0, TStepKind::kSave, [&] { loaded = LoadEnsembleFile(*ensemble, *NameOf(path)); });
    const auto took = TClock::now() - start;
    releaser.join();
    EXPECT_LT(took, kStepBound) << "the load waited for the stuck block";
    EXPECT_NE(loaded, told) << "loaded " << loaded << ", told " << told;
    EXPECT_EQ(Top() != before, loaded);
    AwaitBlocks(3);
    EXPECT_FALSE(ensemble->IsAudioStopped()) << "processing left stopped";
}

} // namespace

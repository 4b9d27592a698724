// The engine library made from the program's engine, driven through the plug-in: it plays the
// ensemble of the state chunk, from the host's MIDI, one engine block late.
#include "enginefixture.h"
#include "heldprocess.h"
#include "base/tempfolder.h"
#include "base/useraction.h"
#include "base/wndproperty.h"
#include "model/modules/smodul.h"

#include <link.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::plugin::test {
namespace {

// Gate sends its value as a MIDI controller.
void ControllerEnsemble(TEnsemble& ensemble)
{
    TSModul* top = ensemble.GetTopModule();
    TSModul* gate = qv::test::InsertInto(top, types::kGate);
    TSModul* controller = qv::test::InsertInto(top, types::kControllerOut);
    qv::test::Connect(gate, 0, controller, 0);
    top->ApplyVoiceSettings();
}

std::string GateEnsembleBytes(const TScratchFolder& folder) { return EnsembleBytes(folder, GateEnsemble); }

TEST(EngineLibrary, PlaysTheEnsembleOfItsChunkFromTheHostsMidi)
{
    TPluginSettings settings(QV_ENGINE_LIBRARY_DIR);
    // The engine's process-wide pools are made once per load of the library and kept for as long as
    // it is loaded; the test keeps it loaded to the end, as a host that keeps its instances does.
    ASSERT_NE(::dlopen(EngineFile(QV_ENGINE_LIBRARY_DIR, 1).c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
    const std::string gate = GateEnsembleBytes(settings.folder);
    TEngineEffect plugin;
    TEffectRecord* effect = plugin.effect;
    ASSERT_NE(effect, nullptr);
    Dispatch(effect, kEffOpen);
    Dispatch(effect, kEffSetSampleRate, 0, 0, nullptr, 44100.0f);
    Dispatch(effect, kEffMainsChanged, 0, 1);
    EXPECT_EQ(Dispatch(effect, kEffSetChunk, 0, intptr_t(gate.size()), const_cast<char*>(gate.data())), 1);
    EXPECT_EQ(qv::test::Peak(plugin.Left(600), 0), 0.0f);

    plugin.Note(0x90);
    std::vector<float> left = plugin.Left(600);
    EXPECT_EQ(left.front(), 0.0f);
    EXPECT_GT(left.back(), 0.5f);

    // A chunk that is no ensemble is refused and leaves the one that plays.
    char junk[] = "no ensemble";
    EXPECT_EQ(Dispatch(effect, kEffSetChunk, 0, sizeof junk, junk), 0);
    EXPECT_GT(plugin.Left(300).back(), 0.5f);

    void* data = nullptr;
    const intptr_t bytes = Dispatch(effect, kEffGetChunk, 0, 0, &data);
    ASSERT_GT(bytes, 0);
    const std::string state(static_cast<const char*>(data), size_t(bytes));
    plugin.Note(0x80);
    EXPECT_EQ(plugin.Left(600).back(), 0.0f);

    // The state the engine gave back plays the same in a fresh instance.
    TEngineEffect second;
    second.Start(44100.0f, state);
    second.Note(0x90);
    EXPECT_GT(second.Left(600).back(), 0.5f);
}

// The engine library is kept loaded by the tests (see above).
class EngineLibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(::dlopen(EngineFile(QV_ENGINE_LIBRARY_DIR, 1).c_str(), RTLD_NOW | RTLD_LOCAL), nullptr);
    }
    TPluginSettings settings{QV_ENGINE_LIBRARY_DIR};
};

// The README's first patch at 8 voices: Note Pitch and Gate play a sawtooth, and the Audio Voice
// Combiner adds its voices up into both outputs.
void ReadmeEnsemble(TEnsemble& ensemble)
{
    using qv::test::Connect;
    using qv::test::InsertInto;
    TSModul* top = ensemble.GetTopModule();
    TSModul* pitch = InsertInto(top, types::kNotePitch);
    TSModul* gate = InsertInto(top, types::kGate);
    TSModul* saw = InsertInto(top, types::kSawtooth);
    TSModul* combiner = InsertInto(top, types::kAudioCombiner);
    TSModul* out = InsertInto(top, types::kAudioOut);
    Connect(pitch, 0, saw, 0);
    Connect(gate, 0, saw, 1);
    Connect(saw, 0, combiner, 0);
    Connect(combiner, 0, out, 2);
    Connect(combiner, 0, out, 3);
    top->mVoices = 8;
    top->ApplyVoiceSettings();
}

// The README's patch at 8 voices comes in through a state chunk, and again through the chunk the
// engine gives back: a chord sounds at the same level each time and ends with its keys.
TEST_F(EngineLibraryTest, TheReadmePatchAtEightVoicesPlaysAChordAfterItsChunkAndAfterTheChunkItGivesBack)
{
    TEngineEffect plugin;
    plugin.Start(44100.0f, EnsembleBytes(settings.folder, ReadmeEnsemble));
    // The RMS of the held chord past its attack (and the engine's block of latency).
    const auto chord = [&plugin] {
        static constexpr uint8_t kChord[] = {60, 64, 67};
        for (const uint8_t key : kChord)
            plugin.Note(0x90, 0, key);
        plugin.Left(4000);
        const std::vector<float> held = plugin.Left(8800);
        double sum = 0.0;
        for (const float x : held)
            sum += double(x) * x;
        for (const uint8_t key : kChord)
            plugin.Note(0x80, 0, key);
        plugin.Left(4000);
        EXPECT_EQ(qv::test::Peak(plugin.Left(1000), 0), 0.0f) << "the chord sounds on after its keys";
        return std::sqrt(sum / double(held.size()));
    };
    const double first = chord();
    ASSERT_GT(first, 0.1) << "the chunk's patch is silent";
    const std::string state = plugin.State();
    ASSERT_FALSE(state.empty());
    ASSERT_EQ(Dispatch(plugin.effect, kEffSetChunk, 0, intptr_t(state.size()), const_cast<char*>(state.data())), 1);
    // Within half a decibel.
    EXPECT_NEAR(chord(), first, first * 0.06) << "after the chunk it gave back";
}

// The file names of the libraries loaded in this process.
std::set<std::string> LoadedLibraries()
{
    std::set<std::string> names;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            static_cast<std::set<std::string>*>(found)->insert(std::filesystem::path(info->dlpi_name).filename());
            return 0;
        },
        &names);
    return names;
}

// Each instance's engine computes on a copy of the kernel library of its own, the one beside its
// engine library: a copy keeps the tables of the engine that handed them over, and one instance's
// engine may go while another plays.
TEST_F(EngineLibraryTest, EachInstanceComputesOnTheKernelLibraryOfItsSlot)
{
    TEngineEffect first, second;
    for (TEngineEffect* plugin : {&first, &second}) {
        ASSERT_NE(plugin->effect, nullptr);
        plugin->Start(44100.0f, EnsembleBytes(settings.folder, GateEnsemble, 44100.0f));
        plugin->Note(0x90);
        EXPECT_GT(plugin->Left(600).back(), 0.5f);
    }
    const std::set<std::string> loaded = LoadedLibraries();
    EXPECT_TRUE(loaded.contains("kestrix1.kernels"));
    EXPECT_TRUE(loaded.contains("kestrix2.kernels"));
}

int FirstSound(const std::vector<float>& left)
{
    for (size_t i = 0; i < left.size(); ++i)
        if (left[i] != 0.0f)
            return int(i);
    return -1;
}

TEST_F(EngineLibraryTest, ANoteSoundsAtItsFrameDelayedByTheReportedLatencyWhateverTheBlocks)
{
    const struct {
        float rate;      // the engine's when the ensemble was saved; the host runs at 44100
        int block;
        int noteAt;
    } cases[] = {{44100.0f, 100, 0},    {44100.0f, 100, 777},   {44100.0f, 37, 255},   {44100.0f, 1, 300},
                 {44100.0f, 4096, 5000}, {44100.0f, 8192, 8191}, {33075.0f, 100, 777}, {33075.0f, 512, 3},
                 {88200.0f, 333, 1234}};
    for (const auto& c : cases) {
        TEngineEffect plugin;
        ASSERT_NE(plugin.effect, nullptr);
        plugin.Start(44100.0f, EnsembleBytes(settings.folder, GateEnsemble, c.rate));
        ASSERT_EQ(plugin.effect->initialDelay, 256);
        const std::vector<float> left = plugin.PlayNote(c.noteAt + 3000, c.block, c.noteAt);
        const int heard = FirstSound(left);
        const int due = c.noteAt + plugin.effect->initialDelay;
        // An engine slower than the host computes fewer frames than it plays: its frame may lie
        // after the host's, never before.
        const int grain = c.rate < 44100.0f ? 2 : 0;
        EXPECT_GE(heard, due) << "rate " << c.rate << " block " << c.block << " note at " << c.noteAt;
        EXPECT_LE(heard, due + grain) << "rate " << c.rate << " block " << c.block << " note at " << c.noteAt;
    }
}

TEST_F(EngineLibraryTest, TheEnsemblesMidiReachesTheHostAtTheFrameOfItsSound)
{
    for (int block : {64, 100, 1024}) {
        TEngineEffect plugin;
        ASSERT_NE(plugin.effect, nullptr);
        plugin.Start(44100.0f, EnsembleBytes(settings.folder, ControllerEnsemble, 44100.0f));
        plugin.PlayNote(3000, block, 777);
        ASSERT_EQ(plugin.host.receivedAt.size(), 1u) << "block " << block;
        EXPECT_EQ(plugin.host.receivedAt[0].first, 777 + plugin.effect->initialDelay) << "block " << block;
        EXPECT_EQ(plugin.host.receivedAt[0].second & 0xF0, 0xB0);
    }
}

// A host suspends and resumes before it renders (as before an export): whatever played before,
// the same note then renders the same samples, oscillators, envelopes and voices starting as new.
TEST_F(EngineLibraryTest, AfterASuspendAndResumeANoteRendersTheSameWhateverPlayedBefore)
{
    const std::string state = EnsembleBytes(settings.folder, SawEnsemble);
    std::vector<float> first;
    for (int preRoll : {0, 1000, 12345, 48000}) {
        TEngineEffect plugin;
        ASSERT_NE(plugin.effect, nullptr);
        plugin.Start(44100.0f, state);
        // Another note plays through the pre-roll and is still sounding when the host suspends.
        plugin.PlayNote(preRoll, 100, preRoll / 3, 57);
        Dispatch(plugin.effect, kEffMainsChanged, 0, 0);
        Dispatch(plugin.effect, kEffMainsChanged, 0, 1);
        const std::vector<float> render = plugin.PlayNote(8000, 100, 50);
        ASSERT_GT(qv::test::Peak(render, 0), 0.1f) << "pre-roll " << preRoll;
        if (first.empty())
            first = render;
        float largest = 0.0f;
        for (size_t i = 0; i < render.size(); ++i)
            largest = std::max(largest, std::abs(render[i] - first[i]));
        EXPECT_LT(largest, 1e-4f) << "pre-roll " << preRoll;
    }
}

// The files of this process's engine states that were made, opened or written in the temporary
// folder since the watch began.
class TStateFilesWatch {
public:
    TStateFilesWatch() : mFd(::inotify_init1(IN_NONBLOCK))
    {
        ::inotify_add_watch(mFd, PrivateTempFolder().CStr(), IN_CREATE | IN_OPEN | IN_MODIFY);
    }
    ~TStateFilesWatch() { ::close(mFd); }
    TStateFilesWatch(const TStateFilesWatch&) = delete;
    TStateFilesWatch& operator=(const TStateFilesWatch&) = delete;

    int Touched()
    {
        const std::string ours = "engine-state-" + std::to_string(::getpid()) + "-";
        alignas(inotify_event) char buffer[16384];
        int touched = 0;
        for (ssize_t got; (got = ::read(mFd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                touched += event->len > 0 && std::string(event->name).starts_with(ours) ? 1 : 0;
                at += sizeof(inotify_event) + event->len;
            }
        return touched;
    }

private:
    int mFd;
};

// A resume with nothing played or edited since the state was opened finds the ensemble as new: it
// neither writes nor reads the state. Once notes played it opens the ensemble again from it.
TEST_F(EngineLibraryTest, AResumeWithNothingPlayedSinceTheStateWasOpenedNeitherWritesNorReadsIt)
{
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    plugin.Start(44100.0f, EnsembleBytes(settings.folder, SawEnsemble, 44100.0f));
    const auto suspendAndResume = [&] {
        TStateFilesWatch watch;
        Dispatch(plugin.effect, kEffMainsChanged, 0, 0);
        Dispatch(plugin.effect, kEffMainsChanged, 0, 1);
        return watch.Touched();
    };
    EXPECT_EQ(suspendAndResume(), 0);
    plugin.PlayNote(2000, 100, 0);
    EXPECT_GT(suspendAndResume(), 0);
    EXPECT_EQ(suspendAndResume(), 0);
}

TEST_F(EngineLibraryTest, ANotePlaysItsPitchAtEveryHostRateAndEveryRateTheEnsembleWasSavedAt)
{
    for (float saved : {44100.0f, 33075.0f, 48000.0f, 22050.0f})
        for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
            TEngineEffect plugin;
            ASSERT_NE(plugin.effect, nullptr);
            plugin.Start(rate, EnsembleBytes(settings.folder, SawEnsemble, saved));
            EXPECT_NEAR(Frequency(plugin.PlayNote(int(rate / 2), 512, 0), rate), 440.0, 4.4)
                << "saved at " << saved << ", played at " << rate;
        }
}

TEST_F(EngineLibraryTest, AStateSavedAtOneRateReopensAtTheSamePitchAtAnother)
{
    std::string state;
    {
        TEngineEffect plugin;
        plugin.Start(48000.0f, EnsembleBytes(settings.folder, SawEnsemble, 48000.0f));
        state = plugin.State();
    }
    TEngineEffect reopened;
    reopened.Start(96000.0f, state);
    EXPECT_NEAR(Frequency(reopened.PlayNote(48000, 1024, 0), 96000.0f), 440.0, 4.4);
}

// The window layout record of a state: "QvWindows1" and its numbers.
std::string WindowLayoutOf(const std::string& state)
{
    const size_t at = state.find("QvWindows1");
    return at == std::string::npos ? std::string() : std::string(state.c_str() + at);
}

// The gate's ensemble, its main window placed and sized as no default is.
void PlacedGateEnsemble(TEnsemble& ensemble)
{
    GateEnsemble(ensemble);
    ensemble.MainWindowPlacement(0).SetPosition({123, 45});
    ensemble.MainWindowPlacement(0).SetRect({0, 0, 777, 555});
}

// No editor ever shows the ensemble: its window layout still comes back with the state, and again
// from an instance that reopened that state.
TEST_F(EngineLibraryTest, AStatesWindowLayoutComesBackWithItWithoutAnEditor)
{
    const std::string given = EnsembleBytes(settings.folder, PlacedGateEnsemble, 44100.0f);
    const std::string layout = WindowLayoutOf(given);
    ASSERT_NE(layout.find(" 123 45 777 555 "), std::string::npos);
    TEngineEffect plugin, reopened;
    plugin.Start(44100.0f, given);
    EXPECT_EQ(WindowLayoutOf(plugin.State()), layout);
    reopened.Start(44100.0f, plugin.State());
    EXPECT_EQ(WindowLayoutOf(reopened.State()), layout);
}

// A controller module listening to controller `number` plays its value into the left output.
template <int number> void ControllerToOutput(TEnsemble& ensemble)
{
    qv::test::PlayIntoOutput(ensemble, types::kController)->mpMem->mMidiNumber = number;
}

// 2,000 parameter changes between two blocks, twice the ensemble's queue: the last value of each
// parameter still arrives, and it is the one the host reads back.
TEST_F(EngineLibraryTest, ManyParameterChangesBetweenTwoBlocksKeepTheLastValueOfEach)
{
    constexpr int kIndex = 6; // controller 70
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    const auto build = ControllerToOutput<COvVstX::kFirstController + kIndex>;
    plugin.Start(44100.0f, EnsembleBytes(settings.folder, build, 44100.0f));
    plugin.Left(1000);
    for (int call = 0; call < 2000; ++call)
        plugin.effect->setParameter(plugin.effect, call % COvVstX::kParameters, call < 1000 ? 0.2f : 0.8f);
    EXPECT_EQ(plugin.effect->getParameter(plugin.effect, kIndex), 0.8f);
    EXPECT_NEAR(plugin.Left(1000).back(), 101.0f / 127.0f, 0.01f);
}

// A note held by the sustain pedal, then 2,000 parameter changes between two blocks, the pedal let
// go and pressed again past the queue's room: the note ends as the pedal goes up, and the pedal is
// down again for the next note, as with changes spread over small blocks.
TEST_F(EngineLibraryTest, ManyParameterChangesBetweenTwoBlocksBringEveryPedalChangeInOrder)
{
    constexpr int kSustain = 0, kOther = 6; // controllers 64 and 70
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    plugin.Start(44100.0f, EnsembleBytes(settings.folder, GateEnsemble, 44100.0f));
    const auto setParameter = [&](int index, float value) { plugin.effect->setParameter(plugin.effect, index, value); };
    const auto pressAndLetGoOfAKey = [&] {
        plugin.Note(0x90);
        plugin.Left(600);
        plugin.Note(0x80);
        return plugin.Left(600).back();
    };
    setParameter(kSustain, 1.0f);
    plugin.Left(600);
    ASSERT_GT(pressAndLetGoOfAKey(), 0.5f) << "the pedal holds the note";

    for (int call = 0; call < 1100; ++call)
        setParameter(kOther, call % 2 ? 0.2f : 0.8f);
    setParameter(kSustain, 0.0f);
    setParameter(kSustain, 1.0f);
    for (int call = 0; call < 898; ++call)
        setParameter(kOther, call % 2 ? 0.2f : 0.8f);
    EXPECT_EQ(plugin.Left(1000).back(), 0.0f) << "the pedal let go ends the note";
    EXPECT_GT(pressAndLetGoOfAKey(), 0.5f) << "the pedal pressed again holds the next note";
}

// Host threads running their roles at once beside an audio thread, no editor about, which calls
// `betweenBlocks` after each block. A role still running after the bound hangs: the test fails and
// ends the process, which could not end otherwise.
void RunBesideTheAudioThread(TEngineEffect& plugin, const std::vector<std::function<void()>>& roles,
                             const std::function<void()>& betweenBlocks = [] {})
{
    std::mutex lock;
    std::condition_variable ended;
    int running = int(roles.size());
    std::atomic<bool> playing{true};
    std::thread audio([&] {
        while (playing.load()) {
            plugin.Left(100);
            betweenBlocks();
        }
    });
    std::vector<std::thread> threads;
    for (const auto& role : roles)
        threads.emplace_back([&, role] {
            role();
            const std::lock_guard held(lock);
            --running;
            ended.notify_all();
        });
    std::unique_lock held(lock);
    if (!ended.wait_for(held, std::chrono::minutes(3), [&] { return running == 0; })) {
        ADD_FAILURE() << "a host call never returned";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    held.unlock();
    for (std::thread& thread : threads)
        thread.join();
    playing.store(false);
    audio.join();
}

int SetState(TEngineEffect& plugin, const std::string& bytes)
{
    return int(Dispatch(plugin.effect, kEffSetChunk, 0, intptr_t(bytes.size()), const_cast<char*>(bytes.data())));
}

// A saw's and a gate's ensemble as states, and as the instance gave each back; the gate's set last.
struct TTwoStates {
    std::string saw, gate, sawTaken, gateTaken;
};
void StartWithTwoStates(TEngineEffect& plugin, const TScratchFolder& folder, TTwoStates& states)
{
    states.saw = EnsembleBytes(folder, SawEnsemble, 44100.0f);
    states.gate = EnsembleBytes(folder, GateEnsemble, 44100.0f);
    plugin.Start(44100.0f, states.saw);
    states.sawTaken = plugin.State();
    ASSERT_EQ(SetState(plugin, states.gate), 1);
    states.gateTaken = plugin.State();
}

// One host thread idles while another sets states in turn, hundreds of times: no call hangs, and
// every state is taken. Then two threads set states at once, and others ask for them and change
// the rate. (Without one owner, 20 rounds of the first hung and 30 of the second crashed, every
// run.)
TEST_F(EngineLibraryTest, HostThreadsCallingAtOnceWithoutAnEditorNeverHangAndTakeEveryState)
{
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    TTwoStates states;
    ASSERT_NO_FATAL_FAILURE(StartWithTwoStates(plugin, settings.folder, states));
    const std::string &saw = states.saw, &gate = states.gate, &sawTaken = states.sawTaken, &gateTaken = states.gateTaken;

    std::atomic<bool> setting{true};
    std::atomic<int> refused{0};
    const auto setInTurn = [&](int rounds) {
        for (int round = 0; round < rounds; ++round)
            refused += SetState(plugin, round % 2 ? gate : saw) == 1 ? 0 : 1;
    };
    // A third thread moves every parameter, the pedals among them, past the ensemble's queue.
    RunBesideTheAudioThread(plugin, {[&] {
                                         while (setting.load())
                                             Dispatch(plugin.effect, kEffEditIdle);
                                     },
                                     [&] {
                                         setInTurn(200);
                                         setting.store(false);
                                     },
                                     [&] {
                                         for (int call = 0; setting.load(); ++call)
                                             plugin.effect->setParameter(plugin.effect, call % COvVstX::kParameters,
                                                                         call % 3 ? 0.9f : 0.1f);
                                     }});
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(plugin.State(), gateTaken);

    std::atomic<int> empty{0};
    setting.store(true);
    // And a fourth changes the rate.
    RunBesideTheAudioThread(plugin, {[&] { setInTurn(100); },
                                     [&] {
                                         setInTurn(101);
                                         setting.store(false);
                                     },
                                     [&] {
                                         while (setting.load())
                                             empty += plugin.State().empty() ? 1 : 0;
                                     },
                                     [&] {
                                         for (int call = 0; setting.load(); ++call)
                                             Dispatch(plugin.effect, kEffSetSampleRate, 0, 0, nullptr,
                                                      call % 2 ? 48000.0f : 44100.0f);
                                         // The states taken above were written at this rate.
                                         Dispatch(plugin.effect, kEffSetSampleRate, 0, 0, nullptr, 44100.0f);
                                     }});
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(empty.load(), 0);
    const std::string last = plugin.State();
    EXPECT_TRUE(last == sawTaken || last == gateTaken);
    // After them the instance plays at the host's last rate.
    Dispatch(plugin.effect, kEffSetSampleRate, 0, 0, nullptr, 96000.0f);
    ASSERT_EQ(SetState(plugin, saw), 1);
    EXPECT_NEAR(Frequency(plugin.PlayNote(48000, 1024, 0), 96000.0f), 440.0, 4.4);
}

// The host's audio thread held between two blocks for 0.3, 1 and 5 s, as a host whose audio
// thread stalls holds it, while one host thread sets states in turn, another moves every parameter
// and a third asks for the state: no call waits past one budget of waiting for each host thread
// whose call it may follow, every state is taken and none comes back empty.
TEST_F(EngineLibraryTest, HostCallsBesideAnAudioThreadHeldForSecondsAnswerWithinTheBound)
{
    using namespace std::chrono_literals;
    constexpr auto kCallBound = kUserActionWait + 2000ms;
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    TTwoStates states;
    ASSERT_NO_FATAL_FAILURE(StartWithTwoStates(plugin, settings.folder, states));
    const std::string &saw = states.saw, &gate = states.gate, &sawTaken = states.sawTaken, &gateTaken = states.gateTaken;

    std::atomic<bool> held{false};
    std::atomic<bool> setting{true};
    std::atomic<int> refused{0};
    std::atomic<int> empty{0};
    // The longest call that met a held audio thread, and the longest that did not: what a call
    // computes, and waits for the calls of the other host threads, a busy machine stretches alike.
    std::atomic<int64_t> longestHeldMs{0};
    std::atomic<int64_t> longestFreeMs{0};
    // A call that a hold began or ended in met it too, however long it waited for its turn.
    std::atomic<int> holds{0};
    const auto timed = [&](const auto& call) {
        const bool heldBefore = held.load();
        const int holdsBefore = holds.load();
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const bool metAHold = heldBefore || held.load() || holds.load() != holdsBefore;
        std::atomic<int64_t>& longestMs = metAHold ? longestHeldMs : longestFreeMs;
        int64_t longest = longestMs.load();
        while (ms.count() > longest && !longestMs.compare_exchange_weak(longest, ms.count())) {
        }
    };
    RunBesideTheAudioThread(
        plugin,
        {[&] {
             for (const auto stall : {300ms, 5000ms, 1000ms}) {
                 std::this_thread::sleep_for(400ms);
                 held.store(true);
                 ++holds;
                 std::this_thread::sleep_for(stall);
                 held.store(false);
                 ++holds;
             }
             std::this_thread::sleep_for(400ms);
             setting.store(false);
         },
         [&] {
             for (int round = 0; setting.load(); ++round)
                 timed([&] { refused += SetState(plugin, round % 2 ? gate : saw) == 1 ? 0 : 1; });
         },
         [&] {
             for (int call = 0; setting.load(); ++call)
                 timed([&] {
                     plugin.effect->setParameter(plugin.effect, call % COvVstX::kParameters, call % 3 ? 0.9f : 0.1f);
                 });
         },
         [&] {
             while (setting.load())
                 timed([&] { empty += plugin.State().empty() ? 1 : 0; });
         }},
        [&] {
            while (held.load())
                std::this_thread::sleep_for(1ms);
        });
    // The model has one owner at a time: a call may wait behind one call of each other host
    // thread, each of which waits one budget at most and computes as long as beside a running
    // audio thread.
    constexpr int kHostThreads = 3;
    const int64_t budgetMs = std::chrono::duration_cast<std::chrono::milliseconds>(kUserActionWait).count();
    const int64_t marginMs = std::chrono::duration_cast<std::chrono::milliseconds>(kCallBound - kUserActionWait).count();
    EXPECT_LT(longestHeldMs.load(), kHostThreads * (budgetMs + longestFreeMs.load()) + marginMs)
        << "the longest call beside a running audio thread took " << longestFreeMs.load() << " ms";
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(empty.load(), 0);
    const std::string last = plugin.State();
    EXPECT_TRUE(last == sawTaken || last == gateTaken);
}

// The host's audio thread held inside a process call for 3 s, no editor about: every state asked
// for meanwhile, on two host threads at once, is the last settled one, whole; none comes back
// empty for want of the held block.
TEST_F(EngineLibraryTest, StatesAskedForBehindAProcessCallHeldForSecondsAreTheLastSettledOne)
{
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    plugin.Start(44100.0f, EnsembleBytes(settings.folder, SawEnsemble, 44100.0f));
    plugin.Left(4 * 256 * 100);
    const std::string settled = plugin.State();
    ASSERT_FALSE(settled.empty());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    THeldProcessCall held(plugin);
    ASSERT_TRUE(held.Held()) << "no userfaultfd here";
    // The bytes' count alone, should they differ: a state is long.
    const auto expectSettled = [&settled](const std::string& state, const char* when) {
        EXPECT_TRUE(state == settled) << when << ": " << state.size() << " bytes, not the settled " << settled.size();
    };
    std::string onAnother;
    std::thread another([&] { onAnother = plugin.State(); });
    expectSettled(plugin.State(), "at the start of the hold");
    another.join();
    expectSettled(onAnother, "on another host thread");
    Dispatch(plugin.effect, kEffEditIdle);
    std::this_thread::sleep_until(end);
    expectSettled(plugin.State(), "at the end of the hold");
    held.Release();
    expectSettled(plugin.State(), "written afresh once the block ended");
}

// A host keeps the instance resumed and calls no process: the states it asks for need no block.
// Its own state comes back as written, then a state it set, the same again after an idle call.
TEST_F(EngineLibraryTest, AResumedInstanceWhoseHostCallsNoProcessAnswersItsState)
{
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    const std::string saw = EnsembleBytes(settings.folder, SawEnsemble, 44100.0f);
    plugin.Start(44100.0f, saw);
    const std::string sawTaken = plugin.State();
    ASSERT_FALSE(sawTaken.empty());
    EXPECT_EQ(plugin.State(), sawTaken);
    const std::string gate = EnsembleBytes(settings.folder, GateEnsemble, 44100.0f);
    ASSERT_EQ(SetState(plugin, gate), 1);
    const std::string gateTaken = plugin.State();
    EXPECT_FALSE(gateTaken.empty());
    EXPECT_NE(gateTaken, sawTaken);
    Dispatch(plugin.effect, kEffEditIdle);
    EXPECT_EQ(plugin.State(), gateTaken);
}

// A host thread held inside the process call while another suspends and changes the rate: each
// call returns while it is held (before, they waited for it without end), and what it asked for
// is made once the block ended, by the next idle call, exactly once: the ensemble stays silent
// until the resume (a stop made twice would keep it silent after), then plays at the new rate.
TEST_F(EngineLibraryTest, HostCallsBehindAHeldProcessCallReturnAndAreMadeOnceAfter)
{
    TEngineEffect plugin;
    ASSERT_NE(plugin.effect, nullptr);
    plugin.Start(44100.0f, EnsembleBytes(settings.folder, SawEnsemble, 44100.0f));
    // Whole engine blocks: the held host block ends without running the engine.
    plugin.Left(4 * 256 * 100);
    THeldProcessCall held(plugin);
    ASSERT_TRUE(held.Held()) << "no userfaultfd here";
    std::mutex lock;
    std::condition_variable answered;
    bool returned = false;
    std::thread calls([&] {
        Dispatch(plugin.effect, kEffSetSampleRate, 0, 0, nullptr, 96000.0f);
        Dispatch(plugin.effect, kEffMainsChanged, 0, 0);
        const std::lock_guard guard(lock);
        returned = true;
        answered.notify_all();
    });
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(answered.wait_for(guard, std::chrono::seconds(30), [&] { return returned; }))
            << "a host call waited for the held process call";
    }
    held.Release();
    calls.join();

    Dispatch(plugin.effect, kEffEditIdle);
    plugin.Note(0x90);
    EXPECT_EQ(qv::test::Peak(plugin.Left(3000), 0), 0.0f) << "played while suspended";
    Dispatch(plugin.effect, kEffMainsChanged, 0, 1);
    EXPECT_NEAR(Frequency(plugin.PlayNote(48000, 1024, 0), 96000.0f), 440.0, 4.4);
}

} // namespace
} // namespace qv::plugin::test

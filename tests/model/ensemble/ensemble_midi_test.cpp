#include "ensemblefixture.h"
#include "instrfixture.h"
#include "recordingmidi.h"

#include "base/messagerecorder.h"
#include "model/ensemble/midiinout.h"
#include "model/ensemble/osclink.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>

using namespace qv;

namespace {

enum { kNoteOff, kNoteOn, kPolyAT, kControl, kProgram, kPressure, kBend, kSystem };

// The ensemble with logging MIDI sources: its top instrument plays on channel 1.
class EnsembleMidi : public ::testing::Test {
protected:
    EnsembleMidi()
    {
        SetInstrEngine(&engine);
        gRoutineCalls.clear();
    }
    ~EnsembleMidi() override { SetInstrEngine(nullptr); }

    TEnsemble& E() { return *f.ensemble; }
    TInstr& Top() { return *E().GetTopModule()->mpInstr->EngineInstr(); }
    // The voice that plays (or last played) the note, -1 when none.
    static int VoiceOf(const TInstr& instr, int note)
    {
        for (int v = 0; v < TInstr::kMaxVoices; ++v)
            if (instr.GetVoiceNote(v) == note)
                return v;
        return -1;
    }
    std::vector<TRoutineCall> CallsOf(int source) const
    {
        std::vector<TRoutineCall> calls;
        for (const TRoutineCall& c : gRoutineCalls)
            if (c.source == source)
                calls.push_back(c);
        return calls;
    }

    TLoggingInstrEngine engine;
    TEnsembleFixture f;
    TMem controllerBlock{};
};

} // namespace

TEST_F(EnsembleMidi, NoteOnWithVelocityZeroEndsTheNoteWithoutTheKeyRange)
{
    Top().SetLowerNoteLimit(60);
    E().DeliverQueuedEvents();   // the setting goes in at the next block
    f.driver->recordTrigger = 2;
    E().DispatchMidi(kNoteOn, 0, 50, 100);
    EXPECT_EQ(VoiceOf(Top(), 50), -1);
    E().DispatchMidi(kNoteOn, 0, 70, 100);
    ASSERT_GE(VoiceOf(Top(), 70), 0);
    Top().SetLowerNoteLimit(80);
    E().DeliverQueuedEvents();   // the setting goes in at the next block
    E().DispatchMidi(kNoteOn, 0, 70, 0);
    EXPECT_EQ(VoiceOf(Top(), 70), -1);
    EXPECT_GE(VoiceOf(Top(), -370), 0);
    // The record trigger hears every note, before the key range is asked.
    EXPECT_EQ(f.driver->calls, (std::vector<std::string>{"trigger on", "trigger on", "trigger off"}));
}

TEST_F(EnsembleMidi, TransposedKeysStayWithinTheMidiRange)
{
    Top().SetNoteShift(5);
    E().DeliverQueuedEvents();   // the setting goes in at the next block
    E().DispatchMidi(kNoteOn, 0, 125, 90);
    EXPECT_GE(VoiceOf(Top(), 127), 0);
    Top().SetNoteShift(-10);
    E().DeliverQueuedEvents();   // the setting goes in at the next block
    E().DispatchMidi(kNoteOn, 0, 3, 90);
    EXPECT_GE(VoiceOf(Top(), 0), 0);
}

TEST_F(EnsembleMidi, AllNotesOffControllersDoNotReachTheControllerSources)
{
    Top().AddControllerSource(kInPlace, &controllerBlock, types::kController.number);
    Top().SetVoices(4, -1, -1);
    E().DispatchMidi(kNoteOn, 0, 60, 90);
    E().DispatchMidi(kControl, 0, 120, 0);
    EXPECT_EQ(VoiceOf(Top(), 60), -1);
    E().DispatchMidi(kNoteOn, 0, 62, 90);
    E().DispatchMidi(kControl, 0, 123, 0);
    EXPECT_EQ(VoiceOf(Top(), 62), -1);
    EXPECT_TRUE(CallsOf(types::kController.number).empty());

    // The sustain pedal both holds the note and reaches the sources.
    E().DispatchMidi(kNoteOn, 0, 64, 90);
    E().DispatchMidi(kControl, 0, 64, 127);
    E().DispatchMidi(kNoteOff, 0, 64, 0);
    EXPECT_GE(VoiceOf(Top(), 64), 0);
    ASSERT_EQ(CallsOf(types::kController.number).size(), 1u);
    EXPECT_EQ(CallsOf(types::kController.number)[0].number, 64);
    EXPECT_EQ(CallsOf(types::kController.number)[0].value, 127);
}

TEST_F(EnsembleMidi, TheThirtySecondInstrumentOnAChannelHearsNothing)
{
    std::vector<TSModul*> added;
    for (int i = 0; i < 31; ++i)
        added.push_back(E().GetTopModule()->InsertModule(types::kInstrument, 1, false));
    EXPECT_EQ(E().ChannelInstrumentCount(0), TEnsemble::kMaxChannelInstruments);
    E().PublishChannelLists(kInPlace);   // the dispatch hears them with the next rebuild
    E().DispatchMidi(kNoteOn, 0, 60, 90);
    EXPECT_GE(VoiceOf(*added[29]->mpInstr->EngineInstr(), 60), 0);
    EXPECT_EQ(VoiceOf(*added[30]->mpInstr->EngineInstr(), 60), -1);

    // Leaving moves the later ones down.
    E().RemoveChannelInstrument(added[0]->mpInstr->EngineInstr(), 0);
    EXPECT_EQ(E().ChannelInstrumentCount(0), 30);
    EXPECT_EQ(E().ChannelInstrument(0, 1), added[1]->mpInstr->EngineInstr());
}

TEST_F(EnsembleMidi, MessagesOutsideTheChannelsOrDataRangeAreDropped)
{
    struct TCase {
        int channel, data1, data2;
    };
    for (TCase c : {TCase{16, 60, 90}, TCase{-1, 60, 90}, TCase{0, 128, 90}, TCase{0, 60, 128}}) {
        EXPECT_EQ(E().DispatchMidi(kNoteOn, c.channel, c.data1, c.data2), 0);
        EXPECT_FALSE(E().TakeMidiActivity());
    }
    EXPECT_EQ(VoiceOf(Top(), 60), -1);
    EXPECT_EQ(E().DispatchMidi(9, 99, 0, 0), 0) << "an unknown kind from OSC";
    // A message with nobody listening still counts as activity.
    EXPECT_EQ(E().DispatchMidi(kNoteOn, 5, 60, 90), 1);
    EXPECT_TRUE(E().TakeMidiActivity());
    EXPECT_FALSE(E().TakeMidiActivity());
}

TEST_F(EnsembleMidi, SystemMessagesDriveTheTransportOnlyWithTheClockFlag)
{
    E().DispatchMidi(kSystem, 10, 0, 0);
    EXPECT_TRUE(f.driver->calls.empty());
    f.driver->clockRunning = true;
    E().DispatchMidi(kSystem, 2, 3, 1); // song position (1 x 128 + 3) x 6
    E().DispatchMidi(kSystem, 8, 0, 0);
    E().DispatchMidi(kSystem, 10, 0, 0);
    E().DispatchMidi(kSystem, 12, 0, 0);
    EXPECT_EQ(f.driver->calls,
              (std::vector<std::string>{"position 786", "external tick", "position 0", "start", "stop"}));
    EXPECT_FALSE(E().TakeMidiActivity());
    f.scheduler.Tick();
    EXPECT_EQ(f.host.fullRefreshes, 1);
}

TEST_F(EnsembleMidi, LearnPrimesOnTheFirstControllerAndJudgesIncrementsFromTheSecond)
{
    TSModul* fader = E().GetTopModule()->InsertModule(types::kFader, 1, false);
    ASSERT_NE(fader, nullptr);
    ASSERT_NE(fader->mpMem, nullptr);
    fader->Select();
    struct TCase {
        int first, second;
        bool incremental;
    };
    // Values above 68 are absolute; up to 68 the previous value decides.
    const TCase cases[] = {{63, 64, false}, {63, 65, true},  {65, 65, true},  {10, 20, false}, {65, 67, true},
                           {65, 68, true},  {65, 69, false}, {68, 68, true},  {69, 69, false}, {70, 67, false},
                           {63, 67, true},  {60, 67, false}, {59, 59, false}, {60, 60, true}};
    int controller = 7;
    for (TCase c : cases) {
        E().SetMidiLearn(true);
        E().DispatchMidi(kControl, 0, controller, c.first);
        EXPECT_FALSE(fader->IsRemote() && fader->mpMem->mMidiNumber == controller) << "primes only";
        E().DispatchMidi(kControl, 0, controller, c.second);
        EXPECT_TRUE(fader->IsRemote());
        EXPECT_EQ(fader->GetMidiKind(), 0);
        EXPECT_EQ(fader->mpMem->mMidiNumber, controller);
        EXPECT_EQ(fader->IsIncremental(), c.incremental) << c.first << " then " << c.second;
        EXPECT_FALSE(E().IsMidiLearn());
        ++controller;
    }
    EXPECT_EQ(f.host.learnRefreshes, int(std::size(cases)));

    // Another control learns the controller: the fader loses it.
    fader->Deselect();
    TSModul* second = E().GetTopModule()->InsertModule(types::kFader, 1, false);
    second->Select();
    E().SetMidiLearn(true);
    E().DispatchMidi(kControl, 0, controller - 1, 1);
    E().DispatchMidi(kControl, 0, controller - 1, 2);
    EXPECT_TRUE(second->IsRemote());
    EXPECT_FALSE(fader->IsRemote());
}

TEST_F(EnsembleMidi, LearnByNoteReachesButtonsOnlyAndByControllerSetsTheirDisplay)
{
    TSModul* fader = E().GetTopModule()->InsertModule(types::kFader, 1, false);
    TSModul* button = E().GetTopModule()->InsertModule(types::kButton, 1, false);
    ASSERT_TRUE(fader->mpMem && button->mpMem);
    fader->Select();
    button->Select();
    E().SetMidiLearn(true);
    E().DispatchMidi(kNoteOn, 0, 40, 100);
    EXPECT_FALSE(fader->IsRemote());
    EXPECT_TRUE(button->IsRemote());
    EXPECT_EQ(button->GetMidiKind(), 2);
    EXPECT_EQ(button->mpMem->mMidiNumber, 40);
    EXPECT_FALSE(E().IsMidiLearn());
    EXPECT_EQ(f.host.fullRefreshes, 1);

    // A controller whose value is neither 0, 64 nor 127 shows the button as
    // a value display.
    fader->Deselect();
    E().SetMidiLearn(true);
    E().DispatchMidi(kControl, 0, 30, 10);
    E().DispatchMidi(kControl, 0, 30, 20);
    EXPECT_EQ(button->GetMidiKind(), 0);
    EXPECT_EQ(button->GetDisplayType(), 4);
}

// Controls set to poly aftertouch on a key hear it as played, whatever the
// note shift; a Sel. Poly AT source hears it once, as the voices do
// (transposed); the Poly AT source per voice of the note.
TEST_F(EnsembleMidi, PolyAftertouchReachesItsControlsAsPlayedAndTheSourcesAsTransposed)
{
    constexpr int kKey = 60, kShift = 12;
    std::vector<TMem*> controls;
    for (TModuleType type : {types::kFader, types::kButton, types::kXY, types::kAudioSwitch4}) {
        TSModul* control = E().GetTopModule()->InsertModule(type, 1, false);
        ASSERT_TRUE(control && control->mpMem) << type.number;
        control->SetRemote(true);
        control->SetMidiKind(1);
        control->SetMidiNumber(kKey);
        controls.push_back(control->mpMem);
    }
    TSModul* selected = E().GetTopModule()->InsertModule(types::kSelPolyAftertouch, 1, false);
    ASSERT_TRUE(selected && selected->mpMem);
    Top().RegisterSourceModule(kInPlace, selected);
    Top().SetNoteShift(kShift);
    E().DeliverQueuedEvents();   // the setting goes in at the next block
    E().DispatchMidi(kNoteOn, 0, kKey, 100);
    gRoutineCalls.clear();

    E().DispatchMidi(kPolyAT, 0, kKey, 99);
    std::vector<TMem*> played;
    for (const TRoutineCall& c : CallsOf(SourceNo::SwitchStyle)) {
        EXPECT_EQ(c.number, kKey) << "as played";
        EXPECT_EQ(c.value, 99);
        played.push_back(c.block);
    }
    EXPECT_EQ(played, controls) << "each control once";
    const std::vector<TRoutineCall> selections = CallsOf(types::kController.number);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_TRUE(selections[0] == (TRoutineCall{types::kController.number, selected->mpMem, kKey + kShift, 99, 0, 0}));
}

// A button learned from a key answers that key as played, on and off,
// whatever the note shift was when it learned or is now; an all-notes-off
// lets it go too.
TEST_F(EnsembleMidi, AButtonLearnedFromAKeyAnswersThatKeyWhateverTheNoteShift)
{
    TSModul* button = E().GetTopModule()->InsertModule(types::kButton, 1, false);
    ASSERT_TRUE(button && button->mpMem);
    button->Select();
    Top().SetNoteShift(12);
    E().SetMidiLearn(true);
    E().DispatchMidi(kNoteOn, 0, 40, 100);
    ASSERT_TRUE(button->IsRemote());
    EXPECT_EQ(button->mpMem->mMidiNumber, 40);
    const auto press = [&](int key) {
        gRoutineCalls.clear();
        E().DispatchMidi(kNoteOn, 0, key, 90);
        E().DispatchMidi(kNoteOff, 0, key, 30);
        E().DispatchMidi(kNoteOn, 0, key, 80);
        E().DispatchMidi(kControl, 0, 123, 0);
        std::vector<int> heard;
        for (const TRoutineCall& c : CallsOf(SourceNo::SwitchStyle))
            if (c.number == button->mpMem->mMidiNumber)
                heard.push_back(c.value);
        return heard;
    };
    for (int shift : {12, -5, 0}) {
        Top().SetNoteShift(shift);
        EXPECT_EQ(press(40), (std::vector<int>{90, -30, 80, 0})) << "shift " << shift;
    }
}

TEST(EnsembleSysEx, DumpsShorterThanFiftyTwoBytesAreIgnored)
{
    uint8_t bytes[60] = {0, 1, 1};
    uint8_t pairs[50][2];
    EXPECT_FALSE(DecodeSysExDump(bytes, 51, pairs));
    bytes[2] = 2;
    EXPECT_FALSE(DecodeSysExDump(bytes, 52, pairs));
}

TEST(EnsembleSysEx, DumpValuesBecomeControllerPairs)
{
    uint8_t bytes[52] = {0, 1, 1, 0};
    auto put = [&](int i, int v) {
        bytes[4 + 2 * i] = uint8_t(0x70 | (v & 0x0F)); // the high nibble of each byte is ignored
        bytes[5 + 2 * i] = uint8_t(v >> 4);
    };
    put(0, 0xFF);  // switch bit set, value 127 x 127 / 120 limited to 127
    put(1, 60);    // 60 x 127 / 120 = 63
    put(21, 90);   // 90 x 4 / 3 = 120
    put(22, 0x96); // switch bits of 22 and 23 are not used; 22 x 4 / 3 = 29
    put(23, 120);  // 127
    uint8_t pairs[50][2];
    ASSERT_TRUE(DecodeSysExDump(bytes, 52, pairs));
    struct TPair {
        int index, controller, value;
    };
    for (TPair p : {TPair{0, 75, 127}, TPair{1, 42, 127}, TPair{2, 76, 63}, TPair{3, 41, 0}, TPair{42, 40, 120},
                    TPair{43, 56, 0}, TPair{44, 50, 29}, TPair{45, 86, 0}, TPair{46, 51, 127}, TPair{47, 87, 0},
                    TPair{48, 1, 0}, TPair{49, 91, 0}}) {
        EXPECT_EQ(pairs[p.index][0], p.controller) << p.index;
        EXPECT_EQ(pairs[p.index][1], p.value) << p.index;
    }
}

namespace {

std::vector<std::pair<int, int>> gSwitchValues;
std::vector<const TMem*> gSwitchBlocks;
void LogSwitchValue(TMem* block, int controller, int value, int, int)
{
    gSwitchValues.push_back({controller, value});
    gSwitchBlocks.push_back(block);
}

} // namespace

TEST_F(EnsembleMidi, ADumpReachesTheSwitchSourcesOfInstrumentsInControllerMode)
{
    TDispatchRoutines routines;
    routines.switchController = LogSwitchValue;
    SetDispatchRoutines(routines);
    gSwitchValues.clear();
    gSwitchBlocks.clear();
    TMem otherBlock{}, thirdBlock{};
    TSModul* other = E().GetTopModule()->InsertModule(types::kInstrument, 1, false);
    other->mpInstr->AddControllerSource(kInPlace, &otherBlock, SourceNo::SwitchStyle);
    TSModul* third = E().GetTopModule()->InsertModule(types::kInstrument, 1, false);
    third->mpInstr->AddControllerSource(kInPlace, &thirdBlock, SourceNo::SwitchStyle);
    third->mpInstr->EngineInstr()->SetSysExMode(10);
    Top().AddControllerSource(kInPlace, &controllerBlock, SourceNo::SwitchStyle);
    Top().SetSysExMode(11);
    E().PublishChannelLists(kInPlace);   // the dispatch hears the instruments with the next rebuild
    uint8_t bytes[52] = {0xF0, 1, 1};
    E().ReceiveSysEx(bytes, 52);
    EXPECT_TRUE(gSwitchValues.empty()) << "queued until the owning thread delivers";
    E().DeliverQueuedEvents();
    ASSERT_EQ(gSwitchValues.size(), 100u) << "the instrument not in controller mode hears nothing";
    EXPECT_EQ(gSwitchValues[0], (std::pair<int, int>{75, 0}));
    EXPECT_EQ(gSwitchValues[49], (std::pair<int, int>{91, 0}));
    EXPECT_EQ(gSwitchValues[50], (std::pair<int, int>{75, 0}));
    // Every pair of the dump reaches one instrument before the next.
    const std::set<const TMem*> firstHalf(gSwitchBlocks.begin(), gSwitchBlocks.begin() + 50);
    const std::set<const TMem*> secondHalf(gSwitchBlocks.begin() + 50, gSwitchBlocks.end());
    EXPECT_EQ(firstHalf.size(), 1u);
    EXPECT_EQ(secondHalf.size(), 1u);
    EXPECT_NE(*firstHalf.begin(), *secondHalf.begin());
    SetDispatchRoutines({});
}

// The control box lives on the UI thread: a refresh asked for on the audio
// thread waits for the next UI tick.
TEST_F(EnsembleMidi, AControlBoxRefreshFromTheAudioThreadWaitsForTheUiTick)
{
    std::thread audio([&] {
        TAudioThreadMark mark;
        E().RefreshControlBox();
    });
    audio.join();
    EXPECT_EQ(f.host.fullRefreshes, 0);
    f.scheduler.Tick();
    EXPECT_EQ(f.host.fullRefreshes, 1);
    E().RefreshControlBox();
    EXPECT_EQ(f.host.fullRefreshes, 2);
}

// A setting the UI thread posts while blocks run goes in at the next block;
// the tool box and the properties, which showed the old value as it was
// posted, show the new one at the UI thread's next tick.
TEST_F(EnsembleMidi, ASettingPostedWhileBlocksRunIsShownOnceItWentIn)
{
    for (const auto& post : std::vector<std::function<void()>>{[&] { Top().SetTune(2.0f, false); },
                                                               [&] { Top().SetNoteShift(3); },
                                                               [&] { Top().SetVoices(-1, 1, -1); }}) {
        f.host.propertiesUpdated.clear();
        const int refreshes = f.host.fullRefreshes;
        post();
        {
            TAudioThreadMark audio;
            E().DeliverQueuedEvents();
        }
        EXPECT_TRUE(f.host.propertiesUpdated.empty());
        f.scheduler.Tick();
        EXPECT_EQ(f.host.propertiesUpdated, std::vector<TSModul*>{E().GetTopModule()});
        EXPECT_EQ(f.host.fullRefreshes, refreshes + 1);
    }
    EXPECT_EQ(Top().GetTune(), 2.0f);
    EXPECT_EQ(Top().GetNoteShift(), 3);
}

TEST_F(EnsembleMidi, ProgramChangeThatRecallsASnapshotRebuildsWithinOneTick)
{
    Top().SetRecallByMidi(true);
    int before = f.driver->rebuilds;
    std::thread device([&] { E().PostMidi(kProgram, 0, 5, 0); });
    device.join();
    std::thread audio([&] {
        TAudioThreadMark mark;
        E().DeliverQueuedEvents();
    });
    audio.join();
    f.scheduler.Tick();
    EXPECT_EQ(f.driver->rebuilds, before + 1);

    // While processing is stopped the UI thread's tick delivers and rebuilds.
    f.driver->StopProcessing();
    E().PostMidi(kProgram, 0, 6, 0);
    f.scheduler.Tick();
    EXPECT_EQ(f.driver->rebuilds, before + 2);
}

// A recall by program change comes from the instrument itself: its module, when it watches the
// instrument, is not told; everybody else is.
TEST_F(EnsembleMidi, AProgramChangeRecallNamesTheInstrumentsModuleAsTheChanger)
{
    Top().SetRecallByMidi(true);
    Top().StoreSnapshot(5, MakeStr("five"));
    E().DeliverQueuedEvents();   // the store goes in at the next block
    std::vector<const TNotified*> told;
    TSModul* module = E().GetTopModule();
    TNotified panel;
    for (TNotified* subscriber : {static_cast<TNotified*>(module), &panel})
        Top().Observable().AppendSlot(
            new TNotified::TSlot(TStr(), subscriber, [&told, subscriber](TShared&) { told.push_back(subscriber); }),
            false);
    E().DispatchMidi(kProgram, 0, 5, 0);
    EXPECT_EQ(told, std::vector<const TNotified*>{&panel});
}

namespace {

TEnsemble* gLoopingEnsemble = nullptr;
int gLoopCalls = 0;

// A controller source whose output goes back in through the internal port.
void SendBackInternally(TMem*, int controller, int value, int, int)
{
    ++gLoopCalls;
    gLoopingEnsemble->SendControlChange(-1, 0, controller, value);
}

class TLoopingEngine : public TLoggingInstrEngine {
public:
    TMidiSourceFkt SourceRoutine(int n) override
    {
        return n == types::kController.number ? SendBackInternally : TLoggingInstrEngine::SourceRoutine(n);
    }
};

} // namespace

TEST_F(EnsembleMidi, InternalRoutingThatFeedsItselfIsCutAndReportedOnce)
{
    TLoopingEngine looping;
    SetInstrEngine(&looping);
    gLoopingEnsemble = &E();
    gLoopCalls = 0;
    Top().AddControllerSource(kInPlace, &controllerBlock, types::kController.number);
    TMessageRecorder messages;
    E().DispatchMidi(kControl, 0, 20, 1);
    EXPECT_EQ(gLoopCalls, TEnsemble::kMaxInternalMidiDepth + 1);
    E().DispatchMidi(kControl, 0, 20, 2);
    EXPECT_EQ(E().DroppedInternalMidiCount(), 2u);
    f.scheduler.Tick();
    f.scheduler.Tick();
    EXPECT_EQ(messages.shown.size(), 1u);
    SetInstrEngine(&engine);
}

TEST_F(EnsembleMidi, DeviceAndUiMessagesReachTheInstrumentsOnlyOnTheAudioThread)
{
    // A gate source logs every note the instrument plays, with the voice.
    Top().SetVoices(8, -1, -1);
    Top().AddNoteOnSource(kInPlace, &controllerBlock, types::kGate.number);
    f.host.shown = &Top();
    f.scheduler.Tick();
    constexpr int kNotes = 300;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        TAudioThreadMark mark;
        while (!stop.load(std::memory_order_acquire)) {
            E().DeliverQueuedEvents();
            std::this_thread::yield();
        }
        E().DeliverQueuedEvents();
    });
    std::thread device([&] {
        for (int i = 0; i < kNotes; ++i) {
            E().PostMidi(kNoteOn, 0, i % 100, 100);
            E().PostMidi(kNoteOff, 0, i % 100, 0);
            if (i % 50 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < kNotes; ++i) {
        E().PlayNote(100 + i % 20, 90);
        E().PlayNote(100 + i % 20, 0);
        if (i % 50 == 0)
            f.scheduler.Tick();
    }
    device.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    stop.store(true, std::memory_order_release);
    audio.join();
    EXPECT_EQ(CallsOf(types::kGate.number).size(), size_t(2 * kNotes));
    EXPECT_TRUE(E().TakeInstrumentActivity());
}

// The window's keyboard lets go of a key while the owner takes nothing and
// the queue is full of other releases: the refused note-off is kept and goes
// in once there is room, and the note ends.
TEST_F(EnsembleMidi, AKeyboardNoteOffTheFullQueueRefusedGoesInOnceThereIsRoom)
{
    Top().SetVoices(4, -1, -1);
    E().DeliverQueuedEvents();
    f.host.shown = &Top();
    ASSERT_TRUE(E().PlayNote(60, 90));
    E().DeliverQueuedEvents();
    ASSERT_GE(VoiceOf(Top(), 60), 0);
    for (uint32_t i = 0; i < TPanelQueue::kCapacity + TPanelQueue::kOverflowCapacity; ++i)
        E().SendNoteOff(-1, 0, 20, 0);
    ASSERT_FALSE(E().PlayNote(60, 0)) << "refused after the wait for room";
    for (int tick = 0; tick < 4; ++tick) {
        E().DeliverQueuedEvents();
        f.scheduler.Tick();
    }
    E().DeliverQueuedEvents();
    EXPECT_EQ(VoiceOf(Top(), 60), -1);
    EXPECT_GE(VoiceOf(Top(), -360), 0) << "the note ended";
}

// A note-off the UI thread plays while a block does not end and the queue is
// full is kept through the UI ticks of the stall, whichever UI sender made it,
// and ends the note once the block goes on; a note-on made meanwhile does not
// overtake it.
TEST_F(EnsembleMidi, ANoteOffRefusedBehindAStuckBlockEndsTheNoteOnceTheBlockGoesOn)
{
    const std::pair<const char*, std::function<void()>> senders[] = {
        {"the window's keyboard", [this] { EXPECT_FALSE(E().PlayNote(60, 0)); }},
        {"the internal port", [this] { E().SendNoteOff(-1, 0, 60, 0); }},
    };
    Top().SetVoices(4, -1, -1);
    f.host.shown = &Top();
    for (const auto& [sender, noteOff] : senders) {
        SCOPED_TRACE(sender);
        E().DeliverQueuedEvents();
        ASSERT_TRUE(E().PlayNote(60, 90));
        E().DeliverQueuedEvents();
        ASSERT_GE(VoiceOf(Top(), 60), 0);
        for (uint32_t i = 0; i < TPanelQueue::kCapacity + TPanelQueue::kOverflowCapacity; ++i)
            E().SendNoteOff(-1, 0, 20, 0);
        noteOff();
        EXPECT_FALSE(E().PlayNote(61, 90)) << "would overtake the kept note-off";
        f.scheduler.Tick();   // the block is still stuck
        for (int tick = 0; tick < 4; ++tick) {
            E().DeliverQueuedEvents();
            f.scheduler.Tick();
        }
        E().DeliverQueuedEvents();
        EXPECT_EQ(VoiceOf(Top(), 60), -1);
        EXPECT_EQ(VoiceOf(Top(), 61), -1);
        EXPECT_GE(VoiceOf(Top(), -360), 0) << "the note ended";
    }
}

namespace {

TRecordingMidi* gMidi = nullptr;

class TRecordingOsc : public IOscLink {
public:
    void SendChannelMessage(int kind, int channel, int data1, int data2) override
    {
        messages.push_back({kind, channel, data1, data2});
    }
    void SendRealtime(int status) override { realtime.push_back(status); }
    void ProcessDueEvents(double) override {}
    void Reset() override {}

    std::vector<std::vector<int>> messages;
    std::vector<int> realtime;
};

} // namespace

TEST(EnsembleSenders, ExternalPortsGetPackedMessagesAndOscACopyTheInternalPortDispatches)
{
    SetMidiInOutFactory([](TEnsemble&) -> IMidiInOut* { return gMidi = new TRecordingMidi; });
    TEnsembleFixture f;
    SetMidiInOutFactory(nullptr);
    TRecordingOsc osc;
    TEnsemble& e = *f.ensemble;
    e.SetOscLink(&osc);
    EXPECT_TRUE(gMidi->started);
    f.driver->running = false; // the test thread owns the instruments

    e.SendNoteOn(2, 3, 60, 100);
    e.SendControlChange(0, 15, 7, 200); // data keep their low 7 bits
    e.SendPitchBend(1, 0, 0x12, 0x40);
    e.SendRealtime(0, 0xF8);
    e.SendRealtime(0, 0xFE); // not a transport message: MIDI only
    using TSent = std::pair<int, uint32_t>;
    EXPECT_EQ(gMidi->sent, (std::vector<TSent>{{2, 0x643C93}, {0, 0x4807BF}, {1, 0x4012E0}, {0, 0xF8}, {0, 0xFE}}));
    EXPECT_EQ(osc.messages.size(), 3u);
    EXPECT_EQ(osc.realtime, (std::vector<int>{0xF8}));

    gMidi->sent.clear();
    e.SendNoteOn(-1, 0, 60, 100);
    EXPECT_GE([&] {
        TInstr* top = e.GetTopModule()->mpInstr->EngineInstr();
        for (int v = 0; v < TInstr::kMaxVoices; ++v)
            if (top->GetVoiceNote(v) == 60)
                return v;
        return -1;
    }(), 0);
    e.SendPolyAftertouch(-1, 0, 60, 30); // the one internal message OSC hears too
    e.SendChannelAftertouch(-1, 0, 30);  // filtered out by the device's input filter
    EXPECT_TRUE(gMidi->sent.empty());
    EXPECT_EQ(osc.messages.size(), 4u);
    EXPECT_EQ(osc.messages.back(), (std::vector<int>{2, 0, 60, 30}));
}

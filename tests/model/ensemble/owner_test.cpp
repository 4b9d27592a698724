// The owner interface under a stuck block: a change is made exactly once
// whatever its deadline does, the caller is told which, no stop waits for a
// block that does not end, a refused change stays the sender's, and several
// threads post at once.
#include "ensemblefixture.h"
#include "model/allocationcount.h"

#include "base/messagerecorder.h"
#include "base/scratchfolder.h"
#include "base/shortagemessage.h"
#include "base/useraction.h"
#include "engine/sources.h"
#include "model/ensemble/owner.h"
#include "model/ensemble/undo.h"
#include "model/files/ensfile.h"
#include "model/modules/instr.h"
#include "model/modules/smodul.h"
#include "model/modules/engineside.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace qv;

namespace {

// A driver whose blocks a thread of the test runs and can hold inside one.
// Its stop returns once the block under way ended, as a real driver's does.
class TStickingDriver : public TScriptedDriver {
public:
    using TScriptedDriver::TScriptedDriver;

    void StopProcessing() override
    {
        mMayRun.store(false);
        while (mInBlock.load())
            std::this_thread::yield();
        TScriptedDriver::StopProcessing();
    }
    void StartProcessing() override
    {
        TScriptedDriver::StartProcessing();
        mMayRun.store(running);
    }
    bool BlocksMayRun() override { return mMayRun.load(); }
    bool BlockUnderWay() override
    {
        if (releaseWhenLookedFor.load())
            stuck.store(false);
        return mInBlock.load();
    }
    uint32_t BlocksStarted() override { return uint32_t(mStarted.load()); }
    // Returns once the audio thread sticks inside its block: a block under
    // way that looked before `stuck` was set ends unstuck.
    void AwaitStuckBlock()
    {
        const int before = mStuckBlocks.load();
        stuck.store(true);
        while (mStuckBlocks.load() == before)
            std::this_thread::yield();
    }

    // The audio thread's block: sticks while `stuck`, then applies what
    // waits. The sequentially consistent flags order it with the stop.
    void RunBlock()
    {
        mInBlock.store(true);
        mStarted.fetch_add(1);
        if (mMayRun.load()) {
            if (stuck.load()) {
                mStuckBlocks.fetch_add(1);
                while (stuck.load())
                    std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(lateEndMs.load()));
            }
            mEnsemble.DeliverQueuedEvents();
            blocks.fetch_add(1);
        }
        // Back to back, a block hands straight on to the next while processing runs.
        mInBlock.store(backToBack.load() && mMayRun.load());
    }

    std::atomic<bool> stuck{false};
    // How long a stuck block takes to end once let go: its thread run late,
    // as a loaded machine runs it.
    std::atomic<int> lateEndMs{0};
    // The interface's first look for the block's end lets it go on.
    std::atomic<bool> releaseWhenLookedFor{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> backToBack{false};

private:
    std::atomic<bool> mInBlock{false};
    std::atomic<int> mStarted{0};
    std::atomic<bool> mMayRun{true};
    std::atomic<int> mStuckBlocks{0};
};

// What the owner made, in order: the routine runs on one owning thread at a
// time.
struct TMade {
    std::array<int32_t, 4096> values{};
    std::atomic<int> count{0};
};

void RecordMade(const TPanelPost& post)
{
    auto& made = *static_cast<TMade*>(post.target);
    const int n = made.count.load(std::memory_order_relaxed);
    made.values[size_t(n)] = post.value[0];
    made.count.store(n + 1, std::memory_order_release);
}

class OwnerTest : public ::testing::Test {
protected:
    OwnerTest()
    {
        SetAudioPortFactory([](int, TEnsemble& e) -> IAudioPort* { return new TStickingDriver(e); });
        ensemble = std::make_unique<TEnsemble>(&host, scheduler);
        SetAudioPortFactory(nullptr);
        driver = static_cast<TStickingDriver*>(ensemble->GetAudioDriver());
        driver->OpenPort();
        driver->running = true;
        audio = std::thread([this] {
            const TAudioThreadMark mark;
            while (!quit.load()) {
                driver->RunBlock();
                std::this_thread::sleep_for(std::chrono::microseconds(blockGapUs.load()));
            }
        });
    }
    ~OwnerTest() override
    {
        driver->stuck.store(false);
        quit.store(true);
        audio.join();
    }

    TPanelPost Change(int32_t value)
    {
        TPanelPost post;
        post.apply = RecordMade;
        post.target = &made;
        post.value[0] = value;
        return post;
    }
    TPanelPost MustArrive(int32_t value)
    {
        TPanelPost post = Change(value);
        post.mustArrive = true;
        return post;
    }
    // Returns once the audio thread ran `n` more whole blocks.
    void AwaitBlocks(int n)
    {
        const int until = driver->blocks.load() + n;
        while (driver->blocks.load() < until)
            std::this_thread::yield();
    }
    void AwaitMade(int n)
    {
        while (made.count.load(std::memory_order_acquire) < n)
            std::this_thread::yield();
    }

    TPumpedScheduler scheduler;
    TRecordingHost host;
    std::unique_ptr<TEnsemble> ensemble;
    TStickingDriver* driver = nullptr;
    TMade made;
    std::atomic<bool> quit{false};
    std::atomic<int> blockGapUs{100};   // between the audio thread's blocks
    std::thread audio;
};

enum class TRelease { kWithinTheDeadline, kWhenTheEngineIsTaken, kAfterTheAnswer };

struct TStuckCase {
    const char* name;
    TRelease release;
    std::chrono::milliseconds deadline;
    TAwaitAnswer told;
};

TEST_F(OwnerTest, AChangeAwaitedPastABlockStuckAtEachDeadlineIsMadeExactlyOnce)
{
    using std::chrono::milliseconds;
    const TStuckCase cases[] = {
        {"stuck shorter than the deadline", TRelease::kWithinTheDeadline, milliseconds(60000), TAwaitAnswer::kApplied},
        {"stuck past the deadline, ending while the engine is taken", TRelease::kWhenTheEngineIsTaken,
         milliseconds(1), TAwaitAnswer::kApplied},
        {"stuck for good, then released", TRelease::kAfterTheAnswer, milliseconds(1), TAwaitAnswer::kPending},
    };
    int32_t value = 0;
    for (const TStuckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = made.count.load();
        driver->AwaitStuckBlock();
        driver->releaseWhenLookedFor.store(c.release == TRelease::kWhenTheEngineIsTaken);
        std::thread releaser;
        if (c.release == TRelease::kWithinTheDeadline)
            releaser = std::thread([this] {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                driver->stuck.store(false);
            });
        EXPECT_EQ(ensemble->Owner().PostAndAwait(Change(++value), c.deadline), c.told);
        if (c.told == TAwaitAnswer::kPending) {
            EXPECT_EQ(made.count.load(), before) << "made while the block was still stuck";
        }
        if (releaser.joinable())
            releaser.join();
        driver->stuck.store(false);
        driver->releaseWhenLookedFor.store(false);
        AwaitMade(before + 1);
        AwaitBlocks(3);
        EXPECT_EQ(made.count.load(), before + 1);
        EXPECT_EQ(made.values[size_t(before)], value);
        EXPECT_FALSE(ensemble->IsAudioStopped()) << "processing left stopped";
    }
}

TEST_F(OwnerTest, ARoutineToRunStoppedWaitsForBlocksThatEndButNotForOneStuck)
{
    driver->AwaitStuckBlock();
    bool ran = false;
    EXPECT_EQ(ensemble->Owner().RunStopped([&] { ran = true; }), TStopAnswer::kBlockStuck);
    EXPECT_FALSE(ran);
    driver->stuck.store(false);
    EXPECT_EQ(ensemble->Owner().RunStopped([&] { ran = !driver->BlocksMayRun(); }), TStopAnswer::kRan);
    EXPECT_TRUE(ran) << "ran with processing stopped";
    EXPECT_TRUE(driver->BlocksMayRun());
    // Blocks that leave no gap between them are not stuck: the stop waits for the one under way.
    driver->backToBack.store(true);
    AwaitBlocks(3);
    ran = false;
    EXPECT_EQ(ensemble->Owner().RunStopped([&] { ran = !driver->BlocksMayRun(); }), TStopAnswer::kRan);
    EXPECT_TRUE(ran) << "ran beside blocks back to back";
    driver->backToBack.store(false);
    // A routine that fails gives the engine back all the same.
    EXPECT_THROW((void)ensemble->Owner().RunStopped([] { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_TRUE(driver->BlocksMayRun()) << "processing left stopped after a routine that threw";
    EXPECT_FALSE(ensemble->IsAudioStopped());
}

// How long one user action may keep the window waiting, with room for a
// loaded machine: a bound, not a speed.
constexpr auto kActionBound = kUserActionWait + std::chrono::milliseconds(1500);

template <class Step> std::chrono::steady_clock::duration TimeOf(Step&& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::steady_clock::now() - start;
}

// A user action's waits that the running blocks answer, a few milliseconds
// each, leave its one budget whole however many there are: a block that then
// sticks briefly still has the action's next change made within it, not put
// off as behind a block stuck past the budget.
TEST_F(OwnerTest, WaitsTheBlocksAnsweredLeaveTheActionsBudgetForABlockThatSticksAfter)
{
    blockGapUs.store(6000);
    int answered = 0;
    TAwaitAnswer afterTheStall = TAwaitAnswer::kRefused;
    RunUserEdit([&] {
        for (int32_t value = 0; value < 200; ++value)
            answered += ensemble->Owner().PostAndAwait(Change(value), kUserActionWait) == TAwaitAnswer::kApplied;
        driver->AwaitStuckBlock();
        std::thread release([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            driver->stuck.store(false);
        });
        afterTheStall = ensemble->Owner().PostAndAwait(Change(200), kUserActionWait);
        release.join();
    });
    EXPECT_EQ(answered, 200);
    EXPECT_EQ(afterTheStall, TAwaitAnswer::kApplied);
    EXPECT_EQ(made.count.load(), 201);
}

// Behind a block stuck past the save's wait there is no copy to write: the
// save is refused within the bound and says so once, the file as it was; a
// save while that copy is still to be made is refused too, and once the
// block went on a save goes through.
TEST_F(OwnerTest, ASaveBehindABlockStuckPastItsWaitLeavesTheFileAsItWasAndSaysSo)
{
    TScratchFolder folder;
    const std::string path = folder / "song.ens";
    TScratchFolder::Put(path, "as it was");
    TMessageRecorder messages;
    auto save = [&] {
        RunUserEdit([&] {
            try {
                WriteEnsembleFile(*ensemble, *NameOf(path), false);
            } catch (...) {
                ShowCaughtError();
            }
        });
    };
    driver->AwaitStuckBlock();
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::seconds(4));
        driver->stuck.store(false);
    });
    for (const char* when : {"stuck past the wait", "its copy still to be made"}) {
        SCOPED_TRACE(when);
        const size_t told = messages.Texts().size();
        EXPECT_LT(TimeOf(save), kActionBound);
        EXPECT_TRUE(TScratchFolder::Get(path) == "as it was") << "the file changed";
        ASSERT_EQ(messages.Texts().size(), told + 1);
        EXPECT_NE(messages.Texts().back().find("could not be written"), std::string::npos) << messages.Texts().back();
    }
    releaser.join();
    AwaitBlocks(3);
    save();
    EXPECT_FALSE(TScratchFolder::Get(path) == "as it was") << "no save once the block went on";
    EXPECT_EQ(messages.Texts().size(), 2u);
}

// Behind a block stuck past the wait the undo step of an edit cannot be
// copied: the edit is not made at all, so nothing is left that Undo could
// not take back. The ensemble stays as it was and unmarked, the steps undone
// before stay to be redone, and the user is told once; once the block went
// on the same edit goes through with its step.
TEST_F(OwnerTest, AnEditWhoseUndoStepCannotBeCopiedBehindAStuckBlockIsNotMadeAndSaysSoOnce)
{
    TScratchFolder state;
    ::setenv("XDG_STATE_HOME", state.path.c_str(), 1);
    TUndoHistory& undo = ensemble->Undo();
    undo.SetUndoEnabled(true);
    // An undo opens its step's tree in place of the one that stood.
    auto children = [&] { return ensemble->GetTopModule()->mNumChildren; };
    auto insert = [&] {
        return RunUndoableEdit(&undo, [&] { ensemble->GetTopModule()->InsertModule(types::kTextView, 1, true); });
    };
    ASSERT_TRUE(insert());
    ASSERT_TRUE(insert());
    undo.Undo();
    undo.MarkSaved();
    ASSERT_TRUE(undo.CanRedo());
    const int before = children();
    const int steps = undo.StepCount();

    TMessageRecorder messages;
    driver->AwaitStuckBlock();
    bool whole = true;
    EXPECT_LT(TimeOf([&] { whole = insert(); }), kActionBound);
    EXPECT_FALSE(whole);
    EXPECT_EQ(children(), before) << "the edit was made";
    EXPECT_EQ(undo.StepCount(), steps);
    EXPECT_TRUE(undo.CanRedo()) << "the step undone before was dropped";
    EXPECT_TRUE(ensemble->IsUnchanged());
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts().back().find("not made"), std::string::npos) << messages.Texts().back();

    driver->stuck.store(false);
    AwaitBlocks(3);
    EXPECT_TRUE(insert());
    EXPECT_EQ(children(), before + 1);
    EXPECT_FALSE(undo.CanRedo());
    undo.Undo();
    EXPECT_EQ(children(), before) << "the edit made after the block has its step";
    EXPECT_EQ(messages.Texts().size(), 1u);
    ::unsetenv("XDG_STATE_HOME");
}

// A setting the user changes that needs processing stopped, read back.
struct TStoppedSetting {
    const char* name;
    void (*change)(TEnsemble&);
    double (*read)(TEnsemble&); // null: nothing to read back
    const char* told;
};

// The user's settings and a new ensemble, which need processing stopped, and
// the overload guard's voice reduction, behind a block stuck past the owner's
// wait: each returns within the bound and changes nothing, a setting saying
// so (the audio device kept: never closed behind the block), the reduction
// asking to be run again.
// Once the block went on, the reduction is made (here the last one: nothing
// to reduce, processing stops).
TEST_F(OwnerTest, SettingsAndAVoiceReductionBehindAStuckBlockChangeNothingWithinTheBound)
{
    static std::atomic<int> devicesMade;
    devicesMade = 0;
    SetAudioPortFactory([](int, TEnsemble&) -> IAudioPort* {
        ++devicesMade;
        return nullptr;
    });
    const TStoppedSetting settings[] = {
        {"audio device", [](TEnsemble& e) { e.SelectAudioPort(8); },
         [](TEnsemble& e) { return double(devicesMade.load()) + (e.GetAudioDriver() ? 0.0 : 1.0); },
         "the audio device was not changed"},
        // The fixture's lists keep no control rate: what is told shows it.
        {"control rate", [](TEnsemble& e) { e.SetControlRate(e.GetControlRate() * 2); }, nullptr,
         "the control rate was not changed"},
        {"sample rate", [](TEnsemble& e) { e.SetSampleRate(e.GetSampleRate() * 2.0f); },
         [](TEnsemble& e) { return double(e.GetSampleRate()); }, "the sample rate was not changed"},
        {"engine rate", [](TEnsemble& e) { e.SetRateFactor(e.RateFactor().Get() * 2.0f, 0, nullptr); },
         [](TEnsemble& e) { return double(e.RateFactor().Get()); }, "the engine's rate was not changed"},
        // Cleared, the tree would be gone and processing held stopped for the new one.
        {"new ensemble", [](TEnsemble& e) { EXPECT_FALSE(e.Clear()); },
         [](TEnsemble& e) { return double(e.IsAudioStopped()) + double(e.GetTopModule()->mNumChildren); },
         "the new ensemble was not made"},
    };
    TMessageRecorder messages;
    driver->AwaitStuckBlock();
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::seconds(6));
        driver->stuck.store(false);
    });
    // The first looks for the block's end; the block it found stuck is not waited for again.
    auto bound = std::chrono::steady_clock::duration(kActionBound);
    for (const TStoppedSetting& setting : settings) {
        SCOPED_TRACE(setting.name);
        const double before = setting.read ? setting.read(*ensemble) : 0.0;
        const size_t told = messages.Texts().size();
        EXPECT_LT(TimeOf([&] { setting.change(*ensemble); }), bound);
        bound = TOwner::kStuckBlockWait / 2;
        if (setting.read) {
            EXPECT_EQ(setting.read(*ensemble), before);
        }
        EXPECT_EQ(messages.Texts().size(), told + 1);
        const std::string last = messages.Texts().size() > told ? messages.Texts().back() : std::string();
        EXPECT_NE(last.find(setting.told), std::string::npos) << last;
    }
    int reduction = 0;
    EXPECT_LT(TimeOf([&] { reduction = ensemble->ReduceVoicesNow(); }), bound);
    releaser.join();
    SetAudioPortFactory(nullptr);
    EXPECT_EQ(ensemble->GetAudioDriver(), driver);
    EXPECT_EQ(reduction, 1) << "the reduction is not asked for again";
    EXPECT_FALSE(ensemble->IsAudioStopped());

    AwaitBlocks(3);
    const size_t told = messages.Texts().size();
    EXPECT_EQ(ensemble->ReduceVoicesNow(), 0);
    EXPECT_TRUE(ensemble->IsAudioStopped());
    EXPECT_EQ(messages.Texts().size(), told + 1);
}

// The queue and its overflow list full behind a stuck block: the next change
// is refused, never made behind the sender's back, and made after every
// change taken before once the sender asks again.
TEST_F(OwnerTest, ARefusedChangeStaysTheSendersAndGoesInAfterTheOthers)
{
    driver->AwaitStuckBlock();
    const int fits = int(TPanelQueue::kCapacity) + TPanelQueue::kOverflowCapacity - TPanelQueue::kReleaseReserve;
    for (int i = 0; i < fits; ++i)
        ASSERT_EQ(ensemble->Owner().Post(Change(i)), TPostAnswer::kTaken) << i;
    EXPECT_EQ(ensemble->Owner().Post(Change(-1)), TPostAnswer::kRefused);
    EXPECT_EQ(ensemble->Owner().PostAndAwait(Change(-1), std::chrono::milliseconds(1)), TAwaitAnswer::kRefused);

    // Let go, the block ends late: the sender waits for it as long as its deadline.
    driver->lateEndMs.store(300);
    driver->stuck.store(false);
    // The overflow list goes in as the sender waits (as at its next tick).
    EXPECT_EQ(ensemble->Owner().PostAndAwait(Change(fits), std::chrono::milliseconds(60000)), TAwaitAnswer::kApplied);
    AwaitBlocks(3);
    ASSERT_EQ(made.count.load(), fits + 1) << "a refused change was made, or a taken one lost";
    for (int i = 0; i <= fits; ++i)
        ASSERT_EQ(made.values[size_t(i)], i) << "out of order at " << i;
}

// Behind a block found stuck, an ask that comes again at every tick is
// answered after a short look; a user's step looks as long as at first.
TEST_F(OwnerTest, AfterAStallOnlyATicksAskIsAnsweredAfterAShortLook)
{
    using TClock = std::chrono::steady_clock;
    driver->AwaitStuckBlock();
    ASSERT_EQ(ensemble->Owner().RunStopped([] {}), TStopAnswer::kBlockStuck) << "found stuck";
    EXPECT_EQ(ensemble->Owner().RunStopped([] {}), TStopAnswer::kBlockStuck) << "a tick's ask";
    const TUserAction step;
    const auto begun = TClock::now();
    EXPECT_EQ(ensemble->Owner().RunStopped([] {}), TStopAnswer::kBlockStuck);
    EXPECT_GE(TClock::now() - begun, TOwner::kStuckBlockWait) << "the step looked as long as at first";
}

// The UI thread's senders whose change must reach the blocks, each read back
// as the blocks read it.
struct TSender {
    const char* name;
    void (*send)(TSModul& view, int value);
    float (*made)(TSModul& view);
};

TInstr& InstrOf(TSModul& view) { return *view.mpParent->mpInstr->EngineInstr(); }

const TSender kMustArriveSenders[] = {
    {"an instrument's setting", [](TSModul& view, int value) { InstrOf(view).SetNoteShift(value); },
     [](TSModul& view) { return float(InstrOf(view).GetNoteShift()); }},
    {"a setting source's report",
     [](TSModul& view, int value) {
         view.mpMem->mPosition = value;
         InstrEngine().SendCurrentValue(&view);
     },
     [](TSModul& view) { return view.mpMem->Value(0, 0); }},
    {"a press output, its release included", [](TSModul& view, int value) { OutputValue(view, 0, 0, float(value)); },
     [](TSModul& view) { return view.mpMem->Value(0, 0); }},
};

// The engine's routines the instruments call, as in the program, and a text
// view whose press output and report the blocks read.
class OwnerSendersTest : public OwnerTest {
protected:
    OwnerSendersTest()
    {
        InstallSourceRoutines();
        view = ensemble->GetTopModule()->InsertModule(types::kTextView, 1, false);
    }
    ~OwnerSendersTest() override
    {
        SetInstrEngine(nullptr);
        SetDispatchRoutines({});
    }
    void SetUp() override { ASSERT_TRUE(view && view->mpMem && view->mpMem->AllocateVoiceData()); }

    // Sticks the block and fills the queue and its overflow list, the places
    // for must-arrive changes too: the next change is refused.
    void FillBehindStuckBlock()
    {
        driver->AwaitStuckBlock();
        const int fits = int(TPanelQueue::kCapacity) + TPanelQueue::kOverflowCapacity;
        for (int i = 0; i < fits; ++i) {
            TPanelPost post;
            post.apply = [](const TPanelPost&) {};
            post.mustArrive = i >= fits - TPanelQueue::kReleaseReserve;
            ASSERT_EQ(ensemble->Owner().Post(post), TPostAnswer::kTaken) << i;
        }
    }
    void ReleaseBlock()
    {
        driver->stuck.store(false);
        AwaitBlocks(2);
    }
    void Tick()
    {
        scheduler.Tick();   // the UI thread's, its rebuild timer's at least
        AwaitBlocks(2);
    }

    TSModul* view = nullptr;
};

// Behind a stuck block the queue refuses the sender's changes (a release
// and a setting after waiting for room). The sender keeps them: once the
// block ended they are made at the next tick, in the order made, or before a
// newer change that comes first, and never again.
TEST_F(OwnerSendersTest, AChangeRefusedBehindAStuckBlockIsMadeOnceInOrderAfterIt)
{
    auto sendWhileStuck = [&](const TSender& sender, std::initializer_list<int> values) {
        FillBehindStuckBlock();
        const float before = sender.made(*view);
        for (int value : values)
            sender.send(*view, value);
        EXPECT_EQ(sender.made(*view), before) << "made while the block was stuck";
        ReleaseBlock();
    };
    for (const TSender& sender : kMustArriveSenders) {
        SCOPED_TRACE(sender.name);
        sendWhileStuck(sender, {2, 0, 5});
        Tick();
        EXPECT_EQ(sender.made(*view), 5.0f) << "lost, or made out of order";

        sendWhileStuck(sender, {3, 0, 6});
        sender.send(*view, 8);
        AwaitBlocks(2);
        EXPECT_EQ(sender.made(*view), 8.0f) << "made after the newer change";
        Tick();
        EXPECT_EQ(sender.made(*view), 8.0f) << "made again at the next tick";
    }
}

// Behind a block stuck for good the UI thread keeps every change that must
// arrive, however many: none is dropped or told of, and once the block went
// on they are made at the next tick, each once, in the order sent.
TEST_F(OwnerSendersTest, EveryChangeKeptBehindAStuckBlockIsMadeOnceInOrderAfterIt)
{
    FillBehindStuckBlock();
    TMessageRecorder messages;
    constexpr int kSent = 300;
    for (int32_t value = 0; value < kSent; ++value)
        SendOnOwner(ensemble.get(), MustArrive(value));
    EXPECT_EQ(made.count.load(), 0) << "made while the block was stuck";
    EXPECT_TRUE(messages.Texts().empty());
    ReleaseBlock();
    Tick();
    ASSERT_EQ(made.count.load(), kSent) << "a kept change lost or made twice";
    for (int i = 0; i < kSent; ++i)
        ASSERT_EQ(made.values[size_t(i)], i) << "out of order at " << i;
    Tick();
    EXPECT_EQ(made.count.load(), kSent) << "made again at the next tick";
}

// Only when memory for one more kept change runs short does the UI thread
// make what it keeps, then the new change, with processing stopped, in
// order; behind a block that stays stuck the new change is dropped and the
// user told once, and what was kept is made after the block.
TEST_F(OwnerSendersTest, AChangeNoPlaceCanBeMadeForIsMadeStoppedOrToldOfOnce)
{
    if (!TFailAllocation::Possible())
        GTEST_SKIP() << "the thread sanitizer's operator new cannot be made to fail";
    TRecorderThroughShortage messages;
    auto sendKeptThenShort = [&](int32_t kept, int32_t shortOfMemory) {
        FillBehindStuckBlock();
        RunUserEdit([&] { SendOnOwner(ensemble.get(), MustArrive(kept)); });
        // The list's one place is taken: the next change needs memory for
        // another, and none is given.
        const TFailAllocation failing(1);
        RunUserEdit([&] { SendOnOwner(ensemble.get(), MustArrive(shortOfMemory)); });
        EXPECT_TRUE(failing.Failed());
    };

    driver->releaseWhenLookedFor.store(true); // the stop finds the block ending
    sendKeptThenShort(1, 2);
    driver->releaseWhenLookedFor.store(false);
    ASSERT_EQ(made.count.load(), 2) << "not made with processing stopped";
    EXPECT_EQ(made.values[0], 1);
    EXPECT_EQ(made.values[1], 2);
    EXPECT_TRUE(messages.Texts().empty());

    sendKeptThenShort(3, 4);
    ReleaseBlock();
    Tick();
    Tick();
    ASSERT_EQ(made.count.load(), 3) << "the kept change lost, or the dropped one made";
    EXPECT_EQ(made.values[2], 3);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_NE(messages.Texts()[0].find("not made"), std::string::npos) << messages.Texts()[0];
}

// One user action making many changes that must arrive behind a stuck
// block, into a queue whose places for them are taken: its waits share one
// budget. A refused post is answered at once once the budget is spent; the
// changes its senders keep are made once, in order, after the block.
TEST_F(OwnerSendersTest, OneUserActionMakingManyChangesBehindAStuckBlockWaitsOneBudget)
{
    FillBehindStuckBlock();
    TMessageRecorder messages;
    int refused = 0;
    const auto posting = TimeOf([&] {
        RunUserEdit([&] {
            for (int32_t value = 0; value < 4; ++value)
                refused += ensemble->Owner().Post(MustArrive(-1)) == TPostAnswer::kRefused;
        });
    });
    EXPECT_LT(posting, kActionBound) << "posts that must arrive";
    EXPECT_EQ(refused, 4);

    constexpr int kSent = 262;
    const auto sending = TimeOf([&] {
        RunUserEdit([&] {
            for (int32_t value = 0; value < kSent; ++value)
                SendOnOwner(ensemble.get(), MustArrive(value));
        });
    });
    EXPECT_LT(sending, kActionBound) << "changes their senders keep";
    EXPECT_EQ(made.count.load(), 0) << "made while the block was stuck";
    EXPECT_TRUE(messages.Texts().empty()) << "a change kept told as lost";

    ReleaseBlock();
    Tick();
    ASSERT_EQ(made.count.load(), kSent) << "a kept change lost or made twice";
    for (int i = 0; i < kSent; ++i)
        ASSERT_EQ(made.values[size_t(i)], i) << "out of order at " << i;
}

TEST_F(OwnerTest, TwoThreadsPostingAtOnceHaveEveryChangeMadeOnceInTheirOrder)
{
    constexpr int kEach = 2000;
    auto produce = [this](int32_t first) {
        for (int32_t i = 0; i < kEach;) {
            if (ensemble->Owner().Post(Change(first + i)) == TPostAnswer::kTaken)
                ++i;
            else
                std::this_thread::yield();   // the sender keeps it and tries again
        }
    };
    std::thread a(produce, 0);
    std::thread b(produce, kEach);
    a.join();
    b.join();
    EXPECT_EQ(ensemble->Owner().PostAndAwait(Change(-1), std::chrono::milliseconds(60000)), TAwaitAnswer::kApplied);
    ASSERT_EQ(made.count.load(), 2 * kEach + 1);
    int32_t nextA = 0;
    int32_t nextB = kEach;
    for (int i = 0; i < 2 * kEach; ++i) {
        const int32_t v = made.values[size_t(i)];
        ASSERT_EQ(v, v < kEach ? nextA : nextB) << "at " << i;
        ++(v < kEach ? nextA : nextB);
    }
}

} // namespace

// The engine lists and the rebuild handshake.
#include "runnertest.h"

#include "base/messagerecorder.h"
#include "model/modules/mem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qv;
using namespace qv::test;

namespace {

// Counts its sample ticks in the block's position word.
void CountingKernel(TMem* mem) { ++mem->mPosition; }
void OtherKernel(TMem* mem) { mem->mPosition += 1000; }
void ControlRoutine(TMem* mem) { ++mem->mMidiNumber; }
void TempoRoutine(TMem*, int, float) {}

constexpr int kNoSuchTypeNumber = 999;

TAudioFkt FakeSelector(const TModuleFacts& m)
{
    if (m.number == kNoSuchTypeNumber)
        return nullptr;
    return m.quality == 0 ? CountingKernel : OtherKernel;
}

struct TRunner : ::testing::Test {
    TRunner()
    {
        TKernelSelectors selectors;
        selectors.mono = FakeSelector;
        selectors.poly = FakeSelector;
        runner.SetKernelSelectors(selectors);
    }

    TFakeModule& Make(TModuleType type = types::kAdd3)
    {
        modules.push_back(std::make_unique<TFakeModule>(type));
        return *modules.back();
    }
    // A module for every list.
    TFakeModule& MakeTicking()
    {
        TFakeModule& m = Make();
        m.ticks = {ControlRoutine, ControlRoutine, TempoRoutine, ControlRoutine};
        return m;
    }
    const TEngineLists& Lists() { return runner.EditLists(); }

    TMessageRecorder messages;
    TFakeHost host;
    TFakeClock clock;
    TTestDriver driver{&host, clock};
    TEngineRunner& runner = driver.Runner();
    std::vector<std::unique_ptr<TFakeModule>> modules;
};

TEST_F(TRunner, AddingTwiceListsOnceAtTheEndOfEveryList)
{
    TFakeModule& a = MakeTicking();
    TFakeModule& b = MakeTicking();
    runner.AddModule(a.Module());
    runner.AddModule(b.Module());
    runner.AddModule(a.Module());
    const TEngineLists& l = Lists();
    EXPECT_EQ(l.main.count, 2);
    EXPECT_EQ(l.main.records[1], &a.mem);
    for (TMem* const* records : {l.control.records, l.clock.records, l.tempo.records, l.meter.records}) {
        EXPECT_EQ(records[0], &b.mem);
        EXPECT_EQ(records[1], &a.mem);
    }
    EXPECT_EQ(l.control.count + l.clock.count + l.tempo.count + l.meter.count, 8);
    EXPECT_EQ(runner.GetMeterCount(), 2);
    EXPECT_EQ(runner.GetMeterRecords()[1], &a.mem);
}

TEST_F(TRunner, RemovingAnUnlistedRecordRequestsNothing)
{
    TFakeModule& listed = Make();
    TFakeModule& other = Make();
    runner.AddModule(listed.Module());
    runner.RemoveModule(&other.mem, true);
    EXPECT_FALSE(runner.IsRebuildRequested());
    EXPECT_EQ(runner.GetModuleCount(), 1);
    runner.RemoveModule(&listed.mem, true);
    EXPECT_TRUE(runner.IsRebuildRequested());
    EXPECT_EQ(runner.GetModuleCount(), 0);
}

TEST_F(TRunner, FullListsRefuseAndRemovalMakesRoom)
{
    messages.shown.clear();
    for (int i = 0; i < 801; ++i)
        runner.AddModule(MakeTicking().Module());
    EXPECT_EQ(Lists().main.count, 800);
    EXPECT_EQ(Lists().control.count, 200);
    EXPECT_EQ(Lists().meter.count, 400);
    EXPECT_NE(Lists().main.records[799], &modules[800]->mem);
    const std::string refused = "The engine computes at most 800 modules: \"module 1\" and the modules added after "
                                "it are not computed.";
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{refused});
    runner.AddModule(MakeTicking().Module());
    EXPECT_EQ(messages.shown.size(), 1u);   // told once

    runner.RemoveModule(&modules[0]->mem, false);   // in every list
    TFakeModule& late = MakeTicking();
    runner.AddModule(late.Module());
    EXPECT_EQ(Lists().main.records[799], &late.mem);
    EXPECT_EQ(Lists().control.records[199], &late.mem);
    EXPECT_EQ(Lists().control.records[0], &modules[1]->mem);   // order kept

    // Within a rebuild the user is told once the engine runs again.
    size_t shownInPasses = 0;
    host.onPasses = [&] {
        runner.AddModule(MakeTicking().Module());
        shownInPasses = messages.shown.size();
    };
    driver.OpenPort();
    runner.RebuildLists(late.Module());
    EXPECT_EQ(shownInPasses, 1u);
    EXPECT_EQ(messages.Texts().back(), refused);
    EXPECT_EQ(messages.shown.size(), 2u);
}

TEST_F(TRunner, ModuleLosingItsKernelLeavesOnlyTheMainList)
{
    TFakeModule& m = MakeTicking();
    runner.AddModule(m.Module());
    m.facts.number = kNoSuchTypeNumber;
    runner.UpdateModule(m.Module());
    EXPECT_EQ(Lists().main.count, 0);
    EXPECT_EQ(Lists().control.count, 1);
    m.facts.number = types::kAdd3.number;
    m.facts.quality = 1;
    runner.UpdateModule(m.Module());
    ASSERT_EQ(Lists().main.count, 1);
    EXPECT_EQ(Lists().main.kernels[0], &OtherKernel);
}

TEST_F(TRunner, InsertAndDetachBindTheAudioModules)
{
    TFakeModule in(types::kAudioIn), out(types::kAudioOut), delay(types::kStaticDelay), table(types::kEventTable);
    runner.InsertModule(in.Module());
    runner.InsertModule(out.Module());
    runner.InsertModule(delay.Module());
    runner.InsertModule(table.Module());
    EXPECT_EQ(host.audioIn, in.Module());
    EXPECT_EQ(host.audioOut, out.Module());
    EXPECT_EQ(runner.GetModuleCount(), 2);   // the audio modules are no list entries
    ASSERT_EQ(host.rebinds.size(), 2u);
    EXPECT_EQ(host.rebinds[0].second, TModuleRebind::DelayVoices);
    EXPECT_EQ(host.rebinds[1].second, TModuleRebind::Table);

    runner.DetachModule(out.Module());
    EXPECT_EQ(host.audioOut, nullptr);
    EXPECT_EQ(host.inactive, std::vector<TSModul*>{out.Module()});
    runner.DetachModule(delay.Module());
    EXPECT_EQ(runner.GetModuleCount(), 1);
}

TEST_F(TRunner, RefreshRestoresStartValues)
{
    TFakeModule noise(types::kNoise), gate(types::kSTGate), spread(types::kSpread, 6);
    for (TFakeModule* m : {&noise, &gate, &spread})
        runner.RefreshModuleState(m->Module());
    EXPECT_EQ(uint32_t(noise.mem.mPosition), 0xAFAA5505u);
    EXPECT_EQ(gate.mem.Value(1, 0), -1.0f);
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(spread.mem.Value(1, v), float(v));
}

// ---- the handshake ----

// A kernel that keeps its block running until the test lets it end, as a
// stalled or slow audio thread would.
std::atomic<int> gBlockGate{0};   // 1: a block waits inside; 0: it may end
std::atomic<int> gInsideGate{0};
void GateKernel(TMem*)
{
    gInsideGate.store(1, std::memory_order_release);
    while (gBlockGate.load(std::memory_order_acquire))
        std::this_thread::yield();
}

// The audio thread, on a thread of its own, inside a block that ends only
// when Open is called.
struct TBlockInFlight {
    explicit TBlockInFlight(TTestDriver& driver, TFakeModule& gate) : mDriver(driver)
    {
        driver.Runner().SetModuleFunctions(gate.Module(), GateKernel);   // the block below takes the lists
        gBlockGate.store(1, std::memory_order_release);
        gInsideGate.store(0, std::memory_order_release);
        mThread = std::thread([this] { mDriver.Runner().ProcessBlock(); });
        while (!gInsideGate.load(std::memory_order_acquire))
            std::this_thread::yield();
    }
    ~TBlockInFlight() { Open(); }
    void Open()
    {
        gBlockGate.store(0, std::memory_order_release);
        if (mThread.joinable())
            mThread.join();
    }

    TTestDriver& mDriver;
    std::thread mThread;
};

TEST_F(TRunner, RequestWithThePortClosedReturnsAtOnce)
{
    runner.AddModule(Make().Module());
    EXPECT_EQ(runner.RequestRebuild(1), 0);
    EXPECT_FALSE(runner.IsRebuildRequested());
    EXPECT_EQ(clock.waits, 0);
    runner.ProcessBlock();   // the new list is already the running one
    EXPECT_EQ(modules[0]->mem.mPosition, TNoAudio::kPortFrames);
}

TEST_F(TRunner, RebuildWhileStoppedIsSynchronous)
{
    driver.OpenPort();
    driver.StopProcessing();
    TFakeModule& m = Make();
    host.onPasses = [&] { runner.AddModule(m.Module()); };
    EXPECT_EQ(runner.RebuildLists(m.Module()), 1);
    EXPECT_FALSE(runner.IsRebuildRequested());
    EXPECT_EQ(host.exchanges, 1);
    EXPECT_EQ(host.linkSweeps, (std::vector<bool>{true, false}));
    EXPECT_EQ(host.spreaderSweeps, 1);
    EXPECT_EQ(host.finishes, 1);
    EXPECT_EQ(clock.waits, 0);
    driver.StartProcessing();
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);
}

// While blocks run, the passes run beside them: a block in flight goes on
// with the old lists, the UI thread waits for the audio thread's next block,
// which takes the new lists; nothing stops and no block is lost.
TEST_F(TRunner, ARebuildWhileABlockRunsGoesInAtTheNextBlock)
{
    TFakeModule& gate = Make();
    runner.AddModule(gate.Module());
    driver.OpenPort();
    TBlockInFlight block(driver, gate);
    TFakeModule& m = Make();
    bool passesInBlock = false;
    host.onPasses = [&] {
        passesInBlock = runner.IsInBlock();
        runner.AddModule(m.Module());
    };
    clock.onWait = [&] {
        block.Open();
        runner.ProcessBlock();
    };
    EXPECT_EQ(runner.RebuildLists(m.Module()), 1);
    EXPECT_GE(clock.waits, 1);
    EXPECT_TRUE(passesInBlock);
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);   // the next block ran the new lists
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"start"}));   // never stopped
    EXPECT_FALSE(runner.IsRebuildRequested());
    EXPECT_EQ(driver.cleared, 0);
    EXPECT_EQ(runner.BlocksThatWaited(), 0);
}

// A block stuck in its computation: stopping processing would wait for it
// as long as it lasts (the driver's pause below does). The rebuild is taken
// back within its bound instead, without a message, and owed; the next one
// does not wait for the same block again, and once blocks run the owed
// rebuild goes in.
TEST_F(TRunner, ABlockStuckInItsComputationLeavesTheRebuildOwedWithinItsBound)
{
    TFakeModule& gate = Make();
    runner.AddModule(gate.Module());
    driver.OpenPort();
    TBlockInFlight block(driver, gate);
    driver.onPause = [] {
        while (gBlockGate.load(std::memory_order_acquire))
            std::this_thread::yield();
    };
    TFakeModule& m = Make();
    host.onPasses = [&] { runner.AddModule(m.Module()); };
    std::atomic<bool> returned{false};
    std::thread ui([&] {
        runner.RebuildLists(m.Module());
        returned.store(true, std::memory_order_release);
    });
    // Far beyond the bound, and still the block is stuck.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!returned.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool returnedBeforeTheBlockEnded = returned.load(std::memory_order_acquire);
    if (!returnedBeforeTheBlockEnded)
        block.Open();
    ui.join();
    ASSERT_TRUE(returnedBeforeTheBlockEnded);
    EXPECT_LE(clock.timedOutMs, TLiveEdits::kEditWaitMs);
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"start"}));   // never stopped
    EXPECT_EQ(host.owedRebuilds, 1);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(Lists().main.count, 1);   // as the audio thread runs them

    const int waits = clock.waits;
    runner.RebuildLists(m.Module());
    EXPECT_EQ(clock.waits, waits) << "the same stuck block is not waited for again";
    EXPECT_EQ(host.owedRebuilds, 2);

    block.Open();
    runner.SetModuleFunctions(gate.Module(), CountingKernel);
    clock.onWait = [&] { runner.ProcessBlock(); };
    EXPECT_EQ(runner.RebuildLists(m.Module()), 1);
    EXPECT_EQ(host.owedRebuilds, 2);
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);
}

// The UI thread holds the engine to install lists itself when the audio
// thread has stalled. A block that starts while it holds waits for the hold
// and computes after it; one that would wait longer than a block period
// idles, and so do the blocks after it until the hold ends.
TEST_F(TRunner, ABlockStartedDuringAHoldWaitsForItUpToOneBlockPeriod)
{
    driver.OpenPort();
    TFakeModule& m = Make();
    runner.AddModule(m.Module());
    runner.RebuildAudioLoop();
    ASSERT_TRUE(runner.HoldEngine());
    std::thread audio([&] { runner.ProcessBlock(); });
    while (!runner.IsInBlock())   // the counter stands still: the block waits
        std::this_thread::yield();
    runner.ReleaseEngine();
    audio.join();
    EXPECT_EQ(driver.cleared, 0);
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);

    ASSERT_TRUE(runner.HoldEngine());
    clock.ticksPerRead = 2 * TNoAudio::kPortFrames;   // a block period between two reads
    audio = std::thread([&] {
        runner.ProcessBlock();
        runner.ProcessBlock();
    });
    audio.join();
    clock.ticksPerRead = 0;
    runner.ReleaseEngine();
    EXPECT_EQ(driver.cleared, 2);
    EXPECT_EQ(runner.BlocksDropped(), 2);
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, 2 * TNoAudio::kPortFrames);
}

// Two holds back to back while a block waits at its start: the second is
// asked before the block looks again, and the UI thread cannot grant it
// itself once the block has begun, so the block grants it and computes
// after it instead of idling.
TEST_F(TRunner, AHoldAskedAgainWhileABlockWaitsIsGrantedByTheBlock)
{
    driver.OpenPort();
    TFakeModule& m = Make();
    runner.AddModule(m.Module());
    runner.RebuildAudioLoop();
    std::atomic<bool> askedAgain{false};
    ASSERT_TRUE(runner.HoldEngine());
    clock.onRead = [&] {   // the block's first look at the clock comes after the second ask
        while (!askedAgain.load())
            std::this_thread::yield();
    };
    std::thread audio([&] { runner.ProcessBlock(); });
    while (!runner.IsInBlock())
        std::this_thread::yield();
    runner.ReleaseEngine();
    clock.onWait = [&] { askedAgain.store(true); };
    EXPECT_TRUE(runner.HoldEngine());
    runner.ReleaseEngine();
    audio.join();
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"start"}));   // no stop for a stalled block
    EXPECT_EQ(driver.cleared, 0);
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);
}

TEST_F(TRunner, ExchangedVoiceDataRunsOnlyWithTheKernelsThatMatchIt)
{
    TFakeModule& m = Make();
    runner.AddModule(m.Module());
    runner.RebuildAudioLoop();
    driver.OpenPort();
    // The exchange gives the module a kernel the running list does not have.
    host.onExchanges = [&] {
        m.facts.quality = 1;
        runner.RemoveModule(&m.mem, true);
        runner.AddModule(m.Module());
    };
    EXPECT_EQ(runner.RebuildLists(m.Module()), 1);
    EXPECT_EQ(m.mem.mPosition, 0);
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, 1000 * TNoAudio::kPortFrames);
}

TEST_F(TRunner, TheExchangesAreFinishedAfterTheyWereMade)
{
    driver.OpenPort();
    bool exchanged = false, finishedAfter = false;
    host.onExchanges = [&] { exchanged = true; };
    host.onFinish = [&] { finishedAfter = exchanged; };
    EXPECT_EQ(runner.RebuildLists(Make().Module()), 1);
    EXPECT_TRUE(finishedAfter);
}

TEST_F(TRunner, InstallingListsReturnsOnceTheAudioThreadRunsThem)
{
    driver.OpenPort();
    TFakeModule& m = Make();
    runner.AddModule(m.Module());
    clock.onWait = [&] { runner.ProcessBlock(); };
    EXPECT_TRUE(runner.InstallLists());
    EXPECT_FALSE(runner.IsRebuildRequested());
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);   // the block the UI thread waited for

    TFakeModule& gate = Make();
    runner.AddModule(gate.Module());
    TBlockInFlight block(driver, gate);
    clock.onWait = [&] {
        block.Open();
        runner.ProcessBlock();
    };
    runner.RemoveModule(&m.mem, false);
    EXPECT_TRUE(runner.InstallLists());
    EXPECT_EQ(driver.calls, (std::vector<std::string>{"start"}));
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, 2 * TNoAudio::kPortFrames);   // the block in flight ran it, the next did not
}

// Behind a block stuck in its computation past the wait, lists without an edit are not installed
// by stopping processing, which would wait for the block as long as it sticks: the waits answer
// that they are not in, the lists stay posted, and the block's thread runs them from its next
// block on.
TEST_F(TRunner, ListsBehindAStuckBlockStayPostedWithoutAStopOfProcessing)
{
    driver.OpenPort();
    TFakeModule& m = Make();
    TFakeModule& gate = Make();
    runner.AddModule(m.Module());
    runner.AddModule(gate.Module());
    TBlockInFlight block(driver, gate);   // the clock's waits go unanswered: it sticks
    driver.calls.clear();
    runner.RemoveModule(&m.mem, false);
    EXPECT_FALSE(runner.InstallLists());
    EXPECT_EQ(runner.RequestRebuild(1), 1);
    EXPECT_EQ(driver.calls, std::vector<std::string>{}) << "processing was stopped behind the stuck block";
    EXPECT_TRUE(runner.IsRebuildRequested());
    block.Open();
    const int32_t counted = m.mem.mPosition;
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, counted) << "the next block ran the lists it had";
    EXPECT_FALSE(runner.IsRebuildRequested());
}

// Lists whose posting ran short of memory are kept, marked refused, and the UI thread's next tick
// posts them: the next block runs them without another edit.
TEST_F(TRunner, ListsRefusedForWantOfMemoryArePostedAtTheNextTick)
{
    driver.OpenPort();
    TFakeModule& m = Make();
    runner.AddModule(m.Module());
    FailEngineAllocationsAfter(0);
    EXPECT_EQ(runner.RequestRebuild(1), 1);
    FailEngineAllocationsAfter(-1);
    EXPECT_EQ(messages.Texts(), std::vector<std::string>{"Out of Memory !!!"});
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, 0) << "refused lists ran";
    // A tick still short of memory tells nothing more and keeps them for the next.
    FailEngineAllocationsAfter(0);
    runner.PublishRefusedLists();
    FailEngineAllocationsAfter(-1);
    EXPECT_EQ(messages.shown.size(), 1u);
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, 0) << "refused lists ran";
    runner.PublishRefusedLists();
    runner.ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames) << "the tick did not post the refused lists";
    runner.PublishRefusedLists();   // nothing refused is left to post
    EXPECT_FALSE(runner.IsRebuildRequested());
}

TEST_F(TRunner, AnotherPendingRootTurnsTheRebuildDown)
{
    host.rootFree = false;
    EXPECT_EQ(runner.RebuildLists(nullptr), 0);
    EXPECT_EQ(host.passes, 0);
}

TEST_F(TRunner, ANewDriverTakesOverTheEngine)
{
    TFakeModule& m = MakeTicking();
    runner.AddModule(m.Module());
    runner.SetControlRate(1000);
    TTestDriver next(&host, clock);
    TransferAudioEngineState(&driver, &next);
    EXPECT_EQ(GetCurrentAudioInOut(), &next);
    EXPECT_EQ(next.Runner().GetModuleCount(), 1);
    EXPECT_EQ(next.Runner().GetMeterCount(), 1);
    EXPECT_EQ(next.Runner().GetControlRate(), 1000);
    next.Runner().ProcessBlock();
    EXPECT_EQ(m.mem.mPosition, TNoAudio::kPortFrames);
}

} // namespace

/*
 * Drives a whole TEnsemble through a scripted driver, a hand-pumped scheduler and a recording
 * host, so that timer ticks, idle calls and the audio side's steps happen exactly when a test asks
 * for them. The tests cover the start state, the stored undo settings, sample rate changes, nested
 * stops, voice reduction under overload and the change of audio port. The deferred tests play both
 * sides of a rebuild: the model queues replaced or deleted data, the audio side marks it done, and
 * a later DeleteHandledLinks frees it. Most tests build a fresh fixture and reach the model
 * through its ensemble, and those that install a global hook or an environment variable take it
 * back before they end.
 */
#include "ensemblefixture.h"
#include "instrfixture.h"

#include "base/messagerecorder.h"
#include "base/settings.h"
#include "base/settingsfile.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/panelqueue.h"
#include "model/modules/engineside.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "base/wndproperty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace qv;

namespace {

// Goes through EngineInstr because that is the pointer the channel lists hold; the first test
// compares the two directly.
TInstr* TopInstr(TEnsemble& e)
{
    return e.GetTopModule()->mpInstr->EngineInstr();
}

// Adds a nested instrument under the top module without an undo step. Its voice count and its
// consent to automatic reduction are the two things the overload search looks at.
TSModul* InsertInstrument(TEnsemble& e, int voices, bool autoReduce)
{
    TSModul* m = e.GetTopModule()->InsertModule(types::kInstrument, 1, false);
    m->mpInstr->SetVoices(voices, -1, -1);
    m->SetAutoVoiceReduction(autoReduce);
    return m;
}

} // namespace

TEST(Ensemble, NewEnsembleHasOneInstrumentOnChannelOneAndTheStartSettings)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    ASSERT_NE(e.GetTopModule(), nullptr);
    EXPECT_TRUE(e.GetTopModule()->IsCategory(kCategoryInstrument));
    ASSERT_EQ(e.ChannelInstrumentCount(0), 1);
    EXPECT_EQ(e.ChannelInstrument(0, 0), TopInstr(e));
    // The factor is relative to 44100 Hz: 0.75 * 44100 = 33075, the stored rate checked next.
    EXPECT_FLOAT_EQ(e.RateFactor().Get(), 0.75f);
    EXPECT_EQ(e.GetStoredSampleRate(), 33075);
    EXPECT_TRUE(e.IsPanelLocked());
    EXPECT_FALSE(e.IsMidiLearn());
    EXPECT_TRUE(e.IsUnchanged());
    EXPECT_EQ(e.GetMaxUndo(), 20);
    EXPECT_FALSE(e.IsUndoEnabled());
    // -1 marks a slot without a tempo, which recalling must leave alone; slots 0 and 129 are both
    // checked so that a partly filled array shows up.
    EXPECT_FLOAT_EQ(e.GetSnapshotTempo(0), -1.0f);
    EXPECT_FLOAT_EQ(e.GetSnapshotTempo(129), -1.0f);
    // The ensemble's own periodic timer, which the later tests fire with Tick().
    EXPECT_EQ(f.scheduler.TimerCount(), 1);
}

TEST(Ensemble, LayoutZeroStartsHiddenAndTheOthersShowTheDefaultPositions)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    // The first index is the layout, the second the window. Layout 0 must also count as
    // unmodified, so filling in its start values may not go through a path that marks a change.
    for (int w = 0; w < TEnsemble::kToolWindows; ++w) {
        EXPECT_FALSE(e.ToolWindowState(0, w).GetVisible());
        EXPECT_FALSE(e.ToolWindowState(0, w).IsModified());
        for (int layout = 1; layout < TEnsemble::kLayouts; ++layout)
            EXPECT_TRUE(e.ToolWindowState(layout, w).GetVisible());
    }
    const TToolWndProperty& toolBox = e.ToolWindowState(3, 0);
    EXPECT_EQ(toolBox.GetFloatPos().x, 50);
    EXPECT_EQ(toolBox.GetFloatPos().y, 100);
    EXPECT_EQ(toolBox.GetDockPos().x, -2);
    EXPECT_EQ(e.ToolWindowState(3, 3).GetFloatPos().x, 600);
    // 1280 x 800 screen: width 1000 at most, height 800 - 100.
    const TWndProperty& main = e.MainWindowPlacement(5);
    EXPECT_EQ(main.GetRect().right, 1000);
    EXPECT_EQ(main.GetRect().bottom, 700);
    EXPECT_EQ(main.GetPosition().x, 50);
    EXPECT_EQ(main.GetMinPosition().x, -1);
}

TEST(Ensemble, DestroyingWritesTheUndoSettingsBack)
{
    std::string root = (std::filesystem::temp_directory_path() / "qv-ensemble-XXXXXX").string();
    // mkdtemp replaces the X's in place, so root must be a writable string and names the real
    // folder only after this call.
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    // Opened only after XDG_CONFIG_HOME points to the scratch folder, so the test neither reads
    // nor overwrites the user's own settings.
    RegistryOpen(MakeStr("Quorvel Ensemble Test"));
    {
        // The inner scope ends the ensemble's life before the settings are read, while the
        // registry is still open to take what it writes.
        TEnsembleFixture f;
        f.ensemble->SetMaxUndo(7);
    }
    // The default of -1 tells a missing entry from a stored 0, which matters for the enabled flag
    // below.
    EXPECT_EQ(RegistryReadInt(TStr(kSettingUndoMax), -1), 7);
    EXPECT_EQ(RegistryReadInt(TStr(kSettingUndoEnabled), -1), 0);
    RegistryClose();
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
}

// The settings are on disk as soon as they change: a program killed with
// the ensemble still alive finds them there at its next start.
TEST(Ensemble, UndoSettingsAreStoredWhenTheyChange)
{
    std::string root = (std::filesystem::temp_directory_path() / "qv-ensemble-XXXXXX").string();
    ASSERT_NE(::mkdtemp(root.data()), nullptr);
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    const TStr title = MakeStr("Quorvel Ensemble Test");
    RegistryOpen(title);
    {
        TEnsembleFixture f;
        f.ensemble->SetUndoEnabled(true);
        f.ensemble->SetMaxUndo(9);
        // Reads the file through a separate object while the ensemble is still alive, so neither
        // the registry's values in memory nor the write at destruction can satisfy the test.
        const TSettingsFile onDisk(SettingsFilePath(title).Std());
        const auto enabled = onDisk.Find(TStr(kSettingUndoEnabled).Std());
        const auto steps = onDisk.Find(TStr(kSettingUndoMax).Std());
        // A missing entry and one that is no integer both give nullopt, which differs from 1, so
        // the check fails without dereferencing an empty optional.
        EXPECT_EQ(enabled ? enabled->AsInt() : std::nullopt, 1);
        EXPECT_EQ(steps ? steps->AsInt() : std::nullopt, 9);
    }
    RegistryClose();
    ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(root);
}

TEST(Ensemble, SampleRateTakesTheNearestFactorAndTiesGoUp)
{
    struct TCase {
        float wanted;
        float factor;
    };
    // Ties lie midway between two factors: 38587.5 / 44100 = 0.875, between 0.75 and 1, gives 1;
    // 27562.5 is 0.625 and gives 0.75; 110250 is 2.5 and gives 3. Rates beyond either end take the
    // end factor, so 1 Hz gives 0.5 and 500000 Hz gives 3.
    const TCase cases[] = {
        {33075.0f, 0.75f}, {38587.5f, 1.0f}, {27562.5f, 0.75f}, {22050.0f, 0.5f}, {1.0f, 0.5f},
        {44100.0f, 1.0f},  {66150.0f, 1.5f}, {88200.0f, 2.0f},  {110250.0f, 3.0f}, {500000.0f, 3.0f},
    };
    TEnsembleFixture f;
    for (const TCase& c : cases) {
        f.ensemble->SetSampleRate(c.wanted);
        EXPECT_FLOAT_EQ(f.ensemble->RateFactor().Get(), c.factor) << c.wanted;
    }
    // The last case left the factor at 3, and 3 * 44100 = 132300: the rate in use is the one of
    // the chosen factor, not the 500000 asked for.
    EXPECT_FLOAT_EQ(f.ensemble->GetSampleRate(), 132300.0f);
    // Takes a factor, not a rate, and answers for that factor although the current one is 3.
    EXPECT_EQ(f.ensemble->SampleRateText(0.75f).Std(), "33075");
}

TEST(Ensemble, ARateChangeGivesTheModulesTheirNewRateFactorsWhileProcessingPauses)
{
    TEnsembleFixture f;
    TSModul* osc = f.ensemble->GetTopModule()->InsertModule(types::kSawFm, 1, false);
    ASSERT_NE(osc->mpMem, nullptr);
    f.ensemble->SetSampleRate(22050.0f);
    // 22050 Hz is exactly factor 0.5, so no rounding to another rate enters the expected value.
    EXPECT_FLOAT_EQ(osc->mpMem->mRateFactor, 2.0f / 22050.0f);
    // The change stops processing and must start it again just as often, or the nested stop count
    // would keep the audio silent.
    EXPECT_TRUE(f.driver->running);
    EXPECT_FALSE(f.ensemble->IsAudioStopped());
}

// Every module that holds a value sends it again after a rate change, with or without a driver;
// the driver's tempo modules follow when there is one.
TEST(Ensemble, ARateChangeResendsTheHeldValuesWithOrWithoutADriver)
{
    TLoggingInstrEngine engine;
    // The engine is a local object installed outside the ensembles, so it has to be taken out
    // again at the end of the test.
    SetInstrEngine(&engine);
    auto expectResent = [&engine](TEnsemble& e) {
        std::vector<const TSModul*> held;
        for (TModuleType type : {types::kFader, types::kSmoother, types::kAudioTable}) {
            TSModul* m = e.GetTopModule()->InsertModule(type, 1, false);
            // Cleared by hand so that the result does not depend on whether insertion left the
            // module inactive.
            m->mFlags &= ~ModFlag::Inactive;
            held.push_back(m);
        }
        // Drops whatever the insertions sent, leaving only what the rate change causes.
        engine.resent.clear();
        e.SetSampleRate(22050.0f);
        // Filters out other modules but keeps order and repeats, so the comparison also demands
        // that each held module is sent once, in the order of insertion.
        std::erase_if(engine.resent, [&](const TSModul* m) { return std::ranges::find(held, m) == held.end(); });
        EXPECT_EQ(engine.resent, held) << (e.GetAudioDriver() ? "with a driver" : "without");
    };
    TEnsembleFixture f;
    expectResent(*f.ensemble);
    EXPECT_EQ(f.driver->calls.back(), "tempo modules");
    TPumpedScheduler scheduler;
    TRecordingHost host;
    TEnsemble driverless(&host, scheduler);
    ASSERT_EQ(driverless.GetAudioDriver(), nullptr);
    expectResent(driverless);
    SetInstrEngine(nullptr);
}

// Stops are counted: two stops and one start leave one stop pending, and only the second start
// brings the driver back.
TEST(Ensemble, StopsNestAndOnlyTheOutermostStartResumes)
{
    TEnsembleFixture f;
    f.driver->StopProcessing();
    f.driver->StopProcessing();
    EXPECT_FALSE(f.driver->running);
    f.driver->StartProcessing();
    EXPECT_TRUE(f.ensemble->IsAudioStopped());
    EXPECT_FALSE(f.driver->running);
    f.driver->StartProcessing();
    EXPECT_FALSE(f.ensemble->IsAudioStopped());
    EXPECT_TRUE(f.driver->running);
}

TEST(Ensemble, SnapshotTempoIsRecalledOnlyWhenOneWasStored)
{
    TEnsembleFixture f;
    f.driver->tempo = 90.0f;
    // Slot 3 is still empty here, so the driver's 90 stays. After the store the same call brings
    // 90 back over 140.
    f.ensemble->RecallSnapshotTempo(3);
    EXPECT_FLOAT_EQ(f.driver->tempo, 90.0f);
    f.ensemble->StoreSnapshotTempo(3);
    f.driver->tempo = 140.0f;
    f.ensemble->RecallSnapshotTempo(3);
    EXPECT_FLOAT_EQ(f.driver->tempo, 90.0f);
}

// The request is a flag that the tick clears as it acts on it, so the third tick finds nothing to
// do and the count stays at 1.
TEST(Ensemble, RebuildRequestIsTakenByTheNextSchedulerTick)
{
    TEnsembleFixture f;
    f.scheduler.Tick();
    EXPECT_EQ(f.driver->rebuilds, 0);
    f.ensemble->SetRebuildPending(true);
    f.scheduler.Tick();
    EXPECT_EQ(f.driver->rebuilds, 1);
    EXPECT_FALSE(f.ensemble->IsRebuildPending());
    f.scheduler.Tick();
    EXPECT_EQ(f.driver->rebuilds, 1);
}

// Each idle run takes one voice from one instrument. With 3, 8, 2 and 1 voices, b is passed over
// because its reduction is off and d because an instrument keeps at least one voice, which leaves
// a and c to take turns.
TEST(EnsembleOverload, VoicesComeFromEligibleInstrumentsInTurn)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    TSModul* a = InsertInstrument(e, 3, true);
    TSModul* b = InsertInstrument(e, 8, false); // automatic reduction off
    TSModul* c = InsertInstrument(e, 2, true);
    TSModul* d = InsertInstrument(e, 1, true); // one voice left
    auto voices = [&] {
        return std::vector<int>{a->mpInstr->GetVoices(), b->mpInstr->GetVoices(), c->mpInstr->GetVoices(),
                                d->mpInstr->GetVoices()};
    };
    // Inserting the instruments and setting their voices may already have caused rebuilds, so only
    // the difference counts.
    int rebuildsBefore = f.driver->rebuilds;
    // a, then c, then a again: the search goes on after the last one reduced.
    const std::vector<std::vector<int>> afterEachStep = {{2, 8, 2, 1}, {2, 8, 1, 1}, {1, 8, 1, 1}};
    for (const auto& expected : afterEachStep) {
        e.RegisterIdleCallback();
        f.scheduler.RunIdle();
        EXPECT_EQ(voices(), expected);
    }
    // The idle callback removes itself after each run; every further reduction needs a new
    // request.
    EXPECT_EQ(f.scheduler.IdleCount(), 0);
    EXPECT_GE(f.driver->rebuilds - rebuildsBefore, 3);
    EXPECT_EQ(f.driver->cpuResets, 3);
    EXPECT_TRUE(f.driver->running);
    EXPECT_EQ(f.host.fullRefreshes, 3);

    // An overload the audio thread reports reaches the idle processing
    // through the next scheduler period.
    std::thread audio([&] { e.RequestVoiceReduction(); });
    // Joined before the tick, so the request is certain to be there when the scheduler looks for
    // it.
    audio.join();
    f.scheduler.Tick();
    EXPECT_EQ(f.scheduler.IdleCount(), 1);
    // Has to exist before the idle run, which shows the message.
    TMessageRecorder messages;
    f.scheduler.RunIdle();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.Texts()[0],
              "Processor Overload!  Audio processing has been stopped ! The program cannot reduce the number of "
              "voices further and your\ncomputer cannot generate this number of voices at the given\nsample rate. "
              "Please reduce the sample rate or the complexity\nof the ensemble and restart audio processing.");
    // Nothing was reduced this time: b still has 8 voices, but the search may not touch them, so
    // the only way left is to stop the audio.
    EXPECT_EQ(voices(), (std::vector<int>{1, 8, 1, 1}));
    EXPECT_TRUE(e.IsAudioStopped());
    EXPECT_FALSE(f.driver->running);
    EXPECT_EQ(f.host.audioStoppedShown, 1);
    // While stopped nothing more happens.
    e.ReduceVoicesNow();
    EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(EnsembleDeferred, AVoiceChangeWhileAudioRunsKeepsTheBlockAndFreesTheOldDataAfterTheRebuild)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    TSModul* osc = e.GetTopModule()->InsertModule(types::kSawFm, 1, false);
    ASSERT_NE(osc->mpMem, nullptr);
    // Gives the block voice data for one voice, so that the voice change has old data to replace.
    ASSERT_TRUE(osc->mpMem->AllocateVoiceData());
    TMem* block = osc->mpMem;
    TopInstr(e)->SetVoices(4, -1, -1);
    EXPECT_EQ(osc->mpMem, block);
    EXPECT_EQ(block->mNumVoices, 1) << "installed only by the rebuild";
    ASSERT_EQ(e.ExchangeList().Count(), 1);

    // Frees only links marked done; this one is still pending, and the audio side may be using the
    // old data.
    e.DeleteHandledLinks();
    EXPECT_EQ(e.ExchangeList().Count(), 1) << "not yet exchanged";
    // The audio-side step of the rebuild.
    ASSERT_EQ(e.GetExchangeCount(), 1);
    e.GetExchange(0)->Exchange();
    // Comes after Exchange(): the mark allows the link and the data swapped out to be freed, so
    // marking first would release them too early.
    e.GetExchange(0)->MarkDone();
    // The block keeps its address and only its contents are swapped, so pointers to it held
    // elsewhere stay valid.
    EXPECT_EQ(osc->mpMem, block);
    EXPECT_EQ(block->mNumVoices, 4);
    e.DeleteHandledLinks(); // the next rebuild frees the old voice data
    EXPECT_TRUE(e.ExchangeList().IsEmpty());
}

TEST(EnsembleDeferred, ADeletedModulesBlockWaitsUntilARebuildReleasedIt)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    TSModul* osc = e.GetTopModule()->InsertModule(types::kSawFm, 1, false);
    e.GetTopModule()->DeleteModule(osc, true);
    ASSERT_EQ(e.MemDeleteList().Count(), 1);
    e.DeleteHandledLinks();
    ASSERT_EQ(e.MemDeleteList().Count(), 1);
    ASSERT_EQ(e.GetDeletedBlockCount(), 1);
    int visits = 0;
    // The visitor's answer decides: true releases the block. This first visit makes visits 1 and
    // answers false; the one below makes it 2 and answers true.
    e.VisitDeletedBlocks([&visits](TMem*) { return ++visits == 2; });
    e.DeleteHandledLinks();
    EXPECT_EQ(e.MemDeleteList().Count(), 1) << "a block the visit left alone is not released";
    e.VisitDeletedBlocks([&visits](TMem*) { return ++visits == 2; });
    e.DeleteHandledLinks();
    EXPECT_TRUE(e.MemDeleteList().IsEmpty());
}

// A change posted while processing runs may name a module deleted before it
// goes in: the module's block outlives the change.
TEST(EnsembleDeferred, ADeletedModulesBlockWaitsForThePanelChangesPostedBeforeIt)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    // Makes the change wait in the queue, as it would while audio is processing, hence the kPosted
    // expected below.
    f.driver->running = true;
    TSModul* fader = e.GetTopModule()->InsertModule(types::kFader, 0, false);
    // Static because the lambda assigned to apply captures nothing; it is reset below in case the
    // test runs more than once in a process.
    static TSModul* applied;
    applied = nullptr;
    TPanelPost post;
    post.apply = [](const TPanelPost& p) { applied = p.module; };
    post.module = fader;
    ASSERT_EQ(e.PostPanelChange(post), TPanelPosting::kPosted);
    e.GetTopModule()->DeleteModule(fader, true);
    // Releases the block from the rebuild's side, so that the posted change is the only thing
    // still holding it.
    e.VisitDeletedBlocks([](TMem*) { return true; });
    e.DeleteHandledLinks();
    EXPECT_EQ(e.MemDeleteList().Count(), 1) << "the posted change still names the module";

    // Delivery belongs to the audio thread, so it runs on a thread of its own that carries the
    // mark while it delivers.
    std::thread audio([&] {
        TAudioThreadMark mark;
        e.DeliverQueuedEvents();
    });
    audio.join();
    // Compares the address only, since the module itself has been deleted by now.
    EXPECT_EQ(applied, fader);
    e.DeleteHandledLinks();
    EXPECT_TRUE(e.MemDeleteList().IsEmpty());
}

TEST(EnsembleDeferred, ClearingQueuesTheTreeAndALoadLeavesAllThreeListsEmpty)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    TSModul* instrument = InsertInstrument(e, 2, false);
    instrument->InsertModule(types::kSawFm, 1, false);
    e.GetTopModule()->InsertModule(types::kSawFm, 1, false);
    TopInstr(e)->SetVoices(2, -1, -1);
    EXPECT_FALSE(e.ExchangeList().IsEmpty());

    ASSERT_TRUE(e.Clear());
    EXPECT_TRUE(e.IsAudioStopped());
    EXPECT_EQ(e.GetTopModule()->mNumChildren, 0);
    EXPECT_EQ(e.GetTopModule()->mpInstr, nullptr);
    // The nested instrument's and the top module's own; the two kSawFm modules account for the two
    // or more blocks below.
    EXPECT_EQ(e.InstrDeleteList().Count(), 2);
    EXPECT_GE(e.MemDeleteList().Count(), 2);
    // What the application's load does after reading.
    e.GetTopModule()->mpInstr = e.NewInstr(e.GetTopModule());
    // The lists are rebuilt for the new tree before the deferred lists are emptied, so nothing
    // still refers to the old data when it goes. Processing starts last and undoes the stop that
    // Clear() left.
    e.RebuildLists();
    e.EmptyDeferredLists();
    f.driver->StartProcessing();
    EXPECT_TRUE(e.ExchangeList().IsEmpty());
    EXPECT_TRUE(e.MemDeleteList().IsEmpty());
    EXPECT_TRUE(e.InstrDeleteList().IsEmpty());
    EXPECT_FALSE(e.IsAudioStopped());
    EXPECT_EQ(e.ChannelInstrumentCount(0), 1);
}

TEST(Ensemble, WhenNoDriverCanBeMadeTheOldOnePlaysOn)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    // A factory answering null stands for a port that cannot be made. The selection must then keep
    // the old driver, with its port open and every stop it made taken back.
    SetAudioPortFactory([](int, TEnsemble&) -> IAudioPort* { return nullptr; });
    e.SelectAudioPort(8);
    SetAudioPortFactory(nullptr);
    EXPECT_EQ(e.GetAudioDriver(), f.driver);
    EXPECT_TRUE(f.driver->portOpen);
    EXPECT_TRUE(f.driver->running);
    EXPECT_FALSE(e.IsAudioStopped());
}

TEST(Ensemble, AnotherAudioPortTakesOverAndRunsWithTheAudioModules)
{
    TEnsembleFixture f;
    TEnsemble& e = *f.ensemble;
    TSModul* out = e.GetTopModule()->InsertModule(types::kAudioOut, 1, false);
    e.SetAudioOutModule(out);
    // Static so that the factory can set it without a capture.
    static int sKind = -1;
    SetAudioPortFactory([](int kind, TEnsemble& ens) -> IAudioPort* {
        sKind = kind;
        return new TScriptedDriver(ens);
    });
    e.SelectAudioPort(3);
    SetAudioPortFactory(nullptr);
    EXPECT_EQ(sKind, 3);
    // The cast holds because the factory above makes nothing but TScriptedDriver.
    auto* driver = static_cast<TScriptedDriver*>(e.GetAudioDriver());
    ASSERT_NE(driver, f.driver);
    EXPECT_TRUE(driver->portOpen);
    EXPECT_TRUE(driver->running);
    EXPECT_FALSE(e.IsAudioStopped());
    // The new driver knows nothing of the tree until a rebuild, so it needs one of its own before
    // it can play the modules.
    EXPECT_EQ(driver->rebuilds, 1);
    EXPECT_EQ(e.GetAudioOutModule(), out);
}

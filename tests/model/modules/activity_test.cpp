/*
 * Checks which modules of a tree take part in the engine after a rebuild, and that signal inputs,
 * event targets and voice data follow. A test builds a small tree through ens, wires it, calls
 * ens.Rebuild() and then reads the module flags and the pointers in mpMem. Setting
 * ens.audioStopped to false before a change makes the next rebuild work as it does under running
 * audio. Where the threads matter, the steps are called one by one: RunRebuildPasses, then
 * ApplyMemoryExchanges, then FinishMemoryExchanges. Further tests cover rate factors, processor
 * load and the search for instruments whose voices can be reduced.
 */
#include "allocationcount.h"
#include "enginefake.h"

#include "base/messagerecorder.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qv;

namespace {

// GoogleTest builds a new fixture for every test, so neither engine state nor recorded messages
// carry over from one to the next.
struct ActivityTest : ::testing::Test {
    TEngineFake ens;
    TMessageRecorder messages;

    // Inserts without activating; whether the module becomes active is left to the rebuild under
    // test.
    TSModul* Add(TSModul* parent, TModuleType type) { return ens.Insert(parent, type); }
    // Both flags must be clear. A module that is still marked and waiting for a rebuild does not
    // count as active.
    static bool Active(const TSModul* m) { return !m->IsInactive() && !m->IsActivityMarked(); }
    // Searches m and everything below it for an event target entry that points at block. Signal
    // inputs are not looked at; tests compare mppInputs for those.
    static bool AnyTargetsInto(const TSModul* m, const TMem* block)
    {
        const TMem* b = m->mpMem;
        // A module without a block, or a block without target arrays, ends the loop before
        // anything is read through them.
        for (int out = 0; b && b->mpNumTargets && out < b->mNumEventOuts; ++out)
            for (int j = 0; j < b->mpNumTargets[out]; ++j)
                if (b->mppTargetMems[out][j] == block)
                    return true;
        for (int i = 0; i < m->mNumChildren; ++i)
            if (AnyTargetsInto(m->GetChild(i), block))
                return true;
        return false;
    }
};

// Activity is found backwards from the audio out. The first wire joins the oscillator to a mixer
// that leads nowhere, so both stay out and the mixer gets no voice data.
TEST_F(ActivityTest, AnUnwiredMixerStaysOutUntilItFeedsTheAudioOut)
{
    TSModul* osc = Add(ens.top, types::kSawFm);
    TSModul* mixer = Add(ens.top, types::kMixer2);
    TSModul* out = Add(ens.top, types::kAudioOut);
    Wire(osc, 0, mixer, 0);
    ens.Rebuild();
    EXPECT_FALSE(Active(mixer));
    EXPECT_FALSE(Active(osc));
    EXPECT_EQ(mixer->mpMem->mpValues, nullptr);

    // Port 2 of the audio out is signal slot 0 of its block, which is why mppInputs[0] is compared
    // below.
    Wire(mixer, 0, out, 2);
    ens.Rebuild();
    for (TSModul* m : {osc, mixer, out}) {
        EXPECT_TRUE(Active(m)) << m->mName.CStr();
        EXPECT_TRUE(ens.Logged("insert", m)) << m->mName.CStr();
        EXPECT_NE(m->mpMem->mpValues, nullptr);
    }
    EXPECT_EQ(out->mpMem->mppInputs[0], mixer->mpMem->SlotSignal(mixer->mpOutPorts[0]->mIndex));
    // The first output of a kSawFm module lies in value slot 2, a number that other tests use as
    // mpValues + 2.
    EXPECT_EQ(mixer->mpMem->mppInputs[0], osc->mpMem->SlotSignal(2));

    // Cut off again, the mixer and the oscillator leave the engine and lose their voice data.
    out->mpInPorts[2]->DisconnectAll();
    ens.Rebuild();
    EXPECT_FALSE(Active(mixer));
    EXPECT_TRUE(mixer->IsInactive());
    EXPECT_EQ(osc->mpMem->mpValues, nullptr);
    // An open input points at the null signal. Left alone it would still point into the mixer's
    // values, which are freed with its voice data.
    EXPECT_EQ(out->mpMem->mppInputs[0], NullSignal());
}

// A lamp wired to an oscillator does not pull it into the engine. Once the audio out needs the
// same oscillator, the lamp becomes active along with it.
TEST_F(ActivityTest, AMeterShowsOnlyASignalThatIsComputedAnyway)
{
    TSModul* osc = Add(ens.top, types::kSawFm);
    TSModul* meter = Add(ens.top, types::kLamp);
    Wire(osc, 0, meter, 0);
    ens.Rebuild();
    EXPECT_FALSE(Active(meter));
    EXPECT_FALSE(Active(osc));

    Wire(osc, 0, Add(ens.top, types::kAudioOut), 2);
    ens.Rebuild();
    EXPECT_TRUE(Active(osc));
    EXPECT_TRUE(Active(meter));
}

// Neither fader has a wire, so being a panel control is enough to stay active, and muting is
// enough to lose that.
TEST_F(ActivityTest, PanelControlsAreKeptUnlessMuted)
{
    TSModul* fader = ens.Insert(ens.top, types::kFader);
    TSModul* muted = ens.Insert(ens.top, types::kFader);
    muted->Mute();
    ens.Rebuild();
    EXPECT_TRUE(Active(fader));
    EXPECT_TRUE(muted->IsActivityMarked());
    EXPECT_TRUE(muted->IsInactive());
}

// The signal crosses two levels: oscillator, macro terminal, instrument terminal, audio out. The
// search has to step from an outer port to the terminal inside it twice before it finds the
// oscillator.
TEST_F(ActivityTest, SourcesInsideMacrosAndInstrumentsAreReachedThroughTheirPorts)
{
    TSModul* instr = ens.Instrument(1);
    TSModul* macro = ens.Insert(instr, types::kMacro);
    TSModul* osc = Add(macro, types::kSawFm);
    TSModul* inner = ens.Insert(macro, kCategoryOutTerminal, kPinPolyAudio);
    TSModul* outside = ens.Insert(instr, kCategoryOutTerminal, kPinMonoAudio);
    Wire(osc, 0, inner, 0);
    // Output 0 of the macro exists because inner was inserted, and output 0 of the instrument
    // because outside was, so the terminals come before these wires.
    ASSERT_EQ(Wire(macro, 0, outside, 0), 0);
    ASSERT_EQ(Wire(instr, 0, Add(ens.top, types::kAudioOut), 2), 0);
    ens.Rebuild();
    EXPECT_TRUE(Active(osc));
}

// Most factors are a constant divided by the sample rate. The smoother and the LFO use the control
// rate, so the LFO gets 2 / 400 = 0.005, and the static delay multiplies instead: 44100 * 0.001 =
// 44.1.
TEST_F(ActivityTest, RateFactorsFollowTheTypeAndTheRates)
{
    ens.sampleRate = 0.0f; // not set yet: taken as 44100
    ens.controlRate = 0;   // taken as 400
    struct {
        TModuleType type;
        float factor;
    } cases[] = {
        {types::kSawFm, 2.0f / 44100.0f},
        {types::k1PoleF, 6.283f / 44100.0f},
        {types::k2PoleF, 6.283f / 44100.0f},
        {types::kRamp4, 4.0f / 44100.0f},
        {types::kStep5, 5.0f / 44100.0f},
        {types::kStep6, 6.0f / 44100.0f},
        {types::kStep8, 8.0f / 44100.0f},
        {types::kSineFm, 256.0f / 44100.0f},
        {types::kEventDelay, 1000.0f / 44100.0f},
        {types::kStaticDelay, 44100.0f * 0.001f},
        {types::kSmoother, 1.0f / 400.0f},
        {types::kLfo, 2.0f / 400.0f},
        {types::kMixer2, 1.0f / 44100.0f},
    };
    for (auto c : cases) {
        TSModul* m = Add(ens.top, c.type); // a new block takes its factor at once
        EXPECT_FLOAT_EQ(m->mpMem->mRateFactor, c.factor) << "type " << c.type.number;
    }
    // The defaults are written back to the ensemble, not just used in the calculation.
    EXPECT_EQ(ens.sampleRate, 44100.0f);
    EXPECT_EQ(ens.controlRate, 400);

    // Poly blocks carry the factor for the vector kernels too.
    TSModul* poly = Add(ens.Instrument(4), types::kSawFm);
    TEngineFake::Activate(poly);
    poly->UpdateRateFactor();
    // Asserted, because the loop reads kGroupVoices entries through this pointer; each holds the
    // same factor as the scalar.
    ASSERT_NE(poly->mpMem->mpRateFactorVec, nullptr);
    for (int i = 0; i < kGroupVoices; ++i)
        EXPECT_FLOAT_EQ(poly->mpMem->mpRateFactorVec[i], 2.0f / 44100.0f);
}

// The block keeps its address through the voice change, so the new memory is installed inside the
// same TMem. What has to change is the binding: a mono fader can no longer call the saw directly.
TEST_F(ActivityTest, AVoiceChangeWhileAudioRunsIsInstalledInPlaceAndRebound)
{
    TSModul* instr = ens.Instrument(1);
    TSModul* fader = ens.Insert(instr, types::kFader);
    TSModul* saw = Add(instr, types::kSawFm);
    Wire(fader, 0, saw, 0);
    saw->SetAlwaysActive(true);
    ens.Rebuild();
    TMem* block = saw->mpMem;
    ASSERT_EQ(fader->mpMem->mppTargetFkts[0][0], &MonoHandler);

    // Set before the voice change, so that the change goes through the exchange list.
    ens.audioStopped = false;
    instr->mpInstr->SetVoices(4, 1, 1);
    saw->ChangeVoices(4);
    // Drops the entries of the first rebuild; the checks below must find what the second one
    // logged.
    ens.port.clear();
    ens.Rebuild();
    EXPECT_EQ(saw->mpMem, block);
    EXPECT_EQ(block->mNumVoices, 4);
    // at() throws when the list is empty, which fails the test instead of reading past the end.
    EXPECT_TRUE(ens.exchangeList.at(0).done);
    EXPECT_NE(std::find(ens.port.begin(), ens.port.end(), "remove-for-good"), ens.port.end());
    EXPECT_TRUE(ens.Logged("add", saw));
    // The fader now reaches the poly saw through an event spreader, which
    // calls the saw's poly handler.
    TSModul* spreader = saw->mpInPorts[0]->mpSources[0]->mpMod;
    ASSERT_TRUE(spreader->IsType(types::kEventSpreader));
    ASSERT_EQ(spreader->mpMem->mpNumTargets[0], 1);
    EXPECT_EQ(spreader->mpMem->mppTargetFkts[0][0], &PolyHandler);
    EXPECT_EQ(spreader->mpMem->mppTargetMems[0][0], block);
    EXPECT_EQ(fader->mpMem->mppTargetMems[0][0], spreader->mpMem);
    EXPECT_EQ(ens.restoring, 0);
    EXPECT_GE(ens.resends, 1);
}

// Three saws stand for three ways to lose a block: saw has its memory exchanged, gone is deleted,
// and leaving is no longer needed. The passes before and after the exchange run on the test's
// thread, the exchange itself on a thread marked as audio.
TEST_F(ActivityTest, TheStepThatCutsBlocksLooseFreesNothingTheEngineReads)
{
    TSModul* instr = ens.Instrument(1);
    TSModul* fader = ens.Insert(instr, types::kFader);
    TSModul* saw = Add(instr, types::kSawFm);
    TSModul* gone = Add(instr, types::kSawFm);
    TSModul* leaving = Add(instr, types::kSawFm);
    for (TSModul* m : {saw, gone, leaving}) {
        Wire(fader, 0, m, 0);
        m->SetAlwaysActive(true);
    }
    // Makes slot 0 of the saw point into the values of gone, a pointer that would dangle once gone
    // is freed.
    Wire(gone, 0, saw, 1);
    ens.Rebuild();
    ASSERT_EQ(fader->mpMem->mpNumTargets[0], 3);
    ASSERT_EQ(saw->mpMem->mppInputs[0], gone->mpMem->mpValues + 2);

    // While audio runs: a voice change, a deletion and a module no longer heard.
    ens.audioStopped = false;
    instr->mpInstr->SetVoices(4, 1, 1);
    saw->ChangeVoices(4);
    // Noted before the deletion, as gone must not be used after it.
    TMem* goneBlock = gone->mpMem;
    instr->DeleteModule(gone, true);
    leaving->SetAlwaysActive(false);
    TMem* leavingBlock = leaving->mpMem;
    ens.top->RunRebuildPasses(kInPlace);
    // The fake appends to these two lists during the audio step. Reserving room keeps its own
    // growth out of the allocation count.
    ens.port.reserve(64);
    ens.removedBlocks.reserve(64);

    int allocations = -1;
    int frees = -1;
    // The mark and the counter last as long as the lambda runs, so the numbers are copied out
    // before it ends.
    std::thread audio([&] {
        TAudioThreadMark mark;
        TCountAllocations count;
        ens.top->ApplyMemoryExchanges(kInPlace);
        allocations = count.Allocations();
        frees = count.Frees();
    });
    // Joining also makes the thread's writes visible here, so plain ints are enough for the two
    // counts.
    audio.join();
    // Its scratch lists of the blocks going are all it frees.
    EXPECT_EQ(frees, allocations);
    EXPECT_EQ(saw->mpMem->mNumVoices, 4);
    EXPECT_TRUE(ens.deleted.at(0).released);
    EXPECT_NE(std::find(ens.removedBlocks.begin(), ens.removedBlocks.end(), goneBlock), ens.removedBlocks.end());
    // Nothing reaches into the exchanged, the deleted or the leaving block any
    // more (the events of the saw's new voices are bound again later); the
    // leaving block keeps its voice data.
    for (const TMem* block : {saw->mpMem, goneBlock, leavingBlock})
        EXPECT_FALSE(AnyTargetsInto(ens.top, block));
    EXPECT_NE(leavingBlock->mpValues, nullptr);
    // This includes slot 0, which pointed into the values of gone before the step.
    for (int i = 0; i < saw->mpMem->mNumInputs; ++i)
        EXPECT_EQ(saw->mpMem->mppInputs[i], NullSignal());

    // The UI thread finishes: the leaving block's voice data goes, the saw is bound again.
    ens.top->FinishMemoryExchanges(kInPlace);
    EXPECT_TRUE(leaving->IsInactive());
    EXPECT_EQ(leavingBlock->mpValues, nullptr);
    // The search covers the whole tree, so it does not matter whether the fader reaches the saw
    // directly or through a spreader.
    EXPECT_TRUE(AnyTargetsInto(ens.top, saw->mpMem));
}

// Clearing an ensemble while audio runs: the deferred list is walked a fixed
// number of times, so a ten times larger ensemble costs ten times the steps,
// not a hundred.
TEST(ActivityCost, ClearingAnEnsembleWalksTheDeferredListAFixedNumberOfTimes)
{
    struct TCost {
        int walks;
        int steps;
    };
    // Builds an ensemble of its own for each run, so both counters start afresh.
    auto clear = [](int modules) {
        TEngineFake ens;
        TSModul* instr = ens.Instrument(1);
        std::vector<TSModul*> saws;
        for (int i = 0; i < modules; ++i) {
            saws.push_back(ens.Insert(instr, types::kSawFm));
            // Each saw feeds the next, so the deletions also have wires to cut.
            if (i > 0)
                Wire(saws[size_t(i) - 1], 0, saws.back(), 1);
            saws.back()->SetAlwaysActive(true);
        }
        ens.Rebuild();
        ens.audioStopped = false;
        // Audio counts as running, so the deleted modules wait in ens.deleted until the rebuild
        // releases them.
        for (TSModul* saw : saws)
            instr->DeleteModule(saw, true);
        ens.Rebuild();
        EXPECT_EQ(int(ens.deleted.size()), modules);
        for (const TEngineFake::TDeleted& d : ens.deleted)
            EXPECT_TRUE(d.released);
        return TCost{ens.deletedListWalks, ens.deletedListSteps};
    };
    const TCost small = clear(8);
    const TCost large = clear(80);
    EXPECT_EQ(large.walks, small.walks);
    // With k walks, 8 modules take 8k steps and 80 take 80k, exactly ten times as many. One walk
    // for each module would give 64 against 6400.
    EXPECT_LE(large.steps, 10 * small.steps);
}

TEST_F(ActivityTest, AModuleComingBackWithMoreVoicesGetsPolyHandlers)
{
    TSModul* instr = ens.Instrument(1);
    TSModul* source = Add(instr, types::kEventInvert); // an event module, heard on its own
    TSModul* saw = Add(instr, types::kSawFm);
    source->SetAlwaysActive(true);
    saw->SetAlwaysActive(true);
    Wire(source, 0, saw, 0);
    ens.Rebuild();
    saw->SetAlwaysActive(false);
    ens.Rebuild();
    ASSERT_TRUE(saw->IsInactive());

    // The voices changed while the saw was out of the engine and audio ran,
    // so its block still has one voice when it comes back.
    instr->mpInstr->SetVoices(4, 1, 1);
    // Only the source is told of the new voices; the saw is left out on purpose, and the rebuild
    // has to bring its block to four voices before it binds the handler.
    source->ChangeVoices(4);
    saw->SetAlwaysActive(true);
    ens.Rebuild();
    ASSERT_EQ(saw->mpMem->mNumVoices, 4);
    const TMem* b = source->mpMem;
    ASSERT_EQ(b->mpNumTargets[0], 1);
    EXPECT_EQ(b->mppTargetMems[0][0], saw->mpMem);
    // Both ends are poly by now, so the entry names the saw's own block, with no spreader in
    // between.
    EXPECT_EQ(b->mppTargetFkts[0][0], &PolyHandler);
}

TEST_F(ActivityTest, ProcessorLoadAddsUpOverTheTree)
{
    TSModul* macro = ens.Insert(ens.top, types::kMacro);
    TSModul* a = Add(macro, types::kSawFm);
    TSModul* b = Add(macro, types::kSawFm);
    // The records are in the opposite order to the tree, and usage runs parallel to them. The load
    // must therefore be matched by block: a gets 2.25, and the macro the sum of 1.5 and 2.25.
    ens.records = {b->mpMem, a->mpMem};
    ens.usage = {1.5f, 2.25f};
    EXPECT_FLOAT_EQ(ens.top->ComputeCpuLoad(true), 3.75f);
    EXPECT_FLOAT_EQ(a->GetCpuLoad(), 2.25f);
    EXPECT_FLOAT_EQ(macro->GetCpuLoad(), 3.75f);
    EXPECT_FLOAT_EQ(ens.top->ComputeCpuLoad(false), 0.0f);
}

// The argument is the instrument found last: null starts the search, and a null result ends it.
// The one with a single voice is passed over although its flag is set, as it has no voice to give
// up.
TEST_F(ActivityTest, TheReducibleInstrumentsComeInTreeOrder)
{
    TSModul* first = ens.Instrument(4);
    TSModul* single = ens.Instrument(1);
    TSModul* second = ens.Instrument(2);
    for (TSModul* m : {first, single, second})
        m->SetAutoVoiceReduction(true);
    EXPECT_EQ(ens.top->FindReducibleInstrument(nullptr), first);
    EXPECT_EQ(ens.top->FindReducibleInstrument(first), second);
    EXPECT_EQ(ens.top->FindReducibleInstrument(second), nullptr);
}

TEST_F(ActivityTest, TheRebuildPassesRefuseToRunOnTheAudioThread)
{
    TSModul* out = Add(ens.top, types::kAudioOut);
    {
        // The thread counts as the audio thread until the inner block closes. Both calls refuse
        // with one message each, and the module stays marked, so the later rebuild still picks it
        // up.
        TAudioThreadMark mark;
        ens.top->RunRebuildPasses(kInPlace);
        ens.top->FinishMemoryExchanges(kInPlace);
    }
    EXPECT_TRUE(out->IsActivityMarked());
    EXPECT_EQ(messages.shown.size(), 2u);
    ens.Rebuild();
    EXPECT_TRUE(Active(out));
}

} // namespace

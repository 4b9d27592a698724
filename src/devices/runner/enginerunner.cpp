// The engine lists the runner edits, the rebuilds it runs (their
// publication and installation are engine/live/liveedits.h) and its module
// bookkeeping.
#include "devices/runner/enginerunner.h"

#include "base/channelbuffer.h"
#include "base/filename.h"
#include "base/message.h"
#include "base/shortagemessage.h"
#include "base/settings.h"
#include "base/simd.h"
#include "engine/kernels.h"
#include "engine/tables.h"

#include <algorithm>
#include <utility>

namespace qv {
namespace {

class TSystemRunnerClock : public IRunnerClock {
public:
    bool AwaitAudio(TWakeEvent& answered, int milliseconds) override { return answered.Wait(milliseconds); }
    void ReadCounter(TPerfCounterValue& value) override { PerfCounter(value); }
    int32_t CounterFrequency() override { return PerfFrequency(); }
};

// Category-0 types whose resources InsertModule and RefreshModuleState re-bind.
bool IsDelayType(const TModuleFacts& m) { return m.IsInGroup(types::kDelayLineTypes); }
bool IsTapeType(const TModuleFacts& m) { return m.IsInGroup(types::kTapedeckTypes); }
bool IsSampleType(const TModuleFacts& m) { return m.IsInGroup(types::kSampleMapTypes); }
bool IsTableType(const TModuleFacts& m) { return m.IsInGroup(types::kTableTypes); }
bool IsAudioIn(const TModuleFacts& m) { return m.IsType(types::kAudioIn); }
bool IsAudioOut(const TModuleFacts& m) { return m.IsType(types::kAudioOut); }

// Re-binds the resources of delay, tape and sample modules; false for other types.
bool RebindResources(IAudioHost& host, const TEngineEdit* edit, TSModul* module, const TModuleFacts& m)
{
    if (IsDelayType(m))
        host.RebindModule(edit, module, TModuleRebind::DelayVoices);
    else if (IsTapeType(m))
        host.RebindModule(edit, module, TModuleRebind::TapeFile);
    else if (IsSampleType(m))
        host.RebindModule(edit, module, TModuleRebind::SampleVoices);
    else
        return false;
    return true;
}

// The level lamp's exponential scale: 60 table entries per 3.01 dB.
constexpr double kLevelLampScale = 19.93156856932;

} // namespace

IRunnerClock& SystemRunnerClock()
{
    static TSystemRunnerClock clock;
    return clock;
}

TEngineRunner::TEngineRunner(IAudioHost* host, IRunnerDevice& device, IRunnerClock& clock)
    : mpHost(host),
      mDevice(device),
      mClock(clock),
      mEditStore(std::make_unique<TEngineLists>()),
      mEdit(*mEditStore),
      mLiveEdits(mEdit, *this, clock),
      mCycleTable(new std::atomic<uint32_t>[TMainList::kCap]())
{
    for (TChannelFlags* flags : {&mInputFlags, &mOutputFlags})
        for (auto& array : *flags)
            for (auto& flag : array)
                flag.store(1, std::memory_order_relaxed);
    mMaxUsage.store(RegistryReadInt(TStr(kSettingMaxUsage), 95));
    mFrequency = std::max<int32_t>(1, mClock.CounterFrequency());
    CreateDeckStreams();
    TPerfCounterValue first, second;
    mClock.ReadCounter(first);
    mClock.ReadCounter(second);
    mCalibration = PerfDiff(first, second);
    Retime();
    // Refused, the blocks run no lists until the next tick posts them.
    if (mLiveEdits.Publish(kInPlace))
        mLiveEdits.InstallHere();
}

TEngineRunner::~TEngineRunner() { RegistryWriteInt(TStr(kSettingMaxUsage), mMaxUsage.load()); }

// ---- kernel binding ----

TAudioFkt TEngineRunner::KernelOf(const TModuleFacts& facts)
{
    return GetAudioFkt(facts, mSelectors, mpLibrary, SimdActive() != 0);
}

TAudioFkt TEngineRunner::CalcKernelOf(const TModuleFacts& facts)
{
    return qv::GetAudioCalcFkt(facts, mSelectors, mpLibrary, SimdActive() != 0);
}

TAudioFkt TEngineRunner::GetModuleAudioFkt(TSModul* module) { return KernelOf(mpHost->DescribeModule(module, mpEdit)); }

TAudioFkt TEngineRunner::GetAudioCalcFkt(TSModul* module)
{
    return CalcKernelOf(mpHost->DescribeModule(module, mpEdit));
}

// ---- the lists ----

void TEngineRunner::AddModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    if (!facts.mem)
        return;
    RemoveModule(facts.mem, false);
    mLiveEdits.MarkChanged();
    if (TAudioFkt kernel = KernelOf(facts))
        AppendToMain(module, facts, kernel);
    const TTickRoutines r = mpHost->TickRoutines(module);
    if (r.controlRate)
        mEdit.control.Append(facts.mem, r.controlRate);
    if (r.clock)
        mEdit.clock.Append(facts.mem, r.clock);
    if (r.tempo)
        mEdit.tempo.Append(facts.mem, r.tempo);
    if (r.meter)
        mEdit.meter.Append(facts.mem, r.meter);
    if (r.guard)
        mEdit.guard.Append(facts.mem, r.guard);
}

void TEngineRunner::RemoveModule(TMem* record, bool forGood)
{
    mLiveEdits.MarkChanged();
    TMainList& main = Main();
    TMem** end = main.records + main.count;
    TMem** found = std::find(main.records, end, record);
    if (found != end) {
        main.RemoveAt(int(found - main.records));
        mFullReported = false;
        if (forGood)
            RequestRebuild(0);
    }
    mEdit.control.Remove(record);
    mEdit.clock.Remove(record);
    mEdit.meter.Remove(record);
    mEdit.guard.Remove(record);
    mEdit.tempo.Remove(record);
}

void TEngineRunner::UpdateModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    TMainList& main = Main();
    mLiveEdits.MarkChanged();
    bool matched = false;
    for (int i = 0; i < main.count;) {
        if (main.records[i]->mpMod != module) {
            ++i;
            continue;
        }
        matched = true;
        TAudioFkt kernel = KernelOf(facts);
        if (!kernel) {
            main.RemoveAt(i);
            RequestRebuild(1);
            continue;
        }
        main.kernels[i] = kernel;
        main.calcKernels[i] = CalcKernelOf(facts);
        RequestRebuild(0);
        ++i;
    }
    if (matched || !facts.mem)
        return;
    if (TAudioFkt kernel = KernelOf(facts)) {
        AppendToMain(module, facts, kernel);
        RequestRebuild(0);
    }
}

// A full main list keeps its limit, but the user learns which module is not
// computed: once, after the rebuild (no message box while the engine is
// held), until the list has room again.
void TEngineRunner::AppendToMain(TSModul* module, const TModuleFacts& facts, TAudioFkt kernel)
{
    if (Main().Append(facts.mem, kernel, CalcKernelOf(facts)))
        return;
    if (mFullReported)
        return;
    mFullReported = true;
    mUnlisted = mpHost->ModuleName(module);
    if (!mDeferPublish)
        ReportUnlisted();
}

void TEngineRunner::ReportUnlisted()
{
    if (mUnlisted.IsEmpty())
        return;
    ShowMessage(TMessage(FormatStr("The engine computes at most %d modules: \"%s\" and the modules added after it "
                                   "are not computed.",
                                   TMainList::kCap, mUnlisted.CStr())),
                kBoxOk);
    mUnlisted = TStr();
}

void TEngineRunner::SetModuleFunctions(TSModul* module, TAudioFkt kernel)
{
    TMainList& main = Main();
    mLiveEdits.MarkChanged();
    for (int i = 0; i < main.count; ++i) {
        if (main.records[i]->mpMod != module)
            continue;
        main.kernels[i] = kernel;
        main.calcKernels[i] = kernel;
        RequestRebuild(0);
    }
}

void TEngineRunner::InsertModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    if (IsAudioIn(facts)) {
        SetAudioInModule(module);
        return;
    }
    if (IsAudioOut(facts)) {
        SetAudioOutModule(module);
        return;
    }
    AddModule(module);
    if (!RebindResources(*mpHost, mpEdit, module, facts) && IsTableType(facts))
        mpHost->RebindModule(mpEdit, module, TModuleRebind::Table);
}

void TEngineRunner::DetachModule(TSModul* module)
{
    if (!module)
        return;
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    if (IsAudioIn(facts)) {
        SetAudioInModule(nullptr);
    } else if (IsAudioOut(facts)) {
        SetAudioOutModule(nullptr);
        mDevice.ClearBuffers();
    } else if (facts.mem) {
        RemoveModule(facts.mem, true);
    }
}

// The Audio In and Out blocks go with the lists: the audio thread takes them
// with the next lists published, a rebuild's with its edit.
void TEngineRunner::SetAudioInModule(TSModul* module)
{
    mEdit.audioIn = module ? mpHost->DescribeModule(module, mpEdit).mem : nullptr;
    mLiveEdits.MarkChanged();
    RequestRebuild(0);
    mpHost->OnAudioInModule(module);
}

void TEngineRunner::SetAudioOutModule(TSModul* module)
{
    TMem* old = std::exchange(mEdit.audioOut, module ? mpHost->DescribeModule(module, mpEdit).mem : nullptr);
    if (!module && old && old->mpMod)
        mpHost->MarkModuleInactive(old->mpMod);
    mLiveEdits.MarkChanged();
    RequestRebuild(0);
    mpHost->OnAudioOutModule(module);
}

void TEngineRunner::ReleaseBlock(TMem* block)
{
    if (!block)
        return;
    if (mEdit.audioIn == block)
        SetAudioInModule(nullptr);
    if (mEdit.audioOut == block) {
        SetAudioOutModule(nullptr);
        mDevice.ClearBuffers();
    }
}

void TEngineRunner::RefreshModuleState(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    if (facts.IsType(types::kSelect16))
        mpHost->RebindModule(mpEdit, module, TModuleRebind::SampleVoiceRefs);
    if (RebindResources(*mpHost, mpEdit, module, facts))
        return;
    if (facts.IsType(types::kLadder) || facts.IsType(types::kLadderF)) {
        UpdateModule(module);
        return;
    }
    if (IsTableType(facts)) {
        mpHost->RebindModule(mpEdit, module, TModuleRebind::Table);
        return;
    }
    RefreshValues(module, facts);
}

// The state words that a re-initialised block of these types starts from.
void TEngineRunner::RefreshValues(TSModul*, const TModuleFacts& m)
{
    TMem* mem = m.mem;
    if (!mem || !mem->mpValues)
        return;
    auto has = [mem](int slot) { return slot < mem->mNumValues; };
    if (m.IsType(types::kSTGate)) {
        if (has(1))
            mem->Value(1, 0) = -1.0f;
    } else if (m.IsType(types::kNoise) || m.IsType(types::kRandom) || m.IsType(types::kGeiger)) {
        mem->mPosition = int32_t(kRandomSeed);
    } else if (m.IsType(types::kEventMult2) || m.IsType(types::kEventMult3) || m.IsType(types::kEventMult4)) {
        if (has(4))
            mem->FillSlots(1, 4, 1.0f);
    } else if (m.IsType(types::kLevelLamp)) {
        if (has(3)) {
            mem->FillSlots(2, 1, PitchLookup(mem->mMin, kLevelLampScale, kPitchCentre));
            mem->FillSlots(3, 1, PitchLookup(mem->mMax, kLevelLampScale, kPitchCentre));
        }
    } else if (m.IsType(types::kSpread)) {
        if (has(1))
            for (int v = 0; v < mem->mNumVoices; ++v)
                mem->Value(1, v) = float(mem->IsPoly() ? v : 0);
    } else if (IsAudioOut(m) && EngineSampleRate() < 1.0f) {
        // No driver has a default signal: the channel words become empty.
        for (int i = 0; i < mDevice.GetOutputChannelCount(); ++i)
            for (int slot = 3 * i + 1; slot <= 3 * i + 3 && has(slot); ++slot)
                mem->mpValues[slot] = 0.0f;
    }
}

bool TEngineRunner::CanInstallHere()
{
    return !IsProcessing() || mpHost->IsAudioStopped() || !mDevice.ClocksTheEngine();
}

double TEngineRunner::BlockSeconds() { return BlockFrames() / std::max(1.0f, EngineSampleRate()); }

bool TEngineRunner::HoldEngine() { return mLiveEdits.Hold(); }

void TEngineRunner::ReleaseEngine() { mLiveEdits.Release(); }

// ---- rebuilds ----

int TEngineRunner::RequestRebuild(int wait)
{
    if (mDeferPublish)
        return 0;
    // Lists refused go at the next tick, as lists not taken in time go at
    // the block's next start: neither was taken now.
    if (!mLiveEdits.Publish(kInPlace))
        return wait ? 1 : 0;
    mLiveEdits.Request();
    if (!wait)
        return 0;
    if (CanInstallHere()) {
        mLiveEdits.InstallHere();
        return mpHost->IsAudioStopped() ? 1 : 0;
    }
    return mLiveEdits.AwaitInstalled(kInPlace) ? 0 : 1;
}

void TEngineRunner::RebuildAudioLoop()
{
    if (!mLiveEdits.Publish(kInPlace))
        return;   // posted at the next tick
    if (CanInstallHere())
        mLiveEdits.InstallHere();
    else
        mLiveEdits.Request();
}

void TEngineRunner::PublishRefusedLists()
{
    if (mDeferPublish || !mLiveEdits.IsRefused())
        return;
    // The user was told as they were refused: a tick that runs short again
    // tells nothing more, and tries again at the next.
    const TOneShortageMessage quiet(TShortageTold::Never);
    if (mLiveEdits.PublishRefused() && CanInstallHere())
        mLiveEdits.InstallHere();
}

namespace {

// Runs a step of a rebuild. Memory that runs short in it, where an
// allocation raises (a container, a new object, a string), fails the
// rebuild's edit as an allocation that answers null does: beside the running
// engine the edit is dropped whole; in place the user is told and the next
// rebuild binds again what this one left. UI thread.
template <typename F> void RunShortOfMemorySafe(TEngineEdit* edit, F&& step)
{
    try {
        step();
    } catch (const std::bad_alloc&) {
        ReportEngineShortage(edit);
    } catch (const TError&) {
        // A string that could not be made raises this, after asking for the message.
        ReportEngineShortage(edit);
    }
}

} // namespace

// UI thread. While no block can run the passes work in place; while blocks
// run they work beside the engine and the audio thread installs their edit
// with the lists. The lists are generated once, at the end. However many
// allocations of it fail, the user is told once, after it.
int TEngineRunner::RebuildLists(TSModul* root)
{
    if (!mpHost->TakeRebuildRoot(root))
        return 0;
    TOneShortageMessage shortage;
    bool installed = false;
    if (CanInstallHere()) {
        RunRebuild(kInPlace, root);
        installed = mLiveEdits.Publish(kInPlace);
        if (installed)
            mLiveEdits.InstallHere();
    } else {
        installed = RebuildBeside(root);
    }
    // What the old lists held goes only once they no longer run: after a
    // rebuild dropped or refused, the next one finishes it.
    if (installed)
        RunShortOfMemorySafe(kInPlace, [this] { FinishRebuild(); });
    shortage.ShowHeld();
    return 1;
}

bool TEngineRunner::RebuildListsWhole(TSModul* root)
{
    if (!mpHost->TakeRebuildRoot(root))
        return false;
    TOneShortageMessage shortage;
    const bool installed = mLiveEdits.RecordBeside([this, root](TEngineEdit& edit) {
        mEdit.Empty();
        RunRebuild(&edit, root);
    });
    if (installed)
        RunShortOfMemorySafe(kInPlace, [this] { FinishRebuild(); });
    shortage.ShowHeld();
    return installed;
}

void TEngineRunner::RunRebuild(TEngineEdit* edit, TSModul* root)
{
    mDeferPublish = true;
    mpEdit = edit;
    RunShortOfMemorySafe(edit, [this, edit, root] {
        mpHost->RunRebuildPasses(edit);
        mpHost->DeleteHandledLinks(true);
        if (root)
            mpHost->ApplyMemoryExchanges(edit, root);
        mPeriodFrames.store(0, std::memory_order_relaxed);
        mpHost->FinishMemoryExchanges(edit, root);
    });
    mpEdit = kInPlace;
    mDeferPublish = false;
}

// The passes record an edit beside the running engine (engine/live/liveedits.h).
bool TEngineRunner::RebuildBeside(TSModul* root)
{
    return mLiveEdits.RecordBeside([this, root](TEngineEdit& edit) { RunRebuild(&edit, root); });
}

bool TEngineRunner::InstallLists()
{
    if (mDeferPublish)
        return true;
    if (mLiveEdits.IsChanged() && !mLiveEdits.Publish(kInPlace))
        return false;
    if (!mLiveEdits.IsPending())
        return true;   // the running lists are the latest
    if (!CanInstallHere())
        return mLiveEdits.AwaitInstalled(kInPlace);
    mLiveEdits.InstallHere();
    return true;
}

void TEngineRunner::FinishRebuild()
{
    ReportUnlisted();
    CollectCpuLoad();
    mpHost->RemoveUnusedSpreaders();
    mpHost->DeleteHandledLinks(false);
}

void TEngineRunner::TakeOverState(TEngineRunner& source)
{
    mEdit = source.mEdit;
    mModuleMeasuring.store(source.mModuleMeasuring.load());
    mMeasuringBeforeMute.store(source.mMeasuringBeforeMute.load());
    mMuted.store(source.mMuted.load());
    mPeriodFrames.store(source.mPeriodFrames.load());
    mPeriodCycles.store(source.mPeriodCycles.load());
    mMaxUsage.store(source.mMaxUsage.load());
    mCalibration = source.mCalibration;
    for (int i = 0; i < TMainList::kCap; ++i)
        mCycleTable[i].store(source.mCycleTable[i].load());
    mFrameIndex.store(source.mFrameIndex.load());
    mControlRate = source.mControlRate;
    mSamplesPerTick.store(source.SamplesPerControlTick());
    mControlCountdown = source.mControlCountdown;
    TakeOverClock(source);
    // Both drivers are stopped: the lists run at once, or from the next tick
    // when they were refused.
    if (mLiveEdits.Publish(kInPlace))
        mLiveEdits.InstallHere();
}

} // namespace qv

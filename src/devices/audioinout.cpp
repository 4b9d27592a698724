// The engine lists, the rebuild handshake and the module bookkeeping of the
// driver base.
#include "devices/audioinout.h"

#include "base/channelbuffer.h"
#include "base/message.h"
#include "base/settings.h"
#include "base/simd.h"
#include "engine/audioloop.h"
#include "engine/kernels.h"
#include "engine/tables.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace qv {
namespace {

IAudioInOut* gCurrentDriver = nullptr;

class TSystemRunnerClock : public IRunnerClock {
public:
    void SleepMs(int milliseconds) override { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
    void ReadCounter(TPerfCounterValue& value) override { PerfCounter(value); }
    int32_t CounterFrequency() override { return PerfFrequency(); }
};

bool IsAny(int number, std::initializer_list<int> numbers)
{
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

// Category-0 types whose resources InsertModule and RefreshModuleState re-bind.
bool IsDelayType(const TModuleFacts& m) { return m.category == 0 && IsAny(m.number, {79, 166, 169, 120, 165, 223}); }
bool IsTapeType(const TModuleFacts& m) { return m.category == 0 && IsAny(m.number, {80, 81}); }
bool IsSampleType(const TModuleFacts& m)
{
    return m.category == 0 && IsAny(m.number, {170, 130, 131, 135, 136, 217, 173, 174});
}
bool IsTableType(const TModuleFacts& m) { return m.IsType(0, 215) || m.IsType(0, 216); }
bool IsAudioIn(const TModuleFacts& m) { return m.IsType(0, 113); }
bool IsAudioOut(const TModuleFacts& m) { return m.IsType(0, 114); }

// Re-binds the resources of delay, tape and sample modules; false for other types.
bool RebindResources(IAudioHost& host, TSModul* module, const TModuleFacts& m)
{
    if (IsDelayType(m))
        host.RebindModule(module, TModuleRebind::DelayVoices);
    else if (IsTapeType(m))
        host.RebindModule(module, TModuleRebind::TapeFile);
    else if (IsSampleType(m))
        host.RebindModule(module, TModuleRebind::SampleVoices);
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

template <typename TRoutine, int kCapacity> bool TTickList<TRoutine, kCapacity>::Append(TMem* record, TRoutine routine)
{
    if (count >= kCapacity)
        return false;
    records[count] = record;
    routines[count] = routine;
    ++count;
    return true;
}

template <typename TRoutine, int kCapacity> bool TTickList<TRoutine, kCapacity>::Remove(const TMem* record)
{
    TMem** end = records + count;
    TMem** found = std::find(records, end, record);
    if (found == end)
        return false;
    const int i = int(found - records);
    std::copy(records + i + 1, end, records + i);
    std::copy(routines + i + 1, routines + count, routines + i);
    --count;
    return true;
}

template struct TTickList<TAudioFkt, 200>;
template struct TTickList<TEventFkt, 200>;
template struct TTickList<TAudioFkt, 400>;
template struct TTickList<TTransportFkt, 128>;

bool TMainList::Append(TMem* record, TAudioFkt kernel, TAudioFkt calc)
{
    if (count >= kCap)
        return false;
    records[count] = record;
    kernels[count] = kernel;
    calcKernels[count] = calc;
    ++count;
    return true;
}

void TMainList::RemoveAt(int i)
{
    std::copy(records + i + 1, records + count, records + i);
    std::copy(kernels + i + 1, kernels + count, kernels + i);
    std::copy(calcKernels + i + 1, calcKernels + count, calcKernels + i);
    --count;
}

TAudioInOut::TSnapshot::~TSnapshot() = default;

TAudioInOut::TAudioInOut(IAudioHost* host, int kind, IRunnerClock& clock)
    : mpHost(host),
      mClock(clock),
      mKind(kind),
      mEditStore(std::make_unique<TEngineLists>()),
      mEdit(*mEditStore),
      mCycleTable(new std::atomic<uint32_t>[TMainList::kCap]())
{
    for (TChannelFlags* flags : {&mInputFlags, &mOutputFlags})
        for (auto& array : *flags)
            for (auto& flag : array)
                flag.store(1, std::memory_order_relaxed);
    mMaxUsage.store(RegistryReadInt(TStr(kSettingMaxUsage), 95));
    mFrequency = std::max<int32_t>(1, mClock.CounterFrequency());
    TPerfCounterValue first, second;
    mClock.ReadCounter(first);
    mClock.ReadCounter(second);
    mCalibration = PerfDiff(first, second);
    Retime();
    Publish();
    InstallHere();
    MakeCurrent();
}

TAudioInOut::~TAudioInOut()
{
    if (mpHost)
        Unsubscribe(mpHost->RateFactor());
    if (*AudioKindName(mKind))
        RegistryWriteStr(TStr(kSettingAudioPort), MakeStr(AudioKindName(mKind)));
    RegistryWriteInt(TStr(kSettingMaxUsage), mMaxUsage.load());
    CollectRetired();
    delete mPending.exchange(nullptr);
    delete mLive.exchange(nullptr);
    if (gCurrentDriver == this)
        gCurrentDriver = nullptr;
}

void TAudioInOut::MakeCurrent() { gCurrentDriver = this; }

IAudioInOut* GetCurrentAudioInOut() { return gCurrentDriver; }

// ---- kernel binding ----

TAudioFkt TAudioInOut::KernelOf(const TModuleFacts& facts)
{
    return GetAudioFkt(facts, mSelectors, mpLibrary, SimdActive() != 0);
}

TAudioFkt TAudioInOut::CalcKernelOf(const TModuleFacts& facts)
{
    return qv::GetAudioCalcFkt(facts, mSelectors, mpLibrary, SimdActive() != 0);
}

TAudioFkt TAudioInOut::GetModuleAudioFkt(TSModul* module) { return KernelOf(mpHost->DescribeModule(module)); }

TAudioFkt TAudioInOut::GetAudioCalcFkt(TSModul* module) { return CalcKernelOf(mpHost->DescribeModule(module)); }

// ---- the lists ----

void TAudioInOut::AddModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module);
    if (!facts.mem)
        return;
    RemoveModule(facts.mem, 0);
    if (TAudioFkt kernel = KernelOf(facts))
        Main().Append(facts.mem, kernel, CalcKernelOf(facts));
    const TTickRoutines r = mpHost->TickRoutines(module);
    if (r.controlRate)
        mEdit.control.Append(facts.mem, r.controlRate);
    if (r.clock)
        mEdit.clock.Append(facts.mem, r.clock);
    if (r.tempo)
        mEdit.tempo.Append(facts.mem, r.tempo);
    if (r.meter)
        mEdit.meter.Append(facts.mem, r.meter);
}

void TAudioInOut::RemoveModule(TMem* record, int request)
{
    TMainList& main = Main();
    TMem** end = main.records + main.count;
    TMem** found = std::find(main.records, end, record);
    if (found != end) {
        main.RemoveAt(int(found - main.records));
        if (request)
            RequestRebuild(0);
    }
    mEdit.control.Remove(record);
    mEdit.clock.Remove(record);
    mEdit.meter.Remove(record);
    mEdit.tempo.Remove(record);
}

void TAudioInOut::UpdateModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module);
    TMainList& main = Main();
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
        main.Append(facts.mem, kernel, CalcKernelOf(facts));
        RequestRebuild(0);
    }
}

int TAudioInOut::SetModuleFunctions(TSModul* module, TAudioFkt kernel)
{
    TMainList& main = Main();
    for (int i = 0; i < main.count; ++i) {
        if (main.records[i]->mpMod != module)
            continue;
        main.kernels[i] = kernel;
        main.calcKernels[i] = kernel;
        RequestRebuild(0);
    }
    return main.count;
}

void TAudioInOut::InsertModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module);
    if (IsAudioIn(facts)) {
        SetAudioInModule(module);
        return;
    }
    if (IsAudioOut(facts)) {
        SetAudioOutModule(module);
        return;
    }
    AddModule(module);
    if (!RebindResources(*mpHost, module, facts) && IsTableType(facts))
        mpHost->RebindModule(module, TModuleRebind::Table);
}

void TAudioInOut::DetachModule(TSModul* module)
{
    if (!module)
        return;
    const TModuleFacts facts = mpHost->DescribeModule(module);
    if (IsAudioIn(facts)) {
        SetAudioInModule(nullptr);
    } else if (IsAudioOut(facts)) {
        SetAudioOutModule(nullptr);
        ClearBuffers();
    } else if (facts.mem) {
        RemoveModule(facts.mem, 1);
    }
}

void TAudioInOut::SetAudioInModule(TSModul* module)
{
    mAudioIn.store(module ? mpHost->DescribeModule(module).mem : nullptr, std::memory_order_release);
    mpHost->OnAudioInModule(module);
}

void TAudioInOut::SetAudioOutModule(TSModul* module)
{
    if (module) {
        mAudioOut.store(mpHost->DescribeModule(module).mem, std::memory_order_release);
    } else if (TMem* old = mAudioOut.exchange(nullptr, std::memory_order_acq_rel)) {
        if (old->mpMod)
            mpHost->MarkModuleInactive(old->mpMod);
    }
    mpHost->OnAudioOutModule(module);
}

void TAudioInOut::RefreshModuleState(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module);
    if (facts.IsType(0, 197))
        mpHost->RebindModule(module, TModuleRebind::SampleVoiceRefs);
    if (RebindResources(*mpHost, module, facts))
        return;
    if (facts.IsType(0, 210) || facts.IsType(0, 219)) {
        UpdateModule(module);
        return;
    }
    if (IsTableType(facts)) {
        mpHost->RebindModule(module, TModuleRebind::Table);
        return;
    }
    RefreshValues(module, facts);
}

// The state words that a re-initialised block of these types starts from.
void TAudioInOut::RefreshValues(TSModul*, const TModuleFacts& m)
{
    TMem* mem = m.mem;
    if (!mem || !mem->mpValues)
        return;
    auto has = [mem](int slot) { return slot < mem->mNumValues; };
    if (m.IsType(1, 3)) {
        if (has(1))
            mem->Value(1, 0) = -1.0f;
    } else if (m.IsType(0, 24) || m.IsType(0, 25) || m.IsType(0, 207)) {
        mem->mPosition = int32_t(kRandomSeed);
    } else if (m.IsType(0, 14) || m.IsType(0, 12) || m.IsType(0, 102)) {
        if (has(4))
            mem->FillSlots(1, 4, 1.0f);
    } else if (m.IsType(0, 199)) {
        if (has(3)) {
            mem->FillSlots(2, 1, PitchLookup(mem->mMin, kLevelLampScale, kPitchCentre));
            mem->FillSlots(3, 1, PitchLookup(mem->mMax, kLevelLampScale, kPitchCentre));
        }
    } else if (m.IsType(1, 24)) {
        if (has(1))
            for (int v = 0; v < mem->mNumVoices; ++v)
                mem->Value(1, v) = float(mem->IsPoly() ? v : 0);
    } else if (IsAudioOut(m) && EngineSampleRate() < 1.0f) {
        // No driver has a default signal: the channel words become empty.
        for (int i = 0; i < GetOutputChannelCount(); ++i)
            for (int slot = 3 * i + 1; slot <= 3 * i + 3 && has(slot); ++slot)
                mem->mpValues[slot] = 0.0f;
    }
}

// ---- publication ----

void TAudioInOut::Publish()
{
    CollectRetired();
    TSnapshot* snapshot = NewObject<TSnapshot>();
    if (!snapshot)
        return;
    snapshot->lists = mEdit;
    snapshot->loop = NewAudioLoop(mEdit.main.count, mEdit.main.kernels, mEdit.main.records);
    delete mPending.exchange(snapshot, std::memory_order_acq_rel);   // one never taken
}

void TAudioInOut::CollectRetired()
{
    for (auto& slot : mRetired)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

bool TAudioInOut::CanInstallHere() { return !IsProcessing() || mpHost->IsAudioStopped(); }

void TAudioInOut::InstallHere()
{
    if (TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel))
        delete mLive.exchange(snapshot, std::memory_order_acq_rel);
}

// Audio thread, start of a block: the published lists become the running ones.
void TAudioInOut::TakePendingRebuild()
{
    if (!mRequest.load(std::memory_order_acquire))
        return;
    // A retire slot frees up only on the UI thread, so one found free stays
    // free; without one the lists wait for the next block.
    auto slot = std::find_if(std::begin(mRetired), std::end(mRetired),
                             [](const auto& s) { return s.load(std::memory_order_acquire) == nullptr; });
    if (slot == std::end(mRetired))
        return;
    if (TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel))
        slot->store(mLive.exchange(snapshot, std::memory_order_acq_rel), std::memory_order_release);
    mRequest.store(0, std::memory_order_release);
}

// Audio thread, start of a block, after the lists: while the UI thread holds
// the engine, the block computes nothing and delivers no events.
bool TAudioInOut::HeldByUiThread()
{
    const bool held = mHoldRequest.load(std::memory_order_acquire) != 0;
    mHoldAck.store(held ? 1 : 0, std::memory_order_release);
    return held;
}

// UI thread: true once the audio thread idles at a block boundary (at once
// while no block can run); false when it did not answer in time.
bool TAudioInOut::HoldEngine()
{
    mHoldRequest.store(1, std::memory_order_release);
    if (CanInstallHere())
        return true;
    for (int i = 0; i < 99 && !mHoldAck.load(std::memory_order_acquire); ++i)
        mClock.SleepMs(10);
    return mHoldAck.load(std::memory_order_acquire) != 0;
}

void TAudioInOut::ReleaseEngine() { mHoldRequest.store(0, std::memory_order_release); }

int TAudioInOut::RequestRebuild(int wait)
{
    if (mDeferPublish.load(std::memory_order_relaxed))
        return 0;   // the rebuild that defers installs the lists at its end
    Publish();
    mRequest.store(1, std::memory_order_release);
    if (!wait)
        return 0;
    if (CanInstallHere()) {
        InstallHere();
        mRequest.store(0, std::memory_order_release);
        return mpHost->IsAudioStopped() ? 1 : 0;
    }
    for (int i = 0; i < 99 && mRequest.load(std::memory_order_acquire); ++i)
        mClock.SleepMs(10);
    return mRequest.load(std::memory_order_acquire);
}

void TAudioInOut::RebuildAudioLoop()
{
    Publish();
    if (CanInstallHere())
        InstallHere();
    else
        mRequest.store(1, std::memory_order_release);
}

// UI thread. The model's passes rebind inputs and fan-outs in place, so they
// run while no kernel does: with processing stopped, or with the engine held
// (the audio thread keeps its blocks but computes nothing). A stalled audio
// thread is stopped for the time instead.
int TAudioInOut::RebuildLists(TSModul* root)
{
    if (!mpHost->TakeRebuildRoot(root))
        return 0;
    const bool stopHere = !HoldEngine();
    if (stopHere)
        StopProcessing();
    mDeferPublish.store(1, std::memory_order_relaxed);
    mpHost->RunRebuildPasses();
    mpHost->DeleteHandledLinks(true);
    if (root)
        mpHost->ApplyMemoryExchanges(root);
    mDeferPublish.store(0, std::memory_order_relaxed);
    mPeriodFrames.store(0, std::memory_order_relaxed);
    mpHost->FinishMemoryExchanges(root);
    InstallLists();
    ReleaseEngine();
    if (stopHere)
        StartProcessing();
    FinishRebuild();
    return 1;
}

void TAudioInOut::InstallLists()
{
    Publish();
    if (CanInstallHere()) {
        InstallHere();
        return;
    }
    mRequest.store(1, std::memory_order_release);
    for (int i = 0; i < 99 && mRequest.load(std::memory_order_acquire); ++i)
        mClock.SleepMs(10);
    if (!mRequest.load(std::memory_order_acquire))
        return;
    // The audio thread stalls: install between a stop and a start.
    StopProcessing();
    if (mRequest.load(std::memory_order_acquire)) {
        InstallHere();
        mRequest.store(0, std::memory_order_release);
    }
    StartProcessing();
}

void TAudioInOut::FinishRebuild()
{
    CollectCpuLoad();
    mpHost->RemoveUnusedSpreaders();
    mpHost->DeleteHandledLinks(false);
}

void TAudioInOut::TakeOverState(TAudioInOut& source)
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
    mAudioIn.store(source.mAudioIn.load());
    mAudioOut.store(source.mAudioOut.load());
    mpListener = source.mpListener;
    TakeOverClock(source);
    // Both drivers are stopped: the lists run at once.
    Publish();
    InstallHere();
    mRequest.store(0, std::memory_order_release);
    MakeCurrent();
}

void TransferAudioEngineState(IAudioInOut* a, IAudioInOut* b)
{
    auto* from = dynamic_cast<TAudioInOut*>(a);
    auto* to = dynamic_cast<TAudioInOut*>(b);
    if (from && to)
        to->TakeOverState(*from);
}

} // namespace qv

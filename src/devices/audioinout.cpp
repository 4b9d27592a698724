// The engine lists, the rebuild handshake and the module bookkeeping of the
// driver base.
#include "devices/audioinout.h"

#include "base/filename.h"

#include "base/channelbuffer.h"
#include "base/message.h"
#include "base/settings.h"
#include "base/simd.h"
#include "engine/audioloop.h"
#include "engine/kernels.h"
#include "engine/tables.h"
#include "model/modules/engineedit.h"

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>
#include <utility>

namespace qv {
namespace {

IAudioInOut* gCurrentDriver = nullptr;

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

// How long the UI thread waits for the audio thread to answer a hold.
constexpr int kHoldAnswerMs = 1000;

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
template struct TTickList<TAudioFkt, TMainList::kCap>;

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
      mListsBefore(std::make_unique<TEngineLists>()),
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
    Publish(kInPlace);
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

TAudioFkt TAudioInOut::GetModuleAudioFkt(TSModul* module) { return KernelOf(mpHost->DescribeModule(module, mpEdit)); }

TAudioFkt TAudioInOut::GetAudioCalcFkt(TSModul* module) { return CalcKernelOf(mpHost->DescribeModule(module, mpEdit)); }

// ---- the lists ----

void TAudioInOut::AddModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    if (!facts.mem)
        return;
    RemoveModule(facts.mem, false);
    mListsChanged = true;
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

void TAudioInOut::RemoveModule(TMem* record, bool forGood)
{
    mListsChanged = true;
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

void TAudioInOut::UpdateModule(TSModul* module)
{
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    TMainList& main = Main();
    mListsChanged = true;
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
void TAudioInOut::AppendToMain(TSModul* module, const TModuleFacts& facts, TAudioFkt kernel)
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

void TAudioInOut::ReportUnlisted()
{
    if (mUnlisted.IsEmpty())
        return;
    ShowMessage(TMessage(FormatStr("The engine computes at most %d modules: \"%s\" and the modules added after it "
                                   "are not computed.",
                                   TMainList::kCap, mUnlisted.CStr())),
                kBoxOk);
    mUnlisted = TStr();
}

void TAudioInOut::SetModuleFunctions(TSModul* module, TAudioFkt kernel)
{
    TMainList& main = Main();
    mListsChanged = true;
    for (int i = 0; i < main.count; ++i) {
        if (main.records[i]->mpMod != module)
            continue;
        main.kernels[i] = kernel;
        main.calcKernels[i] = kernel;
        RequestRebuild(0);
    }
}

void TAudioInOut::InsertModule(TSModul* module)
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

void TAudioInOut::DetachModule(TSModul* module)
{
    if (!module)
        return;
    const TModuleFacts facts = mpHost->DescribeModule(module, mpEdit);
    if (IsAudioIn(facts)) {
        SetAudioInModule(nullptr);
    } else if (IsAudioOut(facts)) {
        SetAudioOutModule(nullptr);
        ClearBuffers();
    } else if (facts.mem) {
        RemoveModule(facts.mem, true);
    }
}

// The Audio In and Out blocks go with the lists: the audio thread takes them
// with the next lists published, a rebuild's with its edit.
void TAudioInOut::SetAudioInModule(TSModul* module)
{
    mEdit.audioIn = module ? mpHost->DescribeModule(module, mpEdit).mem : nullptr;
    mListsChanged = true;
    RequestRebuild(0);
    mpHost->OnAudioInModule(module);
}

void TAudioInOut::SetAudioOutModule(TSModul* module)
{
    TMem* old = std::exchange(mEdit.audioOut, module ? mpHost->DescribeModule(module, mpEdit).mem : nullptr);
    if (!module && old && old->mpMod)
        mpHost->MarkModuleInactive(old->mpMod);
    mListsChanged = true;
    RequestRebuild(0);
    mpHost->OnAudioOutModule(module);
}

void TAudioInOut::ReleaseBlock(TMem* block)
{
    if (!block)
        return;
    if (mEdit.audioIn == block)
        SetAudioInModule(nullptr);
    if (mEdit.audioOut == block) {
        SetAudioOutModule(nullptr);
        ClearBuffers();
    }
}

void TAudioInOut::RefreshModuleState(TSModul* module)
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
void TAudioInOut::RefreshValues(TSModul*, const TModuleFacts& m)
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
        for (int i = 0; i < GetOutputChannelCount(); ++i)
            for (int slot = 3 * i + 1; slot <= 3 * i + 3 && has(slot); ++slot)
                mem->mpValues[slot] = 0.0f;
    }
}

// ---- publication ----

// Lists whose call sequence cannot be made are published without one (the
// blocks then compute no module), except with an edit, which is dropped
// instead.
bool TAudioInOut::Publish(TEngineEdit* edit)
{
    CollectRetired();
    mListsChanged = false;
    TSnapshot* snapshot = EngineAllocationRefused() ? nullptr : new (std::nothrow) TSnapshot;
    if (!snapshot) {
        ReportEngineShortage(edit);
        return false;
    }
    snapshot->lists = mEdit;
    snapshot->loop = NewAudioLoop(edit, mEdit.main.count, mEdit.main.kernels, mEdit.main.records);
    if (edit && !snapshot->loop) {
        delete snapshot;
        return false;
    }
    snapshot->edit = edit;
    delete mPending.exchange(snapshot, std::memory_order_acq_rel);   // one never taken
    return true;
}

void TAudioInOut::CollectRetired()
{
    for (auto& slot : mRetired)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

bool TAudioInOut::CanInstallHere() { return !IsProcessing() || mpHost->IsAudioStopped() || !ClocksTheEngine(); }

// UI thread, while no block runs.
void TAudioInOut::InstallHere()
{
    if (TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel)) {
        InstallEdit(*snapshot);
        delete mLive.exchange(snapshot, std::memory_order_acq_rel);
    }
    mRequest.store(0, std::memory_order_release);
}

// The thread that is about to run the snapshot, before it does: the changes
// of the rebuild that made it go into the blocks. Never allocates or frees.
void TAudioInOut::InstallEdit(TSnapshot& snapshot)
{
    if (snapshot.edit)
        snapshot.edit->Install();
    snapshot.edit = nullptr;
}

// Audio thread, start of a block: lists posted without a wait become the
// running ones.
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
    // Cleared before the lists are taken: lists posted after this are taken
    // now, or asked for again.
    mRequest.store(0, std::memory_order_release);
    TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel);
    if (snapshot) {
        InstallEdit(*snapshot);
        slot->store(mLive.exchange(snapshot, std::memory_order_acq_rel), std::memory_order_release);
        mListsTaken.Post();
    }
}

// ---- the hold ----

bool TAudioInOut::HoldEngine()
{
    if (CanInstallHere())
        return true;
    using namespace std::chrono;
    mHold.store(kHoldAsked, std::memory_order_seq_cst);
    const auto until = steady_clock::now() + milliseconds(kHoldAnswerMs);
    while (!HoldGranted()) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0 || !mClock.AwaitAudio(mHoldAnswered, int(left)))
            break;
    }
    int asked = kHoldAsked;
    return !mHold.compare_exchange_strong(asked, kHoldFree, std::memory_order_seq_cst);   // granted after all
}

// UI thread: an asked hold is granted here while no block runs. The in-block
// flag is raised before the audio thread looks at the hold, and the hold
// before this looks at the flag, so a block that starts now sees the hold.
bool TAudioInOut::HoldGranted()
{
    int asked = kHoldAsked;
    if (!mInBlock.load(std::memory_order_seq_cst))
        mHold.compare_exchange_strong(asked, kHoldGranted, std::memory_order_seq_cst);
    return mHold.load(std::memory_order_acquire) == kHoldGranted;
}

void TAudioInOut::ReleaseEngine() { mHold.store(kHoldFree, std::memory_order_release); }

// Audio thread, start of a block: grants an asked hold and waits, up to one
// block period, for its end. A hold released and asked again between two
// looks is granted too: the UI thread cannot grant it while the block has
// begun, so leaving it asked would idle the block for nothing. False when
// the block must compute nothing.
bool TAudioInOut::PassHold()
{
    const double periodTicks = double(mBlockFrames) * mFrequency / std::max(1.0f, EngineSampleRate());
    TPerfCounterValue start, now;
    mClock.ReadCounter(start);
    if (mHold.load(std::memory_order_seq_cst) != kHoldFree)
        mBlocksThatWaited.fetch_add(1, std::memory_order_relaxed);
    for (int state = mHold.load(std::memory_order_seq_cst); state != kHoldFree;
         state = mHold.load(std::memory_order_seq_cst)) {
        if (state == kHoldAsked && mHold.compare_exchange_strong(state, kHoldGranted, std::memory_order_seq_cst))
            mHoldAnswered.Post();
        mClock.ReadCounter(now);
        if (mHoldOverran || PerfDiff(start, now) > periodTicks) {
            mHoldOverran = true;
            return false;
        }
        _mm_pause();
    }
    mHoldOverran = false;
    return true;
}

// Audio thread, after a block: a hold asked meanwhile is granted before the
// next one starts.
void TAudioInOut::GrantAskedHold()
{
    int asked = kHoldAsked;
    if (mHold.compare_exchange_strong(asked, kHoldGranted, std::memory_order_seq_cst))
        mHoldAnswered.Post();
}

// ---- rebuilds ----

int TAudioInOut::RequestRebuild(int wait)
{
    if (mDeferPublish)
        return 0;
    Publish(kInPlace);
    mRequest.store(1, std::memory_order_release);
    if (!wait)
        return 0;
    if (CanInstallHere()) {
        InstallHere();
        return mpHost->IsAudioStopped() ? 1 : 0;
    }
    AwaitInstalled(nullptr);
    return 0;
}

void TAudioInOut::RebuildAudioLoop()
{
    Publish(kInPlace);
    if (CanInstallHere())
        InstallHere();
    else
        mRequest.store(1, std::memory_order_release);
}

// UI thread. While no block can run the passes work in place; while blocks
// run they work beside the engine and the audio thread installs their edit
// with the lists. The lists are generated once, at the end.
int TAudioInOut::RebuildLists(TSModul* root)
{
    if (!mpHost->TakeRebuildRoot(root))
        return 0;
    if (CanInstallHere()) {
        RunRebuild(kInPlace, root);
        Publish(kInPlace);
        InstallHere();
    } else {
        RebuildBeside(root);
    }
    FinishRebuild();
    return 1;
}

void TAudioInOut::RunRebuild(TEngineEdit* edit, TSModul* root)
{
    mDeferPublish = true;
    mpEdit = edit;
    mpHost->RunRebuildPasses(edit);
    mpHost->DeleteHandledLinks(true);
    if (root)
        mpHost->ApplyMemoryExchanges(edit, root);
    mPeriodFrames.store(0, std::memory_order_relaxed);
    mpHost->FinishMemoryExchanges(edit, root);
    mpEdit = kInPlace;
    mDeferPublish = false;
}

// The passes record an edit while the audio thread keeps computing blocks
// from the running lists; the audio thread installs it with the new lists at
// the start of its next block, and the UI thread waits for that (never the
// other way round) before it frees what the edit replaced. An edit that ran
// short of memory is dropped whole: the lists the audio thread runs stay, the
// edit lists return to them, and the user is told once.
void TAudioInOut::RebuildBeside(TSModul* root)
{
    TEngineEdit edit;
    *mListsBefore = mEdit;
    RunRebuild(&edit, root);
    // The lists carry the edit, and their call sequence is generated from
    // the blocks as the edit leaves them.
    const bool published = !edit.Failed() && Publish(&edit);
    if (published) {
        AwaitInstalled(&edit);
        edit.Retire();
        return;
    }
    mEdit = *mListsBefore;
    edit.Drop();
    ShowOutOfMemory();
}

// UI thread: the published lists (with the edit they carry, if any) go in
// at the audio thread's next block, and the UI thread waits until they have:
// from then on nothing the old lists or the edit replaced is in use. An
// audio thread that runs no blocks (a host that stopped calling, a device
// that stalls before its first) is not waited for long: when no block has
// started for a few periods, the UI thread installs the lists itself under
// the hold, which a block starting meanwhile would wait for. One that runs
// blocks but does not take the lists in time is stopped for the
// installation.
void TAudioInOut::AwaitInstalled(const TEngineEdit* edit)
{
    using namespace std::chrono;
    auto installed = [this, edit] {
        return edit ? edit->IsInstalled() : !mPending.load(std::memory_order_acquire);
    };
    mRequest.store(1, std::memory_order_release);
    const auto start = steady_clock::now();
    const auto until = start + milliseconds(kHoldAnswerMs);
    const auto idleAfter = start + milliseconds(4 + int(4000.0 * mBlockFrames / std::max(1.0f, EngineSampleRate())));
    const uint32_t blocks = mBlocksStarted.load(std::memory_order_acquire);
    bool idle = false;
    auto alive = [this, blocks] { return IsInBlock() || mBlocksStarted.load(std::memory_order_acquire) != blocks; };
    while (!installed()) {
        const bool runs = alive();
        const auto end = runs ? until : std::min(idleAfter, until);
        const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left > 0 && mClock.AwaitAudio(mListsTaken, int(left)))
            continue;
        // The wait ran to its end.
        idle = !runs && !alive();
        if (idle || end == until)
            break;
    }
    if (installed())
        return;
    if (TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel)) {
        const bool held = idle && HoldEngine();
        if (!held)
            StopProcessing();
        mPending.store(snapshot, std::memory_order_release);
        InstallHere();
        if (held)
            ReleaseEngine();
        else
            StartProcessing();
        return;
    }
    // The audio thread took the lists meanwhile and is installing them.
    while (!installed())
        std::this_thread::yield();
}

void TAudioInOut::InstallLists()
{
    if (mDeferPublish)
        return;
    if (mListsChanged)
        Publish(kInPlace);
    if (!mPending.load(std::memory_order_acquire))
        return;   // the running lists are the latest
    if (CanInstallHere())
        InstallHere();
    else
        AwaitInstalled(nullptr);
}

void TAudioInOut::FinishRebuild()
{
    ReportUnlisted();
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
    mpListener = source.mpListener;
    TakeOverClock(source);
    // Both drivers are stopped: the lists run at once.
    Publish(kInPlace);
    InstallHere();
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

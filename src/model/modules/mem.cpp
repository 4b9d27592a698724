/*
 * Manages the storage behind engine blocks: zeroed pool or heap memory, per-voice value slots,
 * input pointers and event fan-outs. A block is allocated, given its counts by Init, then given
 * arrays by AllocateVoiceData; FreeAll releases what it owns and Free the block itself. To change
 * the voice count, CloneForVoices builds a second block and ExchangeVoiceData copies the state
 * over and swaps the arrays. Functions that rewire inputs or targets take an optional TEngineEdit:
 * with one, they read and write the arrays it hands out, without one, the block's own.
 */
#include "model/modules/mem.h"

#include "base/heap.h"
#include "base/message.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/blockpool.h"
#include "model/modules/engineedit.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace qv {

namespace {

// Has the same alignment as the poly value runs, because an input pointer may refer to either.
alignas(kGroupBytes) const float gNullSignal[kNullSignalFloats] = {};

// Blocks, inputs and the slots of mono blocks are small: they come from the
// pool, side by side in the order the modules are made. The address sanitizer
// build keeps every piece apart on the heap, so that it sees a kernel overrun.
#if defined(__SANITIZE_ADDRESS__)
#define QV_POOL_ENGINE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_POOL_ENGINE_BLOCKS 0
#endif
#endif
#ifndef QV_POOL_ENGINE_BLOCKS
#define QV_POOL_ENGINE_BLOCKS 1
#endif

// The heap and the pool live as long as the code that uses them, so that no
// block outlives them: the process, or an engine library until it is unloaded
// (ReleaseEngineMemory).
struct TEngineMemory {
    EPtr<IHeap> heap{NewQuietHeap()};
    TBlockPool pool;
};

// Returns a reference to the pointer so that ReleaseEngineMemory can null it. The static is
// initialised only once, so after a release the pointer stays null and no engine allocation or
// free may follow.
TEngineMemory*& EngineMemory()
{
    static TEngineMemory* memory = new TEngineMemory;
    return memory;
}

TBlockPool& EnginePool() { return EngineMemory()->pool; }

// The allocations the test hook lets through before the engine heap fails
// (negative: no hook).
std::atomic<int> gAllocationsAllowed{-1};

// The zero fill is relied on: target counts start at 0, target arrays start out null and mono
// slots start at 0.0. When the pool yields nothing, the heap is tried before the caller sees null.
void* EngineAllocZeroed(size_t bytes)
{
    if (EngineAllocationRefused())
        return nullptr;
    void* p = QV_POOL_ENGINE_BLOCKS ? EnginePool().Alloc(bytes) : nullptr;
    if (!p)
        p = EngineHeap().Alloc(bytes);
    if (p)
        std::memset(p, 0, bytes);
    return p;
}

void EngineFree(void* p)
{
    // The pool is asked first and its answer tells whether the block was its own; only a refused
    // block goes to the heap.
    if (p && !EnginePool().Free(p))
        EngineHeap().Free(p);
}

// Blocks aligned to kGroupBytes. The heap's own aligned blocks follow the
// run-time SIMD width, which is 4 bytes before detection or with SIMD switched
// off, while the engine layout is fixed at four-voice groups; so the raw
// block's address is kept in the word just below the aligned address.
void* EngineAllocAligned(size_t bytes)
{
    // The extra bytes cover the worst case: one pointer for the saved address plus the padding up
    // to the next boundary.
    void* raw = EngineAllocationRefused() ? nullptr : EngineHeap().Alloc(bytes + kGroupBytes + sizeof(void*));
    if (!raw)
        return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
    // Rounds up to the next multiple, which needs kGroupBytes to be a power of two. With 16-byte
    // groups, 8-byte pointers and raw at 0x1010, first is 0x1018, the result is 0x1020 and raw is
    // stored at 0x1018.
    auto aligned = reinterpret_cast<void**>((first + kGroupBytes - 1) & ~uintptr_t(kGroupBytes - 1));
    aligned[-1] = raw;
    return aligned;
}

// Only takes addresses from EngineAllocAligned, since it reads the raw address from the word
// below. Null is ignored.
void EngineFreeAligned(void* p)
{
    if (p)
        EngineHeap().Free(static_cast<void**>(p)[-1]);
}

// No constructors run, so T must be valid as all-zero bytes. The count must not be negative, as
// the cast to size_t would turn it into a huge size.
template <typename T> T* EngineArray(int count) { return static_cast<T*>(EngineAllocZeroed(sizeof(T) * size_t(count))); }

// Fan-out arrays come from the engine heap, as the blocks do.
bool AllocFanOuts(TMem& m, int outs)
{
    // The per-output target arrays stay null here; AddEventTarget creates them with an output's
    // first target.
    m.mpNumTargets = EngineArray<int32_t>(outs);
    m.mppTargetFkts = EngineArray<TEventFkt*>(outs);
    m.mppTargetMems = EngineArray<TMem**>(outs);
    if (m.mpNumTargets && m.mppTargetFkts && m.mppTargetMems)
        return true;
    // Either all three arrays exist or none does, so other code can test mpNumTargets alone.
    // EngineFree accepts the ones that are null.
    EngineFree(m.mpNumTargets);
    EngineFree(m.mppTargetFkts);
    EngineFree(m.mppTargetMems);
    m.mpNumTargets = nullptr;
    m.mppTargetFkts = nullptr;
    m.mppTargetMems = nullptr;
    return false;
}

// Leaves the output's count alone; a caller that keeps the fan-out must set it to 0 itself.
void FreeOutputTargets(const TFanOut& f, int out)
{
    EngineFree(f.fkts[out]);
    EngineFree(f.mems[out]);
    f.fkts[out] = nullptr;
    f.mems[out] = nullptr;
}

// The target arrays of one output; false (with none) when memory is short.
bool AllocOutputTargets(const TFanOut& f, int out)
{
    // Arrays are made at full capacity at once, so adding a target never has to move them.
    f.fkts[out] = EngineArray<TEventFkt>(kMaxEventTargets);
    f.mems[out] = EngineArray<TMem*>(kMaxEventTargets);
    if (f.fkts[out] && f.mems[out])
        return true;
    FreeOutputTargets(f, out);
    return false;
}

bool AllocInputs(TMem& m)
{
    if (m.mNumInputs <= 0 || m.mppInputs)
        return true;
    auto inputs = static_cast<const float**>(EngineAllocZeroed(sizeof(float*) * size_t(m.mNumInputs)));
    if (!inputs)
        return false;
    // Unconnected inputs point at the null signal rather than at null, so they can be read like
    // connected ones.
    std::fill_n(inputs, m.mNumInputs, NullSignal());
    m.mppInputs = inputs;
    return true;
}

bool AllocMonoValues(TMem& m)
{
    m.mpValues = static_cast<float*>(EngineAllocZeroed(sizeof(float) * size_t(m.mNumValues)));
    return m.mpValues != nullptr;
}

// Makes one aligned block for all slots plus a table of pointers into it. With 3 slots and runs of
// 8 floats, 24 floats are allocated and the runs start at offsets 0, 8 and 16. FreeValues and
// ValueRange depend on this contiguous layout.
bool AllocPolyValues(TMem& m)
{
    auto runs = static_cast<float**>(EngineAllocZeroed(sizeof(float*) * size_t(m.mNumValues)));
    if (!runs)
        return false;
    size_t runFloats = size_t(m.RunFloats());
    auto data = static_cast<float*>(EngineAllocAligned(sizeof(float) * runFloats * size_t(m.mNumValues)));
    if (!data) {
        EngineFree(runs);
        return false;
    }
    // Aligned memory does not come zeroed, unlike that from EngineAllocZeroed.
    std::fill_n(data, runFloats * size_t(m.mNumValues), 0.0f);
    for (int i = 0; i < m.mNumValues; ++i)
        runs[i] = data + size_t(i) * runFloats;
    m.mppValues = runs;
    return true;
}

bool AllocValues(TMem& m)
{
    // Tests mpValues for poly blocks too, although their table is stored through mppValues: the
    // code relies on both members sharing storage.
    if (m.mNumValues <= 0 || m.mpValues)
        return true;
    return m.IsPoly() ? AllocPolyValues(m) : AllocMonoValues(m);
}

void FreeValues(TMem& m)
{
    if (!m.mpValues)
        return;
    if (m.IsPoly()) {
        // The first run is the start of the whole data block, so this frees every slot; it must
        // happen before the table that holds the address is freed.
        EngineFreeAligned(m.mppValues[0]);
        EngineFree(m.mppValues);
    } else {
        EngineFree(m.mpValues);
    }
    m.mpValues = nullptr;
}

// The bytes a block's value slots occupy, for telling whether a signal
// pointer reads from them.
struct TByteRange {
    // Half-open range; the default, with both ends 0, holds no address.
    uintptr_t begin = 0;
    uintptr_t end = 0;
    bool Holds(const void* p) const
    {
        auto a = reinterpret_cast<uintptr_t>(p);
        return a >= begin && a < end;
    }
};

TByteRange ValueRange(const TMem& m)
{
    if (!m.mpValues || m.mNumValues <= 0)
        return {};
    const float* start = m.IsPoly() ? m.mppValues[0] : m.mpValues;
    // A poly block with 3 slots and runs of 8 floats spans 24 floats, or 96 bytes; a mono block
    // has one float per slot.
    size_t floats = size_t(m.mNumValues) * (m.IsPoly() ? size_t(m.RunFloats()) : 1);
    auto begin = reinterpret_cast<uintptr_t>(start);
    return {begin, begin + floats * sizeof(float)};
}

} // namespace

TFanOut OwnFanOut(const TMem& block) { return {block.mpNumTargets, block.mppTargetFkts, block.mppTargetMems}; }

const float* NullSignal() { return gNullSignal; }

IHeap& EngineHeap() { return *EngineMemory()->heap; }

void FailEngineAllocationsAfter(int allowed) { gAllocationsAllowed.store(allowed, std::memory_order_relaxed); }

// Uses up one permitted allocation per call. With 2 allowed, two calls pass and bring the counter
// to 0, and later calls are refused until the hook is set again. A negative counter is left
// untouched and refuses nothing.
bool EngineAllocationRefused()
{
    int allowed = gAllocationsAllowed.load(std::memory_order_relaxed);
    // A failed exchange reloads allowed, so the loop retries with the current value. After a
    // successful one allowed still holds the count before the decrement, so the last permitted
    // allocation compares as 1, not 0, and goes through.
    while (allowed > 0 && !gAllocationsAllowed.compare_exchange_weak(allowed, allowed - 1, std::memory_order_relaxed)) {
    }
    return allowed == 0;
}

// With an edit under way the shortage is passed to it; the message is shown directly only when
// there is none.
void ReportEngineShortage(TEngineEdit* edit)
{
    if (edit)
        edit->Fail();
    else
        ShowOutOfMemory();
}

void ReleaseEngineMemory() { delete std::exchange(EngineMemory(), nullptr); }

// Answers the new voice count, or 0 for no change. With 6 voices now and 4 requested the answer is
// 4, or 1 under the mono setting; if the module is also neverMono, that 1 becomes 0 and the 6
// voices stay.
int ResolveVoiceCount(int current, int requested, bool monoSetting, bool neverMono)
{
    int voices = monoSetting ? 1 : requested;
    if (voices == current || voices < 1)
        return 0;
    if (neverMono && voices == 1)
        return 0;
    return voices;
}

TMem* TMem::Alloc() { return static_cast<TMem*>(EngineAllocZeroed(sizeof(TMem))); }

void TMem::Free(TMem* mem) { EngineFree(mem); }

// Overwrites the array pointers without freeing them, so it is meant for a fresh block or one
// emptied by FreeAll. If the fan-out arrays cannot be allocated, mpNumTargets stays null and
// AddEventTarget answers false.
void TMem::Init(TSModul* mod, int numInputs, int numValues, int numEventOuts, int numVoices)
{
    mNumVoices = numVoices;
    mNumGroups = 0;
    mpRateFactorVec = nullptr;
    mppInputs = nullptr;
    mpValues = nullptr;
    mNumInputs = numInputs;
    mNumValues = numValues;
    mNumEventOuts = numEventOuts;
    if (numEventOuts > 0)
        AllocFanOuts(*this, numEventOuts);
    mMin = 0.0f;
    mMax = 1.0f;
    mLow = 0;
    mResolution = 127;
    mpSnapValues = nullptr;
    mMidiNumber = mPosition = mLastMidiValue = mSoftTakeover = 0;
    mpMod = mod;
}

void TMem::Init(TSModul* mod, const TModuleDescriptor& type, int instrumentVoices)
{
    Init(mod, type.signalSlots, type.stateWords, type.eventOutputSlots, type.monoOnly ? 1 : instrumentVoices);
}

// Creates only the arrays that are still null, so a repeated call keeps existing ones. On false,
// whatever was already made stays attached, and the caller releases it, as CloneForVoices does
// with FreeAll.
bool TMem::AllocateVoiceData()
{
    if (!IsPoly()) {
        mNumGroups = 0;
        mpRateFactorVec = nullptr;
    } else {
        // Rounds up to whole groups: with four voices per group, 5 voices need 2 groups.
        mNumGroups = (mNumVoices + kGroupVoices - 1) / kGroupVoices;
        if (!mpRateFactorVec) {
            mpRateFactorVec = static_cast<float*>(EngineAllocAligned(kGroupBytes));
            if (!mpRateFactorVec)
                return false;
            std::fill_n(mpRateFactorVec, kGroupVoices, mRateFactor);
        }
    }
    return AllocInputs(*this) && AllocValues(*this);
}

void TMem::FreeVoiceData()
{
    EngineFreeAligned(mpRateFactorVec);
    mpRateFactorVec = nullptr;
    EngineFree(mppInputs);
    mppInputs = nullptr;
    FreeValues(*this);
}

void TMem::FreeAll()
{
    FreeVoiceData();
    TFanOut own = OwnFanOut(*this);
    FreeFanOut(own, mNumEventOuts);
    // FreeFanOut clears only the local copy of the pointers, so the block's own must be reset here
    // or a second FreeAll would free them again.
    mpNumTargets = nullptr;
    mppTargetFkts = nullptr;
    mppTargetMems = nullptr;
    delete[] mpSnapValues;
    mpSnapValues = nullptr;
}

// The result has zeroed slots and inputs on the null signal; state arrives later through
// ExchangeVoiceData. Null means memory ran out, with nothing left behind.
TMem* TMem::CloneForVoices(int voices) const
{
    TMem* fresh = Alloc();
    if (!fresh)
        return nullptr;
    // The clone only carries voice data into the exchange, so it needs no fan-outs.
    fresh->Init(mpMod, mNumInputs, mNumValues, 0, voices);
    fresh->mpInstr = mpInstr;
    // Must be set before AllocateVoiceData, which fills the rate vector from it.
    fresh->mRateFactor = mRateFactor;
    if (!fresh->AllocateVoiceData()) {
        fresh->FreeAll();
        Free(fresh);
        return nullptr;
    }
    return fresh;
}

void TMem::CopyStateTo(TMem& fresh) const
{
    if (mpValues && fresh.mpValues) {
        // Only voices present on both sides are copied. Going from 4 to 6 voices, voices 0 to 3
        // carry over and 4 and 5 keep the fresh block's values.
        int voices = std::min(mNumVoices, fresh.mNumVoices);
        for (int slot = 0; slot < mNumValues; ++slot)
            for (int v = 0; v < voices; ++v)
                fresh.Value(slot, v) = Value(slot, v);
    }
    if (mRateFactor != 0.0f && fresh.mpRateFactorVec)
        std::fill_n(fresh.mpRateFactorVec, kGroupVoices, mRateFactor);
}

// Afterwards fresh owns the old arrays and the caller frees them with it. The slot and input
// counts are not swapped, so both blocks must agree on them. Input bindings are not copied: the
// block takes over those of fresh as they stand.
void TMem::ExchangeVoiceData(TMem& fresh)
{
    // Must precede the swaps, while each block still has its own values and voice count.
    CopyStateTo(fresh);
    std::swap(mpValues, fresh.mpValues);
    std::swap(mppInputs, fresh.mppInputs);
    // The counts travel with the arrays they describe, so that each block still reads and frees
    // its data by the right layout.
    std::swap(mNumVoices, fresh.mNumVoices);
    std::swap(mNumGroups, fresh.mNumGroups);
    std::swap(mpRateFactorVec, fresh.mpRateFactorVec);
}

void TMem::FillSlots(int first, int count, float value)
{
    if (!mpValues)
        return;
    // Clips the range to the existing slots: first 1 and count 4 on a block with 3 slots fills
    // slots 1 and 2.
    int last = std::min(first + count, int(mNumValues));
    // Poly slots are filled over the whole run, including lanes beyond the last voice in use.
    int lanes = IsPoly() ? RunFloats() : 1;
    for (int slot = std::max(first, 0); slot < last; ++slot)
        for (int v = 0; v < lanes; ++v)
            Value(slot, v) = value;
}

void TMem::SetStartValues(int category, int type)
{
    const TModuleType t{category, type};
    bool eventMultiplier = t == types::kEventMult3 || t == types::kEventMult2 || t == types::kEventMult4;
    // Sets slots 1 to 4 to 1.0 and leaves slot 0 as it was. Values must be allocated first, since
    // FillSlots does nothing without them.
    if (eventMultiplier)
        FillSlots(1, 4, 1.0f);
}

// Answers false for a bad output, a full one or a lack of memory. The same target may be added
// twice, as duplicates are not looked for.
bool TMem::AddEventTarget(TEngineEdit* edit, int out, TEventFkt fkt, TMem* target)
{
    if (out < 0 || out >= mNumEventOuts)
        return false;
    const TFanOut f = EditableFanOut(edit, *this);
    if (!f.counts || f.counts[out] >= kMaxEventTargets)
        return false;
    if (!f.fkts[out] && !AllocOutputTargets(f, out)) {
        ReportEngineShortage(edit);
        return false;
    }
    int n = f.counts[out];
    f.fkts[out][n] = fkt;
    f.mems[out][n] = target;
    // The TFanOut is a set of pointers, so this write reaches the block's array or the edit's
    // copy.
    f.counts[out] = n + 1;
    return true;
}

namespace {

// Removes the fan-out entries that `matches` (a block's arrays, an output,
// an entry) accepts; answers how many. Matches are looked for in the arrays as
// they stand, and only a block that has one gets a copy to edit.
template <typename Matches>
int RemoveFanOutEntries(TEngineEdit* edit, TMem& block, bool keepArrays, Matches matches)
{
    if (!block.mpNumTargets)
        return 0;
    const TFanOut view = FanOutView(edit, block);
    bool any = false;
    for (int out = 0; out < block.mNumEventOuts && !any; ++out)
        for (int j = 0; j < view.counts[out] && !any; ++j)
            any = matches(view, out, j);
    if (!any)
        return 0;
    const TFanOut f = EditableFanOut(edit, block);
    if (!f.counts)
        return 0;   // no copy to edit: the rebuild recording beside the engine is dropped
    int removed = 0;
    // Compacts each output in place, keeping the order. From A, B, A, C with A matched, B and C
    // move to the front, the count becomes 2 and 2 is added to the result. Since kept is at most
    // j, no entry is overwritten before it has been tested.
    for (int out = 0; out < block.mNumEventOuts; ++out) {
        int n = f.counts[out];
        int kept = 0;
        for (int j = 0; j < n; ++j) {
            if (matches(f, out, j))
                continue;
            f.fkts[out][kept] = f.fkts[out][j];
            f.mems[out][kept] = f.mems[out][j];
            ++kept;
        }
        removed += n - kept;
        f.counts[out] = kept;
        if (kept == 0 && n > 0 && !keepArrays)
            FreeOutputTargets(f, out);
    }
    return removed;
}

// The span must be sorted by std::less, which gives a total order even for pointers into unrelated
// blocks, where the plain operator does not.
template <typename T> bool HoldsSorted(std::span<const T* const> sorted, const T* p)
{
    return std::binary_search(sorted.begin(), sorted.end(), p, std::less<const T*>());
}

} // namespace

int TMem::RemoveEventTargets(TEngineEdit* edit, const TMem* target, TEventFkt a, TEventFkt b, bool keepArrays)
{
    // Two null handlers mean every entry for the target goes, whichever handler it has.
    const bool anyHandler = !a && !b;
    return RemoveFanOutEntries(edit, *this, keepArrays, [&](const TFanOut& f, int out, int j) {
        return f.mems[out][j] == target && (anyHandler || f.fkts[out][j] == a || f.fkts[out][j] == b);
    });
}

void TMem::RemoveEventTargetsAmong(TEngineEdit* edit, std::span<const TMem* const> targets)
{
    if (targets.empty())
        return;
    // Passes true for keepArrays, so outputs left empty hold on to their arrays for later targets.
    RemoveFanOutEntries(edit, *this, true, [targets](const TFanOut& f, int out, int j) {
        return HoldsSorted<TMem>(targets, f.mems[out][j]);
    });
}

void TMem::UnbindInputsInto(TEngineEdit* edit, const TMem& source)
{
    // The range comes from the source's values as the edit sees them, which need not be the arrays
    // the block itself holds.
    TByteRange range = ValueRange(VoiceView(edit, source));
    const float** view = InputsView(edit, *this);
    if (!view || range.begin == range.end)
        return;
    // Each input is read before its own write, so the loop works whether SetInput writes to the
    // viewed array or to another copy.
    for (int i = 0; i < mNumInputs; ++i)
        if (range.Holds(view[i]))
            SetInput(edit, *this, i, NullSignal());
}

void TMem::UnbindInputsAmong(TEngineEdit* edit, std::span<const float* const> sources)
{
    const float** view = sources.empty() ? nullptr : InputsView(edit, *this);
    if (!view)
        return;
    for (int i = 0; i < mNumInputs; ++i)
        if (HoldsSorted<float>(sources, view[i]))
            SetInput(edit, *this, i, NullSignal());
}

void TMem::UnbindInput(TEngineEdit* edit, const float* signal)
{
    const float** view = InputsView(edit, *this);
    if (!view)
        return;
    for (int i = 0; i < mNumInputs; ++i)
        if (view[i] == signal)
            SetInput(edit, *this, i, NullSignal());
}

// Gives the address other blocks bind their inputs to: the start of the slot's run when poly, the
// single float when mono. It must be unbound before the values are freed.
float* TMem::SlotSignal(int slot) const
{
    if (!mpValues || slot < 0 || slot >= mNumValues)
        return nullptr;
    return IsPoly() ? mppValues[slot] : mpValues + slot;
}

const float** CopyInputs(const TMem& block)
{
    if (!block.mppInputs || block.mNumInputs <= 0)
        return nullptr;
    auto inputs = static_cast<const float**>(EngineAllocZeroed(sizeof(float*) * size_t(block.mNumInputs)));
    if (!inputs)
        return nullptr;
    std::copy_n(block.mppInputs, block.mNumInputs, inputs);
    return inputs;
}

void FreeInputs(const float** inputs) { EngineFree(inputs); }

// The caller owns the result and frees it with FreeFanOut and the same output count. An empty
// result means either that there was no fan-out or that memory ran out.
TFanOut CopyFanOut(const TMem& block)
{
    // Serves only to hold the three pointers that AllocFanOuts fills in.
    TMem copy{};
    const int outs = block.mNumEventOuts;
    if (!block.mpNumTargets || outs <= 0 || !AllocFanOuts(copy, outs))
        return {};
    TFanOut f = OwnFanOut(copy);
    std::copy_n(block.mpNumTargets, outs, f.counts);
    for (int out = 0; out < outs; ++out) {
        if (!block.mppTargetFkts[out])
            continue;
        if (!AllocOutputTargets(f, out)) {
            FreeFanOut(f, outs);
            return {};
        }
        // Copies the full capacity, not just the counted entries; every target array has that
        // size, so the copy can also take further targets.
        std::copy_n(block.mppTargetFkts[out], kMaxEventTargets, f.fkts[out]);
        std::copy_n(block.mppTargetMems[out], kMaxEventTargets, f.mems[out]);
    }
    return f;
}

// outs must be the count the arrays were made with. Clearing f makes a second call on it do
// nothing.
void FreeFanOut(TFanOut& f, int outs)
{
    if (!f.counts)
        return;
    for (int out = 0; out < outs; ++out)
        FreeOutputTargets(f, out);
    EngineFree(f.counts);
    EngineFree(f.fkts);
    EngineFree(f.mems);
    f = {};
}

const TMem& VoiceView(const TEngineEdit* edit, const TMem& block) { return edit ? edit->VoiceView(block) : block; }

const float** InputsView(const TEngineEdit* edit, const TMem& block)
{
    return edit ? edit->InputsView(block) : block.mppInputs;
}

TFanOut FanOutView(const TEngineEdit* edit, const TMem& block) { return edit ? edit->FanOutView(block) : OwnFanOut(block); }

const float** EditableInputs(TEngineEdit* edit, TMem& block) { return edit ? edit->EditInputs(block) : block.mppInputs; }

// The index is not checked and must be below the block's input count. When there is no array to
// edit, the write is dropped.
void SetInput(TEngineEdit* edit, TMem& block, int input, const float* signal)
{
    if (const float** inputs = EditableInputs(edit, block))
        inputs[input] = signal;
}

TFanOut EditableFanOut(TEngineEdit* edit, TMem& block) { return edit ? edit->EditFanOut(block) : OwnFanOut(block); }

TMemXY* TMemXY::AllocXY() { return static_cast<TMemXY*>(EngineAllocZeroed(sizeof(TMemXY))); }

void TMemXY::InitXY()
{
    mMinY = 0.0f;
    mMaxY = 1.0f;
    // One step of the 0 to 1 range at a resolution of 127, about 0.00787.
    mStepY = 1.0f / 127.0f;
    mLowY = 0;
    mResolutionY = 127;
    mpSnapValuesY = nullptr;
    mReservedY = 0;
    mPositionY = 0;
    mXYState[0] = 0;
    mXYState[1] = 0;
    mXYState[2] = 0x8018;
}

// Releases what the block owns but not the block's own memory.
void TMemXY::FreeAllXY()
{
    mBase.FreeAll();
    delete[] mpSnapValuesY;
    mpSnapValuesY = nullptr;
}

} // namespace qv

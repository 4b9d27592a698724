// Engine memory: the flat record every audio kernel and event handler works on.
//
// Each module that computes something owns one TMem. Its audio kernel (TAudioFkt)
// reads the input signal pointers and the value slots and writes its outputs back;
// its event handlers (TEventFkt) update state slots and pass results on through
// the event fan-outs. Other blocks and the audio runner keep raw pointers to a
// block, so a block never moves while it is in use: a change of voice count fills
// a fresh block and exchanges the voice data into the installed one.
//
// Value slots are 32-bit floats. Output pin k is value slot k; the state kept by
// the handlers follows the outputs. A mono block (mNumVoices == 1) keeps one float
// per slot in mpValues. A poly block keeps one run of voices per slot: mppValues[i]
// points at mNumGroups * kGroupVoices floats (voice v at index v, spare lanes after
// the last voice), and all runs share one 16-byte aligned allocation, run i
// starting kGroupVoices * mNumGroups floats after run i - 1, so vector kernels
// process four voices per step without a tail. Unconnected audio inputs point at
// the shared null signal, so a kernel reads every input with one indirection.
//
// Layout on 64 bits. The 32-bit design numbers the words of the block 0 to 22
// (33 for the XY block); this header keeps their order and widens every word that
// holds a pointer to 8 bytes, with natural alignment:
//   word  0 mRateFactor      @0     word 12 mLow             @80
//   word  1 mpRateFactorVec  @8     word 13 mResolution      @84
//   word  2 mppInputs        @16    word 14 mpSnapValues     @88
//   word  3 mpValues         @24    word 15 mMidiNumber      @96
//   word  4 mNumGroups       @32    word 16 mPosition        @100
//   word  5 mNumVoices       @36    word 17 mLastMidiValue   @104
//   word  6 mpNumTargets     @40    word 18 mSoftTakeover    @108
//   word  7 mppTargetFkts    @48    word 19 mNumInputs       @112
//   word  8 mppTargetMems    @56    word 20 mNumValues       @116
//   word  9 mpMod            @64    word 21 mNumEventOuts    @120
//   word 10 mMin             @72    word 22 mpInstr          @128
//   word 11 mMax             @76
// The XY block appends words 23 to 33 (TMemXY, below) from offset 136. Kernels,
// the generated call sequence and the kernel library rely on these offsets; the
// static_asserts at the end of this header hold them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

class IHeap;
struct TModuleDescriptor;
class TSModul;
class TInstr;
struct TMem;
class TEngineEdit;

// A rebuild's edit (engineedit.h) goes to every step that changes what the
// engine reads. Passed as kInPlace, there is none: processing is stopped, or
// nothing of the step is read by the engine yet, and the step changes the
// engine in place.
inline constexpr TEngineEdit* kInPlace = nullptr;

// Audio kernel: computes one sample of one module (every voice of a poly block).
// Runs on the audio thread.
using TAudioFkt = void (*)(TMem* mem);
// Event handler: the receiving block, the voice (0-based) and the value.
// Runs on whichever thread produced the event.
using TEventFkt = void (*)(TMem* mem, int voice, float value);

// Voices per SIMD group of a poly block. SSE is always present on x86-64, so
// engine memory is laid out for four-float vectors whatever the kernels use.
inline constexpr int kGroupVoices = 4;
inline constexpr int kGroupBytes = kGroupVoices * int(sizeof(float));
// Targets one event output can feed; AddEventTarget refuses more.
inline constexpr int kMaxEventTargets = 40;
// Floats of the null signal: the largest voice count of an instrument.
inline constexpr int kNullSignalFloats = 64;

// The shared block of zeros that every unconnected audio input reads,
// kNullSignalFloats long and 16-byte aligned. Never written.
const float* NullSignal();

// The engine heap that blocks, inputs and value slots come from. It has no
// size cap: a large ensemble gets its memory, or the heap reports the failure.
IHeap& EngineHeap();
// Test hook of the engine heap: after `allowed` more allocations every
// engine allocation fails, until it is called with a negative count.
void FailEngineAllocationsAfter(int allowed);
// Asked once by every engine allocation (the rebuild's published lists too):
// true when the hook makes it fail.
bool EngineAllocationRefused();
// Memory ran short for a step of the engine: the edit a rebuild records
// beside the running engine is dropped whole at its end, which tells the user
// once; without an edit (kInPlace) the out-of-memory message is shown now.
// UI thread.
void ReportEngineShortage(TEngineEdit* edit);
// Gives the engine heap and pool back, chunks and all. Only for code that is
// unloaded while its process goes on, when it unloads: no engine memory may be
// used after it.
void ReleaseEngineMemory();

// The voice count a block should take when `requested` voices are asked for,
// or 0 when nothing is to change. The Mono setting pins one voice; a voice
// spreader (neverMono) never becomes mono.
int ResolveVoiceCount(int current, int requested, bool monoSetting, bool neverMono);

// A word one thread writes while processing runs and another reads in place,
// in one aligned load or store: a word of a control's range, which the owner
// of the engine writes and the UI reads, or a setting the UI writes and the
// blocks only read (a Sync's clocks, a button's mode, soft takeover). Both
// sides go through these.
template <class T> T Shared(const T& word) { return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed); }
template <class T> void Share(T& word, T value) { std::atomic_ref<T>(word).store(value, std::memory_order_relaxed); }

// A control's position (mPosition, TMemXY::mPositionY): while processing runs
// only the thread that owns the engine writes it, and the UI thread's views
// read it; both go through these.
inline int32_t LoadPosition(const int32_t& position) { return Shared(position); }
inline void StorePosition(int32_t& position, int32_t value) { Share(position, value); }

struct TMem {
    float mRateFactor;
    int32_t mPad0;             // keeps the pointers below 8-byte aligned
    float* mpRateFactorVec;    // kGroupVoices copies of mRateFactor; poly blocks only
    const float** mppInputs;   // mNumInputs signal pointers; NullSignal() when open
    union {
        float* mpValues;       // mono: mNumValues floats
        float** mppValues;     // poly: mNumValues runs of mNumGroups * kGroupVoices floats
    };
    int32_t mNumGroups;        // 0 for a mono block
    int32_t mNumVoices;        // 1 = mono block
    int32_t* mpNumTargets;     // per event output: connected targets
    TEventFkt** mppTargetFkts; // per event output: kMaxEventTargets handlers
    TMem*** mppTargetMems;     // per event output: kMaxEventTargets target blocks
    TSModul* mpMod;
    float mMin;
    float mMax;
    int32_t mLow;
    int32_t mResolution;
    int32_t* mpSnapValues;
    int32_t mMidiNumber;
    int32_t mPosition;         // noise kernels keep their shift register here
    int32_t mLastMidiValue;
    int32_t mSoftTakeover;
    int32_t mNumInputs;
    int32_t mNumValues;
    int32_t mNumEventOuts;
    int32_t mPad1;
    TInstr* mpInstr;

    // A zeroed block from the engine heap, or null. UI thread.
    static TMem* Alloc();
    // Gives a block (ordinary or XY) back to the engine heap after FreeAll/FreeAllXY.
    static void Free(TMem* mem);

    // Fills a fresh block: sizing words, voices, the control defaults and empty
    // fan-outs. Voice data comes later with AllocateVoiceData.
    void Init(TSModul* mod, int numInputs, int numValues, int numEventOuts, int numVoices);
    // The same from a module type's record: one voice for a mono-only type,
    // else the instrument's voice count.
    void Init(TSModul* mod, const TModuleDescriptor& type, int instrumentVoices);
    // Group count, rate-factor vector, inputs (all open) and zeroed value slots.
    // False when an allocation failed; the missing fields stay null.
    bool AllocateVoiceData();
    void FreeVoiceData();
    // Voice data, fan-outs and the snapshot array.
    void FreeAll();

    // A fresh block of the same sizes, module and instrument, with voice data
    // for `voices` voices: what a voice change prepares while audio runs. Null
    // when memory is short. UI thread.
    TMem* CloneForVoices(int voices) const;
    // Audio thread, at a block boundary: carries this block's state into
    // `fresh` (same voices kept, voice 0 across mono/poly), then swaps the voice
    // data so this block keeps its address, fan-outs and control fields, and
    // `fresh` holds the superseded data until it is freed.
    void ExchangeVoiceData(TMem& fresh);
    void CopyStateTo(TMem& fresh) const;

    // Sets `count` slots from `first` on in every voice.
    void FillSlots(int first, int count, float value);
    // The values a module type's slots start from where they are not 0.0: the
    // event multipliers' input slots hold the neutral factor 1.0. Used after
    // allocating voice data for a voice change and when a module is refreshed.
    void SetStartValues(int category, int type);

    // Appends a target to event output `out`; false when the output already
    // feeds kMaxEventTargets targets. UI thread, engine held.
    bool AddEventTarget(TEngineEdit* edit, int out, TEventFkt fkt, TMem* target);
    // Removes every fan-out entry into `target` (only those bound to handler a
    // or b when either is given); an output left without targets loses its
    // arrays, unless keepArrays asks for a removal that frees nothing (the
    // audio thread's side of a rebuild). Answers the number of entries removed.
    int RemoveEventTargets(TEngineEdit* edit, const TMem* target, TEventFkt a = nullptr, TEventFkt b = nullptr,
                           bool keepArrays = false);
    // Removes every fan-out entry into any of `targets` (sorted by address)
    // and keeps the arrays: one scan of the fan-outs however many blocks go.
    void RemoveEventTargetsAmong(TEngineEdit* edit, std::span<const TMem* const> targets);
    // Points every input of this block that reads a value slot of `source`
    // back at the null signal.
    void UnbindInputsInto(TEngineEdit* edit, const TMem& source);
    // Points every input equal to `signal` back at the null signal.
    void UnbindInput(TEngineEdit* edit, const float* signal);
    // Points every input equal to one of `sources` (sorted by address) back
    // at the null signal.
    void UnbindInputsAmong(TEngineEdit* edit, std::span<const float* const> sources);
    // The signal address of value slot i as inputs see it: the float of a mono
    // block, the run of a poly block; null without value slots.
    float* SlotSignal(int slot) const;

    // Whether a control played by MIDI waits for the controller to cross its
    // position before it follows. The UI is its only writer; the MIDI
    // routines read it while blocks run.
    bool SoftTakeover() const { return Shared(mSoftTakeover) != 0; }
    void SetSoftTakeover(bool on) { Share(mSoftTakeover, int32_t(on)); }

    bool IsPoly() const { return mNumVoices > 1; }
    int RunFloats() const { return mNumGroups * kGroupVoices; }
    // Slot `slot` of voice `voice`; a mono block ignores the voice.
    float& Value(int slot, int voice) { return IsPoly() ? mppValues[slot][voice] : mpValues[slot]; }
    float Value(int slot, int voice) const { return IsPoly() ? mppValues[slot][voice] : mpValues[slot]; }
};

// A block's event fan-outs: per event output the count of targets and the
// arrays of kMaxEventTargets handlers and target blocks.
struct TFanOut {
    int32_t* counts = nullptr;
    TEventFkt** fkts = nullptr;
    TMem*** mems = nullptr;
};

// Copies of a block's arrays that a rebuild edits beside the running ones
// (engineedit.h), and their release; a copy that cannot be made is null (the
// edit that asked fails). UI thread.
const float** CopyInputs(const TMem& block);
void FreeInputs(const float** inputs);
TFanOut CopyFanOut(const TMem& block);
void FreeFanOut(TFanOut& fanOut, int outs);
// The fan-out arrays the block holds itself.
TFanOut OwnFanOut(const TMem& block);

// What the edit makes of a block once the audio thread has installed it: the
// block itself, or the fresh voice data of a voice change; its inputs array;
// its fan-outs. Without an edit (kInPlace) these are the block's own. UI
// thread.
const TMem& VoiceView(const TEngineEdit* edit, const TMem& block);
const float** InputsView(const TEngineEdit* edit, const TMem& block);
TFanOut FanOutView(const TEngineEdit* edit, const TMem& block);
// The arrays a rebuild binds and edits: the edit's copies of the block's,
// or without an edit the block's own. UI thread.
// The fan-outs' counts are null, and the inputs array is null, when the copy
// could not be made.
const float** EditableInputs(TEngineEdit* edit, TMem& block);
TFanOut EditableFanOut(TEngineEdit* edit, TMem& block);
// Points input `input` of the block at the signal, in the array the rebuild
// binds; nothing when that array could not be made.
void SetInput(TEngineEdit* edit, TMem& block, int input, const float* signal);

// The XY source's block: the ordinary block followed by its Y axis.
struct TMemXY {
    TMem mBase;
    float mMinY;
    float mMaxY;
    float mStepY;
    int32_t mLowY;
    int32_t mResolutionY;
    int32_t mPad2;
    int32_t* mpSnapValuesY;
    int32_t mReservedY;
    int32_t mPositionY;
    int32_t mXYState[3];       // 0, 0, 0x8018 initially; the XY source's own words

    static TMemXY* AllocXY();
    static TMemXY* FromMem(TMem* mem) { return reinterpret_cast<TMemXY*>(mem); }
    void InitXY();
    void FreeAllXY();
};

static_assert(offsetof(TMem, mRateFactor) == 0);
static_assert(offsetof(TMem, mpRateFactorVec) == 8);
static_assert(offsetof(TMem, mppInputs) == 16);
static_assert(offsetof(TMem, mpValues) == 24);
static_assert(offsetof(TMem, mppValues) == 24);
static_assert(offsetof(TMem, mNumGroups) == 32);
static_assert(offsetof(TMem, mNumVoices) == 36);
static_assert(offsetof(TMem, mpNumTargets) == 40);
static_assert(offsetof(TMem, mppTargetFkts) == 48);
static_assert(offsetof(TMem, mppTargetMems) == 56);
static_assert(offsetof(TMem, mpMod) == 64);
static_assert(offsetof(TMem, mMin) == 72);
static_assert(offsetof(TMem, mMax) == 76);
static_assert(offsetof(TMem, mLow) == 80);
static_assert(offsetof(TMem, mResolution) == 84);
static_assert(offsetof(TMem, mpSnapValues) == 88);
static_assert(offsetof(TMem, mMidiNumber) == 96);
static_assert(offsetof(TMem, mPosition) == 100);
static_assert(offsetof(TMem, mLastMidiValue) == 104);
static_assert(offsetof(TMem, mSoftTakeover) == 108);
static_assert(offsetof(TMem, mNumInputs) == 112);
static_assert(offsetof(TMem, mNumValues) == 116);
static_assert(offsetof(TMem, mNumEventOuts) == 120);
static_assert(offsetof(TMem, mpInstr) == 128);
static_assert(sizeof(TMem) == 136);
static_assert(offsetof(TMemXY, mMinY) == 136);
static_assert(offsetof(TMemXY, mpSnapValuesY) == 160);
static_assert(offsetof(TMemXY, mPositionY) == 172);
static_assert(offsetof(TMemXY, mXYState) == 176);
static_assert(sizeof(TMemXY) == 192);

} // namespace qv

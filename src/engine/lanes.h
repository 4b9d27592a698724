#pragma once
// How the basic-module kernels are written once for mono and poly blocks.
//
// A family writes each module's per-sample step once, as
// `template <class L> static void Step(const L&)`, where L is a *lane*: the view of one voice or of
// one group of four voices of a block. The step reads inputs (`In`), value slots (`Get`, `GetInt`)
// and the rate factor through the lane (scalar lanes also `Send` events) and
// computes with `typename L::F` (float or a vector of four floats) and `typename L::I` (int32 or a
// vector of four); branches are written as selections (`Sel`, `Min`, `Max`, `Clamp`) so the same
// text compiles to scalar code for a mono block and to SSE code over whole groups for a poly block.
// The drivers below turn a step into the mono and poly `TAudioFkt`:
//   MonoKernel      one voice of a mono block;
//   PolyKernel      every group of four voices (spare lanes included: poly runs are padded);
//   PolyVoiceKernel every voice in order, one at a time, for steps that must be serial (a shared
//                   random register) or that send events from the sample loop.
// Everything here runs on the audio thread: no allocation, no locks.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

#include "engine/kernels.h"
#include "engine/event.h"
#include "engine/tables.h"
#include "model/modules/mem.h"

namespace qv {

// The small constant that decaying states add in the engine's lanes so that they never turn
// denormal. The kernel library's lanes add none: it runs with flush-to-zero instead.
inline constexpr float kDenormalGuard = 1e-12f;

using V4f = float __attribute__((vector_size(16)));
using V4i = std::int32_t __attribute__((vector_size(16)));
using V4u = std::uint32_t __attribute__((vector_size(16)));

inline V4f Splat(float x) { return V4f{x, x, x, x}; }

// Per-lane choice: the condition of a scalar lane is a bool, of a vector lane a mask.
inline float Sel(bool c, float a, float b) { return c ? a : b; }
inline std::int32_t Sel(bool c, std::int32_t a, std::int32_t b) { return c ? a : b; }
inline V4f Sel(V4i c, V4f a, V4f b) { return c ? a : b; }
// Splatted before the selection: the compiler then keeps a selection of 0 to one and-mask.
inline V4f Sel(V4i c, V4f a, float b) { return Sel(c, a, Splat(b)); }
inline V4f Sel(V4i c, float a, V4f b) { return Sel(c, Splat(a), b); }
inline V4f Sel(V4i c, float a, float b) { return Sel(c, Splat(a), Splat(b)); }
inline V4i Sel(V4i c, V4i a, V4i b) { return c ? a : b; }
inline V4i Sel(V4i c, std::int32_t a, std::int32_t b) { return c ? V4i{a, a, a, a} : V4i{b, b, b, b}; }
inline V4i Sel(V4i c, V4i a, std::int32_t b) { return c ? a : V4i{b, b, b, b}; }
inline V4i Sel(V4i c, std::int32_t a, V4i b) { return c ? V4i{a, a, a, a} : b; }

inline bool And(bool a, bool b) { return a && b; }
inline V4i And(V4i a, V4i b) { return a & b; }
inline bool Or(bool a, bool b) { return a || b; }
inline V4i Or(V4i a, V4i b) { return a | b; }
inline bool Not(bool a) { return !a; }
inline V4i Not(V4i a) { return ~a; }

// Whether all lanes hold the value of the first: lets a step whose lanes agree compute only the
// branch they all take.
inline bool Uniform(std::int32_t) { return true; }
inline bool Uniform(V4i v) { return _mm_movemask_ps(__m128(v == V4i{v[0], v[0], v[0], v[0]})) == 0xF; }
inline std::int32_t FirstLane(std::int32_t v) { return v; }
inline std::int32_t FirstLane(V4i v) { return v[0]; }

inline float Min(float a, float b) { return a < b ? a : b; }
inline float Max(float a, float b) { return a > b ? a : b; }
// minps and maxps select exactly so (the second operand on a tie or a NaN); the compiler does not
// turn the vector selections into them by itself.
inline V4f Min(V4f a, V4f b) { return V4f(_mm_min_ps(__m128(a), __m128(b))); }
inline V4f Max(V4f a, V4f b) { return V4f(_mm_max_ps(__m128(a), __m128(b))); }
inline V4f Min(V4f a, float b) { return Min(a, Splat(b)); }
inline V4f Max(V4f a, float b) { return Max(a, Splat(b)); }
// Lower limit first, so an empty range gives its upper end.
template <class F, class Lo, class Hi> F Clamp(F x, Lo lo, Hi hi) { return Min(Max(x, lo), hi); }

inline float Abs(float x) { return std::fabs(x); }
inline V4f Abs(V4f x) { return V4f(V4i(x) & 0x7FFFFFFF); }
inline float ToFloat(std::int32_t i) { return float(i); }
inline V4f ToFloat(V4i i) { return __builtin_convertvector(i, V4f); }
// Rounded toward zero. From 2^23 on a float has no fraction, so larger values, infinities and NaN
// pass unchanged and never reach the integer conversion.
inline float Trunc(float x) { return Abs(x) < 8388608.0f ? float(std::int32_t(x)) : x; }
inline V4i RoundToEven(V4f x) { return V4i(_mm_cvtps_epi32(__m128(x))); }
// The table's entries at four indexes, none negative: read as unsigned, they need no sign extension.
inline V4f Gather(const float* table, V4i i) {
  const V4u u = V4u(i);
  return V4f{table[u[0]], table[u[1]], table[u[2]], table[u[3]]};
}
// The entries and slopes at four indexes, none negative, of a table that keeps each entry's slope
// beside it: one 8-byte read per lane (half the reads of two gathers), split by two shuffles.
struct TGatheredPairs {
  V4f entries, slopes;
};
inline TGatheredPairs GatherPairs(const float* pairs, V4i i) {
  const V4u u = V4u(i);
  const auto at = [pairs](std::uint32_t k) { return reinterpret_cast<const __m64*>(pairs + 2 * std::size_t(k)); };
  const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(u[0])), at(u[1]));
  const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), at(u[2])), at(u[3]));
  return {V4f(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
          V4f(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)))};
}
inline V4f Trunc(V4f x) { return Sel(Abs(x) < 8388608.0f, ToFloat(__builtin_convertvector(x, V4i)), x); }
// x where it is finite, else 0: what a phase that NaN or an infinity reached restarts at, and what a
// gate that is no number counts as, so that no voice keeps a non-finite value for ever.
inline constexpr float kInfinity = __builtin_inff();
inline float FiniteOrZero(float x) { return Abs(x) < kInfinity ? x : 0.0f; }
inline V4f FiniteOrZero(V4f x) { return Sel(Abs(x) < kInfinity, x, 0.0f); }


// Where a step reads the sine table and its slopes: the engine's own tables, or (in the SIMD
// kernel library) the copy the program handed over.
struct TEngineSine {
  static const float* Table() { return gSharedTables.sine; }
  static const float* Slopes() { return gSharedTables.sineSlopes; }
  static const float* Pairs() { return gSharedTables.sinePairs; }
};

// Sine table at a phase of 0 to 256 per period. A phase outside the table, which only a
// non-finite input can cause, reads phase 0 instead of memory beyond the table.
template <class T = TEngineSine> float SineAt(float p) {
  const float q = p >= -0.5f && p <= 256.5f ? p : 0.0f;
  const int i = RoundToEven(q);
  return T::Table()[i] + (q - float(i)) * T::Slopes()[i];
}
// The four lanes at once: one range test per vector, indexes and fractions side by side; only
// the table reads go lane by lane. Inlined into the group loop, which otherwise calls it per group
// and reloads the block's pointers after every call.
template <class T = TEngineSine> [[gnu::always_inline]] inline V4f SineAt(V4f p) {
  const V4f q = Sel(And(p >= -0.5f, p <= 256.5f), p, 0.0f);
  const V4i i = RoundToEven(q);
  const TGatheredPairs at = GatherPairs(T::Pairs(), i);
  return at.entries + (q - ToFloat(i)) * at.slopes;
}

// Slot access of the scalar lanes, given the lane's `Slot`.
template <class Lane> struct TScalarSlots {
  using F = float;
  using I = std::int32_t;
  static constexpr float kGuard = kDenormalGuard;
  float Get(int s) const { return *Self().Slot(s); }
  void Set(int s, float v) const { *Self().Slot(s) = v; }
  std::int32_t GetInt(int s) const {
    std::int32_t i;
    std::memcpy(&i, Self().Slot(s), sizeof i);
    return i;
  }
  void SetInt(int s, std::int32_t v) const { std::memcpy(Self().Slot(s), &v, sizeof v); }
  float Rate() const { return Self().mem->mRateFactor; }

 private:
  const Lane& Self() const { return static_cast<const Lane&>(*this); }
};

// One voice of a mono block.
struct TMonoLane : TScalarSlots<TMonoLane> {
  explicit TMonoLane(TMem* m) : mem(m) {}
  float* Slot(int s) const { return mem->mpValues + s; }
  float In(int i) const { return *mem->mppInputs[i]; }
  void Send(int out, float v) const { SendEvent(mem, out, v); }
  TMem* mem;
};

// One voice of a mono block in a linked run: its slots and inputs as the link holds them.
struct TLinkedMonoLane : TScalarSlots<TLinkedMonoLane> {
  explicit TLinkedMonoLane(const TKernelLink& link)
      : mem(link.mem), values(link.values), inputs(link.inputs) {}
  float* Slot(int s) const { return values + s; }
  float In(int i) const { return *inputs[i]; }
  void Send(int out, float v) const { SendEvent(mem, out, v); }
  TMem* mem;
  float* values;
  const float** inputs;
};

// One voice of a poly block.
struct TVoiceLane : TScalarSlots<TVoiceLane> {
  TVoiceLane(TMem* m, int v) : mem(m), voice(v) {}
  float* Slot(int s) const { return mem->mppValues[s] + voice; }
  float In(int i) const { return mem->mppInputs[i][voice]; }
  void Send(int out, float v) const { SendEventVoice(mem, out, voice, v); }
  TMem* mem;
  int voice;
};

// A group of four voices of a poly block, starting at voice `first` (a multiple of four).
struct TGroupLane {
  using F = V4f;
  using I = V4i;
  static constexpr float kGuard = kDenormalGuard;
  TMem* mem;
  int first;

  float* Slot(int s) const { return mem->mppValues[s] + first; }
  V4f In(int i) const { return *reinterpret_cast<const V4fMem*>(mem->mppInputs[i] + first); }
  V4f Get(int s) const { return *reinterpret_cast<const V4fMem*>(Slot(s)); }
  void Set(int s, V4f v) const { *reinterpret_cast<V4fMem*>(Slot(s)) = v; }
  V4i GetInt(int s) const { return *reinterpret_cast<const V4iMem*>(Slot(s)); }
  void SetInt(int s, V4i v) const { Set(s, __builtin_bit_cast(V4f, v)); }
  V4f Rate() const { return Splat(mem->mRateFactor); }

 private:
  // Four floats in engine memory as the vector unit reads them. Float stores keep the compiler
  // free to hold the block's pointer arrays in registers across a group (memcpy or a store through
  // the int view would not, so int slots are stored as their bits in floats); the int view of the
  // same floats, only read, may alias them.
  using V4fMem = float __attribute__((vector_size(16), aligned(4)));
  using V4iMem = std::int32_t __attribute__((vector_size(16), aligned(4), may_alias));
};

// The voices of input 0 of a poly block summed lane by lane over its first `groups` groups: lane k
// holds voice k + voice k+4 + ..., added group after group; lanes beyond the last voice count as 0.
// `LaneTotal` then gives the sum of all voices. The engine's voice combiner and the kernel
// library's sum in this one order, four independent chains instead of one long serial chain.
inline V4f VoiceLaneSums(TMem* mem, int groups) {
  V4f s = Splat(0.0f);
  // Groups of four voices add as they are; only those past the last voice need the mask.
  const int whole = groups < mem->mNumVoices / kGroupVoices ? groups : mem->mNumVoices / kGroupVoices;
  int g = 0;
  for (; g < whole; ++g)
    s += TGroupLane{mem, g * kGroupVoices}.In(0);
  for (; g < groups; ++g) {
    const TGroupLane lane{mem, g * kGroupVoices};
    s += Sel(V4i{0, 1, 2, 3} + lane.first < mem->mNumVoices, lane.In(0), 0.0f);
  }
  return s;
}
inline float LaneTotal(V4f s) { return s[0] + (s[1] + (s[2] + s[3])); }

template <class K> void MonoKernel(TMem* mem) {
  TMonoLane lane(mem);
  K::Step(lane);
}

// The linked form of MonoKernel. Audio thread.
template <class K> void LinkedMonoKernel(const TKernelLink* link) {
  K::Step(TLinkedMonoLane(*link));
  link[1].fkt(link + 1);
}

// Four mono blocks of one kernel, side by side in a linked run, computed as the four lanes of one
// group: each lane reads and writes its own block's slots and inputs as its link holds them.
struct TQuadLinkLane {
  using F = V4f;
  using I = V4i;
  static constexpr float kGuard = kDenormalGuard;
  const TKernelLink* link;

  V4f In(int i) const { return V4f{*link[0].inputs[i], *link[1].inputs[i], *link[2].inputs[i], *link[3].inputs[i]}; }
  V4f Get(int s) const { return V4f{link[0].values[s], link[1].values[s], link[2].values[s], link[3].values[s]}; }
  void Set(int s, V4f v) const {
    link[0].values[s] = v[0];
    link[1].values[s] = v[1];
    link[2].values[s] = v[2];
    link[3].values[s] = v[3];
  }
  V4i GetInt(int s) const { return __builtin_bit_cast(V4i, Get(s)); }
  void SetInt(int s, V4i v) const { Set(s, __builtin_bit_cast(V4f, v)); }
  V4f Rate() const {
    return V4f{link[0].mem->mRateFactor, link[1].mem->mRateFactor, link[2].mem->mRateFactor, link[3].mem->mRateFactor};
  }
};

// The linked form of four mono blocks of one vector kernel. Audio thread.
template <class K> void LinkedQuadKernel(const TKernelLink* link) {
  K::Step(TQuadLinkLane{link});
  link[4].fkt(link + 4);
}

template <class K> void PolyKernel(TMem* mem) {
  const int lanes = mem->mNumGroups * 4;
  for (int first = 0; first < lanes; first += 4) {
    TGroupLane lane{mem, first};
    K::Step(lane);
  }
}

template <class K> void PolyVoiceKernel(TMem* mem) {
  for (int voice = 0; voice < mem->mNumVoices; ++voice) {
    TVoiceLane lane(mem, voice);
    K::Step(lane);
  }
}

// Asks the module's views to repaint (its display refresh word := 1); nothing for a block without
// a module. Handlers only.
void MarkDisplayRefresh(TMem* mem);
// The type number of the block's module.
int ModuleNumber(const TMem* mem);

// Table entries: a family's module type with its mono kernel and its vector or serial poly kernel,
// each also in linked form; a vector kernel's mono blocks also four to a vector step.
template <class K> constexpr TKernelEntry VectorKernels(TModuleType type) {
  return {type, MonoKernel<K>, PolyKernel<K>, LinkedMonoKernel<K>, Linked<PolyKernel<K>>, LinkedQuadKernel<K>};
}
template <class K> constexpr TKernelEntry SerialKernels(TModuleType type) {
  return {type, MonoKernel<K>, PolyVoiceKernel<K>, LinkedMonoKernel<K>, Linked<PolyVoiceKernel<K>>};
}

}  // namespace qv

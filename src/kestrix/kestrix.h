#pragma once
// The SIMD kernel library: poly kernels of 103 basic module types, four voices per SSE vector,
// in a shared library of its own (libkestrix.so) that the program loads at start-up.
//
// Every type's per-vector arithmetic is written once, as a step over a group lane (lanes.h):
// the engine's own poly step where the arithmetic is the same, a step of the library's where it
// differs. Its lanes add no guard constants against denormals, whose slowdown flush-to-zero
// prevents. A step is then instantiated for four families that
// differ only in how many groups of four voices one call visits:
//   any count  every group of the block (PolyKernel_ in the exports' terms);
//   2 to 4     exactly the first group, no loop: blocks of 2 to 4 voices;
//   5 to 8     exactly the first two groups: blocks of 5 to 8 voices;
//   measuring  every group, kept apart for the driver's per-module load measurement.
// The lanes beyond the last voice are computed like the others (engine memory pads every run to
// whole groups); only events and the voice combiner leave them out.
// The lookup answers a family's kernel for a category-0 type or null. The sample-reading
// modules (Lookup, Mod. Delay, Grain Delay) have kernels that depend on the module's quality and on
// whether its map plays stereo: their rows are looked up by those too, and
// their lanes find each voice's sound as the program's kernels do
// (src/sampling's step headers), so the library reads only what the program
// reads. The library keeps
// no state beyond the tables the program hands it once (and its interleaved copy of the sine
// table), allocates nothing, starts no thread.
// Kernels run on the audio thread: no allocation, no locks.
#include <span>

#include "engine/lanes.h"
#include "model/catalogue/moduletypes.h"
#include "model/modules/mem.h"

namespace qv::kestrix {

// The shared tables and the null signal as the program handed them over.
struct TTables {
  const float* exp = nullptr;         // 2401 powers of two, entry 1200 = 1.0
  const float* expSlopes = nullptr;   // 2400 differences of neighbours
  const float* sine = nullptr;        // 257 entries, one period in 256 steps
  const float* sineSlopes = nullptr;  // 257 differences of neighbours
  // Each sine entry with its slope beside it, interleaved here when the tables are handed over,
  // so that a vector step reads both in one load.
  alignas(8) float sinePairs[2 * kSineEntries] = {};
  const float* null = nullptr;        // kNullSignalFloats zeros
};
extern TTables gTables;

// A group of four voices as the library's steps see it: as the engine's, less the guard against
// denormals that flush-to-zero makes needless.
struct TLibraryLane : TGroupLane {
  static constexpr float kGuard = 0.0f;
};

// How many groups of four voices a family's kernel visits.
struct TAnyCount {
  static int Groups(const TMem* m) { return m->mNumGroups; }
};
struct TUpTo4 {
  static constexpr int Groups(const TMem*) { return 1; }
};
struct TUpTo8 {
  static constexpr int Groups(const TMem*) { return 2; }
};
// The measuring family visits what the any-count one does; being a type of its own gives its
// kernels addresses of their own.
struct TMeasuring : TAnyCount {};

// A kernel whose body spans groups (the voice combiner) provides Run<Count>; every other one a
// Step over one group lane.
template <class K, class Count>
concept RunsWholeBlock = requires(TMem* m) { K::template Run<Count>(m); };

// One family's kernel of step K. Audio thread.
template <class Count, class K> void FamilyKernel(TMem* m) {
  if constexpr (RunsWholeBlock<K, Count>) {
    K::template Run<Count>(m);
  } else {
    // Stepping the first voice of a group, as the engine's PolyKernel does, leaves the compiler one
    // induction variable for the slot offsets; counting groups and multiplying cost every group
    // a few integer operations more.
    const int lanes = Count::Groups(m) * kGroupVoices;
    for (int first = 0; first < lanes; first += kGroupVoices) K::Step(TLibraryLane{{m, first}});
  }
}

// A step that must go voice by voice (a register shared in voice order, events sent from the
// sample loop), run for each voice of the visited groups in turn on lanes of type `Lane`. Lanes
// beyond the last voice are left alone: they would draw register bits or send for no voice.
template <class K, class Lane = TVoiceLane> struct TVoiceByVoice {
  template <class Count> static void Run(TMem* m) {
    const int visited = Count::Groups(m) * kGroupVoices;
    const int voices = m->mNumVoices < visited ? m->mNumVoices : visited;
    for (int v = 0; v < voices; ++v) K::Step(Lane(m, v));
  }
};

// One voice of a block whose step sends events. A send stores the value in the output's slot and
// calls each connected handler with this voice, skipping targets whose module is gone or switched
// off, and reads the target count afresh after each call, as the engine's own sending does.
struct TSendingVoiceLane : TScalarSlots<TSendingVoiceLane> {
  static constexpr float kGuard = 0.0f;
  TSendingVoiceLane(TMem* m, int v) : mem(m), voice(v) {}
  float* Slot(int s) const { return mem->mppValues[s] + voice; }
  float In(int i) const { return mem->mppInputs[i][voice]; }
  void Send(int out, float value) const;
  TMem* mem;
  int voice;
};

// A served type with its kernel in each family.
struct TRow {
  TModuleType type;  // a category-0 type
  TAudioFkt anyCount, upTo4, upTo8, measuring;
};

// The family tables have a slot for each category-0 number of the type table, and only for those.
template <class K> consteval TRow Row(TModuleType type) {
  if (type.category != kCategoryModule || !IsListedType(type))
    throw "a kernel library row for a type that is not a category-0 type of moduletypes.h";
  return {type, FamilyKernel<TAnyCount, K>, FamilyKernel<TUpTo4, K>, FamilyKernel<TUpTo8, K>,
          FamilyKernel<TMeasuring, K>};
}

// A sample-reading type's kernels at one quality (0 to 2) and stereo flag (0
// or 1; kAnyStereo where the flag plays no part). Qualities a type serves
// alike have a row each.
inline constexpr int kAnyStereo = -1;
struct TSampRow {
  int quality;
  int stereo;
  TRow kernels;
};

// The rows of each group of module kinds.
std::span<const TRow> ArithmeticRows();
std::span<const TRow> ShaperRows();
std::span<const TRow> OscillatorRows();
std::span<const TRow> FilterRows();
std::span<const TRow> EnvelopeRows();
std::span<const TRow> ClockedRows();
std::span<const TSampRow> SampleRows();

}  // namespace qv::kestrix

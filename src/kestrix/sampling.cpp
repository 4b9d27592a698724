// Sample-reading kernels: the Lookup in three qualities, reading one channel
// for both outputs or both channels of a stereo map. Each lane finds its
// voice's frames as the engine's kernel does (lookupsteps.h), the four lanes'
// frames are gathered and interpolated at once. Voices without a sound read
// the null signal the program handed over.
// The Mod. Delay likewise: each lane writes and reads its voice's line as the
// engine's tick does (moddelaystep.h), the four outputs are blended at once;
// a voice without a line keeps its output, as in the engine.
// Kernels run on the audio thread: no allocation, no locks.
#include <algorithm>

#include "kestrix/kestrix.h"
#include "sampling/lookupsteps.h"
#include "sampling/moddelaystep.h"

namespace qv::kestrix {
namespace {

namespace lookup = sampling::lookup;
using sampling::TLookupSlot;
using sampling::TPolyState;

constexpr int kLookupType = 136;
constexpr int kModDelayType = 120;

// One channel's four frames from the tap on, lane by lane.
struct TGathered {
  V4f y[4];
};

template <int Quality, bool Stereo> struct TLookup {
  static void Step(const TLibraryLane& lane) {
    TGathered left, right;
    V4f frac;
    for (int k = 0; k < kGroupVoices; ++k) {
      const lookup::TTap tap = lookup::Tap(TPolyState(lane.mem, lane.first + k), gTables.null);
      for (int j = 0; j < 4; ++j) {
        left.y[j][k] = tap.left[j];
        if constexpr (Stereo) right.y[j][k] = tap.right[j];
      }
      frac[k] = tap.frac;
    }
    const V4f ampl = lane.In(lookup::kAmplInput);
    const V4f outL = Read(left, frac, ampl);
    lane.Set(TLookupSlot::left, outL);
    lane.Set(TLookupSlot::right, Stereo ? Read(right, frac, ampl) : outL);
  }

  static V4f Read(const TGathered& g, V4f frac, V4f ampl) {
    return lookup::Read<Quality>(g.y[0], g.y[1], g.y[2], g.y[3], frac, ampl);
  }
};

template <bool Stereo, int Quality> constexpr TSampRow LookupRow() {
  return {Quality, Stereo ? 1 : 0, Row<TLookup<Quality, Stereo>>(kLookupType)};
}

template <int Quality> struct TModDelay {
  static void Step(const TLibraryLane& lane) {
    using sampling::TDelaySlot;
    V4f near = lane.Get(TDelaySlot::out), far = near, weight{};
    V4i live{};
    // Lanes past the last voice have no line bound; the engine never visits them.
    const int voices = std::min(lane.mem->mNumVoices - lane.first, kGroupVoices);
    for (int k = 0; k < voices; ++k) {
      const sampling::moddelay::TRead r = sampling::moddelay::Step(TPolyState(lane.mem, lane.first + k));
      if (!r.live) continue;
      live[k] = -1;
      near[k] = r.near;
      far[k] = r.far;
      weight[k] = r.weight;
    }
    const V4f out = sampling::moddelay::Blend<Quality>(near, far, weight);
    lane.Set(TDelaySlot::out, Sel(live, out, lane.Get(TDelaySlot::out)));
  }
};

// Quality 2 reads as quality 1.
template <int Quality, int Kernel> constexpr TSampRow ModDelayRow() {
  return {Quality, kAnyStereo, Row<TModDelay<Kernel>>(kModDelayType)};
}

constexpr TSampRow kRows[] = {
    LookupRow<false, 0>(), LookupRow<false, 1>(), LookupRow<false, 2>(),
    LookupRow<true, 0>(),  LookupRow<true, 1>(),  LookupRow<true, 2>(),
    ModDelayRow<0, 0>(),   ModDelayRow<1, 1>(),   ModDelayRow<2, 1>(),
};

}  // namespace

std::span<const TSampRow> SampleRows() { return kRows; }

}  // namespace qv::kestrix

// Sample-reading kernels: the Lookup in three qualities, reading one channel
// for both outputs or both channels of a stereo map. A group is read as the
// engine's kernel reads it (lookupsteps.h): at once where its positions
// allow, else each lane finds its voice's frames, a sound once for the lanes
// of a group that read it, and the four lanes' frames are gathered and
// interpolated at once. Voices without a sound read the null signal the
// program handed over.
// The Mod. Delay likewise: a group of four voices with lines as the engine's
// group tick does it, else each lane writes and reads its voice's line as the
// engine's tick does (moddelaystep.h) and the four outputs are blended at
// once; a voice without a line keeps its output, as in the engine.
// The Grain Delay: each lane starts its voice's grains and writes its ring
// as the engine's tick does (graindelaystep.h); the grain clocks and the
// heads move four at once, the taps are interpolated and mixed at once, and
// the crossfade only where some lane fades.
// Kernels run on the audio thread: no allocation, no locks.
#include <algorithm>

#include "kestrix/kestrix.h"
#include "sampling/graindelaystep.h"
#include "sampling/lookupsteps.h"
#include "sampling/moddelaystep.h"

namespace qv::kestrix {
namespace {

namespace lookup = sampling::lookup;
namespace graindelay = sampling::graindelay;
using sampling::TLookupSlot;
using sampling::TPolyState;

// One channel's four frames from the tap on, lane by lane.
struct TGathered {
  V4f y[4];
};

template <int Quality, bool Stereo> struct TLookup {
  static void Step(const TLibraryLane& lane) {
    sampling::TTickFrames frames(gTables.null);
    if (lookup::ReadGroup<Quality, Stereo>(lane, frames)) return;
    TGathered left, right;
    V4f frac;
    for (int k = 0; k < kGroupVoices; ++k) {
      const lookup::TTap tap = lookup::Tap(TPolyState(lane.mem, lane.first + k), frames);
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
  return {Quality, Stereo ? 1 : 0, Row<TLookup<Quality, Stereo>>(types::kLookup)};
}

template <int Quality> struct TModDelay {
  static void Step(const TLibraryLane& lane) {
    using sampling::TDelaySlot;
    // Lanes past the last voice have no line bound; the engine never visits them.
    const int voices = std::min(lane.mem->mNumVoices - lane.first, kGroupVoices);
    sampling::TTickLines lines;
    if (voices == kGroupVoices && sampling::moddelay::TickGroup<Quality>(lane, lines)) return;
    V4f near = lane.Get(TDelaySlot::out), far = near, weight{};
    V4i live{};
    for (int k = 0; k < voices; ++k) {
      const sampling::moddelay::TRead r = sampling::moddelay::Step(TPolyState(lane.mem, lane.first + k), lines);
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
  return {Quality, kAnyStereo, Row<TModDelay<Kernel>>(types::kModDelay)};
}

// What a grain start needs, from the tables and the null signal the program
// handed over, sending as the library's other kernels do.
struct TLibraryHost {
  static float Ratio(float semitones) { return SemitonesToRatio(semitones, gTables.exp, gTables.expSlopes); }
  static bool IsOpen(TPolyState s, int input) { return s.mem->mppInputs[input] == gTables.null; }
  static void SendDelay(TPolyState s, float value) {
    TSendingVoiceLane(s.mem, s.voice).Send(sampling::TGrainDelaySlot::delayOut, value);
  }
};

using V4u = std::uint32_t __attribute__((vector_size(16)));

// Rounded toward zero as std::trunc rounds, the sign of a zero result
// included.
V4f TruncKeepingSign(V4f x) {
  const V4f whole = ToFloat(V4i(_mm_cvttps_epi32(__m128(x))));
  const V4f signedWhole = V4f(V4i(whole) | (V4i(x) & V4i(Splat(-0.0f))));
  return Sel(Abs(x) < 8388608.0f, signedWhole, x);
}

// Four lanes' 64-bit sample counts, their low and high words apart as the
// state keeps them.
struct TCounts {
  V4u lo;
  V4u hi;
};

TCounts CountsAt(const TLibraryLane& lane, int slot) {
  return {V4u(lane.GetInt(slot)), V4u(lane.GetInt(slot + 1))};
}

// a + d, d sign-extended: the carry out of the low words goes into the high.
TCounts Plus(TCounts a, V4i d) {
  const V4u lo = a.lo + V4u(d);
  return {lo, a.hi + V4u(d >> 31) - V4u(lo < a.lo)};
}

V4i NotBelow(TCounts a, TCounts b) {
  const V4i hi = V4i(a.hi), bhi = V4i(b.hi);
  return Or(hi > bhi, And(hi == bhi, V4i(a.lo >= b.lo)));
}

template <int Quality> struct TGrainDelay {
  using G = sampling::TGrainDelaySlot;
  using H = sampling::TGrainHeadSlot;
  using TTaps = graindelay::TTaps<V4f>;
  using TStereo = graindelay::TStereo<V4f>;

  // The grain clocks move on at once; grain starts and ring writes go lane by
  // lane in voice order, as the engine's do; the heads move at once.
  static void Step(const TLibraryLane& lane) {
    // Lanes past the last voice are left alone, as the engine leaves them; they read silence.
    const int voices = std::min(lane.mem->mNumVoices - lane.first, kGroupVoices);
    const V4i live = V4i{0, 1, 2, 3} < voices;
    const V4f phase = lane.Get(G::phase) + lane.Get(G::phaseStep);
    lane.Set(G::phase, Sel(live, phase, lane.Get(G::phase)));
    const V4i due = phase >= lane.Get(G::phaseEnd);
    graindelay::TGrainRing rings[kGroupVoices];
    for (int k = 0; k < voices; ++k) {
      const TPolyState s(lane.mem, lane.first + k);
      rings[k] = graindelay::RingOf(s);
      if (due[k] || graindelay::EndsOverlongGrain<TLibraryHost>(s, rings[k]))
        graindelay::StartGrain<TLibraryHost>(s, rings[k]);
      graindelay::Write(s, rings[k]);
    }

    const TCounts written = CountsAt(lane, G::writeCount);
    Advance(lane, G::current, live, written);
    const TTaps current = Gather(lane, rings, voices, G::current);
    const TStereo currentGains = GainsOf(lane, G::current);
    TStereo out = graindelay::Alone<Quality>(current, currentGains);
    const V4i fading = And(live, Not(lane.Get(G::phase) > 1.0f));
    if (_mm_movemask_ps(__m128(fading))) {
      Advance(lane, G::previous, fading, written);
      const TStereo mixed =
          graindelay::Crossfade<Quality>(current, Gather(lane, rings, voices, G::previous), lane.Get(G::phase),
                                         currentGains, GainsOf(lane, G::previous));
      out = {Sel(fading, mixed.left, out.left), Sel(fading, mixed.right, out.right)};
    }
    lane.Set(G::left, Sel(live, out.left, lane.Get(G::left)));
    lane.Set(G::right, Sel(live, out.right, lane.Get(G::right)));
  }

  // The heads of the `moving` lanes step on as THead::Advance steps one, and
  // turn at the samples written or stop at 0.
  static void Advance(const TLibraryLane& lane, int head, V4i moving, TCounts written) {
    const V4f step = lane.Get(head + H::step);
    const V4f f = lane.Get(head + H::frac) + step;
    const V4f whole = TruncKeepingSign(f);
    const TCounts index = Plus(CountsAt(lane, head + H::index), V4i(_mm_cvttps_epi32(__m128(whole))));
    const V4i turns = NotBelow(index, written);
    const V4i stops = And(Not(turns), V4i(index.hi) < 0);
    const V4i lo = Sel(turns, V4i(written.lo), Sel(stops, 0, V4i(index.lo)));
    const V4i hi = Sel(turns, V4i(written.hi), Sel(stops, 0, V4i(index.hi)));
    lane.SetInt(head + H::index, Sel(moving, lo, lane.GetInt(head + H::index)));
    lane.SetInt(head + H::index + 1, Sel(moving, hi, lane.GetInt(head + H::index + 1)));
    lane.Set(head + H::frac, Sel(moving, f - whole, lane.Get(head + H::frac)));
    lane.Set(head + H::step, Sel(And(moving, turns), -step, step));
  }

  // One head's samples in every lane, as many as the quality interpolates
  // between, and its fractions.
  static TTaps Gather(const TLibraryLane& lane, const graindelay::TGrainRing (&rings)[kGroupVoices], int voices,
                      int head) {
    graindelay::TTap t[kGroupVoices];
    for (int k = 0; k < kGroupVoices; ++k)
      t[k] = k < voices ? graindelay::THead<TPolyState>{TPolyState(lane.mem, lane.first + k), head}.Tap(rings[k])
                        : graindelay::TTap{gTables.null, 0.0f};
    TTaps g{};
    for (int j = 0; j < (Quality == 2 ? 4 : 2); ++j) g.y[j] = V4f{t[0].p[j], t[1].p[j], t[2].p[j], t[3].p[j]};
    g.frac = V4f{t[0].frac, t[1].frac, t[2].frac, t[3].frac};
    return g;
  }

  static TStereo GainsOf(const TLibraryLane& lane, int head) {
    return {lane.Get(head + H::gainL), lane.Get(head + H::gainR)};
  }
};

template <int Quality> constexpr TSampRow GrainDelayRow() {
  return {Quality, kAnyStereo, Row<TGrainDelay<Quality>>(types::kGrainDelay)};
}

constexpr TSampRow kSamplingRows[] = {
    LookupRow<false, 0>(), LookupRow<false, 1>(), LookupRow<false, 2>(),
    LookupRow<true, 0>(),  LookupRow<true, 1>(),  LookupRow<true, 2>(),
    ModDelayRow<0, 0>(),   ModDelayRow<1, 1>(),   ModDelayRow<2, 1>(),
    GrainDelayRow<0>(),    GrainDelayRow<1>(),    GrainDelayRow<2>(),
};

}  // namespace

std::span<const TSampRow> SampleRows() { return kSamplingRows; }

}  // namespace qv::kestrix

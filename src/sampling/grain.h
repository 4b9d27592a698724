// Grains: how the re-synthesis modules read their sounds.
//
// A grain is a sample voice in its grain form (TGrainSlot): placed at a start
// offset in a sound, it reads the sound at its own fractional position,
// moves by its own increment and carries its own pan gains. The modules
// sound one grain alone or the crossfade of the newest grain with the one
// before it. The reader of each quality is ReadSample's (samplevoice.h), so
// "Excellent" sounds one frame later than the others. The stereo readers
// read both channels of the sound, the mono ones its left channel for both
// outputs; the choice is made by picking the kernel, never per tick.
//
// A grain reads the frames its sound publishes at every tick, at
// startOffset + pos kept inside the sound and its guard frames, so a sound
// that is loaded again, or a grain whose position ran off its sound, never
// reads outside the data. A grain without a sound reads silence.
//
// Everything here is written once over the state form (state.h), so the
// poly twin of each routine is the same text for one voice. The per-tick
// routines are inlined into the modules' voice loops: called, they cost as
// much as their work.
#pragma once

#include "sampling/liveframes.h"
#include "sampling/playergroup.h"
#include "sampling/samplevoice.h"

#include <algorithm>

namespace qv::sampling {

struct TStereoOut {
    float left;
    float right;
};

// The grain's channels at its position, before gains. Audio thread.
template <int Quality, bool Stereo, class S>
[[gnu::always_inline]] inline TStereoOut ReadGrainFrames(const TSampleVoice<S>& grain, TTickFrames& tick)
{
    using G = TGrainSlot;
    const double frame = double(grain.I(G::startOffset)) + double(grain.I(G::pos));
    const TLiveFrames frames = tick.At(grain.Entry(), trunc_i32(frame));
    const float t = grain.F(G::frac);
    const float left = ReadSample<Quality>(frames.left, t);
    if constexpr (Stereo)
        return {left, ReadSample<Quality>(frames.right, t)};
    else
        return {left, left};
}

// One grain alone: its channels times its pan gains. Audio thread.
template <int Quality, bool Stereo, class S>
[[gnu::always_inline]] inline TStereoOut ReadGrain(const TSampleVoice<S>& grain, TTickFrames& tick)
{
    using G = TGrainSlot;
    const TStereoOut v = ReadGrainFrames<Quality, Stereo>(grain, tick);
    return {grain.F(G::gainL) * v.left, grain.F(G::gainR) * v.right};
}

// The crossfade x * a + (1 - x) * b of two grains. Audio thread.
template <int Quality, bool Stereo, class S>
TStereoOut MixGrains(const TSampleVoice<S>& a, const TSampleVoice<S>& b, float x, TTickFrames& tick)
{
    const TStereoOut va = ReadGrain<Quality, Stereo>(a, tick);
    const TStereoOut vb = ReadGrain<Quality, Stereo>(b, tick);
    return {x * va.left + (1.0f - x) * vb.left, x * va.right + (1.0f - x) * vb.right};
}

// The grain moves on by its increment. One that reaches the end of its sound
// holds its last frame (loop flag 0), or goes on at the sound's beginning
// with its fraction (loop flag 1). Audio thread.
template <class S> [[gnu::always_inline]] inline void AdvanceGrain(const TSampleVoice<S>& grain)
{
    using G = TGrainSlot;
    const float accumulator = grain.F(G::accumulator) + grain.F(G::increment);
    grain.SetF(G::accumulator, accumulator);
    const int32_t pos = trunc_i32(accumulator);
    const float frac = accumulator - float(pos);
    grain.SetF(G::frac, frac);
    const int32_t endCount = grain.I(G::endCount);
    if (pos < endCount) {
        grain.SetI(G::pos, pos);
    } else if (grain.I(G::loopFlag) == 0) {
        grain.SetI(G::pos, endCount - 1);
        grain.SetF(G::increment, 0.0f);
    } else {
        grain.SetI(G::pos, trunc_i32(double(pos) - double(endCount)));
        grain.SetF(G::accumulator, frac);
        grain.SetI(G::endCount, grain.I(G::length));
        grain.SetI(G::startOffset, 0);
    }
}

// Where and how a new grain starts.
struct TGrainStart {
    float key;        // selects the grain's entry (at velocity 0)
    int32_t start;    // its first frame in the sound
    float fraction;   // its first read position
    float amp;        // its level
    float pan;        // the entry's pan plus the module's, -1 left .. 1 right
    int32_t loopFlag;
};

// Places the grain and attaches the entry of its key; the grain reads on to
// the end of that entry's sound (one whose start lies outside the sound
// starts at its beginning), whatever it played before. Its rate is left to
// the module. Any thread that runs the module's chunk starts.
template <class S> void PlaceGrain(const TSampleVoice<S>& grain, const TGrainStart& g)
{
    using G = TGrainSlot;
    const IAudioFileMapEntry* entry = FindEntry(grain.Map(), g.key, 0);
    const int32_t length = FactsOf(entry).length;
    const int32_t start = g.start >= 0 && g.start < length ? g.start : 0;
    grain.SetF(G::key, g.key);
    grain.SetI(G::startOffset, start);
    grain.SetI(G::pos, 0);
    grain.SetF(G::frac, g.fraction);
    grain.SetF(G::accumulator, g.fraction);
    grain.SetI(G::endCount, length - start);
    const float p = std::clamp((g.pan + 1.0f) * 0.5f, 0.0f, 1.0f);
    grain.SetF(G::gainL, g.amp * (1.0f - p * p));
    grain.SetF(G::gainR, g.amp * (1.0f - (1.0f - p) * (1.0f - p)));
    grain.SetI(G::loopFlag, g.loopFlag);
    grain.SetGrainSample(entry);
}

// ---- four grains at once, lane by lane as the scalar routines (so the same
// bits), for kernels that compute a group of four voices: nothing is stored
// until the kernel knows that every lane it keeps is `inside`.

// Four grains moved on as AdvanceGrain moves them while each stays short of
// its window's end (`inside`; a grain reaching it takes AdvanceGrain).
struct TGrainsStep {
    V4f accumulator, frac;
    V4i pos, inside;
};
[[gnu::always_inline]] inline TGrainsStep AdvanceGrains(const TGroupLane& lane, int grain)
{
    using G = TGrainSlot;
    TGrainsStep step;
    step.accumulator = lane.Get(grain + G::accumulator) + lane.Get(grain + G::increment);
    // trunc_i32 where the accumulator lies in the int32 range.
    step.pos = V4i(_mm_cvttps_epi32(__m128(step.accumulator)));
    step.frac = step.accumulator - ToFloat(step.pos);
    step.inside = And(Abs(step.accumulator) < 2147483648.0f, step.pos < lane.GetInt(grain + G::endCount));
    return step;
}

// What AdvanceGrains stores, in the lanes of `mask`.
inline void StoreGrainsStep(const TGroupLane& lane, int grain, const TGrainsStep& step, V4i mask)
{
    using G = TGrainSlot;
    lane.Set(grain + G::accumulator, Sel(mask, step.accumulator, lane.Get(grain + G::accumulator)));
    lane.Set(grain + G::frac, Sel(mask, step.frac, lane.Get(grain + G::frac)));
    lane.SetInt(grain + G::pos, Sel(mask, step.pos, lane.GetInt(grain + G::pos)));
}

// ReadGrain of four grains at positions pos + t, where the frame start
// offset + pos is the one ReadGrainFrames finds (`inside`: both parts in
// 0 .. 2^30); a lane outside still reads inside its sound.
struct TGrainsRead {
    V4f left, right;
    V4i inside;
};
template <int Quality, bool Stereo>
[[gnu::always_inline]] inline TGrainsRead ReadGrains(const TGroupLane& lane, int grain, V4i pos, V4f t, TTickFrames& frames)
{
    using G = TGrainSlot;
    const V4i startOffset = lane.GetInt(grain + G::startOffset);
    const V4i small = V4i(V4u(pos) < (1u << 30)) & V4i(V4u(startOffset) < (1u << 30));
    const TGroupFrames sound = GroupFramesOf(lane, grain + G::entry, frames);
    const V4i frame = startOffset + Sel(small, pos, 0);
    // Held inside the sound as TTickFrames::At holds it.
    const V4i at = Sel(frame < 0, 0, Sel(frame > sound.length, sound.length, frame));
    const V4f left = InterpolateAt<Quality>(sound.left, at, t);
    const V4f right = Stereo ? InterpolateAt<Quality>(sound.right, at, t) : left;
    return {lane.Get(grain + G::gainL) * left, lane.Get(grain + G::gainR) * right, small};
}

} // namespace qv::sampling

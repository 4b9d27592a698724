// Four player voices of a poly block at once: the Sampler, the Sampler FM and
// the Sampler Loop compute a whole group of four voices in the lane style of
// the oscillators wherever all four just play on (no event waiting, playing,
// the position inside the sound, this tick's step forward and short of the
// window's end). The arithmetic is each module's voice-by-voice tick lane by
// lane (the offset decay in double precision, the step's whole frames toward
// zero as trunc_i32), so a group renders the bits its voices render one by
// one; a group where one voice takes a turn (an event, a stop, a loop turn, a
// backward step, a position outside its sound) is left to that tick. The
// Lookup's group read (lookupsteps.h) shares the gathers and the split of
// positions. Audio thread.
#pragma once

#include "sampling/liveframes.h"
#include "sampling/samplevoice.h"

#include "engine/lanes.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <emmintrin.h>

namespace qv::sampling {

// Where a module keeps a voice's player record and its pending-event word,
// and which inputs give the amplitude and the added frequency ("A", "F").
struct TPlayerSlots {
    int voice;
    int pending;
    int amplInput;
    int freqInput;
};

// DecayedOffset of four lanes, in double precision as the scalar form.
inline V4f DecayedOffsets(V4f offset)
{
    const __m128d factor = _mm_set1_pd(0.998), floor = _mm_set1_pd(1e-12);
    const __m128 o = __m128(offset);
    const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(o), factor), floor);
    const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(o, o)), factor), floor);
    return V4f(_mm_movelh_ps(_mm_cvtpd_ps(low), _mm_cvtpd_ps(high)));
}

// The first N frames at each lane's pointer, frame j of every lane in y[j]:
// one read of all the frames a lane needs, then shuffles.
template <int N> inline void GatherFrames(const std::array<const float*, kGroupVoices>& at, V4f (&y)[4])
{
    if constexpr (N == 1) {
        y[0] = V4f{at[0][0], at[1][0], at[2][0], at[3][0]};
    } else if constexpr (N == 2) {
        const auto pair = [&at](int k) { return reinterpret_cast<const __m64*>(at[size_t(k)]); };
        const __m128 low = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(0)), pair(1));
        const __m128 high = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pair(2)), pair(3));
        y[0] = V4f(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        y[1] = V4f(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    } else {
        static_assert(N == 4);
        __m128 r0 = _mm_loadu_ps(at[0]), r1 = _mm_loadu_ps(at[1]), r2 = _mm_loadu_ps(at[2]), r3 = _mm_loadu_ps(at[3]);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        y[0] = V4f(r0), y[1] = V4f(r1), y[2] = V4f(r2), y[3] = V4f(r3);
    }
}

// Each lane's sample value at its channel's frame `frame` plus the fraction
// t (Interpolate): all the frames a lane reads in one load, then shuffles.
template <int Quality>
[[gnu::always_inline]] inline V4f InterpolateAt(const std::array<const float*, kGroupVoices>& channel, V4i frame, V4f t)
{
    std::array<const float*, kGroupVoices> at;
#pragma GCC unroll 4
    for (int k = 0; k < kGroupVoices; ++k)
        at[size_t(k)] = channel[size_t(k)] + uint32_t(frame[k]);
    V4f y[4] = {};
    GatherFrames<Quality == 2 ? 4 : Quality == 1 ? 2 : 1>(at, y);
    return Interpolate<Quality>(y[0], y[1], y[2], y[3], t);
}

// SplitPosition of four positions in frames, each samplesPerMs x ms in
// double precision as the scalar form computes it, where all of them lie
// inside the int32 range (inRange; else whole and frac mean nothing).
struct TSplitPositions {
    V4i whole;
    V4f frac;
    bool inRange;
};
inline TSplitPositions SplitPositions(V4f samplesPerMs, V4f ms)
{
    const __m128d sign = _mm_set1_pd(-0.0), limit = _mm_set1_pd(2147483647.0);
    const __m128 a = __m128(samplesPerMs), b = __m128(ms);
    const __m128d frames[2] = {_mm_mul_pd(_mm_cvtps_pd(a), _mm_cvtps_pd(b)),
                               _mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)), _mm_cvtps_pd(_mm_movehl_ps(b, b)))};
    __m128i whole[2];
    __m128 frac[2];
    int inside = 3;
    for (int h = 0; h < 2; ++h) {
        // NaN compares false, and so takes the scalar form too.
        inside &= _mm_movemask_pd(_mm_cmplt_pd(_mm_andnot_pd(sign, frames[h]), limit));
        whole[h] = _mm_cvttpd_epi32(frames[h]);
        // std::trunc keeps the sign of a zero: -0.5 truncates to -0.0.
        const __m128d truncated = _mm_or_pd(_mm_cvtepi32_pd(whole[h]), _mm_and_pd(sign, frames[h]));
        frac[h] = _mm_cvtpd_ps(_mm_sub_pd(frames[h], truncated));
    }
    return {V4i(_mm_unpacklo_epi64(whole[0], whole[1])), V4f(_mm_movelh_ps(frac[0], frac[1])), inside == 3};
}

// Whether an event waits in any of the four voices' pending words, read as
// TakePending reads each: any bits but all-zero ones wait.
inline bool AnyPending(const TGroupLane& lane, int pending)
{
    uint32_t any = 0;
#pragma GCC unroll 4
    for (int k = 0; k < kGroupVoices; ++k)
        any |= std::bit_cast<uint32_t>(std::atomic_ref<float>(lane.Slot(pending)[k]).load(std::memory_order_relaxed));
    return any != 0;
}

// The frames of the four voices' entries from frame 0 on (one look-up when
// they share their entry, as they mostly do), and their lengths.
struct TGroupFrames {
    std::array<const float*, kGroupVoices> left, right;
    V4i length;
};
[[gnu::always_inline]] inline TGroupFrames GroupFramesOf(const TGroupLane& lane, int entrySlot, TTickFrames& frames)
{
    const V4i low = lane.GetInt(entrySlot), high = lane.GetInt(entrySlot + 1);
    const auto entryOf = [&](int k) {
        return TPolyState(lane.mem, lane.first + k).GetP<const IAudioFileMapEntry>(entrySlot);
    };
    TGroupFrames group;
    if (Uniform(low) && Uniform(high)) {
        const TLiveFrames& sound = frames.Of(entryOf(0));
        group.left.fill(sound.left);
        group.right.fill(sound.right);
        group.length = V4i{} + sound.length;
        return group;
    }
#pragma GCC unroll 4
    for (int k = 0; k < kGroupVoices; ++k) {
        const TLiveFrames& sound = frames.Of(entryOf(k));
        group.left[size_t(k)] = sound.left;
        group.right[size_t(k)] = sound.right;
        group.length[k] = sound.length;
    }
    return group;
}

// The tick of the four voices from `first` on (all of them voices of the
// block) when each just plays on: stores what the voice-by-voice tick stores
// and answers true; otherwise changes nothing and answers false. Stereo
// reads the right channel for "R" with its own offset, else "R" is "L".
template <int Quality, bool Stereo, bool FM, TPlayerSlots Slots>
[[gnu::always_inline]] inline bool PlayGroup(TMem* mem, int first, TTickFrames& frames)
{
    using V = TVoiceSlot;
    constexpr int voice = Slots.voice;
    const TGroupLane lane{mem, first};
    const V4i direction = lane.GetInt(voice + V::direction);
    // A stopped voice (the most of a big block) declines before its sound is looked up.
    if (AnyPending(lane, Slots.pending) || _mm_movemask_ps(__m128(direction != 0)) != 0xF)
        return false;
    const TGroupFrames sound = GroupFramesOf(lane, voice + V::entry, frames);
    const V4i pos = lane.GetInt(voice + V::pos), loopEnd = lane.GetInt(voice + V::loopEnd);
    const V4f frac = lane.Get(voice + V::frac);
    V4f step;
    if constexpr (FM)
        step = frac + (lane.Get(voice + V::pitchHz) + lane.In(Slots.freqInput)) * lane.Get(voice + V::signedFactor);
    else
        step = frac + lane.Get(voice + V::increment);
    // Whole frames of the step, toward zero, where it lies in 0 .. 2^31.
    const V4i whole = V4i(_mm_cvttps_epi32(__m128(step)));
    // The position inside 0 .. length, compared unsigned: a negative one is far beyond.
    const V4i inside = V4i(V4u(pos) <= V4u(sound.length));
    // Room to the window's end, wrapping where a lane is thrown away anyway.
    const V4i room = V4i(V4u(loopEnd) - V4u(pos));
    const V4i playsOn = And(And(inside, And(step >= 0.0f, step < 2147483648.0f)), And(loopEnd > pos, whole < room));
    if (_mm_movemask_ps(__m128(playsOn)) != 0xF)
        return false;

    const V4f ampl = lane.In(Slots.amplInput);
    const V4f offsetL = DecayedOffsets(lane.Get(voice + V::offsetL));
    const V4f outL = InterpolateAt<Quality>(sound.left, pos, frac) * ampl + offsetL;
    lane.Set(voice + V::offsetL, offsetL);
    lane.Set(voice + V::outL, outL);
    if constexpr (Stereo) {
        const V4f offsetR = DecayedOffsets(lane.Get(voice + V::offsetR));
        lane.Set(voice + V::offsetR, offsetR);
        lane.Set(voice + V::outR, InterpolateAt<Quality>(sound.right, pos, frac) * ampl + offsetR);
    } else {
        lane.Set(voice + V::offsetR, offsetL);
        lane.Set(voice + V::outR, outL);
    }
    lane.SetInt(voice + V::pos, pos + whole);
    lane.Set(voice + V::frac, step - ToFloat(whole));
    return true;
}

} // namespace qv::sampling

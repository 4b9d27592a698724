// The Mod. Delay's tick for one voice and for four at once, shared by the
// delay modules' own kernels and the kernel library's (Blend and the taps
// compute a vector lane by lane as the scalar form does, so all give the
// same bits).
//
// The "Dly" input times the samples per ms is a delay of x samples behind the
// sample just written: read there whole (quality 0) or linearly between the
// two samples around it (1 and 2). A delay beyond the ring reads its oldest
// sample, a negative (or NaN) one the current input. A voice without a line
// computes nothing.
// Audio thread: no allocation, no locks.
#pragma once

#include "sampling/delayline.h"
#include "sampling/samplevoice.h"
#include "sampling/statelayout.h"

#include "engine/lanes.h"

#include <cstdint>
#include <emmintrin.h>

namespace qv::sampling::moddelay {

inline constexpr int kIn = 0;
inline constexpr int kDelayIn = 1;  // "Dly"

// The voice's line in its delay buffer's published set.
template <class S> TDelayLine LineOf(S s, TTickLines& lines)
{
    return lines.Of(s.template GetP<IDelayBuffer>(TDelaySlot::buffer), s.Voice());
}

// The two samples a delay of x samples reads between, with the weight of the
// second.
struct TTaps {
    int a;
    int b;
    float weight;
};

inline TTaps TapsFor(const TDelayLine& line, int write, float x)
{
    const int32_t n = trunc_i32(x);
    if (n >= line.length)
        return {line.Next(write), line.Next(write), 0.0f};
    if (!(x >= 0.0f))
        return {write, write, 0.0f};
    int a = write - n, b = a - 1;
    if (a < 0) {
        a += line.length;
        b += line.length;
    } else if (b < 0) {
        b += line.length;
    }
    return {a, b, x - float(n)};
}

// What one voice reads this tick, its input already written.
struct TRead {
    bool live;  // false: the voice has no line and its output stays
    float near;
    float far;
    float weight;
};

// Writes the voice's input into its line, moves the write position on and
// answers the samples the output is made of.
template <class S> TRead Step(S s, TTickLines& lines)
{
    using D = TDelaySlot;
    const TDelayLine line = LineOf(s, lines);
    if (!line.data)
        return {false, 0.0f, 0.0f, 0.0f};
    const int write = line.Held(s.GetI(D::write));
    const TTaps taps = TapsFor(line, write, s.In(kDelayIn) * s.GetF(D::samplesPerMs));
    line.data[write] = s.In(kIn);
    s.SetI(D::write, line.Next(write));
    return {true, line.data[taps.a], line.data[taps.b], taps.weight};
}

// The output from the two samples.
template <int Quality, class F> F Blend(F near, F far, F weight)
{
    if constexpr (Quality == 0)
        return near;
    else
        return near + weight * (far - near);
}

// The whole tick of one voice.
template <int Quality, class S> void Tick(S s, TTickLines& lines)
{
    const TRead r = Step(s, lines);
    if (r.live)
        s.SetF(TDelaySlot::out, Blend<Quality>(r.near, r.far, r.weight));
}

// The tick of four voices at once, lanes voices first .. first + 3 of the
// block, where all four have a line of one buffer: Step's taps and Blend
// computed lane by lane (so the same bits), the writes and reads voice by
// voice; answers true. Otherwise changes nothing and answers false.
template <int Quality> bool TickGroup(const TGroupLane& lane, TTickLines& lines)
{
    using D = TDelaySlot;
    const V4i low = lane.GetInt(D::buffer), high = lane.GetInt(D::buffer + 1);
    if (!Uniform(low) || !Uniform(high))
        return false;
    const auto* buffer = TPolyState(lane.mem, lane.first).GetP<const IDelayBuffer>(D::buffer);
    float* data[kGroupVoices];
#pragma GCC unroll 4
    for (int k = 0; k < kGroupVoices; ++k)
        if (!(data[k] = lines.Of(buffer, lane.first + k).data))
            return false;
    const V4i length = V4i{} + lines.Of(buffer, lane.first).length;
    V4i write = lane.GetInt(D::write);
    write = Sel(And(write >= 0, write < length), write, 0);
    const V4i next = Sel(write + 1 >= length, 0, write + 1);
    const V4f x = lane.In(kDelayIn) * lane.Get(D::samplesPerMs);
    // trunc_i32 where x lies in the int32 range; beyond it the conversion
    // gives the lowest int32, which counts as "before" as trunc_i32's ends do,
    // except for the top end, which the compare below makes "beyond".
    const V4i n = V4i(_mm_cvttps_epi32(__m128(x)));
    const V4i beyond = Or(n >= length, x >= 2147483648.0f);
    const V4i before = Not(x >= 0.0f);
    // The taps of lanes "beyond" or "before" are thrown away; unsigned
    // (wrapping) arithmetic keeps them defined where n is far off.
    const auto wrapped = [&length](V4u p) { return V4i(Sel(V4i(p) < 0, V4i(p + V4u(length)), V4i(p))); };
    const V4u a = V4u(write) - V4u(n);
    const V4i tapA = Sel(beyond, next, Sel(before, write, wrapped(a)));
    const V4i tapB = Sel(beyond, next, Sel(before, write, wrapped(a - 1u)));
    const V4f weight = Sel(Or(beyond, before), 0.0f, x - ToFloat(n));
    const V4f in = lane.In(kIn);
    V4f near{}, far{};
#pragma GCC unroll 4
    for (int k = 0; k < kGroupVoices; ++k) {
        data[k][write[k]] = in[k];
        near[k] = data[k][tapA[k]];
        far[k] = data[k][tapB[k]];
    }
    lane.SetInt(D::write, next);
    lane.Set(D::out, Blend<Quality>(near, far, weight));
    return true;
}

} // namespace qv::sampling::moddelay

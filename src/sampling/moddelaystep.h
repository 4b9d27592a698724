// The Mod. Delay's tick for one voice, shared by the delay modules' own
// kernels and the kernel library's, which blend four voices' taps at once
// (Blend computes a vector lane by lane as the scalar form does, so both give
// the same bits).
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

} // namespace qv::sampling::moddelay

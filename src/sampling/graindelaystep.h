// The Grain Delay's tick for one voice, shared by the module's own kernels
// and the kernel library's, which start grains and write rings voice by
// voice with it and gather four voices' taps and mix them at once (Alone and
// Crossfade compute a vector lane by lane as the scalar form does, so both
// give the same bits).
//
// The input goes into a ring; a read head moves through it at the pitch
// ratio and a new one starts every grain, placed far enough back that it
// does not catch up with the write position within two grains, and takes
// over from the previous head by a linear crossfade that lasts the
// smoothness times the grain. The grain's parameters (pitch, delay, grain
// length, smoothness, pan, amplitude) are read only at its start, which also
// sends the delay on "Dly", except that a grain far longer than the line
// ends once Gr is back within it. Quality chooses how the heads read between
// samples: linear with no interpolation during the crossfade (0), linear (1)
// or cubic (2).
//
// Positions count every sample written since the ring was bound, in 64 bits,
// so they never wrap; the ring, a power of two of the voice's line, is
// indexed by masking, and a head never passes the write position: there it
// turns round and reads back through the newest samples.
//
// What a tick needs of the code that runs it comes from its Host: the pitch
// ratio of the shared table (Ratio), whether an input reads the null signal
// (IsOpen), and the sending of the "Dly" event (SendDelay). The module's
// kernels use the program's own, the kernel library the copies handed over
// to it.
// Audio thread: no allocation, no locks.
#pragma once

#include "sampling/delayline.h"
#include "sampling/samplevoice.h"
#include "sampling/statelayout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace qv::sampling::graindelay {

using G = TGrainDelaySlot;
using H = TGrainHeadSlot;

inline constexpr int kIn = 0, kPitch = 1, kDelay = 2, kGrain = 3, kSmooth = 4, kPan = 5, kAmpl = 6;

// The taps read up to three samples past a head's position. The ring's first
// three samples are written again past its end, so a head that crosses the
// end reads on without a click.
inline constexpr int64_t kReadAhead = 3;

// The rings of voices without a line: two samples each, read up to three
// past the second, one per voice so that none hears another's input (voices
// from kMaxDelayLines on, which never have a line, share them). Touched by
// kernels only (audio thread).
alignas(16) inline float gFallbackRings[kMaxDelayLines][8];  // two samples, their copies, and silence

// The voice's ring this tick: its line up to the largest power of two that
// fits; the copies past its end lie in the rest of the line or its margin.
struct TGrainRing {
    float* data;
    int64_t mask;
    int bufferLength;  // the line's frames, which bound the delay; 0 without a line
};

inline TGrainRing RingOf(const TDelayLine& line, int voice)
{
    if (!line.data)
        return {gFallbackRings[voice % kMaxDelayLines], 1, 0};
    return {line.data, int64_t(std::bit_floor(unsigned(line.length))) - 1, line.length};
}

template <class S> TGrainRing RingOf(S s)
{
    return RingOf(DelayLineOf(s.template GetP<IDelayBuffer>(G::buffer), s.Voice()), s.Voice());
}

// Where a head reads: the ring from its position on (four samples are
// readable) and its fraction.
struct TTap {
    const float* p;
    float frac;
};

// What a head reads from: four samples from its position on and its
// fraction. F is a float or a vector of four (one voice per lane).
template <class F> struct TTaps {
    F y[4];
    F frac;
};

// A head's left and right gains, or a voice's two outputs.
template <class F> struct TStereo {
    F left;
    F right;
};

// One read head, at slot `base` of the state.
template <class S> struct THead {
    S s;
    int base;

    int64_t Index() const { return s.GetI64(base + H::index); }
    float Frac() const { return s.GetF(base + H::frac); }

    // Moves one step; a head that reaches `limit` (the samples written) turns
    // round there. The kernel library moves four heads at once the same way,
    // to the bit.
    void Advance(int64_t limit) const
    {
        const float f = Frac() + s.GetF(base + H::step);
        const float whole = std::trunc(f);
        int64_t index = Index() + int64_t(whole);
        if (index >= limit) {
            index = limit;
            s.SetF(base + H::step, -s.GetF(base + H::step));
        } else if (index < 0) {
            index = 0;
        }
        s.SetI64(base + H::index, index);
        s.SetF(base + H::frac, f - whole);
    }
    TTap Tap(const TGrainRing& ring) const { return {ring.data + (Index() & ring.mask), Frac()}; }
    void CopyFrom(const THead& other) const
    {
        for (int w = 0; w < H::slots; ++w)
            s.SetI(base + w, other.s.GetI(other.base + w));
    }
};

template <class Host, class S> float InOr(S s, int input, float open)
{
    return Host::IsOpen(s, input) ? open : s.In(input);
}

// The length in samples of a grain that starts now: Gr, at least ten samples.
template <class Host, class S> float GrainSamples(S s)
{
    const float grain = InOr<Host>(s, kGrain, 20.0f) * s.GetF(G::samplesPerMs);
    return grain >= 10.0f ? grain : 10.0f;
}

// A grain lasting more than twice the voice's line (Gr far out of its range when it started, an
// infinite Gr for ever) ends as soon as Gr asks for one that fits the line: its clock is set to
// the grain's end. The margin keeps a grain that fits from ending at once through rounding.
template <class Host, class S> bool EndsOverlongGrain(S s, const TGrainRing& ring)
{
    const float fits = std::max(float(ring.bufferLength), 10.0f);
    if (!(s.GetF(G::phaseStep) * (2.0f * fits) < s.GetF(G::phaseEnd)) || !(GrainSamples<Host>(s) <= fits))
        return false;
    s.SetF(G::phase, s.GetF(G::phaseEnd));
    return true;
}

// A new grain: the current head becomes the previous one and a new head
// starts behind the write position with the grain's pitch, pan and level.
template <class Host, class S> void StartGrain(S s, const TGrainRing& ring)
{
    const THead<S> current{s, G::current}, previous{s, G::previous};
    s.SetF(G::phase, s.GetF(G::phase) - s.GetF(G::phaseEnd));
    const float smooth = InOr<Host>(s, kSmooth, 0.2f);
    previous.CopyFrom(current);
    Host::SendDelay(s, s.In(kDelay));

    const float samplesPerMs = s.GetF(G::samplesPerMs);
    const float grain = GrainSamples<Host>(s);
    const float phaseEnd = !(smooth >= 0.001f) ? 1000.0f : smooth >= 1.0f ? 1.0f : 1.0f / smooth;
    s.SetF(G::phaseEnd, phaseEnd);
    s.SetF(G::phaseStep, phaseEnd / grain);

    const float ratio = Host::Ratio(s.In(kPitch));
    const int32_t behind = std::clamp(trunc_i32(double(s.In(kDelay)) * double(samplesPerMs) - 1.0), int32_t(0),
                                      int32_t(ring.bufferLength));
    double start = double(s.GetI64(G::writeCount) - behind);
    if (ratio > 1.0f)
        start -= 2.0 * double(grain) * double(ratio - 1.0f);
    else if (behind == 0)
        start -= 1.0;
    s.SetI64(G::current + H::index, start > 0.0 ? int64_t(start) : 0);
    s.SetF(G::current + H::frac, 0.0f);
    s.SetF(G::current + H::step, ratio);

    const float q = std::clamp((s.In(kPan) + 1.0f) * 0.5f, 0.0f, 1.0f);
    const float ampl = InOr<Host>(s, kAmpl, 1.0f);
    s.SetF(G::current + H::gainL, ampl * (1.0f - q * q));
    s.SetF(G::current + H::gainR, ampl * (1.0f - (1.0f - q) * (1.0f - q)));
}

// Where a voice reads this tick: its current head's tap and, while the
// previous head still sounds (a grain clock up to 1), that head's tap.
struct TVoiceTaps {
    TTap current;
    TTap previous;  // the current one's outside a crossfade
    bool fading;
};

// Writes the voice's input into its ring (the ring's first samples also past
// its end) and counts it.
template <class S> void Write(S s, const TGrainRing& ring)
{
    const int64_t written = s.GetI64(G::writeCount);
    const int64_t slot = written & ring.mask;
    ring.data[slot] = s.In(kIn);
    if (slot < kReadAhead)
        ring.data[slot + ring.mask + 1] = s.In(kIn);
    s.SetI64(G::writeCount, written + 1);
}

// Whether the previous head still sounds: a grain clock up to 1.
inline bool Fading(float phase) { return !(phase > 1.0f); }

// Moves the voice's grain clock on (starting a grain when it is due), writes
// its input into the ring and moves its heads.
template <class Host, class S> [[gnu::always_inline]] inline TVoiceTaps Step(S s)
{
    const TGrainRing ring = RingOf(s);
    const float phase = s.GetF(G::phase) + s.GetF(G::phaseStep);
    s.SetF(G::phase, phase);
    if (phase >= s.GetF(G::phaseEnd) || EndsOverlongGrain<Host>(s, ring))
        StartGrain<Host>(s, ring);
    Write(s, ring);

    const int64_t written = s.GetI64(G::writeCount);
    const THead<S> current{s, G::current}, previous{s, G::previous};
    current.Advance(written);
    TVoiceTaps taps{current.Tap(ring), current.Tap(ring), Fading(s.GetF(G::phase))};
    if (taps.fading) {
        previous.Advance(written);
        taps.previous = previous.Tap(ring);
    }
    return taps;
}

template <int Quality> float Read(const TTap& t) { return ReadSample<Quality>(t.p, t.frac); }
template <int Quality, class F> F Read(const TTaps<F>& t)
{
    return Interpolate<Quality>(t.y[0], t.y[1], t.y[2], t.y[3], t.frac);
}

// The outputs of a voice whose current head sounds alone; quality 0 reads
// it linearly.
template <int Quality, class F, class T> TStereo<F> Alone(const T& current, TStereo<F> gains)
{
    const F v = Read<Quality == 0 ? 1 : Quality>(current);
    return {v * gains.left, v * gains.right};
}

// The outputs of a voice fading from the previous head to the current one
// at `fade`; quality 0 reads both heads without interpolation.
template <int Quality, class F, class T>
TStereo<F> Crossfade(const T& current, const T& previous, F fade, TStereo<F> currentGains, TStereo<F> previousGains)
{
    const F in = Read<Quality>(current) * fade;
    const F out = Read<Quality>(previous) * (1.0f - fade);
    return {in * currentGains.left + out * previousGains.left, in * currentGains.right + out * previousGains.right};
}

} // namespace qv::sampling::graindelay

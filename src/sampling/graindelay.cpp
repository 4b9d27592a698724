// The Grain Delay: a delay line with a granular pitch shifter. The input goes
// into a ring; a read head moves through it at the pitch ratio and a new one
// starts every grain, placed far enough back that it does not catch up with
// the write position within two grains, and takes over from the previous head
// by a linear crossfade that lasts the smoothness times the grain. The grain's
// parameters (pitch, delay, grain length, smoothness, pan, amplitude) are read
// only at its start, which also sends the delay on "Dly". Quality chooses how
// the heads read between samples: linear with no interpolation during the
// crossfade (0), linear (1) or cubic (2).
//
// Positions count every sample written since the ring was bound, in 64 bits,
// so they never wrap; the ring, a power of two of the voice's line, is
// indexed by masking, and a head never passes the write position: there it
// turns round and reads back through the newest samples.
#include "sampling/binding.h"
#include "sampling/delayline.h"
#include "sampling/selection.h"

#include "model/smodul.h"
#include "sound/modulesounds.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace qv::sampling {
namespace {

using G = TGrainDelaySlot;
using H = TGrainHeadSlot;

constexpr int kGrainDelayType = 169;
constexpr int kIn = 0, kPitch = 1, kDelay = 2, kGrain = 3, kSmooth = 4, kPan = 5, kAmpl = 6;

// The taps read up to three samples past a head's position. The ring's first
// three samples are written again past its end, so a head that crosses the
// end reads on without a click.
constexpr int64_t kReadAhead = 3;

// The ring of a voice without a line: two samples, read up to three past the
// second. Shared by every such voice; touched by kernels only (audio thread).
alignas(16) float gFallbackRing[8];  // two samples, their copies, and silence

// The voice's ring this tick: its line up to the largest power of two that
// fits; the copies past its end lie in the rest of the line or its margin.
struct TGrainRing {
    float* data;
    int64_t mask;
    int bufferLength;  // the line's frames, which bound the delay; 0 without a line
};

TGrainRing RingOf(const TDelayLine& line)
{
    if (!line.data)
        return {gFallbackRing, 1, 0};
    return {line.data, int64_t(std::bit_floor(unsigned(line.length))) - 1, line.length};
}

int64_t StartCount(const TDelayLine& line) { return line.data ? int64_t(std::bit_floor(unsigned(line.length))) : 2; }

// One read head, at slot `base` of the state.
template <class S> struct THead {
    S s;
    int base;

    int64_t Index() const { return s.GetI64(base + H::index); }
    float Frac() const { return s.GetF(base + H::frac); }

    // Moves one step; a head that reaches `limit` (the samples written) turns round there.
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
    template <int Quality> float Read(const TGrainRing& ring) const
    {
        return ReadSample<Quality>(ring.data + (Index() & ring.mask), Frac());
    }
    void CopyFrom(const THead& other) const
    {
        for (int w = 0; w < H::slots; ++w)
            s.SetI(base + w, other.s.GetI(other.base + w));
    }
};

template <class S> float InOr(S s, int input, float open) { return s.IsOpen(input) ? open : s.In(input); }

// A new grain: the current head becomes the previous one and a new head
// starts behind the write position with the grain's pitch, pan and level.
template <class S> void StartGrain(S s, const TGrainRing& ring)
{
    const THead<S> current{s, G::current}, previous{s, G::previous};
    s.SetF(G::phase, s.GetF(G::phase) - s.GetF(G::phaseEnd));
    const float smooth = InOr(s, kSmooth, 0.2f);
    previous.CopyFrom(current);
    SendFromState(s, G::delayOut, s.In(kDelay));

    const float samplesPerMs = s.GetF(G::samplesPerMs);
    float grain = InOr(s, kGrain, 20.0f) * samplesPerMs;
    if (!(grain >= 10.0f))
        grain = 10.0f;
    const float phaseEnd = !(smooth >= 0.001f) ? 1000.0f : smooth >= 1.0f ? 1.0f : 1.0f / smooth;
    s.SetF(G::phaseEnd, phaseEnd);
    s.SetF(G::phaseStep, phaseEnd / grain);

    const float ratio = PitchToRate(s.In(kPitch));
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
    const float ampl = InOr(s, kAmpl, 1.0f);
    s.SetF(G::current + H::gainL, ampl * (1.0f - q * q));
    s.SetF(G::current + H::gainR, ampl * (1.0f - (1.0f - q) * (1.0f - q)));
}

// Quality 0 reads linearly outside a crossfade and without interpolation during one.
template <int Quality, class S> void Tick(S s)
{
    const TGrainRing ring = RingOf(DelayLineOf(s.template GetP<IDelayBuffer>(G::buffer), s.Voice()));
    const float phase = s.GetF(G::phase) + s.GetF(G::phaseStep);
    s.SetF(G::phase, phase);
    if (phase >= s.GetF(G::phaseEnd))
        StartGrain(s, ring);

    const int64_t written = s.GetI64(G::writeCount);
    const int64_t slot = written & ring.mask;
    ring.data[slot] = s.In(kIn);
    if (slot < kReadAhead)
        ring.data[slot + ring.mask + 1] = s.In(kIn);
    s.SetI64(G::writeCount, written + 1);

    const THead<S> current{s, G::current}, previous{s, G::previous};
    current.Advance(written + 1);
    const float fade = s.GetF(G::phase);
    if (fade > 1.0f) {
        const float v = current.template Read<Quality == 0 ? 1 : Quality>(ring);
        s.SetF(G::left, v * s.GetF(G::current + H::gainL));
        s.SetF(G::right, v * s.GetF(G::current + H::gainR));
        return;
    }
    previous.Advance(written + 1);
    const float in = current.template Read<Quality>(ring) * fade;
    const float out = previous.template Read<Quality>(ring) * (1.0f - fade);
    s.SetF(G::left, in * s.GetF(G::current + H::gainL) + out * s.GetF(G::previous + H::gainL));
    s.SetF(G::right, in * s.GetF(G::current + H::gainR) + out * s.GetF(G::previous + H::gainR));
}

// Audio thread.
template <int Quality> void MonoAudio(TMem* mem) { Tick<Quality>(TMonoState(mem)); }

// Audio thread: every voice on its own ring, with grains of its own.
template <int Quality> void PolyAudio(TMem* mem)
{
    for (int v = 0; v < mem->mNumVoices; ++v)
        Tick<Quality>(TPolyState(mem, v));
}

constexpr TSampKernelRow kKernelRows[] = {
    QualityRow(kGrainDelayType, {MonoAudio<0>, MonoAudio<1>, MonoAudio<2>}, {PolyAudio<0>, PolyAudio<1>, PolyAudio<2>}),
};

// Binding restarts the ring (the samples written count from its size, so
// every head position stays ahead of 0) and keeps the grain clock.
template <class S> void BindGrainDelay(TSModul& module, int voice)
{
    const S s(module.mpMem, voice);
    BindHead(s, module.mpMem);
    IDelayBuffer* buffer = DelayBufferOf(module);
    s.SetP(G::buffer, buffer);
    s.SetF(G::samplesPerMs, module.mpMem->mRateFactor);
    s.SetI64(G::writeCount, StartCount(DelayLineOf(buffer, s.Voice())));
}

} // namespace

std::span<const TSampKernelRow> GrainDelayKernelRows() { return kKernelRows; }

void GrainDelayState::Bind(TSModul& module) { BindGrainDelay<TMonoState>(module, 0); }
void GrainDelayState::BindVoice(TSModul& module, int voice) { BindGrainDelay<TPolyState>(module, voice); }

} // namespace qv::sampling

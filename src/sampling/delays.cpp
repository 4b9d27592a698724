// The Static Delay, the Mod. Delay and the Diffuser Delay: a ring of samples
// per voice in the module's delay buffer, written with the input and read
// back behind it.
//
// The Static Delay reads whole samples behind, as far as its "Dly" events
// say; the Mod. Delay reads its "Dly" input every tick, with no interpolation
// (quality 0) or linearly between the two samples around it (1 and 2); the
// Diffuser Delay is an allpass around its ring: v = In - g (delayed + 1e-12)
// goes into the ring and g v + delayed comes out. A delay beyond the ring
// reads its oldest sample, a negative one the current input.
//
// A voice without a line (no buffer, or an allocation that failed) passes its
// input through (Static Delay), stops computing (Mod. Delay) or keeps a
// one-sample line in its state (Diffuser Delay). The Mod. Delay's tick is in
// moddelaystep.h, which the kernel library shares.
#include "sampling/binding.h"
#include "sampling/delayline.h"
#include "sampling/moddelaystep.h"
#include "sampling/selection.h"

#include "model/modules/smodul.h"
#include "sound/modulesounds.h"

#include <cmath>

namespace qv::sampling {
namespace {

using D = TDelaySlot;

constexpr int kIn = moddelay::kIn;

using moddelay::LineOf;

// Where the read position lies for a delay of delayMs behind the write
// position: at most the oldest sample (the one written next), at least the
// sample just written.
int ReadPosition(const TDelayLine& line, int write, float delayMs, float samplesPerMs)
{
    const int32_t n = trunc_i32(double(delayMs) * double(samplesPerMs));
    if (n >= line.length)
        return line.Next(write);
    if (n < 0)
        return write;
    return write - n < 0 ? write - n + line.length : write - n;
}

// ---------------------------------------------------------------- Static Delay

template <class S> void StaticDelayTick(S s, TTickLines& lines)
{
    const TDelayLine line = LineOf(s, lines);
    if (!line.data) {
        s.SetF(D::out, s.In(kIn));
        return;
    }
    const int write = line.Held(s.GetI(D::write));
    const int read = line.Held(s.GetI(D::read));
    line.data[write] = s.In(kIn);
    s.SetI(D::write, line.Next(write));
    s.SetF(D::out, line.data[read]);
    s.SetI(D::read, line.Next(read));
}

// ---------------------------------------------------------------- Diffuser Delay

// One allpass step around the delayed sample: stores v, answers g v + delayed.
// A v that is no finite number is stored as 0, so that NaN or an infinity at
// the input leaves the ring, which would otherwise feed it back for ever.
inline float Diffuse(float in, float g, float& delayed, float& stored)
{
    const float v = float(double(in) - double(g) * (double(delayed) + 1e-12));
    stored = std::isfinite(v) ? v : 0.0f;
    return g * v + delayed;
}

template <class S> void DiffuserTick(S s, TTickLines& lines)
{
    const float g = s.GetF(D::diffusion);
    const TDelayLine line = LineOf(s, lines);
    if (!line.data) {
        float& memory = *s.At(D::memory);
        s.SetF(D::out, Diffuse(s.In(kIn), g, memory, memory));
        return;
    }
    const int write = line.Next(line.Held(s.GetI(D::write)));
    const int read = line.Held(s.GetI(D::read));
    s.SetF(D::out, Diffuse(s.In(kIn), g, line.data[read], line.data[write]));
    s.SetI(D::write, write);
    s.SetI(D::read, line.Next(read));
}

// ---------------------------------------------------------------- kernels and handlers

// Audio thread: the tick for the one voice of a mono block or every voice of
// a poly block, the voices' lines found once per call; four voices at once
// where the delay has a group tick and it can.
template <template <class> class Tick> void MonoAudio(TMem* mem)
{
    TTickLines lines;
    Tick<TMonoState>::Run(TMonoState(mem), lines);
}
template <template <class> class Tick> void PolyAudio(TMem* mem)
{
    TTickLines lines;
    const auto tick = [](TPolyState s, TTickLines& l) { Tick<TPolyState>::Run(s, l); };
    if constexpr (requires { Tick<TPolyState>::Group(TGroupLane{mem, 0}, lines); })
        TickVoiceGroupsWith(
            mem, lines, [mem](int v, TTickLines& l) { return Tick<TPolyState>::Group(TGroupLane{mem, v}, l); }, tick);
    else
        TickVoiceGroupsWith(mem, lines, [](int, TTickLines&) { return false; }, tick);
}

template <class S> struct TStaticDelay {
    static void Run(S s, TTickLines& lines) { StaticDelayTick(s, lines); }
};
template <class S> struct TModDelayPoor {
    static void Run(S s, TTickLines& lines) { moddelay::Tick<0>(s, lines); }
    static bool Group(const TGroupLane& lane, TTickLines& lines) { return moddelay::TickGroup<0>(lane, lines); }
};
template <class S> struct TModDelayGood {
    static void Run(S s, TTickLines& lines) { moddelay::Tick<1>(s, lines); }
    static bool Group(const TGroupLane& lane, TTickLines& lines) { return moddelay::TickGroup<1>(lane, lines); }
};
template <class S> struct TDiffuserDelay {
    static void Run(S s, TTickLines& lines) { DiffuserTick(s, lines); }
};

constexpr TSampKernelRow kDelayKernelRows[] = {
    QualityRow(types::kStaticDelay.number,
               {MonoAudio<TStaticDelay>, MonoAudio<TStaticDelay>, MonoAudio<TStaticDelay>},
               {PolyAudio<TStaticDelay>, PolyAudio<TStaticDelay>, PolyAudio<TStaticDelay>}),
    QualityRow(types::kModDelay.number, {MonoAudio<TModDelayPoor>, MonoAudio<TModDelayGood>, MonoAudio<TModDelayGood>},
               {PolyAudio<TModDelayPoor>, PolyAudio<TModDelayGood>, PolyAudio<TModDelayGood>}),
    QualityRow(types::kDiffuserDelay.number,
               {MonoAudio<TDiffuserDelay>, MonoAudio<TDiffuserDelay>, MonoAudio<TDiffuserDelay>}, {}),
};

// "Dly" (id 60): the read position moves at once. Any thread.
template <class S> void OnDelayTime(TMem* mem, int voice, float value)
{
    const S s(mem, voice);
    s.SetF(D::delayMs, value);
    TTickLines lines;
    const TDelayLine line = LineOf(s, lines);
    if (line.data)
        s.SetI(D::read, ReadPosition(line, line.Held(s.GetI(D::write)), value, s.GetF(D::samplesPerMs)));
}

// "Dffs" (id 62), limited to [-1, 1]. Any thread.
template <class S> void OnDiffusion(TMem* mem, int voice, float value)
{
    S(mem, voice).SetF(D::diffusion, value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value);
}

constexpr TSampHandlerEntry kDelayHandlers[] = {
    {60, OnDelayTime<TMonoState>, OnDelayTime<TPolyState>},
    {62, OnDiffusion<TMonoState>, OnDiffusion<TPolyState>},
};

// The write position stays where it is when the voice's line still holds it,
// and the read position follows the stored delay, so a rebind keeps the delay.
template <class S> void BindDelayLine(TSModul& module, int voice)
{
    const S s(module.mpMem, voice);
    IDelayBuffer* buffer = DelayBufferOf(module);
    s.SetP(D::buffer, buffer);
    s.SetF(D::samplesPerMs, module.mpMem->mRateFactor);
    const TDelayLine line = DelayLineOf(buffer, s.Voice());
    const int write = line.Held(s.GetI(D::write));
    s.SetI(D::write, write);
    s.SetI(D::read, line.data ? ReadPosition(line, write, s.GetF(D::delayMs), s.GetF(D::samplesPerMs)) : 0);
}

} // namespace

std::span<const TSampKernelRow> DelayKernelRows() { return kDelayKernelRows; }
std::span<const TSampHandlerEntry> DelayHandlers() { return kDelayHandlers; }

void DelayLineState::Bind(TSModul& module) { BindDelayLine<TMonoState>(module, 0); }
void DelayLineState::BindVoice(TSModul& module, int voice) { BindDelayLine<TPolyState>(module, voice); }

} // namespace qv::sampling

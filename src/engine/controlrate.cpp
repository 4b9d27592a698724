// The control-rate modules: LFO, Slow Random, the Event Smoother "S", "A/E",
// "Hold", "System Info" and the tap times of the Multi-Tap Delay. Each step is
// written once over a scalar lane (lanes.h): the mono routine runs it on the
// block's one voice and sends to every voice of each target, the poly routine
// runs it voice by voice and sends voice k to voice k. Audio thread, once per
// control tick: no allocation, no locks.
#include "engine/ticklists.h"

#include "engine/lanes.h"
#include "model/modules/instr.h"
#include "model/modules/snapshots.h"
#include "model/modules/engineside.h"
#include "model/modules/smodul.h"

#include <cmath>

namespace qv {
namespace {

// The phase advance of one tick: |Freq × rate factor|, at most one half
// period; a NaN frequency stands still.
float LfoIncrement(float frequency, float rate)
{
    const float inc = std::fabs(frequency * rate);
    return std::isnan(inc) ? 0.0f : std::min(inc, 1.0f);
}

// Where a sync restarts the phase: SncPhase shifted by one period half into
// -1..1, or -1 when it lies a whole period or more away.
float SyncedPhase(float p)
{
    if (p > 0.0f)
        return p < 2.0f ? p - 1.0f : -1.0f;
    return p > -2.0f ? p + 1.0f : -1.0f;
}

// The triangle's position (-1..1) at `phase` for the turning point u =
// 0.5 w - 0.5: up from 0 at -1 to 1 at u, down through 0 at 0 to -1 at -u,
// back to 0 at 1. At w = -1 the last ramp has no length and stays 0.
float TriangleAt(float phase, float u)
{
    if (phase < 0.0f)
        return phase < u ? (phase + 1.0f) / (u + 1.0f) : phase / u;
    if (phase < -u)
        return phase / u;
    return u + 1.0f > 0.0f ? (phase - 1.0f) / (u + 1.0f) : 0.0f;
}

// LFO: inputs Freq, Ampl, Width, Sync, SncPhase; slots 0 sine, 1 triangle,
// 2 pulse (the outputs), 3 phase, 4 pulse high, 5 sync latch.
struct TLfo {
    enum { kSine, kTriangle, kPulse, kPhase, kHigh, kLatch };

    template <class L> static void Step(const L& l)
    {
        const float inc = LfoIncrement(l.In(0), l.Rate());
        const float ampl = l.In(1);
        float phase = l.Get(kPhase) + inc;
        if (phase > 1.0f)
            phase -= 2.0f;
        if (l.In(3) > 0.0f) {
            if (!l.GetInt(kLatch)) {
                phase = SyncedPhase(l.In(4));
                l.SetInt(kLatch, 1);
            }
        } else if (l.GetInt(kLatch)) {
            l.SetInt(kLatch, 0);
        }
        l.Set(kPhase, phase);

        float w = l.In(2);
        if (w > 1.0f - inc)
            w = 1.0f - inc;
        else if (w < inc - 1.0f)
            w = inc - 1.0f;
        // The pulse takes the amplitude of the moment it switches.
        if (l.GetInt(kHigh) && phase >= w) {
            l.SetInt(kHigh, 0);
            l.Set(kPulse, -ampl);
        } else if (!l.GetInt(kHigh) && phase < w) {
            l.SetInt(kHigh, 1);
            l.Set(kPulse, ampl);
        }
        const float v = TriangleAt(phase, 0.5f * w - 0.5f);
        const float rounding = phase < 0.0f ? 2.0f - v : 2.0f + v;
        l.Send(kSine, v * ampl * rounding);
        l.Send(kTriangle, v * ampl);
        l.Send(kPulse, l.Get(kPulse));
    }
};

// Slow Random: inputs Freq (smoothing cut-off), Ampl; slots 0 output, 2 the
// smoothed value. Draws from the instrument's shift register (taps 6 and 13);
// the last factor makes up for the amplitude the smoothing takes away.
struct TSlowRandom {
    template <class L> static void Step(const L& l, uint32_t& x)
    {
        const float f = std::fabs(l.In(0) * l.Rate());
        const uint32_t v = (x >> 6) ^ (x >> 13) ^ x;
        x = (x >> 1) | (v << 31);
        const float r = float(double(v & 0xFFFFu) * 3.0518e-05 - 1.0);
        float out = 0.0f;
        if (f > 1.0f) {
            out = r * l.In(1);
        } else if (f > 0.0f) {
            const float y = l.Get(2) + f * (r - l.Get(2));
            l.Set(2, y);
            out = y * l.In(1) * (0.93f + 0.07f / (f + 0.0025f));
        }
        l.Send(0, out);
    }

    // The instrument's register is read once and written back once, so the
    // voices of a poly block draw from it in voice order.
    template <class Run> static void Tick(TMem* mem, Run run)
    {
        if (!mem->mpMod || !mem->mpInstr)
            return;
        uint32_t& shared = mem->mpInstr->RandomState();
        uint32_t x = shared;
        run(x);
        shared = x;
    }
};

// A/E: samples its audio input once per tick and sends it.
struct TAToE {
    template <class L> static void Step(const L& l) { l.Send(0, l.In(0)); }
};

// Hold: input Hold (ms); slots 0 held value, 1 elapsed seconds. The gate
// handler stores a positive value and restarts the time; once the time
// passes, the hold ends with a 0.
struct THold {
    template <class L> static void Step(const L& l)
    {
        if (!(l.Get(0) > 0.0f))
            return;
        const float elapsed = l.Get(1) + l.Rate();
        l.Set(1, elapsed);
        if (elapsed > l.In(0) * 0.001f) {
            l.Set(1, 0.0f);
            l.Send(0, 0.0f);
        }
    }
};

// Multi-Tap Delay: inputs 1 to 8 the tap delays in ms; slot 12 the longest
// delay in samples, slots 13 to 20 the taps in whole samples for the kernel.
// Only the plain quality reads whole-sample taps.
struct TMultiTapTimes {
    static constexpr int kTaps = 8, kMaxDelay = 12, kFirstTap = 13;

    template <class L> static void Step(const L& l)
    {
        const float longest = l.Get(kMaxDelay);
        for (int j = 0; j < kTaps; ++j) {
            float d = l.In(j + 1) * l.Rate();
            if (!(d >= 0.0f))
                d = 0.0f;
            else if (d > longest)
                d = longest;
            l.SetInt(kFirstTap + j, std::int32_t(d));
        }
    }
};

bool PlainQuality(const TMem* mem) { return mem->mpMod && mem->mpMod->GetQuality() == 0; }

// Event Smoother S: input In; slots 0 current value, 1 step per tick, 2
// target. rangeMin 0 passes every change at once, else a change glides to
// its target within rangeMax milliseconds. A poly block smooths its first
// voice and sends to every voice, as a mono block does.
void SmoothTick(TMem* mem)
{
    float& current = mem->Value(0, 0);
    float& step = mem->Value(1, 0);
    float& target = mem->Value(2, 0);
    const float x = mem->mppInputs[0][0];
    const bool resending = IsRestoringValues();
    if (x != target || resending) {
        target = x;
        // A transition of no length passes at once rather than divide by 0.
        if (mem->mMin == 0.0f || resending || !(mem->mMax > 0.0f)) {
            step = 0.0f;
            current = x;
            SendEvent(mem, 0, x);
            return;
        }
        step = (x - current) * mem->mRateFactor / (0.001f * mem->mMax);
    }
    if (step == 0.0f)
        return;
    current += step;
    if ((current - target) * step > 0.0f) {
        current = target;
        step = 0.0f;
    }
    SendEvent(mem, 0, current);
}

} // namespace

void MonoControl_LFO(TMem* mem) { MonoKernel<TLfo>(mem); }
void PolyControl_LFO(TMem* mem) { PolyVoiceKernel<TLfo>(mem); }

void MonoControl_SlowRandom(TMem* mem)
{
    TSlowRandom::Tick(mem, [mem](uint32_t& x) { TSlowRandom::Step(TMonoLane(mem), x); });
}

void PolyControl_SlowRandom(TMem* mem)
{
    TSlowRandom::Tick(mem, [mem](uint32_t& x) {
        for (int voice = 0; voice < mem->mNumVoices; ++voice)
            TSlowRandom::Step(TVoiceLane(mem, voice), x);
    });
}

void MonoControl_EventSmoother(TMem* mem) { SmoothTick(mem); }
void PolyControl_EventSmoother(TMem* mem) { SmoothTick(mem); }

void MonoControl_AToE(TMem* mem) { MonoKernel<TAToE>(mem); }
void PolyControl_AToE(TMem* mem) { PolyVoiceKernel<TAToE>(mem); }

void MonoControl_Hold(TMem* mem) { MonoKernel<THold>(mem); }
void PolyControl_Hold(TMem* mem) { PolyVoiceKernel<THold>(mem); }

// Sends the processor load on "CPU"; nothing while the port measures module
// by module (the load then means something else).
void MonoControl_SystemInfo(TMem* mem)
{
    IEngineSide* side = mem->mpMod ? EngineSideOf(mem->mpMod) : nullptr;
    if (!side || side->IsModuleCpuMeasuring())
        return;
    SendEvent(mem, 3, side->GetCpuUsage());
}

void MonoMultiTapTimes(TMem* mem)
{
    if (PlainQuality(mem))
        MonoKernel<TMultiTapTimes>(mem);
}

void PolyMultiTapTimes(TMem* mem)
{
    if (PlainQuality(mem))
        PolyVoiceKernel<TMultiTapTimes>(mem);
}

} // namespace qv

// Envelope graphs: the shape the envelope's kernel will play, drawn from the
// rates and coefficients its handlers stored, over a time axis where every
// stage takes a length that grows with the logarithm of its time (1 ms at the
// left edge, one eighth of the width per decade). The release never starts
// before the middle of the graph, so it always shows to the right edge.
#include "engine/displays.h"

#include "engine/graphtable.h"
#include "engine/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qv {
namespace {

// Slots of the gate and trigger envelopes.
constexpr int kDecaySlot = 1, kReleaseSlot = 2, kAttackSlot = 3, kSustainSlot = 4;
constexpr int kBreakRateSlot = 12, kBreakLevelSlot = 13;
// Slots of the ramp envelopes: ramp k has its rate in 4 + 2k and its end level in 5 + 2k.
constexpr int kRampReleaseSlot = 5;

constexpr float kMinLength = 1e-5f; // a stage of no time still has a length
constexpr float kEndless = 10000.0f;  // a stage that never ends on the graph

// The axis length of a stage of t seconds; NaN and t <= 0 give the floor.
float Length(double t)
{
    const auto l = float(0.05429 * (std::log(t) + 6.9078));
    return l > kMinLength ? l : kMinLength;
}

float LinearLength(float step, float rateFactor) { return step > 0.0f ? Length(rateFactor / step) : kEndless; }

float ExpLength(float coefficient, float rateFactor)
{
    if (!(coefficient > 0.9f))
        return kMinLength;
    const double rate = -std::log(double(coefficient));
    return rate > 0.0 ? Length(rateFactor / rate) : kEndless;
}

// exp(z) for z <= 0 from the powers-of-two table, as the kernels' own curves.
float Exp(float z) { return PitchLookup(z, 86.56170245334, 1200.0); }

// The state of an envelope as lengths on the axis.
struct TShape {
    const TMem* mem;
    float Slot(int s) const { return mem->Value(s, 0); }
    float Linear(int s) const { return LinearLength(Slot(s), mem->mRateFactor); }
    float Exponential(int s) const { return ExpLength(Slot(s), mem->mRateFactor); }
    float Hold() const
    {
        const float slot = Slot(kSustainSlot);
        std::int32_t n;
        std::memcpy(&n, &slot, sizeof n);
        return Length(double(n) * mem->mRateFactor);
    }
    float Attack() const { return Linear(kAttackSlot); }
    float Decay() const { return Exponential(kDecaySlot); }
    float Release() const { return Exponential(kReleaseSlot); }
    float Sustain() const { return Slot(kSustainSlot); }
    float BreakDecay() const { return Linear(kBreakRateSlot); }
    float Break() const { return Slot(kBreakLevelSlot); }
};

// Fills the graph: `level(x)` before the release, which starts at `releaseStart`
// and falls from the last level drawn before it with the length `release`.
template <class F> void Draw(TMem* mem, float releaseStart, float release, F level)
{
    const TGraphTable g = GraphTableOf(mem);
    const float w = float(g.columns.size());
    float held = 0.0f;
    for (size_t i = 0; i < g.columns.size(); ++i) {
        const float x = float(i) / w;
        float y;
        if (x < releaseStart)
            y = held = level(x);
        else
            y = held * Exp((releaseStart - x) / release);
        g.columns[i] = y * g.top;
    }
}

constexpr float kNever = 2.0f; // a release start past the right edge

float ReleaseStart(float release, float after = 0.0f) { return std::max({1.0f - 2.0f * release, 0.5f, after}); }

// The attack, then what follows it (given x measured from the envelope start).
template <class F> auto AfterAttack(float attack, F then)
{
    return [attack, then](float x) { return x < attack ? x / attack : then(x); };
}

void DrawGate(TMem* mem, float after, auto level)
{
    const float kR = TShape{mem}.Release();
    Draw(mem, ReleaseStart(kR, after), kR, level);
}

// The break-point envelopes: a straight first decay from `start` to the break
// level, then a curve toward `target`.
auto BreakPoint(const TShape& s, float start, float target)
{
    const float l1 = s.BreakDecay(), b = s.Break(), kD = s.Decay();
    const float xB = start + (1.0f - b) * l1;
    return [=](float x) {
        return x < xB ? 1.0f - (x - start) / l1 : target + (b - target) * Exp((xB - x) / kD);
    };
}
float BreakEnd(const TShape& s, float start) { return start + (1.0f - s.Break()) * s.BreakDecay(); }

template <int Ramps> void DrawRamps(TMem* mem)
{
    const TShape s{mem};
    float ends[Ramps], levels[Ramps], lengths[Ramps];
    float end = 0.0f;
    for (int k = 0; k < Ramps; ++k) {
        lengths[k] = s.Linear(4 + 2 * (k + 1));
        levels[k] = s.Slot(5 + 2 * (k + 1));
        ends[k] = end += lengths[k];
    }
    const float sustain = levels[Ramps - 1];
    const float lR = s.Linear(kRampReleaseSlot);
    const float rS = std::max(1.0f - lR, end);
    const TGraphTable g = GraphTableOf(mem);
    const float w = float(g.columns.size());
    for (size_t i = 0; i < g.columns.size(); ++i) {
        const float x = float(i) / w;
        float y = x >= rS ? sustain - sustain * (x - rS) / lR : sustain;
        for (int k = Ramps - 1; k >= 0; --k)
            if (x < ends[k]) {
                const float from = k ? levels[k - 1] : 0.0f, start = k ? ends[k - 1] : 0.0f;
                y = from + (levels[k] - from) * (x - start) / lengths[k];
            }
        g.columns[i] = y * g.top;
    }
}

} // namespace

void Display_HEnv(TMem* mem)
{
    const float pH = TShape{mem}.Hold();
    Draw(mem, kNever, 1.0f, [pH](float x) { return x < pH ? 1.0f : 0.0f; });
}

void Display_HREnv(TMem* mem)
{
    const TShape s{mem};
    Draw(mem, s.Hold(), s.Release(), [](float) { return 1.0f; });
}

void Display_DEnv(TMem* mem)
{
    const float kD = TShape{mem}.Decay();
    Draw(mem, kNever, 1.0f, [kD](float x) { return Exp(-x / kD); });
}

void Display_DREnv(TMem* mem)
{
    const float kD = TShape{mem}.Decay();
    DrawGate(mem, 0.0f, [kD](float x) { return Exp(-x / kD); });
}

void Display_DSREnv(TMem* mem)
{
    const TShape s{mem};
    const float kD = s.Decay(), sus = s.Sustain();
    DrawGate(mem, 0.0f, [kD, sus](float x) { return sus + (1.0f - sus) * Exp(-x / kD); });
}

void Display_DBDREnv(TMem* mem)
{
    const TShape s{mem};
    DrawGate(mem, BreakEnd(s, 0.0f), BreakPoint(s, 0.0f, 0.0f));
}

// Its release waits one decay length past the break point.
void Display_DBDSREnv(TMem* mem)
{
    const TShape s{mem};
    DrawGate(mem, BreakEnd(s, 0.0f) + s.Decay(), BreakPoint(s, 0.0f, s.Sustain()));
}

void Display_ADEnv(TMem* mem)
{
    const TShape s{mem};
    const float pA = s.Attack(), kD = s.Decay();
    Draw(mem, kNever, 1.0f, AfterAttack(pA, [pA, kD](float x) { return Exp((pA - x) / kD); }));
}

void Display_AREnv(TMem* mem)
{
    const float pA = TShape{mem}.Attack();
    DrawGate(mem, pA, AfterAttack(pA, [](float) { return 1.0f; }));
}

void Display_ADREnv(TMem* mem)
{
    const TShape s{mem};
    const float pA = s.Attack(), kD = s.Decay();
    DrawGate(mem, pA, AfterAttack(pA, [pA, kD](float x) { return Exp((pA - x) / kD); }));
}

void Display_ADSREnv(TMem* mem)
{
    const TShape s{mem};
    const float pA = s.Attack(), kD = s.Decay(), sus = s.Sustain();
    DrawGate(mem, pA, AfterAttack(pA, [=](float x) { return sus + (1.0f - sus) * Exp((pA - x) / kD); }));
}

void Display_ADBDREnv(TMem* mem)
{
    const TShape s{mem};
    const float pA = s.Attack();
    DrawGate(mem, BreakEnd(s, pA), AfterAttack(pA, BreakPoint(s, pA, 0.0f)));
}

void Display_ADBDSREnv(TMem* mem)
{
    const TShape s{mem};
    const float pA = s.Attack();
    DrawGate(mem, BreakEnd(s, pA), AfterAttack(pA, BreakPoint(s, pA, s.Sustain())));
}

void Display_4RampEnv(TMem* mem) { DrawRamps<3>(mem); }
void Display_5RampEnv(TMem* mem) { DrawRamps<4>(mem); }
void Display_6RampEnv(TMem* mem) { DrawRamps<5>(mem); }

} // namespace qv

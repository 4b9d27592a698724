#include "engine/arithmetic.h"
#include "engine/arithmeticsteps.h"

#include "engine/event.h"
#include "engine/tables.h"

#include <cmath>

namespace qv {

namespace {

// ---- event handlers (the thread that produced the event) ----
// Each serves mono and poly blocks: it works on the slots of the voice that
// the event reaches and sends its result to that voice of each target.

// Event adders keep inputs 1 to 6 in slots 1 to 6; input K arrives as v.
template <int K> void Event_Add(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    float others = 0.0f;
    for (int slot = 1; slot <= 6; ++slot)
        if (slot != K)
            others += e.Slot(slot);
    e.Send(0, v + others);
    e.Slot(K) = v;
}

// Event multipliers keep inputs 1 to 4 in slots 1 to 4 (1.0 until reached).
template <int K> void Event_Mult(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    float others = 1.0f;
    for (int slot = 1; slot <= 4; ++slot)
        if (slot != K)
            others *= e.Slot(slot);
    e.Send(0, v * others);
    e.Slot(K) = v;
}

void Event_Invert(TMem* m, int voice, float v) { TEventVoice{m, voice}.Send(0, -v); }

void Event_Reciprocal(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    e.Send(0, Quotient(1.0f, v));
    e.Slot(1) = v;
}

// The divider keeps X in slot 1 and Y in slot 2.
void Event_DivX(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    e.Send(0, Quotient(v, e.Slot(2)));
    e.Slot(1) = v;
}

void Event_DivY(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    e.Send(0, Quotient(e.Slot(1), v));
    e.Slot(2) = v;
}

// Passes changes only; slot 0 holds the last value passed.
void Event_Merge(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    if (v != e.Slot(0))
        e.Send(0, v);
}

void Event_Order(TMem* m, int voice, float v)
{
    for (int out = 0; out < 3; ++out)
        TEventVoice{m, voice}.Send(out, v);
}

// Interpolated sine of one period per 1.0 from the entry below the phase, so
// negative arguments wrap like positive ones.
float PeriodSine(double floorPhase, double fraction)
{
    int index = int(floorPhase - 256.0 * std::floor(floorPhase / 256.0)) & 255;
    return float(gSharedTables.sine[index] + fraction * gSharedTables.sineSlopes[index]);
}

void Event_SinCos(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    double x = std::isfinite(v) ? double(v) * 256.0 : 0.0;
    double f = std::floor(x);
    e.Send(0, PeriodSine(f, x - f));
    e.Send(1, PeriodSine(f + 64.0, x - f));
}

void Event_SquareRoot(TMem* m, int voice, float v) { TEventVoice{m, voice}.Send(0, v > 0.0f ? std::sqrt(v) : 0.0f); }

// Modulo keeps A in slot 2 and B in slot 3; sends the remainder on "Mod" (0)
// and then the floored quotient on "Div" (1).
void SendModulo(const TEventVoice& e)
{
    double a = e.Slot(2);
    double b = e.Slot(3);
    double q = 0.0;
    double r = 0.0;
    if (b != 0.0) {
        q = std::floor(a / b);
        r = a - q * b;
    }
    e.Send(0, float(r));
    e.Send(1, float(q));
}

void Event_ModuloA(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    e.Slot(2) = v;
    SendModulo(e);
}

void Event_ModuloB(TMem* m, int voice, float v)
{
    TEventVoice e{m, voice};
    e.Slot(3) = v;
    SendModulo(e);
}

constexpr TKernelEntry kArithmeticKernels[] = {
    VectorKernels<TAdd<2>>(types::kAdd2), VectorKernels<TAdd<3>>(types::kAdd3),
    VectorKernels<TAdd<4>>(types::kAdd4), VectorKernels<TAdd<6>>(types::kAdd6),
    VectorKernels<TAdd<8>>(types::kAdd8), VectorKernels<TAdd<16>>(types::kAdd16),
    VectorKernels<TInvert>(types::kInvert), VectorKernels<TMult<2>>(types::kMult2),
    VectorKernels<TMult<3>>(types::kMult3), VectorKernels<TMult<4>>(types::kMult4),
    VectorKernels<TMult<6>>(types::kMult6), VectorKernels<TReciprocal>(types::kReciprocal),
    VectorKernels<TDivide>(types::kDivide),
};

constexpr THandlerEntry kArithmeticHandlers[] = {
    {3, Event_Add<1>},     {4, Event_Add<2>},      {5, Event_Add<3>},
    {6, Event_Add<4>},     {7, Event_Add<5>},      {8, Event_Add<6>},
    {9, Event_Invert},     {10, Event_Mult<1>},    {11, Event_Mult<2>},
    {12, Event_Mult<3>},   {13, Event_Mult<4>},    {14, Event_Reciprocal},
    {15, Event_DivX},      {16, Event_DivY},       {17, Event_Merge},
    {206, Event_Order},    {208, Event_SinCos},    {209, Event_SquareRoot},
    {210, Event_ModuloA},  {211, Event_ModuloB},
};

} // namespace

std::span<const TKernelEntry> ArithmeticKernels() { return kArithmeticKernels; }
std::span<const THandlerEntry> ArithmeticHandlers() { return kArithmeticHandlers; }

} // namespace qv

#include "engine/arithmetic.h"

#include "engine/event.h"
#include "engine/tables.h"

#include <cmath>
#include <functional>

namespace qv {

namespace {

// ---- audio kernels (audio thread) ----

float Quotient(float x, float y) { return y == 0.0f ? 0.0f : x / y; }

// Each formula gives the output of one voice from the input signals.
template <int N, class Op> struct Fold {
    static float At(const float* const* in, int v)
    {
        float r = in[0][v];
        for (int i = 1; i < N; ++i)
            r = Op{}(r, in[i][v]);
        return r;
    }
};
template <int N> using Sum = Fold<N, std::plus<float>>;
template <int N> using Product = Fold<N, std::multiplies<float>>;
struct Negation {
    static float At(const float* const* in, int v) { return -in[0][v]; }
};
struct Reciprocal {
    static float At(const float* const* in, int v) { return Quotient(1.0f, in[0][v]); }
};
struct Division {
    static float At(const float* const* in, int v) { return Quotient(in[0][v], in[1][v]); }
};

template <class F> void MonoKernel(TMem* m) { m->mpValues[0] = F::At(m->mppInputs, 0); }

template <class F> void PolyKernel(TMem* m)
{
    float* out = m->mppValues[0];
    for (int v = 0; v < m->mNumVoices; ++v)
        out[v] = F::At(m->mppInputs, v);
}

template <class F> constexpr TKernelEntry Kernels(int type) { return {type, MonoKernel<F>, PolyKernel<F>}; }

// ---- mono event handlers (the thread that produced the event) ----

// Event adders keep inputs 1 to 6 in slots 1 to 6; input K arrives as v.
template <int K> void MonoEvent_Add(TMem* m, int, float v)
{
    float others = 0.0f;
    for (int slot = 1; slot <= 6; ++slot)
        if (slot != K)
            others += m->mpValues[slot];
    SendEvent(m, 0, v + others);
    m->mpValues[K] = v;
}

// Event multipliers keep inputs 1 to 4 in slots 1 to 4 (1.0 until reached).
template <int K> void MonoEvent_Mult(TMem* m, int, float v)
{
    float others = 1.0f;
    for (int slot = 1; slot <= 4; ++slot)
        if (slot != K)
            others *= m->mpValues[slot];
    SendEvent(m, 0, v * others);
    m->mpValues[K] = v;
}

void MonoEvent_Invert(TMem* m, int, float v) { SendEvent(m, 0, -v); }

void MonoEvent_Reciprocal(TMem* m, int, float v)
{
    SendEvent(m, 0, Quotient(1.0f, v));
    m->mpValues[1] = v;
}

// The divider keeps X in slot 1 and Y in slot 2.
void MonoEvent_DivX(TMem* m, int, float v)
{
    SendEvent(m, 0, Quotient(v, m->mpValues[2]));
    m->mpValues[1] = v;
}

void MonoEvent_DivY(TMem* m, int, float v)
{
    SendEvent(m, 0, Quotient(m->mpValues[1], v));
    m->mpValues[2] = v;
}

// Passes changes only; slot 0 holds the last value passed.
void MonoEvent_Merge(TMem* m, int, float v)
{
    if (v != m->mpValues[0])
        SendEvent(m, 0, v);
}

void MonoEvent_Order(TMem* m, int, float v)
{
    for (int out = 0; out < 3; ++out)
        SendEvent(m, out, v);
}

// Interpolated sine of one period per 1.0 from the entry below the phase, so
// negative arguments wrap like positive ones.
float PeriodSine(double floorPhase, double fraction)
{
    int index = int(floorPhase - 256.0 * std::floor(floorPhase / 256.0)) & 255;
    return float(gSharedTables.sine[index] + fraction * gSharedTables.sineSlopes[index]);
}

void MonoEvent_SinCos(TMem* m, int, float v)
{
    double x = std::isfinite(v) ? double(v) * 256.0 : 0.0;
    double f = std::floor(x);
    SendEvent(m, 0, PeriodSine(f, x - f));
    SendEvent(m, 1, PeriodSine(f + 64.0, x - f));
}

void MonoEvent_SquareRoot(TMem* m, int, float v) { SendEvent(m, 0, v > 0.0f ? std::sqrt(v) : 0.0f); }

// Modulo keeps A in slot 2 and B in slot 3; sends the remainder on "Mod" (0)
// and then the floored quotient on "Div" (1).
void SendModulo(TMem* m)
{
    double a = m->mpValues[2];
    double b = m->mpValues[3];
    double q = 0.0;
    double r = 0.0;
    if (b != 0.0) {
        q = std::floor(a / b);
        r = a - q * b;
    }
    SendEvent(m, 0, float(r));
    SendEvent(m, 1, float(q));
}

void MonoEvent_ModuloA(TMem* m, int, float v)
{
    m->mpValues[2] = v;
    SendModulo(m);
}

void MonoEvent_ModuloB(TMem* m, int, float v)
{
    m->mpValues[3] = v;
    SendModulo(m);
}

constexpr TKernelEntry kKernels[] = {
    Kernels<Sum<2>>(0),      Kernels<Sum<3>>(1),      Kernels<Sum<4>>(2),       Kernels<Sum<6>>(4),
    Kernels<Sum<8>>(5),      Kernels<Sum<16>>(196),   Kernels<Negation>(7),     Kernels<Product<2>>(9),
    Kernels<Product<3>>(10), Kernels<Product<4>>(11), Kernels<Product<6>>(13),  Kernels<Reciprocal>(115),
    Kernels<Division>(116),
};

constexpr THandlerEntry kHandlers[] = {
    {3, MonoEvent_Add<1>},     {4, MonoEvent_Add<2>},      {5, MonoEvent_Add<3>},
    {6, MonoEvent_Add<4>},     {7, MonoEvent_Add<5>},      {8, MonoEvent_Add<6>},
    {9, MonoEvent_Invert},     {10, MonoEvent_Mult<1>},    {11, MonoEvent_Mult<2>},
    {12, MonoEvent_Mult<3>},   {13, MonoEvent_Mult<4>},    {14, MonoEvent_Reciprocal},
    {15, MonoEvent_DivX},      {16, MonoEvent_DivY},       {17, MonoEvent_Merge},
    {206, MonoEvent_Order},    {208, MonoEvent_SinCos},    {209, MonoEvent_SquareRoot},
    {210, MonoEvent_ModuloA},  {211, MonoEvent_ModuloB},
};

} // namespace

std::span<const TKernelEntry> ArithmeticKernels() { return kKernels; }
std::span<const THandlerEntry> ArithmeticHandlers() { return kHandlers; }

} // namespace qv

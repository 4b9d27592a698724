// Filter graphs: the magnitude response of the filter the handlers set up,
// read from the coefficients in its state, over a logarithmic axis from 10 Hz
// (column 0) to 20 kHz (column w) and a decibel scale of 30 dB over the height
// with 0 dB at 60 % of it. Columns too close to half the sample rate are left
// without a point.
//
// Each filter comes in two kinds: one with a linear cutoff input keeps its
// cutoff in Hz in slot 0, the other keeps the coefficient itself there.
#include "engine/displays.h"
#include "engine/filtersteps.h"

#include "engine/graphtable.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace qv {
namespace {

constexpr double kOctaves = 10.96578428466; // log2(20 kHz / 10 Hz)
constexpr double kGraphDecibelScale = 0.1447648273; // natural log of power to 1/30 of 0 .. 30 dB
constexpr double kLadderScale = 0.10133537911;
constexpr double kTiny = 1e-12;
constexpr float kMinCoefficient = 1e-12f;

struct TScale {
    double factor = kGraphDecibelScale;
    double offset = 0.6;
};

// |c0 + c1 z^-1 + c2 z^-2|² on the unit circle at ω.
double Power(double c0, double c1, double c2, double w)
{
    const double re = c0 + c1 * std::cos(w) + c2 * std::cos(2.0 * w);
    const double im = c1 * std::sin(w) + c2 * std::sin(2.0 * w);
    return re * re + im * im;
}

// The state-variable section's denominator 1 + A z^-1 + B z^-2, its power at ω.
double SectionPower(double f, double d, double w) { return Power(1.0, (d + f) * f - 2.0, 1.0 - f * d, w); }

// Fills the graph with the scaled log power `logPower(ω)`, leaving the columns
// above `limit` (and those where it gives NaN) without a point.
template <class P> void DrawResponse(TMem* mem, double limit, TScale scale, P logPower)
{
    const TGraphTable g = GraphTableOf(mem);
    const double w = double(g.columns.size());
    const double w10 = 10.0 * mem->mRateFactor;
    for (size_t i = 0; i < g.columns.size(); ++i) {
        const double omega = std::exp2(double(i) * kOctaves / w) * w10;
        const double p = omega > limit ? NAN : logPower(omega);
        g.columns[i] = std::isnan(p) ? kNoPoint : float(g.top * (p * scale.factor + scale.offset));
    }
}

constexpr double kLimit = 3.1;

float Slot(const TMem* mem, int s) { return mem->Value(s, 0); }

// Whether the module is the kind with a linear cutoff input, which keeps Hz in slot 0.
bool HasLinearCutoff(const TMem* mem, TModuleType linearType) { return mem->mpMod->IsType(linearType); }

// The two-pole coefficient: Hz times the rate factor held below the section's
// ceiling (slot 5) and above 0 for the linear kind, slot 0 for the other.
double TwoPoleCoefficient(const TMem* mem, TModuleType linearType)
{
    if (!HasLinearCutoff(mem, linearType))
        return Slot(mem, 0);
    const float f = Slot(mem, 0) * mem->mRateFactor;
    if (f > Slot(mem, 5))
        return Slot(mem, 5);
    return f >= kMinCoefficient ? f : kMinCoefficient;
}

// The shelving filters' pole coefficient.
double ShelfCoefficient(const TMem* mem, TModuleType linearType)
{
    return HasLinearCutoff(mem, linearType) ? double(Slot(mem, 0)) * Slot(mem, 4) : Slot(mem, 6);
}

// ln of a power, or `floor` when it is (nearly) 0.
double LogOr(double power, double floor) { return power < kTiny ? floor : std::log(power); }

// The power gain of a section of coefficient f over its denominator: a
// resonant low-pass, 100 (off the top) when the denominator vanishes.
double LowPassLog(double f, double d, double w)
{
    const double den = SectionPower(f, d, w);
    return den < kTiny ? 100.0 : 4.0 * std::log(f) - std::log(den);
}

} // namespace

void Display_1PoleFilter(TMem* mem)
{
    if (!mem->mpMod)
        return;
    double a = Slot(mem, 0);
    if (HasLinearCutoff(mem, types::k1PoleF))
        a = std::clamp(a * mem->mRateFactor, 0.0, 1.0);
    DrawResponse(mem, kLimit, {}, [a](double w) { return 2.0 * std::log(a) - std::log(Power(1.0, a - 1.0, 0.0, w)); });
}

void Display_2PoleFilter(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double f = TwoPoleCoefficient(mem, types::k2PoleF), d = Slot(mem, 4);
    DrawResponse(mem, kLimit, {}, [=](double w) { return LowPassLog(f, d, w); });
}

void Display_4PoleFilter(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double f = TwoPoleCoefficient(mem, types::k4PoleF), d = Slot(mem, 4);
    DrawResponse(mem, kLimit, {}, [=](double w) {
        const double den = SectionPower(f, d, w);
        return den < kTiny ? 100.0 : 2.0 * (4.0 * std::log(f) - std::log(den));
    });
}

void Display_2PoleNotch(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double f = TwoPoleCoefficient(mem, types::kNotchF), d = std::max(Slot(mem, 4), 0.01f);
    DrawResponse(mem, kLimit, {kGraphDecibelScale, 0.8}, [=](double w) {
        const double den = SectionPower(f, d, w);
        return den < kTiny ? 100.0 : 2.0 * std::log(f * f * d) - std::log(den);
    });
}

void Display_4PoleHP(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double f = TwoPoleCoefficient(mem, types::k4PoleHpF), d = Slot(mem, 4);
    DrawResponse(mem, kLimit, {}, [=](double w) {
        const double den = SectionPower(f, d, w);
        const double differentiator = std::log(Power(1.0, -1.0, 0.0, w));
        return den < kTiny ? 100.0 : 2.0 * (2.0 * differentiator - std::log(den));
    });
}

// The kernel's bell (filtersteps.h) at P's centre: 1 + gain q s / (s^2 + q s + 1) with
// s = (z - 1) / ((z + 1) tan(theta / 2)).
void Display_PeakEQ(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const float centre = HasLinearCutoff(mem, types::kPeakF) ? Slot(mem, 0) * mem->mRateFactor
                                                             : (Slot(mem, 5) + Slot(mem, 6)) * float(M_PI / 10.0);
    const TPeakSection<float> c = PeakSection(centre, Slot(mem, 4));
    const double g = c.a1 > 0.0f ? double(c.a2) / c.a1 : 1e12, gain = Slot(mem, 3), q = Slot(mem, 4);
    DrawResponse(mem, kLimit, {}, [=](double w) {
        const std::complex<double> z = std::polar(1.0, w), s = (z - 1.0) / ((z + 1.0) * g);
        return LogOr(std::norm(1.0 + gain * q * s / (s * s + q * s + 1.0)), -100.0);
    });
}

void Display_HiShelfEQ(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double a = ShelfCoefficient(mem, types::kHiShelfF), k = Slot(mem, 1);
    DrawResponse(mem, kLimit, {}, [=](double w) {
        return LogOr(Power(1.0 + k, a - 1.0 - k, 0.0, w) / Power(1.0, a - 1.0, 0.0, w), -100.0);
    });
}

// A vanishing gain lies on the 0 dB line, unlike the high shelf's floor.
void Display_LoShelfEQ(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double a = ShelfCoefficient(mem, types::kLoShelfF), k = Slot(mem, 3);
    DrawResponse(mem, kLimit, {}, [=](double w) {
        return LogOr(Power(1.0 + k * a, a - 1.0, 0.0, w) / Power(1.0, a - 1.0, 0.0, w), kTiny);
    });
}

// The four-pole ladder with feedback q: the power of (1 + j u)^4 + q at the
// frequency u relative to the cutoff. Frequencies a million times the cutoff
// and more are left without a point, so a closed ladder shows nothing.
void Display_LadderFilter(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double c = std::min(Slot(mem, 8), 1.57f), q = Slot(mem, 9);
    const double r = c <= kTiny ? 1e12 : 1.0 / c;
    DrawResponse(mem, INFINITY, {kLadderScale, 0.75}, [=](double w) {
        const double u = w * r;
        if (u > 1e6)
            return double(NAN);
        const double re = 1.0 - 6.0 * u * u + u * u * u * u + q, im = 4.0 * u * (1.0 - u * u);
        const double den = re * re + im * im;
        return den < kTiny ? 100.0 : -2.0 * std::log(den);
    });
}

// Two sections in series whose coefficients are held at their own ceilings;
// the second section's damping also scales the gain.
void Display_MireloFilter(TMem* mem)
{
    if (!mem->mpMod)
        return;
    const double v = double(Slot(mem, 2)) * mem->mRateFactor;
    double fa = 0.0, fb = 0.0;
    if (v >= 0.0) {
        fa = fb = v;
        if (v > Slot(mem, 8)) {
            fb = Slot(mem, 8);
            if (v > Slot(mem, 3))
                fa = Slot(mem, 3);
        }
    }
    if (!(fa >= kTiny))
        fa = fb = kTiny;
    const double da = Slot(mem, 4), db = Slot(mem, 9);
    const double gain = std::pow(fa * fb, 4.0) * db * db;
    DrawResponse(mem, 3.14, {kLadderScale, 0.4}, [=](double w) {
        const double pa = SectionPower(fa, da, w), pb = SectionPower(fb, db, w);
        if (pa < kTiny || pb < kTiny)
            return 100.0;
        const double q = gain / (pa * pb);
        return q < kTiny ? -100.0 : 2.0 * std::log(q);
    });
}

} // namespace qv

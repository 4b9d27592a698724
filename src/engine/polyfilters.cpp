// Event handlers of the filter, equaliser and Geiger parameters: cutoff, resonance and boost become
// the per-voice coefficients the kernels read at every tick. They store and send nothing else; the
// filters and equalisers set the module's change mark for their graph view. Each serves mono and
// poly blocks (one voice's slots). Runs on the thread that delivers the event: no allocation, no
// locks.
#include "engine/filtertables.h"
#include "engine/lanes.h"
#include "engine/polyevent.h"
#include "engine/timeprocessors.h"

#include <cmath>

namespace qv {
namespace {

// "1-Pole Filter" (146): slot 0 the coefficient, slot 2 the low-pass memory, which a cutoff of
// 0 Hz clears.
void PolyEvent_OnePoleCutoff(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    const float d = MidiPitchToHz(x) * e.Rate();
    if (d > 0.99f) {
        e.Slot(0) = 0.99f;
    } else if (d != 0.0f) {
        e.Slot(0) = d;
    } else {
        e.Slot(0) = 0.0f;
        e.Slot(2) = 0.0f;
    }
    MarkDisplayRefresh(mem);
}

// Resonance of the filters with an F input: slot 4 damping, slot 5 the cutoff ceiling.
float ResonanceCeiling(float r) { return 0.293f * r * (r + 1.3075f) + 0.7352f; }

void PolyEvent_FilterResonance(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    const float r = Clamp(x, 0.0f, 1.0f);
    e.Slot(4) = 2.0f - 2.0f * r;
    e.Slot(5) = ResonanceCeiling(r);
    MarkDisplayRefresh(mem);
}

// The table filters keep the column and its fraction in slots 5 and 6 and the row start (11 × row)
// and its fraction in slots 7 and 8; slot 0 takes f and slot 4 q, read bilinearly from the tables.
// A position left outside the tables by a stray slot value reads nothing.
void SetTableCoefficients(const TEventVoice& e, int index, float u, float w)
{
    if (index < 0 || index + kFilterTableSide + 1 >= kFilterTableSize)
        return;
    const auto bilinear = [&](const float* t) {
        return (1.0f - u) * (1.0f - w) * t[index] + u * (1.0f - w) * t[index + 1] +
               (1.0f - u) * w * t[index + kFilterTableSide] + u * w * t[index + kFilterTableSide + 1];
    };
    e.Slot(0) = bilinear(kFilterFreqTable);
    e.Slot(4) = bilinear(kFilterDampTable);
}

// Splits a table coordinate into cell and fraction; from 10 on the last cell's far edge. Below 0
// the cell is negative (or -1 far below), which reads nothing.
void SplitTableCoordinate(float c, int* cell, float* fraction)
{
    if (c >= 10.0f) {
        *cell = 9;
        *fraction = 1.0f;
        return;
    }
    const float t = std::trunc(Max(c, -1.0f));
    *cell = int(t);
    *fraction = c - t;
}

void PolyEvent_TableFilterCutoff(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    int column;
    float u;
    SplitTableCoordinate(MidiPitchToHz(x) * e.Rate() * 10.0f, &column, &u);
    e.Slot(5) = float(column);
    e.Slot(6) = u;
    const float rowStart = e.Slot(7);
    if (rowStart >= 0.0f && rowStart < float(kFilterTableSize))
        SetTableCoefficients(e, column + int(rowStart), u, e.Slot(8));
    MarkDisplayRefresh(mem);
}

void PolyEvent_TableFilterResonance(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    int row;
    float w;
    SplitTableCoordinate(10.0f * x, &row, &w);
    if (row < 0) {
        row = 0;
        w = 0.0f;
    }
    e.Slot(7) = float(kFilterTableSide * row);
    e.Slot(8) = w;
    const float column = e.Slot(5);
    if (column >= 0.0f && column < float(kFilterTableSide))
        SetTableCoefficients(e, kFilterTableSide * row + int(column), e.Slot(6), w);
    MarkDisplayRefresh(mem);
}

// "Ladder Filter": slot 8 the cutoff coefficient, slot 9 the feedback. The Ladder keeps the
// coefficient below 1.57, the Ladder F takes it as it is.
void PolyEvent_LadderCutoffLimited(TMem* mem, int voice, float x)
{
    mem->Value(8, voice) = Clamp(MidiPitchToHz(x) * mem->mRateFactor, 0.0f, 1.57f);
    MarkDisplayRefresh(mem);
}

void PolyEvent_LadderCutoff(TMem* mem, int voice, float x)
{
    mem->Value(8, voice) = MidiPitchToHz(x) * mem->mRateFactor;
    MarkDisplayRefresh(mem);
}

// k = 4 Res. A negative Res would turn the feedback positive and an infinite one make it infinite,
// and either would drive the filter to infinity: Res is held within 0 .. 1000 (NaN counts as 0).
void PolyEvent_LadderResonance(TMem* mem, int voice, float x)
{
    mem->Value(9, voice) = 4.0f * Clamp(x, 0.0f, 1000.0f);
    MarkDisplayRefresh(mem);
}

// "Mirelo Filter": slot 2 the cutoff in Hz; the resonance r bends into a damping c and sets the
// coefficient's ceiling. Both take r within 0 .. 1 (NaN as 0): beyond 1 the ceiling would rise past
// what the sections bear at their damping, and a high cutoff would drive the filter to infinity.
void PolyEvent_MireloCutoff(TMem* mem, int voice, float x)
{
    mem->Value(2, voice) = MidiPitchToHz(x);
    MarkDisplayRefresh(mem);
}

void PolyEvent_MireloResonance(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    const float r = Clamp(x, 0.0f, 1.0f);
    float c = 0.94f;
    if (r < 0.5f)
        c = 1.16f * r + 0.12f;
    else if (r < 1.0f)
        c = 0.48f * r + 0.46f;
    e.Slot(4) = 2.0f - 2.0f * c;
    const float ceiling = ResonanceCeiling(r);
    e.Slot(3) = ceiling;
    e.Slot(8) = ceiling;
    e.Slot(9) = 2.0f - 1.6f * c;
    MarkDisplayRefresh(mem);
}

// "Peak EQ": slot 3 the boost as a gain above 1.
void PolyEvent_PeakBoost(TMem* mem, int voice, float x)
{
    mem->Value(3, voice) = DecibelToGain(x) - 1.0f;
    MarkDisplayRefresh(mem);
}

// Shelf equalisers: slot 0 the cutoff in Hz, slot 4 its scale by the boost, slot 5 the ceiling of
// their product, which slot 6 holds.
void SetShelfCoefficient(const TEventVoice& e) { e.Slot(6) = Min(e.Slot(0) * e.Slot(4), e.Slot(5)); }

void PolyEvent_ShelfCutoff(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    e.Slot(0) = MidiPitchToHz(x);
    SetShelfCoefficient(e);
    MarkDisplayRefresh(mem);
}

void PolyEvent_HiShelfBoost(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    const float g = DecibelToGain(x);
    e.Slot(1) = g - 1.0f;
    e.Slot(4) = (0.5f * g + 0.5f) * e.Rate();
    e.Slot(5) = Min(2.0f * g, 1.5f);
    SetShelfCoefficient(e);
    MarkDisplayRefresh(mem);
}

void PolyEvent_LoShelfBoost(TMem* mem, int voice, float x)
{
    const TEventVoice e{mem, voice};
    const float g = DecibelToGain(x);
    e.Slot(3) = g - 1.0f;
    e.Slot(4) = e.Rate() / (0.5f * g + 0.5f);
    e.Slot(5) = g >= 1.0f ? 1.5f : 1.0f;
    SetShelfCoefficient(e);
    MarkDisplayRefresh(mem);
}

// "Geiger" "P": slot 3 the scale that turns a uniform random number into an interval, from the
// click probability per tick d (a click on every tick at d = 1 or above, none at d = 0, whose
// logarithm is -0). A wait longer than the new rate gives is drawn anew.
void PolyEvent_GeigerRate(TMem* mem, int voice, float x)
{
    const float d = MidiPitchToHz(x) * mem->mRateFactor;
    mem->Value(3, voice) = d >= 1.0f ? 0.0f : float(1.0 / std::log1p(-double(d)));
    RedrawLongGeigerWait(mem, voice);
}

constexpr TPolyHandlerEntry kPolyFilterHandlers[] = {
    {39, PolyEvent_OnePoleCutoff},       {53, PolyEvent_FilterResonance},
    {57, PolyEvent_TableFilterCutoff},   {58, PolyEvent_TableFilterResonance},
    {222, PolyEvent_LadderCutoffLimited}, {232, PolyEvent_LadderCutoff},
    {223, PolyEvent_LadderResonance},    {233, PolyEvent_MireloCutoff},
    {234, PolyEvent_MireloResonance},    {54, PolyEvent_PeakBoost},
    {40, PolyEvent_ShelfCutoff},         {55, PolyEvent_HiShelfBoost},
    {56, PolyEvent_LoShelfBoost},        {219, PolyEvent_GeigerRate},
};

} // namespace

std::span<const TPolyHandlerEntry> PolyFilterHandlers() { return kPolyFilterHandlers; }

} // namespace qv

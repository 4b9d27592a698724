// Shared read-only tables of the engine: a sine table and a table of powers of
// two, each with a slope table beside it for linear interpolation.
//
// Every conversion from a logarithmic control value to a linear one (MIDI pitch
// to Hz, semitones to a ratio, decibels to gain, envelope and hold times) is one
// lookup into the powers-of-two table and one multiply-add, so no handler calls
// an exponential function. The table holds 60 entries per octave over plus and
// minus 20 octaves around 1.0 (entry 1200). The tables are built once per
// process before any kernel or handler can run and never change afterwards; the
// null signal that open inputs read is NullSignal() of model/modules/mem.h.
#pragma once

#include <emmintrin.h>

namespace qv {

inline constexpr int kSineEntries = 257;     // one period in 256 steps, plus the wrap
inline constexpr int kPitchEntries = 2401;   // 2^-20 .. 2^20
inline constexpr int kPitchCentre = 1200;    // the entry that holds 1.0

struct TSharedTables {
    float sine[kSineEntries];
    float sineSlopes[kSineEntries];
    // sine[i] and sineSlopes[i] side by side, so that a vector step reads both in one 8-byte load.
    alignas(8) float sinePairs[2 * kSineEntries];
    float pitch[kPitchEntries];
    float pitchSlopes[kPitchEntries - 1];
};

extern const TSharedTables gSharedTables;

// Nearest integer, ties to even (the SSE conversion in the default rounding mode).
inline int RoundToEven(float x) { return _mm_cvtss_si32(_mm_set_ss(x)); }

// 2^((x * scale + offset - 1200) / 60) read from a pitch table and its
// slopes (the engine's, or the copy another library was handed); below the
// table's first entry the caller's floor, above its last entry exactly 2^20.
// Any thread.
inline float PitchLookupIn(const float* pitch, const float* slopes, float x, double scale, double offset,
                           float floorValue = 0.0f)
{
    double c = double(x) * scale + offset;
    float narrowed = float(c);
    if (narrowed >= float(kPitchEntries - 2) + 0.5f)
        return pitch[kPitchEntries - 1];
    int index = RoundToEven(narrowed);   // NaN and huge negatives give INT_MIN
    if (index < 0)
        return floorValue;
    return float(pitch[index] + (c - index) * slopes[index]);
}

// PitchLookupIn over the engine's table. Any thread.
inline float PitchLookup(float x, double scale, double offset, float floorValue = 0.0f)
{
    return PitchLookupIn(gSharedTables.pitch, gSharedTables.pitchSlopes, x, scale, offset, floorValue);
}

inline constexpr double kDecibelScale = 9.96578428466;   // 60 entries per octave / (20 log10 2)

inline float MidiPitchToHz(float pitch) { return PitchLookup(pitch, 5.0, 1381.88158); }
// 2^(semitones / 12) from the given pitch table, or from the engine's.
inline float SemitonesToRatio(float semitones, const float* pitch, const float* slopes)
{
    return PitchLookupIn(pitch, slopes, semitones, 5.0, 1200.0);
}
inline float SemitonesToRatio(float semitones)
{
    return SemitonesToRatio(semitones, gSharedTables.pitch, gSharedTables.pitchSlopes);
}
inline float DecibelToGain(float dB, float floorValue = 0.0f)
{
    return PitchLookup(dB, kDecibelScale, 1200.0, floorValue);
}
// x = 0 is 1 ms, 60 is 1 s: 1000 * 10^(-x / 20) per second.
inline float EnvTimeToRate(float x) { return PitchLookup(x, -kDecibelScale, 1797.94705708); }
inline float HoldTimeToSeconds(float x) { return PitchLookup(x, kDecibelScale, 602.0529429203); }

// Sine of a phase p in table units (0 to 256 for one period), interpolated
// from the nearest entry. Any thread.
inline float SineLookup(float p)
{
    int index = RoundToEven(p);
    return gSharedTables.sine[index] + (p - float(index)) * gSharedTables.sineSlopes[index];
}

} // namespace qv

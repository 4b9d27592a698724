// The two coefficient tables of the state-variable filters of the second
// generation (2-Pole, 2-Pole Notch, 4-Pole, 4-Pole HP and Peak EQ without an
// F input): f and q over (resonance, frequency) in 11 rows of 11, row r for
// resonance r / 10 and column c for the frequency c × sample rate / 20, element
// (r, c) at 11 r + c. Their pitch and resonance handlers read them bilinearly
// once per event. Constant data: any thread.
#pragma once

namespace qv {

inline constexpr int kFilterTableSide = 11;
inline constexpr int kFilterTableSize = kFilterTableSide * kFilterTableSide;

extern const float kFilterFreqTable[kFilterTableSize];
extern const float kFilterDampTable[kFilterTableSize];

} // namespace qv

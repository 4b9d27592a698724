// The Tapedeck's event inputs and outputs, as its tests in memory and on disk send and read them.
#pragma once

namespace qv::test {

inline constexpr int kRec = 119, kPlay = 120, kLoop = 121, kPause = 238, kPosIn = 239;
inline constexpr int kOutRec = 0, kOutPlay = 1, kOutWrap = 2, kOutLength = 4;

} // namespace qv::test

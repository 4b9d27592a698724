/*
 * Fills the shared sine and power-of-two tables once, during static initialisation; each slope is
 * the next entry minus the current one, so a lookup needs only an entry plus a fraction times its
 * slope.
 */
#include "engine/tables.h"

#include <cmath>
#include <numbers>

namespace qv {

namespace {

TSharedTables BuildTables()
{
    TSharedTables t{};
    t.sine[0] = 0.0f;
    for (int i = 1; i < kSineEntries; ++i)
        t.sine[i] = float(std::sin(i * 2.0 * std::numbers::pi / 256.0));
    for (int i = 0; i < kSineEntries - 1; ++i)
        t.sineSlopes[i] = t.sine[i + 1] - t.sine[i];
    // Entry 256 is entry 0 one period later, so it shares that slope.
    t.sineSlopes[kSineEntries - 1] = t.sineSlopes[0];
    for (int i = 0; i < kSineEntries; ++i) {
        t.sinePairs[2 * i] = t.sine[i];
        t.sinePairs[2 * i + 1] = t.sineSlopes[i];
    }

    t.pitch[0] = float(std::exp2(-20.0));
    // Entry 1260, for example, is 2^(60/60) = 2.
    for (int i = 1; i < kPitchEntries; ++i)
        t.pitch[i] = float(std::exp2((i - double(kPitchCentre)) * 0.016666666666666666));
    for (int i = 0; i < kPitchEntries - 1; ++i)
        t.pitchSlopes[i] = t.pitch[i + 1] - t.pitch[i];
    return t;
}

} // namespace

const TSharedTables gSharedTables = BuildTables();

} // namespace qv

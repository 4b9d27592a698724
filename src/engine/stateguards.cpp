// The state guards of the recursive filters and equalisers, and of the time processors whose
// output is a memory of their input (ticklists.h): per type, the value slots that carry a memory
// from one sample to the next (and the outputs computed from them), cleared when they are no
// longer finite or far beyond any sane level.
// Guards run on the audio thread once per block: no allocation, no locks.
#include "engine/ticklists.h"

#include "model/catalogue/catalogue.h"

#include <cmath>

namespace qv {
namespace {

// A memory this large no sane signal leaves behind (240 dB above full scale): only a huge input
// puts it there, and a resonant filter can hold it for minutes.
constexpr float kWildMemory = 1e12f;

// Clears the slots of every voice in which one of them is not a finite number or beyond
// kWildMemory.
template <int... kSlots> void ClearNonFiniteMemories(TMem* mem)
{
    for (int v = 0; v < mem->mNumVoices; ++v) {
        if (((std::fabs(mem->Value(kSlots, v)) <= kWildMemory) && ...))
            continue;
        ((mem->Value(kSlots, v) = 0.0f), ...);
    }
}

struct TGuardEntry {
    TModuleType type;
    TAudioFkt guard;
};

constexpr TGuardEntry kGuards[] = {
    {types::k1Pole, ClearNonFiniteMemories<1, 2>},
    {types::k1PoleF, ClearNonFiniteMemories<1, 2>},
    {types::k2Pole, ClearNonFiniteMemories<1, 2, 3>},
    {types::k2PoleF, ClearNonFiniteMemories<1, 2, 3>},
    {types::kNotch, ClearNonFiniteMemories<1, 2, 3, 9>},
    {types::kNotchF, ClearNonFiniteMemories<1, 2, 3, 6>},
    {types::k4Pole, ClearNonFiniteMemories<1, 2, 3, 9, 10, 11>},
    {types::k4PoleHp, ClearNonFiniteMemories<1, 2, 3, 9, 10, 11>},
    {types::k4PoleF, ClearNonFiniteMemories<1, 2, 3, 6, 7, 8>},
    {types::k4PoleHpF, ClearNonFiniteMemories<1, 2, 3, 6, 7, 8>},
    {types::kPeak, ClearNonFiniteMemories<1, 2, 9>},
    {types::kPeakF, ClearNonFiniteMemories<1, 2, 6>},
    {types::kHiShelf, ClearNonFiniteMemories<2, 3>},
    {types::kHiShelfF, ClearNonFiniteMemories<2, 3>},
    {types::kLoShelf, ClearNonFiniteMemories<1, 2>},
    {types::kLoShelfF, ClearNonFiniteMemories<1, 2>},
    {types::kLadder, ClearNonFiniteMemories<0, 1, 2, 3, 4, 5, 7, 10, 11, 12>},
    {types::kLadderF, ClearNonFiniteMemories<0, 1, 2, 3, 4, 5, 7, 10, 11, 12>},
    {types::kMirelo, ClearNonFiniteMemories<0, 1, 5, 6, 10>},
    {types::kSampleHold, ClearNonFiniteMemories<0, 1>},
    {types::kIntegrator, ClearNonFiniteMemories<0>},
    {types::kPeakDetect, ClearNonFiniteMemories<0>},
};

} // namespace

TAudioFkt GetStateGuardFkt(int category, int number)
{
    for (const TGuardEntry& e : kGuards)
        if (e.type == TModuleType{category, number})
            return e.guard;
    return nullptr;
}

} // namespace qv

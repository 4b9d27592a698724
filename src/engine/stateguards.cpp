// The state guards of the recursive filters and equalisers, and of the time processors whose
// output is a memory of their input (ticklists.h): per type, the value slots that carry a memory
// from one sample to the next (and the outputs computed from them).
// Guards run on the audio thread once per block: no allocation, no locks.
#include "engine/ticklists.h"

#include "model/catalogue/catalogue.h"

#include <cmath>

namespace qv {
namespace {

// Clears the slots of every voice in which one of them is not a finite number.
template <int... kSlots> void ClearNonFiniteMemories(TMem* mem)
{
    for (int v = 0; v < mem->mNumVoices; ++v) {
        if ((std::isfinite(mem->Value(kSlots, v)) && ...))
            continue;
        ((mem->Value(kSlots, v) = 0.0f), ...);
    }
}

struct TGuardEntry {
    int type;
    TAudioFkt guard;
};

constexpr TGuardEntry kGuards[] = {
    {146, ClearNonFiniteMemories<1, 2>},                    // 1-Pole Filter
    {40, ClearNonFiniteMemories<1, 2>},
    {171, ClearNonFiniteMemories<1, 2, 3>},                 // 2-Pole Filter
    {42, ClearNonFiniteMemories<1, 2, 3>},
    {172, ClearNonFiniteMemories<1, 2, 3, 9>},              // 2-Pole Notch
    {47, ClearNonFiniteMemories<1, 2, 3, 6>},
    {137, ClearNonFiniteMemories<1, 2, 3, 9, 10, 11>},      // 4-Pole Filter and 4-Pole HP
    {144, ClearNonFiniteMemories<1, 2, 3, 9, 10, 11>},
    {43, ClearNonFiniteMemories<1, 2, 3, 6, 7, 8>},
    {111, ClearNonFiniteMemories<1, 2, 3, 6, 7, 8>},
    {175, ClearNonFiniteMemories<1, 2, 9>},                 // Peak EQ
    {44, ClearNonFiniteMemories<1, 2, 6>},
    {176, ClearNonFiniteMemories<2, 3>},                    // Hi Shelf EQ
    {45, ClearNonFiniteMemories<2, 3>},
    {177, ClearNonFiniteMemories<1, 2>},                    // Lo Shelf EQ
    {46, ClearNonFiniteMemories<1, 2>},
    {210, ClearNonFiniteMemories<0, 1, 2, 3, 4, 5, 7, 10, 11, 12>},  // Ladder Filter
    {219, ClearNonFiniteMemories<0, 1, 2, 3, 4, 5, 7, 10, 11, 12>},
    {220, ClearNonFiniteMemories<0, 1, 5, 6, 10>},          // Mirelo Filter
    {109, ClearNonFiniteMemories<0, 1>},                    // Sample & H.
    {125, ClearNonFiniteMemories<0>},                       // Integrator
    {133, ClearNonFiniteMemories<0>},                       // Peak Detect.
};

} // namespace

TAudioFkt GetStateGuardFkt(int category, int number)
{
    if (category != kCategoryModule)
        return nullptr;
    for (const TGuardEntry& e : kGuards)
        if (e.type == number)
            return e.guard;
    return nullptr;
}

} // namespace qv

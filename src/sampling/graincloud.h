// Where the Grain Cloud keeps its state in the engine block: the head every
// sample module has, the module's sample voice (its outL and outR are the
// "L" and "R" outputs), the cloud's settings and clock, and the grain list.
// The kernels, the trigger handler and the binding are in graincloud.cpp.
#pragma once

#include "sampling/grainlist.h"

namespace qv {
class TSModul;
}

namespace qv::sampling {

struct TGrainCloudSlot {
    static constexpr int lengthOut = THeadSlot::lengthOut;  // "Lng" (event output 0)
    static constexpr int triggerOut = 1;                    // "GTr" (event output 1)
    static constexpr int pendingTrigger = 2;                // a trigger for the kernel to apply
    static constexpr int voice = TSamplerSlot::voice;
    static constexpr int gain = voice + TVoiceSlot::slots + 1;  // the entry's gain as a factor
    static constexpr int key = gain + 1;                    // the selection key of the last start
    static constexpr int informed = gain + 2;               // grains snap to the analysis marks
    static constexpr int overlap = gain + 3;                // sounding grains at most
    static constexpr int now = gain + 4;                    // ticks since binding: 64 bits
    static constexpr int nextEventTime = gain + 6;          // the head's event time: 64 bits
    static constexpr int curves = gain + 8;                 // the module's TCurveTable (pointer)
    static constexpr int list = gain + 10;                  // head, firstFree, count, oldest, newest
    static constexpr int grains = list + 6;
    static constexpr int slots = grains + (TGrainList<TMonoState>::kTerminator + 1) * TCloudGrainSlot::slots;
};
static_assert(TGrainCloudSlot::voice + TVoiceSlot::outL == 22 && TGrainCloudSlot::voice + TVoiceSlot::outR == 23);
static_assert(TGrainCloudSlot::now % 2 == 0 && TGrainCloudSlot::curves % 2 == 0);
static_assert(TGrainCloudSlot::grains % 2 == 0, "each grain's pointers stay aligned");
static_assert(TGrainCloudSlot::slots == 9660, "the catalogue's state size");

// The cloud's grain list in a state of form S.
template <class S> TGrainList<S> GrainCloudList(S s)
{
    return {s, {TGrainCloudSlot::list, TGrainCloudSlot::grains}};
}

// The Grain Cloud's binding: a fresh cloud, every grain dropped, the clock
// at 0 and the first grain due at once.
struct GrainCloudState {
    static void Init(TSModul& module);
    static void InitVoice(TSModul& module, int voice);
};

} // namespace qv::sampling

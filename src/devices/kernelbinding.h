// Which audio kernel a module runs.
//
// The choice depends on the module's type, its voice count, its quality, the
// stereo and loop properties of sample modules and whether the SIMD kernel
// library is loaded and enabled. Mono blocks ask the sample-module selector
// and then the basic one; a type that has only a poly kernel gets it for a
// mono block too. Poly blocks ask the kernel library first (when SIMD is
// usable), in a fixed order from the most specific voice range to the
// general lookup, and fall back on the built-in poly selectors. Ladder
// Filters have selectors of their own and never ask the library. Selectors
// that belong to other subsystems are reached through TKernelSelectors, so
// a missing one answers none; the kernel library through TKernelLibrary,
// whose lookups are all null while the library is absent.
#pragma once

#include "engine/samplekernels.h"
#include "model/catalogue/moduletypes.h"
#include "model/modules/mem.h"

namespace qv {

// What the kernel choice (and the runner) knows of a module.
struct TModuleFacts {
    int category = -1;
    int number = 0;
    TMem* mem = nullptr;           // the module's block; null without one
    int quality = 0;               // 0 to 3
    bool distortion = false;       // the Ladder Filter's "Distortion + Self-Osc" option
    bool stereo = true;            // sample modules: a module without a map counts as stereo
    bool loop = false;             // Sampler Loop: its "F" input is wired (the FM kernels)
    int xyMode = 0;                // the XY source's view mode
    bool xyOutputConnected = false;
    const TEngineEdit* edit = kInPlace;   // the edit the facts are read for

    bool IsType(TModuleType type) const { return category == type.category && number == type.number; }
    bool IsInGroup(std::span<const TModuleType> group) const { return qv::IsInGroup({category, number}, group); }
    // A voice change in progress counts with its fresh voice data.
    int Voices() const { return mem ? VoiceView(edit, *mem).mNumVoices : 1; }
};

// The kernel library's lookups (null when absent).
struct TKernelLibrary {
    using TSampLookup = TAudioFkt (*)(int category, int number, int quality, int stereo);
    using TLookup = TAudioFkt (*)(int category, int number);
    TSampLookup samp2to4 = nullptr;
    TSampLookup samp5to8 = nullptr;
    TSampLookup samp = nullptr;
    TLookup poly2to4 = nullptr;
    TLookup poly5to8 = nullptr;
    TLookup poly = nullptr;
    TSampLookup sampCalc = nullptr;
    TLookup polyCalc = nullptr;
};

// The library the start-up loaded (kernellibrary.h) while it stays loaded, else null: what a
// driver computes with from when it is made. UI thread.
const TKernelLibrary* StartedKernelLibrary();

// The selectors of the module families (null: the family answers none).
struct TKernelSelectors {
    using TModuleSelector = TAudioFkt (*)(const TModuleFacts& module);
    using TSampSelector = TSampKernelSelector;
    TModuleSelector mono;        // the basic types
    TModuleSelector poly;
    TModuleSelector monoLadder = nullptr;
    TModuleSelector polyLadder = nullptr;
    TSampSelector monoSamp = nullptr;
    TSampSelector polySamp = nullptr;

    // The basic and Ladder Filter selectors of the engine, and the sample
    // modules' selectors as last installed (engine/samplekernels.h).
    TKernelSelectors();
};

// The kernel of the module, or null. `simd`: SIMD usable and the library
// loaded. UI thread; keeps no state.
TAudioFkt GetAudioFkt(const TModuleFacts& module, const TKernelSelectors& selectors, const TKernelLibrary* library,
                      bool simd);
// The kernel that measures the module's load (the library's measuring
// kernels for poly blocks when SIMD is usable, else the ordinary kernel).
TAudioFkt GetAudioCalcFkt(const TModuleFacts& module, const TKernelSelectors& selectors,
                          const TKernelLibrary* library, bool simd);

} // namespace qv

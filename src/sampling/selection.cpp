/*
 * Finds the kernel of a module type or the handler of an event id by walking lists of family
 * tables, and hands these searches to the engine as function pointers. The mono and poly kernel
 * selectors share one walk, in which SelectSampKernel reads one family's rows at a time; the
 * handler selectors share another and differ only in the field they return. InstallSampleModules
 * registers them together with the voice, tape and display routines.
 */
#include "sampling/selection.h"

#include "sampling/binding.h"
#include "sampling/modulequeries.h"
#include "sampling/scope.h"
#include "sampling/tapedeck.h"

#include "engine/displays.h"
#include "engine/polyevent.h"
#include "engine/samplekernels.h"
#include "engine/ticklists.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/smodul.h"

namespace qv::sampling {
namespace {

using TKernelRows = std::span<const TSampKernelRow> (*)();
using THandlers = std::span<const TSampHandlerEntry> (*)();

// A family's kernels are found only if it is listed here; should two families hold the same type,
// the first kernel that is not null wins.
constexpr TKernelRows kKernelFamilies[] = {SamplerKernelRows,  SamplerLoopKernelRows, LookupKernelRows,
                                           MultiTapKernelRows, DelayKernelRows,       GrainDelayKernelRows,
                                           ScopeKernelRows,    TapedeckKernelRows,    ResynthKernelRows,
                                           PitchFormerKernelRows, GrainCloudKernelRows,  BeatLoopKernelRows};
constexpr THandlers kHandlerFamilies[] = {SamplerHandlers, SamplerLoopHandlers, Select16Handlers,
                                          DelayHandlers,   ScopeHandlers,       TapedeckHandlers,
                                          ResynthHandlers, PitchFormerHandlers, GrainCloudHandlers,
                                          BeatLoopHandlers};

TAudioFkt SelectFromFamilies(int category, int type, int quality, int stereo, int frequencyInput, bool poly)
{
    // Null can mean an unknown type or a form the type lacks, and the walk goes on either way: a
    // poly Scope finds its row, gets null from it and passes through the later families too.
    for (TKernelRows family : kKernelFamilies)
        if (TAudioFkt k = SelectSampKernel(family(), category, type, quality, stereo, frequencyInput, poly))
            return k;
    return nullptr;
}

const TSampHandlerEntry* FindHandlers(int id)
{
    // The pointer returned outlives the span, so each table needs static storage. The first match
    // wins, so an id must be unique across the families.
    for (THandlers family : kHandlerFamilies)
        for (const TSampHandlerEntry& e : family())
            if (e.id == id)
                return &e;
    return nullptr;
}

} // namespace

TAudioFkt SelectSampKernel(std::span<const TSampKernelRow> rows, int category, int type, int quality, int stereo,
                           int frequencyInput, bool poly)
{
    if (category != kCategoryModule)
        return nullptr;
    for (const TSampKernelRow& row : rows) {
        if (row.type != type)
            continue;
        // The table has only slots 0 to 2, so quality 3 borrows slot 0 here; other rows fail the
        // range test below.
        if (quality == kSuspended && row.playsSuspended)
            quality = 0;
        // Tested before the cast to size_t, which would turn -1 into a huge index.
        if (quality < 0 || quality >= kQualities)
            return nullptr;
        return row.kernel[poly][stereo != 0][frequencyInput != 0][size_t(quality)];
    }
    return nullptr;
}

TAudioFkt GetMonoSampAudioFkt(int category, int type, int quality, int stereo, int frequencyInput)
{
    return SelectFromFamilies(category, type, quality, stereo, frequencyInput, false);
}

TAudioFkt GetPolySampAudioFkt(int category, int type, int quality, int stereo, int frequencyInput)
{
    return SelectFromFamilies(category, type, quality, stereo, frequencyInput, true);
}

TEventFkt GetMonoSampEventFkt(int id)
{
    const TSampHandlerEntry* e = FindHandlers(id);
    return e ? e->mono : nullptr;
}

TEventFkt GetPolySampEventFkt(int id)
{
    const TSampHandlerEntry* e = FindHandlers(id);
    return e ? e->poly : nullptr;
}

TAudioFkt GetSampClockFkt(const TSModul* module, bool poly)
{
    // The module must not be null.
    return module->IsType(types::kBeatLoop) ? BeatLoopClockFkt(poly) : nullptr;
}

void InstallSampleModules()
{
    SetSampleEventSelectors(GetMonoSampEventFkt, GetPolySampEventFkt);
    SetSampleKernelSelectors(GetMonoSampAudioFkt, GetPolySampAudioFkt);
    SetSampleClockSelector(GetSampClockFkt);
    SetSampleVoiceBinder(BindSampleVoice);
    SetDelayVoiceBinder(BindDelayVoice);
    // The heights this routine writes already include YP; GetYOffset supplies YP alone.
    SetScopeDisplayFkt(MonoDisplay_Scope);
    SetScopeLevelFkt(ScopeState::GetYOffset);
    SetTapeBinder(TapedeckState::Init);
    TapedeckState::InstallTapeHooks();
    InstallModuleQueries();
}

} // namespace qv::sampling

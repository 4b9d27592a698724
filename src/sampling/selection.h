// Sample and grain modules: which kernel a module runs and which handler
// serves an event input.
//
// The sample-playing modules (Sampler, Sampler FM, Lookup, ...) and Select 16
// live above the engine. Each family keeps its kernels, handlers and binding
// routines in one file and lists them here in small tables: per module type
// the kernels by form (mono or poly), stereo map, connected frequency input and
// quality, and per event-handler id the mono and the poly handler. Every
// variant is a kernel of its own, instantiated from one template, so the
// choice is made once, here, and no kernel branches on it per sample. A
// module's quality 3 means its sample data is being replaced: the selectors
// then answer none (the Tapedecks, which have one kernel for everything, keep
// it). InstallSampleModules hands the selectors to the engine's kernel and
// handler choice, which asks them before the basic modules' tables.
// The selectors are pure functions of constant tables: any thread.
#pragma once

#include "sampling/liveframes.h"
#include "sampling/state.h"

#include "model/modules/mem.h"

#include <array>
#include <span>

namespace qv::sampling {

inline constexpr int kQualities = 3;  // 0 "Poor", 1 "Good", 2 "Excellent"
inline constexpr int kSuspended = 3;  // the quality while sample data is replaced

// One module type's kernels, indexed [poly][stereo][frequency input][quality].
struct TSampKernelRow {
    using TByQuality = std::array<TAudioFkt, kQualities>;
    int type = 0;
    std::array<std::array<std::array<TByQuality, 2>, 2>, 2> kernel{};
    bool playsSuspended = false;  // keeps its kernel at quality 3
};

// A type whose kernel depends on the quality only (poly: null for a mono-only type).
constexpr TSampKernelRow QualityRow(int type, TSampKernelRow::TByQuality mono, TSampKernelRow::TByQuality poly)
{
    TSampKernelRow row;
    row.type = type;
    for (int stereo = 0; stereo < 2; ++stereo)
        for (int freq = 0; freq < 2; ++freq) {
            row.kernel[0][size_t(stereo)][size_t(freq)] = mono;
            row.kernel[1][size_t(stereo)][size_t(freq)] = poly;
        }
    return row;
}

// A type whose kernel depends on the quality and on a stereo map ([stereo][quality]).
constexpr TSampKernelRow StereoRow(int type, std::array<TSampKernelRow::TByQuality, 2> mono,
                                   std::array<TSampKernelRow::TByQuality, 2> poly)
{
    TSampKernelRow row;
    row.type = type;
    for (int stereo = 0; stereo < 2; ++stereo)
        for (int freq = 0; freq < 2; ++freq) {
            row.kernel[0][size_t(stereo)][size_t(freq)] = mono[size_t(stereo)];
            row.kernel[1][size_t(stereo)][size_t(freq)] = poly[size_t(stereo)];
        }
    return row;
}

// Every voice of a poly block in order, all of them sharing one per-call
// cache: whole groups of four by group(first, cache) where it answers true
// (it computed them), the others one by one by tick(TPolyState, cache).
// Audio thread.
template <class Cache, class Group, class Tick> void TickVoiceGroupsWith(TMem* mem, Cache& cache, Group group, Tick tick)
{
    const int voices = mem->mNumVoices;
    int v = 0;
    for (; v + kGroupVoices <= voices; v += kGroupVoices)
        if (!group(v, cache))
            for (int k = 0; k < kGroupVoices; ++k)
                tick(TPolyState(mem, v + k), cache);
    for (; v < voices; ++v)
        tick(TPolyState(mem, v), cache);
}

// TickVoiceGroupsWith, the voices reading the sounds' frames through one
// TTickFrames, so that each sound is looked up once per call. Audio thread.
template <class Group, class Tick> void TickVoiceGroups(TMem* mem, Group group, Tick tick)
{
    TTickFrames frames(NullSignal());
    TickVoiceGroupsWith(mem, frames, group, tick);
}

// The kernels of a family whose tick is Family::Tick<Quality, Stereo>(state,
// frames), by quality and stereo map: a mono kernel ticks the block's one
// state, a poly kernel every voice in order (TickVoiceGroups), four at once
// where the family has Family::Group<Quality, Stereo>(mem, first, frames).
template <class Family> struct TStereoKernels {
    // Audio thread.
    template <int Quality, bool Stereo> static void Mono(TMem* mem)
    {
        TTickFrames frames(NullSignal());
        Family::template Tick<Quality, Stereo>(TMonoState(mem), frames);
    }
    // Audio thread.
    template <int Quality, bool Stereo> static void Poly(TMem* mem)
    {
        const auto tick = [](TPolyState s, TTickFrames& frames) { Family::template Tick<Quality, Stereo>(s, frames); };
        if constexpr (requires(TTickFrames& frames) { Family::template Group<Quality, Stereo>(mem, 0, frames); })
            TickVoiceGroups(
                mem, [mem](int first, TTickFrames& frames) { return Family::template Group<Quality, Stereo>(mem, first, frames); },
                tick);
        else
            TickVoiceGroups(mem, [](int, TTickFrames&) { return false; }, tick);
    }
    template <bool Stereo> static constexpr TSampKernelRow::TByQuality MonoByQuality()
    {
        return {Mono<0, Stereo>, Mono<1, Stereo>, Mono<2, Stereo>};
    }
    template <bool Stereo> static constexpr TSampKernelRow::TByQuality PolyByQuality()
    {
        return {Poly<0, Stereo>, Poly<1, Stereo>, Poly<2, Stereo>};
    }
    static constexpr TSampKernelRow Row(int type)
    {
        return StereoRow(type, {MonoByQuality<false>(), MonoByQuality<true>()},
                         {PolyByQuality<false>(), PolyByQuality<true>()});
    }
};

struct TSampHandlerEntry {
    int id;  // event-handler id of an input pin
    TEventFkt mono;
    TEventFkt poly;
};

// The families' tables.
std::span<const TSampKernelRow> SamplerKernelRows();
std::span<const TSampHandlerEntry> SamplerHandlers();
std::span<const TSampKernelRow> SamplerLoopKernelRows();
std::span<const TSampHandlerEntry> SamplerLoopHandlers();
std::span<const TSampKernelRow> LookupKernelRows();
std::span<const TSampKernelRow> GrainCloudKernelRows();
std::span<const TSampHandlerEntry> GrainCloudHandlers();
std::span<const TSampKernelRow> MultiTapKernelRows();
std::span<const TSampKernelRow> DelayKernelRows();
std::span<const TSampHandlerEntry> DelayHandlers();
std::span<const TSampKernelRow> GrainDelayKernelRows();
std::span<const TSampKernelRow> ScopeKernelRows();
std::span<const TSampHandlerEntry> ScopeHandlers();
std::span<const TSampKernelRow> TapedeckKernelRows();
std::span<const TSampHandlerEntry> TapedeckHandlers();
std::span<const TSampHandlerEntry> Select16Handlers();
std::span<const TSampKernelRow> ResynthKernelRows();
std::span<const TSampHandlerEntry> ResynthHandlers();
std::span<const TSampKernelRow> PitchFormerKernelRows();
std::span<const TSampHandlerEntry> PitchFormerHandlers();
std::span<const TSampKernelRow> BeatLoopKernelRows();
std::span<const TSampHandlerEntry> BeatLoopHandlers();
// The Beat Loop's clock-list routine, which gives the song clock to the
// voices whose "C" has no wire.
TAudioFkt BeatLoopClockFkt(bool poly);

// The kernel of the rows for a category-0 type, or null: another category, a
// type the rows do not hold, a quality outside 0 to 2 (3 only for a row that
// plays suspended), or a form the type does not have.
TAudioFkt SelectSampKernel(std::span<const TSampKernelRow> rows, int category, int type, int quality, int stereo,
                           int frequencyInput, bool poly);

TAudioFkt GetMonoSampAudioFkt(int category, int type, int quality, int stereo, int frequencyInput);
TAudioFkt GetPolySampAudioFkt(int category, int type, int quality, int stereo, int frequencyInput);
// The handler of an event-handler id (60 to 239 are the sample modules'), or null.
TEventFkt GetMonoSampEventFkt(int id);
TEventFkt GetPolySampEventFkt(int id);
// The clock-list routine of a sample module (poly: a block of more than one
// voice), or null.
TAudioFkt GetSampClockFkt(const TSModul* module, bool poly);

// Makes the engine's kernel and handler choice ask the selectors above first,
// the clock lists take the Beat Loop's routine,
// the module model bind sample voices with BindSampleVoice, delay voices
// with BindDelayVoice and tape decks with TapedeckState::Init, the tapes stop
// and bind their decks around every change, the Scope show its trace, and
// the model ask the engine states where modules play. UI thread, before audio runs.
void InstallSampleModules();

} // namespace qv::sampling

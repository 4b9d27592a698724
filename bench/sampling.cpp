// Per-tick cost of the sample players (Sampler, Sampler Loop, Resynth, Pitch
// Former), the Grain Cloud, the Beat Loop, the Lookup and the delays: one
// iteration is one sample tick of one block, mono or poly, at each quality,
// every player voice playing a looped sound (at its own pitch where the pitch
// is an event), a mono Grain Cloud keeping its Overlap of grains sounding,
// every Beat Loop voice slicing the sound to a clock, every Lookup voice
// reading it at a position of its own, every delay voice fed with a tone
// through a line of 100 ms; "per voice" divides the time by the voice count.
// The Lookup's and the Grain Delay's "/kestrix" forms run the kernel
// library's kernels.
#include <benchmark/benchmark.h>

#include "audible.h"
#include "tonefile.h"
#include "base/filename.h"
#include "devices/kernellibrary.h"
#include "model/catalogue/catalogue.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"
#include "model/tables/curvetable.h"
#include "sampling/binding.h"
#include "sampling/graincloud.h"
#include "sampling/selection.h"
#include "sound/audiofile.h"
#include "sound/audiofilemap.h"
#include "sound/delaybuffer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace {

using namespace qv;

constexpr int kToneFrames = 44100;

// A player module: its type, the id of the event that starts it, its output,
// and whether its pitch is an event (else an audio input, left open).
struct TPlayer {
    TModuleType type;
    int startId;
    int out;
    bool pitchEvent = true;
};
constexpr TPlayer kSampler{types::kSampler, 130, sampling::TSamplerSlot::out};
constexpr TPlayer kSamplerLoop{types::kSamplerLoop, 132, sampling::TSamplerLoopSlot::left};
constexpr TPlayer kResynth{types::kResynth, 133, sampling::TResynthSlot::left, false};
constexpr TPlayer kPitchFormer{types::kPitchFormer, 134, sampling::TResynthSlot::left, false};

// The module's own kernel for the type, for a mono or a poly block reading a mono map.
TAudioFkt OwnKernel(TModuleType type, bool poly, int quality)
{
    return poly ? sampling::GetPolySampAudioFkt(type.category, type.number, quality, 0, 0)
                : sampling::GetMonoSampAudioFkt(type.category, type.number, quality, 0, 0);
}

// A module of the type with a block of `voices` voices at the rate factor.
struct TBenchModule {
    TBenchModule(TModuleType type, int voices, float rateFactor)
    {
        module.mCategory = type.category;
        module.mNumber = type.number;
        mem->Init(&module, *GetModuleDescriptor(type.category, type.number), voices);
        mem->AllocateVoiceData();
        mem->mRateFactor = rateFactor;
        module.mpMem = mem;
    }
    ~TBenchModule()
    {
        module.mpMem = nullptr;
        mem->FreeAll();
        TMem::Free(mem);
    }
    TBenchModule(const TBenchModule&) = delete;
    TBenchModule& operator=(const TBenchModule&) = delete;

    TSModul module{nullptr, nullptr};
    TMem* mem = TMem::Alloc();
};

// The tone as the module's sample map, looped, every voice bound to it.
class TToneMap {
public:
    explicit TToneMap(TSModul& module) : mModule(module)
    {
        module.SetSampleMap(map.Get());
        map->AddSample(*mTone.Name());
        map->EntryAt(0)->SetLoopOn(1);
        map->EntryAt(0)->GetSound()->SetLoopStart(0);
        map->EntryAt(0)->GetSound()->SetLoopEnd(kToneFrames);
        const bool poly = module.mpMem->mNumVoices > 1;
        for (int v = 0; v < (poly ? module.mpMem->RunFloats() : 1); ++v)
            sampling::BindSampleVoice(module, poly ? v : -1);
    }
    ~TToneMap()
    {
        mModule.SetSampleMap(nullptr);
        map.Reset();
    }
    TToneMap(const TToneMap&) = delete;
    TToneMap& operator=(const TToneMap&) = delete;

    EPtr<IAudioFileMap> map{NewAudioFileMap(nullptr, 0)};

private:
    TSModul& mModule;
    // A second of a sine tone.
    TToneFile mTone{kToneFrames, 0.0627};
};

// Runs the kernel once per iteration; fails when its output stays silent.
void RunTicks(benchmark::State& state, TAudioFkt kernel, TMem* mem, int out, int voices)
{
    bool silent = true;
    for (auto _ : state) {
        kernel(mem);
        silent = silent && IsSilent(&mem->Value(out, 0), 1);
        benchmark::ClobberMemory();
    }
    state.counters["per voice"] = benchmark::Counter(double(state.iterations()) * voices,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    RefuseSilence(state, silent);
}

void BM_Player(benchmark::State& state, TPlayer player, int quality)
{
    const int voices = int(state.range(0));
    TBenchModule bench(player.type, voices, 1.0f / 44100.0f);
    TSModul& module = bench.module;
    TMem* mem = bench.mem;
    alignas(16) static float ampl[kNullSignalFloats];
    std::fill_n(ampl, kNullSignalFloats, 1.0f);
    mem->mppInputs[0] = ampl;

    TToneMap tone(module);
    TAudioThreadMark audioThread;
    const bool poly = voices > 1;
    TEventFkt pitch = poly ? sampling::GetPolySampEventFkt(129) : sampling::GetMonoSampEventFkt(129);
    TEventFkt trigger = poly ? sampling::GetPolySampEventFkt(player.startId) : sampling::GetMonoSampEventFkt(player.startId);
    for (int v = 0; v < voices; ++v) {
        if (player.pitchEvent)
            pitch(mem, v, 48.0f + float(v % 24));
        trigger(mem, v, 1.0f);
    }
    const TAudioFkt kernel = OwnKernel(player.type, poly, quality);
    for (int tick = 0; tick < 64; ++tick)   // past the tone's first zero
        kernel(mem);
    RunTicks(state, kernel, mem, player.out, voices);
}

BENCHMARK_CAPTURE(BM_Player, Sampler_Poor, kSampler, 0)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Player, Sampler_Good, kSampler, 1)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Player, Sampler_Excellent, kSampler, 2)->Arg(1)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Player, SamplerLoop_Good, kSamplerLoop, 1)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_Player, SamplerLoop_Excellent, kSamplerLoop, 2)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_Player, Resynth_Good, kResynth, 1)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_Player, Resynth_Excellent, kResynth, 2)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_Player, PitchFormer_Good, kPitchFormer, 1)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_Player, PitchFormer_Excellent, kPitchFormer, 2)->Arg(1)->Arg(16);

// A mono Grain Cloud at Overlap `range(0)`: grains of 500 ms, one starting
// every 1 to 5 ms, so that the overlap stays full and grains fade.
void BM_GrainCloud(benchmark::State& state, int quality)
{
    constexpr int kNextGrain = 7, kNextGrainJitter = 8, kLength = 9, kAttack = 11, kDecay = 12;
    TBenchModule bench(types::kGrainCloud, 1, 1.0f / 44100.0f);
    TCurveTable curves;
    curves.mCurveLength = int32_t(state.range(0));
    bench.module.mpCurveTable = &curves;
    const TToneMap map(bench.module);
    alignas(16) static float inputs[5][kNullSignalFloats];
    const std::pair<int, float> settings[] = {
        {kNextGrain, 3.0f}, {kNextGrainJitter, 2.0f}, {kLength, 500.0f}, {kAttack, 0.2f}, {kDecay, 0.2f}};
    for (size_t i = 0; i < std::size(settings); ++i) {
        std::fill_n(inputs[i], kNullSignalFloats, settings[i].second);
        bench.mem->mppInputs[settings[i].first] = inputs[i];
    }
    sampling::BindSampleVoice(bench.module, -1);
    const TAudioFkt kernel = OwnKernel(types::kGrainCloud, false, quality);
    for (int tick = 0; tick < 44100; ++tick)  // until the overlap is full
        kernel(bench.mem);
    bool silent = true;
    for (auto _ : state) {
        kernel(bench.mem);
        silent = silent && IsSilent(&bench.mem->Value(sampling::TGrainCloudSlot::voice + sampling::TVoiceSlot::outL, 0), 1);
        benchmark::ClobberMemory();
    }
    RefuseSilence(state, silent);
    bench.module.mpCurveTable = nullptr;
}

BENCHMARK_CAPTURE(BM_GrainCloud, Good, 1)->Arg(32)->Arg(128);
BENCHMARK_CAPTURE(BM_GrainCloud, Excellent, 2)->Arg(32)->Arg(128);

// A Beat Loop of `range(0)` voices slicing the tone to a clock of 120 BPM
// (24 ticks per quarter note, one every 919 sample ticks): one iteration is
// a sample tick, with the clock's events and slice starts as they fall due.
void BM_BeatLoop(benchmark::State& state, int quality)
{
    constexpr int kClockId = 135, kTicksPerClock = 919;
    const int voices = int(state.range(0));
    TBenchModule bench(types::kBeatLoop, voices, 1.0f / 44100.0f);
    TMem* mem = bench.mem;
    const TToneMap tone(bench.module);
    TAudioThreadMark audioThread;
    const bool poly = voices > 1;
    const TEventFkt clock = poly ? sampling::GetPolySampEventFkt(kClockId) : sampling::GetMonoSampEventFkt(kClockId);
    const TAudioFkt kernel = OwnKernel(types::kBeatLoop, poly, quality);
    int tick = 0;
    auto next = [&] {
        if (tick++ % kTicksPerClock == 0)
            for (int v = 0; v < voices; ++v)
                clock(mem, v, 1.0f);
        kernel(mem);
    };
    while (tick < 4 * kTicksPerClock)  // past the first slice with a crossfade
        next();
    bool silent = true;
    for (auto _ : state) {
        next();
        silent = silent && IsSilent(&mem->Value(sampling::TBeatLoopSlot::left, 0), 1);
        benchmark::ClobberMemory();
    }
    state.counters["per voice"] = benchmark::Counter(double(state.iterations()) * voices,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    RefuseSilence(state, silent);
}

BENCHMARK_CAPTURE(BM_BeatLoop, Good, 1)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_BeatLoop, Excellent, 2)->Arg(1)->Arg(16);

// The module's own poly kernel, or the kernel library's for the voice count
// as the program picks it; null (after telling the benchmark) when the
// library does not load.
TAudioFkt SampleKernel(benchmark::State& state, int voices, TModuleType type, int quality, bool library)
{
    if (!library)
        return OwnKernel(type, true, quality);
    const TKernelLibrary* l = StartedKernelLibrary();
    if (!l) {
        state.SkipWithError("the kernel library does not load");
        return nullptr;
    }
    const auto getter = voices <= 4 ? l->samp2to4 : voices <= 8 ? l->samp5to8 : l->samp;
    return getter(type.category, type.number, quality, 0);
}

void BM_Delay(benchmark::State& state, TModuleType type, int quality, int outSlot, bool library = false)
{
    const int voices = int(state.range(0));
    TBenchModule bench(type, voices, 44.1f);
    TSModul& module = bench.module;
    TMem* mem = bench.mem;
    module.mpDelayBuffer.Reset(NewDelayBuffer(&module, voices, 100));
    alignas(16) static float tone[kNullSignalFloats];
    alignas(16) static float delayMs[kNullSignalFloats];
    std::fill_n(delayMs, kNullSignalFloats, 20.5f);
    mem->mppInputs[0] = tone;
    mem->mppInputs[1] = delayMs;  // Mod. Delay "Dly", Grain Delay "P"
    const bool poly = voices > 1;
    for (int v = 0; v < (poly ? mem->RunFloats() : 1); ++v)
        sampling::BindDelayVoice(module, poly ? v : -1);
    const TAudioFkt kernel = poly ? SampleKernel(state, voices, type, quality, library)
                                  : OwnKernel(type, false, quality);
    if (!kernel)
        return;
    int tick = 0;
    auto next = [&] {
        std::fill_n(tone, kNullSignalFloats, 0.5f * std::sin(float(++tick) * 0.0627f));
        kernel(mem);
    };
    while (tick < 8820)  // until every read reaches the tone: twice the line
        next();
    bool silent = true;
    for (auto _ : state) {
        next();
        silent = silent && IsSilent(&mem->Value(outSlot, 0), 1);
        benchmark::ClobberMemory();
    }
    state.counters["per voice"] = benchmark::Counter(double(state.iterations()) * voices,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    RefuseSilence(state, silent);
    module.mpDelayBuffer.Reset();
}

// A poly Lookup reading the tone at a position of its own per voice, on the
// module's own kernel or on the kernel library's for the voice count.
void BM_Lookup(benchmark::State& state, int quality, bool library)
{
    const int voices = int(state.range(0));
    TBenchModule bench(types::kLookup, voices, 1.0f / 44100.0f);
    alignas(16) static float ampl[kNullSignalFloats], positions[kNullSignalFloats];
    for (int v = 0; v < kNullSignalFloats; ++v) {
        ampl[v] = 1.0f;
        positions[v] = 0.37f + 7.3f * float(v);
    }
    bench.mem->mppInputs[0] = ampl;
    bench.mem->mppInputs[1] = positions;
    TToneMap tone(bench.module);
    const TAudioFkt kernel = SampleKernel(state, voices, types::kLookup, quality, library);
    if (!kernel)
        return;
    TAudioThreadMark audioThread;
    RunTicks(state, kernel, bench.mem, sampling::TLookupSlot::left, voices);
}

BENCHMARK_CAPTURE(BM_Lookup, Good, 1, false)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Lookup, Good/kestrix, 1, true)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Lookup, Excellent, 2, false)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Lookup, Excellent/kestrix, 2, true)->Arg(16)->Arg(64);

BENCHMARK_CAPTURE(BM_Delay, ModDelay, types::kModDelay, 1, sampling::TDelaySlot::out)->Arg(1)->Arg(16);
BENCHMARK_CAPTURE(BM_Delay, GrainDelayGood, types::kGrainDelay, 1, sampling::TGrainDelaySlot::left)
    ->Arg(1)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Delay, GrainDelayGood/kestrix, types::kGrainDelay, 1, sampling::TGrainDelaySlot::left, true)
    ->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Delay, GrainDelayExcellent, types::kGrainDelay, 2, sampling::TGrainDelaySlot::left)
    ->Arg(1)->Arg(16)->Arg(64);
BENCHMARK_CAPTURE(BM_Delay, GrainDelayExcellent/kestrix, types::kGrainDelay, 2, sampling::TGrainDelaySlot::left, true)
    ->Arg(16)->Arg(64);

} // namespace

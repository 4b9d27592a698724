// The Grain Delay: a delay line with a granular pitch shifter, in three
// qualities (graindelaystep.h holds its tick). Binding restarts a voice's
// ring and keeps its grain clock.
#include "sampling/binding.h"
#include "sampling/delayline.h"
#include "sampling/graindelaystep.h"
#include "sampling/selection.h"

#include "model/modules/smodul.h"
#include "sound/modulesounds.h"

namespace qv::sampling {
namespace {

using namespace graindelay;


// The program's pitch table, null signal and event sending.
struct TProgramHost {
    static float Ratio(float semitones) { return PitchToRate(semitones); }
    template <class S> static bool IsOpen(S s, int input) { return s.IsOpen(input); }
    template <class S> static void SendDelay(S s, float value) { SendFromState(s, G::delayOut, value); }
};

template <class S> TStereo<float> GainsOf(S s, int head)
{
    return {s.GetF(head + H::gainL), s.GetF(head + H::gainR)};
}

template <int Quality, class S> void Tick(S s)
{
    const TVoiceTaps taps = Step<TProgramHost>(s);
    const TStereo<float> out =
        taps.fading ? Crossfade<Quality>(taps.current, taps.previous, s.GetF(G::phase), GainsOf(s, G::current),
                                         GainsOf(s, G::previous))
                    : Alone<Quality>(taps.current, GainsOf(s, G::current));
    s.SetF(G::left, out.left);
    s.SetF(G::right, out.right);
}

// Audio thread.
template <int Quality> void MonoAudio(TMem* mem) { Tick<Quality>(TMonoState(mem)); }

// Audio thread: every voice on its own ring, with grains of its own.
template <int Quality> void PolyAudio(TMem* mem)
{
    for (int v = 0; v < mem->mNumVoices; ++v)
        Tick<Quality>(TPolyState(mem, v));
}

constexpr TSampKernelRow kGrainDelayKernelRows[] = {
    QualityRow(types::kGrainDelay.number, {MonoAudio<0>, MonoAudio<1>, MonoAudio<2>}, {PolyAudio<0>, PolyAudio<1>, PolyAudio<2>}),
};

// Binding restarts the ring (the samples written count from its size, so
// every head position stays ahead of 0) and keeps the grain clock.
template <class S> void BindGrainDelay(TSModul& module, int voice)
{
    const S s(module.mpMem, voice);
    BindHead(s, module.mpMem);
    IDelayBuffer* buffer = DelayBufferOf(module);
    s.SetP(G::buffer, buffer);
    s.SetF(G::samplesPerMs, module.mpMem->mRateFactor);
    s.SetI64(G::writeCount, RingOf(DelayLineOf(buffer, s.Voice()), s.Voice()).mask + 1);
}

} // namespace

std::span<const TSampKernelRow> GrainDelayKernelRows() { return kGrainDelayKernelRows; }

void GrainDelayState::Bind(TSModul& module) { BindGrainDelay<TMonoState>(module, 0); }
void GrainDelayState::BindVoice(TSModul& module, int voice) { BindGrainDelay<TPolyState>(module, voice); }

} // namespace qv::sampling

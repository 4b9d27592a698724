// Sawtooth, triangle, parabola and sine oscillators: a phase accumulator per voice shaped into a
// waveform. Pitch events become a frequency in Hz (FM and sync types, where the audio input F adds
// Hz before scaling, so the increment may go negative) or straight away a phase increment.
// Kernels and handlers run on the audio thread (handlers also on the MIDI and UI threads):
// no allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/oscillators.h"
#include "engine/oscillatorsteps.h"

namespace qv {
namespace {

// Pitch and shape handlers serve mono and poly blocks (one voice's slots each).
float PitchRate(const TMem* mem, float v, float limit) {
  return Min(MidiPitchToHz(v) * mem->mRateFactor, limit);
}

void Event_OscPitch(TMem* mem, int voice, float v) {
  mem->Value(kPitch, voice) = MidiPitchToHz(v);
  MarkDisplayRefresh(mem);
}
void Event_OscRate(TMem* mem, int voice, float v) { mem->Value(kPitch, voice) = PitchRate(mem, v, 1.0f); }
void Event_TriParPitch(TMem* mem, int voice, float v) {
  mem->Value(kPitch, voice) = PitchRate(mem, v, 1.99f);
}
void Event_SinePitch(TMem* mem, int voice, float v) {
  mem->Value(kPitch, voice) = PitchRate(mem, v, 128.0f);
}

// Tri/Par Symm keeps its width W in slot 7 and the bend point derived from it and the increment r
// (W limited to r - 1 .. 1 - r, so that each slope lasts at least one sample) in slots 4 to 6.
void SetSymmBend(const TEventVoice& e, float width, float r) {
  const float w = 0.5f * Clamp(width, r - 1.0f, 1.0f - r) - 0.5f;
  e.Slot(4) = w;
  e.Slot(6) = 1.0f / (w + 1.0f);
  e.Slot(5) = 1.0f / w;
}
void Event_TriParSymmWidth(TMem* mem, int voice, float v) {
  const TEventVoice e{mem, voice};
  e.Slot(7) = v;
  SetSymmBend(e, v, e.Slot(kPitch));
}
void Event_TriParSymmPitch(TMem* mem, int voice, float v) {
  const TEventVoice e{mem, voice};
  e.Slot(kPitch) = PitchRate(mem, v, 1.0f);
  SetSymmBend(e, e.Slot(7), e.Slot(kPitch));
}

void Event_ParPwmWidth(TMem* mem, int voice, float v) {
  const TEventVoice e{mem, voice};
  const float w = Clamp(v, -0.999f, 0.999f);
  e.Slot(3) = w;
  e.Slot(4) = 3.0f / (w - 1.0f);
  e.Slot(5) = 3.0f / (1.0f + w);
  e.Slot(6) = w * (w + 2.0f) * 0.33333334f;
  e.Slot(7) = w * (w - 2.0f) * 0.33333334f;
}

constexpr TKernelEntry kOscillatorKernels[] = {
    VectorKernels<TSawtooth>(types::kSawtooth),
    VectorKernels<TSawFm>(types::kSawFm),
    VectorKernels<TSawSync>(types::kSawSync),
    VectorKernels<TSawPulse>(types::kSawPulse),
    VectorKernels<TBiSaw>(types::kBiSaw),
    VectorKernels<TTriangle<TTriShape>>(types::kTriangle),
    VectorKernels<TTriangleFm<TTriShape, 0>>(types::kTriFm),
    VectorKernels<TTriSync>(types::kTriSync),
    VectorKernels<TTriParSymm>(types::kTriParSymm),
    VectorKernels<TTriangle<TParShape>>(types::kParabol),
    VectorKernels<TTriangleFm<TParShape, 1>>(types::kParFm),
    VectorKernels<TParSync>(types::kParSync),
    VectorKernels<TParPwm>(types::kParPwm),
    VectorKernels<TSine<>>(types::kSine),
    VectorKernels<TSineFm<>>(types::kSineFm),
    VectorKernels<TSineSync<>>(types::kSineSync),
    VectorKernels<TMultiSine<>>(types::kMultiSine),
};

constexpr THandlerEntry kOscillatorHandlers[] = {
    {34, Event_OscPitch},        {35, Event_OscRate},
    {37, Event_TriParPitch},     {38, Event_SinePitch},
    {36, Event_TriParSymmPitch}, {18, Event_TriParSymmWidth},
    {19, Event_ParPwmWidth},
};

}  // namespace

std::span<const TKernelEntry> OscillatorKernels() { return kOscillatorKernels; }
std::span<const THandlerEntry> OscillatorHandlers() { return kOscillatorHandlers; }

}  // namespace qv

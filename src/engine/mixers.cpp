// Mixers, amplifiers, panners and crossfade: levels and pan arrive as events and are turned into
// linear gains once, in the handlers; the kernels only multiply and add.
// Kernels and handlers run on the audio thread (handlers also on the MIDI and UI threads):
// no allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/mixers.h"

namespace qv {
namespace {

// Level and pan handlers serve mono and poly blocks (one voice's slots each).
template <int K> void Event_MixerLevel(TMem* mem, int voice, float v) {
  mem->Value(K - 1, voice) = DecibelToGain(v);
}

void Event_StereoAmpLevel(TMem* mem, int voice, float v) {
  const TEventVoice e{mem, voice};
  const float g = DecibelToGain(v);
  const float pan = e.Slot(4);
  e.Slot(2) = g * (1.0f - pan);
  e.Slot(3) = g * (pan + 1.0f);
  e.Slot(5) = g;
}

void Event_StereoAmpPan(TMem* mem, int voice, float v) {
  const TEventVoice e{mem, voice};
  const float g = e.Slot(5);
  e.Slot(2) = (1.0f - v) * g;
  e.Slot(3) = g * (v + 1.0f);
  e.Slot(4) = v;
}

constexpr TKernelEntry kMixerKernels[] = {
    VectorKernels<TMixer<2>>(types::kMixer2), VectorKernels<TMixer<3>>(types::kMixer3),
    VectorKernels<TMixer<4>>(types::kMixer4), VectorKernels<TMixer<5>>(types::kMixer5),
    VectorKernels<TMixer<6>>(types::kMixer6), VectorKernels<TMixer<8>>(types::kMixer8),
    VectorKernels<TAmp>(types::kAmp), VectorKernels<TStereoAmp>(types::kStereoAmp),
    VectorKernels<TStereoPan>(types::kStereoPan), VectorKernels<TCrossfade>(types::kCrossfade),
};

constexpr THandlerEntry kMixerHandlers[] = {
    {43, Event_MixerLevel<1>}, {44, Event_MixerLevel<2>}, {45, Event_MixerLevel<3>},
    {46, Event_MixerLevel<4>}, {47, Event_MixerLevel<5>}, {48, Event_MixerLevel<6>},
    {49, Event_MixerLevel<7>}, {50, Event_MixerLevel<8>}, {51, Event_StereoAmpLevel},
    {52, Event_StereoAmpPan},
};

}  // namespace

std::span<const TKernelEntry> MixerKernels() { return kMixerKernels; }
std::span<const THandlerEntry> MixerHandlers() { return kMixerHandlers; }

}  // namespace qv

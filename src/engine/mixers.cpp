// Mixers, amplifiers, panners and crossfade: levels and pan arrive as events and are turned into
// linear gains once, in the handlers; the kernels only multiply and add.
// Kernels and handlers run on the audio thread (handlers also on the MIDI and UI threads):
// no allocation, no locks.
#include "engine/kernels.h"
#include "engine/lanes.h"

namespace qv {
namespace {

// Mixer n: slots 0 .. n-1 the gains of In1 .. In n, slot n "Out".
template <int N> struct TMixer {
  template <class L> static void Step(const L& l) {
    auto out = l.Get(0) * l.In(0);
    for (int k = 1; k < N; ++k) out += l.Get(k) * l.In(k);
    l.Set(N, out);
  }
};

// Amp: slot 0 gain, slot 1 "Out".
struct TAmp {
  template <class L> static void Step(const L& l) { l.Set(1, l.Get(0) * l.In(0)); }
};

// Stereo Amp: slots 0 "L", 1 "R", 2 left gain, 3 right gain.
struct TStereoAmp {
  template <class L> static void Step(const L& l) {
    const auto in = l.In(0);
    l.Set(0, in * l.Get(2));
    l.Set(1, in * l.Get(3));
  }
};

// Stereo Pan: inputs Pan, In; slots 0 "L", 1 "R".
struct TStereoPan {
  template <class L> static void Step(const L& l) {
    const auto pan = l.In(0);
    const auto in = l.In(1);
    l.Set(0, (1.0f - pan) * in);
    l.Set(1, (1.0f + pan) * in);
  }
};

// Crossfade: inputs X, In1, In2; slot 0 "Out".
struct TCrossfade {
  template <class L> static void Step(const L& l) {
    const auto in1 = l.In(1);
    l.Set(0, in1 + (l.In(2) - in1) * l.In(0));
  }
};

template <int K> void MonoEvent_MixerLevel(TMem* mem, int, float v) {
  mem->mpValues[K - 1] = DecibelToGain(v);
}

void MonoEvent_StereoAmpLevel(TMem* mem, int, float v) {
  float* s = mem->mpValues;
  const float g = DecibelToGain(v);
  const float pan = s[4];
  s[2] = g * (1.0f - pan);
  s[3] = g * (pan + 1.0f);
  s[5] = g;
}

void MonoEvent_StereoAmpPan(TMem* mem, int, float v) {
  float* s = mem->mpValues;
  const float g = s[5];
  s[2] = (1.0f - v) * g;
  s[3] = g * (v + 1.0f);
  s[4] = v;
}

constexpr TKernelEntry kKernels[] = {
    VectorKernels<TMixer<2>>(41),  VectorKernels<TMixer<3>>(48),  VectorKernels<TMixer<4>>(86),
    VectorKernels<TMixer<5>>(160), VectorKernels<TMixer<6>>(161), VectorKernels<TMixer<8>>(162),
    VectorKernels<TAmp>(87),       VectorKernels<TStereoAmp>(163), VectorKernels<TStereoPan>(98),
    VectorKernels<TCrossfade>(78),
};

constexpr THandlerEntry kHandlers[] = {
    {43, MonoEvent_MixerLevel<1>}, {44, MonoEvent_MixerLevel<2>}, {45, MonoEvent_MixerLevel<3>},
    {46, MonoEvent_MixerLevel<4>}, {47, MonoEvent_MixerLevel<5>}, {48, MonoEvent_MixerLevel<6>},
    {49, MonoEvent_MixerLevel<7>}, {50, MonoEvent_MixerLevel<8>}, {51, MonoEvent_StereoAmpLevel},
    {52, MonoEvent_StereoAmpPan},
};

}  // namespace

std::span<const TKernelEntry> MixerKernels() { return kKernels; }
std::span<const THandlerEntry> MixerHandlers() { return kHandlers; }

}  // namespace qv

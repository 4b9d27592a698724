// Voice routing: the spreaders "{" that hand a mono signal to every voice, the combiners "}" that
// mix the voices to one, and From Voice and To Voice, which pick one voice by its number V
// (counted from 1). In a one-voice instrument each passes its input through. Mono signals are read
// and written at voice 0: a poly block's mono output is the voice-0 element of its slot. The
// kernels cross voices, so they are written per block rather than per lane. Kernels run on the
// audio thread, the handler on the thread that delivers the event: no allocation, no locks.
#include "engine/event.h"
#include "engine/kernels.h"
#include "engine/lanes.h"

namespace qv {
namespace {

float MonoIn(const TMem* mem, int input) { return mem->mppInputs[input][0]; }

// The voice that input 0 ("V") names, counted from 0, or -1 when it names none of `voices`.
int PickedVoice(const TMem* mem, int voices) {
  const float v = MonoIn(mem, 0);
  return v >= 1.0f && v < float(voices + 1) ? int(v) - 1 : -1;
}

// "{" and "}" of one voice: Out = In.
void MonoAudio_VoicePass(TMem* mem) { mem->mpValues[0] = MonoIn(mem, 0); }

void PolyAudio_VoiceSpreader(TMem* mem) {
  const float in = MonoIn(mem, 0);
  float* out = mem->mppValues[0];
  for (int v = 0; v < mem->mNumVoices; ++v) out[v] = in;
}

// The sum of the voices, in no fixed order; the spare lanes of the last group are not voices.
void PolyAudio_VoiceCombiner(TMem* mem) { mem->mppValues[0][0] = LaneTotal(VoiceLaneSums(mem, mem->mNumGroups)); }

// From Voice and To Voice of one voice: In when V names voice 1, else 0.
void MonoAudio_PickVoice(TMem* mem) { mem->mpValues[0] = PickedVoice(mem, 1) == 0 ? MonoIn(mem, 1) : 0.0f; }

void PolyAudio_FromVoice(TMem* mem) {
  const int v = PickedVoice(mem, mem->mNumVoices);
  mem->mppValues[0][0] = v >= 0 ? mem->mppInputs[1][v] : 0.0f;
}

void PolyAudio_ToVoice(TMem* mem) {
  const int picked = PickedVoice(mem, mem->mNumVoices);
  const float in = MonoIn(mem, 1);
  float* out = mem->mppValues[0];
  for (int v = 0; v < mem->mNumVoices; ++v) out[v] = v == picked ? in : 0.0f;
}

// "{" (event) of one voice: the event goes on for the voice it arrived for, not to every voice.
void MonoEvent_VoiceSpread(TMem* mem, int voice, float x) { SendEventVoice(mem, 0, voice, x); }

constexpr TKernelEntry kVoiceRoutingKernels[] = {
    {types::kAudioSpreader, MonoAudio_VoicePass, PolyAudio_VoiceSpreader},
    {types::kAudioCombiner, MonoAudio_VoicePass, PolyAudio_VoiceCombiner},
    {types::kFromVoice, MonoAudio_PickVoice, PolyAudio_FromVoice},
    {types::kToVoice, MonoAudio_PickVoice, PolyAudio_ToVoice},
};

// A poly "{" sends to the same voice of each target anyway; its handler comes with the
// event-processing modules.
constexpr THandlerEntry kVoiceRoutingHandlers[] = {{231, MonoEvent_VoiceSpread, false}};

}  // namespace

std::span<const TKernelEntry> VoiceRoutingKernels() { return kVoiceRoutingKernels; }
std::span<const THandlerEntry> VoiceRoutingHandlers() { return kVoiceRoutingHandlers; }

}  // namespace qv

#pragma once
// The audio kernels and mono event handlers of the basic module families: mixers and amplifiers,
// the oscillators, pulse and impulse oscillators, step sequencers and ramps, noise and random,
// gate envelopes, trigger and ramp envelopes, time processors and signal-to-event converters,
// waveshapers and switches, the voice spreaders and pickers, the sample-clocked clock, sequencers,
// timer, smoother and ramp, the Scanner and the level meters, and the MIDI-out, instrument-setting
// and panel value handlers. Each family keeps its kernels and handlers in one file and answers
// here, through one small table, which kernel a category-0 module type uses in a mono and in a poly
// block and which handler serves an event-handler id. Module types and ids that belong to no family
// here answer null, so the kernel selection asks the families in turn.
// Variants (FM, sync, number of inputs) are separate module types, so the choice is made once,
// when the kernel is selected; no kernel branches on its variant per sample. The filters,
// equalisers and the Mirelo filter answer here too; the Ladder Filter's variants by quality and
// distortion come from a selector of their own (GetLadderAudioFkt).
// The look-ups below are plain searches of constant tables, safe on any thread; the kernels run on
// the audio thread and the handlers on the thread that delivers the event: no allocation, no locks.
#include <cstdint>
#include <span>

#include "model/catalogue/moduletypes.h"
#include "model/modules/mem.h"

namespace qv {

// The shift-register state that Noise, Random and Geiger start from whenever their module is
// refreshed, so that every refresh restarts the same sequence.
inline constexpr std::uint32_t kRandomSeed = 0xAFAA5505u;

// One step of the noise shift register (taps 0, 5 and 13 fed back into bit 31) that Noise, Geiger
// and Randomize draw from.
inline constexpr std::uint32_t NextNoiseState(std::uint32_t x) {
  return (x >> 1) | (((x ^ (x >> 5) ^ (x >> 13)) & 1u) << 31);
}

// A kernel as a link of a chain: a run of blocks whose kernels all have a linked form runs as one
// call, each link computing its block and jumping on to the next, so the run pays for one call and
// one return instead of one per block. The run ends with a link that returns (EndOfRun).
// A link also holds its block's inputs and value slots as they were when the run was built, and a
// mono kernel's linked form reads them there: a tick of a few hundred small mono modules then walks
// the links side by side instead of a cache line of every block, which keeps it within the first-
// level cache. A block's voice data is replaced or freed only while no tick runs, and the runs are
// built anew before the next tick.
struct TKernelLink;
using TKernelLinkFkt = void (*)(const TKernelLink* link);
struct alignas(32) TKernelLink {
  TKernelLinkFkt fkt;
  TMem* mem;
  const float** inputs;  // mem->mppInputs
  float* values;         // mem->mpValues (mono blocks)
};
// The link that ends a run. Audio thread.
void EndOfRun(const TKernelLink* link);

struct TKernelEntry {
  TModuleType type;  // a category-0 module type
  TAudioFkt mono;
  TAudioFkt poly;  // null for a type whose blocks always have one voice
  TKernelLinkFkt monoLink = nullptr;  // the linked forms of mono and poly, where the family has them
  TKernelLinkFkt polyLink = nullptr;
  // Four mono blocks of the type side by side in a run as the four lanes of one vector step,
  // where the kernel has a vector form (TQuadLinkLane).
  TKernelLinkFkt monoQuad = nullptr;
};

// The linked form of a kernel: the kernel inlined, then a jump to the next link (the call in tail
// position becomes a jump when optimised; the runs are short enough for the stack without). Audio
// thread.
template <TAudioFkt Kernel> void Linked(const TKernelLink* link) {
  Kernel(link->mem);
  link[1].fkt(link + 1);
}

// A family's handler of an event-handler id. Handlers written over TEventVoice serve poly blocks
// too; the few that belong to mono-only inputs say so.
struct THandlerEntry {
  int id;  // event-handler id of the catalogue's event input pins
  TEventFkt mono;
  bool servesPoly = true;
};

std::span<const TKernelEntry> MixerKernels();
std::span<const THandlerEntry> MixerHandlers();
std::span<const TKernelEntry> OscillatorKernels();
std::span<const THandlerEntry> OscillatorHandlers();
std::span<const TKernelEntry> PulseKernels();
std::span<const TKernelEntry> SequencerKernels();
std::span<const THandlerEntry> SequencerHandlers();
std::span<const TKernelEntry> NoiseKernels();
std::span<const TKernelEntry> GateEnvelopeKernels();
std::span<const THandlerEntry> GateEnvelopeHandlers();
std::span<const TKernelEntry> TriggerEnvelopeKernels();
std::span<const THandlerEntry> TriggerEnvelopeHandlers();
std::span<const TKernelEntry> TimeProcessorKernels();
std::span<const TKernelEntry> ShaperKernels();
std::span<const TKernelEntry> VoiceRoutingKernels();
std::span<const THandlerEntry> VoiceRoutingHandlers();
std::span<const TKernelEntry> ClockedKernels();
std::span<const THandlerEntry> ClockedHandlers();
std::span<const TKernelEntry> ScannerKernels();
std::span<const THandlerEntry> InstrumentEventHandlers();

// The Scanner's kernel: crossfading round the ring of inputs (`wrap`, any quality but 0) or fading
// out beyond the ends. The kernel choice asks here, not the tables above.
TAudioFkt GetScannerAudioFkt(bool wrap, bool poly);
// The XY pad's trace kernel; the kernel choice asks here only in the pad's trace mode with X1 or Y1
// connected.
TAudioFkt GetXYAudioFkt(bool poly);
std::span<const TKernelEntry> FilterKernels();
std::span<const TKernelEntry> EqualiserKernels();
std::span<const TKernelEntry> MireloKernels();

// The Ladder Filter's kernel (for the number of the Ladder or the Ladder F, null for any other) for
// the module's quality (0 to 3) and distortion switch; the kernel choice asks here instead of the
// tables above, and asks again when either changes.
TAudioFkt GetLadderAudioFkt(int type, int quality, bool distortion, bool poly);

// The families' kernel tables above, in the order the kernel choice asks them.
using TKernelTable = std::span<const TKernelEntry> (*)();
std::span<const TKernelTable> KernelFamilies();

// The kernel of a category-0 module type of these families (poly: the kernel for more than one
// voice), or null.
TAudioFkt FamilyAudioFkt(TModuleType type, bool poly);
// The table entry of a kernel of these families (its mono or its poly kernel), or null.
const TKernelEntry* FamilyKernelEntry(TAudioFkt kernel);
// The mono handler of an event-handler id of these families, or null.
TEventFkt FamilyMonoEventFkt(int id);
// The poly handler of an event-handler id of these families, or null.
TEventFkt FamilyPolyEventFkt(int id);

}  // namespace qv

/*
 * Gathers the tables of the module families and answers look-ups by module type, kernel or handler
 * id. Each look-up walks the tables in array order and stops at the first match, so an earlier
 * family would hide a later duplicate.
 */
#include "engine/kernels.h"

#include "engine/lanes.h"
#include "model/modules/smodul.h"

namespace qv {
namespace {

using THandlerTable = std::span<const THandlerEntry> (*)();

constexpr TKernelTable kKernelTables[] = {MixerKernels, OscillatorKernels, PulseKernels,
                                          SequencerKernels, NoiseKernels, GateEnvelopeKernels,
                                          TriggerEnvelopeKernels, TimeProcessorKernels, ShaperKernels,
                                          VoiceRoutingKernels, ClockedKernels, ScannerKernels,
                                          FilterKernels, EqualiserKernels, MireloKernels};
constexpr THandlerTable kHandlerTables[] = {MixerHandlers, OscillatorHandlers, SequencerHandlers,
                                            GateEnvelopeHandlers, TriggerEnvelopeHandlers,
                                            VoiceRoutingHandlers, ClockedHandlers,
                                            InstrumentEventHandlers};

}  // namespace

void MarkDisplayRefresh(TMem* mem) {
  if (mem->mpMod) mem->mpMod->SetDisplayRefresh(1);
}

// Unlike MarkDisplayRefresh, this needs a block with a module.
int ModuleNumber(const TMem* mem) { return mem->mpMod->GetNumber(); }

std::span<const TKernelTable> KernelFamilies() { return kKernelTables; }

// Null means either an unknown type or, for poly, a type whose entry has no poly kernel.
TAudioFkt FamilyAudioFkt(TModuleType type, bool poly) {
  for (TKernelTable table : kKernelTables)
    for (const TKernelEntry& e : table())
      if (e.type == type) return poly ? e.poly : e.mono;
  return nullptr;
}

// Pass a real kernel: null would match an entry without a poly form.
const TKernelEntry* FamilyKernelEntry(TAudioFkt kernel) {
  for (TKernelTable table : kKernelTables)
    for (const TKernelEntry& e : table())
      if (e.mono == kernel || e.poly == kernel) return &e;
  return nullptr;
}

// Returning without calling link + 1 stops the chain, since Linked always jumps on.
void EndOfRun(const TKernelLink*) {}

TEventFkt FamilyMonoEventFkt(int id) {
  for (THandlerTable table : kHandlerTables)
    for (const THandlerEntry& e : table())
      if (e.id == id) return e.mono;
  return nullptr;
}

// The mono handler doubles as the poly one unless servesPoly is false.
TEventFkt FamilyPolyEventFkt(int id) {
  for (THandlerTable table : kHandlerTables)
    for (const THandlerEntry& e : table())
      if (e.id == id) return e.servesPoly ? e.mono : nullptr;
  return nullptr;
}

}  // namespace qv

// Event handlers whose effect lies outside the signal graph: the MIDI-out modules send messages
// through the ensemble's senders; Midi Channel, Note Range, Tuning Info, Snap Shot and Set Random
// change their instrument; Parameter, Text View and panel controls move a view or a control. They
// belong to inputs of one-voice modules only. Each runs on the thread that delivers the event
// (MIDI, audio or UI) and allocates nothing: the instrument's setters and snapshot operations
// write fixed arrays, and views only learn that they should repaint.
#include <cmath>
#include <cstdint>

#include "engine/controls.h"
#include "engine/kernels.h"
#include "engine/lanes.h"
#include "engine/panelmidi.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/snapshots.h"
#include "model/modules/smodul.h"
#include "model/modules/viewparams.h"

namespace qv {
namespace {

// A value truncated toward zero, 0 for values no int holds (and NaN).
int Truncated(float x) { return Abs(x) < 2147483648.0f ? int(x) : 0; }

// ---- MIDI out: trigger handlers; nothing without a module or with a range of no width ----

// The route of a MIDI-out block, without an ensemble when the event is to be ignored.
TMidiOutRoute MidiOutFor(const TMem& b) {
  if (IsRestoringValues() || !b.mpMod || b.mMax == b.mMin) return {};
  return MidiOutRoute(b);
}

// The value scaled over the module's range to 0 .. 127, rounded.
int MidiData(const TMem& b, float x) { return MidiRounded((x - b.mMin) * 127.0f / (b.mMax - b.mMin)); }

void MonoEvent_MidiController(TMem* mem, int, float x) {
  if (const TMidiOutRoute r = MidiOutFor(*mem); r.ensemble)
    r.ensemble->SendControlChange(r.port, r.channel, mem->mMidiNumber, MidiData(*mem, x));
}

void MonoEvent_MidiPolyAftertouch(TMem* mem, int, float x) {
  if (const TMidiOutRoute r = MidiOutFor(*mem); r.ensemble)
    r.ensemble->SendPolyAftertouch(r.port, r.channel, mem->mMidiNumber, MidiData(*mem, x));
}

void MonoEvent_MidiProgramChange(TMem* mem, int, float x) {
  if (const TMidiOutRoute r = MidiOutFor(*mem); r.ensemble)
    r.ensemble->SendProgramChange(r.port, r.channel, MidiData(*mem, x));
}

void MonoEvent_MidiChannelAftertouch(TMem* mem, int, float x) {
  if (const TMidiOutRoute r = MidiOutFor(*mem); r.ensemble)
    r.ensemble->SendChannelAftertouch(r.port, r.channel, MidiData(*mem, x));
}

// 14 bits over the range, truncated: the middle of a symmetric range is 8191.
void MonoEvent_MidiPitchBend(TMem* mem, int, float x) {
  const TMidiOutRoute r = MidiOutFor(*mem);
  if (!r.ensemble) return;
  const float d = std::trunc((x - mem->mMin) * 16383.0f / (mem->mMax - mem->mMin));
  int low = 0, high = 0;
  if (d >= 16384.0f) {
    low = high = 127;
  } else if (d >= 0.0f) {
    low = int(d) & 0x7F;
    high = int(d) >> 7;
  }
  r.ensemble->SendPitchBend(r.port, r.channel, low, high);
}

// ---- instrument settings: nothing without an instrument ----

// "Set Random": a new start for the instrument's shared random register.
void MonoEvent_SetRandom(TMem* mem, int, float x) {
  if (!mem->mpInstr) return;
  const auto c = std::uint32_t(Truncated(x));
  mem->mpInstr->RandomState() = c ^ (c << 9) ^ (c << 18) ^ 0x5AA55AA5u;
}

template <void (TInstr::*Set)(int)> void MonoEvent_InstrumentInt(TMem* mem, int, float x) {
  if (mem->mpInstr) (mem->mpInstr->*Set)(Truncated(x));
}

void MonoEvent_TuningSpread(TMem* mem, int, float x) {
  if (mem->mpInstr) mem->mpInstr->SetUnisonSpread(x);
}

// "Tune" of Tuning Info, and the tune bound by id 118 to the module's own instrument.
void MonoEvent_Tune(TMem* mem, int, float x) {
  if (mem->mpInstr) mem->mpInstr->SetTune(x, false);
}

template <int Word> void MonoEvent_InstrumentWord(TMem* mem, int, float x) {
  if (mem->mpInstr) mem->mpInstr->SetEventWord(Word, Truncated(x));
}

// ---- Snap Shot: the instrument's selected snapshot n ----

// The selected snapshot when it is one of the stored set's numbers, else -1.
int SelectedSnapshot(const TInstr& instr) {
  const int n = instr.GetSnapshotNumber();
  return n >= 0 && n < TInstr::kSnapshots ? n : -1;
}

void MonoEvent_SnapshotSelect(TMem* mem, int, float x) {
  if (!mem->mpInstr) return;
  mem->mpInstr->SetSnapshotNumber(Truncated(x) - 1);
  MarkDisplayRefresh(mem);
}

void MonoEvent_SnapshotRecall(TMem* mem, int, float x) {
  if (!mem->mpInstr || !(x > 0.0f)) return;
  const int n = SelectedSnapshot(*mem->mpInstr);
  if (n < 0) return;
  mem->mpInstr->RecallSnapshot(n, nullptr, false);
  MarkDisplayRefresh(mem);
  if (TEnsemble* ensemble = EnsembleOf(mem->mpMod))
    ensemble->SetRebuildPending(true);
}

// The store keeps the snapshot's name (an empty name leaves the stored one), so nothing is copied.
void MonoEvent_SnapshotStore(TMem* mem, int, float x) {
  if (!mem->mpInstr || !(x > 0.0f)) return;
  const int n = SelectedSnapshot(*mem->mpInstr);
  if (n < 0) return;
  mem->mpInstr->StoreSnapshot(n, TStr());
  MarkDisplayRefresh(mem);
}

void MonoEvent_SnapshotCompare(TMem* mem, int, float x) {
  if (mem->mpInstr && x > 0.0f) mem->mpInstr->SetCompareMode(!mem->mpInstr->IsCompareMode());
}

// ---- views and controls ----

// Selects entry `c` of a Parameter or Text View (kept in mPosition) and has the view repaint.
void SelectEntry(TMem* mem, int c) {
  if (c == mem->mPosition) return;
  StorePosition(mem->mPosition, c);
  MarkDisplayRefresh(mem);
}

void MonoEvent_ParameterIn(TMem* mem, int, float x) { SelectEntry(mem, Truncated(x)); }

// The line counts round the view's lines, so -1 is the last.
void MonoEvent_TextViewSelect(TMem* mem, int, float x) {
  const TCtrlViewParams* params = mem->mpMod ? mem->mpMod->mpViewParams.get() : nullptr;
  const auto* view = dynamic_cast<const TTextCtrlViewParams*>(params);
  // A view read from a file may hold no lines; it counts as one.
  const int lines = view && view->GetLineCount() > 0 ? view->GetLineCount() : 1;
  const int c = Truncated(x) % lines;
  SelectEntry(mem, c < 0 ? c + lines : c);
}

void MonoEvent_ControlInteger(TMem* mem, int, float x) {
  SetControlPositionFromMidi(mem, x >= 1.0f ? Truncated(x) : 0);
}

void MonoEvent_ControlButton(TMem* mem, int, float x) { SetControlPositionFromMidi(mem, x >= 1.0f ? 127 : 0); }

// The position is the fraction of the control's resolution, truncated; controls take it as the
// stored value (0 to 127000) that names it.
void MonoEvent_ControlFraction(TMem* mem, int, float x) {
  const int resolution = mem->mResolution;
  if (resolution <= 0) return;
  int position = 0;
  if (x >= 1.0f)
    position = resolution;
  else if (x >= 0.0f)
    position = int(x * float(resolution));
  SetControlPositionFromMidi(mem, int(double(position) * 127000.0 / resolution));
}

constexpr THandlerEntry kInstrumentEventHandlers[] = {
    {123, MonoEvent_MidiController, false},
    {124, MonoEvent_MidiPolyAftertouch, false},
    {126, MonoEvent_MidiPitchBend, false},
    {127, MonoEvent_MidiProgramChange, false},
    {128, MonoEvent_MidiChannelAftertouch, false},
    {221, MonoEvent_SetRandom, false},
    {245, MonoEvent_InstrumentInt<&TInstr::SetReceiveChannel>, false},
    {246, MonoEvent_InstrumentInt<&TInstr::SetSendChannel>, false},
    {162, MonoEvent_InstrumentInt<&TInstr::SetUpperNoteLimit>, false},
    {163, MonoEvent_InstrumentInt<&TInstr::SetLowerNoteLimit>, false},
    {159, MonoEvent_Tune, false},
    {160, MonoEvent_TuningSpread, false},
    {161, MonoEvent_InstrumentInt<&TInstr::SetNoteShift>, false},
    {118, MonoEvent_Tune, false},
    {158, MonoEvent_InstrumentWord<0>, false},
    {166, MonoEvent_InstrumentWord<1>, false},
    {167, MonoEvent_InstrumentWord<2>},  // in the poly table as well
    {244, MonoEvent_SnapshotSelect, false},
    {241, MonoEvent_SnapshotRecall, false},
    {242, MonoEvent_SnapshotStore, false},
    {243, MonoEvent_SnapshotCompare, false},
    {240, MonoEvent_ParameterIn, false},
    {153, MonoEvent_TextViewSelect, false},
    {235, MonoEvent_ControlInteger, false},
    {236, MonoEvent_ControlButton, false},
    {237, MonoEvent_ControlFraction, false},
};

}  // namespace

std::span<const THandlerEntry> InstrumentEventHandlers() { return kInstrumentEventHandlers; }

}  // namespace qv

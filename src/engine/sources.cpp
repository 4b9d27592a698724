/*
 * Turns MIDI messages, transport changes and panel settings into events for the modules wired to a
 * source. A message routine filters by note, number or voice, maps the raw value from the block's
 * input bounds mLow and mResolution onto mMin and mMax, and sends the result. SendCurrentValue
 * rebuilds a source's value from what the block, its instrument or the engine holds, so its
 * mappings and slots must stay in step with the message routines. Calls that may come while the
 * kernels run are packed into a TPanelPost and handed to SendOnOwner. InstallSourceRoutines makes
 * all this reachable for the instruments.
 */
#include "engine/sources.h"

#include "engine/controls.h"
#include "engine/event.h"
#include "engine/panelmidi.h"
#include "engine/ticklists.h"
#include "model/ensemble/ensemble.h"
#include "model/ensemble/panelqueue.h"
#include "model/modules/instr.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>

namespace qv {

namespace {

// The note and MIDI sources from the single-trigger gate to the channel aftertouch, which resend
// the value of each voice.
constexpr int kFirstNoteSource = types::kSTGate.number, kLastNoteSource = types::kChannelAftertouch.number;

// Slot 1 of the single-trigger gate while no voice holds it.
constexpr float kNoVoice = -1.0f;

// The gates keep the voice that holds them in slot 1, as an int.
int32_t GateVoice(TMem* b) { return TEventVoice{b, 0}.SlotInt(1); }
void SetGateVoice(TMem* b, int32_t voice) { TEventVoice{b, 0}.SetSlotInt(1, voice); }

// A voice a note-driven source may write: any in a mono block (which ignores it), one of its own
// voices in a poly block.
bool TakesVoice(const TMem* b, int voice) { return !b->IsPoly() || (voice >= 0 && voice < b->mNumVoices); }

// Stores v for the note's voice and sends it: a mono block to every voice of each target, a poly
// block to the same voice of each target.
void SendNoteValue(TMem* b, int voice, float v)
{
    if (b->mpMod && TakesVoice(b, voice))
        TEventVoice{b, voice}.Send(0, v);
}

// The rank picks side and distance: with a spread of 0.1, rank 1 gives 0.1, rank 2 gives -0.1 and
// rank 3 gives 0.2. A block without an instrument is not detuned.
float UnisonOffsetOfInstrument(const TMem* b, int rank)
{
    return b->mpInstr ? UnisonOffset(b->mpInstr->GetUnisonSpread(), rank) : 0.0f;
}

// Sends the values on outputs 0, 1, ... in turn.
void SendOutputs(TMem* b, std::initializer_list<float> values)
{
    int out = 0;
    for (float v : values)
        SendEvent(b, out++, v);
}

// A poly block's own value of each voice to the same voice of each target, active or not.
void ResendVoiceValues(TMem* b)
{
    // The values come from slot 0 as last stored, and the smaller of the two voice counts ends the
    // loop, so neither block is indexed past its voices.
    ForEachTarget(b, 0, [b](TMem* target, TEventFkt handler) {
        for (int j = 0; j < target->mNumVoices && j < b->mNumVoices; ++j)
            handler(target, j, b->Value(0, j));
    });
}

// Voices are numbered from 1 on output 0, so voice 0 of a poly block hears 1. Without an
// instrument outputs 2 and 3 send nothing and their targets keep what they had.
void SendVoiceInfo(TMem* b)
{
    if (b->IsPoly()) {
        for (int k = 0; k < b->mNumVoices; ++k)
            SendEventVoice(b, 0, k, float(k + 1));
    } else {
        SendEvent(b, 0, 1.0f);
    }
    SendEvent(b, 1, float(b->mNumVoices));
    if (const TInstr* instr = b->mpInstr) {
        SendEvent(b, 2, float(instr->GetMinUnison()));
        SendEvent(b, 3, float(instr->GetUnison()));
    }
}

// Sends the value of a control or constant and asks the control views to redraw.
void SendControlValue(TSModul& m, float v, int output = 0)
{
    SendEvent(m.mpMem, output, v);
    m.InvalidateControlViews();
}

} // namespace

// ---------------------------------------------------------------- mapping

namespace {

// The range end that x at or beyond an input bound gives; strictly between the bounds (which
// cannot then be equal) false.
bool AtRangeEnd(const TMem* b, int x, float* end)
{
    // Passing this test proves mLow < mResolution, so callers may divide by the difference. With
    // both bounds at 64, x = 64 gives mMin and x = 65 gives mMax.
    if (x > b->mLow && x < b->mResolution)
        return false;
    *end = x <= b->mLow ? b->mMin : b->mMax;
    return true;
}

} // namespace

float MapMidiToRange(const TMem* b, int x)
{
    float end;
    if (AtRangeEnd(b, x, &end))
        return end;
    const int lo = b->mLow, hi = b->mResolution;
    // With bounds 0 and 127 and a range of -10 to 10, x = 64 gives -10 + 64 * 20 / 127, about
    // 0.08. A range with mMin above mMax simply runs downwards.
    return float(b->mMin + (long double)(x - lo) * ((long double)b->mMax - b->mMin) / (hi - lo));
}

float MapMidiToRangeStepped(const TMem* b, int x)
{
    float end;
    if (AtRangeEnd(b, x, &end))
        return end;
    const int lo = b->mLow, hi = b->mResolution;
    const double step = b->mpMod ? b->mpMod->mStep : 0.0;
    const double span = double(b->mMax) - double(b->mMin);
    // Written as a negation so that a NaN step also takes the smooth mapping, as does a step of 0
    // or a block without a module.
    if (!(step > 0.0))
        return MapMidiToRange(b, x);
    // Counts whole steps from mMin and drops the rest: for 0 to 1 over 0 to 127 with step 0.25, x
    // = 100 gives 100 / 31.75 = 3.15, so 3 steps and 0.75. The upper bound has already returned
    // mMax exactly, even where that is no whole number of steps.
    return float(b->mMin + step * std::trunc((x - lo) * span / ((hi - lo) * step)));
}

// ---------------------------------------------------------------- note-driven sources

void MidiSource_OnVelocity(TMem* b, int, int velocity, int voice, int)
{
    SendNoteValue(b, voice, MapMidiToRange(b, velocity));
}

void MidiSource_OffVelocity(TMem* b, int, int release, int voice, int)
{
    // Release velocities arrive negated, so -90 maps as 90 and 0 as 0; a positive number is mapped
    // as the middle value 64.
    SendNoteValue(b, voice, MapMidiToRange(b, release > 0 ? 64 : -release));
}

void MidiSource_Gate(TMem* b, int, int velocity, int voice, int)
{
    if (!b->mpMod)
        return;
    if (b->IsPoly()) {
        SendNoteValue(b, voice, velocity > 0 ? MapMidiToRange(b, velocity) : 0.0f);
        return;
    }
    // A mono gate follows the latest note: each note-on sends again and takes the hold, and only
    // the release of the holding voice closes it. If voice 2 and then voice 5 start, releasing 2
    // does nothing and releasing 5 sends 0.
    if (velocity > 0) {
        SendEvent(b, 0, MapMidiToRange(b, velocity));
        SetGateVoice(b, voice);
    } else if (voice == GateVoice(b)) {
        SendEvent(b, 0, 0.0f);
    }
}

void MidiSource_STGate(TMem* b, int, int velocity, int voice, int)
{
    if (!b->mpMod)
        return;
    if (velocity > 0) {
        // Slot 1 is negative while the gate is free, so only the first of overlapping notes sends;
        // later ones just take over the hold. The test must come before SetGateVoice, which
        // overwrites the slot.
        if (b->Value(1, 0) < 0.0f)
            SendEvent(b, 0, MapMidiToRange(b, velocity));
        SetGateVoice(b, voice);
    } else if (GateVoice(b) == voice) {
        SendEvent(b, 0, 0.0f);
        // Frees the gate, so that the next note-on triggers it again.
        b->Value(1, 0) = kNoVoice;
    }
}

void MidiSource_SelGate(TMem* b, int note, int velocity, int, int)
{
    // The gate watches one note number and ignores voices: whichever voice plays that note opens
    // it, and velocity 0 closes it.
    if (b->mpMod && note == b->mMidiNumber)
        SendEvent(b, 0, velocity > 0 ? MapMidiToRange(b, velocity) : 0.0f);
}

void MidiSource_NotePitch(TMem* b, int note, int, int voice, int rank)
{
    const float tune = b->mpInstr ? b->mpInstr->GetEffectiveTune() : 0.0f;
    // Tune and unison offset are added after the mapping, so the pitch can pass mMin or mMax. With
    // note 60 mapped to 60, a tune of 0 and a spread of 0.1, rank 1 sends 60.1.
    SendNoteValue(b, voice, MapMidiToRange(b, note) + tune + UnisonOffsetOfInstrument(b, rank));
}

// Every voice of each target hears the offset of its unison copy, active or not.
void MidiSource_Spread(TMem* b, int, int, int voice, int rank)
{
    if (!b->mpMod || !TakesVoice(b, voice))
        return;
    const TEventVoice e{b, voice};
    e.Slot(1) = float(rank);
    // The spread is read from voice 0 of slot 2 for every voice; only the rank differs between
    // them.
    const float v = UnisonOffset(b->Value(2, 0), rank);
    e.Slot(0) = v;
    ForEachTarget(b, 0, [&](TMem* target, TEventFkt handler) {
        // A poly target with too few voices is skipped, as its handler would otherwise be given a
        // voice it does not have.
        if (!target->IsPoly() || voice < target->mNumVoices)
            handler(target, voice, v);
    });
}

void MidiSource_PolyAftertouch(TMem* b, int, int pressure, int voice, int)
{
    if (b->IsPoly() && voice < 0)
        return;
    SendNoteValue(b, voice, MapMidiToRange(b, pressure));
}

// ---------------------------------------------------------------- channel sources

void MidiSource_Controller(TMem* b, int number, int x, int, int)
{
    if (!b->mpMod || number != b->mMidiNumber)
        return;
    const int p = b->mPosition, q = b->mLastMidiValue;
    // p is the position last sent, q the previous controller value. With p = 80 and q = 60, x = 70
    // stays silent and x = 85 passes p and is sent. Landing exactly on 80 sends nothing yet, but
    // then q equals p and the next move either way gets through.
    const bool crosses = (q <= p && x > p) || (q >= p && x < p);
    const bool softTakeover = b->SoftTakeover();
    if (!softTakeover || crosses) {
        SendEvent(b, 0, MapMidiToRangeStepped(b, x));
        StorePosition(b->mPosition, x);
    }
    // Kept even when nothing was sent, because the next crossing is judged from here. Without it a
    // control could never catch up with the stored position.
    if (softTakeover)
        b->mLastMidiValue = x;
}

void MidiSource_PitchBend(TMem* b, int lsb, int msb, int, int)
{
    if (!b->mpMod)
        return;
    // The LSB adds 128ths of an MSB step. The lower half spans 64 steps and the upper 63, so that
    // both ends are reached: MSB 0 with LSB 0 gives mMin, MSB 64 with LSB 0 gives 0, and MSB 127
    // gives mMax whatever the LSB.
    const double fine = lsb / 128.0;
    double v = b->mMax;
    if (msb < 64)
        v = (64 - msb - fine) * b->mMin / 64.0;
    else if (msb < 127)
        v = (msb - 64 + fine) * b->mMax / 63.0;
    SendEvent(b, 0, float(v));
}

void MidiSource_ChannelPressure(TMem* b, int pressure, int, int, int)
{
    if (b->mpMod)
        SendEvent(b, 0, MapMidiToRange(b, pressure));
}

void MidiSource_ProgramChange(TMem* b, int program, int, int, int)
{
    // A repeat of the program already stored sends nothing, so targets are not triggered twice.
    if (!b->mpMod || program == b->mPosition)
        return;
    SendEvent(b, 0, MapMidiToRange(b, program));
    StorePosition(b->mPosition, program);
}

void SendTransportEvent(TMem* b, int kind)
{
    if (!b->mpMod)
        return;
    if (kind == 0) {
        SendEvent(b, 0, 0.0f);
        // Stopping clears the start output's slot without sending, so its targets hear no event
        // for it. The slot exists only once the block has values.
        if (b->mpValues)
            b->Value(1, 0) = 0.0f;
        return;
    }
    SendEvent(b, 0, b->mMin);
    if (kind == 1)
        SendEvent(b, 1, 1.0f);
}

// ---------------------------------------------------------------- resend and output

void SendCurrentValue(TSModul& m)
{
    TMem* b = m.mpMem;
    if (!b || !m.IsCategory(kCategorySource))
        return;
    const int number = m.GetNumber();
    const TInstr* instr = b->mpInstr;
    switch (number) {
    case types::kConstant.number: SendControlValue(m, b->mMin); return;
    case types::kFader.number: SendControlValue(m, PositionToValue(m, b->mPosition)); return;
    // Only the second send goes through SendControlValue, so the views are asked to redraw once
    // for both axes.
    case types::kXY.number:
        SendEvent(b, 0, PositionToValue(m, b->mPosition));
        SendControlValue(m, PositionToValueY(m, GetPositionY(m)), 1);
        return;
    case types::kController.number:
    // mPosition holds the last accepted controller value, and the stepped mapping is the one
    // MidiSource_Controller uses, so a resend repeats the same number.
    case types::kSelPolyAftertouch.number: SendControlValue(m, MapMidiToRangeStepped(b, b->mPosition)); return;
    case types::kButton.number: SendControlValue(m, b->mPosition >= 64 ? b->mMax : b->mMin); return;
    case types::kStart.number: {
        IEngineSide* side = m.mpEnsemble ? m.mpEnsemble->GetEngineSide() : nullptr;
        // Gives the levels SendTransportEvent puts on output 0: mMin while running, 0 when
        // stopped. With no ensemble or engine side the transport counts as stopped.
        SendControlValue(m, side && side->IsTransportRunning() ? b->mMin : 0.0f);
        return;
    }
    case types::kTextView.number:
    case types::kParameter.number: SendControlValue(m, float(b->mPosition)); return;
    case types::kVoiceInfo.number: SendVoiceInfo(b); return;
    case types::kSystemInfo.number:
        if (IEngineSide* side = m.mpEnsemble ? m.mpEnsemble->GetEngineSide() : nullptr)
            SendOutputs(b, {side->GetSampleRate(), float(side->GetControlRate()), 0.0f, 0.0f});
        return;
    case types::kNoteRange.number:
        if (instr)
            SendOutputs(b, {float(instr->GetHighNote()), float(instr->GetLowNote())});
        return;
    case types::kMidiChannel.number:
        if (instr)
            SendOutputs(b, {float(instr->GetReceiveChannel()), float(instr->GetSendChannel())});
        return;
    case types::kTuningInfo.number:
        if (instr)
            SendOutputs(b, {instr->GetEffectiveTune(), instr->GetUnisonSpread(), float(instr->GetNoteShift())});
        return;
    default: break;
    }
    // Note sources have no position to map again, so the value stored in slot 0 goes out as it is.
    // Types in this number range that have a case above never get here.
    if (number >= kFirstNoteSource && number <= kLastNoteSource && b->mpValues) {
        if (b->IsPoly())
            ResendVoiceValues(b);
        else
            SendToAllVoices(b, 0, b->Value(0, 0));
    }
}

void ResendValue(TSModul& m)
{
    TMem* b = m.mpMem;
    if (m.IsCategory(kCategorySource))
        SendCurrentValue(m);
    else if (m.IsType(types::kSmoother) && b && b->mpValues)   // sends again through its control-rate routine
        b->IsPoly() ? PolyControl_EventSmoother(b) : MonoControl_EventSmoother(b);
    else
        UpdateTableOutput(m);
}

namespace {

void OutputValueHere(TSModul& m, int output, int slot, float value)
{
    TMem* b = m.mpMem;
    if (!b || !b->mpValues)
        return;
    // Storing first lets a later resend or reader of the slot find the value that was sent. Slot
    // and output are separate numbers and need not match.
    b->Value(slot, 0) = value;
    SendToAllVoices(b, output, value);
}

void ApplyPostedOutput(const TPanelPost& post)
{
    // Unpacks what OutputValue packed: part is the output, value[0] the slot and number the value.
    // The two functions must change together.
    OutputValueHere(*post.module, post.part, post.value[0], post.number);
}

void ResendPostedValue(const TPanelPost& post) { SendCurrentValue(*post.module); }

// A setting source (Voice Info, Tuning Info ...) reports an instrument's
// setting after the change, on the thread that owns the engine.
void SendCurrentValueOnOwner(TSModul& m)
{
    TPanelPost post;
    post.apply = ResendPostedValue;
    post.module = &m;
    SendOnOwner(m.mpEnsemble, post);
}

} // namespace

void OutputValue(TSModul& m, int output, int slot, float value)
{
    TPanelPost post;
    post.apply = ApplyPostedOutput;
    post.module = &m;
    post.part = output;
    post.value[0] = slot;
    post.number = value;
    // A pad or picture let go sends 0 on its press output.
    post.mustArrive = value == 0.0f;
    SendOnOwner(m.mpEnsemble, post);
}

// ---------------------------------------------------------------- installation

namespace {

TMidiSourceFkt RoutineOfSource(int number)
{
    // A null result means that the type has no routine for the instrument's source lists.
    // Controller and SelPolyAftertouch can share one because both only compare the incoming number
    // with mMidiNumber.
    switch (number) {
    case types::kSTGate.number: return MidiSource_STGate;
    case types::kOnVelocity.number: return MidiSource_OnVelocity;
    case types::kOffVelocity.number: return MidiSource_OffVelocity;
    case types::kGate.number: return MidiSource_Gate;
    case types::kNotePitch.number: return MidiSource_NotePitch;
    case types::kSelGate.number: return MidiSource_SelGate;
    case types::kPolyAftertouch.number: return MidiSource_PolyAftertouch;
    case types::kPitchBend.number: return MidiSource_PitchBend;
    case types::kChannelAftertouch.number: return MidiSource_ChannelPressure;
    case types::kController.number:
    case types::kSelPolyAftertouch.number: return MidiSource_Controller;
    case SourceNo::SwitchStyle: return MidiSource_Switch;
    case types::kSpread.number: return MidiSource_Spread;
    case types::kProgramChange.number: return MidiSource_ProgramChange;
    default: return nullptr;
    }
}

// Hands the instruments' calls on to the free functions. The qv:: prefix is needed where a member
// has the same name, since the member would otherwise hide the function. SendCurrentValue posts to
// the owner, while ResendValue works on the calling thread. OutputValue uses the output number as
// the slot too.
class TEngineSources : public IInstrEngine {
public:
    TMidiSourceFkt SourceRoutine(int number) override { return RoutineOfSource(number); }
    void SendCurrentValue(TSModul* m) override { SendCurrentValueOnOwner(*m); }
    void ResendValue(TSModul* m) override { qv::ResendValue(*m); }
    void ApplyTableOnOwner(TSModul* m) override { PostTableScales(*m); }
    void SetControlPositionFromMidi(TMem* b, int position) override { qv::SetControlPositionFromMidi(b, position); }
    void SetControlPositionYFromMidi(TMem* b, int value) override { qv::SetControlPositionYFromMidi(b, value); }
    void OutputValue(TSModul* m, int output, float value) override { qv::OutputValue(*m, output, output, value); }
    void RefreshSnapShotView(TSModul* m) override { m->InvalidateControlViews(); }
    void SendMidiOut(TSModul* m, int value) override { qv::SendMidiOut(*m, value); }
};

} // namespace

void InstallSourceRoutines()
{
    // Static because SetInstrEngine is given its address, which has to stay valid after this
    // function returns.
    static TEngineSources sources;
    SetInstrEngine(&sources);
    TDispatchRoutines dispatch;
    dispatch.programChange = MidiSource_ProgramChange;
    dispatch.channelPressure = MidiSource_ChannelPressure;
    dispatch.pitchBend = MidiSource_PitchBend;
    dispatch.switchController = MidiSource_OnSwitchController;
    SetDispatchRoutines(dispatch);
}

} // namespace qv

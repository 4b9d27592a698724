/*
 * Plays panel controls from MIDI messages and sets them from stored values. The MIDI entry points
 * drop messages whose number is not the block's own, then branch by kind of control: buttons and
 * faders send a value with SendEvent, while a switch selects an input. They share the block's
 * mPosition, the last position that new input is compared with, so code needing the old one must
 * read it before StorePosition. Echoes end in SendMidiOut, which takes ensemble, port and channel
 * from MidiOutRoute.
 */
#include "engine/panelmidi.h"

#include "engine/controls.h"
#include "engine/event.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/instr.h"
#include "model/modules/mem.h"
#include "model/modules/smodul.h"

#include <algorithm>

namespace qv {

namespace {

// SendMidiOut tells two more kinds apart: 0 is a control change, 1 polyphonic aftertouch.
constexpr int kMidiKindNote = 2;

bool IsTextOrParameter(const TSModul& m) { return m.IsType(types::kTextView) || m.IsType(types::kParameter); }

// The echo of a change that came from MIDI, when the module passes remote changes on.
void EchoMidi(TSModul& m, int value)
{
    if (m.IsRemoteToMidi())
        SendMidiOut(m, value);
}

// Incremental controllers: 65 to 67 step up by 1, 3, 5, 61 to 63 down, 64 jumps to 64 itself,
// anything else moves twice its distance from 64.
int IncrementedPosition(int position, int x)
{
    // The result may leave the control's range, as 127 at position 100 gives 226, so callers must
    // clamp it.
    switch (x) {
    case 64: return 64;
    case 65: return position + 1;
    case 66: return position + 3;
    case 67: return position + 5;
    case 63: return position - 1;
    case 62: return position - 3;
    case 61: return position - 5;
    default: return position + 2 * (x - 64);
    }
}

// The position out of `resolution` that a stored value of 0 to 127000 names; a damaged stored
// value or resolution cannot take it outside 0 to resolution.
int StoredPosition(int stored, int resolution)
{
    // Working in double keeps the product from overflowing int, and the 0.5 makes the later
    // truncation round: 63500 at resolution 127 gives 63.5, then 64. The clamp must precede the
    // conversion, which is undefined for values int cannot hold.
    const double position = double(resolution) * stored / 127000.0 + 0.5;
    return int(std::clamp(position, 0.0, double(std::max(resolution, 0))));
}

// A trigger sends its upper value on a press; a release only sets its output slot back.
void PlayTriggerButton(TSModul& m, TMem& b, int x)
{
    if (x <= 63) {
        // Writing the slot directly, not through SendEvent, means a release raises no event at the
        // connected inputs.
        if (b.mpValues)
            b.Value(0, 0) = b.mMin;
        return;
    }
    SendEvent(&b, 0, b.mMax);
    EchoMidi(m, 64);
    StorePosition(b.mPosition, x);
    m.InvalidateControlViews();
}

// A gate follows the press: upper value while pressed, lower once released.
void PlayGateButton(TSModul& m, TMem& b, int x)
{
    const bool on = x > 63;
    // Only a change of half counts: 70 followed by 100 sends once, and the stored position stays
    // 70.
    if (on == (b.mPosition >= 64))
        return;
    SaveInstrumentEditBuffer(m);
    EchoMidi(m, on ? 64 : 0);
    SendEvent(&b, 0, on ? b.mMax : b.mMin);
    StorePosition(b.mPosition, x);
    m.InvalidateControlViews();
}

// A toggle played by MIDI follows the controller's half (a note's on and off).
void PlayToggleButton(TSModul& m, TMem& b, int x)
{
    const int position = x < 64 ? 0 : 64;
    // Must be worked out before StorePosition replaces the old position, or no change would ever
    // be seen.
    const bool changes = (position >= 64) != (b.mPosition >= 64);
    StorePosition(b.mPosition, position);
    if (!changes)
        return;
    SaveInstrumentEditBuffer(m);
    SendEvent(&b, 0, position >= 64 ? b.mMax : b.mMin);
    EchoMidi(m, position);
    m.InvalidateControlViews();
}

void PlayButton(TSModul& m, TMem& b, int x)
{
    // A note's value is its velocity, so a soft note of 1 to 63 would otherwise count as a
    // release.
    if (m.GetMidiKind() == kMidiKindNote && x > 0)
        x = 64;
    switch (Shared(m.mControlMode)) {
    case kButtonTrigger: PlayTriggerButton(m, b, x); break;
    case kButtonGate: PlayGateButton(m, b, x); break;
    case kButtonToggle: PlayToggleButton(m, b, x); break;
    default: break;
    }
}

void PlaySwitch(TSModul& m, TMem& b, int x)
{
    const int n = m.mNumInPorts;
    int entry = x < 64 ? 1 : 0;
    if (n >= 2) {
        const int p = n >= 3 && m.IsIncremental() ? std::clamp(IncrementedPosition(b.mPosition, x), 0, 127) : x;
        // Splits 0 to 127 into n equal bands: with 4 inputs, 100 gives 400 / 128 = 3. The minimum
        // holds values above 127 on the last input.
        entry = std::min(n * p / 128, n - 1);
    }
    if (entry == b.mPosition)
        return;
    SaveInstrumentEditBuffer(m);
    // Records the new position too, so no StorePosition follows.
    SelectSwitchInput(m, entry);
    EchoMidi(m, SwitchMidiValue(m, entry));
    m.InvalidateControlViews();
}

// Moves a fader-like control to `position` and sends its value when that changed.
void MoveFromMidi(TSModul& m, TMem& b, int position)
{
    SaveInstrumentEditBuffer(m);
    const float v = PositionToValue(m, position);
    // Compares values, not positions: where two positions give the same value, nothing is sent,
    // but the new position is still stored and shown.
    if (v != PositionToValue(m, b.mPosition)) {
        SendEvent(&b, 0, v);
        EchoMidi(m, PositionMidiValue(position, b.mResolution));
    }
    StorePosition(b.mPosition, position);
    m.InvalidateControlViews();
}

void PlayControl(TSModul& m, TMem& b, int x)
{
    if (m.IsIncremental()) {
        const int position = std::clamp(IncrementedPosition(b.mPosition, x), 0, b.mResolution);
        if (position != b.mPosition)
            MoveFromMidi(m, b, position);
        return;
    }
    // The product is taken in 64 bits so that a large resolution cannot overflow; 127 lands
    // exactly on the resolution, and 64 of 1000 gives 503.
    const int position = int(int64_t(b.mResolution) * x / 127);
    const int last = b.mLastMidiValue;
    // With soft takeover the control waits until the controller passes it: at position 500 with
    // last value 300, 400 does nothing but 600 takes over. After that last value and position are
    // equal, so further moves in either direction count as crossing.
    const bool crosses = (b.mPosition >= last && b.mPosition < position) || (last >= b.mPosition && position < b.mPosition);
    const bool softTakeover = b.SoftTakeover();
    if (position != b.mPosition && (!softTakeover || crosses))
        MoveFromMidi(m, b, position);
    // Recorded even when the control stayed put, since the next crossing test starts from here.
    if (softTakeover)
        b.mLastMidiValue = position;
}

} // namespace

void MidiSource_Switch(TMem* b, int number, int x, int, int)
{
    TSModul* m = b->mpMod;
    if (!m || number != b->mMidiNumber)
        return;
    if (IsPanelButton(*m))
        PlayButton(*m, *b, x);
    else if (m->IsCategory(kCategorySwitch))
        PlaySwitch(*m, *b, x);
    else
        PlayControl(*m, *b, x);
}

// Takes x as the position itself, without the scaling, increments or soft takeover of
// MidiSource_Switch. A button sends on every message, even when its half is unchanged.
void MidiSource_OnSwitchController(TMem* b, int number, int x, int, int)
{
    TSModul* m = b->mpMod;
    if (!m || number != b->mMidiNumber)
        return;
    if (IsPanelButton(*m)) {
        SendEvent(b, 0, x >= 64 ? b->mMax : b->mMin);
        EchoMidi(*m, x >= 64 ? 64 : 0);
    } else {
        const float v = PositionToValue(*m, x);
        if (v != PositionToValue(*m, b->mPosition))
            SendEvent(b, 0, v);
    }
    StorePosition(b->mPosition, x);
    m->InvalidateControlViews();
}

void SetControlPositionFromMidi(TMem* b, int x)
{
    TSModul* m = b->mpMod;
    if (!m || x == b->mPosition)
        return;
    int position = x;
    if (IsTextOrParameter(*m)) {
        // Their views show the position itself; nothing is sent.
    } else if (m->IsCategory(kCategorySwitch)) {
        position = std::clamp(x, 0, SwitchEntryLimit(*m));
        SendPanelMidi(*m, SwitchMidiValue(*m, position));
        SelectSwitchInput(*m, position);   // it records the position
        m->InvalidateControlViews();
        return;
    } else if (IsPanelButton(*m)) {
        SendEvent(b, 0, x >= 64 ? b->mMax : b->mMin);
        SendPanelMidi(*m, x >= 64 ? 64 : 0);
    } else {
        position = StoredPosition(x, b->mResolution);
        SendEvent(b, 0, PositionToValue(*m, position));
        SendPanelMidi(*m, PositionMidiValue(position, b->mResolution));
    }
    StorePosition(b->mPosition, position);
    m->InvalidateControlViews();
}

void SetControlPositionYFromMidi(TMem* b, int x)
{
    TSModul* m = b->mpMod;
    if (!m || !m->IsType(types::kXY))
        return;
    // Valid only after the type check above, as the block is now treated as an XY block.
    TMemXY* xy = TMemXY::FromMem(b);
    if (x == xy->mPositionY)
        return;
    const int position = StoredPosition(x, xy->mResolutionY);
    SendEvent(b, 1, PositionToValueY(*m, position));
    StorePosition(xy->mPositionY, position);
    m->InvalidateControlViews();
}

TMidiOutRoute MidiOutRoute(const TMem& b)
{
    TEnsemble* ensemble = EnsembleOf(b.mpMod);
    const TInstr* instr = b.mpInstr;
    // The empty route has a null ensemble, which SendMidiOut takes as nowhere to send.
    if (!ensemble || !instr)
        return {};
    // The instrument counts channels from 1, the route from 0: channel 10 becomes 9.
    return {ensemble, instr->IsInternalRouting() ? -1 : 0, instr->GetSendChannel() - 1};
}

void SendMidiOut(TSModul& m, int value)
{
    if (!m.mpMem)
        return;
    const TMidiOutRoute route = MidiOutRoute(*m.mpMem);
    if (!route.ensemble)
        return;
    const int number = m.mpMem->mMidiNumber;
    switch (m.GetMidiKind()) {
    case 0: route.ensemble->SendControlChange(route.port, route.channel, number, value); break;
    case 1: route.ensemble->SendPolyAftertouch(route.port, route.channel, number, value); break;
    // A value of 0 goes out as a note-on with velocity 0, which MIDI receivers treat as a
    // note-off.
    case kMidiKindNote: route.ensemble->SendNoteOn(route.port, route.channel, number, value); break;
    default: break;
    }
}

} // namespace qv

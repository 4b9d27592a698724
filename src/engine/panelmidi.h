// Panel controls played by MIDI: a fader, knob, button, switch, "XY" pad,
// "Text View" or "Parameter" whose remote setting is on follows a MIDI
// controller, note or aftertouch; undo and snapshots set controls back from
// stored values. New values reach the connected inputs through the fan-out of
// sources.h; positions become values as in controls.h. A switch changed from
// MIDI only marks its inputs for binding again and sets the ensemble's rebuild
// flag: the rebuild itself happens on the UI thread.
#pragma once

namespace qv {

struct TMem;
class TEnsemble;

// Where a module's MIDI out goes: its ensemble's senders, port -1 (the
// ensemble's own dispatch) when the instrument routes internally, else port 0,
// on the instrument's send channel (0 to 15). No ensemble without a module,
// an ensemble or an instrument.
struct TMidiOutRoute {
    TEnsemble* ensemble = nullptr;
    int port = 0;
    int channel = 0;
};
TMidiOutRoute MidiOutRoute(const TMem& b);

// A MIDI data byte from a value on the 0 .. 127 scale: rounded half up, held within 0 .. 127 (NaN
// gives 0). Any thread.
inline int MidiRounded(float x)
{
    const float r = x + 0.5f;
    return r >= 127.0f ? 127 : r >= 0.0f ? int(r) : 0;
}

// The list routine of every remote control (source number 16): (block,
// controller number or note, value, voice, rank); a note-off arrives with a
// value of 0 or below. Runs on the thread that delivers MIDI.
void MidiSource_Switch(TMem* b, int number, int value, int voice, int rank);
// A control value from a system-exclusive controller dump: the value is the
// new position. Runs on the thread that delivers MIDI.
void MidiSource_OnSwitchController(TMem* b, int number, int value, int voice, int rank);
// Sets a control from a stored value: 0 to 127000 for faders and knobs, an
// entry for switches, 0 or 64 for buttons. UI thread (undo, snapshots) or the
// thread of the event that asks for it.
void SetControlPositionFromMidi(TMem* b, int value);
// The XY pad's second axis from a stored value of 0 to 127000. UI thread.
void SetControlPositionYFromMidi(TMem* b, int value);

} // namespace qv

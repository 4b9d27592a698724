// Panel control positions and values.
//
// A panel control (fader, knob, button, switch, "XY" pad, "Text View",
// "Parameter") keeps an integer position between 0 and its resolution in its
// engine block, and its value follows from the position, the value range and
// the step: value = min + step × trunc(position × (max - min) / (resolution ×
// step)), the two ends exact. The setters keep the range ends of faders and XY
// axes 0.0001 apart and the step between 1/127000 of the range and the whole
// range, so that no value computation divides by zero. Setting a position
// sends the new value to every voice of every active input on output 0 (the
// fan-out of sources.h) and asks the control views to redraw.
//
// These are operations on a module node (TSModul); they live in the engine
// because they send events, and the model reaches them through the services
// the engine installs. All are called on the UI thread (property pages,
// control views). A move (SetPosition, SetPositionY) changes what the kernels
// write too (an envelope's stage), so while processing runs it is posted and
// the audio thread makes it at its next block start, in the order of the
// user's moves and notes (model/ensemble/panelqueue.h); until then the UI
// reads the position it posted. A change of a range end, the step, the
// resolution or a note range is posted the same way, each as one change, so
// MIDI and the kernels on the audio thread never read a range half changed;
// until it is made the UI thread keeps the range its changes make and reads
// that (a page shows the step count a new step gives at once), and the views
// redraw once the audio thread made it. With processing stopped all of them
// are made at once.
#pragma once

namespace qv {

class TSModul;
struct TControlRange;

// The whole range as the UI thread's changes make it (see above).
TControlRange GetRange(const TSModul& m);
// Range ends. Faders and XY pads keep them 0.0001 apart and clamp the step into
// the new range; the constant resends its value, the "Lvl" display (Level Lamp)
// keeps 10^(end / 10) in value slot 2 (start) or 3 (end).
void SetRangeMin(TSModul& m, float x);
void SetRangeMax(TSModul& m, float x);
// Step size: between range / 127000 and the range. Steps: 1 to 127000.
void SetStepSize(TSModul& m, float step);
void SetNumSteps(TSModul& m, int steps);
int GetNumSteps(const TSModul& m);
// Positions over the range, at least 1.
void SetResolution(TSModul& m, int resolution);
int GetResolution(const TSModul& m);
// The XY pad's second axis; these leave the views alone.
void SetRangeMinY(TSModul& m, float y);
void SetRangeMaxY(TSModul& m, float y);
void SetStepSizeY(TSModul& m, float step);
void SetNumStepsY(TSModul& m, int steps);
int GetNumStepsY(const TSModul& m);
int SetResolutionY(TSModul& m, int resolution);
int GetResolutionY(const TSModul& m);
// Note range of a MIDI source: low 0..126, high 1..127, high kept above low.
void SetNoteRangeLow(TSModul& m, int note);
void SetNoteRangeHigh(TSModul& m, int note);
// Button behaviour: 1 trigger, 2 gate, 3 toggle.
// A button's control mode: a trigger sends its upper value when pressed, a
// gate follows the press, a toggle changes at each press.
inline constexpr int kButtonTrigger = 1, kButtonGate = 2, kButtonToggle = 3;
// [ui] The UI is the mode's only writer; the MIDI routines read it while
// blocks run.
void SetControlMode(TSModul& m, int mode);
int GetControlMode(const TSModul& m);

// The position a drag of `delta` mouse steps leads to (not stored): faders and
// XY pads move a whole step per mouse step when a step spans more than one
// position, buttons and one-input switches flip.
int MovePosition(const TSModul& m, int delta);
int MovePositionY(const TSModul& m, int delta);
// Moves the control and sends its new value (see MoveHere in controls.cpp
// for switches and the three button modes); a switch's move is a rebuild,
// which the UI thread makes itself. The getters give the UI thread the
// position it last posted while the audio thread has not made the move yet.
void SetPosition(TSModul& m, int position);
void SetPositionY(TSModul& m, int position);
// A Text View's position is the line it shows (0 .. its line count - 1),
// chosen by dragging the view or on its page and moved as any position; it
// sends nothing. SetPosition leaves a Text View alone (a panel key does not
// step it).
void SetTextViewLine(TSModul& m, int line);
int GetPosition(const TSModul& m);
int GetPositionY(const TSModul& m);
float PositionToValue(const TSModul& m, int position);
float PositionToValueY(const TSModul& m, int position);
// What the control shows: the value of its position, a button's on or off
// value, a level or meter display's input.
float GetDisplayValue(const TSModul& m);
float GetDisplayValueY(const TSModul& m);

// "Event Table" and "Audio Table": outputs "DX" and "DY" send the table's size
// in its display units, and value slots 3 and 4 take the size of one unit.
// Nothing for other modules or without a table. UI thread.
void UpdateTableOutput(TSModul& m);
// [ui] Value slots 3 and 4 take the unit sizes the table has now, made by
// the module's owner: the blocks read them.
void PostTableScales(TSModul& m);

// Shared by the setters here and the controls played by MIDI:
// whether the module is a panel button;
bool IsPanelButton(const TSModul& m);
// sends a panel change as MIDI when the module passes panel changes on;
void SendPanelMidi(TSModul& m, int value);
// saves the instrument's edit buffer before a control changes;
void SaveInstrumentEditBuffer(const TSModul& m);
// records the entry a switch plays and asks for the rebuild that uses input
// n - 1 - entry ("Sw. 2x2" drives its four inputs in pairs); safe on the audio thread;
void SelectSwitchInput(TSModul& m, int entry);
// the highest entry of a switch (1 for a one-input switch);
int SwitchEntryLimit(const TSModul& m);
// the MIDI value of a switch entry;
int SwitchMidiValue(const TSModul& m, int entry);
// the MIDI value (0 to 127) of a fader-like position out of `resolution`; a
// resolution below 1, which only a damaged file can give, sends 0.
int PositionMidiValue(int position, int resolution);

// Sends a panel value as MIDI (0 to 127) on the instrument's send channel, by
// the module's MIDI kind: controller, poly aftertouch or note on. Any thread.
void SendMidiOut(TSModul& m, int value);

} // namespace qv

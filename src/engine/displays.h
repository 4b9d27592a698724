// What the panels show of the engine: lamps, meters and the graphs of
// envelopes and filters.
//
// The engine never draws. The meter routines run on the UI thread from the
// tool box's 40 ms timer (the driver's meter list): they read what the audio
// thread left in the module's block and ask the module's control views to
// redraw when something visible changed. Two marks on the module tie engine
// and views together without a lock: the change mark, which the handlers set
// (any thread) when they store something the module's graph shows, and the
// redraw-pending mark, which a view holds while its redraw is posted. A view
// refresh asked for on the audio thread (a control played by MIDI) is only
// posted on the module and done here, on the UI thread.
//
// A graph is computed on demand, when the graph view recomputes: a display
// routine turns the module's state into one pixel height per column of the
// module's graph table (0 at the bottom, h - 1 at the top, FLT_MAX where the
// column has no point); the window side paints it. A display routine reads the
// first voice of every slot, so the same routine serves mono and poly blocks.
// Meter and display routines run on the UI thread and never send events.
#pragma once

#include "model/modules/mem.h"

namespace qv {

// Meter routines (the module's block only).
void RefreshCtrlViews(TMem* mem);
void Meter_Lamp(TMem* mem);
void Meter_LevelLamp(TMem* mem);
void Meter_Meter(TMem* mem);
void Meter_LevelMeter(TMem* mem);

// The routine a module gets in the meter list, or null. The poly selector
// leaves out the modules that show a graph only while they have one voice.
TAudioFkt GetMonoMeterFkt(const TSModul* module);
TAudioFkt GetPolyMeterFkt(const TSModul* module);

// The display routine of a module's graph, or null (the model's default table
// stands). Mono and poly blocks get the same routine.
TAudioFkt GetMonoDisplayFkt(const TSModul* module);
TAudioFkt GetPolyDisplayFkt(const TSModul* module);

// The Scope's display routine belongs to the sample modules, which install it
// at start-up (null: the Scope has none). UI thread, before audio runs.
void SetScopeDisplayFkt(TAudioFkt routine);
// The Scope's level (-1 at the graph's bottom row, 1 at its top), which its
// graph marks with a dotted line; the sample modules install the query, and
// without it (or for another module) the level is 0. UI thread.
using TScopeLevelFkt = float (*)(const TSModul& module);
void SetScopeLevelFkt(TScopeLevelFkt query);
float ScopeLevel(const TSModul& module);

// The graph view's recomputation: clears the change mark and fills the graph
// table from the module's state. UI thread.
void RecomputeGraph(TSModul& module);

// Envelope graphs: the shape of the envelope on a logarithmic time axis, one
// eighth of the width per decade of stage time.
void Display_HEnv(TMem* mem);
void Display_HREnv(TMem* mem);
void Display_DEnv(TMem* mem);
void Display_DREnv(TMem* mem);
void Display_DSREnv(TMem* mem);
void Display_DBDREnv(TMem* mem);
void Display_DBDSREnv(TMem* mem);
void Display_ADEnv(TMem* mem);
void Display_AREnv(TMem* mem);
void Display_ADREnv(TMem* mem);
void Display_ADSREnv(TMem* mem);
void Display_ADBDREnv(TMem* mem);
void Display_ADBDSREnv(TMem* mem);
void Display_4RampEnv(TMem* mem);
void Display_5RampEnv(TMem* mem);
void Display_6RampEnv(TMem* mem);

// Filter graphs: the magnitude response from 10 Hz to 20 kHz on a log axis.
void Display_1PoleFilter(TMem* mem);
void Display_2PoleFilter(TMem* mem);
void Display_2PoleNotch(TMem* mem);
void Display_4PoleFilter(TMem* mem);
void Display_4PoleHP(TMem* mem);
void Display_PeakEQ(TMem* mem);
void Display_HiShelfEQ(TMem* mem);
void Display_LoShelfEQ(TMem* mem);
void Display_LadderFilter(TMem* mem);
void Display_MireloFilter(TMem* mem);

} // namespace qv

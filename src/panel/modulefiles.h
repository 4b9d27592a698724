// The module files of the editor windows: Save Window As writes a window's
// module as an instrument or macro file, and cut, copied and pasted modules
// go through the application's clipboard file, a macro file around them
// (WriteModuleGroupFile), so that they reach another ensemble and every
// structure and panel window alike. UI thread only.
#pragma once

#include "base/geometry.h"
#include "base/str.h"

#include <functional>
#include <span>
#include <vector>

namespace qv {

class IFileName;
class TSModul;

// The names of the starting points the libraries get when they are empty.
inline constexpr const char* kStartingMacroName = "Empty Macro";
inline constexpr const char* kStartingInstrumentName = "Empty Instrument";

// Writes a macro or instrument (or the structure's top node as a macro) to
// a file the user names; refused with a message when it holds the audio port.
// The module then belongs to that file, and a starting point takes its name.
void SaveModuleAs(TSModul& module);
// Save Window As: the window's module; where that holds the audio ports (the
// ensemble's own structure and panel), the one selected macro or instrument
// inside it, else a message that says what to select.
void SaveWindowModuleAs(TSModul& windowModule);
// The name a save of the module suggests in the folder: its own, but never a
// library starting point's ("Empty Macro" becomes "My Macro", or the first of
// "My Macro 2", "My Macro 3" ... that is not taken there). `file` gives the
// folder and the type.
TStr SuggestedFileName(const TSModul& module, const IFileName& file);
// Whether a name is a library starting point's.
bool IsStartingPointName(const TStr& name);

// Whether an Audio In or Audio Out module is among the modules (or in their
// trees): those are refused by Cut, Copy, Delete and Save As (message 20029).
bool HoldsAudioPort(const TSModul& module);

// Whether the application's clipboard file is there to paste: a file of the
// user's (one planted by someone else in a shared folder is not taken).
bool CanPasteModules(TSModul& any);
// Writes the modules (of `any`'s ensemble) into the clipboard file; false
// after the message when it cannot be written.
bool CopyModules(TSModul& any, const std::vector<TSModul*>& modules);
// Pastes the clipboard file's modules into `target` (TSModul::PasteChildrenFromFile)
// with processing stopped, and lets the engine take them; `place` positions
// them first. Answers the new modules, none when nothing was pasted.
std::vector<TSModul*> PasteModules(TSModul& target, int undoKind, const std::function<void(TSModul& group)>& place);
// Lets the engine take modules just added under root. When memory does not
// suffice, the engine keeps its lists without them and they go again: the
// edit is dropped whole, and the user told once. Answers whether they stay.
bool RebuildTakingNew(TSModul& root, std::span<TSModul* const> added);
// Moves one point of the pasted group's children (their structure, panel or
// ensemble-panel position; with controlsOnly only the panel controls') so
// that their top-left corner lands at `at`, their layout kept.
void PlaceGroup(TSModul& group, TPoint TSModul::*point, TPoint at, bool controlsOnly);

} // namespace qv

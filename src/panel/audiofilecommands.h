// The sound-file commands of the tape decks and sample modules: "Load
// Audio...", "Reload Audio", "Export Audio..." and "Overwrite Audio" (and
// for sample modules "AKAI Import" in the context menus), in the
// Edit menu of the structure and panel windows (for the one selected module)
// and in the context menus of module boxes and panel controls (for theirs).
// UI thread.
#pragma once

namespace qv {

class TSModul;

enum class TAudioFileCommand { Load, Reload, Export, Overwrite, AkaiImport };

// Whether the module holds sound files: a tape deck or a sample player.
bool IsAudioFileModule(const TSModul& module);

// The command of an Edit-menu id (1501 to 1504) or a context-menu id (4001
// to 4004, 4200); false for other ids.
bool EditMenuAudioCommand(int id, TAudioFileCommand& command);
bool ContextMenuAudioCommand(int id, TAudioFileCommand& command);

// Whether the command applies to the module (null: none selected): loading
// to every tape deck and sample module, reloading when it has a file to
// reload, exporting and overwriting to a tape deck that can write its file,
// the CD import to a sample map module.
bool IsAudioFileCommandEnabled(const TSModul* module, TAudioFileCommand command);

// A command handler's answer: kind 1 whether it is enabled, kind 2 never
// checked, kind 0 runs it when enabled (loading first announces the undo
// step the load records). Answers 1, handled.
int DoAudioFileCommand(TSModul* module, TAudioFileCommand command, int kind, int& result);

} // namespace qv

/*
 * Turns menu ids into sound-file commands, decides whether a module accepts a command, and runs
 * it. DoAudioFileCommand checks IsAudioFileCommandEnabled on every call, so Run is reached only
 * with a module that accepts the command.
 */
#include "panel/audiofilecommands.h"

#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"

namespace qv {

namespace {

constexpr int kUndoLoadAudio = 4;
// Counts the commands with consecutive menu ids; AkaiImport comes after them in the enum and has
// an id of its own.
constexpr int kCommandCount = 4;
constexpr int kAkaiImportId = 4200;


// Relies on the enum having the order of the menu ids: with first 1501, id 1503 gives 2, Export.
// For an id outside the range the command is left untouched.
bool CommandFrom(int first, int id, TAudioFileCommand& command)
{
    if (id < first || id >= first + kCommandCount)
        return false;
    command = TAudioFileCommand(id - first);
    return true;
}

// Both load into the module: the undo step is recorded once something loads.
void AnnounceLoad(TSModul& module)
{
    // Must come before the load, which is what completes the pending step. A module without an
    // ensemble loads with no undo step.
    if (auto* ensemble = EnsembleOf(&module))
        ensemble->Undo().SetPendingUndo(kUndoLoadAudio, &module, 0);
}

void Run(TSModul& module, TAudioFileCommand command)
{
    switch (command) {
    case TAudioFileCommand::Load:
        AnnounceLoad(module);
        module.OpenAudioFile();
        break;
    case TAudioFileCommand::AkaiImport:
        AnnounceLoad(module);
        module.ImportAkaiProgram();
        break;
    case TAudioFileCommand::Reload: module.ReloadAudio(); break;
    case TAudioFileCommand::Export: module.SaveAudioFile(); break;
    case TAudioFileCommand::Overwrite: module.OverwriteAudio(); break;
    }
}

} // namespace

bool IsAudioFileModule(const TSModul& module)
{
    return module.IsTapedeck() ||
           module.IsInGroup(types::kSampleMapTypes);
}

bool EditMenuAudioCommand(int id, TAudioFileCommand& command) { return CommandFrom(1501, id, command); }
bool ContextMenuAudioCommand(int id, TAudioFileCommand& command)
{
    if (id == kAkaiImportId) {
        command = TAudioFileCommand::AkaiImport;
        return true;
    }
    return CommandFrom(4001, id, command);
}

bool IsAudioFileCommandEnabled(const TSModul* module, TAudioFileCommand command)
{
    if (!module || !IsAudioFileModule(*module))
        return false;
    switch (command) {
    case TAudioFileCommand::Load: return true;
    case TAudioFileCommand::Reload: return module->CanReloadAudio();
    case TAudioFileCommand::Export:
    case TAudioFileCommand::Overwrite: return module->IsTapedeck() && module->CanOverwriteAudio();
    case TAudioFileCommand::AkaiImport: return module->CanImportAkaiProgram();
    }
    return false;
}

int DoAudioFileCommand(TSModul* module, TAudioFileCommand command, int kind, int& result)
{
    const bool enabled = IsAudioFileCommandEnabled(module, command);
    // Only kind 1 can give 1, so a query about a check mark gets 0.
    result = kind == 1 && enabled ? 1 : 0;
    if (kind == 0 && enabled)
        Run(*module, command);
    return 1;
}

} // namespace qv

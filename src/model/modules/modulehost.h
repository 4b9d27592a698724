// What a module node asks of its ensemble and of its instrument.
//
// The ensemble document and the instruments are built on top of the module
// tree; the tree reaches them only through these two small interfaces, so
// that nodes can be built, wired and tested before (and without) them. The
// ensemble implements IModuleEnsemble, each instrument's TInstr implements
// IModuleInstr. All calls run on the UI thread unless said.
#pragma once

#include "base/object.h"

namespace qv {

class TSModul;
class TCurveTable;
class TInstr;
class IPanelWnd;
class TOutPort;
struct TMem;
class IModuleInstr;
class IEngineSide;
class TEngineEdit;
struct TPanelPost;

// What becomes of a change the UI thread hands to PostPanelChange: the
// asking thread owns the engine and the change was made there at once, or it
// went into the queue, or it was dropped (the queue full). A sender cannot
// ignore a drop: it keeps or undoes the change.
enum class [[nodiscard]] TPanelPosting { kApplyHere, kPosted, kDropped };

class IModuleEnsemble : public virtual IBase {
public:
    virtual TSModul* GetTopModule() = 0;

    // Serial numbers of new modules; suspended while an undo snapshot is read.
    virtual int NextModuleId() = 0;
    virtual bool IsUndoSuspended() = 0;
    // Records an undo step of the given kind before an edit.
    virtual void EditDone(int kind) = 0;
    // Records the undo step a command announced (when not recorded yet).
    virtual void CommitPendingUndo() = 0;

    // A new instrument object for an instrument module (owned by the module,
    // released through DeleteInstrLater).
    virtual IModuleInstr* NewInstr(TSModul* module) = 0;
    // Deferred deletion: the audio thread may still use these; they are freed
    // after the next rebuild has taken them out of the engine.
    virtual void DeleteMemLater(TMem* block, TCurveTable* curves) = 0;
    virtual void DeleteInstrLater(IModuleInstr* instr) = 0;
    // A module taken out of the tree whose block waits in the deferred list
    // (DeleteMemLater): it is deleted with its block, since the audio thread
    // reaches the module and what it owns (delay and record buffers, the
    // tape's disk side, the table, the sample map) through the block until
    // then. Any other module is deleted at once. A block, instrument or
    // module that memory for its link did not suffice for is kept for good.
    virtual void DeleteModuleLater(TSModul* module) = 0;
    // Processing control: while stopped the engine is not running.
    virtual bool IsAudioStopped() = 0;
    // A block with new voice data for the module, installed by the audio
    // thread at the next rebuild. False, with the block freed, when the
    // exchange could not be queued.
    virtual bool QueueMemExchange(TMem* fresh, TSModul* module) = 0;

    // The two outputs a soloed module plays through (B may be null).
    virtual void SetSoloOutputs(TOutPort* a, TOutPort* b) = 0;

    // The one pending rebuild root (none: null).
    virtual TSModul* GetRebuildRoot() = 0;
    virtual void SetRebuildRoot(TSModul* module) = 0;

    // The application's properties window.
    virtual void CloseProperties(TSModul* module) = 0;
    virtual void UpdateProperties(TSModul* module) = 0;

    // The audio port.
    virtual int AudioInChannelCount() = 0;
    virtual int AudioOutChannelCount() = 0;
    virtual void SetInputChannelUsed(int channel, bool used) = 0;
    virtual void SetOutputChannelUnused(int channel) = 0;
    virtual void DetachModule(TSModul* module) = 0;
    virtual void UpdateModule(TSModul* module) = 0;
    virtual void RebuildLists() = 0;
    // What the rebuild passes ask of the engine (model/modules/engineside.h); null
    // without one.
    virtual IEngineSide* GetEngineSide() { return nullptr; }
    // A change of engine state from a panel control (model/ensemble/panelqueue.h):
    // posted for the audio thread while processing runs, else made here at
    // once (any thread; the audio thread makes its own). Senders go through
    // ApplyOnOwner or the owner interface (model/ensemble/owner.h).
    virtual TPanelPosting PostPanelChange(const TPanelPost& post);
    // The same for a change that must reach the blocks: one the queue refuses
    // is kept and posted again at the UI thread's next tick, in order
    // (model/ensemble/keptchanges.h). Senders go through SendOnOwner.
    virtual void SendPanelChange(const TPanelPost& post);
    // [ui] Returns once the audio thread has applied every panel change
    // posted so far (at once while no block can run), so that voice data a
    // change may name can be freed or made anew in place. Waits a few block
    // periods at most: false when the changes were not applied in time, and
    // then the ensemble rebuilds again once they are.
    virtual bool AwaitPanelChanges() { return true; }
};

class IModuleInstr : public virtual IBase {
public:
    // The instrument the engine blocks of its modules point at.
    virtual TInstr* EngineInstr() = 0;
    virtual int GetVoices() = 0;
    virtual void SetVoices(int voices, int maxUnison, int minUnison) = 0;
    // The next identification number of a control module (then counts up).
    virtual int TakeControlNumber() = 0;
    virtual bool IsStructureLocked() = 0;
    virtual int GetLastNoteVoice() = 0;
    virtual void SetEnsemblePanel(IPanelWnd* panel) = 0;
    // The module is going away: forget every link back to it.
    virtual void ForgetModule() = 0;

    // MIDI source lists of the instrument's control modules, changed through
    // the rebuild's edit or in place (kInPlace).
    virtual void RemoveSourceBlock(TEngineEdit* edit, TMem* block) = 0;
    virtual void AddControllerSource(TEngineEdit* edit, TMem* block, int routineId) = 0;
    virtual void AddPolyATSource(TEngineEdit* edit, TMem* block, int routineId) = 0;
    virtual void AddNoteOnSource(TEngineEdit* edit, TMem* block, int routineId) = 0;
    virtual void AddNoteOffSource(TEngineEdit* edit, TMem* block, int routineId) = 0;
    // The list of MIDI-in modules that snapshots and controller dumps reach.
    virtual void AddMidiInModule(TEngineEdit* edit, TMem* block) = 0;
    virtual void RemoveMidiInModule(TEngineEdit* edit, TMem* block) = 0;
};

} // namespace qv

// What the rebuild passes of the module tree ask of the engine and its audio port.
//
// Wires live in the model; the engine reads none of them. A rebuild of the
// engine lists turns them into what kernels and handlers read: every audio
// input becomes a signal pointer into its source's value slots, every event
// input an entry (handler, block) in its source's fan-out (binding.cpp). Before
// that, voice spreaders are put where a mono signal meets poly inputs
// (spreader.cpp), and the activity pass decides which modules take part at all:
// only what can reach a sink (an Audio Out, a display, a MIDI output ...) is
// computed (activity.cpp).
//
// Threads. Every pass here allocates or frees (voice data, fan-out arrays,
// inserted spreaders), and the engine heap locks, so none of them runs on the
// audio thread. They run on the UI thread: in place while processing is
// stopped (the audio port passes kInPlace), and beside the running engine
// while blocks run, recording into the edit the audio port passes them
// (engineedit.h), which the audio thread installs at a block boundary with
// the lists of the same rebuild. Each pass hands the edit on to every step it
// calls. A rebuild is, in this order:
//   TSModul::RunRebuildPasses (UI thread): spreaders, the input checks, the
//   activity pass, fresh voice data and fan-outs for modules that come back,
//   the instruments' MIDI lists (the receive lists, the nested instruments a
//   recall reaches) and the list membership, so the lists published with the
//   rebuild already leave out the modules that go;
//   TSModul::ApplyMemoryExchanges on the rebuild root (UI thread): swaps
//   prepared voice data in (beside the engine: lists the swap for the
//   installation), and cuts deleted and leaving blocks out of every fan-out
//   and input, allocating and freeing nothing the audio thread reads;
//   TSModul::FinishMemoryExchanges (UI thread): frees the voice data of the
//   modules that left (beside the engine: once the edit is installed), binds
//   every changed input, re-sends the stored values (beside the engine: the
//   audio thread sends them when it installs the edit);
//   TSModul::RemoveUnusedSpreaders (UI thread, after the installation).
// The thread that runs the engine marks itself (TAudioThreadMark) and the
// passes refuse to run there (RefusedOnAudioThread), so a wrong call shows up
// as an assertion report instead of a lock or a free on the audio thread.
//
// The ensemble implements IEngineSide and forwards the port slots to its audio
// driver; the tree reaches it through IModuleEnsemble::GetEngineSide. Without
// one (a tree built in a test, an ensemble without a driver) the passes bind
// nothing that needs the engine.
#pragma once

#include "model/modules/enginelists.h"
#include "model/modules/mem.h"

#include <functional>

namespace qv {

class TSModul;
class TOutPort;

// One queued voice-data exchange (a voice change made while audio runs).
class IMemExchange {
public:
    virtual TSModul* Module() = 0;
    virtual bool IsDone() = 0;
    // The voice data the exchange installs.
    virtual TMem* Fresh() = 0;
    // Installs the prepared voice data in the module's block; swaps only.
    // Audio thread at a block boundary; never allocates, frees or locks.
    virtual void Exchange() = 0;
    virtual void MarkDone() = 0;

protected:
    ~IMemExchange() = default;
};

class IEngineSide : public IEngineLists {
public:
    // ---- the engine's selectors ----
    // The handler of an event-handler id for a block of `voices` voices (the
    // mono handler for one voice); null when the id has none.
    virtual TEventFkt GetEventFkt(int voices, int id) = 0;
    // The module's audio kernel, or null.
    virtual TAudioFkt GetAudioFkt(TSModul* module) = 0;
    // Raised while stored values are sent again, so that trigger handlers
    // ignore them; each raise is followed by one lower on the same thread,
    // whose count it is (model/modules/snapshots.h).
    virtual void RaiseRestoringValues() = 0;
    virtual void LowerRestoringValues() = 0;

    // ---- the audio port ----
    // The engine lists (IEngineLists); DetachModule and UpdateModule are
    // IModuleEnsemble's.

    // ---- the ensemble ----
    virtual float GetSampleRate() = 0;
    virtual void SetSampleRate(float hz) = 0;
    // The two outputs a soloed module plays through (both null: no solo).
    virtual TOutPort* GetSoloOutput(int which) = 0;
    // The voice-data exchanges queued by voice changes, oldest first.
    virtual int GetExchangeCount() = 0;
    virtual IMemExchange* GetExchange(int i) = 0;
    // Blocks of deleted modules waiting to be freed.
    virtual int GetDeletedBlockCount() = 0;
    // Visits, in one walk, each deleted block (null for a module without
    // one) not yet detached from the engine; those the visitor answers true
    // for count as detached from then on.
    virtual void VisitDeletedBlocks(const std::function<bool(TMem* block)>& detached) = 0;
    // Takes a block out of its instrument's MIDI source lists.
    virtual void UnregisterSourceBlock(TEngineEdit* edit, TMem* block) = 0;
    // The MIDI receive lists as the instruments now ask: the audio thread's
    // with the edit (in place without one).
    virtual void PublishChannelLists(TEngineEdit* edit) = 0;
    // Publishes the engine lists as they now stand and returns once the audio
    // thread runs them (at once while processing is stopped): from then on
    // nothing the old lists held is in use.
    virtual void InstallLists() = 0;
    // Binds a module's sound data again after its block was exchanged: delay
    // buffers, the tape, the value table or the sample map, by type.
    virtual void RebindSoundData(const TEngineEdit* edit, TSModul* module) = 0;
    // Sends the stored values of the tree to their inputs again.
    virtual void ResendValues(TEngineEdit* edit, TSModul* top) = 0;

protected:
    ~IEngineSide() = default;
};

// The engine side of a module's ensemble, or null.
IEngineSide* EngineSideOf(const TSModul* module);

// The Audio Out while a module is soloed: its channels play the solo outputs.
bool IsSoloedAudioOut(const TSModul* module);

// Marks the calling thread as the one that runs the engine for the lifetime
// of the mark (the audio port sets it around its block processing).
class TAudioThreadMark {
public:
    TAudioThreadMark();
    ~TAudioThreadMark();
    TAudioThreadMark(const TAudioThreadMark&) = delete;
    TAudioThreadMark& operator=(const TAudioThreadMark&) = delete;
};

bool IsAudioThread();

// True (after an assertion report naming the pass) when called on the audio
// thread: the rebuild passes allocate and free and must not run there.
bool RefusedOnAudioThread(const char* pass);

} // namespace qv

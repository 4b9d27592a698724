// The audio port, and the engine behind it, as the module model sees them.
//
// The ensemble owns the audio driver, which lives in the device layer
// (devices/audioinout.h says where it stands), and the engine's selectors
// live above the model. The model reaches both only through IAudioPort, the
// calls the ensemble and the module tree's rebuild passes make; the device
// layer registers a factory at start-up (SetAudioPortFactory) whose objects
// own its driver and hand out the runner of the engine twice: as its lists
// (model/modules/enginelists.h) and as its tempo and transport
// (transport.h), so that neither set of calls is repeated here. Without a registered factory the ensemble runs without a port:
// processing control, rebuilds and transport calls do nothing, and the
// rebuild passes bind nothing that needs the engine.
#pragma once

#include "model/ensemble/transport.h"
#include "model/modules/enginelists.h"
#include "model/modules/mem.h"

#include <cstdint>

namespace qv {

class TEnsemble;
class TSModul;

class IAudioPort {
public:
    virtual ~IAudioPort() = default;

    // ---- the port and processing (UI thread) ----
    virtual void OpenPort() = 0;
    virtual void ClosePort() = 0;
    // Pauses only when the ensemble is not stopped yet and the port is open,
    // then counts a stop (TEnsemble::AddAudioStop); returns once the audio
    // thread has left its block.
    virtual void StopProcessing() = 0;
    // Counts a start (TEnsemble::ReleaseAudioStop) and resumes when the
    // ensemble is no longer stopped and the port is open.
    virtual void StartProcessing() = 0;
    // Whether the audio thread runs blocks now.
    virtual bool IsProcessing() = 0;
    // Whether a block may run now on a thread of the driver (processing runs,
    // no stop holds it and the driver has a thread that runs blocks): else
    // the UI thread owns the engine. Any thread.
    virtual bool BlocksMayRun() { return IsProcessing(); }
    // Whether a thread of the driver is inside a block now: a stop would
    // wait for it to end. Any thread.
    virtual bool BlockUnderWay() { return false; }
    // How many blocks a thread of the driver has begun, counting on past
    // wrapping: a count that moves shows the blocks going on. Any thread.
    virtual uint32_t BlocksStarted() { return 0; }
    // How long one block lasts, in seconds; 0 when the driver does not say.
    // Any thread but the audio thread.
    virtual double BlockSeconds() { return 0.0; }
    // Rebuilds the engine lists from the root (bounded wait for the audio
    // thread).
    virtual int RebuildLists(TSModul* root) = 0;
    // With processing stopped: the lists of the tree under root made anew
    // from empty ones, all or nothing. True once they are installed; false,
    // when memory ran short in it, with the lists the engine ran left as
    // they were and the user told once.
    [[nodiscard]] virtual bool RebuildListsWhole(TSModul* root) = 0;
    virtual bool HasSettingsDialog() = 0;
    virtual void ShowSettingsDialog(int flag) = 0;
    virtual void MakeCurrent() = 0;
    virtual void UpdateSampleRate() = 0;
    // Takes over the engine state of the port it replaces.
    virtual void TakeOverState(IAudioPort& previous) = 0;
    virtual void ResetCpuMeasurement() = 0;

    // ---- the modules of the port (UI thread) ----
    virtual void SetAudioInModule(TSModul* module) = 0;
    virtual void SetAudioOutModule(TSModul* module) = 0;
    // A module's block is queued for deletion: the driver lets go of every
    // pointer it keeps to it (the Audio In and Audio Out records) before the
    // next rebuild frees it.
    virtual void ReleaseBlock(TMem* block) = 0;
    virtual int GetInputChannelCount() = 0;
    virtual int GetOutputChannelCount() = 0;
    // Channel numbers from 1.
    virtual void EnableInputChannel(int channel) = 0;
    virtual void DisableInputChannel(int channel) = 0;
    virtual void DisableOutputChannel(int channel) = 0;
    virtual void DetachModule(TSModul* module) = 0;
    virtual void UpdateModule(TSModul* module) = 0;
    virtual void AddStartSource(TMem* block) = 0;
    virtual void RemoveStartSource(TMem* block) = 0;
    virtual void SyncSongPositionModules() = 0;

    // ---- the engine (UI thread, the rebuild passes; the lists are Lists()) ----
    // The handler of an event-handler id for a block of `voices` voices.
    virtual TEventFkt GetEventFkt(int voices, int id) = 0;
    virtual TAudioFkt GetAudioFkt(TSModul* module) = 0;
    // Trigger handlers ignore events while stored values are sent again.
    virtual void RaiseRestoringValues() = 0;
    virtual void LowerRestoringValues() = 0;
    // Publishes the engine lists as they now stand and returns once the
    // audio thread runs them (at once while processing is stopped). Lists
    // that cannot go in now (refused for want of memory, or behind a block
    // stuck past the wait) go with the rebuild the port then owes. A port
    // that publishes and waits before the rebuild's last step keeps this.
    virtual void InstallLists() {}
    // Every UI tick: lists whose posting was refused for want of memory are
    // posted again, without waiting.
    virtual void PublishRefusedLists() {}

    // ---- the runner of the engine, for as long as the port lives ----
    virtual IEngineLists& Lists() = 0;
    virtual ITransport& Transport() = 0;
};

// Makes the port of a driver kind (0: the one named in the settings) for the
// ensemble, or null when none can be made (the factory reports why).
using TAudioPortFactory = IAudioPort* (*)(int kind, TEnsemble& ensemble);

// UI thread, at start-up; null: no port.
void SetAudioPortFactory(TAudioPortFactory factory);
IAudioPort* CreateAudioPort(int kind, TEnsemble& ensemble);

} // namespace qv

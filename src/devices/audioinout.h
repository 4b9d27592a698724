// The audio driver base: a device that clocks an engine runner.
//
// Every audio driver derives from TAudioInOut, which owns the driver's engine
// runner (devices/runner/enginerunner.h) and hands it out as Runner(). A
// driver adds the device: opening and closing its port, starting, pausing
// and stopping it (the driver hooks below), its channels, and its blocks
// read and written, which the runner asks for through IRunnerDevice. The
// driver's audio thread (a JACK or ALSA callback, a timer thread, the host
// of the plug-in, a test) calls Runner().ProcessBlock() once per device
// block; everything else here runs on the UI thread. Opening, closing,
// stopping and starting tell the runner whether blocks may run, so that its
// rebuilds know whether to install the lists themselves or wait for the
// audio thread to. A device that cannot start (memory or a thread for its
// clock ran short, or the device refused) is stopped again and the runner
// told so: the user reads one "Out of Memory !!!" or the driver's one word
// on the refusal, and no rebuild waits for blocks that never come.
//
// Which drivers there are, their names, whether each can be had, how one is
// made and which dialogs it has are the driver list's (drivers.h).
//
// Where the device layer stands. The drivers, the MIDI devices and the MIDI
// file player (this folder) sit above the model, the engine and the sound
// files: they include those and link their libraries. The runner is a room
// of this library that includes no driver. The sample modules stand beside
// them, the property pages, the application and the plug-in's engine above.
// Nothing below includes this folder: what the model needs of a device it
// declares itself (the audio port, which hands out the runner as its lists
// and its transport, the MIDI device and the MIDI file player) and gets from
// the factories this layer registers at start-up, and the sound files' decks
// send their commands through IDeckCommands (sound/deckcommands.h), which the
// runner is.
#pragma once

#include "base/notified.h"
#include "base/object.h"
#include "devices/runner/enginerunner.h"

namespace qv {

// Driver kinds (the settings value "AudioPort" holds their names).
enum TAudioKind : int {
    kAudioNone = 0,
    kAudioDornBoard = 1,
    kAudioAudioWerk = 2,
    kAudioMultiMedia = 3,
    kAudioActiveMovie = 4,
    kAudioMacAudio = 5,
    kAudioUnnamed = 6,
    kAudioMacDTDM = 7,
    kAudioASIO = 8,
    kAudioMacMAS = 9,
    kAudioBugAudio = 10,
};

// Told when the port opens and closes (by default the ensemble's MIDI side).
class IPortListener {
public:
    virtual ~IPortListener() = default;
    virtual void PortOpened() = 0;
    virtual void PortClosed() = 0;
};

// An audio device. UI thread unless a line says otherwise.
class IAudioInOut : public virtual IBase {
public:
    // The runner this device clocks, the driver's for as long as it lives.
    virtual TEngineRunner& Runner() = 0;
    virtual int GetKind() = 0;
    virtual void SetCloseListener(IPortListener* listener) = 0;
    virtual void OpenPort() = 0;
    virtual void ClosePort() = 0;
    // Pauses the device unless the ensemble is stopped already, and counts a
    // stop; returns once no block runs.
    virtual void StopProcessing() = 0;
    // Counts a start, and resumes the device once no stop is left.
    virtual void StartProcessing() = 0;
    // Whether a block that may read the engine is under way: the runner's, or
    // one of a device whose stop waits with a bound and ran out of it.
    virtual bool BlockUnderWay() { return Runner().IsInBlock(); }
    // How far apart the device's blocks come, in seconds: the runner's
    // engine block, or a longer one of the device's own (a plug-in host's).
    // Any thread but the audio thread.
    virtual double BlockSeconds() { return Runner().BlockSeconds(); }
    virtual int GetOutputChannelCount() = 0;
    virtual int GetInputChannelCount() = 0;
    virtual void ClearBuffers() = 0;
    // The rate factor or the port's rate changed: the device's block length,
    // then the runner's rates.
    virtual void UpdateSampleRate() = 0;
    virtual void MakeCurrent() = 0;
};

class TAudioInOut : public TNotified, public virtual IAudioInOut, private IRunnerDevice {
public:
    // Also makes the new driver current. UI thread.
    TAudioInOut(IAudioHost* host, int kind, IRunnerClock& clock = SystemRunnerClock());
    ~TAudioInOut() override;
    TAudioInOut(const TAudioInOut&) = delete;
    TAudioInOut& operator=(const TAudioInOut&) = delete;

    TEngineRunner& Runner() override { return mRunner; }
    void SetCloseListener(IPortListener* listener) override { mpListener = listener; }
    void OpenPort() override;
    void ClosePort() override;
    void StopProcessing() override;
    void StartProcessing() override;
    int GetOutputChannelCount() override = 0;
    int GetInputChannelCount() override = 0;
    void ClearBuffers() override = 0;
    void UpdateSampleRate() override;
    // Called when the ensemble's rate factor changes.
    void CallUpdateSampleRate(TShared&) { UpdateSampleRate(); }
    void MakeCurrent() override;
    // The whole engine of another driver, and its close listener (both
    // stopped). UI thread.
    void TakeOverState(TAudioInOut& source);
    // The routing a driver keeps in the runner's driver-state block, restored
    // from a copy (the routing dialog's cancel).
    using TDriverState = TEngineRunner::TDriverState;
    virtual void RestoreState(const TDriverState&) {}
    IAudioHost* GetEnsemble() { return mRunner.Host(); }

protected:
    // ---- driver hooks ----
    // A start or a restart that cannot get its device running (no memory, no
    // thread for its clock) raises std::bad_alloc: the device is then stopped,
    // and processing stays stopped until the port opens again. One whose
    // device refused for another reason says why itself and calls StayStopped.
    bool ClocksTheEngine() const override { return true; }
    virtual void DriverStart() = 0;
    virtual void DriverStop() = 0;
    // After it returns the block routine is not entered until DriverRestart.
    virtual void DriverPause() = 0;
    virtual void DriverRestart() = 0;
    // Whether a paused device runs again for a moment before it stops, so
    // that it stops from running (no: its pause leaves it as its stop would).
    virtual bool RestartsToStop() const { return true; }
    // Sets the runner's block length from the device's and the rate factor.
    virtual void UpdateLatency() = 0;
    float PeakLevel(float minimum, float maximum) override = 0;
    void ClearOutputBlock() override = 0;
    void WriteOutputBlock(TChannelBuffer&) override {}
    void ReadInputBlock(TChannelBuffer&) override {}
    // The device refused to start, which the driver has said: processing
    // stays stopped until the port opens again, whoever asked for the start.
    void StayStopped();

private:
    void WriteAudioRunning(bool yes);
    bool StartDevice(void (TAudioInOut::*start)());
    void ShowStopped();
    bool mStartRefused = false; // by the device, in the start under way

    int mKind;
    IPortListener* mpListener = nullptr;
    TEngineRunner mRunner;
};

// The process-wide current driver (null: none).
IAudioInOut* GetCurrentAudioInOut();
// b takes over a's engine.
void TransferAudioEngineState(IAudioInOut* a, IAudioInOut* b);

} // namespace qv

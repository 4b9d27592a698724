// The engine runner: the published lists and their live edits, the song
// clock and transport, the decks' block work, the load meter and the block
// computation an audio driver calls.
//
// Every audio driver (devices/audioinout.h) owns one runner and calls its
// ProcessBlock once per device block on the driver's audio thread; the runner
// runs the pending rebuild, converts the input to the engine rate, computes
// the block sample by sample (control ticks, Audio In, the call sequence,
// Audio Out), converts back, measures peaks and load, clips and hands the
// block to the device. The lists are the main list of (block, kernel) pairs
// from which the per-sample call sequence (AudioLoop) is generated, and the
// control-rate, clock, tempo and meter lists of routines that run at other
// rates.
//
// Rebuild handshake. The UI thread edits the lists (AddModule, RemoveModule,
// the model's rebuild passes) in arrays the audio thread never reads; how
// they and the edit a rebuild records beside the running engine reach the
// audio thread, the hold and the waits are the live-edit room's
// (engine/live/liveedits.h), which the runner runs its rebuilds and blocks
// through. The Audio In and Audio Out blocks go with the lists. A load's
// rebuild records such an edit even with processing stopped, from empty
// lists (RebuildListsWhole), so that memory running short anywhere in it
// leaves the lists the engine holds as they were.
//
// Song clock and transport. The runner keeps the engine's musical time: a
// MIDI clock of 24 ticks per quarter note that advances sample by sample from
// the tempo (or follows an external MIDI clock through a tempo tracker), the
// song position in clocks and the transport (running or stopped). It belongs
// to the thread that owns the engine, as the instruments do: the audio thread
// while audio runs, else the UI thread. The clock list runs on every clock
// tick while the transport runs, the tempo list whenever the tempo changes,
// and the "Start" sources of the transport list are told of every start and
// stop. What the UI thread asks of it (the tool box's transport buttons, the
// tempo setting, the sync switch) goes to the engine's owner as a change
// through the ensemble's owner interface (IAudioHost::PostToOwner,
// model/ensemble/owner.h): the audio thread makes it at the start of its next
// block, in order with the panel's changes; while no block runs it is made
// at once. The requests the owner has not taken yet are the UI thread's
// (mAsked): the newest of each kind, in the order asked, all carried by one
// change, so that what was asked together lands in one block, in order.
// A request the owner refuses (its queue full behind a stuck block) is never
// waited for nor lost: it stays there, later requests join it, and all go
// again at the next request or the UI thread's next tick. Readers on
// other threads see the running state, the position and the tempo through
// atomics; the song position the SongPos audio output reads is a word of
// the owning thread, which it stores whole for a recorder started on the UI
// thread to take as its offset.
//
// Threads. Every public member of TEngineRunner says which thread may call
// it, in a tag that opens its comment or its section's heading: [ui],
// [audio], [owner] and [any] as engine/live/liveedits.h defines them (in the
// plug-in the UI thread is the host's thread that owns the plug-in's model
// at the time). A member's tag holds for those that follow it up to the next
// comment, a heading's for each member beneath it that has none of its own;
// "[ui, or the owner]" and the like name each thread that may call, and the
// comment says what makes that safe.
//
// The runner reaches its ensemble only through IAudioHost and its driver only
// through IRunnerDevice (both below): this room includes no driver. The waits
// and the performance counter go through IRunnerClock
// (engine/live/liveedits.h) so that tests need not sleep. The model reaches
// the runner as IAudioPort::Lists() and Transport(), the sound files' decks as
// IDeckCommands (sound/deckcommands.h), the windows and tests as
// IAudioInOut::Runner().
#pragma once

#include "base/object.h"
#include "base/perfcounter.h"
#include "base/str.h"
#include "devices/kernelbinding.h"
#include "engine/live/liveedits.h"
#include "model/ensemble/midiqueue.h"
#include "model/ensemble/panelqueue.h"
#include "model/ensemble/transport.h"
#include "model/modules/enginelists.h"
#include "model/modules/mem.h"
#include "sound/deckcommands.h"
#include "sound/diskstream.h"
#include "sound/resampler.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace qv {

class IFileName;
class TSModul;
class TSharedReal;
class TChannelBuffer;
class TEngineEdit;
class IMFPlayer;
class IScheduler;

// The routines a module contributes to the auxiliary lists (null: none).
struct TTickRoutines {
    TAudioFkt controlRate = nullptr;
    TAudioFkt clock = nullptr;
    TEventFkt tempo = nullptr;
    TAudioFkt meter = nullptr;
    TAudioFkt guard = nullptr;   // once per block, after its samples
};

// What InsertModule and RefreshModuleState ask the model to re-bind.
enum class TModuleRebind { DelayVoices, TapeFile, SampleVoices, Table, SampleVoiceRefs };

// What follows the song clock besides the modules: the MIDI file player and
// the record deck. Called on the thread that owns the engine.
class ISongFollower {
public:
    virtual ~ISongFollower() = default;
    // The transport started (at the song's beginning or where it stopped).
    virtual void TransportStarted(bool fromStart) = 0;
    virtual void TransportStopped() = 0;
    // The next clock processed is `clocks`.
    virtual void SongPositionSet(int clocks) = 0;
    // Audio thread, at the first frame whose song position (with its
    // fraction) reached the time the follower asked for last: does what is
    // due and answers the next time it wants (+infinity: none). Asked at
    // once when added, and at the next frame after every call above.
    virtual float PlayDue(float songPosition, int frame) = 0;
};

// What the runner needs of the ensemble it serves. The ensemble implements
// it. UI thread unless a line says otherwise.
class IAudioHost {
public:
    virtual ~IAudioHost() = default;

    // The module's type, block and the inputs of its kernel choice, as the
    // edit leaves them (kInPlace: as they stand).
    virtual TModuleFacts DescribeModule(TSModul* module, const TEngineEdit* edit) = 0;
    // The module's auxiliary-list routines.
    virtual TTickRoutines TickRoutines(TSModul* module) = 0;
    // The name the user knows the module by.
    virtual TStr ModuleName(TSModul* module) = 0;
    virtual void MarkModuleInactive(TSModul* module) = 0;
    // Re-binds delay, tape, sample or table resources of a module.
    virtual void RebindModule(const TEngineEdit* edit, TSModul* module, TModuleRebind what) = 0;

    // Processing nesting: audio runs only while the stop count is 0.
    virtual bool IsAudioStopped() = 0;
    virtual void AddAudioStop() = 0;
    virtual void ReleaseAudioStop() = 0;
    // [ui] Before a stop for a setting of the device's own: false, and the
    // user told that `notDone`, behind a block stuck past the wait of the
    // ensemble's owner (model/ensemble/owner.h), which the stop would wait
    // for as long as it sticks.
    [[nodiscard]] virtual bool MayStopProcessing(const char* notDone) = 0;

    // Engine rate / port rate, and the port's rate in Hz. Read by the audio
    // thread too (values only).
    virtual TSharedReal& RateFactor() = 0;
    virtual TSharedReal& PortSampleRate() = 0;

    // The driver's Audio In and Audio Out modules changed (null: none); the
    // ensemble keeps them too.
    virtual void OnAudioInModule(TSModul* module) = 0;
    virtual void OnAudioOutModule(TSModul* module) = 0;

    // The rebuild, all on the UI thread while no kernel runs: takes the root
    // unless another one is pending; runs the model's passes over the top
    // module (they call back AddModule, RemoveModule, UpdateModule and
    // RefreshModuleState); installs the queued memory exchanges of the root
    // and releases the queued blocks; finishes them (list membership,
    // binding; it may call InstallLists); deletes the deferred links that are
    // handled (the exchange links too when asked); removes voice spreaders no
    // longer needed.
    virtual bool TakeRebuildRoot(TSModul* root) = 0;
    // The passes change the engine through the edit given (engineedit.h), or
    // in place (kInPlace).
    virtual void RunRebuildPasses(TEngineEdit* edit) = 0;
    virtual void ApplyMemoryExchanges(TEngineEdit* edit, TSModul* root) = 0;
    virtual void FinishMemoryExchanges(TEngineEdit* edit, TSModul* root) = 0;
    virtual void DeleteHandledLinks(bool exchangesToo) = 0;
    virtual void RemoveUnusedSpreaders() = 0;

    // Audio thread, start of every block after the rebuild step: events
    // queued by other threads (MIDI devices) and the changes posted to the
    // owner (PostToOwner) are delivered now. Wait-free.
    virtual void DeliverQueuedEvents() = 0;
    // A change for the thread that owns the engine (the transport's
    // requests): queued for the start of the next block, or made here while
    // no block can run; false when the owner refused it.
    virtual bool PostToOwner(const TPanelPost& post) = 0;
    // Processing stopped: the changes still queued are made here now.
    virtual void MakePostedChanges() = 0;
    // Audio thread, every control tick: the OSC events due after `seconds`
    // more have passed. Wait-free.
    virtual void DeliverDueOscEvents(double seconds) = 0;
    // Every stop of processing empties the OSC schedule.
    virtual void ResetOscSchedule() = 0;
    // Audio thread: the load passed the maximum; the ensemble reduces voices
    // later on the UI thread. Only marks the request.
    virtual void RequestVoiceReduction() = 0;
    // A rebuild was dropped because a block did not end in time: the
    // ensemble runs it again from its rebuild timer.
    virtual void OweRebuild() = 0;
    // The application's audio indicator.
    virtual void ShowAudioRunning(bool on) = 0;
    // The thread that owns the engine: a MIDI realtime byte of the master
    // clock (0xF8, 0xFA, 0xFB, 0xFC) to the MIDI and OSC outputs.
    virtual void SendRealtime(int status) = 0;
    // The driver's channel counts changed: the Audio In and Audio Out
    // modules show them again.
    virtual void UpdateAudioPortModules() = 0;
    // The ensemble's MIDI file player (null: none): the thread that owns the
    // engine serves its requests at every block start.
    virtual IMFPlayer* MidiFilePlayer() { return nullptr; }
    // The UI thread's timers (null: none).
    virtual IScheduler* UiScheduler() { return nullptr; }
    // Audio thread: one MIDI message of the device, now (filtered as any).
    virtual void DispatchMidi(const TMidiMessage&) {}
};

// The real clock: the event's own wait and PerfCounter.
IRunnerClock& SystemRunnerClock();

// What the runner needs of the driver that clocks it. The driver implements it.
class IRunnerDevice {
public:
    // Whether a thread of the driver's runs blocks while it processes: the
    // rebuilds then wait for that thread to install them. Any thread.
    virtual bool ClocksTheEngine() const = 0;
    virtual int GetOutputChannelCount() = 0;
    virtual int GetInputChannelCount() = 0;
    // The device's output buffers go silent (the Audio Out module went). UI thread.
    virtual void ClearBuffers() = 0;
    // A level from a float minimum/maximum pair. UI thread.
    virtual float PeakLevel(float minimum, float maximum) = 0;
    // Audio thread, inside ProcessBlock: the block is silent, handed over or read.
    virtual void ClearOutputBlock() = 0;
    virtual void WriteOutputBlock(TChannelBuffer&) = 0;
    virtual void ReadInputBlock(TChannelBuffer&) = 0;

protected:
    ~IRunnerDevice() = default;
};

class TEngineRunner : public IEngineLists, public ITransport, public IDeckCommands, private ILiveDriver {
public:
    // ---- [ui] construction ----
    // The driver that owns the runner and clocks it.
    TEngineRunner(IAudioHost* host, IRunnerDevice& device, IRunnerClock& clock = SystemRunnerClock());
    ~TEngineRunner();
    TEngineRunner(const TEngineRunner&) = delete;
    TEngineRunner& operator=(const TEngineRunner&) = delete;

    // ---- [ui] engine lists and rebuild: the lists the UI thread edits ----
    void AddModule(TSModul* module) override;
    void RemoveModule(TMem* record, bool forGood) override;
    void InsertModule(TSModul* module) override;
    void DetachModule(TSModul* module);
    void UpdateModule(TSModul* module);
    void SetModuleFunctions(TSModul* module, TAudioFkt kernel) override;
    void RefreshModuleState(TSModul* module) override;
    void SetAudioInModule(TSModul* module);
    void SetAudioOutModule(TSModul* module);
    // The block is going: the Audio In or Audio Out record that is it lets go.
    void ReleaseBlock(TMem* block);
    int GetModuleCount() override { return mEdit.main.count; }
    const TMem* GetModuleRecord(int index) override { return mEdit.main.records[index]; }
    // The tool box's meters.
    int GetMeterCount() { return mEdit.meter.count; }
    const TAudioFkt* GetMeterFunctions() { return mEdit.meter.routines; }
    TMem* const* GetMeterRecords() { return mEdit.meter.records; }
    // With `wait`, 0 once the audio thread runs the lists, else non-zero:
    // processing is stopped (the caller installs), the lists were refused
    // (they go at the next tick) or a block stuck past the wait (they stay
    // posted for its next start).
    int RequestRebuild(int wait);
    void RebuildAudioLoop();
    // The UI thread's tick: lists refused for want of memory are posted now,
    // without waiting (installed here while no block can run).
    void PublishRefusedLists();
    int RebuildLists(TSModul* root);
    // Lists made anew for the tree of `root` in one edit, from empty lists,
    // while no block can run: true once they are installed; false, the
    // lists as they ran and the user told once, when memory ran short
    // anywhere in it.
    [[nodiscard]] bool RebuildListsWhole(TSModul* root);
    // Publishes the lists as they now stand and returns once the audio thread
    // runs them (at once while no block can run): from then on nothing the
    // old lists held is in use. Inside a rebuild the rebuild installs them at
    // its end. False when they do not run yet: refused for want of memory
    // (posted at the next tick), or behind a block stuck past the wait
    // (taken at its next start); what the old lists held is still in use.
    [[nodiscard]] bool InstallLists();
    // The whole engine of another driver's runner (both drivers stopped).
    void TakeOverState(TEngineRunner& source);
    // [any] A rebuild is posted and not yet taken.
    bool IsRebuildRequested() const { return mLiveEdits.IsRequested(); }
    // [ui] The lists as the UI thread edits them.
    const TEngineLists& EditLists() const { return *mEditStore; }

    // ---- [ui] kernel binding: the rebuild passes ----
    TAudioFkt GetModuleAudioFkt(TSModul* module);
    TAudioFkt GetAudioCalcFkt(TSModul* module);
    // Selectors and kernel library consulted from now on (engine stopped or
    // before modules are added).
    void SetKernelSelectors(const TKernelSelectors& selectors) { mSelectors = selectors; }
    void SetKernelLibrary(const TKernelLibrary* library) { mpLibrary = library; }

    // ---- per-block processing ----
    // [audio] Called by the driver once per device block: the pending
    // rebuild, then BlockFrames() engine frames, handed to the device.
    void ProcessBlock();
    // [audio] Just before ProcessBlock: the device's MIDI of this block, by
    // port frame in ascending order. Each message is dispatched before the
    // engine computes its frame; what an idle block does not reach is
    // dispatched at its end. The array must outlive the block.
    void SetBlockMidi(const TTimedMidi* messages, int count);
    // [any] The frame the block under way computes.
    int GetBlockPosition() { return mFrameIndex.load(std::memory_order_relaxed); }
    bool IsInBlock() const { return mLiveEdits.IsInBlock(); }
    uint32_t BlocksStarted() const { return mLiveEdits.BlocksStarted(); }
    // [any] Blocks that found the engine held by the UI thread (a rebuild
    // step that could not be kept aside) and waited for it.
    int BlocksThatWaited() const { return mLiveEdits.BlocksThatWaited(); }
    // [any] Those of them that waited a whole period and computed nothing.
    int BlocksDropped() const { return mLiveEdits.BlocksDropped(); }
    // [ui] Channels a module uses, from 1; atomics the block's channel maps read.
    void EnableInputChannel(int channel) { SetChannelFlag(mInputFlags[1], channel, 1); }
    void EnableOutputChannel(int channel) override { SetChannelFlag(mOutputFlags[1], channel, 1); }
    void DisableInputChannel(int channel) { SetChannelFlag(mInputFlags[1], channel, 0); }
    void DisableOutputChannel(int channel) { SetChannelFlag(mOutputFlags[1], channel, 0); }
    // [ui] Takes the peaks the audio thread measured since the last take.
    float GetPeakLeft() { return TakePeak(mInputPeaks, 0, true); }
    float GetPeakRight() { return TakePeak(mInputPeaks, 1, true); }
    float GetRawPeakLeft() { return TakePeak(mOutputPeaks, 0, false); }
    float GetRawPeakRight() { return TakePeak(mOutputPeaks, 1, false); }
    // [audio] The port's last output block (after level, resampling and
    // clipping), read after ProcessBlock.
    const TChannelBuffer& PortOutput() const { return *mpPortOut; }
    // [ui]
    void SetControlRate(int rate) override;
    // [ui, or the owner installing an edit] An edit that sends a System Info
    // module's values again reads it as the audio thread installs it.
    int GetControlRate() override { return mControlRate; }
    // [any]
    int SamplesPerControlTick() const { return mSamplesPerTick.load(std::memory_order_relaxed); }

    // ---- tempo, song clock and transport (runner_clock.cpp) ----
    // [ui, or the audio thread] Made at once on the audio thread, and on the
    // UI thread while no block can run; else the UI thread's go to the owner
    // (see the heading), never waiting.
    void SetTempo(float bpm) override;
    void SetExternalSync(bool on) override;
    void TransportStart() override;
    void TransportStop() override;
    void SetSongPosition(int clocks) override;
    void UpdateTempoModules() override;
    // [ui]
    void HoldRequests() override { ++mRequestsHeld; }
    void ReleaseRequests() override;
    void SendRefusedRequests() override { SendAsked(); }
    // [any]
    float GetTempo() override { return mClockState.tempo.load(std::memory_order_relaxed); }
    bool IsExternalSync() override { return mClockState.externalSync.load(std::memory_order_relaxed) != 0; }
    bool IsTransportRunning() override { return mClockState.running.load(std::memory_order_relaxed) != 0; }
    int GetTransportState() { return mClockState.stoppedAtStart.load(std::memory_order_relaxed); }
    float GetSongPosition() override { return mClockState.wholeClocks.load(std::memory_order_relaxed); }
    // [owner] The thread that delivers the MIDI clock.
    void ClockTick() override;
    void ExternalClockTick() override;
    // [ui] The owner's song position, which kernels read through the pointer.
    const float* SongPositionSignal() override { return &mClockState.songPosition; }
    void AddTransportModule(TMem* record);
    void RemoveTransportModule(TMem* record);
    // [owner] MIDI clocks per sample; the increment the tempo tracker smooths.
    float ClockIncrement() const { return mClockState.increment; }
    // [ui] At most kSongFollowers; false when full. While no block runs
    // (processing stopped or the port closed).
    static constexpr int kSongFollowers = 4;
    [[nodiscard]] bool AddSongFollower(ISongFollower* follower);
    void RemoveSongFollower(ISongFollower* follower);

    // ---- the decks (runner_decks.cpp) ----
    // [ui] The deck windows' commands. A stream changes only once the block
    // under way has ended, waited for as every wait for the blocks is
    // (base/ownerwait.h): 500 ms at most, and one budget of waiting for the
    // whole command (base/useraction.h). Behind a block that stays stuck a
    // stop is made at once (the player, the recorder's playback and the
    // recording end with the stuck block, which is the last to read or write
    // their stream) and its stream's step (a rewind, a close, a recording
    // finished) is kept and made once, at the first command or status tick
    // that finds no block under way; until then a play or a pause does
    // nothing, and a load, an arm, a playback, a new file or a rename is
    // refused with a message.
    void PlayDeckCommand(TPlayDeckCommand& command) override;
    void RecordDeckCommand(TRecordDeckCommand& command) override;
    // [ui] The recorder's settings, atomics the audio thread reads.
    void SetSyncStart(int quarters) { mDeck.syncStart = quarters; }
    void SetSyncLength(int quarters) { mDeck.syncLength = quarters; }
    void SetRecordStartTrigger(int mode) { mDeck.startMode = mode; }
    void SetRecordStopTrigger(int mode) { mDeck.stopMode = mode; }
    void SetPlayWithRecord(int on) { mDeck.playWithRecord = on; }
    // [any] The dispatch asks the triggers on the owner.
    int GetSyncStart() { return mDeck.syncStart; }
    int GetSyncLength() { return mDeck.syncLength; }
    int GetRecordStartTrigger() override { return mDeck.startMode; }
    int GetRecordStopTrigger() override { return mDeck.stopMode; }
    int GetPlayWithRecord() { return mDeck.playWithRecord; }
    // [owner] The thread that delivers MIDI: a note starts or stops the
    // recorder.
    void OnTriggerNoteOn() override;
    void OnTriggerNoteOff() override;
    // [ui]
    void SetPlayLoop(int on);
    // [any]
    int GetPlayLoop() { return mDeck.playbackLoop; }
    // [any] The deck streams (null without an installed stream factory),
    // made with the runner.
    IDiskStream* PlayStream() const { return mpPlayStream.get(); }
    IDiskStream* RecordStream() const { return mpRecordStream.get(); }

    // ---- processor load ----
    // [any] Atomics the audio thread counts into.
    int GetMaxCpuUsage() { return mMaxUsage.load(std::memory_order_relaxed); }
    void SetMaxCpuUsage(int percent) { mMaxUsage.store(percent < 0 ? 0 : percent, std::memory_order_relaxed); }
    bool IsOverloaded();
    float GetCpuUsage() override;
    float GetModuleCpuUsage(int index) override;
    bool IsModuleCpuMeasuring() override;
    bool IsMuted() const { return mMuted.load(std::memory_order_relaxed) != 0; }
    // [ui] The tool box's period and the rebuilds close the load period: an
    // overload found here asks for a voice reduction as the block's does.
    void CollectCpuLoad();
    void SetModuleCpuMeasuring(bool on);
    void ResetCpuMeasurement();
    void ResetCpuCounter() { mPeriodFrames.store(0, std::memory_order_relaxed); }

    // ---- what the driver asks of its runner ----
    // [ui] The driver's port is open (set once its device has started,
    // cleared before it stops): whether blocks may run at all, which the
    // installs and the transport consult.
    void SetProcessing(bool on) { mProcessing.store(on ? 1 : 0, std::memory_order_release); }
    // [any]
    bool IsProcessing() const { return mProcessing.load(std::memory_order_acquire) != 0; }
    // [any] A block may run now on the driver's thread (IAudioPort::BlocksMayRun).
    bool BlocksMayRun() { return !CanInstallHere(); }
    // [ui] The port closes: the blocks that still run are silent, and module
    // measuring comes back as it was when the port opens again.
    void MuteForClose();
    // [ui] The load period starts again, module measuring as it was asked.
    void MeasureAsAsked() { SetModuleCpuMeasuring(mModuleMeasuring.load(std::memory_order_relaxed) != 0); }
    // [ui, once processing stopped] The song clock becomes the UI thread's:
    // the transport requests still posted or refused are applied now.
    void RunTransportRequests();
    // [ui] The rate factor or the port's rate changed (the driver has set its
    // block length): control rate, song clock and resamplers follow.
    void FollowRates();
    // [any] The ensemble the runner serves, for its life.
    IAudioHost* Host() { return mpHost; }
    // [any] The driver-state block: six arrays of 64 words, the first four
    // the input and output channel flags.
    static constexpr int kStateArrays = 6;
    static constexpr int kStateWords = 64;
    using TDriverState = int32_t[kStateArrays][kStateWords];
    // [ui] The routing dialog's copy.
    void CopyState(TDriverState& out) const;
    // [ui] Sizes the port and engine buffers and renews the resamplers; the
    // driver calls it when its block length or channels change, while no
    // block runs.
    void AllocateBuffers(int frames, int inputChannels, int outputChannels, int inputCapacity, int outputCapacity);
    // [ui, or the audio thread just before its ProcessBlock] Engine frames
    // per block, which the driver sets: the UI thread while no block runs,
    // or a driver that sizes each block (the timer driver's) on its audio
    // thread. The UI thread reads it while blocks run, for how long a live
    // edit may wait: one word, and a length one block old serves as well.
    void SetBlockFrames(int frames) { Share(mBlockFrames, frames); }
    // [ui, or the audio thread]
    int BlockFrames() const { return Shared(mBlockFrames); }
    // [any] Whether the device's input and output are open, which the block
    // reads.
    void SetInputOpen(bool open) { mInputOpen.store(open, std::memory_order_relaxed); }
    void SetOutputOpen(bool open) { mOutputOpen.store(open, std::memory_order_relaxed); }
    // [any] Engine channels from 0: whether a module uses one.
    bool IsChannelUsed(bool input, int channel) const
    {
        return (input ? mInputFlags : mOutputFlags)[1][channel].load(std::memory_order_relaxed) != 0;
    }
    // [ui] Whether the driver routes the channel: the first of the two flags
    // the block maps by.
    void SetChannelActive(bool input, int channel, bool on)
    {
        (input ? mInputFlags : mOutputFlags)[0][channel].store(on ? 1 : 0, std::memory_order_relaxed);
    }
    // [ui] The last two arrays of the driver-state block, the driver's own.
    void SetDriverStateWord(int array, int word, int32_t value) { mSpareState[array - 4][word] = value; }
    // [any] The waits and the counter, for the runner's life.
    IRunnerClock& Clock() { return mClock; }
    // [any] The rate factor times the port's rate, values the UI thread sets.
    float EngineSampleRate();
    // [any but audio] One block period, for the waits for the blocks (one
    // block's length old serves as well).
    double BlockSeconds() override;
    // [ui, or the one thread that stops processing] True once no block runs
    // until ReleaseEngine (at once while no block can run); false when the
    // audio thread did not answer in time (TLiveEdits::Hold).
    [[nodiscard]] bool HoldEngine();
    void ReleaseEngine();

private:
    // Channel flags: written by the UI thread while the audio thread builds
    // its channel maps.
    using TChannelFlags = std::atomic<int32_t>[2][kStateWords];
    // The song clock: owned by the thread that owns the engine; the atomics
    // are read by other threads too.
    struct TClockState {
        std::atomic<float> tempo{120.0f};
        float samplePeriod = 1.0f / 44100.0f;
        float increment = 0.0f;        // MIDI clocks per sample
        float smoothed = 0.0f;         // the same, smoothed by the tracker
        float gain = 0.0f;             // the tracker's adaptation, at most 0.5
        std::atomic<float> wholeClocks{-1.0f};
        float fraction = 1.0f;         // 0 <= fraction < 1 between ticks
        float songPosition = 0.0f;     // whole clocks + fraction: StoreSongPosition
        float phase = 0.0f;            // expected minus received clocks
        float previousPhase = 0.0f;
        std::atomic<int> externalSync{0};
        std::atomic<int> running{0};
        std::atomic<int> stoppedAtStart{0};
    };
    // A transport request of another thread, for the owning thread.
    struct TTransportRequest {
        enum TKind : int { Start, Stop, Position, Tempo, ExternalSync, Retime, TempoModules } kind;
        static constexpr int kKinds = TempoModules + 1;
        float value;
        int clocks;
    };
    // The UI thread's requests the owner has not taken: the newest of each
    // kind, in the order asked, and what they carry.
    struct TAskedRequests {
        TTransportRequest::TKind order[TTransportRequest::kKinds];
        int count = 0;
        float tempo = 0.0f;
        int clocks = 0;
        bool sync = false;
        void Add(const TTransportRequest& request);
        // One change carries them all: the order in `value[0]`, 3 bits a kind.
        TPanelPost ToPost(TEngineRunner& runner) const;
        static TAskedRequests FromPost(const TPanelPost& post);
    };
    using TSnapshot = TLiveEdits::TSnapshot;
    // Lists and rebuilds. The thread each runs on stands first: [ui],
    // [audio] (at a block boundary, never allocating, freeing, locking or
    // waiting on the UI thread), [owner] (the audio thread while blocks run,
    // else the UI thread while none does).
    TMainList& Main() { return mEdit.main; }
    TAudioFkt KernelOf(const TModuleFacts& facts);
    TAudioFkt CalcKernelOf(const TModuleFacts& facts);
    // [ui] Whether no block can run, so the lists go in on the UI thread.
    bool CanInstallHere() override;
    void OweRebuild() override { mpHost->OweRebuild(); }
    // [ui] The model's passes, recording into the edit, or in place (kInPlace).
    void RunRebuild(TEngineEdit* edit, TSModul* root);
    // [ui] The rebuild recorded beside the running engine, installed by the
    // audio thread, or dropped whole when memory ran short; true when it
    // went in.
    [[nodiscard]] bool RebuildBeside(TSModul* root);
    // [ui] After the installation: reports, spreaders, deferred links.
    void FinishRebuild();
    void RefreshValues(TSModul* module, const TModuleFacts& facts);
    void AppendToMain(TSModul* module, const TModuleFacts& facts, TAudioFkt kernel);
    void ReportUnlisted();

    // The block.
    void ComputeBlock(const TSnapshot& live, const TPerfCounterValue& start);
    void MeasuringBlock(const TSnapshot& live, const TPerfCounterValue& start);
    void ControlTick(const TSnapshot& live, double seconds);
    static void GuardStates(const TEngineLists& lists);
    void DispatchBlockMidi(uint32_t throughPortFrame);
    void ReadAudioIn(TMem* in, int frame, bool open, const int* map, int count);
    void WriteAudioOut(TMem* out, int frame, const int* map, int count);
    void OutputStage(TMem* out, int frames, int portFrames, int channels);
    void AccountBlock(const TPerfCounterValue& start, const TPerfCounterValue& end, int frames);
    void CheckOverload();
    double Usage(uint32_t cycles, uint32_t frames);
    // Channels whose two flags are set, in order; `firstTwo` puts channels 0
    // and 1 first whatever their flags say.
    static int BuildChannelMap(int* map, const TChannelFlags& flags, int channels, bool firstTwo = false);
    static void SetChannelFlag(std::atomic<int32_t>* flags, int channel, int value);
    float TakePeak(std::atomic<float>* pairs, int side, bool scaled);
    void MeasurePeaks(std::atomic<float>* pairs, const TChannelBuffer& buffer, int frames);
    void UpdateRateFractions();
    void RenewResamplers();

    // The decks.
    void CreateDeckStreams();
    // Whether the block under way, if any, ended within the length.
    [[nodiscard]] bool WaitForBlock(std::chrono::milliseconds length);
    // The streams' steps a stop makes once no block reads them (mOwedDeckSteps).
    enum : unsigned { kRewindPlayer = 1, kClosePlayback = 2, kFinishRecording = 4 };
    void OweDeckStep(unsigned step);
    // Whether nothing is owed any more, once the owed steps were made.
    [[nodiscard]] bool MakeOwedDeckSteps(std::chrono::milliseconds length);
    void MakeDeckSteps(unsigned steps);
    // Whether a command may touch the streams; if not, says so when told to.
    bool DeckFree(bool tell);
    static IFileName& DeckPath(IFileName& scratch, const TStr& folder, const TStr& name, int type);
    bool IsPlayersFile(IFileName& name);
    bool IsPlayOpen() const;
    int RecordState() const;
    void StopPlayer();
    void LoadPlayer(TPlayDeckCommand& command);
    void PlayerStatus(TPlayDeckCommand& command);
    void StartRecording();
    void ArmRecorder(TRecordDeckCommand& command);
    void PauseRecorder();
    void StopRecorder(TRecordDeckCommand& command);
    void FinishRecorder();
    void PlayBackRecording(TRecordDeckCommand& command);
    void MeasureRecording(TRecordDeckCommand& command);
    bool ClearUntitled(IFileName& name);
    void NewRecordFile(TRecordDeckCommand& command);
    void RecorderStatus(TRecordDeckCommand& command);
    void RenameRecording(TRecordDeckCommand& command);
    bool ReadPlayDeck(int portFrames);
    bool ReadPlayback(int portFrames);
    bool DeckSyncArmed() const;
    void DeckSyncAt(int frame);
    void WriteRecordDeck(int portFrames);

    // The song clock.
    void Request(TTransportRequest::TKind kind, float value = 0.0f, int clocks = 0);
    // [ui] Posts what was asked unless a group holds it; made here while the
    // engine is the UI thread's.
    void SendAsked();
    // [owner] The change SendAsked posted.
    static void ApplyPosted(const TPanelPost& post);
    void ApplyAll(const TAskedRequests& asked);
    void Apply(const TTransportRequest& request);
    void ApplyTempo(float bpm);
    void ApplyExternalSync(bool on);
    void ApplyStart();
    void ApplyStop();
    void ApplyPosition(int clocks);
    void Retime();
    const TEngineLists& OwnedLists();
    void AdvanceClock(const TEngineLists& lists);
    void SetWholeClocks(float clocks) { mClockState.wholeClocks.store(clocks, std::memory_order_relaxed); }
    float WholeClocks() const { return mClockState.wholeClocks.load(std::memory_order_relaxed); }
    // The owner sets the position; the blocks read it in place (through
    // SongPositionSignal too), and a recorder the UI thread starts takes it
    // as its offset. One word: a position a block old is as good an offset.
    void StoreSongPosition(float position) { Share(mClockState.songPosition, position); }
    float SongPosition() const { return Shared(mClockState.songPosition); }
    void Tick(const TEngineLists& lists);
    void RunTempoList();
    void TellTransportModules(int kind);
    void TakeOverClock(TEngineRunner& source);
    void PlayDueFollowers(int frame);
    template <class F> void TellFollowers(F tell);
    void WriteAudioRunning(bool yes);

    IAudioHost* mpHost;
    IRunnerDevice& mDevice;
    IRunnerClock& mClock;
    TKernelSelectors mSelectors;
    const TKernelLibrary* mpLibrary = StartedKernelLibrary();

    // The lists the UI thread edits, and the room that carries them, with a
    // rebuild's edit, to the audio thread.
    std::unique_ptr<TEngineLists> mEditStore;
    TEngineLists& mEdit;
    TLiveEdits mLiveEdits;
    bool mDeferPublish = false;   // inside a rebuild, which installs the lists at its end
    // The edit of the rebuild in progress beside the running engine, which the
    // list changes the passes call back read the modules through; kInPlace
    // outside one.
    TEngineEdit* mpEdit = kInPlace;
    bool mFullReported = false;   // the main list refused a module since it last had room
    TStr mUnlisted;               // the module it refused, until the user is told
    std::atomic<int> mProcessing{0};

    // Block state.
    int mBlockFrames = 0;
    std::atomic<int> mFrameIndex{0};
    const TTimedMidi* mpBlockMidi = nullptr;
    int mBlockMidiCount = 0;
    int mBlockMidiNext = 0;
    std::atomic<bool> mInputOpen{false};
    std::atomic<bool> mOutputOpen{false};
    std::unique_ptr<TChannelBuffer> mpPortIn, mpPortOut, mpEngineIn, mpEngineOut;
    TResampler mInResampler, mOutResampler;
    int mInFraction[2] = {12, 12};   // numerator, denominator: engine : port
    int mOutFraction[2] = {12, 12};  // port : engine
    int mControlRate = 400;
    std::atomic<int> mSamplesPerTick{110};
    int mControlCountdown = 0;
    std::atomic<float> mInputPeaks[4] = {};
    std::atomic<float> mOutputPeaks[4] = {};
    int mInputMap[16] = {};
    int mOutputMap[16] = {};
    TChannelFlags mInputFlags;
    TChannelFlags mOutputFlags;
    int32_t mSpareState[2][kStateWords] = {};

    // Processor load.
    std::atomic<int> mMaxUsage{95};
    int32_t mFrequency = 1;
    int32_t mCalibration = 0;
    std::atomic<uint32_t> mPeriodFrames{0};
    std::atomic<uint32_t> mPeriodCycles{0};
    std::atomic<int> mModuleMeasuring{0};
    std::atomic<int> mMeasuringBeforeMute{0};
    std::atomic<int> mMuted{0};
    std::unique_ptr<std::atomic<uint32_t>[]> mCycleTable;

    TDeckFlags mDeck;
    std::unique_ptr<IDiskStream> mpPlayStream, mpRecordStream;
    unsigned mOwedDeckSteps = 0;   // UI thread: what stops left for a stuck block to end
    EPtr<IFileName> mpScratchA, mpScratchB;
    int mRecordFrom = 0;     // audio thread: the frame recording started in this block
    int mRecordUntil = -1;   // the frame it stopped in this block, -1 when it did not

    TClockState mClockState;
    ISongFollower* mpFollowers[kSongFollowers] = {};
    float mFollowerDue[kSongFollowers] = {};   // the song position each asked to be called at
    TAskedRequests mAsked;    // the UI thread's
    int mRequestsHeld = 0;    // the UI thread's: TTransportTogether groups open
};

} // namespace qv

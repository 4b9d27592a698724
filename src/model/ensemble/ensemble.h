// The ensemble: the document of the synthesizer.
//
// One TEnsemble lives from start-up to shut-down. It owns the top node of the
// module tree (an instrument), the audio driver, the MIDI device object, the
// per-channel lists of the instruments that receive MIDI, the deferred-deletion
// lists, the stored window layouts and the undo settings; every module reaches
// it through IModuleEnsemble.
//
// Threads. No lock guards the engine. Processing runs only while the stop
// count is 0; stops nest, and only the outermost stop and start pause and
// resume the driver. Threads other than the UI thread never rebuild the engine
// lists: they set the rebuild-pending flag, and a 40 ms scheduler callback on
// the UI thread performs the rebuild. The instruments' engine-side state (the
// voices, the unison settings, the stored snapshot values and the edit
// buffer) belongs to one thread at a time: the audio thread at the start of
// each block while processing runs, else the UI thread. MIDI arriving from
// the devices (the MIDI device thread, a plug-in host's threads, several at
// once) goes through a queue without locks that the owning thread empties,
// without waiting, before it dispatches anything else (DeliverQueuedEvents).
// The UI thread's changes of engine state while audio runs (panel moves,
// button presses, range changes, the window's notes and the MIDI the UI
// plays on the internal port, voices and unison edits, snapshot recalls,
// stores and Compare, the transport's requests) go through one more such
// queue, in the order the user made them (panelqueue.h), asked for through
// the owner interface (owner.h, which states what a caller is told when a
// block sticks; a setting, a source's report, a press output or a note-off
// the queue refuses waits in keptchanges.h for the next UI tick), and a block that
// leaves the tree is freed only once none of them can still name it. A recall or store the UI thread asks for walks the
// nested instruments there and posts each one's share, which the owner makes
// through the snapshot lists its rebuilds install; one asked for by a MIDI
// program change or a Snap Shot module is made whole on the audio thread,
// so that a note just after it sounds with the recalled values, and walks
// the nested instruments a rebuild installed. The dispatch reaches the
// instruments through receive lists a rebuild installs as well: the UI
// thread edits its own copy, and each rebuild publishes it with its edit
// (in place while no block can run). What the dispatch asks of the UI (MIDI
// Learn, tool-box refreshes, what a recall made there shows) is handed back
// through wait-free queues and done by the scheduler callback. A tree read
// from a file beside the open one (HoldsModule is false for its modules) is
// the UI thread's alone until it replaces the top, the blocks running on
// meanwhile: its instruments' settings are made at once, not posted, and its
// modules stay out of the engine's lists. It replaces the top all or nothing
// (SwapTop), with processing stopped: the old tree waits aside, whole, while
// the new top is settled (its voices and settings, with no rebuild of its
// own) and the new lists are made in one edit from empty ones; lists that memory did
// not suffice for are dropped and the old tree goes back on the lists the
// engine never stopped holding. Once they run, the old tree is retired with
// its windows open and taken apart by the next rebuild tick, outside the
// load, after the application showed the new top there: closing and filling
// windows is the widget toolkit's work, which no allocation failing inside
// it survives, and the load may have run short to its end. Its taking apart,
// like a refused tree's, changes nothing the playing tree shares with it: the
// driver's channels and the engine's Audio In and Out (TLeavingTree).
//
// Deletion that the audio thread could observe is never immediate: engine
// memory blocks and instruments go into deferred lists (a deleted instrument
// leaves the receive lists at once, so the next rebuild's lists no longer
// reach it; it is its own link, so deferring it needs no memory, and it is
// freed only when the lists are emptied wholesale, after a load and with the
// ensemble, since no rebuild releases it), and new voice data of
// a module waits in the exchange list until the audio-side step of a rebuild
// installs it. The UI thread frees the links once a rebuild has handled them.
//
// Every public member of TEnsemble says which thread may call it, in a tag
// that opens its comment or the heading of its section (a heading's tag
// holds for each member beneath it that has none of its own; a member's tag
// for those that follow it up to the next comment):
//   [ui]     the UI thread; in the plug-in, the host's thread that owns the
//            plug-in's model at the time (plugin/engine/engine.h), one at a
//            time;
//   [audio]  the audio thread inside a block: never allocates, frees, locks
//            or waits;
//   [owner]  the thread that owns the instruments and the engine: the audio
//            thread while processing runs, else the UI thread;
//   [any]    any thread, two at once among them: atomics, or what changes
//            only while no other thread can call (the driver, with
//            processing stopped) or never.
// "[ui, or the owner]" and the like name each thread that may call, and the
// comment says what makes that safe.
//
// This folder is the ensemble and its queues: this class (ensemble_*.cpp by
// what it does), its record in the ensemble file (ensfile_ensemble.cpp), the
// snapshot files (snapfile.h), the undo history (undo.h), the scheduler, the
// MIDI queue (midiqueue.h) and the ensemble's links to the layers above the
// model: the audio port (audioport.h), the MIDI devices (midiinout.h), the
// MIDI file player (mfplayer.h), OSC (osclink.h) and the application
// (apphost.h).
#pragma once

#include "base/geometry.h"
#include "base/list.h"
#include "base/notified.h"
#include "model/ensemble/keptchanges.h"
#include "model/ensemble/midiqueue.h"
#include "model/ensemble/owner.h"
#include "model/ensemble/panelqueue.h"
#include "model/ensemble/undo.h"
#include "model/modules/instr.h"
#include "model/modules/engineside.h"
#include "model/modules/mem.h"
#include "model/modules/modulehost.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

class IAudioPort;
class IFileName;
class IMFPlayer;
class IMidiInOut;
class IOscLink;
class IQuorvel;
class IScheduler;
class TCurveTable;
class TToolWndProperty;
class TWndProperty;

// The engine's MIDI source routines that the dispatch calls itself (the
// instruments' lists hold the others). The engine installs them at start-up;
// a null routine is not called.
struct TDispatchRoutines {
    TMidiSourceFkt programChange = nullptr;    // (block, program, 0, 0, 0)
    TMidiSourceFkt channelPressure = nullptr;  // (block, pressure, 0, 0, 0)
    TMidiSourceFkt pitchBend = nullptr;        // (block, low 7 bits, high 7 bits, 0, 0)
    TMidiSourceFkt switchController = nullptr; // (block, controller, value, 0, 0): a dumped value
};
void SetDispatchRoutines(const TDispatchRoutines& routines);

class TEnsemble : public TShared, public IModuleEnsemble, public IInstrEnsemble, public IEngineSide, public IUndoHost {
public:
    // ---- [any] sizes and periods ----
    static constexpr int kMidiChannels = 16;
    static constexpr int kChannelSlots = 32;
    static constexpr int kMaxChannelInstruments = 31;
    static constexpr int kLayouts = 9;
    static constexpr int kToolWindows = 4;
    // The docked windows' records, by window.
    enum TToolWindow : int { kToolBox = 0, kPlayerBox = 1, kRecorderBox = 2, kPropertiesWnd = 3 };
    static constexpr int kSnapshotTempos = 130;
    static constexpr int kRebuildPeriodMs = 40;
    // How long a rebuild waits for the audio thread to apply the panel
    // changes posted before it: several block periods at any usual size.
    static constexpr int kPanelWaitMs = 200;
    // Internal MIDI routing may feed itself; deliveries nest this deep at most.
    static constexpr int kMaxInternalMidiDepth = 16;

    // ---- [ui] deferred deletion: links made, marked and deleted on the UI thread ----

    // An engine memory block (and a Grain Cloud's curves) to free once a
    // rebuild has taken it out of the engine.
    class TDeleteThisLaterTMemLink : public TLink {
    public:
        // [ui] `postsBefore`: the panel changes posted until the block left the tree.
        TDeleteThisLaterTMemLink(TMem* block, TCurveTable* curves, uint64_t postsBefore);
        ~TDeleteThisLaterTMemLink() override;
        TMem* Block() const { return mpBlock; }
        // [ui] The block left the engine: marked by the rebuild in place, or
        // by the edit's retirement once the audio thread installed it.
        void MarkReleased() { mReleased.store(1, std::memory_order_release); }
        bool IsReleased() const { return mReleased.load(std::memory_order_acquire) != 0; }
        // [ui] No panel change posted before the block left may still reach
        // it, so it may be freed once released.
        bool IsPastPosts(const TPanelQueue& queue) const { return queue.Applied() >= mPostsBefore; }
        bool IsXY() const { return mIsXY != 0; }
        // [ui] The block's module, deleted before the block.
        void TakeModule(TSModul* module) { mpModule = module; }

    private:
        TMem* mpBlock;
        TCurveTable* mpCurves;
        TSModul* mpModule = nullptr;
        std::atomic<int> mReleased{0};
        uint64_t mPostsBefore;
        int mIsXY;
    };

    // New voice data for a module whose voice count changed while audio ran.
    class TExchangeTMemLink : public TLink, public IMemExchange {
    public:
        // [ui]
        TExchangeTMemLink(TMem* fresh, TSModul* module);
        ~TExchangeTMemLink() override;
        // [owner] Installs the new voice data in the module's block (whose
        // address the engine keeps); afterwards this link holds the old data.
        // Swaps pointers only. The edit's installation calls it: the audio
        // thread at a block boundary, or the UI thread while no block runs.
        void Exchange() override;
        // [ui] The rebuild that installed the exchange, or gave it up, marks it.
        void MarkDone() override { mDone.store(1, std::memory_order_release); }
        bool IsDone() override { return mDone.load(std::memory_order_acquire) != 0; }
        TSModul* Module() override { return mpModule; }
        TMem* Fresh() override { return mpFresh; }

    private:
        TMem* mpFresh;
        TSModul* mpModule;
        std::atomic<int> mDone{0};
        int mIsXY;
    };

    // ---- [ui] construction ----
    TEnsemble(IQuorvel* host, IScheduler& scheduler);
    IScheduler& Scheduler() { return mScheduler; }
    ~TEnsemble() override;
    TEnsemble(const TEnsemble&) = delete;
    TEnsemble& operator=(const TEnsemble&) = delete;

    // ---- [ui] small accessors, unless a line says otherwise ----
    // [any] The engine rate over the port rate, and the port's rate in Hz.
    // Only the UI thread sets them (Set), with processing stopped from before
    // the value to after its subscribers (the runner's tick length and rate
    // fractions follow it), and tells the subscribers there; the audio thread
    // reads the values.
    TSharedReal& RateFactor() { return mRateFactor; }
    TSharedReal& PortSampleRate() { return mPortSampleRate; }
    // [any] Replaced only on the UI thread with processing stopped
    // (SelectAudioPort), so a block may use it.
    IAudioPort* GetAudioDriver() const { return mpDriver; }
    // [any] The application the ensemble belongs to; null in tests without
    // one. The host, the MIDI devices and the MIDI file player are made with
    // the ensemble and kept for its life.
    IQuorvel* GetHost() const { return mpHost; }
    IMidiInOut* GetMidiInOut() const { return mpMidi; }
    // [any] Null when the device layer made none. The audio thread serves its
    // requests at every block start.
    IMFPlayer* GetMidiFilePlayer() const { return mpMidiFilePlayer; }
    // Loads a MIDI file and plays it from the song's start; the transport
    // runs afterwards only when it ran before.
    void PlayMidiFile(IFileName& name);
    bool IsPanelLocked() const { return mPanelLocked; }
    void SetPanelLocked(bool locked);
    // [any] The dispatch reads it on the thread that owns the instruments.
    bool IsMidiLearn() const { return mMidiLearn.load(std::memory_order_acquire) != 0; }
    // [ui]
    void SetMidiLearn(bool on) { mMidiLearn.store(on ? 1 : 0, std::memory_order_release); }
    bool IsUnchanged() const { return mUnchanged; }
    bool IsUndoEnabled() const { return mUndo.IsUndoEnabled(); }
    // Both settings are stored as they change, so that an end without
    // destroying the ensemble keeps them.
    void SetUndoEnabled(bool on);
    int GetMaxUndo() const { return mUndo.GetMaxUndo(); }
    void SetMaxUndo(int steps);
    // The undo history of structural edits (ensemble_undo.cpp) and the menu
    // texts it gives.
    TUndoHistory& Undo() { return mUndo; }
    const TStr& GetUndoText() const { return mUndoText; }
    const TStr& GetRedoText() const { return mRedoText; }
    // Five words for the sample-CD import dialog; the first is an object the
    // ensemble owns (deleted with it or when replaced).
    void GetAkaiImportSelection(IBase*& object, int words[4]) const;
    void SetAkaiImportSelection(IBase* object, const int words[4]);
    // Installs the OSC layer's link (null removes it) while processing is
    // stopped, since the audio thread calls it at every control tick.
    void SetOscLink(IOscLink* link);
    TWndProperty& MainWindowPlacement(int layout) { return *mpMainPlacement[layout]; }
    TToolWndProperty& ToolWindowState(int layout, int window) { return *mpToolStates[layout][window]; }
    void SetDefaultWindowRects(int layout);
    void SetDefaultMainWindowPlacement(int layout);

    // ---- processing control ----
    // [ui] The driver's stop and start count here (IAudioHost).
    void AddAudioStop() { mStopCount.fetch_add(1, std::memory_order_acq_rel); }
    void ReleaseAudioStop() { mStopCount.fetch_sub(1, std::memory_order_acq_rel); }
    // [any]
    bool IsAudioStopped() override { return mStopCount.load(std::memory_order_acquire) > 0; }
    // [any] Asks the UI thread to rebuild the engine lists within one
    // scheduler period.
    void SetRebuildPending(bool on) { mRebuildPending.store(on ? 1 : 0, std::memory_order_release); }
    bool IsRebuildPending() const { return mRebuildPending.load(std::memory_order_acquire) != 0; }
    // [ui]
    void StartRebuildTimer(int periodMs);

    // ---- [ui] sample rate ----
    // [ui, or the owner installing an edit] An edit that sends a System Info
    // module's values again reads it as the audio thread installs it.
    float GetSampleRate() override;
    // [ui] Sets the rate factor with processing stopped (see RateFactor).
    void SetSampleRate(float wanted) override;
    void ApplyStoredSampleRate() { SetSampleRate(float(mStoredSampleRate)); }
    int GetStoredSampleRate() const { return mStoredSampleRate; }
    void SetStoredSampleRate(int rate) { mStoredSampleRate = rate; }
    TStr SampleRateText(float factor) const;

    // ---- snapshot tempos ----
    // [owner] The top instrument's store and recall (a MIDI program change or
    // a Snap Shot module's on the audio thread).
    void StoreSnapshotTempo(int n) override;
    void RecallSnapshotTempo(int n) override;
    // [any] The copy the top instrument's file writer takes, and the
    // settings a load keeps before processing stops. Each tempo is a lone
    // word the owner stores whole: a read that meets a store sees the tempo
    // before it or after it, as a read a moment earlier or later would.
    float GetSnapshotTempo(int n) const override { return Shared(mSnapshotTempos[size_t(n)]); }
    // [ui] A file's reader, with processing stopped.
    void SetSnapshotTempo(int n, float tempo) { Share(mSnapshotTempos[size_t(n)], tempo); }

    // ---- [ui] audio port ----
    void OpenAudioPort();
    void OpenAudioPortSettings(bool flag);
    void SelectAudioPort(int kind);
    TSModul* GetAudioInModule() const { return mpAudioIn; }
    TSModul* GetAudioOutModule() const { return mpAudioOut; }
    // The driver's setters keep the modules here as well.
    void SetAudioInModule(TSModul* module) { mpAudioIn = module; }
    void SetAudioOutModule(TSModul* module) { mpAudioOut = module; }

    // ---- [ui] clearing and loading ----
    // Stops processing once (the caller starts it again) and takes the tree
    // apart; false, nothing stopped or taken apart and the user told, behind
    // a block stuck past the owner's wait.
    [[nodiscard]] bool Clear();
    // A new ensemble: after Clear, a top module made anew takes the old one's place.
    void ReplaceTop(TSModul* top);
    // Loading all or nothing, with processing stopped (TOwner::RunStopped):
    // the open top goes aside whole, `settle` makes top's settings with top
    // in place (false: they could not be made whole), and the engine lists
    // are made anew for top in one go. True once they run: the old tree is
    // then retired, windows and all, and the next rebuild tick takes it
    // apart the deferred way. False when memory ran short for either: the
    // old top is back, playing on the lists it ran, and top is the caller's
    // to discard.
    bool SwapTop(TSModul* top, const std::function<bool()>& settle);
    // [ui] For as long as it stands, a tree that plays no more goes (retired
    // by a swap, or refused by one): its modules' teardown changes none of
    // the settings the playing tree shares with it (the driver's channels,
    // the engine's Audio In and Out).
    class TLeavingTree {
    public:
        explicit TLeavingTree(TEnsemble& ensemble) : mEnsemble(ensemble) { ++mEnsemble.mLeavingTrees; }
        ~TLeavingTree() { --mEnsemble.mLeavingTrees; }
        TLeavingTree(const TLeavingTree&) = delete;
        TLeavingTree& operator=(const TLeavingTree&) = delete;

    private:
        TEnsemble& mEnsemble;
    };
    // After a swap: the host shows the new top (IQuorvel::ShowSwappedTop),
    // then the tree it replaced goes, its windows first; nothing when none
    // waits. The rebuild tick calls it, and so do the next swap and
    // TakeReplacedApart (ensfile.h). Clear and the ensemble's end take the
    // retired tree apart without the host.
    void FinishSwap();
    void TakeApartRetiredTop();
    bool RetiredTopWaits() const { return mpRetiredTop != nullptr; }
    // Whether the module is in the ensemble's tree. One read aside is not,
    // and nothing of the engine reaches it until it replaces the top. Only
    // while a tree is read aside is there any other: then its parents are
    // walked, never at other times, when a tree taken apart may hold modules
    // whose parents are gone.
    bool HoldsModule(const TSModul* module) const;
    // Set for as long as a tree is read (and, when refused, taken apart) aside.
    void SetReadingAside(bool on) { mReadingAside = on; }
    int GetNextModuleId() const { return mNextModuleId; }
    void SetNextModuleId(int id) { mNextModuleId = id; }
    // After a load's rebuild: every deferred link goes, handled or not.
    void EmptyDeferredLists();

    // ---- overload guard ----
    // [any] The runner found an overload (the audio thread after a block, or
    // the UI thread collecting the load); the UI thread's next scheduler
    // period registers the voice reduction. Wait-free.
    void RequestVoiceReduction() { mVoiceReduction.store(1, std::memory_order_release); }
    // [ui] Asks for one ReduceVoicesNow from the idle processing.
    void RegisterIdleCallback();
    // [ui] 1 when a block stuck past the owner's wait held it back: the idle
    // pass then asks again.
    int ReduceVoicesNow();

    // ---- [ui] deferred lists (the driver's rebuild) ----
    TList& ExchangeList() { return mExchangeList; }
    TList& MemDeleteList() { return mMemDeleteList; }
    TList& InstrDeleteList() { return mInstrDeleteList; }
    // Before (exchangesToo) and after a rebuild's installation: deletes the
    // exchange links that are done and the released engine-memory links.
    void DeleteHandledLinks(bool exchangesToo = true);
    // Whether a rebuild may start from the root; takes it when it is the
    // pending one. A rebuild from elsewhere waits for the pending one.
    bool TakeRebuildRoot(TSModul* root);

    // ---- [ui] MIDI: receive lists ----
    // The UI thread's lists; the dispatch reads them as the next rebuild
    // publishes them (at once while no block can run).
    void AddChannelInstrument(TInstr* instr, int channel) override;
    void RemoveChannelInstrument(TInstr* instr, int channel) override;
    int ChannelInstrumentCount(int channel) const { return mChannels.count[size_t(channel)]; }
    TInstr* ChannelInstrument(int channel, int i) const { return mChannels.instr[size_t(channel)][size_t(i)]; }

    // ---- MIDI: input ----
    // [owner] Hands the message to the instruments on its channel (see the
    // header's first lines). Answers 1 when it passed the input filter.
    // Never allocates. The origin's keys and pedals are its own (TMidiOrigin).
    int DispatchMidi(int kind, int channel, int data1, int data2, TMidiOrigin origin = TMidiOrigin::kLive);
    // [any] Queues a message for the owning thread: a MIDI device thread, a
    // plug-in host's threads, two at once among them, and the owner itself
    // (the plug-in's audio thread queues the host's parameters before its
    // block, which delivers them). False when the queue was full and dropped
    // it (a message out of range is no MIDI and dropped as such).
    bool PostMidi(int kind, int channel, int data1, int data2);
    // [any] A system-exclusive block (the bytes after 0xF0), which the MIDI
    // device thread receives: a controller dump becomes queued controller
    // values.
    void ReceiveSysEx(const uint8_t* bytes, int length);
    // [any] The MIDI device thread's input went (a server or device gone, a
    // port switch) and the key-ups of what it held on the channel can no
    // longer come: `controller` is one it left above 63, or -1 for keys it
    // left down. The instruments on the channel that the keys or the
    // controller (as their sustain or hold pedal) keep sounding are released
    // as an all-notes-off does, in order with the device's other messages.
    void PostInputLost(int channel, int controller);
    // [owner] The audio thread at the start of every block, else the UI
    // thread's scheduler callback: delivers the queued messages, device input
    // first, each queue in arrival order.
    void DeliverQueuedEvents();
    // [audio] Every control tick: the OSC events due after `seconds` more
    // have passed go through the dispatch. Wait-free.
    void DeliverDueOscEvents(double seconds);
    // [ui] Whenever processing stops: the OSC schedule is emptied.
    void ResetOscSchedule();
    // [ui] A note on the tool box's instrument (velocity 0 ends it); false
    // when it was refused. A refused note-off is kept and made at a later UI
    // tick (RouteInternal); a note-on is refused until then, so it can never
    // be ended by the older note-off.
    bool PlayNote(int key, int velocity);
    // [ui] The tool box's lamps take what the dispatch lit.
    bool TakeMidiActivity() { return mMidiActivity.exchange(0, std::memory_order_acq_rel) != 0; }
    bool TakeInstrumentActivity() { return mInstrActivity.exchange(0, std::memory_order_acq_rel) != 0; }
    // [ui] True once, after internal MIDI routing first dropped a message
    // that nested too deep; the scheduler callback tells the user.
    bool TakeMidiLoopReport() { return mMidiLoopReport.exchange(false, std::memory_order_acq_rel); }
    // [any]
    uint32_t DroppedInternalMidiCount() const { return mDroppedInternal.load(std::memory_order_relaxed); }

    // ---- [ui, or the owner] MIDI: senders ----
    // A negative port is the internal port: the message is dispatched again
    // on the owner, and posted from the UI thread while blocks run, in order
    // with the panel changes (the UI thread is that queue's one producer).
    // Any other port goes to the MIDI device and OSC, which take either
    // thread.
    void SendControlChange(int port, int channel, int controller, int value);
    void SendProgramChange(int port, int channel, int program) override;
    void SendPitchBend(int port, int channel, int low, int high);
    void SendNoteOn(int port, int channel, int key, int velocity);
    void SendNoteOff(int port, int channel, int key, int velocity);
    void SendPolyAftertouch(int port, int channel, int key, int pressure);
    void SendChannelAftertouch(int port, int channel, int pressure);
    // [owner] The song clock's realtime bytes.
    void SendRealtime(int port, int status);

    // ---- [ui] IModuleEnsemble ----
    TSModul* GetTopModule() override { return mpTop; }
    int NextModuleId() override { return mNextModuleId++; }
    bool IsUndoSuspended() override { return mUndo.IsSuspended(); }
    void EditDone(int kind) override;
    void CommitPendingUndo() override { mUndo.CommitPendingUndo(); }
    IModuleInstr* NewInstr(TSModul* module) override;
    void DeleteMemLater(TMem* block, TCurveTable* curves) override;
    void DeleteInstrLater(IModuleInstr* instr) override;
    void DeleteModuleLater(TSModul* module) override;
    bool QueueMemExchange(TMem* fresh, TSModul* module) override;
    void SetSoloOutputs(TOutPort* a, TOutPort* b) override;
    TSModul* GetRebuildRoot() override { return mpRebuildRoot; }
    void SetRebuildRoot(TSModul* module) override { mpRebuildRoot = module; }
    void CloseProperties(TSModul* module) override;
    void UpdateProperties(TSModul* module) override;
    int AudioInChannelCount() override;
    int AudioOutChannelCount() override;
    void SetInputChannelUsed(int channel, bool used) override;
    void SetOutputChannelUnused(int channel) override;
    void DetachModule(TSModul* module) override;
    void UpdateModule(TSModul* module) override;
    void RebuildLists() override;
    // [ui, or the owner with its own changes] The MIDI path's owner check
    // decides: the owner applies the change at once, the UI thread posts it
    // while blocks may run (it is the queue's one producer), and first
    // applies what it posted before when it owns the engine.
    TPanelPosting PostPanelChange(const TPanelPost& post) override;
    // [ui, or the owner with its own changes] The owner makes its own at
    // once; the UI thread's go through the kept changes (keptchanges.h).
    void SendPanelChange(const TPanelPost& post) override;
    // [any but audio] The one way to change what the blocks read (owner.h).
    TOwner& Owner() { return mOwner; }
    // [ui] One stop made and held, through the owner's bounded stop, for the
    // caller to end with its port's StartProcessing; false, nothing stopped,
    // behind a block stuck past the owner's wait.
    [[nodiscard]] bool HoldStopped();
    // [ui] The engine's rate factor, chosen by `chooser` (told of it only
    // when null), with processing stopped for the rates that follow it,
    // after an undo step of `undoKind`. Refused, and the user told, behind a
    // stuck block.
    void SetRateFactor(float factor, int undoKind, const TNotified* chooser);
    // [ui, once processing stopped] The changes still queued are made here
    // now, before the engine is the UI thread's to change directly.
    void MakePostedChanges();
    // [ui] Waits for the audio thread up to kPanelWaitMs; after one wait that
    // ran out, none until those changes went in.
    bool AwaitPanelChanges() override;

    // ---- [ui] IInstrEnsemble ----
    // [ui, or the owner] Posted as a panel change, in order with the moves
    // and notes, or made at once by the owner (and by the UI thread for an
    // instrument of a tree read aside).
    void ChangeOnOwner(TInstr* instr, const TInstrChange& change) override;
    // [ui] Voice changes that memory cut short are made again first.
    void RebuildLists(TSModul* root) override;
    void AddStartSource(TMem* block) override;
    void RemoveStartSource(TMem* block) override;
    uint32_t BaseColour(int which) override;
    void InstrumentGone(TInstr* instr) override;
    // [ui, or the audio thread] From the audio thread the refresh is asked
    // of the next UI tick.
    void RefreshControlBox() override;
    // [ui]
    void SetCompareCheck(bool on) override;
    // [audio] Queued for the next UI tick; a full queue drops the notice
    // (false), and the display shows that recall once the next one is shown.
    bool ShowOnUi(TInstr* instr, const TInstrNotice& notice) override;

    // ---- [ui] IEngineSide: the engine and the port, for the rebuild passes ----
    // [any]
    IEngineSide* GetEngineSide() override { return this; }
    // [ui]
    TEventFkt GetEventFkt(int voices, int id) override;
    TAudioFkt GetAudioFkt(TSModul* module) override;
    // [ui, or the owner as it installs an edit] Each thread raises and
    // lowers a count of its own.
    void RaiseRestoringValues() override;
    void LowerRestoringValues() override;
    // [ui]
    void InsertModule(TSModul* module) override;
    void RemoveModule(TMem* block, bool forGood) override;
    void AddModule(TSModul* module) override;
    void RefreshModuleState(TSModul* module) override;
    void SetModuleFunctions(TSModul* module, TAudioFkt kernel) override;
    void EnableOutputChannel(int channel) override;
    const float* SongPositionSignal() override;
    int GetModuleCount() override;
    const TMem* GetModuleRecord(int i) override;
    float GetModuleCpuUsage(int i) override;
    // [ui, or the owner installing an edit] An edit that sends a System Info
    // module's values again reads it as the audio thread installs it.
    int GetControlRate() override;
    // [ui] With processing stopped: the blocks read the tick length it sets.
    void SetControlRate(int hz) override;
    // [any] The runner's atomics; the driver they are read through changes
    // only with processing stopped.
    float GetSongPosition() override;
    bool IsTransportRunning() override;
    float GetCpuUsage() override;
    bool IsModuleCpuMeasuring() override;
    // [ui]
    void ResendValues(TEngineEdit* edit, TSModul* top) override;
    // ---- [ui] IEngineSide: the ensemble's part ----
    // The deferred lists the rebuild passes walk; of the links only
    // TExchangeTMemLink::Exchange runs on the owner.
    TOutPort* GetSoloOutput(int which) override { return which == 0 ? mpSoloA : mpSoloB; }
    // Oldest first.
    int GetExchangeCount() override { return mExchangeList.Count(); }
    IMemExchange* GetExchange(int i) override;
    int GetDeletedBlockCount() override { return mMemDeleteList.Count(); }
    void VisitDeletedBlocks(const std::function<bool(TMem* block)>& detached) override;
    void UnregisterSourceBlock(TEngineEdit* edit, TMem* block) override;
    void PublishChannelLists(TEngineEdit* edit) override;
    void InstallLists() override;
    void RebindSoundData(const TEngineEdit* edit, TSModul* module) override;

private:
    // A MIDI Learn step the dispatch leaves to the UI thread.
    struct TLearnRequest {
        TInstr* instr;
        TMidiMessage message;
        int previousValue;
    };
    // What a recall made on the audio thread shows on the UI.
    struct TNoticeRequest {
        TInstr* instr;
        TInstrNotice notice;
    };
    // The instruments each MIDI channel reaches, in the order they came.
    struct TChannelLists {
        std::array<int, kMidiChannels> count{};
        std::array<std::array<TInstr*, kChannelSlots>, kMidiChannels> instr{};
        bool operator==(const TChannelLists&) const = default;
    };
    // Installs a copy of the UI thread's lists with a rebuild's edit.
    class TChannelListsEdit;

    void CreateChannelLists();
    void CreateLayouts();
    void DestroyTree();
    void DeleteTopChildren(TSModul& top);
    void CloseTopWindows(TSModul& top);
    void QueueTopForDeletion(TSModul& top);
    // What a swap puts back when the new top's lists could not be made.
    struct TTopAside {
        TSModul* top;
        TSModul* rebuildRoot;
        TSModul* audioIn;
        TSModul* audioOut;
        TChannelLists channels;
    };
    TTopAside TakeTopAside(TSModul* top);
    // The swap's settling of the new top, during which no rebuild runs.
    bool Settle(const std::function<bool()>& settle);
    void PutTopBack(const TTopAside& aside);
    // The tree goes the deferred way, with what names it (Clear).
    void TakeTreeApart(TSModul& top);
    // After a swap: the old tree waits for TakeApartRetiredTop.
    void Retire(TSModul* old);
    void StopProcessing();
    void StartProcessing();
    void OnSampleRateChanged(TShared& changed);
    static int OnRebuildTimer(void* ensemble);
    static int ReduceVoices(void* ensemble);
    void ServiceUi();
    void DeliverToInstrument(TInstr* instr, int kind, int channel, int data1, int data2, TMidiOrigin origin);
    void ReleaseKeyOfMovedInstruments(int channel, int key, int velocity, TMidiOrigin origin);
    // [owner] As new receive lists go in: an instrument that left a channel
    // lets go of the pedals it no longer hears.
    void LetGoOfUnheardPedals();
    // Whether this thread owns the instruments now (see the header's first lines).
    bool OwnsEngineHere() const;
    // PostPanelChange, with the queued change's entry number in `entry`.
    TPanelPosting EnterPanelChange(const TPanelPost& post, uint64_t& entry);
    friend class TOwner;
    // UI thread: a rebuild kept modules out because the panel changes before
    // it were not applied in time, and now they are (or no block can run).
    bool TakeOwedRebuild();
    // The owning thread: a note of the window's keyboard posted while processing ran.
    static void DispatchPostedMidi(const TPanelPost& post);
    void CallSources(TInstr* instr, TInstr::TListId list, TMidiSourceFkt routine, int number, int value);
    void DispatchSystem(int n, int data1, int data2);
    // The dump whose first pair is `first` (the others follow it in the
    // device queue): every pair to one switch source before the next.
    void DeliverSysExDump(const TMidiMessage& first);
    void ReleaseLostInput(const TMidiMessage& lost);
    void ControlChange(TInstr* instr, int channel, int controller, int value, TMidiOrigin origin);
    void RequestLearn(TInstr* instr, int kind, int channel, int data1, int data2);
    void Learn(const TLearnRequest& request);
    // UI thread: forgets what the dispatch handed over (learn requests,
    // notices), before the instruments they name may be freed.
    void DropUiRequests();
    // UI thread: the dispatch follows an edit of the receive lists.
    void ChannelListsChanged();
    // False when the message was refused (the panel queue's policy; one that
    // ends a note or a pedal is kept and made at a later UI tick) or dropped
    // as part of a loop.
    bool RouteInternal(int kind, int channel, int data1, int data2);
    void SendExternal(int port, int kind, int channel, int data1, int data2, bool toOsc);
    void RequestCtrlBoxRefresh() { mCtrlBoxRefresh.store(1, std::memory_order_release); }
    bool ToolBoxShows(const TInstr* instr) const;

    // ---- IUndoHost (ensemble_undo.cpp) ----
    void WriteSnapshot(IFileName& name) override;
    bool OpenSnapshot(IFileName& name) override;
    void SetUndoText(const TStr& text) override;
    void SetRedoText(const TStr& text) override;
    void SetUnchanged(bool unchanged) override;

    // Deferred lists: engine memory, instruments, exchanges.
    TList mMemDeleteList;
    TList mInstrDeleteList;
    TList mExchangeList;
    IQuorvel* mpHost = nullptr;
    IScheduler& mScheduler;
    TSModul* mpTop = nullptr;
    TSModul* mpAudioIn = nullptr;
    TSModul* mpAudioOut = nullptr;
    IMidiInOut* mpMidi = nullptr;
    IMFPlayer* mpMidiFilePlayer = nullptr;
    std::atomic<IOscLink*> mOsc{nullptr};
    TSModul* mpRebuildRoot = nullptr;
    // The tree the last load replaced, until a tick takes it apart.
    TSModul* mpRetiredTop = nullptr;
    TOutPort* mpSoloA = nullptr;
    TOutPort* mpSoloB = nullptr;
    std::array<TWndProperty*, kLayouts> mpMainPlacement{};
    std::array<std::array<TToolWndProperty*, kToolWindows>, kLayouts> mpToolStates{};
    IBase* mpAkaiObject = nullptr;
    int mAkaiWords[4] = {};
    TChannelLists mChannels;   // the UI thread's
    // What the dispatch reads: the owner's; a rebuild's edit swaps a copy in,
    // and the old one goes with the edit.
    std::unique_ptr<TChannelLists> mpDispatched;
    TSharedReal mRateFactor;
    TSharedReal mPortSampleRate;
    bool mUnchanged = true;
    TUndoHistory mUndo{*this, false, 20};
    TStr mUndoText;
    TStr mRedoText;
    std::atomic<int> mMidiLearn{0};
    bool mPanelLocked = true;
    std::atomic<int> mRebuildPending{0};
    IAudioPort* mpDriver = nullptr;
    std::array<float, kSnapshotTempos> mSnapshotTempos{};
    int mNextModuleId = 0;
    bool mReadingAside = false;
    bool mSettlingTop = false;
    int mLeavingTrees = 0;
    TSModul* mpLastReduced = nullptr;
    int mStoredSampleRate = 33075;
    std::atomic<int> mStopCount{0};

    // MIDI state of the owning thread.
    TMidiQueue mDeviceQueue;        // any other thread -> owning thread
    TPanelQueue mPanelQueue;        // UI thread -> owning thread: panel changes and notes, in order
    TOwner mOwner{*this};
    TKeptChanges mKeptChanges{mOwner, mPanelQueue}; // the UI thread's
    // The UI thread's: a wait for the panel changes ran out, and the count
    // they reach once applied.
    bool mPanelWaitOwed = false;
    uint64_t mPanelWaitMark = 0;
    TSpscQueue<TLearnRequest, 64> mLearnQueue; // owning thread -> UI thread
    TSpscQueue<TNoticeRequest, 256> mNoticeQueue; // audio thread -> UI thread
    std::atomic<int> mMidiActivity{0};
    std::atomic<int> mInstrActivity{0};
    std::atomic<int> mCtrlBoxRefresh{0};
    std::atomic<int> mVoiceReduction{0};
    std::atomic<TInstr*> mShownInstr{nullptr}; // the tool box's, as of the last UI tick
    std::atomic<bool> mMidiLoopReport{false};
    std::atomic<uint32_t> mDroppedInternal{0};
    int mPreviousData1 = 0;
    int mPreviousData2 = 0;
    int mPreviousChannel = 0;
};

// Decodes a system-exclusive controller dump (the bytes after 0xF0) into
// its 50 (controller, value) pairs; false when the block is not one.
bool DecodeSysExDump(const uint8_t* bytes, int length, uint8_t pairs[][2]);

// The OSC layer's callback for every event that has become due (audio
// thread): hands it to the ensemble's dispatch.
void OnOSCEvent(TEnsemble* ensemble, int kind, int channel, int data1, int data2);

// The ensemble a module belongs to; null for no module, or one outside an ensemble.
TEnsemble* EnsembleOf(const TSModul* module);

} // namespace qv

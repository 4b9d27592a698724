// The live-edit room: how the lists and the edit of a rebuild reach the audio
// thread, and how what they replace comes back to be freed.
//
// The UI thread edits the engine lists (TEngineLists) in arrays the audio
// thread never reads. To install them it copies them, with a freshly
// generated call sequence (AudioLoop), into a snapshot built aside, once per
// rebuild, and posts it (Publish); the audio thread takes it with one
// exchange at the start of its next block (TakePending) and hands the old one
// back in a retire slot, which the UI thread empties and frees when it
// publishes next; none of that waits for the other thread. While
// blocks run, the model's rebuild passes do not change what the kernels read
// either: they record an edit (model/modules/engineedit.h) of copied inputs
// arrays and fan-outs, voice exchanges and handler calls, which the snapshot
// carries and the thread that takes the snapshot installs just before it
// runs the new lists (RecordBeside). The UI thread waits until the audio
// thread has taken them (at once while no block can run) and then frees what
// they replaced (the edit's Retire); an edit that ran short of memory is
// dropped instead, the lists return to what the audio thread runs, and the
// user is told once. When the audio thread does not answer in time, the UI
// thread installs the lists itself (AwaitInstalled) under the hold, when no
// block has started for a few periods or none is under way as the wait ends
// (the audio thread grants it at its next block boundary and waits for its
// end, up to one block period, after which its blocks idle until the hold
// ends). Processing is never stopped for them: a block stuck in its
// computation would keep a stop waiting as long as it lasts. Behind such a
// block an edit is taken back after kEditWaitMs and dropped like one short
// of memory, but without a message, and the driver owes the rebuild
// (OweRebuild), which is not waited for again until a block has ended;
// lists without an edit stay posted, and the block's thread takes them when
// it starts its next block (AwaitInstalled answers false: what they replace
// may still be in use). These waits, for the lists to be taken and for the
// hold, draw on the user's step's budget of waiting as every wait for the
// blocks does (base/ownerwait.h, base/useraction.h): one that finds it spent
// gives up at once, as if the audio thread had not answered. Lists posted
// without a wait (Request) go in the same way, without the UI thread
// waiting. Lists whose posting was refused for want of memory stay marked
// changed and refused, and go at the UI thread's next tick
// (PublishRefused).
//
// Threads. Every function below is tagged with the thread that calls it:
//   [ui]     the UI thread;
//   [audio]  the audio thread at a block boundary: never allocates, frees
//            or locks, and waits for the UI thread only in PassHold, for at
//            most one block period;
//   [owner]  the thread that owns the engine: the audio thread while blocks
//            run, else the UI thread while none does;
//   [any]    any thread; reads atomics only.
// What passes between the threads goes through atomics; the hold's two sides
// order themselves through sequentially consistent operations on the hold
// and the in-block flag.
#pragma once

#include "base/perfcounter.h"
#include "base/wakeevent.h"
#include "engine/live/lists.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

class AudioLoop;
class TEngineEdit;

// The waits of the handshake and the performance counter, so that tests need
// not sleep.
class IRunnerClock {
public:
    virtual ~IRunnerClock() = default;
    // [ui] Waits up to the milliseconds for the audio thread to post the
    // event; true when it did.
    virtual bool AwaitAudio(TWakeEvent& answered, int milliseconds) = 0;
    // [any] Never blocks.
    virtual void ReadCounter(TPerfCounterValue& value) = 0;
    virtual int32_t CounterFrequency() = 0;
};

// What the room asks of the driver whose thread runs the blocks.
class ILiveDriver {
public:
    // [ui] No block can run now (processing stopped, the engine stopped by
    // the model, or no thread of the driver runs blocks): lists go in here.
    virtual bool CanInstallHere() = 0;
    // [ui] One block period, in seconds.
    virtual double BlockSeconds() = 0;
    // [ui] A rebuild was dropped because a block did not end in time: it is
    // to run again later.
    virtual void OweRebuild() = 0;

protected:
    ~ILiveDriver() = default;
};

class TLiveEdits {
public:
    // What the audio thread runs: a copy of the lists and their call sequence.
    struct TSnapshot {
        TEngineLists lists;
        std::unique_ptr<AudioLoop> loop;
        TEngineEdit* edit = nullptr;   // installed with the lists, then null
        ~TSnapshot();
    };

    // [ui] `lists` are the lists the UI thread edits; they outlive the room.
    TLiveEdits(TEngineLists& lists, ILiveDriver& driver, IRunnerClock& clock);
    // [ui] Frees every snapshot; no block runs.
    ~TLiveEdits();
    TLiveEdits(const TLiveEdits&) = delete;
    TLiveEdits& operator=(const TLiveEdits&) = delete;

    // ---- publication ----
    // [ui] The lists were edited since they were last published.
    void MarkChanged() { mChanged = true; }
    bool IsChanged() const { return mChanged; }
    // [ui] Posts the lists as they stand, with the edit they carry (kInPlace:
    // none), for the next block. Lists whose call sequence cannot be made go
    // without one (the blocks then compute no module), except with an edit,
    // which is to be dropped instead. False when memory ran short (reported
    // as the engine's shortages are): nothing new is posted, and the lists
    // stay changed and refused.
    [[nodiscard]] bool Publish(TEngineEdit* edit);
    // [ui] The UI thread's tick: lists whose posting was refused are posted
    // again, asked for at the next block, without waiting. True when they
    // were posted now.
    [[nodiscard]] bool PublishRefused();
    bool IsRefused() const { return mRefused; }
    // [ui] The audio thread is to take the posted lists at its next block.
    void Request() { mRequest.store(1, std::memory_order_release); }
    // [any] Lists are asked for and not yet taken.
    bool IsRequested() const { return mRequest.load(std::memory_order_acquire) != 0; }
    // [ui] Posted lists wait to be taken.
    bool IsPending() const { return mPending.load(std::memory_order_acquire) != nullptr; }
    // [ui] While no block runs: the posted lists become the running ones.
    void InstallHere();
    // [ui] Returns once the posted lists (edit: the edit they carry) are
    // installed: by the audio thread, else here under the hold. False
    // instead when a block runs on past the wait (kEditWaitMs with an edit):
    // an edit's lists are taken back, never to be installed; lists without
    // one stay posted for the block's thread to take at its next start.
    [[nodiscard]] bool AwaitInstalled(const TEngineEdit* edit);
    // How long the UI thread waits for a block to take an edit.
    static constexpr int kEditWaitMs = 300;
    // [ui] A rebuild beside the running engine: the passes record into an
    // edit, which goes in with the lists they leave and is retired once the
    // audio thread installed it (here at once while no block can run), or
    // is dropped whole (the lists back as the audio thread runs them, the
    // user told) when memory ran short. True when it went in.
    [[nodiscard]] bool RecordBeside(const std::function<void(TEngineEdit& edit)>& passes);

    // ---- the block ----
    // [audio] A block starts, before the hold is looked at, and ends.
    void BeginBlock();
    void EndBlock() { mInBlock.store(0, std::memory_order_seq_cst); }
    // [any]
    bool IsInBlock() const { return mInBlock.load(std::memory_order_seq_cst) != 0; }
    uint32_t BlocksStarted() const { return mBlocksStarted.load(std::memory_order_acquire); }
    // [audio] Start of a block: lists asked for become the running ones, and
    // the thread fetches the routine of lists new to it anew.
    void TakePending();
    // [owner] The lists that run (null before the first are installed).
    const TSnapshot* Live() const { return mLive.load(std::memory_order_acquire); }

    // ---- the hold ----
    // How long the UI thread waits for the audio thread to answer a hold.
    static constexpr std::chrono::milliseconds kHoldAnswer{1000};

    // [ui, or the one thread that stops processing] True once no block runs
    // until Release (at once while no block can run); false when the audio
    // thread did not answer within kHoldAnswer (or what the user's step has
    // left of its budget).
    [[nodiscard]] bool Hold();
    void Release() { mHold.store(kHoldFree, std::memory_order_release); }
    // [audio] Start of a block: grants an asked hold and waits for its end,
    // up to one block period (`periodTicks` of the counter). False when the
    // block must compute nothing (it is counted as dropped).
    bool PassHold(double periodTicks);
    // [audio] After a block: a hold asked meanwhile is granted.
    void GrantAskedHold();
    // [any] Blocks that found the engine held and waited for it, and those
    // of them that waited a whole period and computed nothing.
    int BlocksThatWaited() const { return mBlocksThatWaited.load(std::memory_order_relaxed); }
    int BlocksDropped() const { return mBlocksDropped.load(std::memory_order_relaxed); }

private:
    enum : int { kHoldFree = 0, kHoldAsked = 1, kHoldGranted = 2 };
    static constexpr int kRetiredSlots = 4;

    // [owner] The edit the lists carry goes into the blocks.
    static void InstallEdit(TSnapshot& snapshot);
    // [ui] The posted lists with the edit go in: here while no block can
    // run, else as AwaitInstalled has them.
    [[nodiscard]] bool InstallEditHereOrAwait(const TEngineEdit& edit);
    // [ui] Frees the snapshots the audio thread handed back.
    void CollectRetired();
    // [ui] Grants an asked hold while no block runs.
    bool HoldGranted();

    TEngineLists& mLists;
    ILiveDriver& mDriver;
    IRunnerClock& mClock;
    std::unique_ptr<TEngineLists> mListsBefore;   // the lists before a rebuild beside the engine
    bool mChanged = false;
    bool mRefused = false;   // the last posting was refused for want of memory
    std::atomic<TSnapshot*> mLive{nullptr};
    std::atomic<TSnapshot*> mPending{nullptr};
    std::atomic<TSnapshot*> mRetired[kRetiredSlots] = {};
    std::atomic<int> mRequest{0};
    // Lists installed while no block ran: the next block's thread is to
    // fetch their routine anew (SyncInstructions) before it runs it.
    std::atomic<bool> mFetchAnew{false};
    TWakeEvent mListsTaken;       // audio thread -> UI thread
    std::atomic<int> mInBlock{0};
    std::atomic<uint32_t> mBlocksStarted{0};
    // [ui] The block count when an edit was last taken back, while no block
    // has started since: that block is stuck still and is not waited for.
    bool mStuckBlockOwed = false;
    uint32_t mStuckAtBlock = 0;
    // The hold: asked by the UI thread, granted by whichever thread sees that
    // no block runs, freed by the UI thread.
    std::atomic<int> mHold{kHoldFree};
    TWakeEvent mHoldAnswered;     // audio thread -> UI thread
    bool mHoldOverran = false;    // audio thread: a block already waited a period for this hold
    std::atomic<int> mBlocksThatWaited{0};
    std::atomic<int> mBlocksDropped{0};
};

} // namespace qv

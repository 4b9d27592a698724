// The queue of what the UI thread changes in the engine while processing runs.
//
// A panel move, a button press, an XY pad's drag, a text view's choice and a
// note from the window's keyboard change engine state (a control's position,
// an envelope's stage, a voice) that the audio thread writes at every tick.
// Written from the UI thread beside it, one write would overwrite the other:
// a released gate would stay on. So while processing runs the UI thread
// posts each change here as a routine and its arguments, and the thread that
// owns the engine (the audio thread at the start of every block, else the UI
// thread) calls the routines in the order they were posted. Posting never
// allocates; it locks only against other posting threads and a thread that
// applies changes while no block can run, never against the audio thread,
// and waits for the owner only in the one case below (a change that must
// arrive finding the queue full); the audio thread's applying never waits,
// locks or allocates.
//
// Under any load the changes are applied in the order the user made them.
// What does not fit in the full queue waits in the UI thread's own overflow
// list, in order, and goes in at the next post or the next UI tick (Flush).
// A change replaces a waiting one only when it is the last one waiting,
// names the same control, part and routine, and both are positions without
// a press or release meaning (a fader's, a knob's, an XY pad's axis): a
// button's press and its release, a pad's or a text view's press output,
// a note, never merge. A change that must arrive (a note-off, a pedal, a
// button or pad let go, an instrument setting) may take the last
// kReleaseReserve places of the overflow list, which other changes leave
// free; when even those are taken, the UI thread waits for the owner to make
// room, for kReleaseWait at most, and never longer than the user's step
// that posts it has left of its one budget of waiting (owner.h; the audio
// thread never waits). Only then,
// or when another change finds the list's free places taken, is the change
// refused: Post answers false, the count goes up, and the sender keeps the
// state it had (a move not counted, a note-off answered as not delivered),
// or keeps the change and sends it again at its next tick (an instrument's
// setting, a source's report, a press output: keptchanges.h).
//
// A change names a module, and applying it writes the module's block and its
// voice data, whether or not the module takes part in the engine. So what the
// UI thread frees or makes anew in place must wait for the changes posted
// before: a deleted block is freed only once every change posted before it
// was taken out of the engine has been applied (the ensemble marks each
// deferred block with Entered() and frees it once Applied() reached the
// mark), and a rebuild frees the voice data of a module that left the engine,
// or makes anew that of one coming back, only once every change posted so
// far has been applied (AwaitApplied, which the UI thread waits on for a few
// block periods at most; until then the module keeps what it has). Changes
// that name modules come only from the thread that owns the model (the UI
// thread; in the plug-in the host thread that holds the engine's owner lock,
// plugin/engine/engine.h), which is the thread that waits: none enters
// meanwhile. The owner never waits for the UI thread.
//
// Threads other than the audio thread reach the queue through the owner
// interface (owner.h), several at once: their side of it (posting, the
// overflow list, and applying while no block can run) takes one lock, which
// the audio thread's Drain never takes.
#pragma once

#include "model/ensemble/midiqueue.h"
#include "model/modules/modulehost.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace qv {

class TSModul;

// Applies one change on the thread that owns the engine.
using TPanelFkt = void (*)(const TPanelPost& post);

struct TPanelPost {
    TPanelFkt apply = nullptr;
    // The control changed and which part of it (an axis, an output): with
    // `apply` the key under which a newer change replaces an older one in
    // the overflow list. A null module: never replaced.
    TSModul* module = nullptr;
    int32_t part = 0;
    void* target = nullptr;   // what a routine without a module acts on
    int32_t value[2] = {};
    float number = 0.0f;
    // A position with no press or release meaning: a newer one of the same
    // control may take its place while it waits last in the overflow list.
    bool replaceable = false;
    // Ends what an earlier change began, or may not be lost: never refused
    // while the owner applies changes.
    bool mustArrive = false;
};

// [ui, or the owner with its own changes] Makes a change on the thread that
// owns the engine: posted to the ensemble's queue while blocks may run, else
// applied here at once by its own routine, as without an ensemble. Every
// sender of a panel change goes through here, so a change is made the same
// way whichever thread makes it. A refused change (kDropped) is the caller's
// to keep or to undo.
[[nodiscard]] TPanelPosting ApplyOnOwner(IModuleEnsemble* ensemble, const TPanelPost& post);
// [ui, or the owner with its own changes] ApplyOnOwner for a change its sender
// may not lose: one the queue refuses is kept and posted again at the UI
// thread's next tick, in order (keptchanges.h).
void SendOnOwner(IModuleEnsemble* ensemble, const TPanelPost& post);

class TPanelQueue {
public:
    static constexpr uint32_t kCapacity = 1024;
    static constexpr int kOverflowCapacity = 256;
    // The overflow list's places only a change that must arrive may take.
    static constexpr int kReleaseReserve = 64;
    // How long a change that must arrive waits for the owner at most (less
    // when its step has less left of its budget).
    static constexpr std::chrono::milliseconds kReleaseWait{1000};

    // [ui] Queues the change behind everything posted before; false when it
    // was refused (see above).
    bool Post(const TPanelPost& post) { return Enter(post) != 0; }
    // [any but audio] Post, answering the change's entry number (0: refused):
    // the change is applied once Applied() reaches it.
    uint64_t Enter(const TPanelPost& post);
    // [any but audio] Moves what waits in the overflow list into the queue,
    // oldest first.
    void Flush();
    // [owner] Applies every queued change in order. The consumer side passes
    // between the audio and UI threads only through the driver's stop and
    // start, as the MIDI queues' does.
    void Drain();
    // [owner, not the audio thread] Applies every change waiting, the
    // overflow list's too, then (MakeHere) the one given.
    void DrainHere();
    void MakeHere(const TPanelPost& post);
    // [owner, not the audio thread] Forgets every queued change unapplied
    // (the modules they name are going); the overflow list goes too.
    void DropAll();

    // [ui] Changes that entered the queue or the overflow list so far.
    uint64_t Entered() const { return mEntered.load(std::memory_order_acquire); }
    // [any] Changes applied (or dropped by DropAll) so far.
    uint64_t Applied() const { return mApplied.load(std::memory_order_acquire); }
    // [any] Changes refused because the overflow list had no place for them.
    uint32_t DroppedCount() const { return mDropped.load(std::memory_order_relaxed); }
    // [ui] Returns once every change that entered so far has been applied,
    // moving the overflow list in meanwhile and sleeping between looks; false
    // when the owner did not apply them within `limit`, or within what the
    // user's step under way has left of its budget of waiting.
    bool AwaitApplied(std::chrono::milliseconds limit) { return AwaitEntry(Entered(), limit); }
    // [any but audio] The same for the changes up to entry number `entry`.
    bool AwaitEntry(uint64_t entry, std::chrono::milliseconds limit);

private:
    // [any but audio, under mProducers] Whether the overflow list is empty
    // after moving what fits.
    bool MoveOverflow();
    // [any but audio, under mProducers] Whether the post takes the place of
    // the last one waiting.
    bool ReplacesLast(const TPanelPost& post) const;
    // [any but audio, under mProducers] Whether the overflow list has a
    // place the post may take, once the owner made one for a change that
    // must arrive.
    bool HasOverflowRoom(const TPanelPost& post);

    TSpscQueue<TPanelPost, kCapacity> mQueue;
    // The producers' side: only under this lock. Recursive, as a change
    // applied here may post another.
    std::recursive_mutex mProducers;
    std::array<TPanelPost, kOverflowCapacity> mOverflow{};
    int mOverflowCount = 0;
    std::atomic<uint64_t> mEntered{0};
    std::atomic<uint64_t> mApplied{0};
    std::atomic<uint32_t> mDropped{0};
};

} // namespace qv

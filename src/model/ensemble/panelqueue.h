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
// waits, locks or allocates, nor does applying.
//
// A full queue never blocks the UI: what does not fit waits in the UI
// thread's own overflow list and goes in at the next post or the next UI
// tick (Flush). In that list the newest change of a control replaces one
// still waiting for the same control and routine (a control ends where the
// user left it); notes always queue behind. Only a change that finds the
// overflow list full as well is dropped and counted.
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
// block periods at most; until then the module keeps what it has). The UI
// thread is the only one that posts, so nothing enters meanwhile; the owner
// never waits for the UI thread.
#pragma once

#include "model/ensemble/midiqueue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace qv {

class IModuleEnsemble;
class TSModul;
struct TPanelPost;
enum class TPanelPosting;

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
};

// [ui, or the owner with its own changes] Makes a change on the thread that
// owns the engine: posted to the ensemble's queue while blocks may run, else
// applied here at once by its own routine, as without an ensemble. Every
// sender of a panel change goes through here, so a change is made the same
// way whichever thread makes it.
TPanelPosting ApplyOnOwner(IModuleEnsemble* ensemble, const TPanelPost& post);

class TPanelQueue {
public:
    static constexpr uint32_t kCapacity = 1024;
    static constexpr int kOverflowCapacity = 256;

    // [ui] Queues the change behind everything posted before; false when it
    // was dropped (queue and overflow list full).
    bool Post(const TPanelPost& post);
    // [ui] Moves what waits in the overflow list into the queue, oldest first.
    void Flush();
    // [owner] Applies every queued change in order. The consumer side passes
    // between the audio and UI threads only through the driver's stop and
    // start, as the MIDI queues' does.
    void Drain();
    // [owner] Forgets every queued change unapplied (the modules they name
    // are going); the overflow list goes too.
    void DropAll();

    // [ui] Changes that entered the queue or the overflow list so far.
    uint64_t Entered() const { return mEntered; }
    // [any] Changes applied (or dropped by DropAll) so far.
    uint64_t Applied() const { return mApplied.load(std::memory_order_acquire); }
    // [any] Changes dropped because the overflow list was full as well.
    uint32_t DroppedCount() const { return mDropped.load(std::memory_order_relaxed); }
    // [ui] Returns once every change that entered so far has been applied,
    // moving the overflow list in meanwhile and sleeping between looks; false
    // when the owner did not apply them within `limit`.
    bool AwaitApplied(std::chrono::milliseconds limit);

private:
    // [ui] Whether the overflow list is empty after moving what fits.
    bool MoveOverflow();
    // [ui] A waiting change of the same control and routine, or null.
    TPanelPost* WaitingFor(const TPanelPost& post);

    TSpscQueue<TPanelPost, kCapacity> mQueue;
    // The UI thread's alone.
    std::array<TPanelPost, kOverflowCapacity> mOverflow{};
    int mOverflowCount = 0;
    uint64_t mEntered = 0;
    std::atomic<uint64_t> mApplied{0};
    std::atomic<uint32_t> mDropped{0};
};

} // namespace qv

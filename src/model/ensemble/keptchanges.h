// The changes the UI thread keeps after the owner refused them.
//
// An instrument's setting, a setting source's report, a pad's, picture's or
// text view's press output and a MIDI message the UI thread plays that ends
// a note or a pedal must reach the blocks: dropped, the panel shows one value
// and the engine keeps another, or a gate stays open. The owner
// refuses a change only when the panel queue and its overflow list are full
// behind a block that does not end (panelqueue.h). Such a change stays the
// UI thread's: it waits here, in the order made, and goes to the owner again
// at the UI thread's next tick (the ensemble's ServiceUi, right after the
// overflow list went in), oldest first, until one is refused again. It is
// not tried before the owner applied something since the last refusal, so
// that a must-arrive change does not hold the UI thread in the queue's wait
// at every tick of a stall. While anything waits here, a newer change of
// these senders waits behind it rather than overtaking it, so the owner
// makes them in the order the user made them; each is made exactly once.
//
// None of these changes is a position that a newer one may replace: each
// counts, so the list grows for as long as a stall lasts (the UI thread may
// allocate). Only when memory for one more place runs short does the UI
// thread make what waits here, then the new change, with processing stopped
// (TOwner::RunStopped, which waits kStuckBlockWait at most for a block under
// way to end, and not at all once the user's step spent its one budget of
// waiting). Only when the block stays stuck past that too is the new change
// dropped, and then the user is told, once until the list empties: what
// waits here is never dropped, and no change is lost silently.
//
// A change names a module or an instrument: when that goes, its kept changes
// go with it (Forget), and when the queue drops everything before a load
// (TPanelQueue::DropAll) so does this list (ForgetAll).
#pragma once

#include "model/ensemble/panelqueue.h"

#include <cstdint>
#include <vector>

namespace qv {

class TOwner;

class TKeptChanges {
public:
    TKeptChanges(TOwner& owner, TPanelQueue& queue) : mOwner(owner), mQueue(queue) {}

    // [ui] Hands the change to the owner behind what waits here; kept when
    // refused. True when the owner took it now.
    bool Send(const TPanelPost& post);
    // [ui] A refused change waits here.
    bool Waiting() const { return !mKept.empty(); }
    // [ui] The next tick: posts what waits, oldest first, until one is refused.
    void Resend();
    // [ui] The module or instrument a change names is going.
    void Forget(const void* named);
    void ForgetAll() { mKept.clear(); }

private:
    // No memory for another place: everything kept and the post made with
    // processing stopped (true), or the post dropped and the user told.
    bool MakeStopped(const TPanelPost& post);

    TOwner& mOwner;
    TPanelQueue& mQueue;
    std::vector<TPanelPost> mKept; // oldest first
    // The queue's applied count at the last refusal.
    uint64_t mAppliedAtRefusal = 0;
    bool mLossTold = false;
};

} // namespace qv

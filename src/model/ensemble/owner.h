// How a thread that is not the audio thread changes what the blocks read.
//
// While blocks run, the engine state they read (controls, voices, a deck's
// binding, the stored values a save copies) belongs to the audio thread,
// which takes changes from the panel queue (panelqueue.h) at the start of
// every block; while none can run, the thread that posts owns the engine
// and makes the change at once, after what waited before it. The owner
// interface is the one way to ask for a change, in three forms:
//   Post         queues the change and never waits for the owner; the answer
//                says whether it was taken. A refused change is the sender's
//                still: it keeps it and tries again at its next tick, or
//                tells the user (the panel sender's own rules, in the panel
//                queue, decide when a change is refused; the UI thread's
//                senders that may not lose one keep it in keptchanges.h).
//   PostAndAwait queues the change and waits for the owner up to the
//                caller's deadline.
//   RunStopped   stops processing and runs a routine as the engine's owner,
//                after every change queued before.
// A stuck block. A block that does not end is never waited for longer than
// the caller's deadline plus kStuckBlockWait. When the deadline passes, the
// change stays in the queue and nothing else ever makes it: the owner applies
// it at its next block start, exactly once, or a stop taken meanwhile drains
// it here in its place in the order. The interface then stops processing
// only when no block is under way, or when two blocks have begun since it
// looked (blocks run back to back, leaving no gap to find, and end), looking
// for kStuckBlockWait, or what is left of PostAndAwait's deadline when that
// is longer (a block that begins and sticks between the
// look and the stop holds a driver's stop that waits without a bound; one
// whose stop waits with a bound, the plug-in's, returns with the block under
// way, and processing is given back). A block the look found stuck is looked
// for again only for kStuckAgainWait until it has ended, and only by a caller
// that asked for no longer: one that tries again at its next tick, outside
// any step of the user's and with no deadline (an owed host change, the
// overload guard's reduction at each idle pass), is answered soon; a
// deadline's caller still looks for what its deadline has left, and a user's
// step for kStuckBlockWait within its budget, so a block just let go whose
// thread a busy machine runs late is not called stuck. Past that nothing is
// stopped and the caller is told: a
// queued change is kPending (it will be made, once), a refused one kRefused
// (it never will be), a routine to run stopped kBlockStuck (it did not run).
// The answers are [[nodiscard]]: a caller cannot drop what it was told.
// Make is for the callers of one module's change (MakeOnOwner): with a
// deadline it is PostAndAwait, for those that cannot go on without their
// change (a deck's hold before its tape changes, the copy a save reads):
// told anything but kApplied, they refuse the user's action and say so, the
// save not written, the tape not changed. Without one it only posts, and
// makes a change the queue refuses with processing stopped.
// One user action, one budget. The waits of a step the user makes (a post
// that must arrive waiting for room, the look for a block's end, the await
// of PostAndAwait and Make) draw on one budget of kUserActionWait together
// (base/useraction.h): however many changes a preset recall or a paste makes
// behind a stuck block, the window waits that long at most. Once it is
// spent, a change that must arrive is refused at once and no stop is taken
// while a block is under way; the senders that may not lose a change keep it
// and make it at the next UI tick, in order and once (keptchanges.h).
//
// One wait. A thread other than the audio thread that waits for the blocks
// (for room in the queue, a change applied, a block's end, a swap at a
// block boundary, a deck's stream let go) waits through TOwnerWait
// (base/ownerwait.h), bounded by the caller's own length and by what its
// step has left of the budget; the live-edit room, which the audio thread
// wakes, sleeps on its event to the same budgeted deadline. When the wait
// runs out:
// - a post that must arrive is refused, and its sender keeps it for its
//   next tick (above);
// - PostAndAwait and Make answer kPending or kRefused, RunStopped
//   kBlockStuck (above);
// - a swap of table cells, a sound or a lookup is taken back, never made
//   later, and its caller keeps what it had (model/tables/tablecells.h);
// - a rebuild's edit is taken back and the rebuild is owed; lists posted
//   without an edit stay posted for the block's next start, the UI thread
//   going on without them, and lists that must run before it goes on (the
//   port's InstallLists) leave a rebuild owed too; processing is never
//   stopped for lists (engine/live/liveedits.h);
// - a deck's stop is made at once and its stream's step (a rewind, a close,
//   a recording finished) is kept and made once the block has ended; a load,
//   an arm, a playback or a file change is refused and the user is told
//   (devices/runner/enginerunner.h).
//
// Its senders and their own rules, each written where the sender is: the
// panel's changes (a fader move replaces the one waiting before it,
// panelqueue.h; a setting that must arrive is kept, keptchanges.h), the MIDI
// the UI thread plays into the ensemble (TEnsemble::RouteInternal; the
// window's keyboard keeps a refused note-off and plays it again at its next
// tick), the transport's requests (the runner keeps the newest of each kind
// and sends them as one change, devices/runner/enginerunner.h), and Make's
// callers. Three ways to the blocks stay beside it, each for a reason of its
// own: the MIDI devices' input (TMidiQueue in the ensemble; a plug-in host's
// parameters come in there as controllers), which is the audio side's input
// as a sound card's samples are; the edited engine lists, which the
// live-edit room hands over whole (engine/live/liveedits.h); and the buffers
// the blocks read whole (table cells, sounds, sample-map lookups), swapped
// at a block boundary by a handshake that makes the swap then or never, as
// the caller frees what it replaced (model/tables/tablecells.h).
//
// Stops made beside it. A device's setting of its own (its driver, its ALSA
// devices, its input delay) stops processing in the driver, once
// AwaitStoppable has looked for the block's end as RunStopped does
// (IAudioHost::MayStopProcessing), and is refused like a routine behind a
// stuck block. Only the program's start and end (the start ensemble loaded
// with processing stopped, the OSC link made and cut, the tree emptied as
// the ensemble goes) and what follows a rate change, inside the stop its
// changer holds, stop without looking.
//
// Any number of threads other than the audio thread may post at once: the
// queue takes their posts one at a time (it locks; the audio thread never
// does), and a thread that owns the engine because no block can run makes
// its change under the same lock. A routine run stopped, and a stop held
// (TEnsemble::HoldStopped), change the engine directly, so one thread makes
// them: the UI thread, or in the plug-in the host call that holds its
// engine's owner lock (plugin/engine/engine.h).
#pragma once

#include "model/ensemble/panelqueue.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

namespace qv {

class TEnsemble;
class TSModul;

enum class [[nodiscard]] TPostAnswer { kTaken, kRefused };
enum class [[nodiscard]] TAwaitAnswer { kApplied, kPending, kRefused };
enum class [[nodiscard]] TStopAnswer { kRan, kBlockStuck };

class TOwner {
public:
    // How long the interface looks for a block under way to end before it
    // calls the block stuck: many block periods.
    static constexpr std::chrono::milliseconds kStuckBlockWait{500};
    // How long it looks again for the end of a block it found stuck, for a
    // caller that asks again at its next tick: a few block periods, for one
    // that was just let go.
    static constexpr std::chrono::milliseconds kStuckAgainWait{20};

    explicit TOwner(TEnsemble& ensemble) : mEnsemble(ensemble) {}

    // [any but audio] See above.
    TPostAnswer Post(const TPanelPost& post);
    TAwaitAnswer PostAndAwait(const TPanelPost& post, std::chrono::milliseconds deadline);
    template <class Routine> TStopAnswer RunStopped(Routine&& routine)
    {
        return RunStoppedWithin(std::nullopt, routine);
    }
    // [any but audio] True once a stop of processing would not wait for a
    // stuck block (see above), after the look's length at most: for a stop
    // made outside the interface, a device's setting.
    [[nodiscard]] bool AwaitStoppable(std::optional<std::chrono::milliseconds> deadline = std::nullopt);
    // [any but audio] Whether blocks come: one is under way, or one begins
    // within a few block periods (the live-edit room's judgement of an audio
    // thread that runs none, engine/live/liveedits.h). False at once while
    // no block can run. A caller that would wait for a block to make its
    // change need not when none comes (a plug-in's host that keeps it
    // resumed and calls no process): a deadline of 0 takes the engine then.
    [[nodiscard]] bool BlocksComing();
    // [any but audio] With a deadline, PostAndAwait. Without one: kPending
    // for a change queued, kApplied for one made here, else as above.
    TAwaitAnswer Make(const TPanelPost& post, std::optional<std::chrono::milliseconds> deadline);

private:
    // RunStopped whose look lasts at least what is `left` of its caller's
    // deadline.
    template <class Routine>
    TStopAnswer RunStoppedWithin(std::optional<std::chrono::milliseconds> left, Routine&& routine)
    {
        if (!TakeEngine(left))
            return TStopAnswer::kBlockStuck;
        // A routine that throws still gives the engine back: processing
        // left stopped would silence the ensemble for good.
        struct TGiveBack {
            TOwner& owner;
            ~TGiveBack() { owner.GiveEngineBack(); }
        } giveBack{*this};
        routine();
        return TStopAnswer::kRan;
    }
    // After the deadline: the engine taken with processing stopped, the
    // queue drained and a refused change made after it; the look lasts at
    // least what is `left` of the deadline.
    TAwaitAnswer Settle(const TPanelPost& post, TPanelPosting placed, std::optional<std::chrono::milliseconds> left);
    // How long a look for the block's end lasts (see above).
    static std::chrono::milliseconds LookLength(bool lookedStuck, std::optional<std::chrono::milliseconds> deadline);
    // Stops processing unless a block stays under way for the look's length.
    [[nodiscard]] bool TakeEngine(std::optional<std::chrono::milliseconds> deadline);
    void GiveEngineBack();

    TEnsemble& mEnsemble;
    // The count of blocks begun when a look last found the block under way
    // stuck, plus one; 0 once a look found the blocks going on.
    std::atomic<uint64_t> mStuckAt{0};
};

// [any but audio] The module's owner makes the change (TOwner::Make); a module
// outside an ensemble has its change made here.
TAwaitAnswer MakeOnOwner(TSModul& module, const TPanelPost& post, std::optional<std::chrono::milliseconds> deadline);

} // namespace qv

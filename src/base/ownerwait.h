// How a thread that is not the audio thread waits for the blocks.
//
// The audio thread owns what the blocks read and never waits for another
// thread. A thread that needs it to have done something (taken a change,
// passed a block boundary, ended the block under way) looks again and again,
// sleeping between looks. Every such wait goes
// through here, so every one has the same bound: the caller's own length,
// and never more than the user's step under way has left of its one budget
// of waiting (useraction.h), which a wait the owner answered leaves whole.
// A wait that ran out answers false, and its caller does what
// model/ensemble/owner.h says for a stuck block; one that refuses the user's
// action says so with TellEngineStuck.
//
// The one wait without a bound, AwaitOwnerStep, is for a step the audio
// thread has already begun and that never waits itself (a swap's store at a
// block boundary, a stream's ring read, a deck's tick, the MIDI file
// player's pass): it ends soon whatever the block does, so a block stuck
// elsewhere never holds it.
#pragma once

#include "base/message.h"
#include "base/str.h"
#include "base/useraction.h"

#include <chrono>
#include <thread>

namespace qv {

// How long a wait for the owner sleeps between looks: far below a block
// period, so it ends soon after the block that did what it waits for.
inline constexpr std::chrono::microseconds kOwnerLook{200};

// [any but audio] One wait for the owner, of at most its length (less when
// the step under way has less left of its budget).
class TOwnerWait {
public:
    explicit TOwnerWait(std::chrono::steady_clock::duration length) : mBudgeted(length) {}

    // True once `arrived` answers true; false when it still answers false as
    // the wait ends. It may be asked again for another condition within what
    // is left of the same wait.
    template <class Arrived> bool For(Arrived&& arrived)
    {
        while (!arrived()) {
            if (mBudgeted.Over()) {
                mBudgeted.Answered(false);
                return false;
            }
            std::this_thread::sleep_for(kOwnerLook);
        }
        mBudgeted.Answered(true);
        return true;
    }

private:
    TBudgetedWait mBudgeted;
};

// [any but audio] TOwnerWait(length).For(arrived).
template <class Arrived> bool AwaitOwner(std::chrono::steady_clock::duration length, Arrived&& arrived)
{
    return TOwnerWait(length).For(arrived);
}

// [any but audio] What the user is told a block stuck past the wait kept
// from being done, for a refusal that ends in an abort.
inline TMessage EngineStuckMessage(const char* notDone)
{
    return TMessage(FormatStr("The audio engine does not answer, so %s. Try again once it plays.", notDone));
}

// [any but audio] Tells it at once.
inline void TellEngineStuck(const char* notDone) { ShowMessage(EngineStuckMessage(notDone), kBoxOk); }

// [any but audio] Returns once `arrived` answers true, for a step the audio
// thread has begun and that cannot stick (see above).
template <class Arrived> void AwaitOwnerStep(Arrived&& arrived)
{
    while (!arrived())
        std::this_thread::yield();
}

} // namespace qv

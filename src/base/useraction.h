// One budget of waiting for each step the user makes.
//
// A step (a command, a key, a press or drag, a dialog's control, a plug-in
// host's call: whatever runs under RunUserEdit) may wait for the thread that
// owns the audio engine: a change that must arrive waiting for room in the
// full panel queue, a stop looking for a block under way to end. Behind a
// block that does not end each of those waits runs its whole length, so a
// step that makes many changes (a preset recall, a paste, a load's settings)
// would hold the window for the sum of them. Instead the waits of one step
// draw on one budget, kUserActionWait, given when its outermost RunUserEdit
// begins: each wait (TBudgetedWait) ends when its own length or what is left
// of the budget runs out, and one that ran out takes the time it lasted from
// the budget. Once the budget is spent the step waits no more: its callers
// are told that the owner did not answer, and keep or refuse what they asked
// (see model/ensemble/owner.h). Only waiting in vain counts: a step that
// computes for long (a load) keeps its whole budget for the waits that
// follow, and so does one whose waits the owner answered, as blocks that run
// do (a load that swaps in many tables and sounds while they play waits a
// block for each). Behind a block that stays stuck every wait runs out, so
// the step waits kUserActionWait at most; a block that goes on again during
// the step adds the one wait it answered. A wait outside any step runs its
// own length. The budget is the calling thread's own: a host thread's step
// has a budget of its own.
#pragma once

#include <chrono>

namespace qv {

// How long one step may wait for the owner in all: many block periods, far
// beyond a driver that runs.
inline constexpr std::chrono::milliseconds kUserActionWait{1000};

// [any] While it lives, the calling thread's waits draw on one budget; the
// outermost one on the thread gives it.
class TUserAction {
public:
    TUserAction();
    ~TUserAction();
    TUserAction(const TUserAction&) = delete;
    TUserAction& operator=(const TUserAction&) = delete;

private:
    bool mOutermost;
};

// [any] Whether a step of the user's is under way on this thread.
bool InUserAction();

// [any] One wait of at most `wait`, less when the step under way on this
// thread has less left; leaving, it takes the time it lasted from the step
// unless the owner answered it.
class TBudgetedWait {
public:
    explicit TBudgetedWait(std::chrono::steady_clock::duration wait);
    ~TBudgetedWait();
    TBudgetedWait(const TBudgetedWait&) = delete;
    TBudgetedWait& operator=(const TBudgetedWait&) = delete;

    bool Over() const { return std::chrono::steady_clock::now() >= mUntil; }
    // When it is over, for a wait that sleeps on an event until then.
    std::chrono::steady_clock::time_point Until() const { return mUntil; }
    // Whether what it waited for came (last asked, for a wait that waits for
    // one thing after another).
    void Answered(bool answered) { mAnswered = answered; }

private:
    std::chrono::steady_clock::time_point mStart;
    std::chrono::steady_clock::time_point mUntil;
    bool mAnswered = false;
};

} // namespace qv

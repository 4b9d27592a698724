// One budget of waiting for each step the user makes.
//
// A step (a command, a key, a press or drag, a dialog's control, a plug-in
// host's call: whatever runs under RunUserEdit) may wait for the thread that
// owns the audio engine: a change that must arrive waiting for room in the
// full panel queue, a stop looking for a block under way to end. Behind a
// block that does not end each of those waits runs its whole length, so a
// step that makes many changes (a preset recall, a paste, a load's settings)
// would hold the window for the sum of them. Instead the waits of one step
// share one deadline, kUserActionWait after its outermost RunUserEdit began:
// a wait asked for inside the step ends at that deadline at the latest, and
// once it passed the step waits no more (its callers are told the owner did
// not answer, and keep or refuse what they asked, see model/ensemble/owner.h).
// A wait outside any step runs its own length. The deadline is the calling
// thread's own: a host thread's step has a budget of its own.
#pragma once

#include <chrono>

namespace qv {

// How long one step may wait for the owner in all: many block periods, far
// beyond a driver that runs.
inline constexpr std::chrono::milliseconds kUserActionWait{1000};

// [any] While it lives, the calling thread's waits end by one deadline; the
// outermost one on the thread sets it.
class TUserAction {
public:
    TUserAction();
    ~TUserAction();
    TUserAction(const TUserAction&) = delete;
    TUserAction& operator=(const TUserAction&) = delete;

private:
    bool mOutermost;
};

// [any] When a wait of length `wait` that begins now must end: the sooner of
// its own end and the deadline of the step under way on this thread.
std::chrono::steady_clock::time_point WaitDeadline(std::chrono::steady_clock::duration wait);

} // namespace qv

#include "model/ensemble/owner.h"

#include "base/ownerwait.h"
#include "base/useraction.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"

#include <algorithm>

namespace qv {

TPostAnswer TOwner::Post(const TPanelPost& post)
{
    uint64_t entry = 0;
    return mEnsemble.EnterPanelChange(post, entry) == TPanelPosting::kDropped ? TPostAnswer::kRefused : TPostAnswer::kTaken;
}

TAwaitAnswer TOwner::PostAndAwait(const TPanelPost& post, std::chrono::milliseconds deadline)
{
    const auto until = std::chrono::steady_clock::now() + deadline;
    uint64_t entry = 0;
    const TPanelPosting placed = mEnsemble.EnterPanelChange(post, entry);
    if (placed == TPanelPosting::kApplyHere ||
        (placed == TPanelPosting::kPosted && mEnsemble.mPanelQueue.AwaitEntry(entry, deadline)))
        return TAwaitAnswer::kApplied;
    // The look for the block's end takes what the deadline has left: a change
    // the full queue refused has not waited yet.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    return Settle(post, placed, std::max(left, std::chrono::milliseconds::zero()));
}

TAwaitAnswer TOwner::Settle(const TPanelPost& post, TPanelPosting placed, std::optional<std::chrono::milliseconds> left)
{
    // The queued change is made by the drain, in its place; only one the
    // queue never took is made on its own, after everything before it.
    const TStopAnswer stopped = RunStoppedWithin(left, [&] {
        if (placed == TPanelPosting::kDropped)
            mEnsemble.mPanelQueue.MakeHere(post);
        else
            mEnsemble.mPanelQueue.DrainHere();
    });
    if (stopped == TStopAnswer::kRan)
        return TAwaitAnswer::kApplied;
    return placed == TPanelPosting::kPosted ? TAwaitAnswer::kPending : TAwaitAnswer::kRefused;
}

TAwaitAnswer TOwner::Make(const TPanelPost& post, std::optional<std::chrono::milliseconds> deadline)
{
    if (deadline)
        return PostAndAwait(post, *deadline);
    uint64_t entry = 0;
    const TPanelPosting placed = mEnsemble.EnterPanelChange(post, entry);
    if (placed == TPanelPosting::kApplyHere)
        return TAwaitAnswer::kApplied;
    return placed == TPanelPosting::kPosted ? TAwaitAnswer::kPending : Settle(post, placed, std::nullopt);
}

std::chrono::milliseconds TOwner::LookLength(bool lookedStuck, std::optional<std::chrono::milliseconds> deadline)
{
    // Only a caller that asks again at its next tick, outside any step of the
    // user's, asks for the quick answer; a deadline's caller waits what it
    // has left of it.
    const auto length = lookedStuck && !InUserAction() ? kStuckAgainWait : kStuckBlockWait;
    return deadline ? std::max(length, *deadline) : length;
}

bool TOwner::AwaitStoppable(std::optional<std::chrono::milliseconds> deadline)
{
    IAudioPort* port = mEnsemble.GetAudioDriver();
    if (!port)
        return true;
    // Blocks that run back to back (a host rendering offline, a machine too
    // busy for a gap) may never show one to the look: two blocks begun meanwhile
    // show that they end, and the stop then waits for the one under way.
    const uint32_t begun = port->BlocksStarted();
    const auto length = LookLength(mStuckAt.load() == uint64_t(begun) + 1, deadline);
    const bool going =
        AwaitOwner(length, [port, begun] { return !port->BlockUnderWay() || port->BlocksStarted() - begun >= 2; });
    mStuckAt.store(going ? 0 : uint64_t(port->BlocksStarted()) + 1);
    return going;
}

bool TOwner::BlocksComing()
{
    IAudioPort* port = mEnsemble.GetAudioDriver();
    if (!port || !port->BlocksMayRun())
        return false;
    const uint32_t begun = port->BlocksStarted();
    const auto look = std::chrono::milliseconds(4) + std::chrono::microseconds(int64_t(4.0e6 * port->BlockSeconds()));
    return AwaitOwner(look, [port, begun] { return port->BlockUnderWay() || port->BlocksStarted() != begun; });
}

bool TOwner::TakeEngine(std::optional<std::chrono::milliseconds> deadline)
{
    IAudioPort* port = mEnsemble.GetAudioDriver();
    if (!port)
        return true;
    if (!AwaitStoppable(deadline))
        return false;
    port->StopProcessing();
    // A block that began meanwhile and sticks: a driver whose stop waits with
    // a bound (the plug-in's) returns with it still under way. Nothing may
    // change under it.
    if (port->BlockUnderWay()) {
        port->StartProcessing();
        return false;
    }
    return true;
}

void TOwner::GiveEngineBack()
{
    if (IAudioPort* port = mEnsemble.GetAudioDriver())
        port->StartProcessing();
}

TAwaitAnswer MakeOnOwner(TSModul& module, const TPanelPost& post, std::optional<std::chrono::milliseconds> deadline)
{
    if (TEnsemble* ensemble = EnsembleOf(&module))
        return ensemble->Owner().Make(post, deadline);
    SendOnOwner(module.mpEnsemble, post);
    return TAwaitAnswer::kApplied;
}

} // namespace qv

#include "model/ensemble/owner.h"

#include "base/ownerwait.h"
#include "model/ensemble/audioport.h"
#include "model/ensemble/ensemble.h"
#include "model/modules/smodul.h"

namespace qv {

TPostAnswer TOwner::Post(const TPanelPost& post)
{
    uint64_t entry = 0;
    return mEnsemble.EnterPanelChange(post, entry) == TPanelPosting::kDropped ? TPostAnswer::kRefused : TPostAnswer::kTaken;
}

TAwaitAnswer TOwner::PostAndAwait(const TPanelPost& post, std::chrono::milliseconds deadline)
{
    uint64_t entry = 0;
    const TPanelPosting placed = mEnsemble.EnterPanelChange(post, entry);
    if (placed == TPanelPosting::kApplyHere ||
        (placed == TPanelPosting::kPosted && mEnsemble.mPanelQueue.AwaitEntry(entry, deadline)))
        return TAwaitAnswer::kApplied;
    return Settle(post, placed);
}

TAwaitAnswer TOwner::Settle(const TPanelPost& post, TPanelPosting placed)
{
    // The queued change is made by the drain, in its place; only one the
    // queue never took is made on its own, after everything before it.
    const TStopAnswer stopped = RunStopped([&] {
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
    return placed == TPanelPosting::kPosted ? TAwaitAnswer::kPending : Settle(post, placed);
}

bool TOwner::AwaitStoppable()
{
    IAudioPort* port = mEnsemble.GetAudioDriver();
    if (!port)
        return true;
    // Blocks that run back to back (a host rendering offline, a machine too
    // busy for a gap) may never show one to the look: two blocks begun meanwhile
    // show that they end, and the stop then waits for the one under way.
    const uint32_t begun = port->BlocksStarted();
    const auto length = mStuckAt.load() == uint64_t(begun) + 1 ? kStuckAgainWait : kStuckBlockWait;
    const bool going =
        AwaitOwner(length, [port, begun] { return !port->BlockUnderWay() || port->BlocksStarted() - begun >= 2; });
    mStuckAt.store(going ? 0 : uint64_t(port->BlocksStarted()) + 1);
    return going;
}

bool TOwner::TakeEngine()
{
    IAudioPort* port = mEnsemble.GetAudioDriver();
    if (!port)
        return true;
    if (!AwaitStoppable())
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

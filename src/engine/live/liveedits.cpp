#include "engine/live/liveedits.h"

#include "base/message.h"
#include "base/ownerwait.h"
#include "engine/audioloop.h"
#include "model/modules/engineedit.h"
#include "model/modules/mem.h"

#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <new>

namespace qv {

namespace {

} // namespace

TLiveEdits::TSnapshot::~TSnapshot() = default;

TLiveEdits::TLiveEdits(TEngineLists& lists, ILiveDriver& driver, IRunnerClock& clock)
    : mLists(lists), mDriver(driver), mClock(clock), mListsBefore(std::make_unique<TEngineLists>())
{
}

TLiveEdits::~TLiveEdits()
{
    CollectRetired();
    delete mPending.exchange(nullptr);
    delete mLive.exchange(nullptr);
}

// ---- publication ----

// A refusal keeps the lists marked changed and refused: PublishRefused
// posts them at the UI thread's next tick.
bool TLiveEdits::Publish(TEngineEdit* edit)
{
    CollectRetired();
    TSnapshot* snapshot = EngineAllocationRefused() ? nullptr : new (std::nothrow) TSnapshot;
    if (!snapshot) {
        ReportEngineShortage(edit);
        mRefused = true;
        return false;
    }
    snapshot->lists = mLists;
    snapshot->loop = NewAudioLoop(edit, mLists.main.count, mLists.main.kernels, mLists.main.records);
    if (edit && !snapshot->loop) {
        delete snapshot;
        mRefused = true;
        return false;
    }
    snapshot->edit = edit;
    delete mPending.exchange(snapshot, std::memory_order_acq_rel);   // one never taken
    mChanged = false;
    mRefused = false;
    return true;
}

bool TLiveEdits::PublishRefused()
{
    if (!mRefused || !Publish(kInPlace))
        return false;
    Request();
    return true;
}

void TLiveEdits::CollectRetired()
{
    for (auto& slot : mRetired)
        delete slot.exchange(nullptr, std::memory_order_acq_rel);
}

// UI thread, while no block runs.
void TLiveEdits::InstallHere()
{
    if (TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel)) {
        InstallEdit(*snapshot);
        delete mLive.exchange(snapshot, std::memory_order_acq_rel);
        mFetchAnew.store(true, std::memory_order_release);
    }
    mRequest.store(0, std::memory_order_release);
}

// The thread that is about to run the snapshot, before it does: the changes
// of the rebuild that made it go into the blocks. Never allocates or frees.
void TLiveEdits::InstallEdit(TSnapshot& snapshot)
{
    if (snapshot.edit)
        snapshot.edit->Install();
    snapshot.edit = nullptr;
}

// An audio thread that runs no blocks (a host that stopped calling, a device
// that stalls before its first) is not waited for long: when no block has
// started for a few periods, the UI thread installs the lists itself under
// the hold, which a block starting meanwhile waits for; so it does when the
// wait ran out with no block under way. Processing is never stopped for
// them: the stop would wait for a stuck block as long as it lasts. Behind a
// block under way past the wait an edit is taken back, and lists without
// one stay posted for the block's thread to take at its next start. Once
// they are installed nothing the old lists or the edit replaced is in use.
bool TLiveEdits::AwaitInstalled(const TEngineEdit* edit)
{
    using namespace std::chrono;
    auto installed = [this, edit] { return edit ? edit->IsInstalled() : !IsPending(); };
    Request();
    const uint32_t blocks = mBlocksStarted.load(std::memory_order_acquire);
    const bool stuckStill = edit && mStuckBlockOwed && blocks == mStuckAtBlock && IsInBlock();
    TBudgetedWait wait(milliseconds(stuckStill ? 0 : edit ? kEditWaitMs : int(kHoldAnswer.count())));
    const auto until = wait.Until();
    const auto idleAfter = steady_clock::now() + milliseconds(4 + int(4000.0 * mDriver.BlockSeconds()));
    bool idle = false;
    auto alive = [this, blocks] { return IsInBlock() || mBlocksStarted.load(std::memory_order_acquire) != blocks; };
    while (!installed()) {
        const bool runs = alive();
        const auto end = runs ? until : std::min(idleAfter, until);
        const auto left = duration_cast<milliseconds>(end - steady_clock::now()).count();
        if (left > 0 && mClock.AwaitAudio(mListsTaken, int(left)))
            continue;
        // The wait ran to its end.
        idle = !runs && !alive();
        if (idle || end == until)
            break;
    }
    wait.Answered(installed());
    if (installed())
        return true;
    if (TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel)) {
        if ((idle || !IsInBlock()) && Hold()) {
            mPending.store(snapshot, std::memory_order_release);
            InstallHere();
            Release();
            return true;
        }
        if (edit) {
            // A block is stuck: the lists never reached it.
            snapshot->edit = nullptr;
            delete snapshot;
            mStuckBlockOwed = true;
            mStuckAtBlock = mBlocksStarted.load(std::memory_order_acquire);
            mDriver.OweRebuild();
            return false;
        }
        // Asked for again after they are back: a block that started
        // meanwhile may have found none.
        mPending.store(snapshot, std::memory_order_release);
        Request();
        return false;
    }
    // The audio thread took the lists meanwhile and is installing them.
    AwaitOwnerStep(installed);
    return true;
}

// The passes record an edit while the audio thread keeps computing blocks
// from the running lists; the audio thread installs it with the new lists at
// the start of its next block, and the UI thread waits for that (never the
// other way round) before it frees what the edit replaced.
bool TLiveEdits::RecordBeside(const std::function<void(TEngineEdit& edit)>& passes)
{
    TEngineEdit edit;
    *mListsBefore = mLists;
    passes(edit);
    // The lists carry the edit, and their call sequence is generated from
    // the blocks as the edit leaves them.
    const bool published = !edit.Failed() && Publish(&edit);
    if (published && InstallEditHereOrAwait(edit)) {
        mStuckBlockOwed = false;
        edit.Retire();
        return true;
    }
    mLists = *mListsBefore;
    edit.Drop();
    if (!published)
        ShowOutOfMemory();
    return false;
}

bool TLiveEdits::InstallEditHereOrAwait(const TEngineEdit& edit)
{
    if (!mDriver.CanInstallHere())
        return AwaitInstalled(&edit);
    InstallHere();
    return true;
}

// ---- the block ----

void TLiveEdits::BeginBlock()
{
    mInBlock.store(1, std::memory_order_seq_cst);   // before the hold is looked at
    mBlocksStarted.fetch_add(1, std::memory_order_release);
}

void TLiveEdits::TakePending()
{
    if (mFetchAnew.exchange(false, std::memory_order_acq_rel))
        SyncInstructions(Live() ? Live()->loop.get() : nullptr);
    if (!mRequest.load(std::memory_order_acquire))
        return;
    // A retire slot frees up only on the UI thread, so one found free stays
    // free; without one the lists wait for the next block.
    auto slot = std::find_if(std::begin(mRetired), std::end(mRetired),
                             [](const auto& s) { return s.load(std::memory_order_acquire) == nullptr; });
    if (slot == std::end(mRetired))
        return;
    // Cleared before the lists are taken: lists posted after this are taken
    // now, or asked for again.
    mRequest.store(0, std::memory_order_release);
    TSnapshot* snapshot = mPending.exchange(nullptr, std::memory_order_acq_rel);
    if (snapshot) {
        InstallEdit(*snapshot);
        SyncInstructions(snapshot->loop.get());
        slot->store(mLive.exchange(snapshot, std::memory_order_acq_rel), std::memory_order_release);
        mListsTaken.Post();
    }
}

// ---- the hold ----

bool TLiveEdits::Hold()
{
    if (mDriver.CanInstallHere())
        return true;
    using namespace std::chrono;
    mHold.store(kHoldAsked, std::memory_order_seq_cst);
    TBudgetedWait wait{kHoldAnswer};
    const auto until = wait.Until();
    while (!HoldGranted()) {
        const auto left = duration_cast<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0 || !mClock.AwaitAudio(mHoldAnswered, int(left)))
            break;
    }
    int asked = kHoldAsked;
    const bool held = !mHold.compare_exchange_strong(asked, kHoldFree, std::memory_order_seq_cst);   // granted after all
    wait.Answered(held);
    return held;
}

// An asked hold is granted here while no block runs. The in-block flag is
// raised before the audio thread looks at the hold, and the hold before this
// looks at the flag, so a block that starts now sees the hold.
bool TLiveEdits::HoldGranted()
{
    int asked = kHoldAsked;
    if (!mInBlock.load(std::memory_order_seq_cst))
        mHold.compare_exchange_strong(asked, kHoldGranted, std::memory_order_seq_cst);
    return mHold.load(std::memory_order_acquire) == kHoldGranted;
}

// A hold released and asked again between two looks is granted too: the UI
// thread cannot grant it while the block has begun, so leaving it asked would
// idle the block for nothing.
bool TLiveEdits::PassHold(double periodTicks)
{
    TPerfCounterValue start, now;
    mClock.ReadCounter(start);
    if (mHold.load(std::memory_order_seq_cst) != kHoldFree)
        mBlocksThatWaited.fetch_add(1, std::memory_order_relaxed);
    for (int state = mHold.load(std::memory_order_seq_cst); state != kHoldFree;
         state = mHold.load(std::memory_order_seq_cst)) {
        if (state == kHoldAsked && mHold.compare_exchange_strong(state, kHoldGranted, std::memory_order_seq_cst))
            mHoldAnswered.Post();
        mClock.ReadCounter(now);
        if (mHoldOverran || PerfDiff(start, now) > periodTicks) {
            mHoldOverran = true;
            mBlocksDropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        _mm_pause();
    }
    mHoldOverran = false;
    return true;
}

void TLiveEdits::GrantAskedHold()
{
    int asked = kHoldAsked;
    if (mHold.compare_exchange_strong(asked, kHoldGranted, std::memory_order_seq_cst))
        mHoldAnswered.Post();
}

} // namespace qv

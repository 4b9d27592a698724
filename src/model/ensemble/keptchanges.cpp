#include "model/ensemble/keptchanges.h"

#include "base/errorbox.h"
#include "base/message.h"
#include "model/ensemble/owner.h"

#include <new>

namespace qv {

namespace {

// Made at start-up: it is told when memory ran short.
const TStr gChangeLostText =
    MakeStr("The audio engine does not answer and memory ran short: a change on the panel was not made.");

} // namespace

bool TKeptChanges::Send(const TPanelPost& post)
{
    Resend();
    if (mKept.empty()) {
        if (mOwner.Post(post) == TPostAnswer::kTaken)
            return true;
        mAppliedAtRefusal = mQueue.Applied();
    }
    try {
        mKept.push_back(post);
    } catch (const std::bad_alloc&) {
        return MakeStopped(post);
    }
    return false;
}

void TKeptChanges::Resend()
{
    // A queue the owner took nothing from since it refused is full still: a
    // must-arrive change would only wait for it again.
    if (!mKept.empty() && mQueue.Applied() == mAppliedAtRefusal)
        return;
    size_t sent = 0;
    while (sent < mKept.size() && mOwner.Post(mKept[sent]) == TPostAnswer::kTaken)
        ++sent;
    mKept.erase(mKept.begin(), mKept.begin() + std::ptrdiff_t(sent));
    if (mKept.empty())
        mLossTold = false;
    else
        mAppliedAtRefusal = mQueue.Applied();
}

void TKeptChanges::Forget(const void* named)
{
    std::erase_if(mKept, [named](const TPanelPost& post) { return post.module == named || post.target == named; });
}

bool TKeptChanges::MakeStopped(const TPanelPost& post)
{
    const TStopAnswer answer = mOwner.RunStopped([this, &post] {
        for (const TPanelPost& kept : mKept)
            mQueue.MakeHere(kept);
        mQueue.MakeHere(post);
        mKept.clear();
        mLossTold = false;
    });
    if (answer == TStopAnswer::kRan)
        return true;
    if (!mLossTold) {
        mLossTold = true;
        ShowPreparedMessage(gChangeLostText, kBoxError);
    }
    return false;
}

} // namespace qv

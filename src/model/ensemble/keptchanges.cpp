#include "model/ensemble/keptchanges.h"

#include "base/message.h"
#include "model/ensemble/owner.h"

#include <algorithm>

namespace qv {

bool TKeptChanges::Send(const TPanelPost& post)
{
    Resend();
    if (mCount == 0) {
        if (mOwner.Post(post) == TPostAnswer::kTaken)
            return true;
        mAppliedAtRefusal = mQueue.Applied();
    }
    if (mCount == kCapacity)
        return MakeStopped(post);
    mKept[size_t(mCount++)] = post;
    return false;
}

void TKeptChanges::Resend()
{
    // A queue the owner took nothing from since it refused is full still: a
    // must-arrive change would only wait for it again.
    if (mCount > 0 && mQueue.Applied() == mAppliedAtRefusal)
        return;
    int sent = 0;
    while (sent < mCount && mOwner.Post(mKept[size_t(sent)]) == TPostAnswer::kTaken)
        ++sent;
    std::copy(mKept.begin() + sent, mKept.begin() + mCount, mKept.begin());
    mCount -= sent;
    if (mCount == 0)
        mLossTold = false;
    else
        mAppliedAtRefusal = mQueue.Applied();
}

void TKeptChanges::Forget(const void* named)
{
    const auto end = std::remove_if(mKept.begin(), mKept.begin() + mCount, [named](const TPanelPost& post) {
        return post.module == named || post.target == named;
    });
    mCount = int(end - mKept.begin());
}

bool TKeptChanges::MakeStopped(const TPanelPost& post)
{
    const TStopAnswer answer = mOwner.RunStopped([this, &post] {
        for (int i = 0; i < mCount; ++i)
            mQueue.MakeHere(mKept[size_t(i)]);
        mQueue.MakeHere(post);
        mCount = 0;
        mLossTold = false;
    });
    if (answer == TStopAnswer::kRan)
        return true;
    if (!mLossTold) {
        mLossTold = true;
        ShowMessage(TMessage(MakeStr("The audio engine does not answer: a change on the panel was not made.")), kBoxOk);
    }
    return false;
}

} // namespace qv

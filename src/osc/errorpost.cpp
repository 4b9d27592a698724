/*
 * Collects texts from other threads in two locked lists that a scheduler timer empties on the UI
 * thread.
 */
#include "osc/errorpost.h"

#include "base/message.h"
#include "base/notice.h"

namespace qv {

TUDPErrorMailbox::TUDPErrorMailbox(IScheduler& scheduler) : mScheduler(scheduler)
{
    mScheduler.AddTimer(kPeriodMs, &TUDPErrorMailbox::OnTimer, this);
}

TUDPErrorMailbox::~TUDPErrorMailbox() { mScheduler.KillTimer(&TUDPErrorMailbox::OnTimer, this); }

void TUDPErrorMailbox::PostError(const TStr& text)
{
    std::lock_guard lock(mLock);
    mPosted.push_back(text);
}

void TUDPErrorMailbox::PostNotice(const TStr& text)
{
    std::lock_guard lock(mLock);
    mNotices.push_back(text);
}

void TUDPErrorMailbox::ShowPosted()
{
    // Swapped out under the lock and shown without it, so that posting threads need not wait while
    // a box is open.
    std::vector<TStr> posted;
    std::vector<TStr> notices;
    {
        std::lock_guard lock(mLock);
        posted.swap(mPosted);
        notices.swap(mNotices);
    }
    // Notices go first, since an error box would hold them up until it is answered.
    for (const TStr& text : notices)
        ShowNotice(text);
    for (const TStr& text : posted)
        ShowMessage(TMessage(text), kBoxOk);
}

int TUDPErrorMailbox::OnTimer(void* data)
{
    static_cast<TUDPErrorMailbox*>(data)->ShowPosted();
    return 1;
}

} // namespace qv

#include "base/useraction.h"

#include <algorithm>

namespace qv {
namespace {

using TClock = std::chrono::steady_clock;

// The budget left to the step under way on this thread; none outside a step.
thread_local bool tInAction = false;
thread_local TClock::duration tBudgetLeft{};

} // namespace

TUserAction::TUserAction() : mOutermost(!tInAction)
{
    if (!mOutermost)
        return;
    tInAction = true;
    tBudgetLeft = kUserActionWait;
}

TUserAction::~TUserAction()
{
    if (mOutermost)
        tInAction = false;
}

bool InUserAction() { return tInAction; }

TBudgetedWait::TBudgetedWait(TClock::duration wait)
    : mStart(TClock::now()), mUntil(mStart + (tInAction ? std::min(wait, tBudgetLeft) : wait))
{
}

TBudgetedWait::~TBudgetedWait()
{
    if (tInAction && !mAnswered)
        tBudgetLeft = std::max(TClock::duration::zero(), tBudgetLeft - (TClock::now() - mStart));
}

} // namespace qv

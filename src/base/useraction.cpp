#include "base/useraction.h"

#include <algorithm>

namespace qv {
namespace {

using TClock = std::chrono::steady_clock;

// The deadline of the step under way on this thread; none outside a step.
thread_local bool tInAction = false;
thread_local TClock::time_point tActionDeadline;

} // namespace

TUserAction::TUserAction() : mOutermost(!tInAction)
{
    if (!mOutermost)
        return;
    tInAction = true;
    tActionDeadline = TClock::now() + kUserActionWait;
}

TUserAction::~TUserAction()
{
    if (mOutermost)
        tInAction = false;
}

TClock::time_point WaitDeadline(TClock::duration wait)
{
    const TClock::time_point own = TClock::now() + wait;
    return tInAction ? std::min(own, tActionDeadline) : own;
}

} // namespace qv

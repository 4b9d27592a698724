// File and sound operations the user started (a page's button, a module's
// menu command): a failure raised inside shows its message once, and the
// caller goes on from what the model kept.
#pragma once

#include "base/message.h"
#include "base/shortagemessage.h"

namespace qv {

// Runs operation as a user edit (RunUserEdit); answers false, after the
// message, when it raised a failure. Memory that ran out is told of once, by
// the edit's guard, not as the error it raised after the report.
template <typename F> bool ShowingFailure(F&& operation)
{
    try {
        return RunUserEdit(std::forward<F>(operation));
    } catch (...) {
        ShowCaughtError();
        return false;
    }
}

} // namespace qv

// File and sound operations the user started (a page's button, a module's
// menu command): a failure raised inside shows its message once, and the
// caller goes on from what the model kept.
#pragma once

#include "base/message.h"

namespace qv {

// Runs operation; answers false, after the message, when it raised a failure.
template <typename F> bool ShowingFailure(F operation)
{
    try {
        operation();
        return true;
    } catch (...) {
        ShowCaughtError();
        return false;
    }
}

} // namespace qv

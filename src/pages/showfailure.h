// File and sound operations of the pages: a failure raised inside shows its
// message once and leaves the page to refresh from what the model kept.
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

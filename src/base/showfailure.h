// File and sound operations the user started (a page's button, a module's
// menu command): a failure raised inside shows its message once, and the
// caller goes on from what the model kept.
#pragma once

#include "base/message.h"
#include "base/shortagemessage.h"

#include <new>

namespace qv {

// Runs operation; answers false, after the message, when it raised a failure.
// Memory that ran out is told of once: as "Out of Memory !!!", not as the
// error it raised after the message was asked for.
template <typename F> bool ShowingFailure(F operation)
{
    const int shortages = ShortagesReported();
    try {
        operation();
        return true;
    } catch (const std::bad_alloc&) {
        if (ShortagesReported() == shortages)
            ShowOutOfMemory();
        return false;
    } catch (...) {
        if (ShortagesReported() == shortages)
            ShowCaughtError();
        return false;
    }
}

} // namespace qv

// The message of the abort that an action raises, or "" when it raises none.
#pragma once

#include "base/message.h"

#include <string>

namespace qv {

template <typename F> std::string AbortMessageOf(F&& action)
{
    try {
        action();
    } catch (const TAbortError& error) {
        return error.Message().Text().Std();
    }
    return "";
}

} // namespace qv

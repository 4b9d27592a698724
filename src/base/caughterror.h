// The reason of a failure being handled, for a box that says what failed
// and then why.
#pragma once

#include "base/str.h"

namespace qv {

// The text ShowCaughtError (message.h) would show: the abort's message, or
// else the text of the current error id. Call inside a catch block.
TStr CaughtErrorText();

} // namespace qv

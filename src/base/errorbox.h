// The message-box kind of a box that reports a failure: it offers OK like
// kBoxOk and carries the warning sign where kBoxOk carries the information
// sign. Sinks that only tell the buttons apart treat it as kBoxOk.
#pragma once

#include "base/message.h"

namespace qv {

constexpr int kBoxError = kBoxRetryCancel + 1;

} // namespace qv

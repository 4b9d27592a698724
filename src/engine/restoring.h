#pragma once
// The engine-wide counter raised while stored values are sent to inputs again (the audio side of a
// rebuild, a snapshot recall, a module's value refresh). Trigger-type handlers ignore events while
// it is above zero, so restoring a value never fires a trigger. Raised and lowered by whoever
// re-sends; read by handlers on any thread.
#include <atomic>

namespace qv {

inline std::atomic<int> gRestoringValues{0};

inline bool RestoringValues() { return gRestoringValues.load(std::memory_order_relaxed) != 0; }

}  // namespace qv

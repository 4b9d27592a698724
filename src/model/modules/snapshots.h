// Restoring stored values.
//
// A snapshot recall, the audio side of a rebuild and a module's value refresh
// send stored values to inputs again. While they do, the engine-wide counter
// gRestoringValues is above zero, and the trigger-type event handlers ignore
// what arrives, so restoring a value never fires a trigger. The counter nests;
// TRestoringValues raises it for one scope. Handlers read it on whatever
// thread sends events, so it is atomic; raising and lowering never locks.
#pragma once

#include <atomic>

namespace qv {

extern std::atomic<int> gRestoringValues;

// Raises gRestoringValues for the lifetime of the object.
class TRestoringValues {
public:
    TRestoringValues() { gRestoringValues.fetch_add(1, std::memory_order_relaxed); }
    ~TRestoringValues() { gRestoringValues.fetch_sub(1, std::memory_order_relaxed); }
    TRestoringValues(const TRestoringValues&) = delete;
    TRestoringValues& operator=(const TRestoringValues&) = delete;
};

inline bool IsRestoringValues() { return gRestoringValues.load(std::memory_order_relaxed) > 0; }

} // namespace qv

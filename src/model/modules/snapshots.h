// Restoring stored values.
//
// A snapshot recall, the audio side of a rebuild and a module's value refresh
// send stored values to inputs again. While they do, the restoring count of
// the thread that sends them is above zero, and the trigger-type event
// handlers ignore what arrives, so restoring a value never fires a trigger.
// The handlers run on the thread that sends, so the count is that thread's
// own: a restore never mutes what another thread delivers meanwhile. While
// processing runs a recall's values are sent by the audio thread at a block
// start, between MIDI messages, never beside one.
// The count nests; TRestoringValues raises it for one scope.
#pragma once

namespace qv {

extern thread_local int tRestoringValues;

// Raises this thread's restoring count for the lifetime of the object.
class TRestoringValues {
public:
    TRestoringValues() { ++tRestoringValues; }
    ~TRestoringValues() { --tRestoringValues; }
    TRestoringValues(const TRestoringValues&) = delete;
    TRestoringValues& operator=(const TRestoringValues&) = delete;
};

inline bool IsRestoringValues() { return tRestoringValues > 0; }

} // namespace qv

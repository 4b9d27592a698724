// A lock for a structure that two threads share (the OSC layer's queues).
// It may be entered again by the thread that holds it; every Enter needs its
// Leave. Never used on the audio thread.
#pragma once

#include "base/object.h"

namespace qv {

class ICriticalSection : public virtual IBase {
public:
    virtual void Enter() = 0;
    virtual void Leave() = 0;
};

// Null (after the out-of-memory message) on failure.
ICriticalSection* NewCriticalSection();

} // namespace qv

// The OSC layer's synchronisation objects. Its locks are the base library's
// recursive critical sections, held for a scope by TCriticalSectionLock;
// they guard lists that the UI thread edits while a socket thread reads
// them, and are never taken on the audio thread. TThreadEvent is an
// auto-reset event over an eventfd: a Set made while nobody waits stays
// pending and satisfies the next Wait, so a consumer that tests its queue and
// then waits cannot miss a producer's signal given in between. Its handle
// joins a socket thread's poll set, and Set never blocks, locks or allocates,
// so the audio thread may signal it.
#pragma once

#include "base/criticalsection.h"
#include "base/object.h"

namespace qv {

class IThreadEvent : public virtual IBase {
public:
    // Any thread, the audio thread too.
    virtual void Set() = 0;
    // Waits up to the milliseconds (negative: without limit); true when the
    // event was set, and then it is clear again.
    virtual bool Wait(int milliseconds) = 0;
    // Readable while the event is set: for poll sets.
    virtual int Handle() const = 0;
    // Clears a pending Set without waiting.
    virtual void Consume() = 0;
};

// Null after the out-of-memory message (or when the system has no eventfd to give).
IThreadEvent* NewThreadEvent();

// Holds a critical section for a scope.
class TCriticalSectionLock {
public:
    explicit TCriticalSectionLock(ICriticalSection& section) : mSection(section) { mSection.Enter(); }
    ~TCriticalSectionLock() { mSection.Leave(); }
    TCriticalSectionLock(const TCriticalSectionLock&) = delete;
    TCriticalSectionLock& operator=(const TCriticalSectionLock&) = delete;

private:
    ICriticalSection& mSection;
};

} // namespace qv

// The clock of a driver that paces the engine itself.
//
// A tick timer calls its target every period on a thread of its own. The
// thread sleeps to absolute times on the monotonic clock, so late wake-ups do
// not add up: a tick that comes late is followed by the next one on time,
// and only after a long stall (a suspended machine) does the schedule start
// again from the present instead of catching up in a burst. The thread asks
// for real-time priority when it starts and runs on without it where the
// system does not allow it.
#pragma once

#include <memory>

namespace qv {

class ITickTarget {
public:
    // Audio thread (the timer's thread).
    virtual void Tick() = 0;

protected:
    ~ITickTarget() = default;
};

class ITickTimer {
public:
    virtual ~ITickTimer() = default;
    // Ticks the target every period, the first time one period from now;
    // false when no thread could be started. UI thread.
    virtual bool Start(ITickTarget& target, int periodMs) = 0;
    // Returns once no tick runs any more. UI thread.
    virtual void Stop() = 0;
};

std::unique_ptr<ITickTimer> NewTickThread();

} // namespace qv

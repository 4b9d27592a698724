/*
 * Counts posts in a semaphore and waits for one until an absolute deadline, so a wait resumed
 * after a signal grows no longer.
 */
#include "base/wakeevent.h"

#include <cerrno>
#include <ctime>

namespace qv {

TWakeEvent::TWakeEvent() { sem_init(&mSemaphore, 0, 0); }

TWakeEvent::~TWakeEvent() { sem_destroy(&mSemaphore); }

void TWakeEvent::Post() { sem_post(&mSemaphore); }

bool TWakeEvent::Wait(int milliseconds)
{
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    // Carries into seconds: 900000000 ns and 250 ms make 1150000000, one second more and 150000000
    // ns.
    const long nanoseconds = until.tv_nsec + (milliseconds % 1000) * 1000000L;
    until.tv_sec += milliseconds / 1000 + nanoseconds / 1000000000L;
    until.tv_nsec = nanoseconds % 1000000000L;
    while (sem_clockwait(&mSemaphore, CLOCK_MONOTONIC, &until) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace qv

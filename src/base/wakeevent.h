// An event one thread posts and another waits for, with a timeout.
//
// The poster may be the audio thread: Post never blocks, locks or allocates
// (a POSIX semaphore's post is a single atomic step plus, when someone
// sleeps on it, one wake-up). Posts that nobody waited for accumulate, so a
// waiter always re-checks the condition it waits for.
#pragma once

#include <semaphore.h>

namespace qv {

class TWakeEvent {
public:
    TWakeEvent();
    ~TWakeEvent();
    TWakeEvent(const TWakeEvent&) = delete;
    TWakeEvent& operator=(const TWakeEvent&) = delete;

    // Any thread, the audio thread too.
    void Post();
    // Waits up to the given milliseconds for a post; true when one came.
    bool Wait(int milliseconds);

private:
    sem_t mSemaphore;
};

} // namespace qv

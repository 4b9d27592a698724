/*
 * Implements the event on an eventfd counter: Set adds one, and a read takes the whole count and
 * leaves zero, which makes the event reset itself. Wait polls and then reads, and only the thread
 * whose read succeeds has the event.
 */
#include "osc/threadsync.h"

#include "base/message.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace qv {

namespace {

class TThreadEvent : public TBase, public virtual IThreadEvent {
public:
    TThreadEvent() : mFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~TThreadEvent() override
    {
        if (mFd >= 0)
            close(mFd);
    }
    bool Valid() const override { return mFd >= 0; }

    void Set() override
    {
        const uint64_t one = 1;
        // Only a counter overflow could refuse, and then the event is set already.
        [[maybe_unused]] ssize_t written = write(mFd, &one, sizeof one);
    }

    bool Wait(int milliseconds) override
    {
        pollfd p{mFd, POLLIN, 0};
        for (;;) {
            const int ready = poll(&p, 1, milliseconds < 0 ? -1 : milliseconds);
            if (ready > 0 && ReadCount())
                return true;
            if (ready == 0)
                return false;
            // Interrupted, or another waiter took the Set first: wait again.
        }
    }

    int Handle() const override { return mFd; }
    void Consume() override { ReadCount(); }

private:
    bool ReadCount()
    {
        uint64_t count = 0;
        // Three Sets before one read still count as a single event. The descriptor is
        // non-blocking, so with the counter at zero the read fails at once, which lets Consume run
        // with nothing pending and sends a Wait that lost the race back to poll.
        return read(mFd, &count, sizeof count) == ssize_t(sizeof count);
    }

    int mFd;
};

} // namespace

IThreadEvent* NewThreadEvent()
{
    TThreadEvent* event = NewObject<TThreadEvent>();
    if (event && !event->Valid()) {
        delete event;
        return nullptr;
    }
    return event;
}

} // namespace qv

/*
 * Calls a target periodically from a thread of its own, sleeping to absolute deadlines. Start sets
 * target and period before the thread runs, and Run reads them without a lock, so they change only
 * while no thread is running. Stopping waits without limit until Run sees the request, which it
 * checks before and after each sleep.
 */
#include "devices/ticktimer.h"

#include "base/thread.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace qv {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;
// A tick later than this starts the schedule again from the present.
constexpr int64_t kMaxLagNanos = 200000000;
// Above ordinary threads, well below the system's own real-time threads.
constexpr int kRealTimePriority = 10;

int64_t Nanos(const timespec& t) { return int64_t(t.tv_sec) * kNanosPerSecond + t.tv_nsec; }
timespec Timespec(int64_t nanos) { return {time_t(nanos / kNanosPerSecond), long(nanos % kNanosPerSecond)}; }

int64_t Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return Nanos(now);
}

void SleepUntil(int64_t nanos)
{
    const timespec until = Timespec(nanos);
    // A signal ends the sleep early; the absolute deadline lets it resume without drift.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

// Real-time priority where the system grants it; silently none elsewhere.
void RaisePriority()
{
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

class TTickThread : public ITickTimer, private TThread {
public:
    ~TTickThread() override { StopAndWait(kWaitForever); }

    bool Start(ITickTarget& target, int periodMs) override
    {
        Stop();
        mpTarget = &target;
        // Zero or less counts as 1 ms.
        mPeriod = int64_t(periodMs > 0 ? periodMs : 1) * 1000000;
        return TThread::Start();
    }

    void Stop() override { StopAndWait(kWaitForever); }

private:
    void Run() override
    {
        RaisePriority();
        int64_t next = Now();
        while (!StopRequested()) {
            next += mPeriod;
            SleepUntil(next);
            if (StopRequested())
                break;
            mpTarget->Tick();
            // Read after the tick, so a slow target counts as lag too. With a 5 ms period, a lag
            // of 150 ms is caught up by ticks without pause, while one of 250 ms drops the missed
            // ticks.
            if (const int64_t now = Now(); now - next > kMaxLagNanos)
                next = now;
        }
    }

    ITickTarget* mpTarget = nullptr;
    int64_t mPeriod = 5000000;
};

} // namespace

std::unique_ptr<ITickTimer> NewTickThread() { return std::make_unique<TTickThread>(); }

} // namespace qv

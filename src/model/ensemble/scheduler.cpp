#include "model/ensemble/scheduler.h"

#include <algorithm>

namespace qv {

void TPumpedScheduler::AddTimer(int periodMs, TScheduledFkt fkt, void* data)
{
    // A period shorter than one tick still waits for the next tick.
    int ticks = std::max(1, (periodMs + kTickMs - 1) / kTickMs);
    mTimers.push_back({ticks, ticks, fkt, data});
}

void TPumpedScheduler::KillTimer(TScheduledFkt fkt, void* data)
{
    std::erase_if(mTimers, [&](const TTimer& t) { return t.fkt == fkt && t.data == data; });
}

void TPumpedScheduler::AddIdle(TScheduledFkt fkt, void* data)
{
    mIdles.push_back({fkt, data});
}

void TPumpedScheduler::KillIdle(TScheduledFkt fkt, void* data)
{
    std::erase_if(mIdles, [&](const TIdle& i) { return i.fkt == fkt && i.data == data; });
}

void TPumpedScheduler::Tick()
{
    // Callbacks may register or kill timers, so walk a copy.
    std::vector<TTimer> due;
    for (TTimer& t : mTimers)
        if (--t.ticksLeft <= 0) {
            t.ticksLeft = t.periodTicks;
            due.push_back(t);
        }
    for (const TTimer& t : due)
        if (t.fkt(t.data) == 0)
            KillTimer(t.fkt, t.data);
}

void TPumpedScheduler::RunIdle()
{
    std::vector<TIdle> idles;
    idles.swap(mIdles);
    for (const TIdle& idle : idles)
        if (idle.fkt(idle.data) != 0)
            mIdles.push_back(idle);
}

} // namespace qv
